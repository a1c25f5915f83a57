// Where a row's label, its "…" and its count go.
#include <gtest/gtest.h>

#include "ui/row_label.h"

namespace lumora {
namespace {

TEST(RowLabelTest, CutsTheLabelBeforeTheCount) {
  // A row from 0 to 200; the limit is 192 (8 from the right edge).
  constexpr float kEllipsis = 12.0f;
  struct Case {
    const char* name;
    float x, label, count;
    bool hasCount, drawLabel, cut, tooltip;
    float countX, clipRight;
  };
  const Case cases[] = {
      // count 20 wide: right-aligned at 192 -> 172; the label's room ends at 192 - 29 = 163
      {"fits beside the count", 30.0f, 100.0f, 20.0f, true, true, false, false, 172.0f, 163.0f},
      {"exactly fills its room", 30.0f, 133.0f, 20.0f, true, true, false, false, 172.0f, 163.0f},
      {"one pixel too wide is cut", 30.0f, 134.0f, 20.0f, true, true, true, true, 172.0f, 151.0f},
      {"no count: room up to 192", 10.0f, 182.0f, -1.0f, false, true, false, false, 0.0f, 192.0f},
      {"no count, cut", 10.0f, 400.0f, -1.0f, false, true, true, true, 0.0f, 180.0f},
      // room of 5 is smaller than the ellipsis: the clip never goes left of x
      {"ellipsis wider than the room", 158.0f, 50.0f, 20.0f, true, true, true, true, 172.0f, 158.0f},
      {"no room at all: only the tooltip", 170.0f, 10.0f, 20.0f, true, false, false, true, 172.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const RowLabelLayout layout = LayoutRowLabel(0.0f, 200.0f, c.x, c.label, c.count, kEllipsis);
    EXPECT_EQ(layout.hasCount, c.hasCount) << c.name;
    EXPECT_EQ(layout.drawLabel, c.drawLabel) << c.name;
    EXPECT_EQ(layout.cut, c.cut) << c.name;
    EXPECT_EQ(layout.tooltip, c.tooltip) << c.name;
    if (c.hasCount) {
      EXPECT_FLOAT_EQ(layout.countX, c.countX) << c.name;
    }
    if (c.drawLabel) {
      EXPECT_FLOAT_EQ(layout.labelClipRight, c.clipRight) << c.name;
      EXPECT_FLOAT_EQ(layout.ellipsisX, c.clipRight) << c.name;
    }
  }
}

}  // namespace
}  // namespace lumora
