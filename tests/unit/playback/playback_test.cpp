// Playback over a scripted engine: open and close order, seeks and the frame generation, the
// hand-over of pictures into the texture.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/playback.h"
#include "support/memory_graphics.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using platform::MediaEngine;
using platform::MediaEngineSource;

// What the scripted engine does and what happened to it; shared with the test.
struct Script {
  // NewPicture changes size, shade and sequence in one go under this lock, so a transfer cannot
  // pair a new size with an old shade.
  std::mutex lock;
  // Signalled when a transfer begins and when a test lets a held one go on.
  std::condition_variable changed;
  std::vector<std::string> events;
  // The next picture: handed out once per `sequence` step.
  std::uint32_t width = 64, height = 36;
  // Ends up in the blue byte, so a test can tell from the texture which picture it holds.
  std::uint8_t shade = 1;
  int sequence = 1;  // bumped by NewPicture
  // The sequence number last handed out, not a count. It starts one behind, so the first transfer
  // has a picture to give. It outlives the engine: a later engine on the same script has nothing
  // to give until NewPicture.
  int transferred = 0;
  HResult transferError = hresult::kOk;
  HResult attachError = hresult::kOk;
  HResult setTimeResult = hresult::kOk;
  bool holdTransfer = false;  // TransferFrame waits while set
  // Lets a test wait until the worker is really inside TransferFrame.
  bool inTransfer = false;
  std::vector<double> times;
  void* frameDevice = nullptr;

  // Takes the lock itself, so a caller that already holds it would deadlock.
  void Note(std::string event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(std::move(event));
  }
  void NewPicture(std::uint32_t w, std::uint32_t h, std::uint8_t s) {
    std::lock_guard<std::mutex> guard(lock);
    width = w;
    height = h;
    shade = s;
    ++sequence;
  }
};

// Gives fixed answers except for seeks, transfers, the frame thread calls and shutdown, which go
// through the script. It keeps a reference to the script, which therefore has to outlive it; in
// the tests the script belongs to the fixture and the playback is a local.
class ScriptedEngine final : public MediaEngine {
 public:
  ScriptedEngine(Script& script, MediaEngineSource source) : script_(script), source_(std::move(source)) {}
  // Playback may have called Shutdown already; the flag there keeps the event from being noted
  // twice.
  ~ScriptedEngine() override { Shutdown(); }
  std::uint16_t GetReadyState() override { return platform::kReadyHaveEnoughData; }
  bool IsSeeking() override { return false; }
  double GetCurrentTime() override { return 0; }
  // Durations are in units of 100 ns: 300000000 becomes 30 seconds.
  double GetDuration() override { return static_cast<double>(source_.duration) / 1e7; }
  bool IsPaused() override { return true; }
  bool IsEnded() override { return false; }
  double GetPlaybackRate() override { return 1; }
  HResult SetPlaybackRate(double) override { return hresult::kOk; }
  HResult SetDefaultPlaybackRate(double) override { return hresult::kOk; }
  HResult Play() override { return hresult::kOk; }
  HResult Pause() override { return hresult::kOk; }
  HResult SetVolume(double) override { return hresult::kOk; }
  HResult SetMuted(bool) override { return hresult::kOk; }
  // The time is noted even when the scripted result is a refusal, so tests can see which seeks
  // reached the engine.
  HResult SetCurrentTime(double seconds) override {
    std::lock_guard<std::mutex> guard(script_.lock);
    script_.times.push_back(seconds);
    return script_.setTimeResult;
  }
  HResult GetError() override { return hresult::kOk; }
  HResult AttachFrameThread() override {
    script_.Note("attach");
    return script_.attachError;
  }
  void DetachFrameThread() override { script_.Note("detach"); }
  void SetFrameDevice(const platform::GraphicsDevice& device) override {
    std::lock_guard<std::mutex> guard(script_.lock);
    script_.frameDevice = device.Native();
  }
  // A scripted error comes before the check for a new picture, so it repeats on each call and uses
  // up no picture. With no error, the same sequence gives kFalse until NewPicture moves it on.
  HResult TransferFrame(VideoFrame& frame) override {
    std::unique_lock<std::mutex> guard(script_.lock);
    script_.inTransfer = true;
    script_.changed.notify_all();
    // The wait gives up the lock, so while the transfer is held a test can still look at the
    // script and a seek can still note its time.
    script_.changed.wait(guard, [this] { return !script_.holdTransfer; });
    script_.inTransfer = false;
    if (Failed(script_.transferError)) return script_.transferError;
    if (script_.transferred == script_.sequence) return hresult::kFalse;
    script_.transferred = script_.sequence;
    frame.width = script_.width;
    frame.height = script_.height;
    frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 0);
    // Green holds the low eight bits of the pixel index: pixel 65 gives 65, pixel 300 gives 44. A
    // wrong row length would show up as a wrong value.
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
      frame.pixels[i] = script_.shade;                      // B
      frame.pixels[i + 1] = static_cast<std::uint8_t>(i / 4);  // G: the pixel index
      frame.pixels[i + 2] = 200;                           // R
      frame.pixels[i + 3] = 255;
    }
    return hresult::kOk;
  }
  void Shutdown() override {
    if (shutDown_) return;
    shutDown_ = true;
    // Drops the engine's hold on the byte sources, which the tests see in use_count().
    source_ = {};
    script_.Note("shutdown");
  }

 private:
  Script& script_;
  MediaEngineSource source_;
  bool shutDown_ = false;
};

