// lumora-tool fetch against the scripted server, as the maker runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "integration/transport/standard_server_test.h"
#include "lumora/build_config.h"
#include "platform/sha256.h"
#include "support/process.h"
#include "support/scripted_server.h"

namespace {

// Runs lumora-tool as a child process against the fixture's server and checks both ends of the
// exchange. RunTool splits a typed command line into words, starts the tool and turns its
// key=value output into a ToolRun. The tests compare those values with what the routes serve, and
// the server's request list shows what was sent. The exit code tells a usage error, 2, from a
// fetch that ran, 0, even where the fetch itself failed.
struct ToolRun {
  int exitCode = -1;
  std::map<std::string, std::string> values;
};

// `arguments` are words separated by single spaces, as typed after "lumora-tool fetch".
ToolRun RunTool(const std::string& arguments) {
  std::vector<std::string> args = {LUMORA_TOOL_PATH, "fetch"};
  // Empty words are skipped, so doubled or trailing spaces add no argument. There is no quoting:
  // an argument can't hold a space.
  for (std::size_t start = 0; start < arguments.size();) {
    // find returns npos after the last space; min turns that into the end of the string, so start
    // then passes the size and the loop ends.
    const std::size_t end = std::min(arguments.find(' ', start), arguments.size());
    if (end > start) args.push_back(arguments.substr(start, end - start));
    start = end + 1;
  }
  const lumora::test::ProcessResult result = lumora::test::RunProcess(args);
  ToolRun run;
  run.exitCode = result.exitCode;
  std::istringstream lines(result.out);
  std::string text;
  while (std::getline(lines, text)) {
    // Splits at the first '=', so a value may hold more of them. A line without one is dropped,
    // and a repeated key keeps its last value.
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) run.values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return run;
}

const std::string kMedia = std::string("https://cn-test") + lumora::build_config::kMediaHostSuffix;

using FetchTool = lumora::test::StandardServerTest;

TEST_F(FetchTool, RangeOutcomeRecord) {
  const ToolRun run = RunTool("range " + kMedia + "/media/ok 1000 525287 --referer https://www.bilibili.com/video/x");
  ASSERT_EQ(run.exitCode, 0);
  // Both ends of the range count: 525287 - 1000 + 1 = 524288 bytes.
  const std::string body = lumora::test::PatternBytes(1000, 524288);
  const auto expected = lumora::platform::Sha256Hex(lumora::platform::Sha256Of(body.data(), body.size()));
  const std::map<std::string, std::string> want = {
      {"status", "206"}, {"stage", "none"}, {"http", "206"}, {"winhttp", "0"}, {"received", "524288"},
      {"total", "67108864"}, {"content_range", "bytes 1000-525287/67108864"}, {"body_bytes", "524288"},
      {"body_sha256", expected},
  };
  // Looks for the key first because at() throws on a missing one, which would end the test before
  // the other keys are compared.
  for (const auto& [key, value] : want) EXPECT_EQ(run.values.count(key) ? run.values.at(key) : "<missing>", value) << key;
  EXPECT_TRUE(run.values.count("elapsed_ms"));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Referer"), "https://www.bilibili.com/video/x");
  EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=1000-525287");
}

TEST_F(FetchTool, OutcomesOfFailuresExitZero) {
  const struct {
    std::string arguments;
    std::string status, stage, http;
  } cases[] = {
      {"range " + kMedia + "/media/truncate 0 1048575", "502", "truncated-body", "206"},
      {"range " + kMedia + "/media/status/403 0 9 --route system-proxy", "403", "http-status", "403"},
      {"range " + kMedia + "/media/wrong-start 0 9", "502", "range-validation", "206"},
      {"range http://cn-test.bilivideo.com/media/ok 0 9", "502", "url-policy", "0"},
      {"catalog --raw /catalog", "200", "none", "200"},
      {"catalog --raw /catalog/bilibili-7390215846-c-404", "404", "http-status", "404"},
      {"catalog --raw /catalog/bilibili-7390215846-c-2", "502", "content-type", "200"},
      {"catalog --raw /catalog/Not-A-Collection", "502", "url-policy", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.values["status"], c.status);
    EXPECT_EQ(run.values["stage"], c.stage);
    EXPECT_EQ(run.values["http"], c.http);
    // A failed fetch reports no body, even for the truncated one, where a part had arrived; the
    // digest is SHA-256 of zero bytes.
    if (c.status != "200" && c.status != "206") {
      EXPECT_EQ(run.values["body_bytes"], "0");
      EXPECT_EQ(run.values["body_sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
  }
}

TEST_F(FetchTool, BadArgumentsAreUsageErrors) {
  for (const std::string& arguments : std::vector<std::string>{"", "range", "range " + kMedia + "/media/ok 10 9", "range " + kMedia + "/media/ok x 9",
        "range " + kMedia + "/media/ok 0 9 --route nowhere", "range " + kMedia + "/media/ok 0 9 --referer",
        "catalog --raw", "catalog --raw /catalog extra", "other"}) {
    EXPECT_EQ(RunTool(arguments).exitCode, 2) << arguments;
  }
  // Bad arguments have to be caught before anything is sent, such as the range 10 9, whose last
  // byte comes before its first.
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
