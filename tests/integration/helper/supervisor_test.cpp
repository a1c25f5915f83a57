// The supervisor against a scripted download server in the sandbox: download, verification,
// install, launch, restart, the retry rule, the media slots and shutdown.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/utf.h"
#include "helper/helper_download.h"
#include "helper/supervisor.h"
#include "lumora/build_config.h"
#include "support/download_routes.h"
#include "support/media_pattern.h"
#include "support/scripted_server.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ScriptedRequest;
using test::ScriptedResponse;

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& text) { return *Utf8ToUtf16(text); }

const std::string kHelperBytes = FileBytes(LUMORA_HELPER_PATH);
const std::string kFaultHelperBytes = FileBytes(LUMORA_FAULT_HELPER_PATH);
const std::string kPrefix = "/downloads/plugins/pyx-network/";
const std::string kReferer = std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1";

std::vector<std::string> g_logs;
void CollectLine(int level, const char*, const char* text) {
  g_logs.push_back(std::to_string(level) + "|" + text);
}
std::vector<std::string> TakeLogs() {
  g_logs.clear();
  FlushLog(&CollectLine);
  return g_logs;
}
int Count(const std::vector<std::string>& logs, const std::string& text) {
  int count = 0;
  for (const std::string& line : logs) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

bool ProcessGone(std::uint32_t pid) { return pid != 0 && !fs::exists("/proc/" + std::to_string(pid)); }

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    unsetenv("LUMORA_FAULT_HELPER");
    data = fs::temp_directory_path() / ("lumora-supervisor-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data);
    fs::create_directories(data);
    TakeLogs();
  }
  void TearDown() override {
    supervisor.reset();
    unsetenv("LUMORA_FAULT_HELPER");
    if (!data.empty()) fs::remove_all(data);
  }

  // Serves `bytes` as the helper: latest redirects to the pinned path of `digest`.
  void Serve(const std::string& bytes, const std::string& digest) {
    test::InstallHelperDownloadRoutes(server, bytes, digest);
  }
  void StartServer() {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }
  HelperSupervisor& Make(const std::string& digest) {
    supervisor = std::make_unique<HelperSupervisor>(
        HelperSupervisor::Config{digest, Wide(build_config::kDownloadHost)});
    supervisor->Configure(Wide(LUMORA_ADDON_PATH), Wide(data.string()));
    return *supervisor;
  }
  std::vector<std::string> RequestPaths() const {
    std::vector<std::string> paths;
    for (const ScriptedRequest& request : server.Requests()) paths.push_back(request.path);
    return paths;
  }
  fs::path Installed(const std::string& digest) const { return data / "network" / digest / "PyxNetwork.exe"; }

  test::ScriptedServer server;
  fs::path data;
  std::unique_ptr<HelperSupervisor> supervisor;
};

