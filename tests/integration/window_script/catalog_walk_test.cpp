// Walking the guide window's catalog with a preview script against lumora-devserver: open a
// collection, select a video and see its details arrive from the server; search in Chinese and
// in mixed-case Latin; a cut title shows the whole title when hovered.
//
// The dev server serves a small catalog made here from the sample catalog's ids, so the tree's
// rows are known. Coordinates are for the default 1280 x 800 frame, where the guide window
// opens at (60, 60) with its first-use size of 920 x 600.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "preview_run.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSampleCatalog = fs::path(LUMORA_BINARY_DIR) / "tools/devserver/sample-catalog";

// The catalog column: the search field under the heading, then (below the account row, whose
// height is the account panel's) the tree's rows: all collections closed, one row each, 31
// pixels apart; an opened collection's videos follow its row, 27 pixels apart. Where the first
// row sits is found by a short first run (ProbeTree).
constexpr int kSearchX = 200;
constexpr int kSearchY = 151;
constexpr int kRowX = 200;
constexpr int kCategoryPitch = 31;
constexpr int kFirstVideoOffset = 29;
constexpr int kVideoPitch = 27;
int g_firstRowY = 0;
constexpr int kTreeLeft = 84;
constexpr int kTreeRight = 332;
constexpr int kTreeBottom = 640;
// The player column, and the video header at its top.
constexpr Box kPlayerColumn = {356, 106, 960, 640};
constexpr Box kVideoHeader = {360, 108, 950, 186};

const Rgb kAccent = PaletteColour(0.341f, 0.867f, 0.758f);
const Rgb kText = PaletteColour(0.916f, 0.949f, 0.965f);

int CategoryRowY(int index) { return g_firstRowY + index * kCategoryPitch; }
int VideoRowY(int index) { return g_firstRowY + kFirstVideoOffset + index * kVideoPitch; }
Box RowBand(int centreY) { return {kTreeLeft, centreY - 9, kTreeRight, centreY + 10}; }

// Text and accent marks stand out from every background and frame colour of the palette
// (the brightest of those, accent dark, peaks at 79).
std::size_t Ink(const Image& image, const Box& box) {
  std::size_t count = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb p = image.At(x, y);
      if (std::max({p.r, p.g, p.b}) >= 90) ++count;
    }
  return count;
}

// Rows of the tree holding text, top down, in bands of the given pitch from the first row.
std::vector<bool> InkedRows(const Image& image, int firstY, int pitch) {
  std::vector<bool> rows;
  for (int y = firstY; y + 10 < kTreeBottom; y += pitch) rows.push_back(Ink(image, RowBand(y)) > 10);
  return rows;
}

// Centres of the closed collections' arrows, top down: small marks left of the labels, with a
// clear gap to the label's text (which tells them from the text of buttons above the tree).
std::vector<int> ArrowCentres(const Image& image) {
  constexpr int kArrowLeft = 96, kArrowRight = 110, kGapRight = 118;
  std::vector<int> centres;
  int runStart = -1;
  bool clean = true;
  for (int y = 120; y <= kTreeBottom; ++y) {
    const bool arrow = y < kTreeBottom && Ink(image, {kArrowLeft, y, kArrowRight, y + 1}) > 0;
    if (arrow) {
      if (runStart < 0) {
        runStart = y;
        clean = true;
      }
      if (Ink(image, {kArrowRight, y, kGapRight, y + 1}) > 0 || Ink(image, {kTreeLeft, y, kArrowLeft, y + 1}) > 0)
        clean = false;
      continue;
    }
    if (runStart >= 0 && clean && y - runStart >= 5 && y - runStart <= 12) centres.push_back((runStart + y) / 2);
    runStart = -1;
  }
  return centres;
}

std::string Pixel(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

void WriteJson(const fs::path& path, const json& document) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << document.dump();
}

