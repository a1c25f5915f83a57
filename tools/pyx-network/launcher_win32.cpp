// PyxNetwork.exe "LIBRARY": loads the addon library and serves the helper protocol through it.
// The addon starts it with the executable and library paths, each in double quotes.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

// The library path from a command line of the form "exe" "library"; empty if it is not
// exactly that.
std::wstring_view LibraryArgument(std::wstring_view line) {
  auto takeQuoted = [&line](std::wstring_view& out) {
    if (line.empty() || line.front() != L'"') return false;
    const std::size_t close = line.find(L'"', 1);
    if (close == std::wstring_view::npos) return false;
    out = line.substr(1, close - 1);
    line.remove_prefix(close + 1);
    return true;
  };
  std::wstring_view exe;
  std::wstring_view library;
  if (!takeQuoted(exe)) return {};
  if (line.empty() || line.front() != L' ') return {};
  line.remove_prefix(1);
  if (!takeQuoted(library) || !line.empty()) return {};
  return library;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring_view library = LibraryArgument(GetCommandLineW());
  if (library.empty()) return 2;
  const std::wstring path(library);
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return 2;
  using RunFunction = int (*)();
  auto run = reinterpret_cast<RunFunction>(GetProcAddress(module, "PyxNetworkRun"));
  if (run == nullptr) return 2;
  return run();
}