TEST_F(SupervisorTest, ColdStartDownloadsVerifiesInstallsAndProbes) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  Serve(kHelperBytes, digest);
  StartServer();
  supervisor = std::make_unique<HelperSupervisor>(HelperSupervisor::Config{digest, Wide(build_config::kDownloadHost)});
  supervisor->Prepare(Wide(LUMORA_ADDON_PATH), Wide(data.string()));
  EXPECT_EQ(supervisor->State(), HelperPreparing);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (supervisor->State() == HelperPreparing && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(supervisor->State(), HelperReady);

  EXPECT_EQ(supervisor->ExecutablePath(), Wide(Installed(digest).string()));
  EXPECT_EQ(FileBytes(Installed(digest).string()), kHelperBytes);
  struct stat info {};
  ASSERT_EQ(::stat(Installed(digest).c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(Installed(digest).parent_path()), fs::directory_iterator{}), 1)
      << "no temporary file is left beside it";
  EXPECT_EQ(RequestPaths(), (std::vector<std::string>{kPrefix + "latest", kPrefix + digest + "/PyxNetwork.exe"}));
  for (const ScriptedRequest& request : server.Requests()) {
    EXPECT_EQ(request.Header("User-Agent"), "LumoraGuide/PyxNetwork");
    EXPECT_FALSE(request.HasHeader("Cookie"));
    EXPECT_FALSE(request.HasHeader("Referer"));
  }
  const auto logs = TakeLogs();
  EXPECT_EQ(Count(logs, "3|network-helper stage=installed"), 1);
  EXPECT_EQ(Count(logs, "3|network-helper stage=started pid=" + std::to_string(supervisor->ProcessId(HelperSlot::Control))), 1);
  EXPECT_EQ(Count(logs, "3|network-helper stage=ready"), 1);

  // Warm: the installed file is verified and used; nothing is downloaded.
  supervisor->Shutdown();
  EXPECT_EQ(supervisor->State(), HelperUnavailable);
  server.ClearRequests();
  supervisor->Prepare(Wide(LUMORA_ADDON_PATH), Wide(data.string()));
  EXPECT_TRUE(supervisor->ProbeReady());
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(SupervisorTest, WrongDigestIsNeverWrittenToDisk) {
  std::string offByOne = HelperDigestOf(kHelperBytes);
  offByOne[17] = offByOne[17] == 'A' ? 'B' : 'A';
  Serve(kHelperBytes, offByOne);  // the pinned path of the expected digest serves other bytes
  StartServer();
  Make(offByOne);
  EXPECT_FALSE(supervisor->ProbeReady());
  EXPECT_EQ(supervisor->State(), HelperUnavailable);
  const auto logs = TakeLogs();
  EXPECT_EQ(Count(logs, "2|network-helper stage=hash-mismatch"), 2) << "latest build and pinned build";
  EXPECT_EQ(Count(logs, "2|network-helper stage=install-failed"), 1);
  EXPECT_EQ(Count(logs, "2|network-helper stage=request-failed"), 1);
  const fs::path folder = Installed(offByOne).parent_path();
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "not even a temporary file";
}

TEST_F(SupervisorTest, InstalledFileWithAWrongDigestIsReplaced) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  Serve(kHelperBytes, digest);
  StartServer();
  fs::create_directories(Installed(digest).parent_path());
  std::ofstream(Installed(digest)) << "#!/bin/sh\nexit 0\n";
  Make(digest);
  EXPECT_TRUE(supervisor->ProbeReady());
  EXPECT_EQ(FileBytes(Installed(digest).string()), kHelperBytes);
}

TEST_F(SupervisorTest, RedirectRules) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  Serve(kHelperBytes, digest);
  const std::string pinned = kPrefix + digest + "/PyxNetwork.exe";
  const struct {
    const char* location;
    bool followed;
  } cases[] = {
      {"/downloads/plugins/pyx-network/2.0.2/PyxNetwork.exe", true},
      {"/downloads/plugins/pyx-network/v2+build_7-rc.1/PyxNetwork.exe", true},
      {"/downloads/plugins/pyx-network/2.0/2/PyxNetwork.exe", false},
      {"https://downloads.lumora.example/downloads/plugins/pyx-network/2.0.2/PyxNetwork.exe", false},
      {"//downloads.lumora.example/downloads/plugins/pyx-network/2.0.2/PyxNetwork.exe", false},
      {"/downloads/plugins/pyx-network/.hidden/PyxNetwork.exe", false},
      {"/downloads/plugins/pyx-network/a%2Fb/PyxNetwork.exe", false},
      {"/downloads/plugins/pyx-network/2.0.2/PyxNetwork.exe?x=1", false},
      {"/downloads/plugins/pyx-network//PyxNetwork.exe", false},
      {"/downloads/plugins/other/2.0.2/PyxNetwork.exe", false},
  };
  for (const auto& c : cases) {
    server.Route(std::string(c.location).substr(0, std::string(c.location).find('?')), [](const ScriptedRequest&) {
      ScriptedResponse response;
      response.body = kHelperBytes;
      return response;
    });
  }
  StartServer();
  for (const auto& c : cases) {
    const std::string location = c.location;
    server.Route(kPrefix + "latest", [location](const ScriptedRequest&) {
      ScriptedResponse response;
      response.status = 302;
      response.headers.push_back({"Location", location});
      return response;
    });
    server.ClearRequests();
    TakeLogs();
    const auto body = DownloadHelper(Wide(build_config::kDownloadHost), digest, nullptr);
    ASSERT_TRUE(body) << c.location;
    EXPECT_EQ(*body, kHelperBytes) << c.location;
    const auto paths = RequestPaths();
    ASSERT_EQ(paths.size(), 2u) << c.location;
    EXPECT_EQ(paths[1], c.followed ? location : pinned) << c.location;
    EXPECT_EQ(Count(TakeLogs(), "2|network-helper stage=download-redirect-rejected"), c.followed ? 0 : 1)
        << c.location;
  }
}

