// How long the addon's frame callback takes with and without the native search input, over the
// built-in catalog in a real game window under Wine. Prints figures; asserts nothing.
//
//   LUMORA_WINDOWS_PROGRAM=build/windows/tests/windows/lumora_search_input_timing.exe scripts/test-windows
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "search_input/guide_probe.h"
#include "support/fake_host.h"
#include "support/game_window.h"

namespace lumora::wintest {
namespace {

constexpr int kWarmupFrames = 200;
constexpr int kTimedFrames = 3000;
constexpr int kRounds = 2;

enum class Activity { None, Shown, Moving, Committing };

struct Scenario {
  const char* name;
  bool withWindow;  // the host's swap chain names the game window: the input attaches
  Activity activity;
};

struct Figures {
  double mean = 0;
  double median = 0;
  double p99 = 0;
  double max = 0;
};

double Microseconds(LONGLONG ticks) {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return static_cast<double>(ticks) * 1e6 / frequency;
}

// The frame callback alone, timed; the host's NewFrame and Render stay outside.
LONGLONG TimedFrame(FakeHost& host, GameWindow& game) {
  game.Pump();
  ImGui::SetCurrentContext(host.Context());
  ImGui::GetIO().MousePos = ImVec2(-1000.0f, -1000.0f);
  ImGui::NewFrame();
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceCounter(&start);
  for (const auto& [type, callback] : host.renders)
    if (type == kRenderTypeFrame) callback();
  QueryPerformanceCounter(&end);
  ImGui::SetCurrentContext(host.Context());
  ImGui::Render();
  return end.QuadPart - start.QuadPart;
}

Figures Summarise(std::vector<LONGLONG> ticks) {
  std::sort(ticks.begin(), ticks.end());
  Figures figures;
  double sum = 0;
  for (LONGLONG t : ticks) sum += Microseconds(t);
  figures.mean = sum / static_cast<double>(ticks.size());
  figures.median = Microseconds(ticks[ticks.size() / 2]);
  figures.p99 = Microseconds(ticks[ticks.size() * 99 / 100]);
  figures.max = Microseconds(ticks.back());
  return figures;
}

HWND Popup() { return FindWindowW(L"LumoraGuide.SearchInput", nullptr); }

bool ActivatePopup(FakeHost& host, GameWindow& game) {
  ImGuiWindow* panel = FindGuideWindow(host, "catalog-tree");
  if (panel == nullptr) return false;
  const std::optional<ImVec2> field = FindItem(host, game, panel->InnerRect, IdIn(panel->ID, "##search"));
  if (!field) return false;
  Click(host, game, *field);
  return game.PumpUntil([] { return Popup() != nullptr && IsWindowVisible(Popup()) && GetForegroundWindow() == Popup(); });
}

std::optional<Figures> Run(GameWindow& game, const Scenario& scenario) {
  SetForegroundWindow(game.Window());
  game.MoveClientTo(40, 60);
  game.PumpUntil([&] { return GetForegroundWindow() == game.Window(); });

  FakeHost host;
  host.Api().swapChain = game.HostSwapChain(scenario.withWindow);
  host.Load();  // no addon directory: the built-in catalog
  host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  bool ready = false;
  for (int i = 0; i < 2000 && !ready; ++i) {
    ready = RunFrame(host, game).Has(" 个");
    Sleep(5);
  }
  if (!ready) return std::nullopt;
  const bool popup = scenario.withWindow && scenario.activity != Activity::None;
  if (popup && !ActivatePopup(host, game)) return std::nullopt;

  // Another thread commits text the whole time, as fast as the edit control takes it. A space
  // filters nothing (queries are trimmed), so the tree stays the same as in the other runs.
  std::atomic<bool> stop{false};
  std::thread typist;
  if (scenario.activity == Activity::Committing) {
    HWND edit = FindWindowExW(Popup(), nullptr, L"EDIT", nullptr);
    typist = std::thread([&stop, edit] {
      while (!stop.load()) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L" "));
    });
  }

  std::vector<LONGLONG> ticks;
  ticks.reserve(kTimedFrames);
  for (int i = 0; i < kWarmupFrames + kTimedFrames; ++i) {
    if (scenario.activity == Activity::Moving) {
      // The field moves by a pixel every frame, so every frame posts the new place to the popup.
      ImGui::SetCurrentContext(host.Context());
      ImGui::SetWindowPos("###LumoraGuide", ImVec2(60.0f + static_cast<float>(i % 2), 60.0f));
    }
    const LONGLONG t = TimedFrame(host, game);
    if (i >= kWarmupFrames) ticks.push_back(t);
  }
  stop.store(true);
  if (typist.joinable()) typist.join();
  const bool popupOpen = Popup() != nullptr && IsWindowVisible(Popup());
  host.Unload();
  if (popup && !popupOpen) return std::nullopt;
  return Summarise(std::move(ticks));
}

}  // namespace
}  // namespace lumora::wintest

int main() {
  using namespace lumora::wintest;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  StandInFont font;
  GameWindow game(40, 60, 1280, 800);
  if (!font.Present() || !game.Ready()) {
    std::printf("cannot time: %s\n", font.Present() ? game.Problem().c_str() : "no CJK font");
    return 1;
  }
  const Scenario scenarios[] = {
      {"no game window: ImGui field", false, Activity::None},
      {"no game window: ImGui field, field moving", false, Activity::Moving},
      {"attached, popup never opened", true, Activity::None},
      {"attached, popup shown", true, Activity::Shown},
      {"attached, popup shown, field moving", true, Activity::Moving},
      {"attached, popup shown, popup thread committing", true, Activity::Committing},
  };
  std::printf("frame callback, guide window open over the built-in catalog; %d frames each, microseconds\n",
              kTimedFrames);
  std::printf("%-48s %9s %9s %9s %9s\n", "", "mean", "median", "p99", "max");
  int status = 0;
  for (int round = 1; round <= kRounds; ++round) {
    std::printf("round %d\n", round);
    for (const Scenario& scenario : scenarios) {
      const std::optional<Figures> figures = Run(game, scenario);
      if (!figures) {
        std::printf("%-48s could not be set up\n", scenario.name);
        status = 1;
        continue;
      }
      std::printf("%-48s %9.1f %9.1f %9.1f %9.1f\n", scenario.name, figures->mean, figures->median, figures->p99,
                  figures->max);
      std::fflush(stdout);
    }
  }
  // What Show asks of Wine besides the lock: the game window's client origin every frame, and a
  // posted message when the field moved.
  const auto timeCall = [&game](const char* name, auto call) {
    std::vector<LONGLONG> ticks;
    for (int i = 0; i < kTimedFrames; ++i) {
      LARGE_INTEGER start;
      LARGE_INTEGER end;
      QueryPerformanceCounter(&start);
      call();
      QueryPerformanceCounter(&end);
      ticks.push_back(end.QuadPart - start.QuadPart);
      game.Pump();
    }
    const Figures figures = Summarise(std::move(ticks));
    std::printf("%-48s %9.1f %9.1f %9.1f %9.1f\n", name, figures.mean, figures.median, figures.p99, figures.max);
  };
  timeCall("ClientToScreen alone", [&] {
    POINT origin{0, 0};
    ClientToScreen(game.Window(), &origin);
  });
  timeCall("PostMessageW alone", [&] { PostMessageW(game.Window(), WM_NULL, 0, 0); });
  return status;
}
