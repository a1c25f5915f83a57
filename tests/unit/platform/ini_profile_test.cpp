/*
 * Runs ReadIniValue and WriteIniValue on real files in a scratch directory, with the key Opacity
 * of section Display throughout. The read table fixes how a file's bytes turn into a value, and
 * the write table compares the whole file afterwards, so a change to a line that should be kept
 * shows up. Written values are also read back, which ties the two functions together. The
 * remaining tests cover paths that are missing, empty or a directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ini_profile.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

using platform::ReadIniValue;
using platform::WriteIniValue;

// The content is written to the file as raw bytes, while the expected value is UTF-16.
struct ReadCase {
  const char* name;
  std::string content;
  std::u16string expected;
};

// Section and key names match without regard to case, and of two equal keys the first counts. A
// value of 40 characters comes back as its first 31. The three UTF-8 bytes of the last case become
// one unit.
TEST(IniProfileTest, ReadsValuesByTheProfileRules) {
  const ReadCase cases[] = {
      {"plain", "[Display]\nOpacity=60\n", u"60"},
      {"names without case", "[display]\nOPACITY=60\n", u"60"},
      {"blanks trimmed", "  [ Display ]  \r\n  Opacity  =  \t60 \t\r\n", u"60"},
      {"windows line ends", "[Display]\r\nOpacity=60\r\n", u"60"},
      {"utf-8 byte order mark", "\xEF\xBB\xBF[Display]\nOpacity=60\n", u"60"},
      {"no final line end", "[Display]\nOpacity=60", u"60"},
      {"other sections first", "[Browser]\nOpacity=45\n[Display]\nOpacity=60\n", u"60"},
      {"key in another section only", "[Browser]\nOpacity=45\n", u""},
      {"key before any section", "Opacity=45\n[Display]\n", u""},
      {"missing key", "[Display]\nScale=2\n", u""},
      {"empty value", "[Display]\nOpacity=\n", u""},
      {"first of two keys", "[Display]\nOpacity=60\nOpacity=70\n", u"60"},
      {"comment line", "[Display]\n;Opacity=10\nOpacity=60\n", u"60"},
      {"quotes removed", "[Display]\nOpacity=\"60\"\n", u"60"},
      {"value with equals sign", "[Display]\nOpacity=a=b\n", u"a=b"},
      {"cut to the buffer", "[Display]\nOpacity=" + std::string(40, '7') + "\n", std::u16string(31, u'7')},
      {"utf-8 value", "[Display]\nOpacity=\xE7\x99\xBE\n", u"\u767E"},
  };
  ScratchDir scratch;
  const std::string file = scratch.File("settings.ini");
  // One path serves every case, so each must find nothing but its own text in the file.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(file, c.content);
    EXPECT_EQ(ReadIniValue(U16(file), u"Display", u"Opacity"), c.expected);
  }
}

// All of these give an empty string, the same as a key with an empty value, so a caller cannot
// tell the cases apart from the result.
TEST(IniProfileTest, MissingFileOrDirectoryReadsAsMissing) {
  ScratchDir scratch;
  EXPECT_EQ(ReadIniValue(U16(scratch.File("none.ini")), u"Display", u"Opacity"), u"");
  EXPECT_EQ(ReadIniValue(U16(scratch.Path().string()), u"Display", u"Opacity"), u"");
  EXPECT_EQ(ReadIniValue(u"", u"Display", u"Opacity"), u"");
}

// Both texts are the file's exact bytes, including line ends and byte order mark.
struct WriteCase {
  const char* name;
  std::string before;  // "-" for no file
  std::string after;
};

// A replaced line is written anew as "Opacity=40", so its old spelling and blanks go, while
// "[display]" stays as it was. A new key goes after the last filled line of its section, before
// the blank line that parts it from the next. A last line without a line end gets one first, or
// the new key would run into it.
TEST(IniProfileTest, WritesCreateWhatIsMissingAndKeepEveryOtherLine) {
  const WriteCase cases[] = {
      {"new file", "-", "[Display]\nOpacity=40\n"},
      {"empty file", "", "[Display]\nOpacity=40\n"},
      {"new section after the others", "[Browser]\nOpacity=45\n", "[Browser]\nOpacity=45\n[Display]\nOpacity=40\n"},
      {"new key at the end of its section", "[Display]\nScale=2\n\n[Other]\nx=1\n",
       "[Display]\nScale=2\nOpacity=40\n\n[Other]\nx=1\n"},
      {"existing key replaced", "; mine\n[display]\nA=1\n  opacity = 90 \nB=2\n",
       "; mine\n[display]\nA=1\nOpacity=40\nB=2\n"},
      {"only the first of two keys", "[Display]\nOpacity=90\nOpacity=70\n", "[Display]\nOpacity=40\nOpacity=70\n"},
      {"windows line ends kept", "[Display]\r\nOpacity=90\r\n", "[Display]\r\nOpacity=40\r\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[Display]\nOpacity=90\n", "\xEF\xBB\xBF[Display]\nOpacity=40\n"},
      {"last line without line end", "[Display]\nScale=2", "[Display]\nScale=2\nOpacity=40\n"},
  };
  ScratchDir scratch;
  const std::string file = scratch.File("settings.ini");
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before wrote, so that "-" really starts without a file. Removing a file
    // that does not exist is not an error.
    std::filesystem::remove(file);
    if (c.before != "-") WriteText(file, c.before);
    ASSERT_TRUE(WriteIniValue(U16(file), u"Display", u"Opacity", u"40"));
    EXPECT_EQ(ReadText(file), c.after);
    EXPECT_EQ(ReadIniValue(U16(file), u"Display", u"Opacity"), u"40");
  }
  // Nothing is left behind beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 1);
}

// The write creates a missing file but not a missing directory. A directory in the file's place
// has to survive the failed write.
TEST(IniProfileTest, WriteFailsWithoutTheDirectoryOrOverADirectory) {
  ScratchDir scratch;
  EXPECT_FALSE(WriteIniValue(U16(scratch.File("missing/settings.ini")), u"Display", u"Opacity", u"40"));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("missing")));
  std::filesystem::create_directory(scratch.File("folder.ini"));
  EXPECT_FALSE(WriteIniValue(U16(scratch.File("folder.ini")), u"Display", u"Opacity", u"40"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.File("folder.ini")));
}

}  // namespace
}  // namespace lumora::test
