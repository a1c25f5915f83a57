// What the preview's pointer-driven presses share: a budget of frames to find their target,
// then a press in one frame and the release in the next, after which the pointer is left to
// the script.
#pragma once

#include <string>

#include "select.h"

namespace lumora::preview {

class PointerPress {
 public:
  explicit PointerPress(int frameBudget) : frameBudget_(frameBudget) {}

  SelectorInput Next() const { return pending_; }
  bool Done() const { return done_; }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // At the start of each observed frame: true while the target is still to be found. Ends a
  // pending press with its release, and fails with `notFound` once the budget is spent.
  bool Searching(const std::string& notFound) {
    if (done_ || Failed()) return false;
    if (releaseFrames_ > 0) {
      pending_.down = false;
      if (--releaseFrames_ == 0) {
        done_ = true;
        pending_ = SelectorInput{};
      }
      return false;
    }
    if (++frames_ > frameBudget_) {
      error_ = notFound;
      return false;
    }
    return true;
  }

  void MoveTo(float x, float y) { pending_ = SelectorInput{true, x, y}; }
  // Presses at (x, y) in the next frame and releases in the one after.
  void PressAt(float x, float y) {
    pending_ = SelectorInput{true, x, y, true};
    releaseFrames_ = 2;
  }

 private:
  int frameBudget_;
  SelectorInput pending_;
  int releaseFrames_ = 0;
  int frames_ = 0;
  bool done_ = false;
  std::string error_;
};

}  // namespace lumora::preview
