/*
 * Starts a child process with its standard input and output on pipes and its error output
 * discarded, then waits for it, ends it or closes its handle. StartPipedChild creates the handles,
 * lets the child inherit just the three it needs, and closes whatever this side does not keep. The
 * caller owns the process handle and both remaining pipe ends. CloseChild only gives up the
 * handle; it does not stop the process.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace lumora::platform {
namespace {

HANDLE Native(const ChildProcess& process) { return reinterpret_cast<HANDLE>(process.handle); }
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// The attribute list that limits inheritance to exactly the given handles.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  ~HandleList() {
    if (ready_) DeleteProcThreadAttributeList(List());
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  bool Build() {
    SIZE_T size = 0;
    // This call is expected to fail; it only reports how many bytes the list needs for one
    // attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return false;
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) return false;
    // Set before the update, so that the destructor also deletes the list if the update fails.
    ready_ = true;
    // The list stores a pointer to the handle array, not a copy, so handles_ must stay unchanged
    // for as long as the list is in use.
    return UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST List() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool ready_ = false;
};

}  // namespace

bool StartPipedChild(const PipedLaunch& launch, PipedChild& child, std::uint32_t& error) {
  error = 0;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inputRead = nullptr;
  HANDLE inputWrite = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  HANDLE nullDevice = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION info{};
  bool started = false;

  auto fail = [&error] {
    // Read at once, before the cleanup below makes calls that could replace the error code.
    error = GetLastError();
    return false;
  };
  auto run = [&]() -> bool {
    if (!CreatePipe(&inputRead, &inputWrite, &inheritable, static_cast<DWORD>(launch.inputBufferBytes))) return fail();
    if (!CreatePipe(&outputRead, &outputWrite, &inheritable, static_cast<DWORD>(launch.outputBufferBytes)))
      return fail();
    // Our own ends stay here.
    if (!SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0))
      return fail();
    nullDevice = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nullDevice == INVALID_HANDLE_VALUE) return fail();

    // Lives until the lambda returns, so the attribute list is still valid during CreateProcessW.
    HandleList handles({inputRead, outputWrite, nullDevice});
    if (!handles.Build()) return fail();

    const std::wstring executable = Wide(launch.executable);
    // Both parts are quoted so that spaces survive: C:\My Tools\a.exe with argument x y becomes
    // "C:\My Tools\a.exe" "x y". The string is not const because CreateProcessW may write to its
    // buffer.
    std::wstring commandLine = L"\"" + executable + L"\" \"" + Wide(launch.argument) + L"\"";
    const std::wstring directory = Wide(launch.directory);

    STARTUPINFOEXW startup{};
    // The size of the extended structure, which has to go together with
    // EXTENDED_STARTUPINFO_PRESENT.
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead;
    startup.StartupInfo.hStdOutput = outputWrite;
    startup.StartupInfo.hStdError = nullDevice;
    startup.lpAttributeList = handles.List();
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info))
      return fail();
    started = true;
    return true;
  };
  run();

  // The child's ends and the null device belong to the child now (or to nobody).
  CloseIfOpen(inputRead);
  // While a copy of this write end stayed open here, reading the output would never reach its end
  // after the child exits.
  CloseIfOpen(outputWrite);
  CloseIfOpen(nullDevice);
  if (!started) {
    CloseIfOpen(inputWrite);
    CloseIfOpen(outputRead);
    return false;
  }
  // Only the process handle is kept; closing the thread handle does not affect the running child.
  CloseHandle(info.hThread);
  child.process.handle = reinterpret_cast<std::intptr_t>(info.hProcess);
  child.process.id = info.dwProcessId;
  child.input = reinterpret_cast<PipeHandle>(inputWrite);
  child.output = reinterpret_cast<PipeHandle>(outputRead);
  return true;
}

bool WaitForChildExit(ChildProcess& process, int milliseconds, std::uint32_t* exitCode) {
  if (!process.Exists()) return true;
  // A value of -1 converts to INFINITE and waits without limit; 0 only checks the current state.
  if (WaitForSingleObject(Native(process), static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return false;
  if (exitCode != nullptr) {
    DWORD code = 0;
    GetExitCodeProcess(Native(process), &code);
    *exitCode = code;
  }
  return true;
}

void TerminateChild(ChildProcess& process, std::uint32_t exitCode) {
  if (!process.Exists()) return;
  TerminateProcess(Native(process), exitCode);
  // Termination is asynchronous; the handle is signalled once the process is gone.
  WaitForSingleObject(Native(process), 5000);
}

void CloseChild(ChildProcess& process) {
  if (!process.Exists()) return;
  CloseHandle(Native(process));
  // Marks the process as closed, so a second call does not close the handle again.
  process.handle = -1;
}

}  // namespace lumora::platform
