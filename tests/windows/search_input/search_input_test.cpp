// The native search input over a real game window under Wine: the addon is loaded by the fake
// host with the game's swap chain, the tests click the ImGui search field, type into the popup's
// edit control with the window messages a keyboard or an input method sends, and read the
// filtered tree back from the frames.
#include <windows.h>
#include <imm.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include "catalog/catalog_document.h"
#include "guide_probe.h"
#include "support/scratch_dir.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

constexpr wchar_t kPopupClass[] = L"LumoraGuide.SearchInput";
constexpr int kOriginX = 40;
constexpr int kOriginY = 60;
constexpr int kGameWidth = 1280;
constexpr int kGameHeight = 800;

std::string CollectionId(int n) { return "bilibili-7390215846-c-" + std::to_string(n); }
std::string Slug(int collection, int n) {
  return "bilibili-bv1" + std::string(8, static_cast<char>('a' + collection)) + std::to_string(n);
}

// Latin words in two collections, Chinese ones in two, and no title with both "guardian" and
// "攻略".
CatalogSnapshot TestCatalog() {
  CatalogSnapshot catalog;
  catalog.categories = {{CollectionId(1), "Raid 攻略", 2}, {CollectionId(2), "碎层 Fractals", 2},
                        {CollectionId(3), "世界之战", 1}};
  catalog.entries[CollectionId(1)] = {{Slug(1, 1), "Vale Guardian 速通", 0}, {Slug(1, 2), "Gorseval 机制", 0}};
  catalog.entries[CollectionId(2)] = {{Slug(2, 1), "Deepstone 深石", 0}, {Slug(2, 2), "攻城 guardian build", 0}};
  catalog.entries[CollectionId(3)] = {{Slug(3, 1), "攻城器械入门", 0}};
  catalog.checkedAt = static_cast<std::int64_t>(std::time(nullptr));
  return catalog;
}

std::string Narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

HWND Popup() { return FindWindowW(kPopupClass, nullptr); }
HWND EditOf(HWND popup) { return popup == nullptr ? nullptr : FindWindowExW(popup, nullptr, L"EDIT", nullptr); }

