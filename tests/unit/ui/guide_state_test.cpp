// The guide state's transitions outside drawing: a finished detail read, the visit that
// starts when the window opens and ends when it closes, selecting a video.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "playback/preview.h"
#include "base/log.h"
#include "support/log_lines.h"
#include "ui/catalog_browser.h"
#include "ui/guide_state.h"
#include "ui/guide_visit.h"

namespace lumora {
namespace {

// Every part gets the name "P", since the tests tell parts apart by number at most. An empty list
// gives a detail that has nothing to open, which the visit test relies on.
GuideRecord Detail(const std::string& title, std::vector<std::uint32_t> parts) {
  GuideRecord detail;
  detail.title = title;
  detail.bvid = "BV1inbpduyyu";
  for (std::uint32_t part : parts) detail.parts.push_back({part, "P"});
  return detail;
}

// Builds a read as it looks once its work has ended, with a stage that follows from the status:
// 200 is "complete", 410 is "cancelled", anything else "http-status". The HTTP status equals the
// status except for 502, where it is 500, so the expected log line can show that the two numbers
// are written separately.
std::shared_ptr<CatalogRead> FinishedRead(std::uint32_t status, std::optional<GuideRecord> guide = std::nullopt) {
  auto read = std::make_shared<CatalogRead>();
  read->status = status;
  read->stage = status == 200 ? "complete" : status == 410 ? "cancelled" : "http-status";
  read->httpStatus = status == 502 ? 500 : status;
  read->elapsedMs = 12;
  read->guide = std::move(guide);
  // Without this flag CompleteDetailRead would take the read for one still running and leave it
  // pending, as ReadNotDoneYetStaysPending shows.
  read->done.store(true);
  return read;
}

class GuideStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Guide() and Preview() hand out state that outlives a single test, so both are put back
    // before and after each one.
    ResetGuideState();
    ResetPreviewState();
    // Drains lines logged so far; otherwise a case that expects no log line could fail on an older
    // one.
    test::TakeLogLines();
  }
  void TearDown() override {
    ResetGuideState();
    ResetPreviewState();
  }
  // The references are bound when the fixture is constructed, before SetUp runs. They stay useful
  // only because the reset functions change the state in place and do not replace the object.
  GuideState& guide = Guide();
  PreviewState& preview = Preview();
};

// Each round puts one finished read in front of an old detail and checks four effects: the return
// value, the recorded status, the detail that remains and the log. The return value is true only
// when a new detail arrived, not merely when a read ended.
TEST_F(GuideStateTest, FinishedDetailReads) {
  struct Case {
    const char* name;
    std::uint32_t status;
    bool withGuide;
    bool arrived;
    const char* detailAfter;  // title of the detail afterwards
    const char* logged;       // expected log line, or null for none
  };
  const Case cases[] = {
      {"200 replaces the detail", 200, true, true, "new", nullptr},
      {"410 (cancelled) changes nothing and is not logged", 410, false, false, "old", nullptr},
      {"404 keeps the old detail and logs", 404, false, false, "old",
       "2 catalog operation=detail stage=http-status status=404 http=404 winhttp=0 elapsed_ms=12"},
      {"502 keeps the old detail and logs", 502, false, false, "old",
       "2 catalog operation=detail stage=http-status status=502 http=500 winhttp=0 elapsed_ms=12"},
  };
  for (const Case& c : cases) {
    guide.videoDetail = Detail("old", {1});
    // Cleared each round, so the status check below can pass only through a write made in this
    // round.
    guide.detailStatus = 0;
    guide.pendingDetail = FinishedRead(c.status, c.withGuide ? std::optional(Detail("new", {1, 2})) : std::nullopt);
    EXPECT_EQ(CompleteDetailRead(guide), c.arrived) << c.name;
    EXPECT_EQ(guide.pendingDetail, nullptr) << c.name;
    // The status is recorded for failures and cancellation too, even though the detail stays as it
    // was.
    EXPECT_EQ(guide.detailStatus, static_cast<std::int32_t>(c.status)) << c.name;
    // An assertion that stops the test, because the next line dereferences the detail.
    ASSERT_TRUE(guide.videoDetail) << c.name;
    EXPECT_EQ(guide.videoDetail->title, c.detailAfter) << c.name;
    const std::vector<std::string> lines = test::TakeLogLines();
    if (c.logged == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.name << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      // Comparing whole vectors also demands that there is exactly one line, so a failure logged
      // twice would not pass.
      EXPECT_EQ(lines, std::vector<std::string>{c.logged}) << c.name;
    }
  }
}

// The guide is polled while its read is unfinished: the same read must stay in place and no status
// may appear yet.
TEST_F(GuideStateTest, ReadNotDoneYetStaysPending) {
  auto read = std::make_shared<CatalogRead>();
  guide.pendingDetail = read;
  EXPECT_FALSE(CompleteDetailRead(guide));
  EXPECT_EQ(guide.pendingDetail, read);
  EXPECT_EQ(guide.detailStatus, 0);
  // The read is still pending here, so asking twice gives the same answer and uses nothing up.
  EXPECT_FALSE(CompleteDetailRead(guide));  // nothing pending: nothing happens
  guide.pendingDetail.reset();
  // With the pointer now empty, the call has to return false without looking into a read.
  EXPECT_FALSE(CompleteDetailRead(guide));
}

