// --sign-in: presses the account row's sign-in button the way a person would, with the
// pointer: it moves down the catalog column a few pixels a frame until the button is hovered,
// then presses and releases it. Nothing is called inside the addon.
#pragma once

#include <string>

#include "pointer_press.h"

struct ImGuiContext;

namespace lumora::preview {

class SignInPress {
 public:
  // Before the frame: what the pointer does in it.
  SignInPress();

  SelectorInput Next() const { return press_.Next(); }
  // After the frame: what it showed.
  void Observe(ImGuiContext* context);

  bool Done() const { return press_.Done(); }
  bool Failed() const { return press_.Failed(); }
  const std::string& Error() const { return press_.Error(); }

 private:
  PointerPress press_;
  float probeY_ = -1.0f;  // negative: start at the top
};

}  // namespace lumora::preview
