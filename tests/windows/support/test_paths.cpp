/*
 * Builds the paths the tests need, either from the folder of the running executable or from Unix
 * paths mapped onto drive Z:, and reads files and runs processes. Narrow path text is taken as
 * UTF-8. Bad UTF-8 or an unknown executable path throws, while an unreadable file or a process
 * that does not start shows in the return value.
 */
#include "support/test_paths.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumora::wintest {
namespace {

std::wstring Widen(std::string_view text) {
  // MultiByteToWideChar fails on a zero length, which the check below would report as bad UTF-8.
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) throw std::runtime_error("not UTF-8: " + std::string(text));
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::wstring TestDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    // A path that does not fit is cut off and the returned length equals the buffer size, so only
    // a shorter length proves the path is whole. Otherwise the buffer doubles and the call is
    // repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring AddonPath() { return TestDirectory() + Widen(LUMORA_ADDON_FILE); }

std::wstring HelperPath() { return TestDirectory() + Widen(LUMORA_HELPER_FILE); }

std::wstring HostPath(std::string_view unixPath) {
  std::wstring path = L"Z:" + Widen(unixPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring SourcePath(std::string_view relative) {
  return HostPath(std::string(LUMORA_SOURCE_DIR) + "/" + std::string(relative));
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return content;
}

ProcessOutcome RunProcess(const std::wstring& application, const std::wstring& commandLine,
                          DWORD timeoutMilliseconds) {
  ProcessOutcome outcome;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::wstring mutableLine = commandLine;  // CreateProcessW may write into it
  if (!CreateProcessW(application.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return outcome;
  }
  outcome.started = true;
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, timeoutMilliseconds) != WAIT_OBJECT_0) {
    outcome.timedOut = true;
    TerminateProcess(process.hProcess, 259);
    // TerminateProcess only starts the ending, so the exit code is read after this second wait.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  CloseHandle(process.hProcess);
  return outcome;
}

}  // namespace lumora::wintest
