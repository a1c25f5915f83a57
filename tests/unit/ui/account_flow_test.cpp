// The sign-in state machine with a scripted service in place of the helper: the request task
// really runs on its own thread, and the test decides when and what it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/log_lines.h"
#include "ui/account_flow.h"

namespace lumora {
namespace {

const std::string kUrl = "https://account.bilibili.com/h5/account-h5/auth/scan-web?navigation=login&qrcode_key=";

// The answer to a request for a new code. The key is ASCII, so copying it unit by unit into the
// address loses nothing.
BilibiliLogin Code(const std::u16string& key) {
  BilibiliLogin answer;
  answer.state = BilibiliLogin::WaitingForScan;
  answer.qrKey = key;
  answer.qrUrl = kUrl + std::string(key.begin(), key.end());
  return answer;
}

// Only a signed-in answer carries a cookie and a user. The cookie's value is a marker that a test
// later searches for in the log.
BilibiliLogin Answer(std::int32_t state) {
  BilibiliLogin answer;
  answer.state = state;
  if (state == BilibiliLogin::SignedIn) {
    answer.cookieHeader = u"SESSDATA=secret0session; bili_jct=abc";
    answer.userId = 4242;
    answer.userName = "扫码的人";
  }
  return answer;
}

// The service behind the task: each request records its key and takes the next answer, waiting
// until the test has given one. A thrown answer stands for a failing helper call.
class ScriptedService {
 public:
  // Runs on the flow's task thread. The key is recorded before the wait, so Keys shows a request
  // that has no answer yet. Waiting releases the mutex, which lets Give in from the test's thread,
  // and the predicate lets an answer queued earlier be taken at once.
  BilibiliLogin operator()(std::u16string key) {
    std::unique_lock lock(mutex_);
    keys_.push_back(std::move(key));
    ready_.wait(lock, [&] { return !answers_.empty(); });
    Next next = answers_.front();
    // Removed before the throw, so a scripted failure is used up by one request like any other
    // answer.
    answers_.pop_front();
    if (next.fail) throw std::runtime_error("helper");
    return next.answer;
  }
  void Give(BilibiliLogin answer) { Push({std::move(answer), false}); }
  void Throw() { Push({{}, true}); }
  // Returns a copy made under the lock, because the task thread may be adding a key at the same
  // time.
  std::vector<std::u16string> Keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  struct Next {
    BilibiliLogin answer;
    bool fail = false;
  };
  void Push(Next next) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(next));
    ready_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  // First in, first out, so a test may queue an answer before or after the request that takes it.
  std::deque<Next> answers_;
  std::vector<std::u16string> keys_;
};

class SignInFlowTest : public testing::Test {
 protected:
  // Throws away lines logged before this test, so its comparisons see only its own.
  void SetUp() override { test::TakeLogLines(); }
  void TearDown() override {
    // Whatever is still asked gets an answer, so the flow's task can end.
    for (int i = 0; i < 4; ++i) service_.Give(Answer(BilibiliLogin::Failed));
  }

  // The answer in flight arrives, then one frame at `now` collects it.
  void Settle(std::uint64_t now) {
    // Waiting makes the answer ready but changes nothing in the flow; only Poll takes it over. The
    // caller must have given an answer first, or this wait does not end.
    if (flow_.RequestPending()) flow_.State().pending.wait();
    flow_.Poll(now);
  }
  // A new code with `key` shown at `now`.
  void ShowCode(const std::u16string& key, std::uint64_t now) {
    flow_.Request();
    service_.Give(Code(key));
    Settle(now);
    ASSERT_TRUE(flow_.CodeShown());
  }

