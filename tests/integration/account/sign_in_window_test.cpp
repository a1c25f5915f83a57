// Sign-in as the host runs it: the addon loaded with graphics, its own network helper
// downloaded from the scripted download server and asked to sign in, the video service's
// passport scripted. The code, texts and buttons are read from the host's ImGui context.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/ui/window_probe.h"
#include "passport_script.h"
#include "qr/qr_code.h"
#include "support/download_routes.h"
#include "support/memory_graphics.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The code as the popup drew it: the opaque white square, then one opaque black square per
// dark module, read back from the popup's draw list.
struct DrawnCode {
  bool found = false;
  int modulePixels = 0;
  std::vector<std::uint8_t> modules = std::vector<std::uint8_t>(kQrSize * kQrSize, 0);
};

bool IsRect(const ImDrawVert* v, ImU32 colour) {
  for (int i = 0; i < 4; ++i)
    if (v[i].col != colour) return false;
  return v[0].pos.y == v[1].pos.y && v[1].pos.x == v[2].pos.x && v[2].pos.y == v[3].pos.y && v[3].pos.x == v[0].pos.x;
}

DrawnCode ReadDrawnCode(ImGuiWindow* window) {
  DrawnCode code;
  const ImVector<ImDrawVert>& vertices = window->DrawList->VtxBuffer;
  int i = 0;
  ImVec2 origin;
  for (; i + 4 <= vertices.Size; ++i) {
    if (!IsRect(&vertices[i], IM_COL32_WHITE)) continue;
    origin = vertices[i].pos;
    const float side = vertices[i + 2].pos.x - origin.x;
    code.modulePixels = static_cast<int>(side / 65.0f);
    if (code.modulePixels < 1 || side != code.modulePixels * 65.0f) continue;
    code.found = true;
    i += 4;
    break;
  }
  if (!code.found) return code;
  const float s = static_cast<float>(code.modulePixels);
  for (; i + 4 <= vertices.Size; ++i) {
    if (!IsRect(&vertices[i], IM_COL32_BLACK)) continue;
    const int column = static_cast<int>((vertices[i].pos.x - origin.x) / s) - 4;
    const int row = static_cast<int>((vertices[i].pos.y - origin.y) / s) - 4;
    if (column < 0 || row < 0 || column >= kQrSize || row >= kQrSize) {
      code.found = false;
      return code;
    }
    code.modules[row * kQrSize + column] = 1;
    i += 3;
  }
  return code;
}

std::vector<std::uint8_t> Encoded(const std::string& url) {
  const QrMatrix matrix = EncodeQrCode(url);
  return std::vector<std::uint8_t>(std::begin(matrix.modules), std::end(matrix.modules));
}

ImGuiWindow* OpenPopup(TestHost& host) {
  for (ImGuiWindow* window : host.Context()->Windows)
    if (window->Active && (window->Flags & ImGuiWindowFlags_Popup) && !(window->Flags & ImGuiWindowFlags_Tooltip))
      return window;
  return nullptr;
}

class SignInWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    scratch_ = std::make_unique<ScratchDir>("sign-in");
    InstallHelperDownloadRoutes(server_, FileBytes(LUMORA_HELPER_PATH));
    passport_.Install(server_);
    ASSERT_TRUE(server_.Start(&why)) << why;
    host_ = std::make_unique<TestHost>();
    host_->SetGraphics(graphics_.Interface());
    host_->SetAddonDirectory(scratch_->Path().c_str());
    host_->Load();
    host_->PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    WaitFor("登录 B 站");
  }
  void TearDown() override {
    if (host_) host_->Unload();
    host_.reset();
    server_.Stop();
    scratch_.reset();
  }
  TestHost& Host() { return *host_; }

  // Frames until one draws `text` (at most 20 s); the frame that did.
  FrameText WaitFor(std::string_view text, FrameInput input = {}) {
    const auto end = Clock::now() + 20s;
    FrameText frame;
    while (Clock::now() < end) {
      frame = RunFrame(Host(), input);
      if (frame.Has(text)) return frame;
      std::this_thread::sleep_for(5ms);
    }
    std::string log;
    for (const LoggedLine& line : Host().logs) log += line.text + "\n";
    ADD_FAILURE() << "never drawn: " << text << "\nlast frame:\n" << frame.text << "\nlog:\n" << log;
    return frame;
  }

  // The account row's button, found by the pointer and clicked.
  void ClickAccountButton(const char* label) {
    ImGuiWindow* panel = FindGuideWindow(Host(), "catalog-tree");
    ASSERT_NE(panel, nullptr);
    const auto at = FindItem(Host(), "catalog-tree", IdIn(panel->ID, label));
    ASSERT_TRUE(at) << label;
    Click(Host(), *at);
  }

  // A button of the open popup, found by sweeping the pointer down its middle.
  void ClickPopupButton(const char* label) {
    // The popup fits its content a frame late.
    RunFrame(Host());
    RunFrame(Host());
    ImGuiWindow* popup = OpenPopup(Host());
    ASSERT_NE(popup, nullptr);
    const ImGuiID id = IdIn(popup->ID, label);
    const ImVec2 top = popup->Pos;
    const float bottom = popup->Pos.y + popup->Size.y;
    for (float y = top.y + 1.0f; y < bottom; y += 3.0f) {
      const ImVec2 at(top.x + 30.0f, y);
      RunFrame(Host(), MouseAt(at));
      if (Host().Context()->HoveredId == id) {
        Click(Host(), at);
        return;
      }
    }
    ADD_FAILURE() << "no button " << label << " in the popup";
  }

  // The guide window's close button, found along its title bar and clicked (a click beside
  // the window first closes the popup, which holds the pointer while open).
  void CloseWindow() {
    Click(Host(), ImVec2(5.0f, 790.0f));
    ImGuiWindow* window = FindGuideWindow(Host());
    ASSERT_NE(window, nullptr);
    const ImGuiID id = IdIn(window->ID, "#CLOSE");
    const float y = window->Pos.y + window->TitleBarHeight() / 2.0f;
    for (float x = window->Pos.x + window->Size.x - 1.0f; x > window->Pos.x; x -= 2.0f) {
      RunFrame(Host(), MouseAt({x, y}));
      if (Host().Context()->HoveredId == id) {
        RunFrame(Host(), MouseAt({x, y}, true));
        RunFrame(Host(), MouseAt({x, y}));
        return;
      }
    }
    ADD_FAILURE() << "no close button";
  }

  // Frames until the popup shows a code (at most 20 s).
  DrawnCode WaitForCode(const std::string& caption) {
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
      const FrameText frame = RunFrame(Host());
      ImGuiWindow* popup = OpenPopup(Host());
      if (popup != nullptr && frame.Has(caption)) {
        DrawnCode code = ReadDrawnCode(popup);
        if (code.found) return code;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "no code with the caption " << caption;
    return {};
  }

  MemoryGraphics graphics_;  // outlives the host
  ScriptedServer server_;
  PassportScript passport_;
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<ScratchDir> scratch_;
};

TEST_F(SignInWindowTest, TheCodeDrawnIsTheScanUrlPolledUntilSignedInAndTheSessionStaysInMemory) {
  passport_.SetPolls({{kPollNotScanned}, {kPollScanned}, {kPollConfirmed}});
  ClickAccountButton("登录 B 站");
  const DrawnCode code = WaitForCode("请用哔哩哔哩 App 扫码。");
  ASSERT_EQ(passport_.ScanUrls().size(), 1u);
  EXPECT_EQ(code.modules, Encoded(passport_.ScanUrls()[0]));
  EXPECT_EQ(code.modulePixels, 4);  // the popup is 300 wide: 4 pixels a module fit

  WaitForCode("已扫码，请在哔哩哔哩 App 中确认。");
  FrameText frame = WaitFor("退出 B 站登录");
  EXPECT_TRUE(frame.Has(kScriptedUserName)) << frame.text;
  EXPECT_TRUE(frame.Has("UID 4242"));
  EXPECT_TRUE(frame.Has("登录在本次插件运行有效。"));
  EXPECT_TRUE(frame.Has("B 站账号"));
  EXPECT_EQ(passport_.ScanUrls().size(), 1u);

  // Polls two seconds apart, none after the answer that signed in.
  const auto times = passport_.PollTimes();
  ASSERT_EQ(times.size(), 3u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 1900ms);

  // The options page draws the same section.
  frame = RunFrame(Host(), WithOptions());
  EXPECT_TRUE(frame.Has("UID 4242")) << frame.text;

  // Nothing of the session reached a file or the log.
  for (const LoggedLine& line : Host().logs) {
    EXPECT_EQ(line.text.find(kScriptedSessionDecoded), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(kScriptedSession), std::string::npos) << line.text;
  }
  Host().Unload();
  for (const auto& entry : fs::recursive_directory_iterator(scratch_->Path())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = FileBytes(entry.path());
    EXPECT_EQ(bytes.find(kScriptedSessionDecoded), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("fe1c0ffee5e55104"), std::string::npos) << entry.path();
  }
  // A new load starts signed out.
  Host().Load();
  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  frame = WaitFor("登录 B 站");
  EXPECT_FALSE(frame.Has("UID 4242"));
}

