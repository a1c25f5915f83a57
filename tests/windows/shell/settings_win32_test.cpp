// The private-profile, module-path and settings code on the real Windows API (under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/ini_profile.h"
#include "platform/module_path.h"
#include "shell/settings.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

// Windows has a 16-bit wchar_t, so units copy across one for one and surrogate pairs stay intact.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Binary mode keeps the "\r\n" of the test text as written, and truncation drops what an earlier
// case left. The stream closes on return, so the file is complete before the profile API opens it.
void WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << text;
}

// A failed attribute query of any kind counts as absent.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// One file content and what Opacity under [Display] must read as; an empty expectation covers a
// missing key and an empty value alike.
struct ReadCase {
  const char* name;
  std::string content;
  std::u16string expected;
};

TEST(WindowsProfileTest, ReadsValuesByTheProfileRules) {
  const ReadCase cases[] = {
      {"plain", "[Display]\r\nOpacity=60\r\n", u"60"},
      {"names without case", "[display]\r\nOPACITY=60\r\n", u"60"},
      {"blanks trimmed", "[Display]\r\n  Opacity  =  \t60 \t\r\n", u"60"},
      {"other sections first", "[Browser]\r\nOpacity=45\r\n[Display]\r\nOpacity=60\r\n", u"60"},
      {"key in another section only", "[Browser]\r\nOpacity=45\r\n", u""},
      {"missing key", "[Display]\r\nScale=2\r\n", u""},
      {"empty value", "[Display]\r\nOpacity=\r\n", u""},
      {"quotes removed", "[Display]\r\nOpacity=\"60\"\r\n", u"60"},
      {"cut to the buffer", "[Display]\r\nOpacity=" + std::string(40, '7') + "\r\n", std::u16string(31, u'7')},
  };
  test::ScratchDir scratch;
  const std::wstring file = Folder(scratch) + L"settings.ini";
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(file, c.content);
    EXPECT_EQ(platform::ReadIniValue(U16(file), u"Display", u"Opacity"), c.expected);
  }
  // A missing file also reads as empty, so the result alone can't tell it from a missing key.
  EXPECT_EQ(platform::ReadIniValue(U16(Folder(scratch) + L"none.ini"), u"Display", u"Opacity"), u"");
}

TEST(WindowsProfileTest, WritesCreateWhatIsMissingAndKeepOtherLines) {
  test::ScratchDir scratch;
  const std::u16string file = U16(Folder(scratch) + L"settings.ini");
  ASSERT_TRUE(platform::WriteIniValue(file, u"Display", u"Opacity", u"40"));
  EXPECT_EQ(platform::ReadIniValue(file, u"Display", u"Opacity"), u"40");

  // Opacity starts only under [Browser], so the first write has to add the key to [Display] and
  // the second has to replace it. The odd case in the first write checks that it lands in the
  // existing section, where the normal spelling finds 55.
  WriteText(Folder(scratch) + L"settings.ini", "; mine\r\n[Browser]\r\nOpacity=45\r\n[Display]\r\nScale=2\r\n");
  ASSERT_TRUE(platform::WriteIniValue(file, u"display", u"OPACITY", u"55"));
  EXPECT_EQ(platform::ReadIniValue(file, u"Display", u"Opacity"), u"55");
  ASSERT_TRUE(platform::WriteIniValue(file, u"Display", u"Opacity", u"65"));
  EXPECT_EQ(platform::ReadIniValue(file, u"Display", u"Opacity"), u"65");
  EXPECT_EQ(platform::ReadIniValue(file, u"Browser", u"Opacity"), u"45");
  EXPECT_EQ(platform::ReadIniValue(file, u"Display", u"Scale"), u"2");
  const std::optional<std::string> text = ReadWholeFile(Folder(scratch) + L"settings.ini");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("; mine"), std::string::npos);

  // No directory is created for the file.
  EXPECT_FALSE(platform::WriteIniValue(U16(Folder(scratch) + L"missing\\settings.ini"), u"Display", u"Opacity",
                                            u"40"));
  EXPECT_FALSE(Exists(Folder(scratch) + L"missing"));
}

TEST(WindowsModulePathTest, NamesTheProgramThatHoldsTheCode) {
  // Linked into this program, the module is the program itself.
  wchar_t self[MAX_PATH] = {};
  // A null module handle names the running executable; a return of 0 means the call failed.
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  EXPECT_EQ(platform::ModuleFileName(), U16(self));
}

