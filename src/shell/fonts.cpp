#include "shell/fonts.h"

namespace lumora {

// Building and uploading the atlas arrive with the fonts subsystem; until then the window
// shows its missing-font notice.
bool LoadFonts() { return false; }
void ReleaseFonts() {}

}  // namespace lumora