struct Fixture {
  fs::path dir;
  std::vector<std::string> categories;  // ids, in order
  std::vector<std::vector<std::string>> slugs;
};

// Three collections with four videos each, ids and guide documents taken from the sample
// catalog, titles chosen here:
//   0 "【激战2】新手入门·基础篇": its first video's title holds "boss" in lower case, the only
//     Latin word in the catalog;
//   1 a title far wider than the column, holding "职业配装";
//   2 a short title.
// No other title holds "boss" or "职业配装".
Fixture MakeCatalog(const fs::path& dir) {
  Fixture fixture;
  fixture.dir = dir;
  const json sample = ReadJson(kSampleCatalog / "catalog.json");
  const std::vector<std::string> titles = {"【激战2】新手入门·基础篇",
                                           "【激战2】职业配装·基础篇与进阶篇全职业全天赋全装备完全解析合集",
                                           "【激战2】碎层副本·基础篇"};
  const std::vector<std::vector<std::string>> videoTitles = {
      {"新手入门｜第1期：boss 机制讲解", "新手入门｜第2期：每日必做清单", "新手入门｜第3期：坐骑技巧",
       "新手入门｜第4期：材料规划"},
      {"配装｜第1期：游侠属性", "配装｜第2期：符文搭配", "配装｜第3期：天赋选择", "配装｜第4期：输出循环"},
      {"碎层副本｜第1期：站位", "碎层副本｜第2期：分工", "碎层副本｜第3期：开荒", "碎层副本｜第4期：速通"}};
  json categories = json::array();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string id = sample.at("categories").at(i).at("category");
    const json entries = ReadJson(kSampleCatalog / "catalog" / (id + ".json")).at("entries");
    json kept = json::array();
    fixture.categories.push_back(id);
    fixture.slugs.emplace_back();
    for (std::size_t k = 0; k < videoTitles[i].size(); ++k) {
      const std::string slug = entries.at(k).at("slug");
      kept.push_back({{"category", id}, {"slug", slug}, {"title", videoTitles[i][k]}});
      fs::create_directories(dir / "catalog" / id);
      fs::copy_file(kSampleCatalog / "catalog" / id / (slug + ".json"), dir / "catalog" / id / (slug + ".json"));
      fixture.slugs.back().push_back(slug);
    }
    WriteJson(dir / "catalog" / (id + ".json"), {{"entries", kept}});
    categories.push_back({{"category", id}, {"title", titles[i]}, {"count", kept.size()}});
  }
  WriteJson(dir / "catalog.json", {{"categories", categories}});
  return fixture;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CatalogWalkTest : public PreviewScriptTest {
 protected:
  void SetUp() override {
    PreviewScriptTest::SetUp();
    if (HasFatalFailure()) return;
    if (!fs::is_regular_file(kSampleCatalog / "catalog.json")) GTEST_SKIP() << "no sample catalog at " << kSampleCatalog;
    fixture_ = MakeCatalog(dir_ / "catalog-served");
  }

  RunResult Walk(const std::string& script) {
    return RunScriptWithDevServer(script, {"--catalog-dir", fixture_.dir.string()});
  }

  // A short run that finds the tree's first row, in a data folder of its own so that the walk
  // itself starts from the built-in seed again.
  void ProbeTree() {
    const fs::path walkData = dataDir_;
    dataDir_ = dir_ / "probe-data";
    const RunResult run = Walk("at 1 key F7\nat 60 screenshot " + ShotPath("probe") + "\nat 60 quit\n");
    dataDir_ = walkData;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image probe = Shot("probe");
    ASSERT_FALSE(HasFailure());
    const std::vector<int> arrows = ArrowCentres(probe);
    // The first of three arrows a collection row apart.
    for (std::size_t i = 0; i + 2 < arrows.size(); ++i) {
      if (std::abs(arrows[i + 1] - arrows[i] - kCategoryPitch) <= 1 &&
          std::abs(arrows[i + 2] - arrows[i + 1] - kCategoryPitch) <= 1) {
        g_firstRowY = arrows[i];
        return;
      }
    }
    FAIL() << "no three collection rows in the catalog column of " << ShotPath("probe");
  }

  // The tree shows the served catalog (three closed collections), not the built-in seed.
  void ExpectServedCatalog(const Image& image) {
    std::vector<bool> expected(InkedRows(image, CategoryRowY(0), kCategoryPitch).size(), false);
    expected[0] = expected[1] = expected[2] = true;
    EXPECT_EQ(InkedRows(image, CategoryRowY(0), kCategoryPitch), expected)
        << "the dev server's three collections did not replace the seed";
  }

  Fixture fixture_;
};