  // Declared before flow_ and so destroyed after it: the flow's callbacks use service_ and
  // signedIn_ through this.
  ScriptedService service_;
  int signedIn_ = 0;
  SignInFlow flow_{[this](std::u16string key) { return service_(std::move(key)); }, [this] { ++signedIn_; }};
};

// Two different keys, so a test can tell a renewed code from the first one.
const std::u16string kKey = u"0123456789abcdef0123456789abcdef";
const std::u16string kSecondKey = u"fedcba9876543210fedcba9876543210";

TEST_F(SignInFlowTest, ACodeIsPolledEveryTwoSecondsUntilSignedIn) {
  ShowCode(kKey, 1000);
  // A reference, so the checks further down see the state as it is after each later Poll.
  const AccountState& state = flow_.State();
  const QrMatrix expected = EncodeQrCode(kUrl + std::string(kKey.begin(), kKey.end()));
  EXPECT_TRUE(std::equal(std::begin(state.qrCode.modules), std::end(state.qrCode.modules), expected.modules));
  EXPECT_EQ(state.qrKey, kKey);
  EXPECT_EQ(state.codeExpiry, 1000 + kSignInCodeLifetimeMs);

  // The code came at 1000, so the first poll is due at 3000 and 2999 is one millisecond early.
  flow_.Poll(2999);
  EXPECT_FALSE(flow_.RequestPending()) << "polled before two seconds had passed";
  flow_.Poll(3000);
  ASSERT_TRUE(flow_.RequestPending());
  service_.Give(Answer(BilibiliLogin::Scanned));
  Settle(3100);
  EXPECT_EQ(state.lastState, BilibiliLogin::Scanned);
  EXPECT_TRUE(flow_.CodeShown());
  // The interval counts from the frame that collected the last answer, not from when the request
  // went out: collected at 3100, the next poll is due at 5100, not 5000.
  flow_.Poll(5099);
  EXPECT_FALSE(flow_.RequestPending());
  flow_.Poll(5100);
  service_.Give(Answer(BilibiliLogin::SignedIn));
  Settle(5200);

  EXPECT_TRUE(flow_.SignedIn());
  EXPECT_EQ(state.userId, 4242u);
  EXPECT_EQ(state.userName, "扫码的人");
  EXPECT_FALSE(flow_.CodeShown());
  EXPECT_TRUE(state.qrKey.empty());
  EXPECT_EQ(signedIn_, 1);
  // An empty key asks for a new code; the two later requests poll the code on show.
  EXPECT_EQ(service_.Keys(), (std::vector<std::u16string>{u"", kKey, kKey}));
  const std::vector<std::string> lines = test::TakeLogLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"3 bilibili operation=login-qr stage=ready route=direct",
                                             "3 bilibili operation=login stage=signed-in"}));
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret0session"), std::string::npos);

  // Sign-out forgets the session at once.
  flow_.Cancel();
  EXPECT_FALSE(flow_.SignedIn());
  EXPECT_EQ(state.userId, 0u);
  EXPECT_TRUE(state.userName.empty());
}

TEST_F(SignInFlowTest, AFailureShowsRetryAndTheNextPressAsksForANewCode) {
  struct Case {
    const char* name;
    bool thrown;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"the helper answers failed", false, {}},
      {"the request throws", true, {"2 bilibili operation=login stage=request-exception"}},
  };
  // The second round starts from the failed state of the first without a Cancel, so a press has to
  // work from there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowCode(kKey, 0);
    flow_.Poll(2000);
    if (c.thrown)
      service_.Throw();
    else
      service_.Give(Answer(BilibiliLogin::Failed));
    Settle(2000);
    EXPECT_EQ(flow_.State().lastState, BilibiliLogin::Failed);
    EXPECT_TRUE(flow_.State().lastStateShown);
    EXPECT_FALSE(flow_.CodeShown());
    EXPECT_FALSE(flow_.Busy());
    std::vector<std::string> lines = test::TakeLogLines();
    // Erasing the first element of an empty vector is undefined, so the test stops here if no line
    // was logged.
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the code's ready line
    EXPECT_EQ(lines, c.log);
    // Eight seconds after the failure, four poll intervals, there is still no new request.
    flow_.Poll(10000);
    EXPECT_FALSE(flow_.RequestPending()) << "a failed sign-in kept polling";
  }
  ShowCode(kSecondKey, 20000);
  EXPECT_EQ(service_.Keys().back(), u"") << "the retry polled the old code";
}

