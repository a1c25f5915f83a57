#include "ui/account.h"

namespace lumora {

// Sign-in arrives with the account subsystem; until then the row and the section draw nothing.
void DriveSignIn() {}
void CancelBilibiliLogin() {}
void WaitForSignInRequest() {}
void ResetAccountState() {}
void DrawAccountRow() {}
bool DrawAccountSection() { return false; }
// Without sign-in every request is made signed out.
std::u16string AccountCookie() { return {}; }

}  // namespace lumora