TEST_F(CatalogWalkTest, OpeningACollectionAndSelectingAVideoShowsItsDetailsFromTheServer) {
  LUMORA_REQUIRE_XVFB();
  LUMORA_REQUIRE_DEVSERVER();
  ProbeTree();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script =
      "at 1 key F7\n"
      "# a second and a half for the dev server's catalog to replace the seed\n"
      "at 90 screenshot " + ShotPath("tree") + "\n"
      "at 91 click " + Pixel(kRowX, CategoryRowY(0)) + "\n"
      "at 96 screenshot " + ShotPath("opened") + "\n"
      "at 97 click " + Pixel(kRowX, VideoRowY(0)) + "\n"
      "at 100 screenshot " + ShotPath("selected") + "\n"
      "at 200 screenshot " + ShotPath("details") + "\n"
      "# the selected, loaded video again: nothing to do\n"
      "at 201 click " + Pixel(kRowX, VideoRowY(0)) + "\n"
      "at 260 screenshot " + ShotPath("again") + "\n"
      "at 260 quit\n";
  const RunResult run = Walk(script);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const Image tree = Shot("tree");
  const Image opened = Shot("opened");
  const Image selected = Shot("selected");
  const Image details = Shot("details");
  const Image again = Shot("again");
  ASSERT_FALSE(HasFailure());
  ExpectServedCatalog(tree);

  // Opened: the four videos under the first collection, then the other two collections.
  const std::vector<bool> videoRows = InkedRows(opened, VideoRowY(0), kVideoPitch);
  ASSERT_GE(videoRows.size(), 5u);
  EXPECT_EQ(std::vector<bool>(videoRows.begin(), videoRows.begin() + 4), std::vector<bool>(4, true));
  EXPECT_EQ(Compare(tree, opened, &kPlayerColumn).pixels, 0u) << "opening a collection selects nothing";
  EXPECT_EQ(opened.CountColour(RowBand(CategoryRowY(0)), kAccent), 0u);

  // Selected: the collection's row and the video's row carry the accent (bar and label); the
  // other videos do not.
  EXPECT_GT(selected.CountColour(RowBand(CategoryRowY(0)), kAccent), 30u);
  EXPECT_GT(selected.CountColour(RowBand(VideoRowY(0)), kAccent), 40u);
  for (int row = 1; row < 4; ++row)
    EXPECT_EQ(selected.CountColour(RowBand(VideoRowY(row)), kAccent), 0u) << "video row " << row;
  // The accent bar on the video row's left edge.
  EXPECT_GT(selected.CountColour({kTreeLeft, VideoRowY(0) - 8, kTreeLeft + 20, VideoRowY(0) + 8}, kAccent), 20u);

  // The details came from the dev server: its guide document for exactly this video, once,
  // and the title in the header above the player.
  const std::string guideRequest = "GET /api/internal/content/guides/" + fixture_.categories[0] + "/" +
                                   fixture_.slugs[0][0] + " -> 200";
  EXPECT_EQ(Occurrences(run.err, guideRequest), 1u) << run.err;
  EXPECT_GT(Ink(details, kVideoHeader), Ink(opened, kVideoHeader) + 1000);
  EXPECT_EQ(run.out.find("operation=detail"), std::string::npos) << run.out;

  // Clicking it again changed nothing in the catalog column or the header.
  EXPECT_EQ(Compare(details, again, &kVideoHeader).pixels, 0u);
  EXPECT_GT(again.CountColour(RowBand(VideoRowY(0)), kAccent), 40u);
}