TEST_F(SignInFlowTest, AnAddressTooLongForTheCodeIsAFailure) {
  BilibiliLogin tooLong = Code(kKey);
  // The address is 85 characters plus a key of 32, so 155 are added to the 117 to reach 272, a
  // length the encoder refuses.
  tooLong.qrUrl.append(272 - tooLong.qrUrl.size(), 'x');
  flow_.Request();
  service_.Give(tooLong);
  Settle(0);
  EXPECT_FALSE(flow_.CodeShown());
  EXPECT_EQ(flow_.State().lastState, BilibiliLogin::Failed);
  // The encode line is the only one: the ready line is not logged for a code that could not be
  // drawn.
  EXPECT_EQ(test::TakeLogLines(), (std::vector<std::string>{"2 bilibili operation=login-qr stage=encode"}));
}

// Expiry by the service's answer or by three minutes without a final answer: a new code when
// someone is looking at the section, else the expired notice and the button.
TEST_F(SignInFlowTest, AnExpiredCodeIsReplacedWhileSeenAndOtherwiseShownAsExpired) {
  struct Case {
    const char* name;
    bool byAnswer;
    bool seen;
  };
  const Case cases[] = {{"service, seen", true, true},
                        {"service, not seen", true, false},
                        {"lifetime, seen", false, true},
                        {"lifetime, not seen", false, false}};
  std::uint64_t now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rounds lie a million milliseconds apart, far more than a code's lifetime, so a MarkSeen from
    // one round is long past in the next.
    now += 1000000;
    flow_.Cancel();
    ShowCode(kKey, now);
    if (c.byAnswer) {
      now += kSignInPollIntervalMs;
      flow_.Poll(now);
      service_.Give(Answer(BilibiliLogin::Expired));
    } else {
      now += kSignInCodeLifetimeMs;
    }
    // Has to come before the Poll that finds the code expired, since that Poll decides between a
    // new request and the notice.
    if (c.seen) flow_.MarkSeen(now);
    // Waits without polling, unlike Settle, so the requests can be counted before the Poll that
    // may start another.
    if (c.byAnswer) flow_.State().pending.wait();
    const std::size_t asked = service_.Keys().size();
    flow_.Poll(now);
    EXPECT_FALSE(flow_.CodeShown());
    EXPECT_EQ(flow_.State().lastState, BilibiliLogin::Expired);
    EXPECT_TRUE(flow_.State().lastStateShown);
    EXPECT_EQ(flow_.RequestPending(), c.seen);
    if (!c.seen) continue;
    service_.Give(Code(kSecondKey));
    Settle(now);
    EXPECT_EQ(service_.Keys().size(), asked + 1);
    EXPECT_EQ(service_.Keys().back(), u"");
    EXPECT_EQ(flow_.State().qrKey, kSecondKey);
    // The third round expects 1 as well, so the count starts over after the Cancel and the new
    // press.
    EXPECT_EQ(flow_.State().renewals, 1);
  }
}

TEST_F(SignInFlowTest, AnswersInFlightAtTheEndOfTheLifetimeAreHandledFirst) {
  ShowCode(kKey, 0);
  // Many intervals have passed since the code came, yet one Poll starts one request, a millisecond
  // before the lifetime ends.
  flow_.Poll(kSignInCodeLifetimeMs - 1);
  ASSERT_TRUE(flow_.RequestPending());
  flow_.Poll(kSignInCodeLifetimeMs + 5);  // the answer has not come: nothing happens
  EXPECT_TRUE(flow_.CodeShown());
  service_.Give(Answer(BilibiliLogin::Scanned));
  // The answer is taken although the lifetime is over; expiry is acted on by the next Poll, when
  // no request is out.
  Settle(kSignInCodeLifetimeMs + 10);
  EXPECT_EQ(flow_.State().lastState, BilibiliLogin::Scanned);
  flow_.Poll(kSignInCodeLifetimeMs + 11);
  EXPECT_EQ(flow_.State().lastState, BilibiliLogin::Expired);
  EXPECT_FALSE(flow_.CodeShown());
}

