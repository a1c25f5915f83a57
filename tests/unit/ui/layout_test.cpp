// The numbers the guide window is split by.
#include <gtest/gtest.h>

#include "ui/window_layout.h"

namespace lumora {
namespace {

TEST(WindowLayoutTest, CatalogColumnWidth) {
  struct Case {
    float width;
    float expected;
  };
  const Case cases[] = {
      {700.0f, 222.0f},    // 0.3 x 700 = 210, clamped up
      {670.0f, 222.0f},    // first wide width
      {800.0f, 240.0f},    // 0.3 x 800 inside the clamp
      {974.0f, 292.0f},    // just above the upper clamp
      {2000.0f, 292.0f},   // clamped down
      {669.0f, 0.39f * 669.0f},  // narrower: 39 %, even below 222
      {415.0f, 0.39f * 415.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CatalogColumnWidth(c.width), c.expected) << c.width;
}

TEST(WindowLayoutTest, StacksBelow415Pixels) {
  struct Case {
    float width, height;
    bool stacked;
    float catalogWidth, catalogHeight;
  };
  const Case cases[] = {
      {400.0f, 500.0f, true, 400.0f, 210.0f},      // 0.42 x 500
      {414.9f, 100.0f, true, 414.9f, 80.0f},       // 0.42 x 100 = 42, at least 80
      {300.0f, 190.0f, true, 300.0f, 80.0f},       // 0.42 x 190 = 79.8
      {415.0f, 500.0f, false, 0.39f * 415.0f, 500.0f},
      {700.0f, 560.0f, false, 222.0f, 560.0f},
      {1200.0f, 800.0f, false, 292.0f, 800.0f},
  };
  for (const Case& c : cases) {
    const WindowSplit split = SplitWindow(c.width, c.height);
    EXPECT_EQ(split.stacked, c.stacked) << c.width;
    EXPECT_FLOAT_EQ(split.catalogWidth, c.catalogWidth) << c.width;
    EXPECT_FLOAT_EQ(split.catalogHeight, c.catalogHeight) << c.width;
  }
}

TEST(WindowLayoutTest, SizeLimitsFollowTheDisplay) {
  const SizeLimits large = WindowSizeLimits(1920.0f, 1080.0f);
  EXPECT_EQ(large.minWidth, 300.0f);
  EXPECT_EQ(large.minHeight, 220.0f);
  EXPECT_EQ(large.maxWidth, 1920.0f);
  EXPECT_EQ(large.maxHeight, 1080.0f);
  // A display smaller than the minimum: the minimum shrinks with it and never exceeds the maximum.
  const SizeLimits tiny = WindowSizeLimits(250.0f, 200.0f);
  EXPECT_EQ(tiny.minWidth, 250.0f);
  EXPECT_EQ(tiny.minHeight, 200.0f);
  EXPECT_EQ(tiny.maxWidth, 250.0f);
  EXPECT_EQ(tiny.maxHeight, 200.0f);
}

TEST(WindowLayoutTest, SameLineOnlyWhenTheItemFits) {
  // last right edge + spacing + width against the region's right edge
  EXPECT_TRUE(FitsOnSameLine(100.0f, 9.0f, 91.0f, 200.0f));   // exactly at the edge
  EXPECT_FALSE(FitsOnSameLine(100.0f, 9.0f, 91.5f, 200.0f));
  EXPECT_FALSE(FitsOnSameLine(195.0f, 9.0f, 0.0f, 200.0f));   // even an empty item needs the spacing
}

}  // namespace
}  // namespace lumora