TEST(WindowsPathRuleTest, HostDirectoriesFollowTheWindowsRule) {
  // A drive letter needs a separator after it: "C:addons" depends on the current directory of
  // drive C, and "/home/player" names no drive.
  EXPECT_TRUE(IsAbsoluteHostPath(u"C:\\Games\\addons"));
  EXPECT_TRUE(IsAbsoluteHostPath(u"\\\\server\\share"));
  EXPECT_FALSE(IsAbsoluteHostPath(u"C:addons"));
  EXPECT_FALSE(IsAbsoluteHostPath(u"/home/player"));
  EXPECT_FALSE(IsAbsoluteHostPath(u"addons"));
}

std::optional<std::string> g_directory;

// The returned pointer belongs to g_directory and is valid only until that is assigned or reset.
// With no directory set the host answers null.
const char* AddonDirectory(const char*) { return g_directory ? g_directory->c_str() : nullptr; }

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(static_cast<char>(c));  // the scratch paths are ASCII
  return narrow;
}

class WindowsSettingsTest : public testing::Test {
 protected:
  // The settings are global and the legacy file lies outside the scratch directory, so both are
  // cleared here and again in TearDown, or one test's values would reach the next. directory_ is
  // only named, not created.
  void SetUp() override {
    ResetSettings();
    legacy_ = TestDirectory() + L"LumoraGuide.ini";
    DeleteFileW(legacy_.c_str());
    directory_ = Folder(scratch_) + L"LumoraGuide";
    g_directory = Narrow(directory_);
    host_.getAddonDirectory = &AddonDirectory;
  }
  void TearDown() override {
    DeleteFileW(legacy_.c_str());
    ResetSettings();
    g_directory.reset();
  }

  test::ScratchDir scratch_;
  std::wstring legacy_;
  std::wstring directory_;
  HostApi host_{};
};

TEST_F(WindowsSettingsTest, LegacyFileBesideTheModuleIsReadAndNeverWritten) {
  WriteText(legacy_, "[Browser]\r\nOpacity=45\r\n");
  LoadSettings(&host_);
  EXPECT_EQ(CurrentSettings().opacity, 45);
  EXPECT_EQ(CurrentSettings().settingsPath, U16(directory_ + L"\\settings.ini"));
  // Nothing has changed since the load, so this save must not even create the directory.
  SaveSettings();
  EXPECT_FALSE(Exists(directory_));

  CurrentSettings().opacity = 70;
  SaveSettings();
  EXPECT_FALSE(CurrentSettings().saveFailed);
  EXPECT_EQ(platform::ReadIniValue(CurrentSettings().settingsPath, u"Display", u"Opacity"), u"70");
  EXPECT_EQ(ReadWholeFile(legacy_).value_or(""), "[Browser]\r\nOpacity=45\r\n");

  // Both files now exist; 70 rather than 45 shows that the settings file wins over the legacy one.
  ResetSettings();
  LoadSettings(&host_);
  EXPECT_EQ(CurrentSettings().opacity, 70);
}

TEST_F(WindowsSettingsTest, SettingsFileValuesAreParsedAndClamped) {
  // WriteText can't create folders, so the directory has to exist first.
  CreateDirectoryW(directory_.c_str(), nullptr);
  const std::wstring file = directory_ + L"\\settings.ini";
  // Numbers are clamped to 20 at the bottom and 100 at the top, so 5 gives 20 and 250 gives 100.
  // "60%" gives 100, not 60: trailing text discards the whole value, as an empty one does.
  const std::pair<const char*, int> cases[] = {{"5", 20}, {"250", 100}, {" 60 ", 60}, {"60%", 100}, {"", 100}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    WriteText(file, std::string("[Display]\r\nOpacity=") + value + "\r\n");
    // Without the reset, the 60 of an earlier case could pass for the result of a later one.
    ResetSettings();
    LoadSettings(&host_);
    EXPECT_EQ(CurrentSettings().opacity, expected);
  }
}

TEST_F(WindowsSettingsTest, RelativeOrDriveRelativeDirectoriesCannotSave) {
  // Each of these depends on the current directory or drive. Loading then leaves the path empty,
  // and a later save of a changed value reports failure.
  for (const char* directory : {"addons\\LumoraGuide", "C:addons", "\\addons"}) {
    SCOPED_TRACE(directory);
    ResetSettings();
    g_directory = directory;
    LoadSettings(&host_);
    EXPECT_TRUE(CurrentSettings().settingsPath.empty());
    CurrentSettings().opacity = 50;
    SaveSettings();
    EXPECT_TRUE(CurrentSettings().saveFailed);
  }
}

}  // namespace
}  // namespace lumora::wintest
