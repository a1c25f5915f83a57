// The script's "click-item WINDOW ITEM FRACTION": a click on an item of the guide window found
// by its label, so that a script needs no coordinates of a layout that differs from video to
// video. The pointer sweeps up the named child region from its bottom a few pixels a frame
// until ImGui reports the item hovered, then presses at that height, FRACTION of the way across
// the region's content width, and releases in the next frame. For an item as wide as its
// region (the seek bar) that is the same fraction of the item. Nothing is called inside the
// addon.
#pragma once

#include <string>

#include "pointer_press.h"

struct ImGuiContext;

namespace lumora::preview {

class ItemClick {
 public:
  ItemClick(std::string window, std::string item, double fraction);

  // Before the frame: what the pointer does in it.
  SelectorInput Next() const { return press_.Next(); }
  // After the frame: what it showed.
  void Observe(ImGuiContext* context);

  bool Done() const { return press_.Done(); }
  bool Failed() const { return press_.Failed(); }
  const std::string& Error() const { return press_.Error(); }
  // Where the press went, once pressed.
  float X() const { return pressX_; }
  float Y() const { return pressY_; }
  std::string Name() const { return window_ + "/" + item_; }

 private:
  std::string window_;
  std::string item_;
  double fraction_ = 0.5;
  PointerPress press_;
  float probeY_ = -1.0f;  // negative: start at the bottom
  float pressX_ = 0.0f;
  float pressY_ = 0.0f;
};

}  // namespace lumora::preview
