#include "ui/account.h"

namespace lumora {

// Sign-in arrives with the account subsystem; until then the row and the section draw nothing.
void DriveSignIn() {}
void CancelBilibiliLogin() {}
void WaitForSignInRequest() {}
void ResetAccountState() {}
void DrawAccountRow() {}
bool DrawAccountSection() { return false; }

}  // namespace lumora
