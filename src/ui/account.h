// The account: QR sign-in to the video service, driven from the frame callback.
#pragma once

#include <string>

namespace lumora {

void DriveSignIn();
void CancelBilibiliLogin();
// Waits for a sign-in request still in flight and discards its result.
void WaitForSignInRequest();
void ResetAccountState();

// The signed-in session's cookie header for playback requests; empty when signed out.
std::u16string AccountCookie();

// The account button row under the catalog's search field.
void DrawAccountRow();
// The account section of the popup and of the options page; true when the popup is to close.
bool DrawAccountSection();

}  // namespace lumora
