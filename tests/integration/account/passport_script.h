// The video service's QR sign-in as a test scripts it: each new code gets the next key, each
// poll takes the next scripted answer (the last one repeats), a confirmation hands out the
// session by Set-Cookie, and the account check accepts only that session.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora/build_config.h"
#include "support/scripted_server.h"

namespace lumora::test {

inline constexpr int kPollNotScanned = 86101;
inline constexpr int kPollScanned = 86090;
inline constexpr int kPollExpired = 86038;
inline constexpr int kPollConfirmed = 0;
inline constexpr int kPollBroken = 12345;  // an answer the client does not know
inline constexpr std::uint64_t kScriptedUserId = 4242;
inline constexpr const char* kScriptedUserName = "扫码测试账号";
// What the addon must hold in memory only: looked for in files and logs.
inline constexpr const char* kScriptedSession = "fe1c0ffee5e55104%2C1900000000%2Cab12c";
inline constexpr const char* kScriptedSessionDecoded = "fe1c0ffee5e55104,1900000000,ab12c";

struct ScriptedPoll {
  int code = kPollNotScanned;
  int delayMs = 0;  // before the answer's headers
};

class PassportScript {
 public:
  void SetPolls(std::vector<ScriptedPoll> polls) {
    std::lock_guard lock(mutex_);
    polls_ = std::move(polls);
    next_ = 0;
  }

  void Install(ScriptedServer& server) {
    server.Route("/x/passport-login/web/qrcode/generate", [this](const ScriptedRequest&) { return Generate(); });
    server.Route("/x/passport-login/web/qrcode/poll", [this](const ScriptedRequest& request) { return Poll(request); });
    server.Route("/x/web-interface/nav", [](const ScriptedRequest& request) {
      // Percent escapes may arrive decoded, as the service reads them.
      const std::string cookie = request.Header("Cookie");
      const bool ours = cookie.find(std::string("SESSDATA=") + kScriptedSession) != std::string::npos ||
                        cookie.find(std::string("SESSDATA=") + kScriptedSessionDecoded) != std::string::npos;
      if (!ours) return Envelope(-101, {{"isLogin", false}});
      return Envelope(0, {{"isLogin", true}, {"mid", kScriptedUserId}, {"uname", kScriptedUserName}});
    });
  }

  // The scan URLs handed out so far, oldest first.
  std::vector<std::string> ScanUrls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::size_t PollCount() {
    std::lock_guard lock(mutex_);
    return pollTimes_.size();
  }
  std::vector<std::chrono::steady_clock::time_point> PollTimes() {
    std::lock_guard lock(mutex_);
    return pollTimes_;
  }

 private:
  static ScriptedResponse Envelope(int code, nlohmann::json data) {
    ScriptedResponse response;
    response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    response.body = nlohmann::json{{"code", code}, {"message", "0"}, {"ttl", 1}, {"data", std::move(data)}}.dump();
    return response;
  }

  ScriptedResponse Generate() {
    std::lock_guard lock(mutex_);
    char key[40];
    std::snprintf(key, sizeof key, "scriptedqrkey%019zu", urls_.size() + 1);
    const std::string url = std::string("https://") + build_config::kAccountHost +
                            "/h5/account-h5/auth/scan-web?navigation=login&qrcode_key=" + key;
    urls_.push_back(url);
    return Envelope(0, {{"url", url}, {"qrcode_key", key}});
  }

  ScriptedResponse Poll(const ScriptedRequest&) {
    ScriptedPoll poll;
    {
      std::lock_guard lock(mutex_);
      pollTimes_.push_back(std::chrono::steady_clock::now());
      if (!polls_.empty()) poll = polls_[std::min(next_++, polls_.size() - 1)];
    }
    ScriptedResponse response = Envelope(0, {{"url", ""}, {"code", poll.code}, {"message", ""}});
    response.headerDelayMs = poll.delayMs;
    if (poll.code == kPollConfirmed) {
      response.headers.push_back({"Set-Cookie", std::string("SESSDATA=") + kScriptedSession + "; Path=/; HttpOnly"});
      response.headers.push_back({"Set-Cookie", "bili_jct=0123456789abcdef; Path=/"});
      response.headers.push_back({"Set-Cookie", "DedeUserID=4242; Path=/"});
    }
    return response;
  }

  std::mutex mutex_;
  std::vector<ScriptedPoll> polls_;
  std::size_t next_ = 0;
  std::vector<std::string> urls_;
  std::vector<std::chrono::steady_clock::time_point> pollTimes_;
};

}  // namespace lumora::test
