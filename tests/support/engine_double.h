// A media engine double for the preview and the player: the state a test scripts (ready state,
// time, duration, paused, ended, errors, picture size) and the calls the window made on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/media_engine.h"

namespace lumora::test {

// Shared between a test and the EngineDouble that reads and changes it, so the recorded calls can
// still be read after the engine is destroyed. Code that touches fields directly while another
// thread may use the engine must hold `lock`, but must let go of it before Called or CallCount,
// which take it themselves.
struct EngineScript {
  mutable std::mutex lock;
  std::uint16_t readyState = platform::kReadyHaveEnoughData;
  double duration = 120.0;
  double time = 0.0;
  bool paused = true;
  bool ended = false;
  bool seeking = false;
  double rate = 1.0;
  double defaultRate = 1.0;
  double volume = 1.0;
  bool muted = false;
  HResult error = hresult::kOk;      // what GetError and TransferFrame report
  HResult playResult = hresult::kOk;  // what Play answers
  std::uint32_t width = 64;
  std::uint32_t height = 36;
  int transfers = 0;
  bool shutDown = false;
  std::vector<std::string> calls;  // "play", "pause", "seek 75.000", "rate 0.500", ...

  // Whether a call was made, by its text's start.
  bool Called(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(lock);
    // Only the start has to match: "seek" finds "seek 75.000", while "rate" does not find
    // "default-rate 0.500". An empty prefix matches any recorded call.
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) == 0) return true;
    return false;
  }
  int CallCount(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(lock);
    int count = 0;
    for (const std::string& call : calls)
      if (call.rfind(prefix, 0) == 0) ++count;
    return count;
  }
};

class EngineDouble final : public platform::MediaEngine {
 public:
  explicit EngineDouble(std::shared_ptr<EngineScript> script) : s_(std::move(script)) {}
  // Destruction goes through Shutdown, so "shutdown" is recorded even when the owner never asked
  // for it, and still only once when it did.
  ~EngineDouble() override { Shutdown(); }

  std::uint16_t GetReadyState() override { return Read(&EngineScript::readyState); }
  bool IsSeeking() override { return Read(&EngineScript::seeking); }
  double GetCurrentTime() override { return Read(&EngineScript::time); }
  double GetDuration() override { return Read(&EngineScript::duration); }
  bool IsPaused() override { return Read(&EngineScript::paused); }
  bool IsEnded() override { return Read(&EngineScript::ended); }
  double GetPlaybackRate() override { return Read(&EngineScript::rate); }

  HResult SetPlaybackRate(double rate) override {
    return Write("rate", rate, [&](EngineScript& s) { s.rate = rate; });
  }
  HResult SetDefaultPlaybackRate(double rate) override {
    return Write("default-rate", rate, [&](EngineScript& s) { s.defaultRate = rate; });
  }
  // Does not go through Write because it can fail: the attempt is recorded first, then a scripted
  // failure returns with `paused` and `ended` unchanged.
  HResult Play() override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->calls.push_back("play");
    if (Failed(s_->playResult)) return s_->playResult;
    s_->paused = false;
    s_->ended = false;
    return hresult::kOk;
  }
  HResult Pause() override {
    return Write("pause", -1.0, [](EngineScript& s) { s.paused = true; });
  }
  HResult SetVolume(double volume) override {
    return Write("volume", volume, [&](EngineScript& s) { s.volume = volume; });
  }
  HResult SetMuted(bool muted) override {
    return Write(muted ? "muted" : "unmuted", -1.0, [&](EngineScript& s) { s.muted = muted; });
  }
  // The new time holds at once, with no clamp to `duration`; `seeking` stays as the test scripted
  // it.
  HResult SetCurrentTime(double seconds) override {
    return Write("seek", seconds, [&](EngineScript& s) {
      s.time = seconds;
      s.ended = false;
    });
  }
  HResult GetError() override { return Read(&EngineScript::error); }

  // A picture of the scripted size whose colour follows the time, while there is current data.
  HResult TransferFrame(platform::VideoFrame& frame) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    if (Failed(s_->error)) return s_->error;
    // Too little data gives kFalse, with the frame untouched and the transfer not counted.
    if (s_->readyState < platform::kReadyHaveCurrentData) return hresult::kFalse;
    ++s_->transfers;
    frame.width = s_->width;
    frame.height = s_->height;
    frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 0xFF);
    // Whole seconds pick the shade: 12.7 s gives 120, and 30 s gives 300 % 256 = 44. Only the
    // first byte of each pixel takes it; the other three stay 0xFF.
    const auto shade = static_cast<std::uint8_t>(static_cast<int>(s_->time) * 10 % 256);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) frame.pixels[i] = shade;
    return hresult::kOk;
  }

  void Shutdown() override {
    std::lock_guard<std::mutex> hold(s_->lock);
    if (!s_->shutDown) s_->calls.push_back("shutdown");
    s_->shutDown = true;
  }

 private:
  template <typename T>
  T Read(T EngineScript::*field) const {
    std::lock_guard<std::mutex> hold(s_->lock);
    return (*s_).*field;
  }
  // Records the call and applies the change under one lock, so a test never sees one without the
  // other. `change` must not call Read or Write, which would lock again. A negative value means no
  // number in the text: -1.0 with "pause" records just "pause", while 0.5 with "rate" records
  // "rate 0.500".
  template <typename Change>
  HResult Write(const char* name, double value, Change change) {
    std::lock_guard<std::mutex> hold(s_->lock);
    std::string call = name;
    if (value >= 0.0) {
      char number[32];
      std::snprintf(number, sizeof number, " %.3f", value);
      call += number;
    }
    s_->calls.push_back(call);
    change(*s_);
    return hresult::kOk;
  }

  std::shared_ptr<EngineScript> s_;
};

}  // namespace lumora::test
