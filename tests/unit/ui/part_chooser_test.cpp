// The part chooser under the video details, drawn in a real ImGui frame: choosing a part, and
// a frame that throws half-way (an allocation failing) still ending every Begin and push.
//
// This suite replaces the global operator new so that a test can make the n-th allocation of
// its own thread fail; unarmed, it is plain malloc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "playback/preview.h"
#include "ui/guide_state.h"
#include "ui/video_details.h"

namespace {
thread_local long t_allocationsUntilFailure = 0;  // 0: never fail
}

void* operator new(std::size_t size) {
  if (t_allocationsUntilFailure > 0 && --t_allocationsUntilFailure == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace lumora {
namespace {

// A headless ImGui context; the details are drawn inside a host window of 600 x 500.
class DetailsFrame : public ::testing::Test {
 protected:
  DetailsFrame() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ResetGuideState();
    ResetPreviewState();
    GuideRecord detail;
    detail.title = "A guide";
    detail.bvid = "BV1inbpduyyu";
    // Titles long enough that each label is an allocation of its own.
    for (std::uint32_t partNo : {1u, 2u, 3u})
      detail.parts.push_back({partNo, "Part title long enough to leave the small string " + std::to_string(partNo)});
    Guide().videoDetail = detail;
  }
  ~DetailsFrame() override {
    ResetPreviewState();
    ResetGuideState();
    ImGui::DestroyContext(context_);
  }

  void BeginHostWindow(ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(600.0f, 500.0f));
    ImGui::Begin("host");
  }
  void EndHostWindow() {
    ImGui::End();
    ImGui::Render();
  }
  void Frame(ImVec2 mouse = ImVec2(-100.0f, -100.0f), bool down = false) {
    BeginHostWindow(mouse, down);
    DrawVideoDetails();
    EndHostWindow();
  }

  // Opens the part list as a click on the chooser would; returns the centre of row `row`.
  ImVec2 OpenPartList(int row) {
    BeginHostWindow(ImVec2(-100.0f, -100.0f), false);
    OpenPartListNow();
    DrawVideoDetails();
    EndHostWindow();
    Frame();  // a list is placed and sized in the frame after it appears
    ImGuiContext& g = *GImGui;
    EXPECT_EQ(g.OpenPopupStack.Size, 1);
    if (g.OpenPopupStack.Size != 1 || g.OpenPopupStack[0].Window == nullptr) return ImVec2(-100.0f, -100.0f);
    const ImGuiWindow* list = g.OpenPopupStack[0].Window;
    const float rowStep = g.FontSize + g.Style.ItemSpacing.y;
    return ImVec2(list->DC.CursorStartPos.x + 20.0f, list->DC.CursorStartPos.y + rowStep * row + g.FontSize / 2.0f);
  }
  // Inside the host window, before the details are drawn.
  static void OpenPartListNow() { ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##part"))); }
  void Click(ImVec2 at) {
    Frame(at, false);
    Frame(at, true);
    Frame(at, false);
  }

  ImGuiContext* context_ = nullptr;
};

TEST_F(DetailsFrame, ChoosingAPartAsksForItsPreview) {
  struct Case {
    const char* name;
    bool previewRunning;
    int row;
    std::uint64_t selected;
    bool open;
    bool stop;
  };
  const Case cases[] = {
      {"another part, nothing playing", false, 1, 1, true, false},
      {"another part while a preview runs", true, 2, 2, true, true},
      {"the part already chosen", true, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guide().selectedPart = 0;
    ResetPreviewState();
    if (c.previewRunning) Preview().previewTransport = std::make_shared<folio_browser::MediaTransport>(folio_browser::SystemProxy);
    Click(OpenPartList(c.row));
    EXPECT_EQ(Guide().selectedPart, c.selected);
    EXPECT_EQ(Preview().openRequested, c.open);
    EXPECT_EQ(Preview().stopRequested, c.stop);
    ImGui::ClosePopupsOverWindow(nullptr, false);
  }
}

struct StackSizes {
  int windows, colours, styleVariables, fonts, ids, wrapPositions, popups;
  bool operator==(const StackSizes&) const = default;
};

StackSizes CurrentStacks() {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  return {g.CurrentWindowStack.Size, g.ColorStack.Size,     g.StyleVarStack.Size,
          g.FontStack.Size,          window->IDStack.Size,  window->DC.TextWrapPosStack.Size,
          g.BeginPopupStack.Size};
}

void IgnoreRecovery(void*, const char*, ...) {}

// Every allocation of the details' drawing fails once, in turn, with the part list open.
TEST_F(DetailsFrame, AThrowMidFrameStillEndsWhatWasBegun) {
  OpenPartList(0);
  int throwing = 0;
  for (long failAt = 1; failAt < 1000; ++failAt) {
    BeginHostWindow(ImVec2(-100.0f, -100.0f), false);
    // A frame that failed before reaching the list closed it: open it again.
    OpenPartListNow();
    const StackSizes before = CurrentStacks();
    bool threw = false;
    t_allocationsUntilFailure = failAt;
    try {
      DrawVideoDetails();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    t_allocationsUntilFailure = 0;
    const StackSizes after = CurrentStacks();
    EXPECT_TRUE(after == before) << "allocation " << failAt << " failed: windows " << before.windows << "->"
                                 << after.windows << ", colours " << before.colours << "->" << after.colours
                                 << ", ids " << before.ids << "->" << after.ids << ", wrap "
                                 << before.wrapPositions << "->" << after.wrapPositions << ", popups "
                                 << before.popups << "->" << after.popups;
    if (!(after == before)) ImGui::ErrorCheckEndFrameRecover(&IgnoreRecovery);
    else ImGui::End();
    ImGui::Render();
    if (!threw) break;
    ++throwing;
  }
  // The drawing allocates inside the open list: the sweep reached it.
  EXPECT_GT(throwing, 3);
}

}  // namespace
}  // namespace lumora
