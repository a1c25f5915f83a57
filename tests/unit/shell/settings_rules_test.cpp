/*
 * Checks the pure rules behind the settings: text becomes an opacity or nothing, and a path counts
 * as absolute or not under Windows or host rules. Two tests walk a table of inputs and expected
 * results, one call per row; the last makes its few calls directly. No file and no shared state is
 * touched, so order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/settings.h"

namespace lumora {
namespace {

struct OpacityCase {
  std::u16string text;
  std::optional<int> expected;
};

TEST(ParseOpacityTest, ParsesDecimalTextAndClamps) {
  // The rows pin the range at 20 to 100: 5 and -60 rise to 20, 250 falls to 100, and digit runs
  // too long for an integer land on the nearer end. Text that is no number gives nullopt, which
  // callers can tell from a clamped value.
  const OpacityCase cases[] = {
      {u"60", 60},
      {u"5", 20},
      {u"250", 100},
      {u" 60 ", 60},
      {u"\t60\t", 60},
      {u"\n\v\f\r60", 60},  // everything wcstol skips in front
      {u"+60", 60},
      {u"-60", 20},
      {u"020", 20},
      {u"99999999999999999999999", 100},
      {u"-99999999999999999999999", 20},
      {u"60%", std::nullopt},
      {u"", std::nullopt},
      {u"   ", std::nullopt},
      {u"+", std::nullopt},
      {u"-", std::nullopt},
      {u"6 0", std::nullopt},
      {u"0x40", std::nullopt},
      {u"60\n", std::nullopt},  // only spaces and tabs may follow the number
      {u"sixty", std::nullopt},
      {u"\uFF16\uFF10", std::nullopt},  // full-width digits are not decimal text
  };
  for (const OpacityCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(ParseOpacity(c.text), c.expected);
  }
}

struct PathCase {
  std::u16string path;
  bool absolute;
};

TEST(AbsolutePathTest, FollowsTheWindowsRules) {
  // A drive path needs a letter, a colon and then a separator, so "C:" and "1:\addons" both fail.
  const PathCase cases[] = {
      {u"C:\\Games\\addons\\LumoraGuide", true},
      {u"c:/games/addons", true},
      {u"Z:\\", true},
      {u"\\\\server\\share\\addons", true},
      {u"\\\\?\\C:\\very\\long\\path", true},
      {u"\\\\.\\device", true},
      {u"C:", false},
      {u"C:addons", false},         // relative to the drive's current directory
      {u"\\addons", false},         // relative to the current drive
      {u"/home/player/addons", false},
      {u"addons\\LumoraGuide", false},
      {u".\\addons", false},
      {u"1:\\addons", false},
      {u"\\\\\\server", false},
      {u"\\\\", false},
      {u"", false},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(IsAbsoluteWindowsPath(c.path), c.absolute);
  }
}

TEST(AbsolutePathTest, LinuxHostDirectoriesStartAtTheRoot) {
  EXPECT_TRUE(IsAbsoluteHostPath(u"/home/player/.local/share/addons"));
  EXPECT_FALSE(IsAbsoluteHostPath(u"addons/LumoraGuide"));
  EXPECT_FALSE(IsAbsoluteHostPath(u"./addons"));
  EXPECT_FALSE(IsAbsoluteHostPath(u""));
  // A Windows path means nothing on this file system.
  EXPECT_FALSE(IsAbsoluteHostPath(u"C:\\Games"));
}

}  // namespace
}  // namespace lumora
