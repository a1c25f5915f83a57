// The QR sign-in as a state machine on the drawing thread: one request task at a time (a new
// code, or a poll of the code on screen), collected without waiting once per frame, with the
// poll rhythm, the code's lifetime, cancel and sign-out. The signed-in session is held here
// and nowhere else: never written, never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>

#include "qr/qr_code.h"
#include "service/bilibili_login.h"

namespace lumora {

inline constexpr std::uint64_t kSignInPollIntervalMs = 2000;
inline constexpr std::uint64_t kSignInCodeLifetimeMs = 180000;
// An expired code is replaced on its own while someone looks at it, this many times in a row;
// after that the sign-in waits for a press (nobody is scanning).
inline constexpr int kSignInRenewals = 3;
// The section counts as looked at when it was drawn this long ago or less.
inline constexpr std::uint64_t kSignInSeenMs = 1000;

struct AccountState {
  std::u16string cookie;  // the signed-in session's cookie header; not empty means signed in
  std::uint64_t userId = 0;
  std::string userName;
  std::u16string qrKey;  // not empty while a code is being polled
  QrMatrix qrCode{};     // valid while a code is on screen
  std::int32_t lastState = 0;
  bool lastStateShown = false;
  std::future<BilibiliLogin> pending;
  bool cancelling = false;  // the pending answer is to be dropped
  bool restart = false;     // start a new request when the cancelled one is collected
  std::uint64_t nextPoll = 0;
  std::uint64_t codeExpiry = 0;
  // The code on screen replaced an expired one without a press; how many did so in a row.
  int renewals = 0;
  std::uint64_t lastSeen = 0;  // when the section was last drawn
  bool seenOnce = false;
};

class SignInFlow {
 public:
  // Runs on the request task's thread with its own copy of the key: an empty key asks for a
  // new code, any other polls it.
  using RequestFunction = std::function<BilibiliLogin(std::u16string key)>;
  // Called on the drawing thread when a sign-in completes.
  using SignedInFunction = std::function<void()>;

  SignInFlow(RequestFunction request, SignedInFunction signedIn);
  ~SignInFlow();
  SignInFlow(const SignInFlow&) = delete;
  SignInFlow& operator=(const SignInFlow&) = delete;

  // A press: starts one request with the current key (empty: a new code).
  void Request();
  // Ends a sign-in in progress and signs out; never waits for the request in flight.
  void Cancel();
  // The per-frame driver; `now` in milliseconds of a steady clock.
  void Poll(std::uint64_t now);
  // The account section was drawn at `now`.
  void MarkSeen(std::uint64_t now);
  // The row's button: a new code unless one is shown or on its way.
  void Begin();
  // Closing the window: a sign-in in progress ends, a signed-in session stays.
  void EndUnfinished();
  // Unload: waits for the request in flight and drops its answer.
  void WaitForRequest();
  // Back to signed out with nothing in flight (after WaitForRequest).
  void Reset();

  bool SignedIn() const { return !state_.cookie.empty(); }
  bool RequestPending() const { return state_.pending.valid(); }
  bool CodeShown() const { return state_.qrCode.valid != 0; }
  // A request counts while it is not being dropped, or a new one is due when it arrives.
  bool Busy() const { return (RequestPending() && !state_.cancelling) || state_.restart; }
  const AccountState& State() const { return state_; }

 private:
  void StartTask();
  bool TakeAnswer(BilibiliLogin& answer);
  void Handle(const BilibiliLogin& answer, std::uint64_t now);
  void ShowCode(const BilibiliLogin& answer, std::uint64_t now);
  void Expire(std::uint64_t now);
  void ClearCode();
  bool Seen(std::uint64_t now) const;

  RequestFunction request_;
  SignedInFunction signedIn_;
  AccountState state_;
};

}  // namespace lumora
