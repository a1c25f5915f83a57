// The search input's shared block and the render thread's decisions, with a popup system that
// records what a real one would be asked to do: when the thread starts, when a message is
// posted, what the popup's thread takes from the block and what its commits do to the search
// text. The windows themselves are tested in the Windows lane.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/search_popup.h"
#include "ui/search_input_block.h"

namespace lumora {
namespace {

using platform::SearchTextBuffer;

// Copies the bytes without a terminator; the zeroed buffer supplies it. The text must therefore be
// shorter than the buffer, which is not checked here.
SearchTextBuffer Text(const std::string& text) {
  SearchTextBuffer buffer{};
  std::memcpy(buffer.data(), text.data(), text.size());
  return buffer;
}

// Reads up to the first zero byte, so anything left behind a shorter text does not show in
// comparisons.
std::string Str(const SearchTextBuffer& buffer) { return std::string(buffer.data()); }

// Stands in for the native popup without creating a thread or window. It counts starts and posts,
// remembers the handles it was given, and lets a test make the origin lookup or the start fail.
class FakePopups final : public platform::SearchPopupSystem {
 public:
  class Popup final : public platform::SearchPopup {
   public:
    // The popup's lifetime plays the part of the running thread: construction sets the flag and
    // destruction clears it, so a test can see whether the input has let go of its popup.
    explicit Popup(FakePopups& system) : system_(system) { system_.running = true; }
    ~Popup() override { system_.running = false; }
    // Counted in the system and not in the popup, so the number can still be read after the popup
    // is gone.
    void PostApply() override { ++system_.posts; }

   private:
    FakePopups& system_;
  };

  bool ClientOrigin(void* window, int& x, int& y) override {
    // On failure x and y are left untouched, so a caller has to go by the return value.
    if (!originKnown || window == nullptr) return false;
    x = originX;
    y = originY;
    return true;
  }
  std::unique_ptr<platform::SearchPopup> Start(void* gameWindow, void* module, platform::SearchPopupOwner&) override {
    // Throws before anything is counted or stored, which is why a failed start leaves the count at
    // 0.
    if (startFails) throw std::runtime_error("no thread");
    ++starts;
    startedWindow = gameWindow;
    startedModule = module;
    return std::make_unique<Popup>(*this);
  }

  bool originKnown = true;
  int originX = 100;
  int originY = 50;
  bool startFails = false;
  int starts = 0;
  int posts = 0;
  bool running = false;
  void* startedWindow = nullptr;
  void* startedModule = nullptr;
};

// Arbitrary non-null values. The fake only stores them, compares them and tests for null, and
// never dereferences them.
void* const kWindow = reinterpret_cast<void*>(0x1234);
void* const kModule = reinterpret_cast<void*>(0x5678);
// Left, top, right and bottom, relative to the game window's client area.
constexpr SearchFieldRect kField{10, 20, 210, 48};

class SearchInputBlockTest : public testing::Test {
 protected:
  void SetUp() override { input_.Attach(kWindow, kModule); }

