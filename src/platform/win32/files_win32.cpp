/*
 * Creates, measures, reads, writes, replaces and deletes files named by UTF-16 paths, and refuses
 * an empty path before any system call. Failures come back as false or an empty optional.
 * Whole-file transfers run in chunks through a handle that closes itself on every return. To
 * replace a file durably, first write the new contents to another path, which flushes them, then
 * move that file over the old one.
 */
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace lumora::platform {
namespace {

// wchar_t is UTF-16 on Windows: the code units carry over unchanged.
std::wstring WidePath(std::u16string_view path) { return std::wstring(path.begin(), path.end()); }

// Sole owner of a CreateFileW handle, whose failure value is INVALID_HANDLE_VALUE, not null.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // Gives up the handle before closing it, so the destructor cannot close it twice. The writer
  // calls this to learn whether closing succeeded.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

// ReadFile and WriteFile take at most a DWORD per call.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

bool CreateDirectories(std::u16string_view path) {
  std::error_code error;
  return CreateDirectories(path, error);
}

bool CreateDirectories(std::u16string_view path, std::error_code& error) {
  error.clear();
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  const std::filesystem::path native(WidePath(path));
  std::filesystem::create_directories(native, error);
  if (error) return false;
  // create_directories also returns false when the directory already existed, so its result is
  // ignored and the outcome is checked here.
  if (!std::filesystem::is_directory(native, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

std::optional<std::uint64_t> FileSize(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  // The size comes in two halves: high 1 and low 5 make 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Returns exactly the first `size` bytes: a longer file is cut there, a shorter one fails.
std::optional<std::string> ReadFileBytes(std::u16string_view path, std::uint64_t size) {
  if (path.empty()) return std::nullopt;
  // Full sharing lets others write, rename or delete the file while it is being read.
  Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  // A size too large to allocate becomes an empty result instead of an exception.
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (...) {
    return std::nullopt;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    DWORD got = 0;
    // Success with zero bytes means the file ended before `size`; without this test the loop would
    // never end.
    if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr) || got == 0) return std::nullopt;
    done += got;
  }
  return bytes;
}

bool WriteFileBytes(std::u16string_view path, std::string_view bytes) {
  if (path.empty()) return false;
  // CREATE_ALWAYS empties an existing file at once, so a failure further down can leave it
  // incomplete. Share mode 0 keeps others from opening it meanwhile.
  Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    DWORD put = 0;
    if (!WriteFile(file.get(), bytes.data() + done, want, &put, nullptr) || put == 0) return false;
    done += put;
  }
  // The replacing move's write-through covers the rename only; the contents must be on disk
  // before the old file is replaced, or a power cut could leave a torn cache behind.
  return FlushFileBuffers(file.get()) != FALSE && file.Close();
}

bool ReplaceFileDurably(std::u16string_view from, std::u16string_view to) {
  if (from.empty() || to.empty()) return false;
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so both paths must be on the
  // same one.
  return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool DeleteFileAt(std::u16string_view path) { return !path.empty() && DeleteFileW(WidePath(path).c_str()) != FALSE; }

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace lumora::platform
