/*
 * Loads the addon library and passes the definition it exports to the base-class constructor, so a
 * failed load throws before any FakeHost exists. The module handle therefore goes through a
 * file-level variable.
 */
#include "support/fake_host.h"

#include <stdexcept>
#include <string>

#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

HMODULE g_module = nullptr;

const AddonDefinition* OpenAddon(const std::wstring& libraryPath) {
  HMODULE module = LoadLibraryW(libraryPath.c_str());
  if (module == nullptr) throw std::runtime_error("LoadLibraryW failed: " + std::to_string(GetLastError()));
  using GetDef = const AddonDefinition* (*)();
  auto getDef = reinterpret_cast<GetDef>(reinterpret_cast<void*>(GetProcAddress(module, "GetAddonDef")));
  if (getDef == nullptr) throw std::runtime_error("GetAddonDef missing");
  // Set only after the export is found. A later host overwrites it, and Module() then returns the
  // newer handle.
  g_module = module;
  return getDef();
}

}  // namespace

FakeHost::FakeHost() : FakeHost(AddonPath()) {}

// No FreeLibrary: the library's static objects live for the process, as in the game.
FakeHost::FakeHost(const std::wstring& libraryPath) : RecordingHost(OpenAddon(libraryPath)) {}

HMODULE FakeHost::Module() const { return g_module; }

}  // namespace lumora::wintest