HWND FocusOfThreadOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// Another program's window, for taking the foreground away from the game.
class OtherWindow {
 public:
  OtherWindow() {
    window_ = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW, 900, 700, 200, 120, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  ~OtherWindow() { DestroyWindow(window_); }
  HWND Window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

class SearchInputTest : public testing::Test {
 protected:
  // One game for the whole suite, as the addon is loaded and unloaded in one running game.
  static void SetUpTestSuite() {
    font_ = new StandInFont();
    game_ = new GameWindow(kOriginX, kOriginY, kGameWidth, kGameHeight);
  }
  static void TearDownTestSuite() {
    delete game_;
    game_ = nullptr;
    delete font_;
    font_ = nullptr;
  }

  void SetUp() override {
    if (!font_->Present()) GTEST_SKIP() << "no CJK font to stand in for msyh.ttc";
    if (!game_->Ready()) GTEST_SKIP() << game_->Problem();
    game_->MoveClientTo(kOriginX, kOriginY);
    SetForegroundWindow(game_->Window());
    ASSERT_TRUE(WaitForeground(game_->Window()));
    test::WriteText(directory_.Path() / "catalog-v1.json", WriteCatalogCacheDocument(TestCatalog()));
  }

  void TearDown() override { host_.reset(); }

  // Loads the addon, opens the guide window and waits until the catalog store's first refresh
  // has ended. Without a catalog server the refresh fails and the test catalog from the cache
  // stays; inside the sandbox the scripted server's routes answer with an empty collection list,
  // which replaces it.
  void Load(bool withWindow = true) {
    host_ = std::make_unique<FakeHost>();
    host_->Api().swapChain = game_->HostSwapChain(withWindow);
    host_->SetAddonDirectory(Narrow(directory_.Path().wstring()).c_str());
    host_->Load();
    host_->PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    FrameText frame;
    for (int i = 0; i < 2000; ++i) {
      frame = Frame();
      if (frame.Has("暂无选集") || (frame.Has("3 个") && test::HasLogLine(host_->logs, "stage=refresh-failed"))) break;
      Sleep(10);
    }
    testCatalog_ = frame.Has("3 个");
    ASSERT_TRUE(testCatalog_ || frame.Has("暂无选集")) << frame.text;
  }

  // What a frame filtered by: the ImGui field shows the search text (or its hint when empty);
  // with the test catalog in place, the rows show which titles matched.
  void ExpectFilter(const FrameText& frame, const std::string& query, std::initializer_list<const char*> shown,
                    std::initializer_list<const char*> hidden, const std::string& context = "") {
    const std::string field = "{ " + (query.empty() ? std::string("搜索选集 / 视频") : query) + " }";
    EXPECT_TRUE(frame.Has(field)) << context << " expected " << field << " in\n" << frame.text;
    if (!testCatalog_) return;
    for (const char* title : shown) EXPECT_TRUE(frame.Has(title)) << context << " " << title << "\n" << frame.text;
    for (const char* title : hidden) EXPECT_FALSE(frame.Has(title)) << context << " " << title;
  }

  FakeHost& Host() { return *host_; }
  GameWindow& Game() { return *game_; }
  FrameText Frame(const FrameInput& input = {}) { return RunFrame(*host_, *game_, input); }

  // A point inside the ImGui search field, found once per layout.
  ImVec2 SearchField() {
    ImGuiWindow* panel = FindGuideWindow(Host(), "catalog-tree");
    EXPECT_NE(panel, nullptr);
    if (panel == nullptr) return {};
    const std::optional<ImVec2> at = FindItem(Host(), Game(), panel->InnerRect, IdIn(panel->ID, "##search"));
    EXPECT_TRUE(at.has_value());
    return at.value_or(ImVec2());
  }

  FrameText ClickSearch() {
    field_ = SearchField();
    return Click(Host(), Game(), field_);
  }

  bool ShownAndFocused() {
    HWND popup = Popup();
    return popup != nullptr && IsWindowVisible(popup) && GetForegroundWindow() == popup &&
           FocusOfThreadOf(popup) == EditOf(popup);
  }
  bool WaitShown() {
    return Game().PumpUntil([&] { return ShownAndFocused(); });
  }
  bool WaitHidden() {
    return Game().PumpUntil([&] {
      HWND popup = Popup();
      return popup == nullptr || !IsWindowVisible(popup);
    });
  }
  // For checks that something does not happen: time for the popup's thread to act if it would.
  void PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
      Game().Pump();
      Sleep(5);
    }
  }
  // Foreground changes reach the thread of the window that gains or loses it through its
  // message queue, so they are waited for.
  bool WaitForeground(HWND window) {
    return Game().PumpUntil([&] { return GetForegroundWindow() == window; });
  }
  // Clicks the field and waits until the popup has the keyboard. Without a window manager,
  // Wine's X11 driver may still deliver a late focus event to the game window a moment after
  // the popup took the foreground, which deactivates (and so hides) the popup: the click is
  // repeated then, as a player would.
  void Activate() {
    bool settled = false;
    for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
      ClickSearch();
      if (!WaitShown()) continue;
      PumpFor(150);
      settled = ShownAndFocused();
    }
    ASSERT_TRUE(settled) << "popup " << Popup() << " foreground " << GetForegroundWindow();
  }

  // Characters as the keyboard (or an input method's result) delivers them to the edit control.
  void Type(std::wstring_view text) {
    HWND edit = EditOf(Popup());
    ASSERT_NE(edit, nullptr);
    for (wchar_t unit : text) SendMessageW(edit, WM_CHAR, unit, 1);
  }
  void SendToEdit(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    SendMessageW(EditOf(Popup()), message, wParam, lParam);
  }
  std::wstring EditText() {
    wchar_t text[300] = {};
    GetWindowTextW(EditOf(Popup()), text, 300);
    return text;
  }
  RECT PopupRect() {
    RECT rect{};
    GetWindowRect(Popup(), &rect);
    return rect;
  }

  static StandInFont* font_;
  static GameWindow* game_;
  test::ScratchDir directory_{"search-input"};
  std::unique_ptr<FakeHost> host_;
  ImVec2 field_;
  bool testCatalog_ = false;
};

StandInFont* SearchInputTest::font_ = nullptr;
GameWindow* SearchInputTest::game_ = nullptr;