// A byte source that only counts who holds it.
class NullSource final : public platform::ByteSource {
 public:
  HResult Read(void*, std::uint32_t, std::uint32_t*) override { return hresult::kFalse; }
  HResult Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return hresult::kOk; }
  HResult Stat(std::uint64_t* size) override {
    *size = 0;
    return hresult::kOk;
  }
  const char* TrackName() const override { return "video"; }
};

class PlaybackTest : public ::testing::Test {
 protected:
  // The factory looks at createError when it is called, so a test can set it up to the moment of
  // Open. "create" is noted before that check, so a refused creation leaves an event too.
  Playback MakePlayback() {
    return Playback(platform::MediaEngineOptions{}, [this](MediaEngineSource source, std::unique_ptr<MediaEngine>* out) {
      script.Note("create");
      if (Failed(createError)) return createError;
      *out = std::make_unique<ScriptedEngine>(script, std::move(source));
      return hresult::kOk;
    });
  }

  // Hands out shared copies, so use_count() on the fixture's members shows who else still holds a
  // source.
  SourceFactory Sources() {
    return [this](MediaEngineSource& out) {
      out.video = video;
      out.audio = audio;
      return hresult::kOk;
    };
  }

  platform::GraphicsDevice Device() { return platform::GraphicsDevice::FromSwapChain(graphics.Interface()); }

  // Uploads until a new picture arrives; the worker answers a request on its own thread.
  HResult UploadUntilNew(Playback& playback, const platform::GraphicsDevice& device) {
    // kFalse means nothing new yet and keeps the loop going; a picture or an error ends it. After
    // 2000 tries kFalse itself is returned, so a stuck worker fails the test instead of hanging
    // it.
    HResult rc = hresult::kFalse;
    for (int i = 0; i < 2000 && rc == hresult::kFalse; ++i) {
      rc = playback.UploadFrame(device);
      if (rc == hresult::kFalse) std::this_thread::sleep_for(1ms);
    }
    return rc;
  }

  const test::MemoryTexture* Texture(const Playback& playback) { return graphics.Find(playback.TextureView()); }

  test::MemoryGraphics graphics;
  Script script;
  HResult createError = hresult::kOk;
  std::shared_ptr<NullSource> video = std::make_shared<NullSource>();
  std::shared_ptr<NullSource> audio = std::make_shared<NullSource>();
};

