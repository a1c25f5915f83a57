// PyxNetwork.exe refuses any command line other than "exe" "library" before it loads anything.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

// Starts the helper executable with a series of wrong command lines and expects exit code 2 from
// every one. The cases cover wrong argument counts, wrong quoting, and well-formed lines whose
// library is empty, absent or lacks the entry point.
TEST(HelperLauncherTest, BadCommandLineExitsWithTwo) {
  const std::wstring exe = HelperPath();
  const std::wstring addon = AddonPath();
  const std::wstring quotedExe = L"\"" + exe + L"\"";
  const std::wstring quotedAddon = L"\"" + addon + L"\"";
  struct Case {
    const char* name;
    std::wstring commandLine;
  };
  const Case cases[] = {
      {"no argument", quotedExe},
      {"two arguments", quotedExe + L" " + quotedAddon + L" " + quotedAddon},
      {"unquoted", exe + L" " + addon},
      {"unquoted library", quotedExe + L" " + addon},
      {"trailing space", quotedExe + L" " + quotedAddon + L" "},
      {"unterminated quote", quotedExe + L" \"" + addon},
      {"empty library", quotedExe + L" \"\""},
      {"missing library", quotedExe + L" \"" + addon + L".missing\""},
      // Loads, but has no PyxNetworkRun.
      {"library without the entry", quotedExe + L" \"kernel32.dll\""},
  };
  for (const Case& c : cases) {
    // The executable path is passed separately from the command line, so a case with broken
    // quoting still says which program to start.
    const ProcessOutcome outcome = RunProcess(exe, c.commandLine);
    // A process that did not start has no outcome to judge, so this ends the test; the two checks
    // below let the remaining cases run.
    ASSERT_TRUE(outcome.started) << c.name << ": CreateProcessW failed";
    EXPECT_FALSE(outcome.timedOut) << c.name;
    EXPECT_EQ(outcome.exitCode, 2u) << c.name;
  }
}

}  // namespace
}  // namespace lumora::wintest
