// The in-process addon host of the Windows tests: the recording host of tests/support with the
// addon library loaded through LoadLibraryW (no swap chain, no renderer).
#pragma once

#include <windows.h>

#include <string>

#include "support/recording_host.h"

namespace lumora::wintest {

using test::HasLogLine;
using test::LoggedLine;
using test::QuickAccessEntry;
using test::RegisteredKeybind;
using test::TextureRequest;

class FakeHost : public test::RecordingHost {
 public:
  // The library stays loaded for the life of the test process, as it would in the game.
  explicit FakeHost(const std::wstring& libraryPath);
  FakeHost();  // the addon library beside the test executable

  HMODULE Module() const;
};

}  // namespace lumora::wintest
