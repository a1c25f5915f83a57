#include "ui/account.h"

namespace lumora {

// Sign-in arrives with the account subsystem.
void DriveSignIn() {}
void CancelBilibiliLogin() {}
void WaitForSignInRequest() {}
void ResetAccountState() {}

}  // namespace lumora