TEST_F(SupervisorTest, OtherStatusesFallBackToThePinnedBuild) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  Serve(kHelperBytes, digest);
  const struct {
    int status;
    const char* line;
  } cases[] = {{404, "2|network-helper stage=download-http http=404"},
               {301, "2|network-helper stage=download-http http=301"},
               {500, "2|network-helper stage=download-http http=500"}};
  StartServer();
  for (const auto& c : cases) {
    const int status = c.status;
    server.Route(kPrefix + "latest", [status, digest](const ScriptedRequest&) {
      ScriptedResponse response;
      response.status = status;
      response.headers.push_back({"Location", kPrefix + digest + "/PyxNetwork.exe"});
      return response;
    });
    TakeLogs();
    EXPECT_TRUE(DownloadHelper(Wide(build_config::kDownloadHost), digest, nullptr)) << status;
    EXPECT_EQ(Count(TakeLogs(), c.line), 1) << status;
  }
  // A redirect from the followed location is not followed again.
  server.Route(kPrefix + "latest", [](const ScriptedRequest&) {
    ScriptedResponse response;
    response.status = 302;
    response.headers.push_back({"Location", kPrefix + "hop/PyxNetwork.exe"});
    return response;
  });
  server.Route(kPrefix + "hop/PyxNetwork.exe", [](const ScriptedRequest&) {
    ScriptedResponse response;
    response.status = 302;
    response.headers.push_back({"Location", kPrefix + "hop2/PyxNetwork.exe"});
    return response;
  });
  TakeLogs();
  EXPECT_TRUE(DownloadHelper(Wide(build_config::kDownloadHost), digest, nullptr));
  EXPECT_EQ(Count(TakeLogs(), "2|network-helper stage=download-http http=302"), 1);
}

TEST_F(SupervisorTest, BodyLimitsAndAnEmptyBody) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  StartServer();
  const struct {
    const char* name;
    std::string body;
    bool mismatch;
  } cases[] = {
      {"empty body", "", true},
      {"over 2 MiB", std::string(kMaxHelperBytes + 1, 'x'), false},
  };
  for (const auto& c : cases) {
    const std::string body = c.body;
    server.Route(kPrefix + "latest", [body](const ScriptedRequest&) {
      ScriptedResponse response;
      response.body = body;
      return response;
    });
    server.Route(kPrefix + digest + "/PyxNetwork.exe", [body](const ScriptedRequest&) {
      ScriptedResponse response;
      response.body = body;
      return response;
    });
    TakeLogs();
    EXPECT_FALSE(DownloadHelper(Wide(build_config::kDownloadHost), digest, nullptr)) << c.name;
    EXPECT_EQ(Count(TakeLogs(), "network-helper stage=hash-mismatch"), c.mismatch ? 2 : 0) << c.name;
  }
}

