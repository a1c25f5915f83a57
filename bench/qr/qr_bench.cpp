// One encode of a sign-in address, ours beside Nayuki's qrcodegen held to the same fixed
// choices (version 10, level L, byte mode, mask 0, no level boost).
#include <benchmark/benchmark.h>

#include <qrcodegen/qrcodegen.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "qr/qr_code.h"

namespace {

// A scan address padded out to the given length (271 is the most a code holds).
std::string Address(std::size_t length) {
  std::string text = "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key=";
  for (std::size_t i = 0; text.size() < length; ++i) text += "0123456789abcdef"[(i * 7) % 16];
  text.resize(length);
  return text;
}

void BM_EncodeQrCode(benchmark::State& state) {
  const std::string text = Address(static_cast<std::size_t>(state.range(0)));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (auto _ : state) {
    lumora::QrMatrix matrix = lumora::EncodeQrCode(bytes, text.size());
    benchmark::DoNotOptimize(matrix);
  }
}

void BM_QrcodegenEncode(benchmark::State& state) {
  const std::string text = Address(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  for (auto _ : state) {
    qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                                qrcodegen::QrCode::Ecc::LOW, 10, 10, 0, false);
    benchmark::DoNotOptimize(code);
  }
}

BENCHMARK(BM_EncodeQrCode)->Arg(271)->Arg(120);
BENCHMARK(BM_QrcodegenEncode)->Arg(271)->Arg(120);

}  // namespace