  FakePopups popups_;
  // Declared after popups_ and therefore destroyed first. A popup still owned by the input writes
  // to the fake in its destructor, so the opposite order would touch a dead object.
  SearchInput input_{&popups_};
};

// Covers the two ways of being unusable: no popup system at all, and a system but no Attach. Calls
// are then ignored without an error, and the block asks for nothing to be shown.
TEST(SearchInputDetachedTest, WithoutNativeWindowsOrAGameWindowNothingHappens) {
  SearchInput noSystem(nullptr);
  noSystem.Attach(kWindow, kModule);
  EXPECT_FALSE(noSystem.Usable());

  FakePopups popups;
  SearchInput detached(&popups);
  EXPECT_FALSE(detached.Usable());
  detached.Show(Text("x"), kField, 16, true);
  detached.Hide();
  EXPECT_EQ(popups.starts, 0);
  EXPECT_EQ(popups.posts, 0);
  EXPECT_FALSE(detached.TakeRequest().visible);
}

// Follows one activation from the render thread's Show to the request that the popup's thread
// takes. Showing without a click neither starts the thread nor posts.
TEST_F(SearchInputBlockTest, FirstActivationStartsThePopupWithTheFieldInScreenPixels) {
  EXPECT_TRUE(input_.Usable());
  input_.Show(Text("raid"), kField, 16, false);
  EXPECT_EQ(popups_.starts, 0) << "only a click starts the thread";
  EXPECT_EQ(popups_.posts, 0);

  input_.Show(Text("raid"), kField, 16, true);
  EXPECT_EQ(popups_.starts, 1);
  EXPECT_EQ(popups_.startedWindow, kWindow);
  EXPECT_EQ(popups_.startedModule, kModule);
  EXPECT_EQ(popups_.posts, 1);

  const platform::SearchPopupRequest request = input_.TakeRequest();
  EXPECT_TRUE(request.visible);
  EXPECT_TRUE(request.activate);
  // The field moved by the window's origin of 100, 50: 10 + 100, 20 + 50, 210 + 100 and 48 + 50.
  EXPECT_EQ(request.rect, (platform::ScreenRect{110, 70, 310, 98}));
  EXPECT_EQ(request.fontSize, 16);
  EXPECT_EQ(Str(request.text), "raid");

  // Activation is taken once; the text to edit travels only with it.
  const platform::SearchPopupRequest next = input_.TakeRequest();
  EXPECT_TRUE(next.visible);
  EXPECT_FALSE(next.activate);
  EXPECT_EQ(Str(next.text), "");
}

// The cases build on each other: each is compared with the one before it, so their order matters.
// An activation posts even if nothing else has changed.
TEST_F(SearchInputBlockTest, OnlyAChangeOrAnActivationPostsToThePopup) {
  input_.Show(Text(""), kField, 16, true);
  const int afterStart = popups_.posts;
  struct Case {
    const char* name;
    SearchFieldRect field;
    int fontSize;
    bool activate;
    int posts;
  };
  const Case cases[] = {
      {"same place", kField, 16, false, 0},
      {"moved", {11, 20, 211, 48}, 16, false, 1},
      {"same again", {11, 20, 211, 48}, 16, false, 0},
      {"larger font", {11, 20, 211, 48}, 18, false, 1},
      {"clicked again", {11, 20, 211, 48}, 18, true, 1},
  };
  // A running total, because the fake's counter is not reset between cases.
  int expected = afterStart;
  for (const Case& c : cases) {
    input_.Show(Text(""), c.field, c.fontSize, c.activate);
    expected += c.posts;
    EXPECT_EQ(popups_.posts, expected) << c.name;
  }
  EXPECT_EQ(popups_.starts, 1);

  // The game window moved: the same field lies elsewhere on the screen.
  popups_.originX = 300;
  // The field is the same as in the last case, so only the new origin can cause the post: 300 + 11
  // = 311.
  input_.Show(Text(""), {11, 20, 211, 48}, 18, false);
  EXPECT_EQ(popups_.posts, expected + 1);
  EXPECT_EQ(input_.TakeRequest().rect.left, 311);
}

// Hiding is posted once, on the change from wanted to not wanted. The second Hide, and one before
// anything was shown, stay silent, so Hide can be called in each frame.
TEST_F(SearchInputBlockTest, HidePostsOnlyWhenThePopupWasWanted) {
  input_.Hide();
  EXPECT_EQ(popups_.posts, 0);
  input_.Show(Text(""), kField, 16, true);
  const int shown = popups_.posts;
  input_.Hide();
  EXPECT_EQ(popups_.posts, shown + 1);
  EXPECT_FALSE(input_.TakeRequest().visible);
  input_.Hide();
  EXPECT_EQ(popups_.posts, shown + 1);
  // Shown again after a hide, even at the same place.
  input_.Show(Text(""), kField, 16, false);
  EXPECT_EQ(popups_.posts, shown + 2);
}

// Without an origin the screen position cannot be worked out, so even an activating Show turns
// into a hide. That hide is posted once and not repeated while the origin stays unknown.
TEST_F(SearchInputBlockTest, AGameWindowWithoutAnOriginHidesThePopup) {
  input_.Show(Text(""), kField, 16, true);
  const int shown = popups_.posts;
  popups_.originKnown = false;
  input_.Show(Text(""), kField, 16, true);
  EXPECT_EQ(popups_.posts, shown + 1);
  const platform::SearchPopupRequest request = input_.TakeRequest();
  EXPECT_FALSE(request.visible);
  input_.Show(Text(""), kField, 16, false);
  EXPECT_EQ(popups_.posts, shown + 1) << "already hidden";
}

TEST_F(SearchInputBlockTest, AFailedStartOrAFailedThreadDisablesUntilShutdown) {
  popups_.startFails = true;
  // The exception from Start must not leave Show; it turns the input unusable instead.
  input_.Show(Text(""), kField, 16, true);
  EXPECT_FALSE(input_.Usable());
  popups_.startFails = false;
  // The fake would succeed now, so a count that remains 0 shows that no second attempt is made.
  input_.Show(Text(""), kField, 16, true);
  EXPECT_EQ(popups_.starts, 0) << "disabled is final";

  // Shutdown followed by Attach is what lifts the disabled state.
  input_.Shutdown();
  input_.Attach(kWindow, kModule);
  EXPECT_TRUE(input_.Usable());
  input_.Show(Text(""), kField, 16, true);
  EXPECT_EQ(popups_.starts, 1);
  input_.Disable();  // the popup's thread could not make its windows
  EXPECT_FALSE(input_.Usable());
}

// Sync reports true only if it changed the caller's buffer, which needs both a commit not yet
// taken and a text that differs.
TEST_F(SearchInputBlockTest, SyncTakesOnlyNewTextThatDiffers) {
  SearchTextBuffer search = Text("old");
  EXPECT_FALSE(input_.Sync(search));

  input_.Commit("攻城");
  EXPECT_TRUE(input_.Sync(search));
  EXPECT_EQ(Str(search), "攻城");
  EXPECT_FALSE(input_.Sync(search)) << "taken once";

  input_.Commit("攻城");
  EXPECT_FALSE(input_.Sync(search)) << "the same text changes nothing";

  input_.Commit("");
  EXPECT_TRUE(input_.Sync(search));
  EXPECT_EQ(Str(search), "");

  // A text as long as the buffer is dropped whole and not cut; one byte less is the longest that
  // fits.
  input_.Commit(std::string(platform::kSearchTextBytes, 'a'));  // no room for the terminator
  EXPECT_FALSE(input_.Sync(search));
  input_.Commit(std::string(platform::kSearchTextBytes - 1, 'a'));
  EXPECT_TRUE(input_.Sync(search));
  EXPECT_EQ(Str(search).size(), platform::kSearchTextBytes - 1);
}

// Leaves both directions loaded, an activation the popup has not taken and a commit the render
// thread has not synced, and checks that neither survives the shutdown.
TEST_F(SearchInputBlockTest, ShutdownStopsThePopupAndForgetsWhatWasPending) {
  input_.Show(Text("vale"), kField, 16, true);
  ASSERT_TRUE(popups_.running);
  input_.Commit("gorse");
  input_.Shutdown();
  EXPECT_FALSE(popups_.running);
  EXPECT_FALSE(input_.Usable());
  SearchTextBuffer search = Text("vale");
  EXPECT_FALSE(input_.Sync(search));
  const platform::SearchPopupRequest request = input_.TakeRequest();
  EXPECT_FALSE(request.visible);
  EXPECT_FALSE(request.activate);
  // Counted after the shutdown, so that posts made while stopping do not disturb the comparison.
  const int posts = popups_.posts;
  input_.Show(Text(""), kField, 16, true);
  EXPECT_EQ(popups_.posts, posts) << "detached";
}

// The render thread and the popup's thread at once, as under ThreadSanitizer: every commit the
// render thread syncs is one the popup's thread made, and neither side waits for the other.
TEST_F(SearchInputBlockTest, BothThreadsAtOnce) {
  // Starts the popup before the second thread exists, so both sides have a live block from the
  // first round.
  input_.Show(Text(""), kField, 16, true);
  std::atomic<bool> stop{false};
  std::thread popupThread([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The result is not used; the call is there to run against Show and Hide on the other
      // thread.
      input_.TakeRequest();
      input_.Commit(i % 2 == 0 ? "even" : "odd");
    }
  });
  SearchTextBuffer search{};
  for (int frame = 0; frame < 20000; ++frame) {
    input_.Sync(search);
    const std::string text = Str(search);
    // A mix of both words would fail here. Empty is allowed because frames may pass before the
    // first commit.
    ASSERT_TRUE(text.empty() || text == "even" || text == "odd") << text;
    // The left edge changes with each frame, so Show has something new to write each time. The
    // activations and the hides below add the remaining transitions to the overlap.
    input_.Show(search, {frame % 7, 0, 100, 20}, 16, frame % 100 == 0);
    if (frame % 50 == 0) input_.Hide();
  }
  // Has to come before the join, since the thread's loop has no other way to end.
  stop.store(true);
  popupThread.join();
}

}  // namespace
}  // namespace lumora
