// The addon's own network helper through its load and unload: the helper of this build is
// downloaded from the scripted download server, installed under the data directory and asked
// whether it is ready; unload ends it promptly even when it hangs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "lumora/helper_digest.h"
#include "support/scripted_server.h"
#include "support/test_host.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPrefix = "/downloads/plugins/pyx-network/";

std::string HelperBytes() {
  std::ifstream file(LUMORA_HELPER_PATH, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The pid of the last "network-helper stage=started pid=N" line, 0 when there is none.
std::uint32_t StartedPid(const std::vector<test::LoggedLine>& logs) {
  std::uint32_t pid = 0;
  const std::string marker = "network-helper stage=started pid=";
  for (const test::LoggedLine& line : logs) {
    if (line.text.rfind(marker, 0) == 0) pid = static_cast<std::uint32_t>(std::stoul(line.text.substr(marker.size())));
  }
  return pid;
}

// Requests for the helper download (the catalog store asks the same server for its guides).
std::size_t DownloadRequests(const test::ScriptedServer& server) {
  std::size_t count = 0;
  for (const test::ScriptedRequest& request : server.Requests()) count += request.path.rfind(kPrefix, 0) == 0;
  return count;
}

bool ProcessGone(std::uint32_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

class AddonHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    data = fs::temp_directory_path() / ("lumora-addon-helper-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    const std::string pinned = kPrefix + kHelperDigest + "/PyxNetwork.exe";
    server.Route(kPrefix + "latest", [pinned](const test::ScriptedRequest&) {
      test::ScriptedResponse response;
      response.status = 302;
      response.headers.push_back({"Location", pinned});
      return response;
    });
    const std::string bytes = HelperBytes();
    server.Route(pinned, [bytes](const test::ScriptedRequest&) {
      test::ScriptedResponse response;
      response.body = bytes;
      return response;
    });
  }
  void TearDown() override {
    if (!data.empty()) fs::remove_all(data);
  }

  // Frames until the log has the line or the time is up.
  bool FramesUntil(test::TestHost& host, const std::string& text, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      host.Frame();
      if (test::HasLogLine(host.logs, text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  test::ScriptedServer server;
  fs::path data;
};

TEST_F(AddonHelperTest, LoadInstallsAndStartsTheHelperAndUnloadWithAHungHelperIsPrompt) {
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  test::TestHost host;
  host.SetAddonDirectory(data.c_str());
  host.Load();
  ASSERT_TRUE(FramesUntil(host, "network-helper stage=ready", std::chrono::seconds(20)));
  EXPECT_TRUE(fs::exists(data / "network" / kHelperDigest / "PyxNetwork.exe"));
  const std::uint32_t pid = StartedPid(host.logs);
  ASSERT_NE(pid, 0u);
  ASSERT_FALSE(ProcessGone(pid));

  // Stopped, the helper can neither read nor end by itself.
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  const auto start = Clock::now();
  host.Unload();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(ProcessGone(pid)) << "helper " << pid << " is still in the process table";

  // A later load starts clean: the installed helper is used again without a download.
  server.ClearRequests();
  host.logs.clear();
  host.Load();
  ASSERT_TRUE(FramesUntil(host, "network-helper stage=ready", std::chrono::seconds(20)));
  EXPECT_EQ(DownloadRequests(server), 0u);
  const std::uint32_t again = StartedPid(host.logs);
  host.Unload();
  EXPECT_TRUE(ProcessGone(again));
}

TEST_F(AddonHelperTest, UnloadDuringAHangingDownloadIsPrompt) {
  server.Route(kPrefix + "latest", [](const test::ScriptedRequest&) {
    test::ScriptedResponse response;
    response.headerDelayMs = 30000;
    return response;
  });
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  test::TestHost host;
  host.SetAddonDirectory(data.c_str());
  host.Load();
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (DownloadRequests(server) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(DownloadRequests(server), 1u);
  const auto start = Clock::now();
  host.Unload();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(test::HasLogLine(host.logs, "network-helper stage=started"));
}

}  // namespace
}  // namespace lumora
