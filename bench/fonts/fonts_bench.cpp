// The font set's costs: the glyph atlas build at load, the upload to a new device, and the
// check every frame makes.
#include <benchmark/benchmark.h>

#include "imgui.h"
#include "platform/graphics.h"
#include "shell/fonts.h"
#include "support/memory_graphics.h"

namespace {

using lumora::test::MemoryGraphics;

class ImGuiScope {
 public:
  ImGuiScope() : context_(ImGui::CreateContext()) {}
  ~ImGuiScope() {
    lumora::ReleaseFonts();
    ImGui::DestroyContext(context_);
  }

 private:
  ImGuiContext* context_;
};

void BM_LoadFonts(benchmark::State& state) {
  ImGuiScope imgui;
  for (auto _ : state) {
    if (!lumora::LoadFonts()) {
      state.SkipWithError("no system CJK font");
      break;
    }
  }
}

// A new device each time: the RGBA conversion is done once, so this is the copy to the device.
void BM_UploadToNewDevice(benchmark::State& state) {
  ImGuiScope imgui;
  if (!lumora::LoadFonts()) {
    state.SkipWithError("no system CJK font");
    return;
  }
  MemoryGraphics graphics;
  for (auto _ : state) {
    graphics.ReplaceDevice();
    const auto device = lumora::platform::GraphicsDevice::FromSwapChain(graphics.Interface());
    benchmark::DoNotOptimize(lumora::EnsureFontTexture(device));
  }
  lumora::ReleaseFonts();
}

// Every frame of both render callbacks: the device from the swap chain and the check.
void BM_EnsureFontTextureEachFrame(benchmark::State& state) {
  ImGuiScope imgui;
  if (!lumora::LoadFonts()) {
    state.SkipWithError("no system CJK font");
    return;
  }
  MemoryGraphics graphics;
  lumora::EnsureFontTexture(lumora::platform::GraphicsDevice::FromSwapChain(graphics.Interface()));
  for (auto _ : state) {
    const auto device = lumora::platform::GraphicsDevice::FromSwapChain(graphics.Interface());
    benchmark::DoNotOptimize(lumora::EnsureFontTexture(device));
  }
  lumora::ReleaseFonts();
}

BENCHMARK(BM_LoadFonts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadToNewDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureFontTextureEachFrame);

}  // namespace