// An upload does not wait for the worker: the first call places a request and returns kFalse, with
// no texture yet.
TEST_F(PlaybackTest, FirstUploadOnlyAsksThenThePictureArrives) {
  Playback playback = MakePlayback();
  ASSERT_EQ(playback.Open(30 * 10000000ull, Sources()), hresult::kOk);
  ASSERT_NE(playback.Engine(), nullptr);
  EXPECT_DOUBLE_EQ(playback.Engine()->GetDuration(), 30.0);
  const auto device = Device();
  EXPECT_EQ(playback.UploadFrame(device), hresult::kFalse);
  EXPECT_EQ(playback.TextureView(), nullptr);
  ASSERT_EQ(UploadUntilNew(playback, device), hresult::kOk);
  EXPECT_EQ(playback.TextureWidth(), 64u);
  EXPECT_EQ(playback.TextureHeight(), 36u);
  const test::MemoryTexture* texture = Texture(playback);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->format, LUMORA_PIXELS_BGRA8);
  ASSERT_EQ(texture->pixels.size(), 64u * 36 * 4);
  // B, G, R, A per pixel, rows without padding: pixel 65 is row 1, column 1.
  EXPECT_EQ(texture->pixels[65 * 4 + 0], 1);
  // Row 1, column 1 of a picture 64 wide is pixel 64 + 1 = 65, which is the green value the engine
  // wrote there.
  EXPECT_EQ(texture->pixels[65 * 4 + 1], 65);
  EXPECT_EQ(texture->pixels[65 * 4 + 2], 200);
  EXPECT_EQ(texture->pixels[65 * 4 + 3], 255);
  EXPECT_EQ(script.frameDevice, device.Native());
  // Nothing new: the texture keeps its picture.
  EXPECT_EQ(playback.UploadFrame(device), hresult::kFalse);
  // The call without a new picture must not write the texture again.
  EXPECT_EQ(texture->updates, 1);
}

// Holds the worker inside TransferFrame, seeks, then lets it finish. The picture it brings back
// belongs to the time before the seek and must not be shown.
TEST_F(PlaybackTest, PictureTakenDuringASeekIsThrownAway) {
  Playback playback = MakePlayback();
  ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
  const auto device = Device();
  {
    std::lock_guard<std::mutex> guard(script.lock);
    script.holdTransfer = true;
  }
  EXPECT_EQ(playback.UploadFrame(device), hresult::kFalse);
  {
    std::unique_lock<std::mutex> guard(script.lock);
    // Without this wait the seek could come before the transfer begins, and the test would miss
    // the case it is for.
    ASSERT_TRUE(script.changed.wait_for(guard, 5s, [&] { return script.inTransfer; }));
  }
  // Has to return while the worker is still held. If Seek waited for the transfer to end, the test
  // would hang here, since the release comes after it.
  EXPECT_EQ(playback.Seek(12.5), hresult::kOk);  // the picture in transfer is from before it
  {
    std::lock_guard<std::mutex> guard(script.lock);
    script.holdTransfer = false;
    script.changed.notify_all();
  }
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(1ms);
    // The worker was not asked again since the seek: nothing to show.
    if (i % 10 == 0) {
      EXPECT_NE(playback.PullFrame(), hresult::kOk);
    }
  }
  // The engine counts the discarded picture as handed out, so without a new one it would go on
  // answering kFalse.
  script.NewPicture(64, 36, 7);
  ASSERT_EQ(UploadUntilNew(playback, device), hresult::kOk);
  // 7 is the shade of the new picture; the discarded one had 1.
  EXPECT_EQ(Texture(playback)->pixels[0], 7);
  EXPECT_EQ(script.times, std::vector<double>{12.5});
}

