/*
 * Checks how the three kinds of server document, the collection list, the entry list and the
 * guide, are turned into records by one parsing function. Most tests build a document as a JSON
 * value, dump it and compare the resulting items or guide; those about broken escapes write the
 * JSON text by hand. Two ways of handling bad input run through the lists: a row with an
 * unacceptable value is skipped, but a wrong JSON type or an oversized list fails the whole
 * document. A guide is a single record, so there any unacceptable identity or part is an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_document.h"
#include "catalog_test_util.h"

namespace lumora {
namespace {

using namespace lumora::test;

// The expected collection and slug stay empty, since a list of collections is not tied to either.
std::vector<CatalogItem> Collections(const Doc& doc) {
  return ParseCatalogDocument(doc.dump(), CatalogDocumentKind::Categories, "", "").items;
}

// `expected` is the collection that was asked for; rows that belong to another one are left out of
// the result.
std::vector<CatalogItem> Entries(const Doc& doc, const std::string& expected = kCollection) {
  return ParseCatalogDocument(doc.dump(), CatalogDocumentKind::Entries, expected, "").items;
}

Doc Row(const std::string& id, const Doc& title = "title") { return {{"category", id}, {"title", title}}; }
Doc Entry(const std::string& slug, const std::string& category = kCollection) {
  return {{"category", category}, {"slug", slug}, {"title", "t " + slug}};
}

// The limit counts UTF-16 units, not bytes or characters. An emoji takes two units, so 298 letters
// and an emoji make exactly 300 and stay whole, while after 299 letters only its first half would
// fit and the emoji goes entirely. Control characters become spaces, except tab, line feed and
// carriage return.
TEST(CatalogDocument, TextIsNormalisedAndLimited) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The literal is split because "\x07b" would be read as one longer hex escape. The NUL is added
  // as a character, since a literal would end there when it is turned into a string.
  const std::string bell = std::string("a\x07" "b") + '\0' + "c\t\n\r";
  const struct {
    std::string title;
    std::string expected;
  } cases[] = {
      {Letters(301), Letters(300)},
      {Letters(299) + emoji, Letters(299)},  // the 300th unit would be a high surrogate
      {Letters(298) + emoji + "x", Letters(298) + emoji},
      {bell, "a b c\t\n\r"},
      {"\xE6\xBF\x80\xE6\x88\x98", "\xE6\xBF\x80\xE6\x88\x98"},
  };
  for (const auto& c : cases) {
    const auto items = Collections({{"categories", {Row(kCollection, c.title)}}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, c.expected);
  }

  // "description" alone has the larger limit.
  Doc guide = {{"category", kCollection},       {"slug", kSlug},
               {"sourceType", "bilibili-authorized"}, {"title", Letters(400)},
               {"description", Letters(2001)},  {"bilibili", {{"bvid", kBvid}, {"parts", Doc::array()}}}};
  // The title has 400 letters and the description 2001, so each is over its own limit, and the
  // results show which limit was applied to which field.
  const auto record = ParseCatalogDocument(guide.dump(), CatalogDocumentKind::Guide, kCollection, kSlug).guide;
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, Letters(300));
  EXPECT_EQ(record->description, Letters(2000));
}

// Strings in the server's documents are UTF-16 at heart: a title cut between the halves of a
// surrogate pair arrives as an unpaired escape. It costs that one character, not the document.
TEST(CatalogDocument, UnpairedSurrogateEscapes) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string noncharacter = "\xEF\xB7\x90";  // U+FDD0, kept as it is
  const struct {
    std::string escaped;  // the title as written between the quotes
    std::string expected;
  } cases[] = {
      {R"(a\uD800)", "a"},                        // a lone high surrogate at the end is dropped
      {R"(a\udbff)", "a"},
      {R"(a\uD800b)", "a" + fffd + "b"},          // anywhere else it is replaced
      {R"(a\uDC00b)", "a" + fffd + "b"},          // so is a lone low surrogate
      {R"(a\uDFFF)", "a" + fffd},
      {R"(\uDE00\uD83D)", fffd},                 // reversed halves: low replaced, high at the end dropped
      {R"(x\uD800\uD800)", "x" + fffd},          // only the last unit is dropped
      {R"(\uD83D\uDE00!)", emoji + "!"},         // a valid pair stays
      {R"(\uD83D\uDE00\uD83D)", emoji},
      {Letters(299) + R"(\uD800b)", Letters(299)},        // cut after the high surrogate: dropped
      {Letters(299) + R"(\uDC00b)", Letters(299) + fffd},  // cut after a low one: replaced
      {R"(\uFDD0\uD800x\uFDD0)", noncharacter + fffd + "x" + noncharacter},
      {noncharacter + R"(\uDC01)" + noncharacter, noncharacter + fffd + noncharacter},
  };
  for (const auto& c : cases) {
    // The text is put together by hand so that the escapes reach the parser exactly as they stand
    // in the table.
    const std::string text = R"({"categories":[{"category":")" + kCollection + R"(","title":")" + c.escaped + R"("}]})";
    std::vector<CatalogItem> items;
    ASSERT_NO_THROW(items = ParseCatalogDocument(text, CatalogDocumentKind::Categories, "", "").items) << c.escaped;
    ASSERT_EQ(items.size(), 1u) << c.escaped;
    EXPECT_EQ(items[0].title, c.expected) << c.escaped;
  }

  // An escape that is no escape at all still makes the text no JSON.
  EXPECT_THROW(ParseCatalogDocument(R"({"categories":[{"title":"\uD9"}]})", CatalogDocumentKind::Categories, "", ""),
               json::Error);

  // Every kind of document: one cut title keeps the list and the guide.
  const std::string cut = R"({"entries":[{"category":")" + kCollection + R"(","slug":")" + kSlug +
                          R"(","title":"\u7B2C1\uD83D"},{"category":")" + kCollection +
                          R"(","slug":"bilibili-bv1ab411c7zz","title":"ok"}]})";
  // The first title ends in half a pair and still yields its row: the remaining text is not empty,
  // so the row passes the title check.
  const auto kept = ParseCatalogDocument(cut, CatalogDocumentKind::Entries, kCollection, "").items;
  ASSERT_EQ(kept.size(), 2u);
  // The literal is split so that the digit 1 is not taken as part of the hex escape before it.
  EXPECT_EQ(kept[0].title, "\xE7\xAC\xAC" "1");
  const std::string guide = R"({"category":")" + kCollection + R"(","slug":")" + kSlug +
                            R"(","sourceType":"bilibili-authorized","title":"T\uD83D","description":"\uDE00d",)"
                            R"("bilibili":{"bvid":")" + kBvid + R"(","creatorName":"\uD800","parts":[{"partNo":1,"partTitle":"p\uDBFF"}]}})";
  const auto record = ParseCatalogDocument(guide, CatalogDocumentKind::Guide, kCollection, kSlug).guide;
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, "T");
  EXPECT_EQ(record->description, fffd + "d");
  // A name made of one high surrogate becomes empty, which is accepted for the creator. An empty
  // title would make the guide invalid.
  EXPECT_EQ(record->creatorName, "");
  EXPECT_EQ(record->parts[0].partTitle, "p");
  // The cache and the seed are read the same way.
  const std::string cache = R"({"version":1,"categories":[{"category":")" + kCollection + R"(","title":"c\uD800"}]})";
  EXPECT_EQ(ReadCatalogCacheDocument(cache, 1).categories[0].title, "c");
}

// Counts are cut to whole numbers and held between 0 and 100000, so 3.9 gives 3, -5 gives 0 and
// 1e300 gives 100000. This differs from the cache's checkedAt, where a value that is too large
// becomes 0.
TEST(CatalogDocument, CollectionCounts) {
  const struct {
    Doc count;  // null: member left out
    std::int32_t expected;
  } cases[] = {{-5, 0}, {250000, 100000}, {3.9, 3}, {nullptr, 0}, {100000, 100000}, {0.5, 0}, {1e300, 100000}, {7, 7}};
  for (const auto& c : cases) {
    Doc row = Row(kCollection);
    if (!c.count.is_null()) row["count"] = c.count;
    const auto items = Collections({{"categories", {row}}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].count, c.expected) << c.count.dump();
  }
}

// The accepted ids are the prefix followed by 1 to 20 digits; the rows try no digit, 21 digits and
// a letter among the digits. A missing id counts as an empty one. Such rows are dropped one by one
// here, whereas the cache reader refuses the whole document for them.
TEST(CatalogDocument, InvalidCollectionRowsAreSkipped) {
  const Doc doc = {{"categories",
                    {Row(kPrefix + "1", "first"), Row(kPrefix), Row(kPrefix + std::string(21, '1')), Row(kPrefix + "1a2"),
                     Row(kPrefix + "2", ""), Row("", "no id"), Doc{{"title", "missing id"}},
                     Row(kPrefix + "3\x01"),  // a control character becomes a space: invalid
                     Row(kPrefix + std::string(20, '9'), "last")}}};
  const auto items = Collections(doc);
  ASSERT_EQ(items.size(), 2u);
  // The first and last rows survive, which shows that reading goes on after a bad row and that the
  // order is kept.
  EXPECT_EQ(items[0].id, kPrefix + "1");
  EXPECT_EQ(items[0].title, "first");
  EXPECT_EQ(items[1].id, kPrefix + std::string(20, '9'));
}

// The slugs that fail have an upper-case letter, one character too few and one too many. The other
// dropped rows belong to another collection or have an empty slug, an empty title or no category.
TEST(CatalogDocument, InvalidEntryRowsAreSkipped) {
  const std::string other = "bilibili-bv1ab411c7zz";
  Doc noTitle = Entry(other);
  noTitle["title"] = "";
  const Doc doc = {{"entries",
                    {Entry(kSlug), Entry("bilibili-bv1aB411c7zz"), Entry("bilibili-bv1ab411c7z"),
                     Entry("bilibili-bv1ab411c7zzz"), Entry(other, kOtherCollection), Entry(""), noTitle,
                     Doc{{"slug", other}, {"title", "no category"}}, Entry(other), Entry(kSlug)}}};
  const auto items = Entries(doc);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (CatalogItem{kSlug, "t " + kSlug, 0}));
  EXPECT_EQ(items[1].id, other);
  EXPECT_EQ(items[2].id, kSlug);  // duplicates are kept as they come
  // The same document gives one row for the other collection, so the filter follows the argument
  // and not the document.
  EXPECT_TRUE(Entries(doc, kOtherCollection).size() == 1u);
  // Asking for an empty collection matches nothing, not even the row that has no category.
  EXPECT_TRUE(Entries(doc, "").empty());
}

// The rows are chosen so that reading them would give a different result: 501 empty objects would
// be skipped and leave an empty list, and 5001 plain numbers would be a Json failure. Getting the
// Length failure instead shows that the size is checked first. At exactly 500 and 5000 rows
// everything is kept.
TEST(CatalogDocument, ListSizeLimitsComeBeforeAnyRow) {
  const struct {
    const char* name;
    std::function<void()> read;
    Fails fails;
  } cases[] = {
      {"501 collections, all invalid",
       [] { Collections({{"categories", Doc::array_t(501, Doc::object())}}); }, Fails::Length},
      {"500 collections", [] { EXPECT_EQ(Collections({{"categories", Doc::array_t(500, Row(kCollection))}}).size(), 500u); },
       Fails::No},
      {"5001 entries", [] { Entries({{"entries", Doc::array_t(5001, 1)}}); }, Fails::Length},
      {"5000 entries", [] { EXPECT_EQ(Entries({{"entries", Doc::array_t(5000, Entry(kSlug))}}).size(), 5000u); },
       Fails::No},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Attempt(c.read);
    EXPECT_EQ(outcome.fails, c.fails) << c.name << ": " << outcome.message;
    if (c.fails == Fails::Length) {
      EXPECT_EQ(outcome.message, "Catalog too large") << c.name;
    }
  }
}

// A member of the wrong type is not treated like a missing one: without a title the row is
// skipped, but a numeric title fails the document. A null category is a wrong type as well. The
// types are checked even in a row whose id "x" would have had it skipped.
TEST(CatalogDocument, ListShapeErrorsMakeTheDocumentInvalid) {
  const struct {
    const char* name;
    std::string text;
    CatalogDocumentKind kind;
  } cases[] = {
      {"not JSON", "{\"categories\":[", CatalogDocumentKind::Categories},
      {"root is an array", "[]", CatalogDocumentKind::Categories},
      {"no categories", "{}", CatalogDocumentKind::Categories},
      {"categories is an object", R"({"categories":{}})", CatalogDocumentKind::Categories},
      {"collection is a string", R"({"categories":["x"]})", CatalogDocumentKind::Categories},
      {"title is a number", R"({"categories":[{"category":"x","title":5}]})", CatalogDocumentKind::Categories},
      {"count is a string", R"({"categories":[{"category":"x","title":"t","count":"5"}]})",
       CatalogDocumentKind::Categories},
      {"category is null", R"({"categories":[{"category":null,"title":"t"}]})", CatalogDocumentKind::Categories},
      {"no entries", R"({"categories":[]})", CatalogDocumentKind::Entries},
      {"entry is an array", R"({"entries":[[]]})", CatalogDocumentKind::Entries},
      {"slug is a number", R"({"entries":[{"category":"x","slug":1,"title":"t"}]})", CatalogDocumentKind::Entries},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Attempt([&] { ParseCatalogDocument(c.text, c.kind, kCollection, ""); });
    EXPECT_EQ(outcome.fails, Fails::Json) << c.name << ": " << Name(outcome.fails) << " " << outcome.message;
  }
  // An empty array is a valid answer with no rows, unlike a missing "categories".
  EXPECT_TRUE(Collections({{"categories", Doc::array()}}).empty());
}

// Besides the plain members this guide holds some that must be tolerated: an unknown member, a
// part number written as 3.0, a gap in the numbering from 1 to 3, and a part without a title,
// which reads as empty. The error cases below each change a copy of it.
Doc ValidGuide() {
  return {{"category", kCollection},
          {"slug", kSlug},
          {"sourceType", "bilibili-authorized"},
          {"title", "Guide"},
          {"description", "line one\nline two"},
          {"unknown", 1},
          {"bilibili",
           {{"bvid", kBvid},
            {"creatorName", "creator"},
            {"publicationTime", "2024-01-02 03:04"},
            {"parts", {{{"partNo", 1}, {"partTitle", "one"}}, {{"partNo", 3.0}}}}}}};
}

// Takes JSON values instead of integers, so that fractions and text can be tried as part numbers
// too.
Doc Parts(std::initializer_list<Doc> numbers) {
  Doc parts = Doc::array();
  for (const Doc& number : numbers) parts.push_back({{"partNo", number}});
  return parts;
}

TEST(CatalogDocument, ValidGuide) {
  const CatalogDocument document =
      ParseCatalogDocument(ValidGuide().dump(), CatalogDocumentKind::Guide, kCollection, kSlug);
  // A guide document fills only `guide`; the list belongs to the other two kinds.
  EXPECT_TRUE(document.items.empty());
  ASSERT_TRUE(document.guide);
  const GuideRecord expected{"Guide", "line one\nline two", kBvid, "creator", "2024-01-02 03:04", {{1, "one"}, {3, ""}}};
  EXPECT_EQ(*document.guide, expected);
}

// The table also fixes the order of the checks: source type, collection and slug come first, then
// the "bilibili" object, and then the parts. Parts are read in sequence, so for 2, 1, 0 the step
// from 2 to 1 fails before the invalid 0 is reached. The 1001 parts are bare numbers, which would
// each be a Json failure, but their count is checked earlier. An empty or missing title is
// reported with the same message as a wrong bvid.
TEST(CatalogDocument, GuideErrors) {
  using Edit = std::function<void(Doc&)>;
  const struct {
    const char* name;
    Edit edit;
    Fails fails;
    std::string message;
  } cases[] = {
      {"no sourceType", [](Doc& d) { d.erase("sourceType"); }, Fails::Argument, "Guide identity does not match"},
      {"other sourceType", [](Doc& d) { d["sourceType"] = "bilibili-authorized "; }, Fails::Argument,
       "Guide identity does not match"},
      {"other collection", [](Doc& d) { d["category"] = kOtherCollection; }, Fails::Argument,
       "Guide identity does not match"},
      {"other slug", [](Doc& d) { d["slug"] = "bilibili-bv1ab411c7zz"; }, Fails::Argument,
       "Guide identity does not match"},
      {"identity before the bilibili object",
       [](Doc& d) {
         // With the slug and the object both gone, a mismatch is expected instead of a Json
         // failure, which proves that the identity is compared before the object is opened.
         d.erase("slug");
         d.erase("bilibili");
       },
       Fails::Argument, "Guide identity does not match"},
      {"lower-case bv", [](Doc& d) { d["bilibili"]["bvid"] = "bv1Ab411C7xY"; }, Fails::Argument,
       "Video identity does not match"},
      {"bvid of another video", [](Doc& d) { d["bilibili"]["bvid"] = "BV1Ab411C7xZ"; }, Fails::Argument,
       "Video identity does not match"},
      {"short bvid", [](Doc& d) { d["bilibili"]["bvid"] = "BV1Ab411C7x"; }, Fails::Argument,
       "Video identity does not match"},
      {"empty title", [](Doc& d) { d["title"] = ""; }, Fails::Argument, "Video identity does not match"},
      {"no title", [](Doc& d) { d.erase("title"); }, Fails::Argument, "Video identity does not match"},
      {"no bilibili", [](Doc& d) { d.erase("bilibili"); }, Fails::Json, ""},
      {"bilibili is an array", [](Doc& d) { d["bilibili"] = Doc::array(); }, Fails::Json, ""},
      {"no parts", [](Doc& d) { d["bilibili"].erase("parts"); }, Fails::Json, ""},
      {"parts is an object", [](Doc& d) { d["bilibili"]["parts"] = Doc::object(); }, Fails::Json, ""},
      {"numbers 1, 3, 2", [](Doc& d) { d["bilibili"]["parts"] = Parts({1, 3, 2}); }, Fails::Argument,
       "Unordered video parts"},
      {"numbers 1, 1", [](Doc& d) { d["bilibili"]["parts"] = Parts({1, 1}); }, Fails::Argument, "Unordered video parts"},
      {"part 0", [](Doc& d) { d["bilibili"]["parts"] = Parts({0}); }, Fails::Argument, "Invalid video part"},
      {"part 1001", [](Doc& d) { d["bilibili"]["parts"] = Parts({1001}); }, Fails::Argument, "Invalid video part"},
      {"number 1.5", [](Doc& d) { d["bilibili"]["parts"] = Parts({1.5}); }, Fails::Argument, "Invalid video part"},
      {"part -1", [](Doc& d) { d["bilibili"]["parts"] = Parts({-1}); }, Fails::Argument, "Invalid video part"},
      {"part 1e10", [](Doc& d) { d["bilibili"]["parts"] = Parts({1e10}); }, Fails::Argument, "Invalid video part"},
      {"invalid after unordered", [](Doc& d) { d["bilibili"]["parts"] = Parts({2, 1, 0}); }, Fails::Argument,
       "Unordered video parts"},
      {"part number as text", [](Doc& d) { d["bilibili"]["parts"] = Parts({"1"}); }, Fails::Json, ""},
      {"part without number", [](Doc& d) { d["bilibili"]["parts"] = Doc::array({{{"partTitle", "x"}}}); }, Fails::Json,
       ""},
      {"part is a number", [](Doc& d) { d["bilibili"]["parts"] = Doc::array({1}); }, Fails::Json, ""},
      {"1001 parts", [](Doc& d) { d["bilibili"]["parts"] = Doc::array_t(1001, 0); }, Fails::Length,
       "Too many video parts"},
      {"creator is a number", [](Doc& d) { d["bilibili"]["creatorName"] = 1; }, Fails::Json, ""},
      {"description is an array", [](Doc& d) { d["description"] = Doc::array(); }, Fails::Json, ""},
  };
  for (const auto& c : cases) {
    // Every case edits a fresh guide, so no change carries over to the next one.
    Doc doc = ValidGuide();
    c.edit(doc);
    const Outcome outcome =
        Attempt([&] { ParseCatalogDocument(doc.dump(), CatalogDocumentKind::Guide, kCollection, kSlug); });
    EXPECT_EQ(outcome.fails, c.fails) << c.name << ": " << Name(outcome.fails) << " " << outcome.message;
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.message, c.message) << c.name;
    }
  }
}

// A guide without parts is valid as long as the array is there. At the upper end 1000 is both the
// largest count and the largest number. Since numbers must rise from at least 1, a list of 1000
// parts can only be numbered 1 to 1000.
TEST(CatalogDocument, GuidePartBounds) {
  Doc doc = ValidGuide();
  doc["bilibili"]["parts"] = Doc::array();
  auto guide = ParseCatalogDocument(doc.dump(), CatalogDocumentKind::Guide, kCollection, kSlug).guide;
  ASSERT_TRUE(guide);
  EXPECT_TRUE(guide->parts.empty());

  Doc thousand = Doc::array();
  for (int i = 1; i <= 1000; ++i) thousand.push_back({{"partNo", i}});
  doc["bilibili"]["parts"] = thousand;
  guide = ParseCatalogDocument(doc.dump(), CatalogDocumentKind::Guide, kCollection, kSlug).guide;
  ASSERT_TRUE(guide);
  ASSERT_EQ(guide->parts.size(), 1000u);
  EXPECT_EQ(guide->parts.back().partNo, 1000u);
}

}  // namespace
}  // namespace lumora