TEST_F(SupervisorTest, NoNewDownloadWithinTenSecondsOfAFailedInstall) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  StartServer();  // nothing routed: 404 for everything
  Make(digest);
  EXPECT_FALSE(supervisor->ProbeReady());
  EXPECT_EQ(server.RequestCount(), 2u);
  auto logs = TakeLogs();
  EXPECT_EQ(Count(logs, "2|network-helper stage=install-failed"), 1);
  const auto failedAt = Clock::now();

  // Served now, but the retry time has not come: the launch fails without a download.
  Serve(kHelperBytes, digest);
  EXPECT_FALSE(supervisor->ProbeReady());
  EXPECT_EQ(server.RequestCount(), 2u);
  logs = TakeLogs();
  EXPECT_EQ(Count(logs, "install-failed"), 0);
  EXPECT_EQ(Count(logs, "2|network-helper stage=request-failed"), 1);

  std::this_thread::sleep_until(failedAt + std::chrono::milliseconds(kInstallRetryDelayMs + 100));
  EXPECT_TRUE(supervisor->ProbeReady());
  EXPECT_EQ(server.RequestCount(), 4u);
}

TEST_F(SupervisorTest, KilledHelperFailsTheNextExchangeAndTheOneAfterRestarts) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  Serve(kHelperBytes, digest);
  StartServer();
  Make(digest);
  ASSERT_TRUE(supervisor->ProbeReady());
  const std::uint32_t first = supervisor->ProcessId(HelperSlot::Control);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
  TakeLogs();

  EXPECT_FALSE(supervisor->ProbeReady());
  EXPECT_EQ(supervisor->State(), HelperUnavailable);
  EXPECT_EQ(Count(TakeLogs(), "2|network-helper stage=request-failed"), 1);
  EXPECT_EQ(supervisor->ProcessId(HelperSlot::Control), 0u);
  EXPECT_TRUE(ProcessGone(first)) << "reaped, not left as a zombie";

  EXPECT_TRUE(supervisor->ProbeReady());
  const std::uint32_t second = supervisor->ProcessId(HelperSlot::Control);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
}

