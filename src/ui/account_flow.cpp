/*
 * Poll drives the sign-in: it collects a finished request, hands its answer to Handle, and starts
 * the next poll or replaces a code that ran out. StartTask sends whatever key state_ holds, so
 * Expire clears the key to get a new code. Cancel cannot stop a running task; it marks the answer
 * to be dropped, and Poll collects it later.
 */
#include "ui/account_flow.h"

#include <chrono>
#include <exception>
#include <utility>

#include "base/log.h"

namespace lumora {

SignInFlow::SignInFlow(RequestFunction request, SignedInFunction signedIn)
    : request_(std::move(request)), signedIn_(std::move(signedIn)) {}

SignInFlow::~SignInFlow() { WaitForRequest(); }

void SignInFlow::Request() {
  // A press is a person at the screen: the automatic renewals count again from zero.
  state_.renewals = 0;
  StartTask();
}

void SignInFlow::StartTask() {
  // Needs nothing in flight: assigning over a running std::async future would block the drawing
  // thread until that task ends.
  std::u16string key = state_.qrKey;
  try {
    // The task owns copies of the function and the key, so it does not read state_ while the
    // drawing thread changes it.
    state_.pending = std::async(std::launch::async, [request = request_, key = std::move(key)]() mutable {
      return request(std::move(key));
    });
  } catch (...) {
    LogPrint(kLogFailure, "bilibili operation=login stage=schedule-exception");
    state_.lastState = BilibiliLogin::Failed;
    state_.lastStateShown = true;
  }
}

void SignInFlow::ClearCode() {
  state_.qrKey.clear();
  state_.qrCode.valid = 0;
}

void SignInFlow::Cancel() {
  // False when nothing is in flight; otherwise the answer to the next request would be dropped.
  state_.cancelling = RequestPending();
  state_.restart = false;
  ClearCode();
  state_.lastStateShown = false;
  state_.cookie.clear();
  state_.userName.clear();
  state_.userId = 0;
  state_.renewals = 0;
}

// While a cancelled request is still running, only restart is set; Poll starts the new request
// once the old answer is in.
void SignInFlow::Begin() {
  if (SignedIn() || CodeShown()) return;
  if (!RequestPending())
    Request();
  else if (state_.cancelling)
    state_.restart = true;
}

void SignInFlow::EndUnfinished() {
  if (SignedIn()) return;
  if (!state_.qrKey.empty() || CodeShown() || Busy()) Cancel();
}

void SignInFlow::MarkSeen(std::uint64_t now) {
  state_.lastSeen = now;
  state_.seenOnce = true;
}

bool SignInFlow::Seen(std::uint64_t now) const {
  // The unsigned difference wraps to a huge value if now is before lastSeen, which counts as not
  // seen.
  return state_.seenOnce && now - state_.lastSeen <= kSignInSeenMs;
}

// The code is gone: shown as expired, and replaced by a new one while someone looks at it.
void SignInFlow::Expire(std::uint64_t now) {
  // Saved first because Cancel zeroes it; counts 0, 1 and 2 start a new code, 3 stops and leaves
  // Expired showing.
  const int renewals = state_.renewals;
  Cancel();
  state_.lastState = BilibiliLogin::Expired;
  state_.lastStateShown = true;
  if (Seen(now) && renewals < kSignInRenewals) {
    state_.renewals = renewals + 1;
    StartTask();
  }
}

bool SignInFlow::TakeAnswer(BilibiliLogin& answer) {
  if (state_.pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  try {
    answer = state_.pending.get();
  } catch (...) {
    if (!state_.cancelling) LogPrint(kLogFailure, "bilibili operation=login stage=request-exception");
    answer = BilibiliLogin{};
  }
  state_.pending = {};
  return true;
}

void SignInFlow::ShowCode(const BilibiliLogin& answer, std::uint64_t now) {
  const QrMatrix code = EncodeQrCode(answer.qrUrl);
  if (!code.valid) {
    LogPrint(kLogFailure, "bilibili operation=login-qr stage=encode");
    state_.lastState = BilibiliLogin::Failed;
    return;
  }
  state_.qrCode = code;
  state_.qrKey = answer.qrKey;
  state_.codeExpiry = now + kSignInCodeLifetimeMs;
  LogPrint(kLogInfo, "bilibili operation=login-qr stage=ready route=%s", "direct");
}

void SignInFlow::Handle(const BilibiliLogin& answer, std::uint64_t now) {
  state_.lastState = answer.state;
  state_.lastStateShown = true;
  if (!answer.qrKey.empty()) {
    ShowCode(answer, now);
    if (state_.lastState == BilibiliLogin::Failed) return;
  }
  if (answer.state == BilibiliLogin::WaitingForScan || answer.state == BilibiliLogin::Scanned) {
    state_.nextPoll = now + kSignInPollIntervalMs;
    // Someone is scanning: the next expiry is news again.
    if (answer.state == BilibiliLogin::Scanned) state_.renewals = 0;
    return;
  }
  if (answer.state == BilibiliLogin::Expired) {
    Expire(now);
    return;
  }
  // Signed in or failed: either way polling ends, and the answer's session fields are in place
  // before signedIn_ runs.
  ClearCode();
  state_.cookie = answer.cookieHeader;
  state_.userId = answer.userId;
  state_.userName = answer.userName;
  state_.renewals = 0;
  if (answer.state == BilibiliLogin::SignedIn) {
    LogPrint(kLogInfo, "bilibili operation=login stage=signed-in");
    if (signedIn_) signedIn_();
  }
}

void SignInFlow::Poll(std::uint64_t now) {
  // A poll still running past the expiry is collected first, since its answer may complete the
  // sign-in.
  if (!state_.qrKey.empty() && now >= state_.codeExpiry && !RequestPending()) {
    Expire(now);
    return;
  }
  if (RequestPending()) {
    BilibiliLogin answer;
    if (!TakeAnswer(answer)) return;
    if (state_.cancelling) {
      state_.cancelling = false;
      if (state_.restart) {
        state_.restart = false;
        Request();
      }
      return;
    }
    Handle(answer, now);
    return;
  }
  if (!state_.qrKey.empty() && now >= state_.nextPoll) {
    StartTask();
    // The task did not start; with the key left in place, each later frame would try again.
    if (!RequestPending()) ClearCode();
  }
}

void SignInFlow::WaitForRequest() {
  if (!RequestPending()) return;
  // The destructor comes through here, so an exception from the task must not escape.
  try {
    state_.pending.get();
  } catch (...) {
  }
  state_.pending = {};
}

void SignInFlow::Reset() {
  WaitForRequest();
  state_ = AccountState{};
}

}  // namespace lumora
