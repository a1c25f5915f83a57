/*
 * Checks the catalog model's plain functions and its equality without any store, file or network.
 * Title search is run over a table of title and query pairs, page links are compared with text
 * built from the configured web origin, and snapshots are compared after one change at a time. The
 * tests share only constants and keep no state between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_model.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

const std::string kCollection = "bilibili-7390215846-c-42";
const std::string kSlug = "bilibili-bv1ab411c7xy";

TEST(CatalogSearch, TitleMatches) {
  // The literal is split before the 2 because a hex escape takes every hex digit that follows, so
  // \x98 and 2 would otherwise become one escape.
  const std::string title = "\xE6\xBF\x80\xE6\x88\x98" "2 abc Guide";  // 激战2 abc Guide
  const struct {
    std::string title;
    std::string query;
    bool match;
  } cases[] = {
      {title, "", true},
      {title, "  ", true},       // only spaces: everything matches
      {"", "", true},
      {title, "ABC", true},      // ASCII letters without case
      {title, "  guide ", true}, // surrounding spaces dropped
      {title, "\tabc", false},   // a tab is not trimmed
      {title, "\xE6\x88\x98" "2", true},
      {title, "\xE6\xBF\x81", false},  // other bytes compare exactly
      {"ab", "abc", false},      // longer than the title
      {title, "c g", true},
      {title, "abd", false},
      {"\xC3\xA9", "\xC3\x89", false},  // no case folding outside ASCII
  };
  // All cases fail at this one line, so the title and query are added to the message to tell them
  // apart.
  for (const auto& c : cases) EXPECT_EQ(TitleMatches(c.title, c.query), c.match) << c.title << " / " << c.query;
}

// Copies each byte to one UTF-16 unit, which is correct for ASCII only; UTF-8 text would not be
// decoded.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Parts 1 and 1000 are the ends of the accepted range. A part outside it, an id one character
// short or long, or a lower-case "bv" gives an empty link.
TEST(CatalogLinks, VideoPageUrl) {
  const std::string origin = build_config::kWebOrigin;
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7xY", 1), Widen(origin + "/video/BV1Ab411C7xY?p=1"));
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7xY", 1000), Widen(origin + "/video/BV1Ab411C7xY?p=1000"));
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7xY", 0), u"");
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7xY", 1001), u"");
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7xY", -1), u"");
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7x", 1), u"");
  EXPECT_EQ(VideoPageUrl("BV1Ab411C7xYZ", 1), u"");
  EXPECT_EQ(VideoPageUrl("bv1Ab411C7xY", 1), u"");
}

TEST(CatalogSnapshotEquality, IgnoresCheckedAtOnly) {
  CatalogSnapshot a;
  a.categories = {{kCollection, "t", 2}};
  a.entries[kCollection] = {{kSlug, "e", 0}};
  a.checkedAt = 1;
  CatalogSnapshot b = a;
  b.checkedAt = 2;
  EXPECT_TRUE(a == b);

  // Each check below starts from a new copy of `a`, so exactly one difference decides the result.
  CatalogSnapshot changed = a;
  changed.categories[0].count = 3;
  EXPECT_FALSE(a == changed);
  changed = a;
  changed.entries[kCollection][0].title = "f";
  EXPECT_FALSE(a == changed);
  changed = a;
  changed.entries[kCollection].clear();  // a key with no rows differs from no key
  EXPECT_FALSE(a == changed);
  changed = a;
  changed.entries.clear();
  EXPECT_FALSE(a == changed);
}

}  // namespace
}  // namespace lumora
