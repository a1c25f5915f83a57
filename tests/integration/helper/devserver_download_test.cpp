// lumora-devserver's download endpoints with their fault switches, checked the way a maker
// would: lumora-tool helper --supervised against them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lumora/helper_digest.h"
#include "support/scripted_server.h"

namespace {

namespace fs = std::filesystem;

// Runs the helper tool in supervised mode underneath a dev server, through the shell, and judges
// the outcome from the tool's printed lines, the exit code and the files left in a data directory.
// Each test goes through Supervised, which collects standard output into a ToolRun, and then
// counts exact lines in it. The fixture names the data directory after the process id and clears
// it first, so an install found there comes from the test's own runs.
struct ToolRun {
  int exitCode = -1;
  std::vector<std::string> lines;
  int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
};

// The dev server with `switches`, serving while the tool runs the requests.
ToolRun Supervised(const std::string& switches, const fs::path& data, const std::string& requests) {
  ToolRun run;
  // The pieces are joined without quoting and split again by the shell. That is how
  // "--download-fault 404" arrives as two arguments, and why the data path must not contain
  // spaces.
  const std::string command = std::string(LUMORA_DEVSERVER_PATH) + " --quiet " + switches + " -- " +
                              LUMORA_TOOL_PATH + " helper --supervised --data-dir " + data.string() + " " +
                              requests + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.lines.push_back(text);
  }
  const int status = pclose(pipe);
  // A command ended by a signal has no exit code and keeps the -1 that a failed popen also gives.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class DevserverDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!lumora::test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    data = fs::temp_directory_path() / ("lumora-devserver-download-" + std::to_string(::getpid()));
    fs::remove_all(data);
  }
  void TearDown() override { fs::remove_all(data); }
  fs::path data;
};

TEST_F(DevserverDownloadTest, ServesThisBuildsHelper) {
  const ToolRun run = Supervised("", data, "ready");
  EXPECT_EQ(run.Count("log 3|network-helper stage=installed"), 1);
  EXPECT_EQ(run.Count("log 3|network-helper stage=ready"), 1);
  EXPECT_EQ(run.Count("ready=1"), 1);
  EXPECT_TRUE(fs::exists(data / "network" / lumora::kHelperDigest / "PyxNetwork.exe"));
}

TEST_F(DevserverDownloadTest, FaultSwitches) {
  // `ready` decides both the expected ready= line and whether the executable must exist
  // afterwards. A rejected redirect still ends in an install, while wrong bytes and a 404 leave
  // nothing behind.
  const struct {
    const char* fault;
    std::vector<std::string> lines;
    bool ready;
  } cases[] = {
      {"wrong-bytes",
       {"log 2|network-helper stage=hash-mismatch", "log 2|network-helper stage=hash-mismatch",
        "log 2|network-helper stage=install-failed"},
       false},
      {"404",
       {"log 2|network-helper stage=download-http http=404", "log 2|network-helper stage=download-http http=404",
        "log 2|network-helper stage=install-failed"},
       false},
      {"redirect-elsewhere", {"log 2|network-helper stage=download-redirect-rejected", "log 3|network-helper stage=installed"}, true},
  };
  for (const auto& c : cases) {
    // An install left by an earlier case would make the file check below meaningless.
    fs::remove_all(data);
    const ToolRun run = Supervised(std::string("--download-fault ") + c.fault, data, "ready");
    for (const std::string& line : c.lines) {
      EXPECT_GE(run.Count(line), 1) << c.fault << ": " << line;
    }
    EXPECT_EQ(run.Count(c.ready ? "ready=1" : "ready=0"), 1) << c.fault;
    EXPECT_EQ(fs::exists(data / "network" / lumora::kHelperDigest / "PyxNetwork.exe"), c.ready) << c.fault;
  }
  // An unknown fault name has to fail the whole run, so the exit code is enough here.
  EXPECT_NE(Supervised("--download-fault sideways", data, "ready").exitCode, 0);
}

}  // namespace