TEST_F(SupervisorTest, HelperAnsweringAfter25SecondsFailsAtTheDeadlineAndIsTerminated) {
  const std::string digest = HelperDigestOf(kFaultHelperBytes);
  Serve(kFaultHelperBytes, digest);
  StartServer();
  setenv("LUMORA_FAULT_HELPER", "slow-log", 1);
  Make(digest);
  const auto start = Clock::now();
  std::uint32_t pid = 0;
  std::thread watcher([&] {
    while (pid == 0 && Clock::now() - start < std::chrono::seconds(10)) {
      pid = supervisor->ProcessId(HelperSlot::Control);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_FALSE(supervisor->ProbeReady());
  const auto elapsed = Clock::now() - start;
  watcher.join();
  EXPECT_GE(elapsed, std::chrono::milliseconds(kLogFrameDeadlineMs));
  EXPECT_LT(elapsed, std::chrono::milliseconds(kLogFrameDeadlineMs + 4000));
  EXPECT_TRUE(ProcessGone(pid)) << pid;
  EXPECT_EQ(Count(TakeLogs(), "2|network-helper stage=request-failed"), 1);
}

TEST_F(SupervisorTest, MalformedAndBrokenHelpers) {
  const std::string digest = HelperDigestOf(kFaultHelperBytes);
  Serve(kFaultHelperBytes, digest);
  StartServer();
  const struct {
    const char* mode;
    bool exchangeFails;
  } cases[] = {{"garbage", false}, {"over-long", true}, {"exit", true}};
  for (const auto& c : cases) {
    setenv("LUMORA_FAULT_HELPER", c.mode, 1);
    Make(digest);
    TakeLogs();
    EXPECT_FALSE(supervisor->ProbeReady()) << c.mode;
    EXPECT_EQ(supervisor->State(), HelperUnavailable) << c.mode;
    EXPECT_EQ(Count(TakeLogs(), "network-helper stage=request-failed"), c.exchangeFails ? 1 : 0) << c.mode;
    // A well-framed but malformed answer keeps the process; a broken frame ends it.
    EXPECT_EQ(supervisor->ProcessId(HelperSlot::Control) != 0, !c.exchangeFails) << c.mode;
    // Sign-in over the same helper: state Failed with empty fields either way.
    const BilibiliLogin login = supervisor->SignIn(u"", folio_browser::Direct);
    EXPECT_EQ(login.state, BilibiliLogin::Failed) << c.mode;
    EXPECT_TRUE(login.qrUrl.empty()) << c.mode;
    supervisor.reset();
  }
}

TEST_F(SupervisorTest, TwoRangeReadsAtOnceRunInTwoProcesses) {
  const std::string digest = HelperDigestOf(kHelperBytes);
  Serve(kHelperBytes, digest);
  server.Route("/media/held", [](const ScriptedRequest& request) {
    ScriptedResponse response = test::RangeResponse(request, 1 << 20);
    response.headerDelayMs = 400;
    return response;
  });
  test::InstallStandardRoutes(server);
  StartServer();
  Make(digest);
  const std::u16string url = Wide(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/held");
  folio_browser::MediaOutcome outcomes[2];
  std::thread readers[2];
  for (int i = 0; i < 2; ++i) {
    readers[i] = std::thread([&, i] {
      folio_browser::MediaRead read;
      read.url = url;
      read.referer = Wide(kReferer);
      read.first = static_cast<std::uint64_t>(i) * 1000;
      read.last = read.first + 999;
      outcomes[i] = supervisor->RangeRead(read, folio_browser::Direct);
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outcomes[i].status, 206u);
    EXPECT_STREQ(outcomes[i].stage, "none");
    EXPECT_EQ(outcomes[i].elapsedMs, 0u);
    const std::string expected = test::PatternBytes(static_cast<std::uint64_t>(i) * 1000, 1000);
    EXPECT_EQ(std::string(outcomes[i].body.begin(), outcomes[i].body.end()), expected);
  }
  const std::uint32_t first = supervisor->ProcessId(HelperSlot::FirstMedia);
  const std::uint32_t second = supervisor->ProcessId(HelperSlot::SecondMedia);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(supervisor->ProcessId(HelperSlot::Control), 0u) << "range reads never use the control instance";
  EXPECT_EQ(supervisor->State(), HelperUnavailable) << "range reads do not change the helper state";

  // A refused range is an outcome with the helper's stage; a malformed request an empty one.
  folio_browser::MediaRead forbidden;
  forbidden.url = Wide(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/status/403");
  forbidden.referer = Wide(kReferer);
  forbidden.last = 9;
  const auto refused = supervisor->RangeRead(forbidden, folio_browser::Direct);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.httpStatus, 403u);
  EXPECT_STREQ(refused.stage, "network-helper");
  forbidden.referer = u"https://elsewhere.example/";
  const auto rejected = supervisor->RangeRead(forbidden, folio_browser::Direct);
  EXPECT_EQ(rejected.status, 502u);
  EXPECT_EQ(rejected.httpStatus, 0u);
  EXPECT_STREQ(rejected.stage, "network-helper");

  // Each media helper keeps its reply buffer: a long reply and then a short one through the same
  // helper give exactly their own bytes.
  for (const auto& [first, size] : {std::pair<std::uint64_t, std::uint64_t>{5000, 300000}, {7, 20}}) {
    folio_browser::MediaRead read;
    read.url = url;
    read.referer = Wide(kReferer);
    read.first = first;
    read.last = first + size - 1;
    const auto outcome = supervisor->RangeRead(read, folio_browser::Direct);
    EXPECT_EQ(outcome.status, 206u) << size;
    const std::string expected = test::PatternBytes(first, size);
    EXPECT_EQ(std::string(outcome.body.begin(), outcome.body.end()), expected) << size;
  }
}

TEST_F(SupervisorTest, TracksRequestSkippedWhenTheGenerationMoved) {
  StartServer();
  Make(HelperDigestOf(kHelperBytes));
  folio_browser::MediaTransport transport(folio_browser::Direct);
  const std::uint64_t generation = transport.CurrentGeneration();
  transport.CancelAll();
  std::uint32_t status = 99;
  EXPECT_FALSE(supervisor->Tracks("BV1Zc8Lp3XaN", 1, u"", transport, generation, &status, 0));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(server.RequestCount(), 0u) << "no install, no launch";
  EXPECT_EQ(supervisor->ProcessId(HelperSlot::Control), 0u);
  transport.Shutdown();
}

TEST_F(SupervisorTest, EmptyDataDirectoryLeavesTheHelperUnavailable) {
  StartServer();
  supervisor = std::make_unique<HelperSupervisor>(
      HelperSupervisor::Config{HelperDigestOf(kHelperBytes), Wide(build_config::kDownloadHost)});
  supervisor->Prepare(Wide(LUMORA_ADDON_PATH), u"");
  EXPECT_EQ(supervisor->State(), HelperUnavailable);
  EXPECT_TRUE(supervisor->ExecutablePath().empty());
  EXPECT_FALSE(supervisor->ProbeReady());
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(SupervisorTest, ShutdownWithAHungHelperReturnsAtOnceAndLeavesNoProcess) {
  const std::string digest = HelperDigestOf(kFaultHelperBytes);
  Serve(kFaultHelperBytes, digest);
  StartServer();
  setenv("LUMORA_FAULT_HELPER", "slow-log", 1);
  supervisor = std::make_unique<HelperSupervisor>(HelperSupervisor::Config{digest, Wide(build_config::kDownloadHost)});
  supervisor->Prepare(Wide(LUMORA_ADDON_PATH), Wide(data.string()));
  // The preparation thread is now waiting on a helper that does not answer for 25 s.
  std::uint32_t pid = 0;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while ((pid = supervisor->ProcessId(HelperSlot::Control)) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(pid, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  supervisor->Shutdown();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_EQ(supervisor->State(), HelperUnavailable);
  EXPECT_TRUE(supervisor->ExecutablePath().empty());
}

// Unload's first step: the preview's range read and the sign-in task may both be waiting on
// helpers that hang; both must give up at once, and nothing new starts until the next prepare.
TEST_F(SupervisorTest, InterruptEndsExchangesWithHungHelpersAndLaunchesNothing) {
  const std::string digest = HelperDigestOf(kFaultHelperBytes);
  Serve(kFaultHelperBytes, digest);
  StartServer();
  setenv("LUMORA_FAULT_HELPER", "slow-log", 1);
  Make(digest);
  folio_browser::MediaOutcome outcome;
  BilibiliLogin login;
  login.state = BilibiliLogin::WaitingForScan;
  std::thread reader([&] {
    folio_browser::MediaRead read;
    read.url = Wide(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/x");
    read.referer = Wide(kReferer);
    read.last = 99;
    outcome = supervisor->RangeRead(read, folio_browser::Direct);
  });
  std::thread signIn([&] { login = supervisor->SignIn(u"", folio_browser::Direct); });
  std::uint32_t media = 0;
  std::uint32_t control = 0;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while ((media == 0 || control == 0) && Clock::now() < until) {
    media = supervisor->ProcessId(HelperSlot::FirstMedia);
    control = supervisor->ProcessId(HelperSlot::Control);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  supervisor->Interrupt();
  reader.join();
  signIn.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  ASSERT_NE(media, 0u);
  ASSERT_NE(control, 0u);
  EXPECT_TRUE(ProcessGone(media));
  EXPECT_TRUE(ProcessGone(control));
  EXPECT_EQ(outcome.status, folio_browser::kStatusFailed);
  EXPECT_STREQ(outcome.stage, "network-helper");
  EXPECT_EQ(login.state, BilibiliLogin::Failed);

  EXPECT_FALSE(supervisor->ProbeReady());
  EXPECT_EQ(supervisor->ProcessId(HelperSlot::Control), 0u) << "no launch while interrupted";

  // The next configuration works again.
  unsetenv("LUMORA_FAULT_HELPER");
  supervisor->Configure(Wide(LUMORA_ADDON_PATH), Wide(data.string()));
  EXPECT_TRUE(supervisor->ProbeReady());
  supervisor->Shutdown();
}

}  // namespace
}  // namespace lumora
