// lumora-tool helper as a maker runs it: requests through a real helper, printed as key=value.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumora/build_config.h"
#include "lumora/helper_digest.h"
#include "platform/sha256.h"
#include "support/media_pattern.h"
#include "support/scripted_server.h"

namespace {

// Runs the command-line tool through the shell and reads its standard output as lines, where
// results are key=value and log lines start with "log ". RunTool fills a ToolRun and the tests
// look up values by key and occurrence, since one call can carry several requests. They go from
// raw and malformed input, through a test helper that fails on demand, to range reads and
// supervised installs against a scripted server. That server has to be started first, because
// RunTool returns after the tool has ended.
struct ToolRun {
  int exitCode = -1;
  std::vector<std::string> lines;
  // Occurrences count from 0 in output order, and the counter goes down just on lines whose key
  // matches. With status=206 and later status=502, Value("status", 1) passes over the first and
  // returns "502". A missing key gives a text that matches no expected value, so the check fails
  // readably.
  std::string Value(const std::string& key, int occurrence = 0) const {
    for (const std::string& line : lines) {
      if (line.rfind(key + "=", 0) == 0 && occurrence-- == 0) return line.substr(key.size() + 1);
    }
    return "<missing>";
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> logs;
    for (const std::string& line : lines) {
      if (line.rfind("log ", 0) == 0) logs.push_back(line.substr(4));
    }
    return logs;
  }
};

ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  const std::string command = std::string(LUMORA_TOOL_PATH) + " helper " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[8192];
  // Reads to the end of output before pclose, so the tool cannot stall on a full pipe while this
  // side waits for it to exit.
  while (std::fgets(line, sizeof(line), pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.lines.push_back(text);
  }
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string HexFile(const std::string& name, const std::string& hex) {
  const std::string path = ::testing::TempDir() + name;
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // tool opens it. A file of the same name is overwritten.
  std::ofstream(path) << hex;
  return path;
}

const std::string kReferer = std::string(lumora::build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1";
const std::string kMedia = std::string("https://cn-test") + lumora::build_config::kMediaHostSuffix + "/media/";

TEST(HelperToolTest, ReadyAndRawRequests) {
  // Spaces and line breaks between the digits are ignored. This is the eight-byte ready request
  // with one byte 00 added, which the helper refuses with an empty response.
  const std::string readyPlusByte = HexFile("ready-plus-byte.hex", "01000000 01000000\n00\n");
  const ToolRun run = RunTool("ready --raw-request " + readyPlusByte + " ready");
  EXPECT_EQ(run.exitCode, 0);
  // The full output is compared, which fixes the order of the results as well. The second ready=1
  // shows that the refusal did not end the helper.
  const std::vector<std::string> want = {"ready=1", "log_frame_bytes=0", "response_bytes=0", "ready=1",
                                         "helper_exit=0"};
  EXPECT_EQ(run.lines, want);
}

TEST(HelperToolTest, BadArgumentsAreUsageErrors) {
  // In order: no request at all, a range without its referer, a bound that is not a number, an
  // unknown word and a file that cannot be read. Exit code 2 keeps these apart from a failed
  // exchange, which gives 1.
  for (const char* arguments : {"", "range https://x/ 0 1", "range https://x/ 0 x --referer r", "bogus",
                                "--raw-request /nonexistent/file"}) {
    EXPECT_EQ(RunTool(arguments).exitCode, 2) << arguments;
  }
  // Three digits make a byte and a half, which cannot be a payload.
  EXPECT_EQ(RunTool("--raw-request " + HexFile("odd.hex", "010")).exitCode, 2);
}

TEST(HelperToolTest, HelperLogLinesAndFailedExchanges) {
  const std::string fault = std::string("--helper ") + LUMORA_FAULT_HELPER_PATH;
  // Kind 100 of the test helper: log three lines.
  const ToolRun logged = RunTool(fault + " --raw-request " + HexFile("log3.hex", "64000000 01000000 03000000"));
  EXPECT_EQ(logged.LogLines(), (std::vector<std::string>{"3|fault line 0", "3|fault line 1", "3|fault line 2"}));
  EXPECT_EQ(logged.Value("response_bytes"), "4");

  // Kind 101: an error escapes the request; the exchange fails and the helper exits with 1.
  const ToolRun thrown = RunTool(fault + " --raw-request " + HexFile("throw.hex", "65000000 01000000") + " ready");
  // One failed exchange decides the exit code, even though the ready request after it succeeds.
  EXPECT_EQ(thrown.exitCode, 1);
  EXPECT_EQ(thrown.Value("exchange"), "failed");
  EXPECT_EQ(thrown.Value("reason"), "log-frame");
  EXPECT_EQ(thrown.Value("helper_exit"), "1");
  EXPECT_EQ(thrown.Value("ready"), "1") << "the next request starts a new helper";

  // The variable reaches the helper through the environment that the tool inherits. It is removed
  // right after the run so that later runs start without the fault.
  setenv("LUMORA_FAULT_HELPER", "over-long", 1);
  const ToolRun overLong = RunTool(fault + " ready");
  unsetenv("LUMORA_FAULT_HELPER");
  EXPECT_EQ(overLong.Value("exchange"), "failed");
  EXPECT_EQ(overLong.Value("reason"), "log-frame");

  // An executable that cannot be started counts as a failed exchange and not as a usage error.
  const ToolRun missing = RunTool("--helper /nonexistent/pyx-network ready");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.Value("exchange"), "failed");
}

TEST(HelperToolTest, RangeThroughTheHelper) {
  std::string why;
  if (!lumora::test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
  lumora::test::ScriptedServer server;
  lumora::test::InstallStandardRoutes(server);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  // Two requests in one call, each with its own options. The first covers 1000 to 525287
  // inclusive, which is 525287 - 1000 + 1 = 524288 bytes.
  const ToolRun run = RunTool("range " + kMedia + "ok 1000 525287 --referer " + kReferer + " range " + kMedia +
                              "status/404 0 9 --referer " + kReferer + " --route system-proxy");
  ASSERT_EQ(run.exitCode, 0);
  const std::string body = lumora::test::PatternBytes(1000, 524288);
  // The tool prints a digest and not the body, so the expected bytes are generated from offset
  // 1000 and hashed here.
  const std::string digest = lumora::platform::Sha256Hex(lumora::platform::Sha256Of(body.data(), body.size()));
  EXPECT_EQ(run.Value("status"), "206");
  EXPECT_EQ(run.Value("winhttp"), "0");
  EXPECT_EQ(run.Value("http"), "206");
  EXPECT_EQ(run.Value("received"), "524288");
  EXPECT_EQ(run.Value("total"), "67108864");
  EXPECT_EQ(run.Value("content_range"), "bytes 1000-525287/67108864");
  EXPECT_EQ(run.Value("body_bytes"), "524288");
  EXPECT_EQ(run.Value("body_sha256"), digest);
  // Occurrence 1 belongs to the second range. The server's 404 becomes status 502, while the
  // original code stays readable under http.
  EXPECT_EQ(run.Value("status", 1), "502");
  EXPECT_EQ(run.Value("http", 1), "404");
  EXPECT_EQ(run.Value("body_bytes", 1), "0");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[0].Header("Referer"), kReferer);
}

TEST(HelperToolTest, SupervisedRequestsGoThroughDownloadInstallAndLaunch) {
  std::string why;
  if (!lumora::test::ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
  namespace fs = std::filesystem;
  const fs::path data = fs::temp_directory_path() / ("lumora-tool-supervised-" + std::to_string(::getpid()));
  fs::remove_all(data);
  lumora::test::ScriptedServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;

  // Nothing to download yet: the install fails, and the second request makes no new attempt.
  const ToolRun failing = RunTool("--supervised --data-dir " + (data / "a").string() + " ready ready");
  // In supervised mode a helper that cannot be had is a result, ready=0, and the tool itself still
  // ends with 0.
  EXPECT_EQ(failing.exitCode, 0);
  EXPECT_EQ(failing.Value("ready"), "0");
  EXPECT_EQ(failing.Value("ready", 1), "0");
  const auto failingLogs = failing.LogLines();
  // Both requests fail, but the install is reported as failed once, because the second request
  // relies on the outcome of the first.
  EXPECT_EQ(std::count(failingLogs.begin(), failingLogs.end(), "2|network-helper stage=install-failed"), 1);
  EXPECT_EQ(std::count(failingLogs.begin(), failingLogs.end(), "2|network-helper stage=request-failed"), 2);
  EXPECT_EQ(server.RequestCount(), 2u) << "latest and pinned, once";

  const std::string prefix = "/downloads/plugins/pyx-network/";
  const std::string pinned = prefix + lumora::kHelperDigest + "/PyxNetwork.exe";
  // "latest" redirects to the path that contains the digest, and the route below serves the
  // executable there.
  server.Route(prefix + "latest", [pinned](const lumora::test::ScriptedRequest&) {
    lumora::test::ScriptedResponse response;
    response.status = 302;
    response.headers.push_back({"Location", pinned});
    return response;
  });
  // Read whole and in binary mode, because bytes that differ from the expected digest are refused
  // as a hash mismatch.
  std::ifstream file(LUMORA_HELPER_PATH, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  server.Route(pinned, [bytes](const lumora::test::ScriptedRequest&) {
    lumora::test::ScriptedResponse response;
    response.body = bytes;
    return response;
  });
  // A separate directory from the failed run, so this install starts from nothing.
  const ToolRun run = RunTool("--supervised --data-dir " + (data / "b").string() + " ready wait 10 ready");
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> logs = run.LogLines();
  // Guards the indexing below: with fewer lines the test stops here.
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(logs[0], "3|network-helper stage=installed");
  // The process id changes from run to run, so just the text before it is compared.
  EXPECT_EQ(logs[1].rfind("3|network-helper stage=started pid=", 0), 0u) << logs[1];
  EXPECT_EQ(logs[2], "3|network-helper stage=ready");
  EXPECT_EQ(run.Value("ready"), "1");
  EXPECT_EQ(run.Value("ready", 1), "1");
  EXPECT_EQ(run.Value("helper_state"), "1");
  EXPECT_TRUE(fs::exists(data / "b" / "network" / lumora::kHelperDigest / "PyxNetwork.exe"));

  // Supervised mode requires a data directory, requires it to be absolute and does not accept raw
  // requests. /dev/null can be read, so the last refusal is about the option and not the file.
  EXPECT_EQ(RunTool("--supervised --data-dir relative/dir ready").exitCode, 2);
  EXPECT_EQ(RunTool("--supervised ready").exitCode, 2);
  EXPECT_EQ(RunTool("--supervised --data-dir /tmp --raw-request /dev/null").exitCode, 2);
  fs::remove_all(data);
}

}  // namespace