TEST_F(SearchInputTest, TypedLatinTextFiltersTheCatalog) {
  Load();
  FrameText frame = Frame();
  ExpectFilter(frame, "", {"Raid 攻略", "世界之战"}, {});
  EXPECT_EQ(Popup(), nullptr) << "no window before the first click";

  Activate();
  // Over the field: the click point lies inside, the height is the field's (font 16 + 2 x 6).
  const RECT rect = PopupRect();
  const POINT origin = Game().ClientOrigin();
  const LONG clickX = origin.x + static_cast<LONG>(field_.x);
  const LONG clickY = origin.y + static_cast<LONG>(field_.y);
  EXPECT_TRUE(clickX >= rect.left && clickX < rect.right && clickY >= rect.top && clickY < rect.bottom)
      << rect.left << "," << rect.top << " " << rect.right << "," << rect.bottom << " click " << clickX << ","
      << clickY;
  EXPECT_NEAR(rect.bottom - rect.top, 28, 1);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(EditOf(Popup()), WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  ASSERT_NE(GetObjectW(font, sizeof logFont, &logFont), 0);
  EXPECT_EQ(logFont.lfHeight, -16);
  EXPECT_STREQ(logFont.lfFaceName, L"Microsoft YaHei UI");
  // A Latin keyboard layout (all Wine offers here) leaves the input method closed.
  HIMC context = ImmGetContext(EditOf(Popup()));
  ASSERT_NE(context, nullptr);
  EXPECT_FALSE(ImmGetOpenStatus(context));
  ImmReleaseContext(EditOf(Popup()), context);

  Type(L"  GUARDIAN ");
  frame = Frame();
  ExpectFilter(frame, "  GUARDIAN ", {"Vale Guardian 速通", "攻城 guardian build"}, {"Gorseval", "世界之战"});
  EXPECT_TRUE(ShownAndFocused());

  for (int i = 0; i < 11; ++i) Type(L"\b");
  frame = Frame();
  ExpectFilter(frame, "", {"世界之战"}, {});
}

TEST_F(SearchInputTest, CompositionReachesTheFilterWhenItEnds) {
  Load();
  Activate();
  SendToEdit(WM_IME_STARTCOMPOSITION);
  Type(L"攻城");
  SendToEdit(WM_CHAR, VK_RETURN);  // belongs to the input method while it composes
  FrameText frame = Frame();
  ExpectFilter(frame, "", {"Raid 攻略"}, {}, "composition text is not committed");
  EXPECT_TRUE(ShownAndFocused());

  SendToEdit(WM_IME_ENDCOMPOSITION);
  frame = Frame();
  ExpectFilter(frame, "攻城", {"攻城器械入门", "攻城 guardian build"}, {"Raid 攻略"});
  EXPECT_EQ(EditText(), L"攻城");
}


TEST_F(SearchInputTest, EnterAndEscapeEndTheTypingAndGiveTheGameTheKeyboard) {
  Load();
  const struct {
    wchar_t key;
    const wchar_t* typed;
    const char* query;
    const char* shown;
    const char* hidden;
  } cases[] = {
      {VK_RETURN, L"gorse", "gorse", "Gorseval 机制", "Deepstone"},
      {VK_ESCAPE, L"deep", "deep", "Deepstone 深石", "Gorseval"},
  };
  for (const auto& c : cases) {
    Activate();
    SetWindowTextW(EditOf(Popup()), c.typed);  // replaces the text; the change commits it
    SendToEdit(WM_CHAR, c.key);
    EXPECT_TRUE(WaitHidden()) << c.typed;
    EXPECT_TRUE(WaitForeground(Game().Window())) << c.typed;
    ExpectFilter(Frame(), c.query, {c.shown}, {c.hidden}, c.query);
  }
}

TEST_F(SearchInputTest, ClickElsewhereKeepsTheTextAndLeavesTheFocusThere) {
  Load();
  OtherWindow other;
  Activate();
  Type(L"deep");
  SendToEdit(WM_IME_STARTCOMPOSITION);
  Type(L"x");  // an open composition is not committed by the click either
  SetForegroundWindow(other.Window());
  EXPECT_TRUE(WaitHidden());
  EXPECT_TRUE(WaitForeground(other.Window()));
  ExpectFilter(Frame(), "deep", {"Deepstone 深石"}, {"Gorseval"});
}

TEST_F(SearchInputTest, ActivationOutsideTheGameDoesNothing) {
  Load();
  OtherWindow other;
  ASSERT_TRUE(SetForegroundWindow(other.Window()));
  ASSERT_TRUE(WaitForeground(other.Window()));
  ClickSearch();
  PumpFor(500);
  EXPECT_TRUE(Popup() == nullptr || !IsWindowVisible(Popup()));
  EXPECT_EQ(GetForegroundWindow(), other.Window());

  // Back in the game, the same click works.
  ASSERT_TRUE(SetForegroundWindow(Game().Window()));
  ASSERT_TRUE(WaitForeground(Game().Window()));
  Activate();
}

// Waits without running the game's message loop: under Wine without a window manager, X11
// focus events that reach the game window's thread can take the foreground back from the popup,
// which Windows would not do here.
template <typename Done>
bool WaitWithoutPumping(Done done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

TEST_F(SearchInputTest, FollowsTheFieldAndTheGameWindow) {
  Load();
  Activate();

  // A narrower guide window gives a narrower catalog column and field; the shown popup follows
  // on the next frame.
  ImGui::SetCurrentContext(Host().Context());
  ImGui::SetWindowSize("###LumoraGuide", ImVec2(700.0f, 600.0f));
  FrameInput noPump;
  noPump.pump = false;
  Frame(noPump);
  Frame(noPump);
  ImGuiWindow* panel = FindGuideWindow(Host(), "catalog-tree");
  ASSERT_NE(panel, nullptr);
  const int expectedWidth = static_cast<int>(panel->ContentRegionRect.Max.x) -
                            static_cast<int>(panel->ContentRegionRect.Min.x);
  EXPECT_TRUE(WaitWithoutPumping([&] {
    const RECT now = PopupRect();
    return std::abs((now.right - now.left) - expectedWidth) <= 1;
  })) << "width " << PopupRect().right - PopupRect().left << ", field " << expectedWidth;

  // The game window moves. Wine's X11 driver, without a window manager, takes the foreground
  // from the popup when a window moves (to the desktop, at times), so what is checked here is
  // the next click back in the game: the popup goes over the field at its new place.
  const RECT before = PopupRect();
  const POINT origin = Game().ClientOrigin();
  Game().MoveClientTo(origin.x + 37, origin.y + 23);
  Frame();
  SetForegroundWindow(Game().Window());
  ASSERT_TRUE(WaitForeground(Game().Window()));
  Activate();
  const RECT after = PopupRect();
  EXPECT_EQ(after.left, before.left + 37);
  EXPECT_EQ(after.top, before.top + 23);
  EXPECT_EQ(after.right, before.right + 37);
  EXPECT_EQ(after.bottom, before.bottom + 23);
}

TEST_F(SearchInputTest, HidesWithTheGuideWindowAndShowsAgainOnTheNextClick) {
  Load();
  ImGuiWindow* guide = FindGuideWindow(Host(), nullptr);
  ASSERT_NE(guide, nullptr);
  const struct {
    const char* name;
    std::function<void()> hide;
    std::function<void()> restore;
  } cases[] = {
      {"collapsed",
       [&] {
         ImGui::SetCurrentContext(Host().Context());
         ImGui::SetWindowCollapsed("###LumoraGuide", true);
       },
       [&] {
         ImGui::SetCurrentContext(Host().Context());
         ImGui::SetWindowCollapsed("###LumoraGuide", false);
       }},
      {"passthrough", [&] { Host().PressKeybind("KB_LUMORAGUIDE_MOUSE_PASSTHROUGH"); },
       [&] { Host().PressKeybind("KB_LUMORAGUIDE_MOUSE_PASSTHROUGH"); }},
      {"closed",
       [&] {
         // The close button sits at the right end of the title bar.
         const ImGuiID close = IdIn(guide->ID, "#CLOSE");
         const ImRect bar = guide->TitleBarRect();
         std::optional<ImVec2> at;
         for (float x = bar.Max.x - 1.0f; x > bar.Min.x && !at; x -= 2.0f) {
           FrameInput input;
           input.mouse = {x, (bar.Min.y + bar.Max.y) / 2.0f};
           Frame(input);
           if (Host().Context()->HoveredId == close) at = input.mouse;
         }
         ASSERT_TRUE(at.has_value());
         Click(Host(), Game(), *at);
       },
       [&] { Host().PressKeybind("KB_LUMORAGUIDE_TOGGLE"); }},
  };
  for (const auto& c : cases) {
    Activate();
    Type(L"vale");
    c.hide();
    Frame();
    EXPECT_TRUE(WaitHidden()) << c.name;
    EXPECT_TRUE(WaitForeground(Game().Window())) << c.name;
    c.restore();
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(IsWindowVisible(Popup())) << c.name << ": only a click shows it again";
    ExpectFilter(Frame(), "vale", {"Vale Guardian 速通"}, {"Gorseval"}, c.name);
    Activate();
    EXPECT_EQ(EditText(), L"vale") << c.name;
    SetWindowTextW(EditOf(Popup()), L"");
    SendToEdit(WM_CHAR, VK_ESCAPE);
    ASSERT_TRUE(WaitHidden());
  }
}

TEST_F(SearchInputTest, ClickingTheFieldAgainRefillsItWithTheCaretAtTheEnd) {
  Load();
  Activate();
  Type(L"vale");
  SendToEdit(EM_SETSEL, 0, 0);
  Frame();
  ClickSearch();
  EXPECT_TRUE(Game().PumpUntil([&] {
    DWORD start = 1;
    DWORD end = 1;
    SendToEdit(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start == 4 && end == 4;
  }));
  EXPECT_EQ(EditText(), L"vale");
  EXPECT_TRUE(ShownAndFocused());
}

TEST_F(SearchInputTest, TextWithAnUnpairedSurrogateIsNotCommitted) {
  Load();
  Activate();
  Type(L"gor");
  Type(std::wstring(1, static_cast<wchar_t>(0xD800)));
  ExpectFilter(Frame(), "gor", {"Gorseval 机制"}, {"Deepstone"});
}

TEST_F(SearchInputTest, UnloadLeavesNoWindowAndNoThread) {
  Load();
  Activate();
  const DWORD threadId = GetWindowThreadProcessId(Popup(), nullptr);
  ASSERT_NE(threadId, GetCurrentThreadId());
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
  ASSERT_NE(thread, nullptr);
  Host().Unload();
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the thread was joined";
  CloseHandle(thread);
  EXPECT_EQ(Popup(), nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  EXPECT_FALSE(GetClassInfoExW(Host().Module(), kPopupClass, &windowClass)) << "the class was unregistered";
  EXPECT_TRUE(WaitForeground(Game().Window()));

  // A later load attaches again and starts a new thread on the first click.
  host_.reset();
  Load();
  EXPECT_EQ(Popup(), nullptr);
  Activate();
  Type(L"deep");
  ExpectFilter(Frame(), "deep", {"Deepstone 深石"}, {"Gorseval"});
}

// The ImGui field itself takes the typing: the frame that clicks it activates it, the next one
// receives the characters.
FrameText TypeIntoImGuiField(FakeHost& host, GameWindow& game, ImVec2 field, const std::string& text) {
  Click(host, game, field);
  FrameInput input;
  input.mouse = field;
  input.typed = text;
  RunFrame(host, game, input);
  input.typed.clear();
  return RunFrame(host, game, input);
}

TEST_F(SearchInputTest, WithoutAGameWindowTheImGuiFieldTakesTheTyping) {
  Load(false);
  ExpectFilter(TypeIntoImGuiField(Host(), Game(), SearchField(), "gorse"), "gorse", {"Gorseval 机制"},
               {"Deepstone"});
  EXPECT_EQ(Popup(), nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  EXPECT_FALSE(GetClassInfoExW(Host().Module(), kPopupClass, &windowClass));
}

TEST_F(SearchInputTest, PopupThatCannotBeMadeLeavesTheImGuiFieldEditable) {
  Load();
  // Someone else's class under the popup's name: the popup's thread cannot register its own.
  struct ClassBlocker {
    explicit ClassBlocker(HMODULE module) : module(module) {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &DefWindowProcW;
      windowClass.hInstance = module;
      windowClass.lpszClassName = kPopupClass;
      registered = RegisterClassExW(&windowClass) != 0;
    }
    ~ClassBlocker() {
      if (registered) UnregisterClassW(kPopupClass, module);
    }
    HMODULE module;
    bool registered = false;
  } blocker(Host().Module());
  ASSERT_TRUE(blocker.registered);
  ClickSearch();
  // The thread gives up on its own; from then on a click makes the ImGui field the active item.
  ImGuiWindow* panel = FindGuideWindow(Host(), "catalog-tree");
  ASSERT_NE(panel, nullptr);
  const ImGuiID search = IdIn(panel->ID, "##search");
  bool editable = false;
  for (int i = 0; i < 40 && !editable; ++i) {
    PumpFor(50);
    Click(Host(), Game(), field_);
    editable = Host().Context()->ActiveId == search;
  }
  ASSERT_TRUE(editable);
  FrameInput typing;
  typing.mouse = field_;
  typing.typed = "deep";
  Frame(typing);
  EXPECT_EQ(Popup(), nullptr);
  ExpectFilter(Frame(), "deep", {"Deepstone 深石"}, {"Gorseval"});
}

// Keys as the keyboard sends them, to the foreground window.
void PressKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> inputs;
  for (const auto& [key, up] : keys) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(SearchInputTest, CtrlASelectsTheWholeText) {
  Load();
  Activate();
  Type(L"gorse");
  SendToEdit(EM_SETSEL, 2, 2);
  PressKeys({{VK_CONTROL, false}, {'A', false}, {'A', true}, {VK_CONTROL, true}});
  EXPECT_TRUE(Game().PumpUntil([&] {
    DWORD start = 1;
    DWORD end = 1;
    SendToEdit(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start == 0 && end == 5;
  }));
  EXPECT_EQ(EditText(), L"gorse") << "the key is not typed";
}

}  // namespace
}  // namespace lumora::wintest
