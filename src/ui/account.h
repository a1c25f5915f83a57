// The account: QR sign-in to the video service, driven from the frame callback.
#pragma once

namespace lumora {

void DriveSignIn();
void CancelBilibiliLogin();
// Waits for a sign-in request still in flight and discards its result.
void WaitForSignInRequest();
void ResetAccountState();

// The account button row under the catalog's search field.
void DrawAccountRow();
// The account section of the popup and of the options page; true when the popup is to close.
bool DrawAccountSection();

}  // namespace lumora