TEST_F(PlaybackTest, SizeAndDeviceChangesMakeANewTexture) {
  Playback playback = MakePlayback();
  ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
  auto device = Device();
  ASSERT_EQ(UploadUntilNew(playback, device), hresult::kOk);
  void* first = playback.TextureView();

  script.NewPicture(854, 480, 2);
  ASSERT_EQ(UploadUntilNew(playback, device), hresult::kOk);
  EXPECT_NE(playback.TextureView(), first);
  EXPECT_EQ(playback.TextureWidth(), 854u);
  EXPECT_EQ(playback.TextureHeight(), 480u);
  EXPECT_EQ(graphics.Textures().size(), 1u);  // the old one was released

  // The size stays 854 by 480 from here on, so the new device alone has to bring about the new
  // texture.
  graphics.ReplaceDevice();
  // The old handle stands for the replaced device and has to be fetched again.
  device = Device();
  script.NewPicture(854, 480, 3);
  ASSERT_EQ(UploadUntilNew(playback, device), hresult::kOk);
  const test::MemoryTexture* texture = Texture(playback);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->device, graphics.DeviceId());
  EXPECT_EQ(script.frameDevice, device.Native());
  EXPECT_TRUE(graphics.Misuse().empty());
}

// A texture that cannot be made is an error of that upload alone, unlike the worker failures in
// the next test, which stay until Close.
TEST_F(PlaybackTest, TextureFailureIsReportedAndTheWorkerGoesOn) {
  Playback playback = MakePlayback();
  ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
  const auto device = Device();
  graphics.SetFailCreation(true);
  EXPECT_TRUE(Failed(UploadUntilNew(playback, device)));
  graphics.SetFailCreation(false);
  // The engine has already given out the picture whose texture failed, so it needs a new one to
  // hand over.
  script.NewPicture(64, 36, 9);
  EXPECT_EQ(UploadUntilNew(playback, device), hresult::kOk);
}

