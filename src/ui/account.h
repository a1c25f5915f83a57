// The account: QR sign-in to the video service through the network helper, the account row
// under the catalog's search field with its popup, and the account section that the popup
// and the options page draw. All of it runs on the drawing thread; the session is kept in
// memory only, for as long as the addon stays loaded.
#pragma once

#include <string>

namespace lumora {

// Starts one sign-in request: a new code, or a poll of the code on screen.
void RequestBilibiliLogin();
// Ends a sign-in in progress and signs out; does not wait for the request in flight.
void CancelBilibiliLogin();
// The per-frame driver, also while the window is closed: collects answers, polls the code.
void PollBilibiliLogin();
// The window closed: a sign-in in progress ends, a signed-in session stays.
void EndSignInOnClose();
// Unload: waits for a sign-in request still in flight and discards its result.
void WaitForSignInRequest();
void ResetAccountState();

// The signed-in session's cookie header for playback requests; empty when signed out.
std::u16string AccountCookie();

// The account button row under the catalog's search field, with its popup.
void DrawAccountRow();
// The account section of the popup and of the options page; true when the popup is to close.
bool DrawAccountSection();

}  // namespace lumora