TEST_F(CatalogWalkTest, SearchInChineseAndMixedCaseLatinAndACutTitlesTooltip) {
  LUMORA_REQUIRE_XVFB();
  LUMORA_REQUIRE_DEVSERVER();
  ProbeTree();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script =
      "at 1 key F7\n"
      "at 90 screenshot " + ShotPath("all") + "\n"
      "# hover the collection whose title is cut, then one whose title fits\n"
      "at 91 move " + Pixel(kRowX, CategoryRowY(1)) + "\n"
      "at 96 screenshot " + ShotPath("tooltip") + "\n"
      "at 97 move " + Pixel(kRowX, CategoryRowY(2)) + "\n"
      "at 102 screenshot " + ShotPath("no-tooltip") + "\n"
      "at 103 click " + Pixel(kSearchX, kSearchY) + "\n"
      "# one capitalised word with spaces around it finds \"boss\"\n"
      "at 106 text \"  Boss  \"\n"
      "at 112 screenshot " + ShotPath("latin") + "\n"
      "at 113 key CTRL+A\n"
      "at 115 key BACKSPACE\n"
      "at 117 text 职业配装\n"
      "at 123 screenshot " + ShotPath("chinese") + "\n"
      "at 124 key CTRL+A\n"
      "at 126 text 没有这样的视频\n"
      "at 132 screenshot " + ShotPath("nothing") + "\n"
      "at 132 quit\n";
  const RunResult run = Walk(script);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const Image all = Shot("all");
  const Image tooltip = Shot("tooltip");
  const Image noTooltip = Shot("no-tooltip");
  const Image latin = Shot("latin");
  const Image chinese = Shot("chinese");
  const Image nothing = Shot("nothing");
  ASSERT_FALSE(HasFailure());
  ExpectServedCatalog(all);

  // The cut title's tooltip is wider than the catalog column and reaches over the player.
  EXPECT_GT(Compare(all, tooltip, &kPlayerColumn).pixels, 300u);
  EXPECT_EQ(Compare(all, noTooltip, &kPlayerColumn).pixels, 0u);

  // "  Boss  ": the first collection only, opened, with its one matching video.
  EXPECT_EQ(InkedRows(latin, CategoryRowY(0), kCategoryPitch)[0], true);
  const std::vector<bool> latinVideos = InkedRows(latin, VideoRowY(0), kVideoPitch);
  EXPECT_EQ(std::vector<bool>(latinVideos.begin(), latinVideos.begin() + 4),
            (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Ink(latin, {kTreeLeft, VideoRowY(0) + 14, kTreeRight, kTreeBottom}), 0u);

  // "职业配装": the second collection's title; shown closed, alone.
  EXPECT_EQ(InkedRows(chinese, CategoryRowY(0), kCategoryPitch)[0], true);
  EXPECT_EQ(Ink(chinese, {kTreeLeft, CategoryRowY(0) + 14, kTreeRight, kTreeBottom}), 0u);
  const Box firstRow = RowBand(CategoryRowY(0));
  EXPECT_NE(Compare(latin, chinese, &firstRow).pixels, 0u);

  // No match: a muted notice in place of the rows, nothing in text colour.
  EXPECT_GT(Ink(nothing, RowBand(CategoryRowY(0))), 10u);
  EXPECT_EQ(nothing.CountColour(RowBand(CategoryRowY(0)), kText, 12), 0u);
  EXPECT_EQ(Ink(nothing, {kTreeLeft, CategoryRowY(0) + 14, kTreeRight, kTreeBottom}), 0u);
}

}  // namespace
}  // namespace lumora::test