// 1921 by 100 is refused for its width alone, although it has far fewer pixels than the 854 by 480
// accepted above.
TEST_F(PlaybackTest, WorkerFailuresStayUntilClose) {
  const struct {
    const char* name;
    std::uint32_t width, height;
    HResult transferError, attachError, expected;
  } cases[] = {
      {"picture too large", 2560, 1440, hresult::kOk, hresult::kOk, hresult::kInvalidArg},
      {"picture too wide", 1921, 100, hresult::kOk, hresult::kOk, hresult::kInvalidArg},
      {"engine failed", 64, 36, hresult::kStgReadFault, hresult::kOk, hresult::kStgReadFault},
      {"worker thread could not start its apartment", 64, 36, hresult::kOk, hresult::kFail, hresult::kFail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves the sequence past what the case before took; otherwise the engine would have nothing
    // to hand out.
    script.NewPicture(c.width, c.height, 1);
    // Set while no worker is running: the playback of the case before is closed and the new one
    // does not exist yet.
    script.transferError = c.transferError;
    script.attachError = c.attachError;
    Playback playback = MakePlayback();
    // Open succeeds in all four cases, even when the frame thread cannot attach. The failure comes
    // to light through the uploads.
    ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
    const auto device = Device();
    EXPECT_EQ(UploadUntilNew(playback, device), c.expected);
    // The same error comes back on further calls instead of turning into kFalse, so a caller that
    // missed it once still learns of it.
    EXPECT_EQ(playback.UploadFrame(device), c.expected);
    EXPECT_EQ(playback.PullFrame(), c.expected);
    playback.Close();
    EXPECT_EQ(playback.PullFrame(), hresult::kInvalidArg);  // closed: nothing to pull from
  }
}

TEST_F(PlaybackTest, CloseJoinsTheWorkerBeforeTheEngineGoes) {
  Playback playback = MakePlayback();
  ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
  ASSERT_EQ(UploadUntilNew(playback, Device()), hresult::kOk);
  // A count of two also shows that the playback keeps no copy of its own beside the engine's.
  EXPECT_EQ(video.use_count(), 2);  // ours and the engine's
  playback.Close();
  // "detach" before "shutdown" is the point: the worker must have left the engine before it is
  // shut down, or a transfer could run on a dead engine.
  EXPECT_EQ(script.events, (std::vector<std::string>{"create", "attach", "detach", "shutdown"}));
  EXPECT_EQ(video.use_count(), 1);
  EXPECT_EQ(playback.Engine(), nullptr);
  EXPECT_EQ(playback.TextureView(), nullptr);
  EXPECT_EQ(playback.TextureWidth(), 0u);
  EXPECT_TRUE(graphics.Textures().empty());
  EXPECT_EQ(playback.Seek(1.0), hresult::kUnexpected);
  playback.Close();  // harmless
  // A second Close adds no event, so it does not reach an engine again.
  EXPECT_EQ(script.events.size(), 4u);
}

TEST_F(PlaybackTest, FailedOpensLeaveNothingBehind) {
  {
    Playback playback = MakePlayback();
    // The source factory runs before the engine is made, and its error is passed on unchanged.
    EXPECT_EQ(playback.Open(10000000, [](MediaEngineSource&) { return hresult::kCancelled; }), hresult::kCancelled);
    EXPECT_EQ(playback.Engine(), nullptr);
    EXPECT_TRUE(script.events.empty());  // no engine was made
    // An empty std::function is refused up front; calling it would throw.
    EXPECT_EQ(playback.Open(10000000, SourceFactory{}), hresult::kInvalidArg);
  }
  {
    // Here the sources exist already when the engine is refused, so they have to be let go again:
    // the count returns to 1.
    createError = hresult::kMfUnsupportedByteStreamType;
    Playback playback = MakePlayback();
    EXPECT_EQ(playback.Open(10000000, Sources()), hresult::kMfUnsupportedByteStreamType);
    EXPECT_EQ(playback.Engine(), nullptr);
    EXPECT_EQ(video.use_count(), 1);
  }
}

// A refused seek still makes earlier pictures stale, so the one the worker holds is not shown
// afterwards.
TEST_F(PlaybackTest, SeekMovesTheGenerationEvenWhenRefused) {
  Playback playback = MakePlayback();
  EXPECT_EQ(playback.Seek(3.0), hresult::kUnexpected);
  ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
  const auto device = Device();
  ASSERT_EQ(UploadUntilNew(playback, device), hresult::kOk);
  script.NewPicture(64, 36, 4);
  // Wait until the worker holds the next picture, then seek: it is never shown.
  for (int i = 0; i < 2000; ++i) {
    (void)playback.UploadFrame(device);  // may already show it; then the test only covers the refusal
    std::this_thread::sleep_for(1ms);
    std::lock_guard<std::mutex> guard(script.lock);
    // Equal numbers mean that the worker has taken the new picture from the engine.
    if (script.transferred == script.sequence) break;
  }
  script.setTimeResult = hresult::kInvalidArg;
  EXPECT_EQ(playback.Seek(-1.0), hresult::kInvalidArg);
  // kFalse, not the picture taken before the seek, although the engine refused the new time.
  EXPECT_EQ(playback.PullFrame(), hresult::kFalse);
  // The seek to 3.0 before Open is missing here: without an engine it is refused and not kept for
  // later.
  EXPECT_EQ(script.times, std::vector<double>{-1.0});
}

// The second Open first takes the old playback down completely, so the two engines are never alive
// together.
TEST_F(PlaybackTest, ReopenClosesTheFirstPlayback) {
  Playback playback = MakePlayback();
  ASSERT_EQ(playback.Open(10000000, Sources()), hresult::kOk);
  ASSERT_EQ(playback.Open(20000000, Sources()), hresult::kOk);
  // 20000000 units of 100 ns are 2 seconds, which shows that the second engine is the one in use.
  EXPECT_DOUBLE_EQ(playback.Engine()->GetDuration(), 2.0);
  playback.Close();
  EXPECT_EQ(script.events, (std::vector<std::string>{"create", "attach", "detach", "shutdown", "create", "attach",
                                                     "detach", "shutdown"}));
}

}  // namespace
}  // namespace lumora