TEST_F(GuideStateTest, VisitStartReopensOrAsksAgain) {
  // A detail with parts: the player is asked to open it again.
  guide.videoDetail = Detail("t", {1});
  StartVisit(guide);
  EXPECT_TRUE(guide.visitActive);
  EXPECT_TRUE(preview.openRequested);

  // A detail without parts: nothing to open.
  ResetPreviewState();
  // The flag is cleared by hand instead of through EndVisit, so the second start depends only on
  // the changed detail.
  guide.visitActive = false;
  guide.videoDetail = Detail("t", {});
  StartVisit(guide);
  EXPECT_FALSE(preview.openRequested);
}

// Fills both states with leftovers of a running visit, then checks which ones closing removes.
// What belongs to the visit goes; what the user chose, and where playback stood, stays.
TEST_F(GuideStateTest, VisitEndClearsTheVisitAndKeepsTheRestorePoint) {
  guide.visitActive = true;
  guide.passthrough = true;
  guide.inWindowFullscreen = true;
  guide.videoDetail = Detail("t", {1});
  // This read never finishes. Closing must let go of it anyway, or a late result could still be
  // taken up after the visit.
  guide.pendingDetail = std::make_shared<CatalogRead>();
  preview.openRequested = true;
  preview.stopRequested = true;
  preview.lastStatus = 412;
  // Position, rate and the valid flag, in that order. The checks below expect the values back
  // unchanged.
  preview.restorePoint = {75.0, 0.5, true};
  EndVisit(guide);
  EXPECT_FALSE(guide.visitActive);
  EXPECT_FALSE(guide.passthrough);
  EXPECT_FALSE(guide.inWindowFullscreen);
  EXPECT_EQ(guide.pendingDetail, nullptr);
  EXPECT_FALSE(preview.openRequested);
  EXPECT_FALSE(preview.stopRequested);  // the preview was stopped
  EXPECT_EQ(preview.lastStatus, 0u);
  // ... but the next visit resumes where this one was.
  EXPECT_TRUE(preview.restorePoint.valid);
  EXPECT_EQ(preview.restorePoint.position, 75.0);
  EXPECT_EQ(preview.restorePoint.rate, 0.5);
  // Selection and detail survive the close.
  EXPECT_TRUE(guide.videoDetail);

  // Without a detail there is nothing to resume.
  guide.videoDetail.reset();
  // The point is made valid again on purpose, so that only the missing detail can explain why it
  // is invalid after the close.
  preview.restorePoint = {10.0, 1.0, true};
  EndVisit(guide);
  EXPECT_FALSE(preview.restorePoint.valid);
}

// Starts from a state in which the old video was loaded, had a later part chosen and had failed.
// Selecting another one must clear these traces and ask for the preview in the same call.
TEST_F(GuideStateTest, SelectVideoStartsOver) {
  guide.selectedCategory = "c-old";
  guide.selectedVideo = "v-old";
  guide.videoDetail = Detail("old", {1, 2});
  guide.detailStatus = 200;
  guide.selectedPart = 1;
  guide.browserFailed = true;
  preview.restorePoint = {20.0, 1.0, true};
  preview.lastStatus = 412;
  SelectVideo("c-new", "v-new");
  EXPECT_EQ(guide.selectedCategory, "c-new");
  EXPECT_EQ(guide.selectedVideo, "v-new");
  EXPECT_FALSE(guide.videoDetail);
  EXPECT_EQ(guide.detailStatus, 0);
  EXPECT_EQ(guide.selectedPart, 0u);
  EXPECT_FALSE(guide.browserFailed);
  EXPECT_TRUE(preview.openRequested);
  EXPECT_FALSE(preview.restorePoint.valid);  // a new video starts at its beginning
  EXPECT_EQ(preview.lastStatus, 0u);

  // Selecting the same pair from the state itself (the header's retry) keeps it intact.
  SelectVideo(guide.selectedCategory, guide.selectedVideo);
  EXPECT_EQ(guide.selectedCategory, "c-new");
  EXPECT_EQ(guide.selectedVideo, "v-new");
}

// Sets each listed field to something other than its start value first, so the checks after the
// reset cannot pass by accident. A field added to the state needs a line in both halves.
TEST_F(GuideStateTest, ResetReturnsEverythingToTheStart) {
  guide.windowOpen = guide.visitActive = guide.focusRequest = guide.passthrough = true;
  guide.openRequest = true;
  guide.passthroughToggleRequest = true;
  guide.searchText[0] = 'x';
  guide.selectedCategory = "c";
  guide.selectedVideo = "v";
  guide.videoDetail = Detail("t", {1});
  guide.pendingDetail = std::make_shared<CatalogRead>();
  guide.detailStatus = 404;
  guide.selectedPart = 3;
  guide.browserFailed = true;
  ResetGuideState();
  EXPECT_FALSE(guide.windowOpen || guide.visitActive || guide.focusRequest || guide.passthrough);
  EXPECT_FALSE(guide.openRequest.load() || guide.passthroughToggleRequest.load());
  EXPECT_EQ(guide.searchText[0], '\0');
  EXPECT_TRUE(guide.selectedCategory.empty() && guide.selectedVideo.empty());
  EXPECT_FALSE(guide.videoDetail);
  EXPECT_EQ(guide.pendingDetail, nullptr);
  EXPECT_EQ(guide.detailStatus, 0);
  EXPECT_EQ(guide.selectedPart, 0u);
  EXPECT_FALSE(guide.browserFailed);
}

}  // namespace
}  // namespace lumora
