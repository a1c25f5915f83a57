// Opening the video's page: the address chosen for the selected part, and the launcher it is
// handed to (a stand-in xdg-open on PATH that records its arguments).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lumora/build_config.h"
#include "platform/browser.h"
#include "ui/guide_state.h"
#include "ui/video_details.h"
#include "support/scratch_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The scheme must be in lower case and something must follow it. Text such as "--help" is refused
// because a launcher could read it as an option, and spaces and line breaks are refused anywhere
// in the address.
TEST(BrowserTest, OnlyPlainWebAddressesAreHandedOver) {
  struct Case {
    std::u16string url;
    bool ok;
  };
  const Case cases[] = {
      {u"https://www.bilibili.com/video/BV1inbpduyyu?p=1", true},
      {u"http://example.com/", true},
      {u"https://", false},
      {u"", false},
      {u"--help", false},
      {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},
      {u"https://example.com/a b", false},
      {u"https://example.com/\n", false},
      {u"HTTPS://example.com/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsBrowsableUrl(c.url), c.ok);
}

// PATH points at a folder whose xdg-open writes its arguments, one a line, to a file.
class FakeLauncher {
 public:
  // With succeed false the folder stays empty, and since PATH names nothing else, no launcher can
  // be found.
  explicit FakeLauncher(bool succeed = true) {
    record_ = dir_ / "args";
    if (succeed) {
      const fs::path script = dir_ / "xdg-open";
      // The arguments go to args.tmp, which is then renamed to args, so a reader waiting for args
      // to exist does not find it half written. mv needs its full path because PATH holds only
      // this folder. One line for each argument shows whether the address was split.
      std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / "args.tmp").string()
                            << "\"\n/bin/mv \"" << (dir_ / "args.tmp").string() << "\" \"" << record_.string() << "\"\n";
      ::chmod(script.c_str(), 0755);
    }
    const char* old = std::getenv("PATH");
    // Copied at once, as the setenv below may invalidate the pointer that getenv returned.
    oldPath_ = old ? old : "";
    ::setenv("PATH", dir_.c_str(), 1);
  }
  ~FakeLauncher() {
    ::setenv("PATH", oldPath_.c_str(), 1);
  }
  // The arguments the launcher got, once it has run.
  std::string Arguments() const {
    // The script may still be running when OpenVideoPage returns, hence the wait. After ten
    // seconds without a record the text read is empty, and the comparison in the test fails.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  test::ScratchDir scratch_{"browser"};
  // Initialised from scratch_, so it has to be declared after it.
  const fs::path dir_ = scratch_.Path();
  fs::path record_;
  std::string oldPath_;
};

class OpenVideoPageTest : public testing::Test {
 protected:
  // The guide state is shared by the whole process, so it is reset on both sides of a test.
  void SetUp() override { ResetGuideState(); }
  void TearDown() override { ResetGuideState(); }
  GuideState& guide = Guide();
};

TEST_F(OpenVideoPageTest, OpensTheSelectedPartAsOneArgument) {
  FakeLauncher launcher;
  GuideRecord detail;
  detail.bvid = "BV1inbpduyyu";
  detail.parts = {{3, "a"}, {7, "b"}};
  guide.videoDetail = detail;
  // An index into parts, not a part number: index 1 is the part numbered 7, so the address ends in
  // p=7.
  guide.selectedPart = 1;
  // Set beforehand, so the check below shows that a success clears it.
  guide.browserFailed = true;
  EXPECT_TRUE(OpenVideoPage());
  EXPECT_FALSE(guide.browserFailed);
  EXPECT_EQ(launcher.Arguments(), std::string(build_config::kWebOrigin) + "/video/BV1inbpduyyu?p=7\n");
}

TEST_F(OpenVideoPageTest, OnePartUsesItsOwnNumberAndNoPartsMeansOne) {
  struct Case {
    std::vector<GuidePart> parts;
    const char* query;
  };
  const Case cases[] = {{{{5, "only"}}, "?p=5"}, {{}, "?p=1"}};
  for (const Case& c : cases) {
    // A new folder each round, so Arguments cannot return the record of the round before.
    FakeLauncher launcher;
    GuideRecord detail;
    detail.bvid = "BV1inbpduyyu";
    detail.parts = c.parts;
    guide.videoDetail = detail;
    guide.selectedPart = 0;
    EXPECT_TRUE(OpenVideoPage());
    EXPECT_EQ(launcher.Arguments(), std::string(build_config::kWebOrigin) + "/video/BV1inbpduyyu" + c.query + "\n");
  }
}

TEST_F(OpenVideoPageTest, FailuresAreRecorded) {
  {
    // No launcher on PATH.
    FakeLauncher missing(false);
    GuideRecord detail;
    detail.bvid = "BV1inbpduyyu";
    guide.videoDetail = detail;
    EXPECT_FALSE(OpenVideoPage());
    EXPECT_TRUE(guide.browserFailed);
  }
  // From here on a launcher exists, so the next failures come from the address and not from PATH.
  FakeLauncher launcher;
  GuideRecord detail;
  detail.bvid = "BV1inbpduyyu";
  detail.parts = {{1001, "beyond the last part number"}};
  guide.videoDetail = detail;
  // Cleared so that the next failure has to set it again.
  guide.browserFailed = false;
  EXPECT_FALSE(OpenVideoPage());  // no address for the part
  EXPECT_TRUE(guide.browserFailed);
  detail.parts = {{1, "a"}};
  detail.bvid = "BV1inb\"; rm";  // not a BV id: no address
  guide.videoDetail = detail;
  EXPECT_FALSE(OpenVideoPage());
  EXPECT_TRUE(guide.browserFailed);
  // Then a good one clears the flag.
  detail.bvid = "BV1inbpduyyu";
  guide.videoDetail = detail;
  EXPECT_TRUE(OpenVideoPage());
  EXPECT_FALSE(guide.browserFailed);
  // The text is not needed; the call waits until the script has written its record.
  launcher.Arguments();
  // Without a detail there is no page.
  guide.videoDetail.reset();
  EXPECT_FALSE(OpenVideoPage());
  EXPECT_TRUE(guide.browserFailed);
}

}  // namespace
}  // namespace lumora
