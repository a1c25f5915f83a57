// The search popup on Win32: a borderless tool window holding an EDIT control, owned by a
// thread with its own message loop. The render thread only posts messages to it; everything
// that touches the windows, the font, the brush or the input method happens on this thread.
#include <windows.h>
#include <imm.h>
#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/search_popup.h"

namespace lumora::platform {
namespace {

constexpr wchar_t kClassName[] = L"LumoraGuide.SearchInput";
constexpr wchar_t kFontFace[] = L"Microsoft YaHei UI";
constexpr UINT kApplyMessage = WM_APP + 1;
constexpr UINT kCloseMessage = WM_APP + 2;
constexpr int kMargin = 7;
constexpr COLORREF kTextColour = RGB(234, 241, 246);
constexpr COLORREF kBackgroundColour = RGB(28, 42, 52);

// Invalid UTF-8 gives an empty text rather than part of one.
std::wstring ToUtf16(const SearchTextBuffer& text) {
  // strnlen stops at the buffer's size, so a full buffer without a terminator is still read within
  // bounds.
  const int bytes = static_cast<int>(::strnlen(text.data(), text.size()));
  if (bytes == 0) return {};
  wchar_t units[kSearchTextUnits + 1];
  // With an explicit byte count no terminator is written, so count covers the text alone: "abc"
  // gives 3. Text too long for the buffer gives 0 and so an empty string.
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, units, kSearchTextUnits + 1);
  return count > 0 ? std::wstring(units, count) : std::wstring();
}

// The low word of a layout handle is its language identifier, and the primary language is the low
// ten bits. 0x0804 and 0x0404 both reduce to 0x04, Chinese, so regional variants are treated
// alike.
bool IsCjkLayout(HKL layout) {
  const WORD language = PRIMARYLANGID(LOWORD(reinterpret_cast<UINT_PTR>(layout)));
  return language == LANG_CHINESE || language == LANG_JAPANESE || language == LANG_KOREAN;
}

// The constructor starts the thread, which creates the windows, applies the first request and then
// runs the message loop. Requests are pulled from the owner by Apply, and typed text goes back
// through Commit. Two flags steer this: shown_ permits committing and hiding, and composing_ holds
// commits back while an input method is still building text. The destructor asks the loop to end
// and joins the thread, so the owner must outlive this object.
class Win32SearchPopup final : public SearchPopup {
 public:
  Win32SearchPopup(HWND gameWindow, HINSTANCE module, SearchPopupOwner& owner)
      : game_(gameWindow), module_(module), owner_(owner), thread_([this] { Run(); }) {}

  ~Win32SearchPopup() override {
    {
      std::lock_guard<std::mutex> lock(stopMutex_);
      // The flag is set even when there is no target yet: the thread then finds it in ArmStop and
      // posts the close itself.
      stopRequested_ = true;
      if (closeTarget_ != nullptr) PostMessageW(closeTarget_, kCloseMessage, 0, 0);
    }
    thread_.join();
  }

  void PostApply() override {
    // Before the windows exist nothing is posted; Run calls Apply once after publishing, which
    // takes the request waiting at that point.
    if (HWND popup = published_.load()) PostMessageW(popup, kApplyMessage, 0, 0);
  }

 private:
  // ---- thread ---------------------------------------------------------------------------
  void Run() {
    if (FAILED(OleInitialize(nullptr))) {
      owner_.Disable();
      return;
    }
    if (CreateWindows()) {
      // Keeps typed text to what the buffer in Commit can hold beside its terminator.
      SendMessageW(edit_, EM_LIMITTEXT, kSearchTextUnits, 0);
      SendMessageW(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(kMargin, kMargin));
      // Published before the first Apply, so a request arriving during that call is queued as a
      // message instead of being missed.
      published_.store(popup_);
      if (ArmStop()) {
        PostMessageW(popup_, kCloseMessage, 0, 0);
      } else {
        Apply();
      }
      MSG message;
      // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // Has to come before the windows are destroyed, so that a stop request is not posted to a
      // dead handle.
      DisarmStop();
      published_.store(nullptr);
    } else {
      owner_.Disable();
    }
    // Also runs after a partly failed CreateWindows, so each handle is checked before it is freed.
    DestroyWindows();
    OleUninitialize();
  }