TEST_F(SignInWindowTest, AnExpiredCodeIsReplacedByANewOne) {
  passport_.SetPolls({{kPollExpired}, {kPollNotScanned}});
  ClickAccountButton("登录 B 站");
  const DrawnCode first = WaitForCode("请用哔哩哔哩 App 扫码。");
  const DrawnCode second = WaitForCode("二维码已过期，请重新扫码。");
  const std::vector<std::string> urls = passport_.ScanUrls();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(first.modules, Encoded(urls[0]));
  EXPECT_EQ(second.modules, Encoded(urls[1]));
  EXPECT_NE(first.modules, second.modules);
}

TEST_F(SignInWindowTest, AFailedPollOffersRetryWhichBringsANewCode) {
  passport_.SetPolls({{kPollBroken}, {kPollNotScanned}});
  ClickAccountButton("登录 B 站");
  WaitForCode("请用哔哩哔哩 App 扫码。");
  FrameText frame = WaitFor("暂时无法登录，请重试。");
  EXPECT_TRUE(frame.Has("扫码登录 B 站")) << frame.text;
  EXPECT_FALSE(ReadDrawnCode(OpenPopup(Host())).found);
  EXPECT_TRUE(HasLogLine(Host().logs, "bilibili operation=login-poll stage=api-code code=12345"));

  ClickPopupButton("扫码登录 B 站");
  const DrawnCode code = WaitForCode("请用哔哩哔哩 App 扫码。");
  ASSERT_EQ(passport_.ScanUrls().size(), 2u);
  EXPECT_EQ(code.modules, Encoded(passport_.ScanUrls()[1]));
}

TEST_F(SignInWindowTest, CancelInThePopupEndsTheSignIn) {
  passport_.SetPolls({{kPollNotScanned}});
  ClickAccountButton("登录 B 站");
  WaitForCode("请用哔哩哔哩 App 扫码。");
  ClickPopupButton("取消登录");
  EXPECT_EQ(OpenPopup(Host()), nullptr);
  const std::size_t polls = passport_.PollCount();
  const auto end = Clock::now() + 3s;
  while (Clock::now() < end) RunFrame(Host());
  EXPECT_EQ(passport_.PollCount(), polls) << "polled after the cancel";
}

// A poll the service holds for four seconds: closing the window neither waits for it nor lets
// the sign-in go on; the late answer is dropped and nothing more is asked.
TEST_F(SignInWindowTest, ClosingTheWindowDuringAPollEndsTheSignInWithoutWaiting) {
  passport_.SetPolls({{kPollNotScanned}, {kPollConfirmed, 4000}, {kPollNotScanned}});
  ClickAccountButton("登录 B 站");
  WaitForCode("请用哔哩哔哩 App 扫码。");
  const auto end = Clock::now() + 20s;
  while (passport_.PollCount() < 2 && Clock::now() < end) RunFrame(Host());
  ASSERT_EQ(passport_.PollCount(), 2u);

  const auto closing = Clock::now();
  CloseWindow();
  EXPECT_LT(Clock::now() - closing, 3s) << "closing waited for the poll";
  // The held answer arrives (it would sign in), and is dropped.
  const auto after = Clock::now() + 7s;
  while (Clock::now() < after) {
    RunFrame(Host());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(passport_.PollCount(), 2u) << "polled after the window closed";
  Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE");
  const FrameText frame = WaitFor("登录 B 站");
  EXPECT_FALSE(frame.Has("UID 4242")) << "a sign-in closed in flight completed";
}

TEST_F(SignInWindowTest, UnloadDuringAPollReturnsWithoutWaitingForIt) {
  passport_.SetPolls({{kPollNotScanned, 15000}});
  ClickAccountButton("登录 B 站");
  WaitForCode("请用哔哩哔哩 App 扫码。");
  const auto end = Clock::now() + 20s;
  while (passport_.PollCount() < 1 && Clock::now() < end) RunFrame(Host());
  ASSERT_EQ(passport_.PollCount(), 1u);
  const auto unloading = Clock::now();
  Host().Unload();
  EXPECT_LT(Clock::now() - unloading, 5s) << "unload waited for the held poll";
  host_.reset();
}

}  // namespace
}  // namespace lumora::test
