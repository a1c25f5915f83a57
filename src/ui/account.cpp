/*
 * Draws the account button and its popup, and connects them to a single SignInFlow that holds the
 * sign-in state. The drawing code reads that state afresh each frame and shows one of four views:
 * signed in, code to scan, request under way, or idle. Buttons call the same public functions
 * other parts of the program use, and those simply forward to the flow. The helper request itself
 * is in SignInTask, which the flow is given at construction together with the playback restart.
 */
#include "ui/account.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "base/log.h"
#include "helper/helper_supervisor.h"
#include "imgui.h"
#include "platform/thread_apartment.h"
#include "playback/preview.h"
#include "transport/media_transport.h"
#include "ui/account_flow.h"
#include "ui/account_qr.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/imgui_scope.h"
#include "ui/player_icons.h"

namespace lumora {
namespace {

constexpr const char* kAccountPopup = "##bilibili-account";
constexpr float kPopupMaxWidth = 300.0f;
constexpr float kPopupMinWidth = 100.0f;
constexpr float kPopupDisplayMargin = 22.0f;
constexpr std::uint32_t kStatusRefused = 412;

// Milliseconds of the steady clock, so a change of the system time cannot disturb intervals. The
// values mean something only when compared with each other.
std::uint64_t Now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The request task: its own copy of the key in, the helper's answer out.
BilibiliLogin SignInTask(std::u16string key) {
  // Lives until the function returns, so the apartment lasts for the whole helper request. A
  // negative HRESULT means it could not be set up, and the helper is then not asked.
  const platform::ThreadApartment apartment;
  if (apartment.Result() < 0) {
    LogPrint(kLogFailure, "bilibili operation=login stage=initialize hresult=0x%08lX",
             static_cast<unsigned long>(static_cast<std::uint32_t>(apartment.Result())));
    return BilibiliLogin{};
  }
  return RequestHelperSignIn(key, folio_browser::Direct);
}

// Playback restarts as the signed-in account: it may now offer more, or be allowed at all.
void ReopenAfterSignIn() {
  const PreviewState& preview = Preview();
  // Without an open preview or a last status of 412 there is nothing to restart. The height the
  // user wanted is kept.
  if (preview.previewTransport || preview.lastStatus == kStatusRefused) ReopenAtHeight(preview.desiredHeight);
}

// Never destroyed: unload waits for its task, and a destructor at library detach would run
// where threads can no longer be joined.
SignInFlow& Flow() {
  static SignInFlow* flow = new SignInFlow(&SignInTask, &ReopenAfterSignIn);
  return *flow;
}

std::string UidText(std::uint64_t userId) { return "UID " + std::to_string(userId); }

// Must directly follow the button, because GetItemRectMax describes the item drawn last.
void UidAfterButton(std::uint64_t userId) {
  const std::string text = UidText(userId);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float needed = style.ItemSpacing.x + ImGui::CalcTextSize(text.c_str()).x;
  // The item edge is in screen coordinates and the content limit is relative to the window, hence
  // the subtraction. With the window at 100, the button ending at 220 and a limit of 300, 180 is
  // left; a UID that needs more is left out rather than clipped.
  const float left = ImGui::GetContentRegionMax().x - (ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x);
  if (needed > left) return;
  ImGui::SameLine();
  // Lowers the text to the baseline of the framed button beside it.
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, palette::kMuted);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

const char* CodeCaption(const AccountState& state) {
  // A scan outranks the renewal notice: after a renewed code is scanned, the user has to confirm,
  // not scan again.
  if (state.lastStateShown && state.lastState == BilibiliLogin::Scanned) return "已扫码，请在哔哩哔哩 App 中确认。";
  // This code replaced one that expired while the section was open.
  if (state.renewals > 0) return "二维码已过期，请重新扫码。";
  return "请用哔哩哔哩 App 扫码。";
}

// True only in the frame of the click; DrawAccountSection passes it on, and the popup closes.
bool CancelButton() {
  if (!ImGui::Button("取消登录")) return false;
  CancelBilibiliLogin();
  return true;
}

void SignedInSection(const AccountState& state) {
  if (!state.userName.empty()) {
    // Position 0 wraps at the window's edge, so a long name does not run out of the narrow popup.
    // Unformatted text also shows a percent sign in a name as it stands.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(state.userName.c_str());
    ImGui::PopTextWrapPos();
  }
  MutedText(UidText(state.userId).c_str());
  MutedText("登录在本次插件运行有效。");
  if (ImGui::Button("退出 B 站登录")) {
    // The cancel function doubles as the sign-out.
    CancelBilibiliLogin();
    // Playback goes on signed out.
    if (Preview().previewTransport) ReopenAtHeight(Preview().desiredHeight);
  }
}

void IdleSection(const SignInFlow& flow) {
  const AccountState& state = flow.State();
  if (state.lastStateShown && state.lastState == BilibiliLogin::Expired) MutedText("二维码已过期，请重新扫码。");
  if (state.lastStateShown && state.lastState == BilibiliLogin::Failed) MutedText("暂时无法登录，请重试。");
  // The pending test comes first, so the button is not even drawn while a request is still out,
  // and a second one cannot be started from here.
  if (!flow.RequestPending() && PrimaryButton("扫码登录 B 站")) RequestBilibiliLogin();
}

}  // namespace

void RequestBilibiliLogin() { Flow().Request(); }
void CancelBilibiliLogin() { Flow().Cancel(); }
void PollBilibiliLogin() { Flow().Poll(Now()); }
void EndSignInOnClose() { Flow().EndUnfinished(); }
void WaitForSignInRequest() { Flow().WaitForRequest(); }
void ResetAccountState() { Flow().Reset(); }
std::u16string AccountCookie() { return Flow().State().cookie; }

void DrawAccountRow() {
  SignInFlow& flow = Flow();
  // Read once before Begin can change the flow, so the button label and the UID beside it agree
  // within the frame.
  const bool signedIn = flow.SignedIn();
  if (ImGui::Button(signedIn ? "B 站账号" : "登录 B 站")) {
    ImGui::OpenPopup(kAccountPopup);
    flow.Begin();
  }
  if (signedIn) UidAfterButton(flow.State().userId);

  const bool passthrough = Guide().passthrough;
  if (ImGui::IsPopupOpen(kAccountPopup)) {
    // A display 1920 wide gives 300, one of 250 gives 228, and a very small one still gives 100.
    // The height of 0 below lets the popup fit its content.
    const float width = std::clamp(ImGui::GetIO().DisplaySize.x - kPopupDisplayMargin, kPopupMinWidth, kPopupMaxWidth);
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  }
  const PopupScope popup(kAccountPopup, PassthroughFlags(passthrough));
  if (popup.Open()) {
    const bool close = DrawAccountSection();
    // Has to be called while the popup is still begun, so inside this scope. Passthrough closes it
    // as well, after its content was drawn for this frame.
    if (passthrough || close) ImGui::CloseCurrentPopup();
  }
}

bool DrawAccountSection() {
  SignInFlow& flow = Flow();
  // Uses the same clock as PollBilibiliLogin, so the flow can compare the two times.
  flow.MarkSeen(Now());
  const AccountState& state = flow.State();
  ImGui::TextUnformatted("B 站账号");
  // The order of the tests is the precedence of the views. Signing out returns false, so the popup
  // stays open, while both cancel buttons can close it.
  if (flow.SignedIn()) {
    SignedInSection(state);
    return false;
  }
  if (flow.CodeShown()) {
    DrawQrCode(state.qrCode);
    MutedText(CodeCaption(state));
    return CancelButton();
  }
  if (flow.Busy()) {
    MutedText("正在请求登录二维码…");
    return CancelButton();
  }
  IdleSection(flow);
  return false;
}

}  // namespace lumora
