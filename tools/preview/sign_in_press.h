// --sign-in: presses the account row's sign-in button the way a person would, with the
// pointer: it moves down the catalog column a few pixels a frame until the button is hovered,
// then presses and releases it. Nothing is called inside the addon.
#pragma once

#include <string>

#include "select.h"

struct ImGuiContext;

namespace lumora::preview {

class SignInPress {
 public:
  // Before the frame: what the pointer does in it.
  SelectorInput Next() const { return pending_; }
  // After the frame: what it showed.
  void Observe(ImGuiContext* context);

  bool Done() const { return done_; }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  SelectorInput pending_;
  float probeY_ = -1.0f;  // negative: start at the top
  int releaseFrames_ = 0;
  int frames_ = 0;
  bool done_ = false;
  std::string error_;
};

}  // namespace lumora::preview
