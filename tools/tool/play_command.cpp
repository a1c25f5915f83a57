// lumora-tool play: one track pair through the real range streams and the real engine, as the
// addon plays it, with what it cost: time to the first picture, ranges and bytes fetched.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "playback/mp4_duration.h"
#include "playback/playback.h"
#include "playback/range_stream.h"
#include "tool_commands.h"

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace lumora::tool {
namespace {

using Clock = std::chrono::steady_clock;
// The limit for one picture, not for the run: each NextFrame call starts its own deadline.
constexpr auto kFrameTimeout = std::chrono::seconds(30);
constexpr int kMaxFrames = 100000;

int PlayUsage() {
  std::fprintf(stderr,
               "usage: lumora-tool play VIDEO_URL AUDIO_URL --referer R [--seek SECONDS] [--frames N] "
               "[--rate 0.5|1] [--png FILE] [--untimed] [--sound] [--cycles N]\n"
               "  Opens the pair through the range streams and the engine, waits for the first frame,\n"
               "  seeks if asked, takes N frames (default 1; more than one plays at RATE) and prints\n"
               "  what it saw. --untimed decodes as fast as it can; --sound plays to the system output.\n"
               "  --cycles N first opens and closes the pair N times (to the first frame each time) and\n"
               "  prints the resident size after the first and the last cycle.\n");
  return 2;
}

// An absent seek differs from a seek to 0, hence the optional. Zero cycles means the normal run.
// The png pointer refers into argv and is not a copy.
struct PlayOptions {
  std::u16string videoUrl;
  std::u16string audioUrl;
  std::u16string referer;
  std::optional<double> seek;
  int frames = 1;
  double rate = 1.0;
  const char* png = nullptr;
  bool untimed = false;
  bool sound = false;
  int cycles = 0;
};

// The two URLs come first, then the options in any order; a repeated option keeps its last value.
// An empty result stands for any mistake, and the caller answers it with the usage text.
std::optional<PlayOptions> ParseOptions(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  PlayOptions options;
  const auto video = Utf8ToUtf16(argv[0]);
  const auto audio = Utf8ToUtf16(argv[1]);
  if (!video || !audio) return std::nullopt;
  options.videoUrl = *video;
  options.audioUrl = *audio;
  bool haveReferer = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    // An option that lacks its value fails its own test, falls through to the last else and is
    // refused there.
    const bool hasValue = i + 1 < argc;
    char* end = nullptr;
    if (option == "--referer" && hasValue) {
      const auto referer = Utf8ToUtf16(argv[++i]);
      if (!referer) return std::nullopt;
      options.referer = *referer;
      haveReferer = true;
    } else if (option == "--seek" && hasValue) {
      const double seconds = std::strtod(argv[++i], &end);
      // strtod stops at the first character it cannot use, so "12s" is caught by the end test. It
      // also accepts "inf" and "nan", which is why isfinite is needed.
      if (*end != '\0' || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
      options.seek = seconds;
    } else if (option == "--frames" && hasValue) {
      const long frames = std::strtol(argv[++i], &end, 10);
      // On overflow strtol returns the largest or smallest long, so a number too long to hold also
      // fails these limits.
      if (*end != '\0' || frames < 1 || frames > kMaxFrames) return std::nullopt;
      options.frames = static_cast<int>(frames);
    } else if (option == "--rate" && hasValue) {
      const std::string_view rate = argv[++i];
      // The text is compared, not the number, so "1.0" is refused.
      if (rate == "0.5") options.rate = 0.5;
      else if (rate == "1") options.rate = 1.0;
      else return std::nullopt;
    } else if (option == "--png" && hasValue) {
      options.png = argv[++i];
    } else if (option == "--cycles" && hasValue) {
      const long cycles = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || cycles < 1 || cycles > 10000) return std::nullopt;
      options.cycles = static_cast<int>(cycles);
    } else if (option == "--untimed") {
      options.untimed = true;
    } else if (option == "--sound") {
      options.sound = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveReferer) return std::nullopt;
  return options;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The failing stage goes to stdout in the same key=value form as the results, and the return value
// 1 becomes the exit code.
int Fail(const char* stage, HResult rc) {
  std::printf("stage=%s\nhresult=0x%08lX\n", stage, HResultBits(rc));
  return 1;
}

// Pulls until a new picture is the front frame.
HResult NextFrame(Playback& playback) {
  // kFalse means that no new picture is ready yet, so it is the one result that repeats the loop.
  // Any other result, success or error, goes back at once; running out of time gives kFail. The
  // clock is read after the pull, so at least one attempt is made.
  const Clock::time_point deadline = Clock::now() + kFrameTimeout;
  for (;;) {
    const HResult rc = playback.PullFrame();
    if (rc != hresult::kFalse) return rc;
    if (Clock::now() > deadline) return hresult::kFail;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The image writer hands over its output through this callback, possibly in several pieces, so
// each piece is appended to the vector passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* png = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  png->insert(png->end(), bytes, bytes + size);
}

bool WritePng(const VideoFrame& frame, const char* path) {
  // The cast comes first so that the whole product is computed in size_t.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(frame.width) * frame.height * 3);
  // Reads four bytes and writes three for each pixel, swapping the first and third and dropping
  // the fourth: 10, 20, 30, 255 becomes 30, 20, 10. Rows are taken as tightly packed, with no
  // padding between them.
  for (std::size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
    rgb[j] = frame.pixels[i + 2];
    rgb[j + 1] = frame.pixels[i + 1];
    rgb[j + 2] = frame.pixels[i];
  }
  std::vector<unsigned char> png;
  const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
  if (!stbi_write_png_to_func(&AppendBytes, &png, width, height, 3, rgb.data(), width * 3)) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose stands on the left so that the file is closed even after a short write. Its result
  // counts too, since buffered bytes may fail to reach the disk only then.
  return std::fclose(file) == 0 && written;
}

// The process's resident set in KiB (Linux), 0 when unknown.
long ResidentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // For a line such as "VmRSS:  5120 kB", strtol skips the blanks and stops at the unit, giving
    // 5120. Without such a line the result stays 0.
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Opens and closes the pair `cycles` times; a leak shows as a resident size that keeps growing.
int RunCycles(const PlayOptions& options, const platform::MediaEngineOptions& engineOptions) {
  auto transport = std::make_shared<folio_browser::MediaTransport>(folio_browser::Direct);
  // One Playback and one transport serve all the cycles, so whatever an Open and Close pair leaves
  // behind adds up in the same process.
  Playback playback(engineOptions);
  long first = 0;
  for (int i = 0; i < options.cycles; ++i) {
    // 120 times 10000000 is 120 seconds in the scale RunPlay uses for out.duration, where one
    // millisecond is 10000. The cycles pass this fixed value and do not read the duration from the
    // media.
    HResult rc = playback.Open(120ull * 10000000, [&](platform::MediaEngineSource& out) {
      return OpenTrackStreams(transport, options.videoUrl, options.audioUrl, options.referer, out);
    });
    if (Succeeded(rc)) rc = NextFrame(playback);
    if (rc != hresult::kOk) return Fail("cycle", rc);
    playback.Close();
    // The baseline is taken after the first close, so memory that is set up once and kept does not
    // count as growth.
    if (i == 0) first = ResidentKiB();
  }
  std::printf("cycles=%d\nrss_after_first_kib=%ld\nrss_after_last_kib=%ld\n", options.cycles, first, ResidentKiB());
  return 0;
}

}  // namespace

int RunPlay(int argc, char** argv) {
  const std::optional<PlayOptions> options = ParseOptions(argc, argv);
  if (!options) return PlayUsage();

  auto transport = std::make_shared<folio_browser::MediaTransport>(folio_browser::Direct);
  platform::MediaEngineOptions engineOptions;
  engineOptions.nullAudio = !options->sound;
  engineOptions.untimed = options->untimed;
  // Cycles replace the normal run, so the seek, frame count, rate and PNG options have no effect
  // with them.
  if (options->cycles > 0) return RunCycles(*options, engineOptions);
  Playback playback(engineOptions);
  // These keep the two streams reachable after the open callback has returned, so their statistics
  // can be read at the end.
  std::shared_ptr<platform::ByteSource> video, audio;
  std::uint64_t durationMs = 0;

  // The clock starts before the open, so first_frame_ms includes opening the streams and reading
  // the duration as well as decoding.
  const Clock::time_point start = Clock::now();
  // The duration comes from the media, as the service's documents would give it: the moov, or
  // for DASH-shaped files whose moov says 0, the sidx.
  const HResult opened = playback.Open(0, [&](platform::MediaEngineSource& out) {
    const HResult rc = OpenTrackStreams(transport, options->videoUrl, options->audioUrl, options->referer, out);
    if (Failed(rc)) return rc;
    video = out.video;
    audio = out.audio;
    // The cast is unchecked: it relies on OpenTrackStreams filling the source with RangeStream
    // objects. The statistics below rely on the same.
    const std::vector<std::uint8_t> head = static_cast<RangeStream&>(*out.video).HeadBytes(kRangeHeadSpan);
    durationMs = Mp4DurationMs(head.data(), head.size());
    // Milliseconds become units of 100 nanoseconds: 1500 ms is 15000000.
    out.duration = durationMs * 10000;
    return hresult::kOk;
  });
  if (Failed(opened)) return Fail("open", opened);

  HResult rc = NextFrame(playback);
  if (rc != hresult::kOk) return Fail("first-frame", rc);
  const long long firstFrameMs = MsSince(start);
  platform::MediaEngine& engine = *playback.Engine();

  // -1 marks a run without a seek and suppresses the seek_ms line; a measured 0 is still printed.
  long long seekMs = -1;
  if (options->seek) {
    const Clock::time_point seekStart = Clock::now();
    rc = playback.Seek(*options->seek);
    if (Failed(rc)) return Fail("seek", rc);
    // The seek time runs until the next picture arrives, not just until the Seek call returns.
    rc = NextFrame(playback);
    if (rc != hresult::kOk) return Fail("seek-frame", rc);
    seekMs = MsSince(seekStart);
  }

  // The picture already pulled counts as the first, so --frames 5 pulls four more and the default
  // of 1 never starts playback.
  int frames = 1;
  if (options->frames > 1) {
    engine.SetDefaultPlaybackRate(options->rate);
    engine.SetPlaybackRate(options->rate);
    rc = engine.Play();
    if (Failed(rc)) return Fail("play", rc);
    while (frames < options->frames) {
      rc = NextFrame(playback);
      if (rc != hresult::kOk) {
        // A track shorter than the request is not an error: the loop ends and the frames line
        // shows how many were really taken.
        if (engine.IsEnded()) break;  // the track ended before N frames
        return Fail("frame", rc);
      }
      ++frames;
    }
    // Pausing before the position is read keeps playback from running on past the last frame
    // taken.
    engine.Pause();
  }
  const long long framesMs = MsSince(start);
  const double position = engine.GetCurrentTime();

  // A reference into the playback object, still needed by WritePng, so Close has to come after the
  // PNG is written.
  const VideoFrame& frame = playback.FrontFrame();
  const RangeStreamStats videoStats = static_cast<RangeStream&>(*video).Stats();
  const RangeStreamStats audioStats = static_cast<RangeStream&>(*audio).Stats();
  std::printf("duration_ms=%llu\n", static_cast<unsigned long long>(durationMs));
  std::printf("width=%u\nheight=%u\n", frame.width, frame.height);
  std::printf("first_frame_ms=%lld\n", firstFrameMs);
  if (seekMs >= 0) std::printf("seek_ms=%lld\n", seekMs);
  // A position that is not finite prints as -1; 12.3456 seconds prints as 12346.
  std::printf("position_ms=%lld\n", std::isfinite(position) ? std::llround(position * 1000) : -1);
  std::printf("frames=%d\n", frames);
  std::printf("elapsed_ms=%lld\n", framesMs);
  std::printf("range_requests=%llu\n", static_cast<unsigned long long>(videoStats.requests + audioStats.requests));
  std::printf("bytes_fetched=%llu\n",
              static_cast<unsigned long long>(videoStats.bytesFetched + audioStats.bytesFetched));
  std::printf("video_bytes_fetched=%llu\naudio_bytes_fetched=%llu\n",
              static_cast<unsigned long long>(videoStats.bytesFetched),
              static_cast<unsigned long long>(audioStats.bytesFetched));
  // Flushed before the PNG is written, so the measurements are out even if that step fails.
  std::fflush(stdout);
  if (options->png != nullptr && !WritePng(frame, options->png)) {
    std::fprintf(stderr, "play: cannot write %s\n", options->png);
    return 1;
  }
  // The playback is closed before the transport shuts down, because its streams fetch through that
  // transport.
  playback.Close();
  transport->Shutdown();
  return 0;
}

}  // namespace lumora::tool
