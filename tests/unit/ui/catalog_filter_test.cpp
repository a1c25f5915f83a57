// Which collections and videos the browser lists for a search text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/catalog_filter.h"

namespace lumora {
namespace {

// c-empty has a list with no videos while c-unloaded has no list at all, and the two must stay
// distinguishable. "Raid" stands in two collection titles but in no video title, and "guardian" in
// two video titles in different case.
CatalogSnapshot Catalog() {
  CatalogSnapshot snapshot;
  snapshot.categories = {
      {"c-raids", "Raid 攻略", 3},
      {"c-fractals", "碎层 Fractals", 2},
      {"c-empty", "空的选集", 0},
      {"c-unloaded", "未同步 Raid", 5},  // no entry list in the snapshot
      {"c-wvw", "世界之战", 2},
  };
  snapshot.entries["c-raids"] = {{"v1", "Vale Guardian 速通", 0}, {"v2", "Gorseval 机制", 0}, {"v3", "萨贝斯 Sabetha", 0}};
  snapshot.entries["c-fractals"] = {{"v4", "Deepstone 深石", 0}, {"v5", "Nightmare 噩梦 CM", 0}};
  snapshot.entries["c-empty"] = {};
  snapshot.entries["c-wvw"] = {{"v6", "攻城 guardian build", 0}, {"v7", "防守", 0}};
  return snapshot;
}

// One result row with ids in place of indexes, so expected rows can be written out and compared as
// a whole.
struct Listed {
  std::string category;
  bool forceOpen;
  bool loaded;
  std::vector<std::string> videos;

  friend bool operator==(const Listed&, const Listed&) = default;
};

// GoogleTest prints a failed comparison with this; a forced-open row reads "c-raids open [v1 ]".
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  out << l.category << (l.forceOpen ? " open" : "") << (l.loaded ? "" : " unloaded") << " [";
  for (const auto& v : l.videos) out << v << ' ';
  return out << ']';
}

std::vector<Listed> Filtered(const CatalogSnapshot& snapshot, const std::string& query) {
  std::vector<Listed> out;
  for (const ShownCategory& row : FilterCatalog(snapshot, query)) {
    // A null videos pointer means the collection's list is not loaded. Such a row must list no
    // videos, as the loop below reads through that pointer for each index.
    Listed listed{snapshot.categories[row.index].id, row.forceOpen, row.videos != nullptr, {}};
    for (std::uint32_t v : row.listedVideos) listed.videos.push_back((*row.videos)[v].id);
    out.push_back(listed);
  }
  return out;
}

TEST(CatalogFilterTest, ListsCollectionsAndVideosForAQuery) {
  const CatalogSnapshot snapshot = Catalog();
  struct Case {
    const char* name;
    std::string query;
    std::vector<Listed> expected;
  };
  const std::vector<Listed> everything = {
      {"c-raids", false, true, {"v1", "v2", "v3"}}, {"c-fractals", false, true, {"v4", "v5"}},
      {"c-empty", false, true, {}},                 {"c-unloaded", false, false, {}},
      {"c-wvw", false, true, {"v6", "v7"}},
  };
  // "raid" matches the title of c-raids, so v1 to v3 are all listed though none of them contains
  // the word. "  GUARDIAN  " is trimmed and matches only v1 and v6, so their collections are
  // opened with one video each. The full-width query at the end does not find the ASCII CM in the
  // title of v5.
  const Case cases[] = {
      {"empty query lists everything, nothing forced open", "", everything},
      {"spaces only count as empty", "   ", everything},
      {"a collection title match lists all its videos, not forced open",
       "raid",
       {{"c-raids", false, true, {"v1", "v2", "v3"}}, {"c-unloaded", false, false, {}}}},
      {"trimmed and ASCII case-insensitive; a video match opens its collection with only that video",
       "  GUARDIAN  ",
       {{"c-raids", true, true, {"v1"}}, {"c-wvw", true, true, {"v6"}}}},
      {"Chinese matches byte for byte", "噩梦", {{"c-fractals", true, true, {"v5"}}}},
      {"a collection title match beats its videos", "碎层", {{"c-fractals", false, true, {"v4", "v5"}}}},
      {"spaces inside the query are kept", "Vale  Guardian", {}},
      {"no match at all", "nothing here", {}},
      {"non-ASCII letters are not case-folded", "ＣＭ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Filtered(snapshot, c.query), c.expected) << c.name;
}

TEST(CatalogFilterTest, EmptySnapshotListsNothing) {
  // The empty query, which otherwise lists everything, must cope with having no collections.
  EXPECT_TRUE(FilterCatalog(CatalogSnapshot{}, "").empty());
  EXPECT_TRUE(FilterCatalog(CatalogSnapshot{}, "x").empty());
}

// A click on another video selects it whatever the state of the current one. On the selected video
// it counts only when no read is pending and the status is not 200, so a click does not repeat a
// read that is running or has succeeded.
TEST(CatalogFilterTest, ClickOnTheSelectedVideo) {
  struct Case {
    bool selected, pending;
    std::int32_t status;
    bool selects;
  };
  const Case cases[] = {
      {false, false, 0, true},    {false, true, 200, true},  // another video: always
      {true, true, 0, false},                                 // loading
      {true, false, 200, false},                              // loaded
      {true, false, 404, true},   {true, false, 502, true},   // after a failure: load again
      {true, false, 0, true},                                 // read cancelled by a close
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClickSelectsVideo(c.selected, c.pending, c.status), c.selects)
        << c.selected << c.pending << ' ' << c.status;
}

}  // namespace
}  // namespace lumora
