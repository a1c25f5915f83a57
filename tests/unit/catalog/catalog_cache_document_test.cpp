/*
 * Checks the text form of the catalog cache in both directions: JSON text becomes a
 * CatalogSnapshot and a snapshot becomes compact JSON. The reading tests start from one valid
 * document, change a single thing in it and send its dumped text through the reader. The writing
 * tests compare exact text or read the written text back and expect an equal snapshot. A document
 * with one bad row is refused as a whole, and the writer has to keep to what the reader accepts,
 * above all when a collection is listed twice.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "catalog/catalog_document.h"
#include "catalog_test_util.h"

namespace lumora {
namespace {

using namespace lumora::test;

// The reader gets the current time as an argument, so a fixed value makes the results repeatable
// and lets a case sit exactly one second in the future.
constexpr std::int64_t kNow = 1700000000;

Doc Collection(const std::string& id, int count) { return {{"category", id}, {"title", "c " + id}, {"count", count}}; }
Doc Entry(const std::string& category, const std::string& slug) {
  return {{"category", category}, {"slug", slug}, {"title", "e " + slug}};
}

// The document is dumped to text first, so each case also passes through the JSON parser and its
// number formats.
CatalogSnapshot Read(const Doc& doc) { return ReadCatalogCacheDocument(doc.dump(), kNow); }

// Holds the three shapes a collection can have: with entries, without the "entries" member, and
// with an empty list. The edits below reach the rows by index, so their order matters. The second
// row has count 5 and no entries, which is valid: the count need not match a list.
Doc ValidCache() {
  Doc first = Collection(kCollection, 2);
  first["entries"] = {Entry(kCollection, kSlug), Entry(kCollection, "bilibili-bv1ab411c7zz")};
  Doc empty = Collection(kPrefix + "7", 0);
  empty["entries"] = Doc::array();
  return {{"version", 1}, {"checkedAt", kNow - 10}, {"categories", {first, Collection(kOtherCollection, 5), empty}}};
}

TEST(CatalogCacheDocument, ReadsCollectionsEntriesAndCheckedAt) {
  const CatalogSnapshot snapshot = Read(ValidCache());
  EXPECT_EQ(snapshot.checkedAt, kNow - 10);
  ASSERT_EQ(snapshot.categories.size(), 3u);
  EXPECT_EQ(snapshot.categories[1], (CatalogItem{kOtherCollection, "c " + kOtherCollection, 5}));
  ASSERT_EQ(snapshot.entries.size(), 2u);  // the collection without "entries" has no key
  ASSERT_EQ(snapshot.entries.at(kCollection).size(), 2u);
  EXPECT_EQ(snapshot.entries.at(kCollection)[0], (CatalogItem{kSlug, "e " + kSlug, 0}));
  EXPECT_TRUE(snapshot.entries.at(kPrefix + "7").empty());
  EXPECT_FALSE(snapshot.entries.contains(kOtherCollection));
}

// A time is kept only when it lies from 1 up to the current time, with the fraction dropped:
// 1234.9 gives 1234. Zero, negative and later values all end as 0 instead of making the document
// invalid, and so does 0.5 once its fraction is gone.
TEST(CatalogCacheDocument, CheckedAt) {
  const struct {
    Doc value;  // null: member left out
    std::int64_t expected;
  } cases[] = {
      {nullptr, 0}, {kNow, kNow}, {kNow + 1, 0}, {-5, 0}, {0, 0}, {1234.9, 1234}, {0.5, 0}, {1e300, 0},
  };
  for (const auto& c : cases) {
    Doc doc = ValidCache();
    // A null in the table removes the member, so the case tests a missing time and not a JSON
    // null.
    if (c.value.is_null())
      doc.erase("checkedAt");
    else
      doc["checkedAt"] = c.value;
    EXPECT_EQ(Read(doc).checkedAt, c.expected) << c.value.dump();
  }
}

// The kinds of failure differ: a member of the wrong JSON type or a missing "categories" is a Json
// failure, a well-formed but unacceptable value is an Argument failure, and a list over its limit
// is a Length failure. A missing version counts as an unknown version, not as a shape error.
TEST(CatalogCacheDocument, RejectedDocuments) {
  using Edit = std::function<void(Doc&)>;
  const struct {
    const char* name;
    Edit edit;
    Fails fails;
    std::string message;
  } cases[] = {
      {"version 2", [](Doc& d) { d["version"] = 2; }, Fails::Argument, "Unknown catalog version"},
      {"version 1.5", [](Doc& d) { d["version"] = 1.5; }, Fails::Argument, "Unknown catalog version"},
      {"no version", [](Doc& d) { d.erase("version"); }, Fails::Argument, "Unknown catalog version"},
      {"version as text", [](Doc& d) { d["version"] = "1"; }, Fails::Json, ""},
      {"checkedAt as text", [](Doc& d) { d["checkedAt"] = "1"; }, Fails::Json, ""},
      {"no categories", [](Doc& d) { d.erase("categories"); }, Fails::Json, ""},
      {"invalid collection row", [](Doc& d) { d["categories"].push_back(Collection(kPrefix, 0)); }, Fails::Argument,
       "Invalid cached collections"},
      {"collection without title", [](Doc& d) { d["categories"][1].erase("title"); }, Fails::Argument,
       "Invalid cached collections"},
      {"entry of another collection",
       [](Doc& d) { d["categories"][0]["entries"].push_back(Entry(kOtherCollection, "bilibili-bv1ab411c7yy")); },
       Fails::Argument, "Invalid cached videos"},
      {"invalid entry slug", [](Doc& d) { d["categories"][0]["entries"][0]["slug"] = "bilibili-bv1AB411c7xy"; },
       Fails::Argument, "Invalid cached videos"},
      {"repeated collection with entries",
       [](Doc& d) {
         // The list is empty on purpose: a second "entries" member for the same collection is
         // refused even when it adds nothing.
         Doc again = Collection(kCollection, 0);
         again["entries"] = Doc::array();
         d["categories"].push_back(again);
       },
       Fails::Argument, "Invalid cached videos"},
      {"entries is an object", [](Doc& d) { d["categories"][1]["entries"] = Doc::object(); }, Fails::Json, ""},
      {"501 collections", [](Doc& d) { d["categories"] = Doc::array_t(501, Collection(kCollection, 0)); },
       Fails::Length, "Catalog too large"},
      {"5001 entries", [](Doc& d) { d["categories"][0]["entries"] = Doc::array_t(5001, Entry(kCollection, kSlug)); },
       Fails::Length, "Catalog too large"},
  };
  for (const auto& c : cases) {
    Doc doc = ValidCache();
    c.edit(doc);
    const Outcome outcome = Attempt([&] { Read(doc); });
    EXPECT_EQ(outcome.fails, c.fails) << c.name << ": " << Name(outcome.fails) << " " << outcome.message;
    // Rows with an empty message check the kind of failure alone.
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.message, c.message) << c.name;
    }
  }
}

// Only a second entry list is an error. A repeated row without one stays in the list with its own
// count, and the entries read from the first row are untouched.
TEST(CatalogCacheDocument, RepeatedCollectionWithoutEntriesIsKept) {
  Doc doc = ValidCache();
  doc["categories"].push_back(Collection(kCollection, 9));
  const CatalogSnapshot snapshot = Read(doc);
  ASSERT_EQ(snapshot.categories.size(), 4u);
  EXPECT_EQ(snapshot.categories[3].count, 9);
  EXPECT_EQ(snapshot.entries.at(kCollection).size(), 2u);
}

TEST(CatalogCacheDocument, WritesCompactDocument) {
  CatalogSnapshot snapshot;
  snapshot.checkedAt = 17;
  snapshot.categories = {{kCollection, "A \"quoted\"\ttitle", 2}, {kOtherCollection, "B", 0}};
  snapshot.entries[kCollection] = {{kSlug, "\xE6\x88\x98", 0}};
  snapshot.entries[kPrefix + "99"] = {{kSlug, "not listed", 0}};  // no collection row: not written
  // The comparison is by exact text, so it fixes the member order, the absence of white space and
  // the escapes. Entries are written without a count, the collection without a list gets no
  // "entries" member, and UTF-8 text stays unescaped.
  EXPECT_EQ(WriteCatalogCacheDocument(snapshot),
            R"({"version":1,"checkedAt":17,"categories":[{"category":")" + kCollection +
                R"(","title":"A \"quoted\"\ttitle","count":2,"entries":[{"category":")" + kCollection +
                R"(","slug":")" + kSlug + "\",\"title\":\"\xE6\x88\x98\"}]},{\"category\":\"" + kOtherCollection +
                R"(","title":"B","count":0}]})");
  EXPECT_EQ(WriteCatalogCacheDocument(CatalogSnapshot{}), R"({"version":1,"checkedAt":0,"categories":[]})");
}

// The server may list a collection twice; the cache written from that snapshot must read back.
TEST(CatalogCacheDocument, RepeatedCollectionIdWritesEntriesOnce) {
  // Entries are keyed by collection id, so both rows of the repeated collection share one list.
  // Writing it under each row would produce the document that the reader refuses as "Invalid
  // cached videos".
  CatalogSnapshot snapshot;
  snapshot.checkedAt = kNow - 5;
  snapshot.categories = {{kCollection, "first", 1}, {kOtherCollection, "other", 0}, {kCollection, "again", 1}};
  snapshot.entries[kCollection] = {{kSlug, "e", 0}};
  const std::string text = WriteCatalogCacheDocument(snapshot);
  // Parsed as plain JSON, because the snapshot's map could not show which of the two rows carried
  // the list.
  const Doc written = Doc::parse(text);
  EXPECT_TRUE(written["categories"][0].contains("entries"));
  EXPECT_FALSE(written["categories"][2].contains("entries"));

  const CatalogSnapshot read = ReadCatalogCacheDocument(text, kNow);
  EXPECT_TRUE(read == snapshot);
  EXPECT_EQ(read.categories[2].title, "again");
  EXPECT_EQ(read.checkedAt, snapshot.checkedAt);
}

TEST(CatalogCacheDocument, RoundTrip) {
  const CatalogSnapshot first = Read(ValidCache());
  const CatalogSnapshot second = ReadCatalogCacheDocument(WriteCatalogCacheDocument(first), kNow);
  EXPECT_TRUE(first == second);
  // The time has its own check here, so the test does not rely on the comparison above to cover
  // it.
  EXPECT_EQ(second.checkedAt, first.checkedAt);
  EXPECT_EQ(second.entries.size(), first.entries.size());
}

// A file that cannot be opened yields an empty string, which the caller has to check for. Binary
// mode keeps the bytes as they are on disk.
std::string SampleSeed() {
  std::ifstream in(LUMORA_SOURCE_DIR "/resources/catalog-seed.json", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CatalogCacheDocument, SampleSeedRoundTrip) {
  const std::string seed = SampleSeed();
  ASSERT_FALSE(seed.empty());
  CatalogSnapshot snapshot = ReadCatalogCacheDocument(seed, kNow);
  ASSERT_EQ(snapshot.categories.size(), 66u);
  std::size_t entries = 0;
  // In the seed, unlike in a cache in general, each collection must have a list, and its count
  // must equal the length of that list. The totals 66 and 2105 describe the present resource and
  // have to change together with it.
  for (const CatalogItem& row : snapshot.categories) {
    ASSERT_TRUE(snapshot.entries.contains(row.id)) << row.id;
    EXPECT_EQ(static_cast<std::size_t>(row.count), snapshot.entries.at(row.id).size()) << row.id;
    entries += snapshot.entries.at(row.id).size();
  }
  EXPECT_EQ(entries, 2105u);

  snapshot.checkedAt = kNow - 3600;  // the seed carries 0; a real time must survive as well
  const std::string written = WriteCatalogCacheDocument(snapshot);
  const CatalogSnapshot again = ReadCatalogCacheDocument(written, kNow);
  EXPECT_TRUE(again == snapshot);
  EXPECT_EQ(again.checkedAt, snapshot.checkedAt);
  // Writing is stable: a snapshot that was written and read gives the same bytes when it is
  // written again.
  EXPECT_EQ(WriteCatalogCacheDocument(again), written);
}

}  // namespace
}  // namespace lumora
