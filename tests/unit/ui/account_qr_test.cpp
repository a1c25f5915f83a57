// The code's module size follows the room it has, and never drops below one pixel.
#include <gtest/gtest.h>

#include "ui/account_qr.h"

namespace lumora {
namespace {

TEST(QrModulePixels, WholePixelsFromOneToFour) {
  struct Case {
    float width;
    int pixels;
  };
  const Case cases[] = {{0.0f, 1}, {40.0f, 1}, {129.9f, 1}, {130.0f, 2}, {259.0f, 3}, {260.0f, 4}, {272.0f, 4},
                        {2000.0f, 4}};
  for (const Case& c : cases) EXPECT_EQ(QrModulePixels(c.width), c.pixels) << c.width;
}

}  // namespace
}  // namespace lumora
