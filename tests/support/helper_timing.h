// The paired samples behind the helper's timing figures, shared by the Linux benchmark and the
// Windows timing program: a range read through a helper beside the same read by a transport,
// and a frame round trip through a pipe pair beside a plain copy of the same bytes. Each pair is
// taken back to back so that load from elsewhere hits both sides alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helper/helper_channel.h"
#include "helper/wire_messages.h"
#include "platform/pipes.h"
#include "transport/media_transport.h"

namespace lumora::test {

struct PairedSample {
  bool ok = false;
  double firstMs = 0;
  double secondMs = 0;
};

inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double MedianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// firstMs: the range through the helper; secondMs: the same range read by `transport`. `reply`
// is kept between samples, as the supervisor keeps one per media helper.
inline PairedSample TimeRangeReads(HelperProcess& helper, HelperReply& reply, folio_browser::MediaTransport& transport,
                                   const std::u16string& url, const std::u16string& referer, std::uint64_t first,
                                   std::uint64_t last) {
  const std::uint64_t size = last - first + 1;
  PairedSample sample;
  auto start = std::chrono::steady_clock::now();
  if (ExchangeFrames(helper, EncodeRangeReadRequest(folio_browser::Direct, url, referer, first, last), reply) !=
      ExchangeFailure::None)
    return sample;
  const auto outcome = DecodeRangeReadResponse(reply.response);
  sample.firstMs = MsSince(start);
  if (!outcome || outcome->status != 206 || outcome->body.size() != size) return sample;

  start = std::chrono::steady_clock::now();
  auto read = std::make_shared<folio_browser::MediaRead>();
  read->url = url;
  read->referer = referer;
  read->first = first;
  read->last = last;
  read->generation = transport.CurrentGeneration();
  if (!transport.Submit(read)) return sample;
  read->Wait();
  sample.secondMs = MsSince(start);
  sample.ok = read->status == 206 && read->body.size() == size;
  return sample;
}

inline bool ReadAll(platform::PipeHandle pipe, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    std::size_t got = 0;
    if (!platform::ReadPipe(pipe, data, size, got)) return false;
    data += got;
    size -= got;
  }
  return true;
}

// Two pipe pairs with an echo on their far side, as a helper would sit there: one frame in and
// the same frame out on the framed pair, the same byte count in and out on the plain pair. One
// echo thread serves both in turn, as the samples are taken: two echo threads would each find
// their own place on the cores, and the ratio would measure that.
class EchoLoops {
 public:
  explicit EchoLoops(std::size_t frameSize) : frameSize_(frameSize) {
    for (Loop* loop : {&framed_, &plain_}) {
      platform::CreatePipePair(loop->request, kRequestPipeBuffer);
      platform::CreatePipePair(loop->reply, kReplyPipeBuffer);
    }
    echo_ = std::thread([this] {
      WireBytes frame;
      std::vector<std::uint8_t> bytes(frameSize_);
      while (ReadFrame(framed_.request.read, frame, 0) && WriteFrame(framed_.reply.write, frame) &&
             ReadAll(plain_.request.read, bytes.data(), bytes.size()) &&
             WriteAll(plain_.reply.write, bytes.data(), bytes.size())) {
      }
    });
  }
  ~EchoLoops() {
    // The echo ends whether it waits to read (its input closes) or to write (its reader is gone).
    for (Loop* loop : {&framed_, &plain_}) {
      platform::ClosePipe(loop->request.write);
      platform::ClosePipe(loop->reply.read);
    }
    echo_.join();
    for (Loop* loop : {&framed_, &plain_}) {
      platform::ClosePipe(loop->request.read);
      platform::ClosePipe(loop->reply.write);
    }
  }
  EchoLoops(const EchoLoops&) = delete;
  EchoLoops& operator=(const EchoLoops&) = delete;

  // firstMs: `payload` (frameSize bytes) framed there and back, read with a deadline as the
  // addon reads replies; secondMs: the same bytes copied there and back.
  PairedSample RoundTrip(const WireBytes& payload) {
    PairedSample sample;
    auto start = std::chrono::steady_clock::now();
    if (!WriteFrame(framed_.request.write, payload) ||
        !ReadFrame(framed_.reply.read, framedBack_, TickCount() + kLogFrameDeadlineMs) ||
        framedBack_.size() != frameSize_)
      return sample;
    sample.firstMs = MsSince(start);
    plainBack_.resize(frameSize_);
    start = std::chrono::steady_clock::now();
    if (!WriteAll(plain_.request.write, payload.data(), payload.size()) ||
        !ReadAll(plain_.reply.read, plainBack_.data(), plainBack_.size()))
      return sample;
    sample.secondMs = MsSince(start);
    sample.ok = true;
    return sample;
  }

 private:
  struct Loop {
    platform::PipePair request;
    platform::PipePair reply;
  };
  std::size_t frameSize_;
  Loop framed_;
  Loop plain_;
  WireBytes framedBack_;
  std::vector<std::uint8_t> plainBack_;
  std::thread echo_;
};

}  // namespace lumora::test
