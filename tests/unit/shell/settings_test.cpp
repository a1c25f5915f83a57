/*
 * Drives loading, changing and saving of the opacity setting against real files, with a fake host
 * that names the directory. A load asks the host for that directory, takes a valid value from
 * settings.ini there, else from the older file beside the program, else 100. A save compares the
 * current value with the last saved one and writes only when they differ. The settings are shared
 * by the whole process, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/module_path.h"
#include "shell/settings.h"
#include "base/utf.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

// Stands in for the host's answer; an empty optional makes the callback return null.
std::optional<std::string> g_directory;

// HostApi takes a plain function pointer, which can't capture the fixture, so the answer comes
// from the global. The returned pointer stays valid only until g_directory is changed.
const char* AddonDirectory(const char* name) {
  EXPECT_STREQ(name, "LumoraGuide");
  return g_directory ? g_directory->c_str() : nullptr;
}

// The legacy file sits beside the code that reads it: here, this test program.
std::string LegacyFile() {
  const std::filesystem::path module(Utf16ToUtf8(platform::ModuleFileName()));
  return (module.parent_path() / "LumoraGuide.ini").string();
}

class SettingsTest : public testing::Test {
 protected:
  // The default host answers with the scratch directory. A test that wants another directory
  // changes g_directory before it calls LoadSettings.
  void SetUp() override {
    ResetSettings();
    std::filesystem::remove(LegacyFile());
    host_.getAddonDirectory = &AddonDirectory;
    g_directory = addonDir_.Path().string();
  }
  // The legacy file lies outside the scratch directory, so it has to be removed by name or the
  // next test would load its value.
  void TearDown() override {
    std::filesystem::remove(LegacyFile());
    ResetSettings();
    g_directory.reset();
  }

  std::string SettingsFile() const { return addonDir_.File("settings.ini"); }
  void WriteSettings(const std::string& value) { WriteText(SettingsFile(), "[Display]\nOpacity=" + value + "\n"); }
  void WriteLegacy(const std::string& value) { WriteText(LegacyFile(), "[Browser]\nOpacity=" + value + "\n"); }

  ScratchDir addonDir_;
  HostApi host_{};
};

TEST_F(SettingsTest, ModuleFileNameIsThisProgram) {
  char self[4096] = {};
  // readlink adds no terminator. The zeroed buffer and the one byte held back keep the result a
  // valid C string.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  EXPECT_EQ(Utf16ToUtf8(platform::ModuleFileName()), self);
}

TEST_F(SettingsTest, SettingsFileValues) {
  struct Case {
    const char* legacy;  // null: no legacy file
    const char* value;   // null: no settings file
    int expected;
  };
  // The settings file wins when its text is valid: "45" with "60" gives 60. Invalid text counts as
  // absent, so "45" with "60%" falls back to 45, and "60%" alone gives 100. Legacy text is clamped
  // in the same way, so "1000" gives 100.
  const Case cases[] = {
      {nullptr, nullptr, 100}, {nullptr, "60", 60},  {nullptr, "5", 20},     {nullptr, "250", 100},
      {nullptr, " 60 ", 60},   {nullptr, "60%", 100}, {nullptr, "", 100},     {"45", nullptr, 45},
      {"45", "60", 60},        {"45", "60%", 45},     {"45", "", 45},         {"1000", nullptr, 100},
      {"abc", nullptr, 100},   {"abc", "70", 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.legacy ? c.legacy : "(none)") + " / " + (c.value ? c.value : "(none)"));
    // Every row starts from no files and initial settings, otherwise the value of the row before
    // could pass for this one's.
    ResetSettings();
    std::filesystem::remove(LegacyFile());
    std::filesystem::remove(SettingsFile());
    if (c.legacy) WriteLegacy(c.legacy);
    if (c.value) WriteSettings(c.value);
    LoadSettings(&host_);
    const Settings& s = CurrentSettings();
    EXPECT_EQ(s.opacity, c.expected);
    // A freshly loaded value counts as saved even when it came from the legacy file or the
    // default, so loading alone leaves nothing to write.
    EXPECT_EQ(s.savedOpacity, c.expected);
    EXPECT_EQ(Utf16ToUtf8(s.settingsPath), SettingsFile());
    EXPECT_FALSE(s.saveFailed);
  }
}

TEST_F(SettingsTest, UnusableDirectoriesGiveNoSettingsPath) {
  // In order: a null answer, an empty one, a relative path, a Windows path on this host, and a
  // path with a broken byte sequence.
  const std::optional<std::string> directories[] = {
      std::nullopt, std::string(), std::string("relative/LumoraGuide"), std::string("C:\\Games"),
      addonDir_.Path().string() + "/\xC3\x28",  // invalid UTF-8 rejects the whole path
  };
  WriteLegacy("45");
  for (const auto& directory : directories) {
    SCOPED_TRACE(directory ? *directory : "(null)");
    ResetSettings();
    g_directory = directory;
    LoadSettings(&host_);
    EXPECT_TRUE(CurrentSettings().settingsPath.empty());
    // The legacy value still applies.
    EXPECT_EQ(CurrentSettings().opacity, 45);
    // Saving a change fails and says so, but the adjusted value stays.
    CurrentSettings().opacity = 70;
    SaveSettings();
    EXPECT_TRUE(CurrentSettings().saveFailed);
    EXPECT_EQ(CurrentSettings().opacity, 70);
    // savedOpacity moves only when a write succeeds. It stays at 45 here, so the change to 70 is
    // still pending.
    EXPECT_EQ(CurrentSettings().savedOpacity, 45);
  }
}

TEST_F(SettingsTest, HostWithoutDirectoryEntry) {
  // A host may lack the entry altogether, or be null as in the second load; both leave the default
  // of 100.
  host_.getAddonDirectory = nullptr;
  LoadSettings(&host_);
  EXPECT_TRUE(CurrentSettings().settingsPath.empty());
  EXPECT_EQ(CurrentSettings().opacity, 100);
  LoadSettings(nullptr);
  EXPECT_EQ(CurrentSettings().opacity, 100);
}

TEST_F(SettingsTest, LegacyValueIsWrittenOnlyAfterAChange) {
  WriteLegacy("45");
  LoadSettings(&host_);
  EXPECT_EQ(CurrentSettings().opacity, 45);
  // Opacity and savedOpacity are both 45, so this save has nothing to write and counts as no
  // failure.
  SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_FALSE(CurrentSettings().saveFailed);

  CurrentSettings().opacity = 55;
  SaveSettings();
  // The value moves to the new file under the section [Display], whereas the legacy file keeps it
  // under [Browser].
  EXPECT_EQ(ReadText(SettingsFile()), "[Display]\nOpacity=55\n");
  EXPECT_EQ(CurrentSettings().savedOpacity, 55);
  EXPECT_FALSE(CurrentSettings().saveFailed);
  // The legacy file is only ever read.
  EXPECT_EQ(ReadText(LegacyFile()), "[Browser]\nOpacity=45\n");
}

TEST_F(SettingsTest, UnchangedValueIsNeverWritten) {
  WriteSettings("60");
  LoadSettings(&host_);
  // With the file gone, any write by the save below would show as a new file.
  std::filesystem::remove(SettingsFile());
  CurrentSettings().opacity = 80;
  CurrentSettings().opacity = 60;  // dragged back
  SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(SettingsTest, SaveCreatesMissingDirectories) {
  const std::string nested = addonDir_.File("a/b/LumoraGuide");
  g_directory = nested;
  LoadSettings(&host_);
  CurrentSettings().opacity = 33;
  SaveSettings();
  EXPECT_FALSE(CurrentSettings().saveFailed);
  EXPECT_EQ(ReadText(nested + "/settings.ini"), "[Display]\nOpacity=33\n");

  // What was saved is what the next load reads.
  ResetSettings();
  LoadSettings(&host_);
  EXPECT_EQ(CurrentSettings().opacity, 33);
}

TEST_F(SettingsTest, FailedSaveStaysVisibleUntilASaveSucceeds) {
  // A file where the directory should be: the directory cannot be made.
  const std::string blocked = addonDir_.File("blocked");
  WriteText(blocked, "");
  // The parent of this directory is a regular file, so creating the directory fails whatever the
  // user's rights.
  g_directory = blocked + "/LumoraGuide";
  LoadSettings(&host_);
  CurrentSettings().opacity = 50;
  SaveSettings();
  EXPECT_TRUE(CurrentSettings().saveFailed);
  EXPECT_EQ(CurrentSettings().savedOpacity, 100);

  // The obstacle goes away; the next save works and clears the notice.
  std::filesystem::remove(blocked);
  // The failed save left savedOpacity at 100, so 51 counts as a change and is tried again.
  CurrentSettings().opacity = 51;
  SaveSettings();
  EXPECT_FALSE(CurrentSettings().saveFailed);
  EXPECT_EQ(ReadText(blocked + "/LumoraGuide/settings.ini"), "[Display]\nOpacity=51\n");
}

TEST_F(SettingsTest, UnwritableSettingsFileFailsTheSave) {
  // Mode bits do not stop root, so the save would succeed and the expectations below would not
  // hold.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only directories";
  LoadSettings(&host_);
  ::chmod(addonDir_.Path().c_str(), 0555);
  // The directory has lost its write bits by now, so settings.ini can't be created. They come back
  // right after the save, ahead of the checks, so that the scratch directory can be cleaned up.
  CurrentSettings().opacity = 50;
  SaveSettings();
  ::chmod(addonDir_.Path().c_str(), 0755);
  EXPECT_TRUE(CurrentSettings().saveFailed);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(SettingsTest, ResetReturnsToInitialValues) {
  WriteSettings("60");
  LoadSettings(&host_);
  // Set by hand because the load succeeded; without it the last check would pass even if the reset
  // ignored this field.
  CurrentSettings().saveFailed = true;
  ResetSettings();
  const Settings& s = CurrentSettings();
  EXPECT_EQ(s.opacity, 100);
  EXPECT_EQ(s.savedOpacity, 100);
  EXPECT_TRUE(s.settingsPath.empty());
  EXPECT_FALSE(s.saveFailed);
}

}  // namespace
}  // namespace lumora::test
