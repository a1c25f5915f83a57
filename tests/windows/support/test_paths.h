// Where the Windows tests find their files when they run under Wine.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/scratch_dir.h"

namespace lumora::wintest {

// The folder of the running test executable, with a trailing backslash.
std::wstring TestDirectory();
// The addon library and the helper launcher, copied beside the test executable by the build.
std::wstring AddonPath();
std::wstring HelperPath();
// A path of the build machine ("/work/...") as Wine sees it through its Z: drive.
std::wstring HostPath(std::string_view unixPath);
// A file of the source tree, e.g. SourcePath("tests/fixtures/x.json").
std::wstring SourcePath(std::string_view relative);
// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::wstring& path);

// The shared scratch directory as a folder path with a trailing backslash.
inline std::wstring Folder(const test::ScratchDir& scratch) { return scratch.Path().wstring() + L"\\"; }

struct ProcessOutcome {
  bool started = false;
  bool timedOut = false;  // the process was terminated after the timeout
  DWORD exitCode = 0;
};

// Starts a process with no inherited handles and waits for it.
ProcessOutcome RunProcess(const std::wstring& application, const std::wstring& commandLine,
                          DWORD timeoutMilliseconds = 30000);

}  // namespace lumora::wintest