TEST_F(SignInFlowTest, RenewalsStopAfterThreeInARow) {
  ShowCode(kKey, 0);
  std::uint64_t now = 0;
  for (int renewal = 1; renewal <= kSignInRenewals; ++renewal) {
    // A renewed code gets a full lifetime from the moment it is shown, so time moves on by a whole
    // one each round.
    now += kSignInCodeLifetimeMs;
    flow_.MarkSeen(now);
    flow_.Poll(now);
    ASSERT_TRUE(flow_.RequestPending());
    service_.Give(Code(kSecondKey));
    Settle(now);
    EXPECT_EQ(flow_.State().renewals, renewal);
  }
  now += kSignInCodeLifetimeMs;
  // Marked as seen like the rounds before, so only the renewal limit can be what stops a further
  // request.
  flow_.MarkSeen(now);
  flow_.Poll(now);
  EXPECT_FALSE(flow_.RequestPending());
  EXPECT_EQ(flow_.State().lastState, BilibiliLogin::Expired);
}

TEST_F(SignInFlowTest, ALateAnswerAfterCancelIsDroppedAndAPressMeanwhileStartsAnewWhenItArrives) {
  flow_.Request();
  // Cancel does not end the request already out: the flow is no longer busy, but the task still
  // waits for its answer.
  flow_.Cancel();
  EXPECT_FALSE(flow_.Busy());
  flow_.Begin();  // pressed again while the old request is still out
  EXPECT_TRUE(flow_.Busy());
  service_.Give(Code(kKey));
  // One Poll does both steps: it drops the cancelled answer and, because of the press, sends a new
  // request with an empty key.
  Settle(0);
  EXPECT_FALSE(flow_.CodeShown()) << "the cancelled answer was used";
  ASSERT_TRUE(flow_.RequestPending());
  service_.Give(Code(kSecondKey));
  Settle(10);
  EXPECT_EQ(flow_.State().qrKey, kSecondKey);
  EXPECT_EQ(service_.Keys(), (std::vector<std::u16string>{u"", u""}));
}

TEST_F(SignInFlowTest, ClosingEndsASignInInProgressButKeepsTheSession) {
  ShowCode(kKey, 0);
  flow_.Poll(2000);
  // The poll sent at 2000 is still out here. Its signed-in answer arrives later and must be
  // dropped, and with no press in between nothing is asked again.
  flow_.EndUnfinished();
  EXPECT_FALSE(flow_.CodeShown());
  EXPECT_FALSE(flow_.Busy());
  service_.Give(Answer(BilibiliLogin::SignedIn));
  Settle(2100);
  EXPECT_FALSE(flow_.SignedIn()) << "a sign-in that was closed completed anyway";
  flow_.Poll(10000);
  EXPECT_FALSE(flow_.RequestPending());

  ShowCode(kKey, 20000);
  flow_.Poll(22000);
  service_.Give(Answer(BilibiliLogin::SignedIn));
  Settle(22000);
  ASSERT_TRUE(flow_.SignedIn());
  // The sign-in is complete this time, so the same call has nothing to end and the session stays.
  flow_.EndUnfinished();
  EXPECT_TRUE(flow_.SignedIn());
}

TEST_F(SignInFlowTest, ResetWaitsForTheRequestAndForgetsEverything) {
  ShowCode(kKey, 0);
  flow_.Poll(2000);
  // Queued before Reset, which waits for the request: this thread is the one that gives answers,
  // so a later Give would not be reached.
  service_.Give(Answer(BilibiliLogin::Scanned));
  flow_.Cancel();
  flow_.Reset();
  EXPECT_FALSE(flow_.RequestPending());
  EXPECT_FALSE(flow_.State().cancelling);
  EXPECT_FALSE(flow_.CodeShown());
  EXPECT_FALSE(flow_.State().lastStateShown);
}

}  // namespace
}  // namespace lumora
