// The account: QR sign-in to the video service, driven from the frame callback.
#pragma once

namespace lumora {

void DriveSignIn();
void CancelBilibiliLogin();
// Waits for a sign-in request still in flight and discards its result.
void WaitForSignInRequest();
void ResetAccountState();

}  // namespace lumora
