// lumora-tool service against lumora-devserver's video service: what the maker sees, every
// sample video, the sign-in with the scripted phone, and that the session never leaks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "support/log_lines.h"
#include "qr/qr_code.h"
#include "service/bilibili_login.h"
#include "service/remote_tracks.h"
#include "service/service_get.h"
#include "support/scripted_server.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSampleDir = fs::path(LUMORA_BINARY_DIR) / "tools/devserver/sample-catalog";

// lumora-devserver as a child process, ready once it has said so on its standard output.
class DevServer {
 public:
  // Starts the server and blocks until it has written one line or closed its output. If the pipe,
  // the fork or the exec fails, or the first line lacks "ready", Ready() stays false, so tests
  // must check it before they use the server.
  explicit DevServer(std::vector<std::string> extra) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> args = {LUMORA_DEVSERVER_PATH, "--quiet"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      // argv points into the strings of args, so args must not change from here until execv.
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and ending the child closes its end of the pipe, which ends the
      // parent's read.
      _exit(127);
    }
    // The parent has to drop its copy of the write end, or the read below would never see end of
    // file when the child dies without printing a line.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    ready_ = line.find("ready") != std::string::npos;
  }
  ~DevServer() {
    // No child was started. The check matters because kill with -1 would signal every process this
    // user may signal, and 0 the test's own process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the end of the child, so no zombie is left and the next test's server does not
    // start while this one is still running.
    waitpid(pid_, &status, 0);
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct ToolRun {
  // Stays -1 when the tool could not be started or did not exit normally, for example when a
  // signal ended it.
  int exit = -1;
  std::string out;
  std::map<std::string, std::string> values;  // key=value lines, the last of each key
  std::vector<std::string> log;               // "LEVEL|TEXT"
};

// Runs the tool through the shell from cwd, with standard error merged into the output, then sorts
// the lines into log and values. The shell splits arguments at spaces, so callers write them as on
// a command line.
ToolRun Tool(const std::string& arguments, const fs::path& cwd = fs::temp_directory_path()) {
  ToolRun run;
  const std::string command = "cd '" + cwd.string() + "' && " + LUMORA_TOOL_PATH + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::size_t at = 0;
  while (at < run.out.size()) {
    std::size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(at, end - at);
    at = end + 1;
    // Log lines are taken out first because they contain key=value pairs themselves, which would
    // otherwise end up in values. Other lines are split at the first '=', so a URL keeps the '='
    // signs of its query.
    if (line.rfind("log ", 0) == 0) run.log.push_back(line.substr(4));
    else if (const auto eq = line.find('='); eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

class DevServerToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    // Set only after the skip check. TearDown also runs for a skipped test, and an empty path
    // tells it that there is nothing to remove.
    scratch_ = fs::temp_directory_path() /
               ("lumora-service-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run of the same test may have left.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    TakeLog();
  }
  void TearDown() override {
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

  // A full sign-in in this process; the cookie header the helper would hand the addon.
  static std::u16string SignInHere() {
    const BilibiliLogin code = GenerateLoginQr(1);
    EXPECT_EQ(code.state, BilibiliLogin::WaitingForScan);
    // With waiting=1,scanned=2 the third poll signs in, so five are enough for the scripts used
    // here. If none does, the test is marked as failed and the header comes back empty.
    for (int poll = 0; poll < 5; ++poll) {
      const BilibiliLogin login = PollLoginQr(code.qrKey, 1);
      if (login.state == BilibiliLogin::SignedIn) return login.cookieHeader;
    }
    ADD_FAILURE() << "not signed in after five polls";
    return {};
  }

  // Each call overwrites the same file, so a path returned earlier then leads to the newest
  // cookie. The file is closed before the path is returned, ready for the tool to read.
  std::string WriteCookieFile(const std::u16string& cookie) {
    const fs::path path = scratch_ / "cookie.txt";
    std::ofstream(path, std::ios::binary) << Utf16ToUtf8(cookie) << "\n";
    return path.string();
  }

  fs::path scratch_;
};

TEST_F(DevServerToolTest, TracksAsTheHelperSeesThem) {
  DevServer server({"--sign-in", "waiting=0,scanned=0"});
  ASSERT_TRUE(server.Ready());

  // Signed out, the service offers nothing above 480, and without --height the highest offered is
  // chosen. The URLs are compared only up to the '?'.
  const ToolRun out = Tool("service tracks BV1TY9S2s1Cw 3");
  EXPECT_EQ(out.exit, 0) << out.out;
  EXPECT_EQ(out.values.at("status"), "0");
  EXPECT_EQ(out.values.at("height"), "480");
  EXPECT_EQ(out.values.at("heights"), "480,360");
  EXPECT_EQ(out.values.at("duration_ms"), "120000");
  EXPECT_EQ(out.values.at("referer"), "https://www.bilibili.com/video/BV1TY9S2s1Cw?p=3");
  EXPECT_EQ(out.values.at("video_url").rfind("https://upos-dev.bilivideo.com/media/video-480-avc.m4s?", 0), 0u);
  EXPECT_EQ(out.values.at("audio_url").rfind("https://upos-dev.bilivideo.com/media/audio-30280.m4s?", 0), 0u);
  ASSERT_EQ(out.log.size(), 2u);
  EXPECT_EQ(out.log[0].rfind("3|connection operation=video-view route=direct http=200 protocol=1.1 ", 0), 0u);
  EXPECT_EQ(out.log[1], "3|bilibili operation=play-url stage=tracks-selected height=480 options=2 route=direct");

  const ToolRun proxy = Tool("service tracks BV1TY9S2s1Cw 1 --height 360 --route system-proxy");
  EXPECT_EQ(proxy.exit, 0);
  EXPECT_EQ(proxy.values.at("height"), "360");
  EXPECT_EQ(proxy.log.back(), "3|bilibili operation=play-url stage=tracks-selected height=360 options=2 route=system-proxy");

  // Signs in within the test process, against the same server, and hands the session to the tool
  // through a file. The higher choices then appear: --height 720 is honoured, and without it the
  // result is 1080.
  const std::u16string cookie = SignInHere();
  const ToolRun in = Tool("service tracks BV1TY9S2s1Cw 3 --height 720 --cookie-file " + WriteCookieFile(cookie));
  EXPECT_EQ(in.exit, 0) << in.out;
  EXPECT_EQ(in.values.at("height"), "720");
  EXPECT_EQ(in.values.at("heights"), "1080,720,480,360") << "no HEVC, nothing wider than 1,920";
  const ToolRun best = Tool("service tracks BV1TY9S2s1Cw 3 --cookie-file " + WriteCookieFile(cookie));
  EXPECT_EQ(best.values.at("height"), "1080");
  EXPECT_NE(best.values.at("video_url").find("/media/video-1080-avc.m4s?"), std::string::npos);

  const ToolRun forged = Tool("service tracks BV1TY9S2s1Cw 3 --cookie-file " + WriteCookieFile(u"SESSDATA=forged"));
  EXPECT_EQ(forged.values.at("height"), "480") << "a session the service did not issue is signed out";
}

TEST_F(DevServerToolTest, FailuresAsTheHelperSeesThem) {
  DevServer server({});
  ASSERT_TRUE(server.Ready());
  // Exit 1 stands for a request that failed or was refused. status carries an HTTP code only where
  // the service answered with an error code such as 412, and is 0 otherwise. The cases with no
  // expected lines have a part or video id that is refused with nothing logged: parts 0 and 1001,
  // a part that is no number, and an id one character short.
  const struct {
    std::string arguments;
    int exit;
    std::string status;
    std::vector<std::string> lines;  // log lines that must appear, in order, each as a prefix
  } cases[] = {
      {"service tracks BV1Reject412 1", 1, "412",
       {"3|connection operation=video-view", "3|connection operation=play-url route=direct http=412",
        "2|bilibili operation=play-url stage=rejected http=412 code=-352",
        "2|bilibili operation=play-url stage=http-status route=direct http=412 winhttp=0 elapsed_ms="}},
      {"service tracks BV1Foreign00 1", 1, "0",
       {"3|connection operation=video-view", "2|bilibili operation=video-view stage=identity-mismatch"}},
      {"service tracks BV1TY9S2s1Cw 8", 1, "0",
       {"3|connection operation=video-view", "2|bilibili operation=video-view stage=missing-part part=8"}},
      {"service tracks BV1NoSuchVid 1", 1, "0",
       {"3|connection operation=video-view", "2|bilibili operation=video-view stage=api-code http=200 code=-404"}},
      {"service tracks BV1TY9S2s1Cw 0", 1, "0", {}},
      {"service tracks BV1TY9S2s1Cw 1001", 1, "0", {}},
      {"service tracks BV1TY9S2s1Cw one", 1, "0", {}},
      {"service tracks BV1TY9S2s1C 1", 1, "0", {}},
  };
  for (const auto& c : cases) {
    // Not const, because values[...] adds an empty entry for a missing key. A missing status then
    // shows up as a failed comparison, where at() would throw.
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exit, c.exit) << c.arguments << "\n" << run.out;
    EXPECT_EQ(run.values["status"], c.status) << c.arguments;
    EXPECT_EQ(run.values.count("video_url"), 0u) << c.arguments;
    // The count must match exactly, so an unexpected extra line fails too. It is also checked
    // before the loop uses the same index on both lists.
    ASSERT_EQ(run.log.size(), c.lines.size()) << c.arguments << "\n" << run.out;
    // Compared as prefixes, since the ends of the lines vary, such as the elapsed time.
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(run.log[i].rfind(c.lines[i], 0), 0u) << run.log[i];
  }

  // Mistakes in the command line itself exit with 2, which sets them apart from the failed
  // requests above.
  for (const std::string usage : {"service", "service tracks", "service tracks BV1TY9S2s1Cw", "service tracks BV1TY9S2s1Cw 1 --height 1081",
                                  "service tracks BV1TY9S2s1Cw 1 --height x", "service tracks BV1TY9S2s1Cw 1 --route other",
                                  "service tracks BV1TY9S2s1Cw 1 --cookie-file /nonexistent/cookie",
                                  "service tracks BV1TY9S2s1Cw 1 --unknown 1", "service sign-in --poll",
                                  "service sign-in --key abc --poll 5", "service other"}) {
    EXPECT_EQ(Tool(usage).exit, 2) << usage;
  }
  // The cookie value has to be a single line. The one that WriteCookieFile writes, with its
  // closing newline, is accepted; a second line is refused.
  std::ofstream(scratch_ / "two-lines", std::ios::binary) << "SESSDATA=a\nX: b\n";
  EXPECT_EQ(Tool("service tracks BV1TY9S2s1Cw 1 --cookie-file " + (scratch_ / "two-lines").string()).exit, 2);
}

// The terminal drawing back into modules: blocks are light, spaces dark, two rows per line.
std::vector<std::vector<bool>> ReadBlocks(const std::string& out) {
  // Each line of the drawing yields two rows, with true for light. An upper half block followed by
  // a space gives {true, false} in the top row and {false, false} in the bottom one. Any other
  // character returns an empty result, which then fails the caller's size check.
  std::vector<std::vector<bool>> rows;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    // Lines with '=' are the tool's key=value and log output, not part of the drawing.
    if (line.find('=') != std::string::npos || line.empty()) continue;
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
      } else if (line.compare(i, 3, "\u2588") == 0) {
        top.push_back(true), bottom.push_back(true), i += 3;
      } else if (line.compare(i, 3, "\u2580") == 0) {
        top.push_back(true), bottom.push_back(false), i += 3;
      } else if (line.compare(i, 3, "\u2584") == 0) {
        top.push_back(false), bottom.push_back(true), i += 3;
      } else {
        return {};
      }
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

TEST_F(DevServerToolTest, SignInWithTheScriptedPhone) {
  DevServer server({"--sign-in", "waiting=1,scanned=2"});
  ASSERT_TRUE(server.Ready());

  const ToolRun code = Tool("service sign-in");
  EXPECT_EQ(code.exit, 0) << code.out;
  EXPECT_EQ(code.values.at("state"), "0");
  const std::string url = code.values.at("qr_url");
  const std::string key = code.values.at("qr_key");
  EXPECT_TRUE(IsValidScanUrl(std::u16string(url.begin(), url.end()), std::u16string(key.begin(), key.end())));
  const auto rows = ReadBlocks(code.out);
  // The symbol plus a border of 4 modules on each side. A QR side is odd, and so is this sum, but
  // the drawing holds two rows per line, so one padding row is read at the end. The loop below
  // does not look at it.
  const int side = kQrSize + 8;
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(side + 1)) << code.out;
  // The drawing is checked against the symbol encoded here from the printed URL. Dark takes the
  // column first, then the row, and both lose the border of 4.
  const QrMatrix matrix = EncodeQrCode(url);
  ASSERT_TRUE(matrix.valid);
  for (int row = 0; row < side; ++row) {
    ASSERT_EQ(rows[row].size(), static_cast<std::size_t>(side));
    for (int column = 0; column < side; ++column) {
      const bool inside = row >= 4 && column >= 4 && row < 4 + kQrSize && column < 4 + kQrSize;
      const bool light = inside ? !matrix.Dark(column - 4, row - 4) : true;
      ASSERT_EQ(rows[row][column], light) << row << "," << column;
    }
  }
  EXPECT_EQ(Tool("service sign-in --no-qr").out.find("\u2588"), std::string::npos);

  // One poll at a time with the issued key: not scanned, scanned, then signed in.
  const char* expected[] = {"0", "1", "3"};
  // Each poll is a new process, so the progress of the sign-in is kept by the server under the
  // key. That makes the order of these calls part of the test.
  for (const char* state : expected) {
    const ToolRun poll = Tool("service sign-in --key " + key);
    EXPECT_EQ(poll.values.at("state"), state) << poll.out;
    if (std::string(state) == "3") {
      EXPECT_EQ(poll.values.at("user_id"), "20240611");
      EXPECT_EQ(poll.values.at("user_name"), "激战测试玩家");
      EXPECT_EQ(poll.values.at("cookie"), "present");
    }
  }
  const ToolRun used = Tool("service sign-in --key " + key);
  EXPECT_EQ(used.values.at("state"), "2") << "a confirmed code is spent";
  // A malformed key ends in state 4 and exit 1, unlike the spent key, which is reported as state
  // 2.
  const ToolRun bad = Tool("service sign-in --key not.a.key");
  EXPECT_EQ(bad.exit, 1);
  EXPECT_EQ(bad.values.at("state"), "4");
}

TEST_F(DevServerToolTest, SignInThroughTheConfirmationUrl) {
  DevServer server({"--sign-in", "waiting=0,scanned=1", "--sign-in-cookies", "url"});
  ASSERT_TRUE(server.Ready());
  // Polls to the end within one run. If a key is printed more than once, values keeps the last, so
  // the final state is what is checked.
  const ToolRun run = Tool("service sign-in --no-qr --poll 20");
  EXPECT_EQ(run.exit, 0) << run.out;
  EXPECT_EQ(run.values.at("state"), "3");
  EXPECT_EQ(run.values.at("cookie"), "present");
}

// After a full sign-in the session value is in no log line, no output and no file.
TEST_F(DevServerToolTest, TheSessionNeverLeaks) {
  DevServer server({"--sign-in", "waiting=1,scanned=2"});
  ASSERT_TRUE(server.Ready());

  // Runs inside scratch_, so a file the tool wrote to its working directory would be found by the
  // scan below.
  const ToolRun signIn = Tool("service sign-in --poll 30", scratch_);
  ASSERT_EQ(signIn.exit, 0) << signIn.out;
  ASSERT_EQ(signIn.values.at("state"), "3");

  // In-process too, where the log lines can be read directly.
  TakeLog();
  const std::u16string header = SignInHere();
  const std::vector<LogLine> lines = TakeLog();
  ASSERT_FALSE(header.empty());
  const ToolRun tracks = Tool("service tracks BV1TY9S2s1Cw 1 --cookie-file " + WriteCookieFile(header), scratch_);
  // It holds the session on purpose and would make the file scan fail.
  fs::remove(scratch_ / "cookie.txt");  // the maker's own file

  const auto sessions = ServiceGet("t", ServicePassportHost(), u"/x/dev/sessions", u"", 1, u"");
  ASSERT_TRUE(sessions);
  // One session from the tool's sign-in and one from SignInHere. The server's own list supplies
  // the values to search for, so both are covered.
  ASSERT_EQ((*sessions)["sessions"].size(), 2u);
  for (const auto& session : (*sessions)["sessions"]) {
    std::string value = session.get<std::string>();
    std::string decoded = value;
    // The session is listed with its commas escaped, so the plain form is searched for as well:
    // "ab%2C12" becomes "ab,12". The loop ends because the replacement never contains the escape.
    for (std::size_t at; (at = decoded.find("%2C")) != std::string::npos;) decoded.replace(at, 3, ",");
    const std::string secret = value.substr(0, 8);  // the random head alone must not show either
    for (const std::string& text : {signIn.out, tracks.out}) {
      EXPECT_EQ(text.find(secret), std::string::npos);
      EXPECT_EQ(text.find(decoded), std::string::npos);
    }
    for (const LogLine& line : lines) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string content{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
    }
  }
}

TEST_F(DevServerToolTest, EverySampleVideoHasTracks) {
  DevServer server({});
  ASSERT_TRUE(server.Ready());
  std::vector<fs::path> guides;
  // Only files in subdirectories are guides of a collection; files directly under catalog are
  // passed over.
  for (const auto& entry : fs::recursive_directory_iterator(kSampleDir / "catalog"))
    if (entry.is_regular_file() && entry.path().parent_path() != kSampleDir / "catalog") guides.push_back(entry.path());
  // Directory order is unspecified. Sorting makes the stride pick the same guides on each run with
  // the same catalog.
  std::sort(guides.begin(), guides.end());
  ASSERT_GT(guides.size(), 1000u);
  // Every seventh guide keeps the run short; the stride still crosses every collection.
  std::size_t videos = 0;
  for (std::size_t i = 0; i < guides.size(); i += 7) {
    std::ifstream in(guides[i], std::ios::binary);
    const nlohmann::json guide = nlohmann::json::parse(in);
    const std::string bvid = guide["bilibili"]["bvid"];
    const auto& parts = guide["bilibili"]["parts"];
    // Asks for the last listed part, or for part 1 when the guide lists none.
    const std::uint32_t last = parts.empty() ? 1 : parts.back()["partNo"].get<std::uint32_t>();
    std::uint32_t status = 0;
    const auto tracks = FetchRemoteTracks(bvid, last, u"", nullptr, 0, &status, 0);
    ASSERT_TRUE(tracks) << bvid << " part " << last;
    EXPECT_TRUE(IsValidRemoteTracks(*tracks));
    // Discards this video's log lines so that they do not pile up over the loop.
    TakeLog();
    ++videos;
  }
  // The division rounded up, which is how many indexes the stride visits: 1001 guides give 143 and
  // 1002 give 144.
  EXPECT_EQ(videos, (guides.size() + 6) / 7);
}

// The switches that let the preview reach the player's refusal and no-parts texts: they apply
// to the named sample video only (any letter case), and a value that is no BV id is refused.
TEST_F(DevServerToolTest, RefusedAndPartlessSampleVideos) {
  // One id is too short and the other switch has no value. The server must not announce itself as
  // ready in either case.
  EXPECT_FALSE(DevServer({"--refuse-play", "BV1TY9S2"}).Ready());
  EXPECT_FALSE(DevServer({"--without-parts"}).Ready());

  DevServer server({"--refuse-play", "BV1ty9s2s1cw", "--without-parts", "BV1TY9S2s1Cw"});
  ASSERT_TRUE(server.Ready());
  // The switch was given the id in other letter case. The 412 comes from --refuse-play;
  // --without-parts shows in the guide fetched below.
  const ToolRun refused = Tool("service tracks BV1TY9S2s1Cw 1");
  EXPECT_EQ(refused.exit, 1) << refused.out;
  EXPECT_EQ(refused.values.at("status"), "412");

  // The guide of the named video has no parts; another guide of its collection keeps its
  // parts and its tracks.
  fs::path named;
  for (const auto& entry : fs::recursive_directory_iterator(kSampleDir / "catalog"))
    if (entry.path().filename() == "bilibili-bv1ty9s2s1cw.json") named = entry.path();
  ASSERT_FALSE(named.empty());
  fs::path other;
  // Any other guide of the same collection will do, so it does not matter which one the directory
  // order leaves here.
  for (const auto& entry : fs::directory_iterator(named.parent_path()))
    if (entry.path() != named) other = entry.path();
  ASSERT_FALSE(other.empty());
  const std::string collection = named.parent_path().filename().string();
  for (const fs::path& path : {named, other}) {
    const ToolRun fetched = Tool("fetch catalog /catalog/" + collection + "/" + path.stem().string());
    // Log lines may come before the JSON in the merged output, so parsing starts at the first
    // brace.
    const std::size_t brace = fetched.out.find('{');
    ASSERT_NE(brace, std::string::npos) << fetched.out;
    const nlohmann::json printed = nlohmann::json::parse(fetched.out.substr(brace));
    // Checks both directions: the named guide must have lost its parts, and its neighbour must
    // still have some.
    EXPECT_EQ(printed["guide"]["parts"].empty(), path == named) << path;
    if (path == other) {
      const std::string bvid = printed["guide"]["bvid"];
      EXPECT_EQ(Tool("service tracks " + bvid + " 1").exit, 0) << bvid << " is not refused";
    }
  }
}

}  // namespace
}  // namespace lumora::test