  bool CreateWindows() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PopupProcedure;
    windowClass.hInstance = module_;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32513) /* IDC_IBEAM */);
    windowClass.lpszClassName = kClassName;
    classRegistered_ = RegisterClassExW(&windowClass) != 0;
    brush_ = CreateSolidBrush(kBackgroundColour);
    if (!classRegistered_ || brush_ == nullptr) return false;

    popup_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1, 1, nullptr,
                             nullptr, module_, this);
    if (popup_ == nullptr) return false;
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 1, 1, popup_, nullptr,
                            module_, nullptr);
    if (edit_ == nullptr) return false;
    // Must precede the procedure swap below: EditProcedure uses this pointer without a null check
    // from its first message on.
    SetWindowLongPtrW(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    previousEditProcedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProcedure)));
    return previousEditProcedure_ != nullptr;
  }

  void DestroyWindows() {
    // Destroys the EDIT child too. The class can be unregistered only once its window is gone, and
    // the font and brush are deleted after the windows that use them. The fields are cleared last
    // because destruction still sends messages through the edit's previous procedure.
    if (popup_ != nullptr) DestroyWindow(popup_);
    if (classRegistered_) UnregisterClassW(kClassName, module_);
    if (font_ != nullptr) DeleteObject(font_);
    if (brush_ != nullptr) DeleteObject(brush_);
    popup_ = nullptr;
    edit_ = nullptr;
    previousEditProcedure_ = nullptr;
    font_ = nullptr;
    brush_ = nullptr;
    fontSizeInUse_ = 0;
    classRegistered_ = false;
    composing_ = false;
    shown_ = false;
  }

  // From here on a stop request posts close to the popup. True when the stop came first.
  bool ArmStop() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopRequested_) return true;
    // Set under the same lock as the flag check, so a stop either was seen just above or will find
    // this target.
    closeTarget_ = popup_;
    return false;
  }

  void DisarmStop() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    closeTarget_ = nullptr;
  }

  // ---- what the messages do -------------------------------------------------------------
  void Apply() {
    // Takes the owner's current request rather than data from the message, so several queued
    // messages need not match several requests.
    const SearchPopupRequest request = owner_.TakeRequest();
    if (!request.visible) {
      if (shown_) HidePopup(true);
      return;
    }
    // A hidden popup is opened only by an activating request; a mere move or font change is
    // dropped.
    if (!shown_ && !request.activate) return;
    if (request.activate) {
      // Only over the game while the player is in it: not when alt-tabbed away.
      const HWND foreground = GetForegroundWindow();
      if (!IsWindowVisible(game_) || (foreground != game_ && foreground != popup_)) return;
      // Typing goes through the input method the player chose in the game.
      ActivateKeyboardLayout(GetKeyboardLayout(GetWindowThreadProcessId(game_, nullptr)), 0);
    }
    const ScreenRect& rect = request.rect;
    // Width and height are at least 1: left 200 and right 520 give 320, while equal edges give 1.
    // The stacking order and activation stay as they are.
    SetWindowPos(popup_, nullptr, rect.left, rect.top, std::max(rect.right - rect.left, 1),
                 std::max(rect.bottom - rect.top, 1), SWP_NOACTIVATE | SWP_NOZORDER);
    UseFontSize(request.fontSize);
    if (request.activate) Activate(request.text);
  }

  void UseFontSize(int size) {
    if (size == fontSizeInUse_) return;
    // The negative height asks for the character height without internal leading; -18 means
    // 18-unit characters.
    HFONT font = CreateFontW(-size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace);
    if (font == nullptr) return;
    // The edit gets the new font before the old one is deleted, so it never draws with a deleted
    // font.
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_ != nullptr) DeleteObject(font_);
    font_ = font;
    fontSizeInUse_ = size;
  }

  void Activate(const SearchTextBuffer& text) {
    const std::wstring units = ToUtf16(text);
    // Filling is not typing: the change notification must not commit it.
    shown_ = false;
    SetWindowTextW(edit_, units.c_str());
    const WPARAM end = units.size();
    // Equal start and end place the caret after the last character without selecting anything.
    SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
    // Set before the window is shown, so that a loss of activation from here on is handled by
    // WM_ACTIVATE.
    shown_ = true;

    ShowWindow(popup_, SW_SHOWNA);
    // Windows may refuse the foreground. The popup is then taken down rather than left on screen
    // without the keyboard; shown_ can already be false here if WM_ACTIVATE hid it during the
    // call.
    if (SetForegroundWindow(popup_)) {
      SetFocus(edit_);
      if (IsCjkLayout(GetKeyboardLayout(0))) OpenInputMethod();
    } else if (shown_) {
      Commit();
      composing_ = false;
      shown_ = false;
      ShowWindow(popup_, SW_HIDE);
    }
  }

  // A CJK input method starts in native mode (Chinese characters rather than Latin letters).
  void OpenInputMethod() {
    HIMC context = ImmGetContext(edit_);
    if (context == nullptr) {
      // Without a context the edit is given the default one, and the lookup is tried once more.
      ImmAssociateContextEx(edit_, nullptr, IACE_DEFAULT);
      context = ImmGetContext(edit_);
      if (context == nullptr) return;
    }
    ImmSetOpenStatus(context, TRUE);
    DWORD conversion = 0;
    DWORD sentence = 0;
    // Adds only the native bit, keeping the other conversion flags and the sentence mode the
    // player had.
    if (ImmGetConversionStatus(context, &conversion, &sentence))
      ImmSetConversionStatus(context, conversion | IME_CMODE_NATIVE, sentence);
    ImmReleaseContext(edit_, context);
  }

  void Commit() {
    // Stops two kinds of change notification: those from filling the edit in Activate, and those
    // of an unfinished composition, which is committed when it ends.
    if (!shown_ || composing_) return;
    wchar_t units[kSearchTextUnits + 1];
    const int count = GetWindowTextW(edit_, units, kSearchTextUnits + 1);
    char bytes[kSearchTextBytes];
    int size = 0;
    if (count > 0) {
      // An explicit length adds no terminator, and one byte of the buffer is left unused. A text
      // that does not fit also gives 0 and is not committed.
      size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, count, bytes,
                                 static_cast<int>(kSearchTextBytes - 1), nullptr, nullptr);
      if (size <= 0) return;  // an unpaired surrogate: keep the last good text
    }
    // An emptied edit arrives here with size 0 and commits an empty text, which clears the
    // owner's.
    owner_.Commit(std::string_view(bytes, static_cast<std::size_t>(size)));
  }

  void HidePopup(bool restoreFocus) {
    if (!shown_) return;
    // Must run while shown_ is still true, as Commit does nothing otherwise. Clearing the flag
    // before hiding then keeps WM_ACTIVATE from committing and hiding a second time.
    Commit();
    composing_ = false;
    shown_ = false;
    // Read before hiding, since hiding the active window makes the system activate another one.
    const HWND foreground = GetForegroundWindow();
    ShowWindow(popup_, SW_HIDE);
    // If the player has already moved to a third window, the game is not pulled in front of it.
    if (restoreFocus && (foreground == popup_ || foreground == game_) && IsWindowVisible(game_))
      SetForegroundWindow(game_);
  }

  LRESULT OnEditMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_IME_STARTCOMPOSITION:
        composing_ = true;
        break;
      case WM_CHAR:
        // Enter and Escape end the typing; during a composition they belong to the input method.
        if ((wParam == VK_RETURN || wParam == VK_ESCAPE) && !composing_) {
          if (shown_) HidePopup(true);
          // Swallowed, so the edit does not handle the key itself.
          return 0;
        }
        break;
      case WM_KEYDOWN:
        if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000) != 0 && !composing_) {
          SendMessageW(window, EM_SETSEL, 0, -1);
          return 0;
        }
        break;
      case WM_IME_ENDCOMPOSITION: {
        // The previous procedure runs first, with composing_ still set, so changes it reports are
        // not committed one by one. The finished text is then committed once.
        const LRESULT result = CallWindowProcW(previousEditProcedure_, window, message, wParam, lParam);
        composing_ = false;
        Commit();
        return result;
      }
      default:
        break;
    }
    return CallWindowProcW(previousEditProcedure_, window, message, wParam, lParam);
  }

  LRESULT OnPopupMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_SIZE:
        // Keeps the edit filling the popup. The first size message can arrive while the popup is
        // being created, before the edit exists.
        if (edit_ != nullptr) MoveWindow(edit_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
      case WM_ACTIVATE:
        // A click elsewhere: keep what was typed, and leave the focus where the click put it.
        if (LOWORD(wParam) == WA_INACTIVE && shown_) {
          Commit();
          composing_ = false;
          shown_ = false;
          ShowWindow(window, SW_HIDE);
        }
        break;
      case WM_CLOSE:
        HidePopup(true);
        return 0;
      case WM_COMMAND:
        // Sent after each change to the edit's text, so the owner follows the typing without
        // waiting for Enter.
        if (HIWORD(wParam) == EN_CHANGE && reinterpret_cast<HWND>(lParam) == edit_) {
          Commit();
          return 0;
        }
        break;
      case WM_CTLCOLOREDIT: {
        HDC context = reinterpret_cast<HDC>(wParam);
        SetTextColor(context, kTextColour);
        SetBkColor(context, kBackgroundColour);
        // The returned brush paints the edit's background. It remains owned by this object, which
        // deletes it in DestroyWindows.
        return reinterpret_cast<LRESULT>(brush_);
      }
      case kApplyMessage:
        Apply();
        return 0;
      case kCloseMessage:
        HidePopup(true);
        // Ends the loop in Run, which then does the cleanup; the windows are not destroyed here.
        PostQuitMessage(0);
        return 0;
      case WM_DESTROY:
        // Ends the loop as well if the popup is destroyed while it is still running.
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK PopupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The object pointer passed to CreateWindowExW arrives here and is stored in the window, where
    // later messages find it.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<Win32SearchPopup*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, when no pointer is stored yet.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->OnPopupMessage(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32SearchPopup*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self->OnEditMessage(window, message, wParam, lParam);
  }

  // Fixed at start.
  const HWND game_;
  const HINSTANCE module_;
  SearchPopupOwner& owner_;

  // The popup while its windows exist, for posting from the render thread.
  std::atomic<HWND> published_{nullptr};
  // Where a stop request posts close; guarded so that a stop never falls between publishing
  // the popup and entering the message loop.
  std::mutex stopMutex_;
  bool stopRequested_ = false;
  HWND closeTarget_ = nullptr;

  // The popup thread's own.
  HWND popup_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC previousEditProcedure_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH brush_ = nullptr;
  int fontSizeInUse_ = 0;
  bool classRegistered_ = false;
  bool composing_ = false;  // an input-method composition is open
  // False while Activate fills the edit and from the moment a hide begins, not only when the
  // window is invisible.
  bool shown_ = false;

  std::thread thread_;  // last: it starts once everything above exists
};

class Win32SearchPopupSystem final : public SearchPopupSystem {
 public:
  bool ClientOrigin(void* window, int& x, int& y) override {
    // Client point (0, 0) converted to screen coordinates; x and y are left untouched on failure.
    POINT origin{0, 0};
    if (window == nullptr || !ClientToScreen(static_cast<HWND>(window), &origin)) return false;
    x = origin.x;
    y = origin.y;
    return true;
  }

  // Returns without waiting for the windows. A failure on the popup's thread is reported later
  // through owner.Disable.
  std::unique_ptr<SearchPopup> Start(void* gameWindow, void* module, SearchPopupOwner& owner) override {
    return std::make_unique<Win32SearchPopup>(static_cast<HWND>(gameWindow), static_cast<HINSTANCE>(module), owner);
  }
};

}  // namespace

SearchPopupSystem* NativeSearchPopups() {
  // Created on first use and shared by all callers, who must not delete it.
  static Win32SearchPopupSystem system;
  return &system;
}

}  // namespace lumora::platform
