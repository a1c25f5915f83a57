/*
 * Creates directories and reads, writes, replaces and deletes files through POSIX calls, taking
 * UTF-16 paths that are converted to UTF-8 first. Descriptors opened here are owned by a small
 * scope guard, so early returns don't leak them. Plain writes stop at the kernel's cache;
 * durability comes from the replace step, which syncs the finished source file, renames it over
 * the target and then syncs the directory. Empty paths are rejected before any system call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "base/utf.h"

namespace lumora::platform {
namespace {

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

// Closes on scope exit; EINTR on close is not retried (the descriptor is gone on Linux).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Clears fd_ before closing so the destructor cannot close the same number again, which might by
  // then belong to another file. An empty guard counts as closed.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A fresh descriptor is enough, because fsync flushes the file's cached data whichever descriptor
// wrote it.
bool SyncPath(const std::string& path, int flags) {
  Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.get() < 0) return false;
  if (::fsync(fd.get()) != 0) return false;
  return fd.Close();
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be opened as
// a directory.
std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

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
  const std::filesystem::path native(NativePath(path));
  // The return value is ignored because it is false for a directory that already exists; only the
  // error code tells failure.
  std::filesystem::create_directories(native, error);
  if (error) return false;
  if (!std::filesystem::is_directory(native, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

std::optional<std::uint64_t> FileSize(std::u16string_view path) {
  struct stat info {};
  if (path.empty() || ::stat(NativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Returns exactly `size` bytes or nothing: a file that ends earlier fails, and bytes beyond `size`
// are left unread.
std::optional<std::string> ReadFileBytes(std::u16string_view path, std::uint64_t size) {
  if (path.empty()) return std::nullopt;
  Descriptor fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (...) {
    // A size too large to allocate becomes an ordinary read failure.
    return std::nullopt;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

// The old contents are truncated at open, so a failure midway leaves a partial file.
bool WriteFileBytes(std::u16string_view path, std::string_view bytes) {
  if (path.empty()) return false;
  Descriptor fd(::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  // Some file systems report a failed write only at close, so its result decides success.
  return fd.Close();
}

bool ReplaceFileDurably(std::u16string_view from, std::u16string_view to) {
  if (from.empty() || to.empty()) return false;
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  // The data must be on disk before the new name points at it, or a crash could leave an
  // empty file under the old name.
  if (!SyncPath(source, O_RDONLY)) return false;
  // The rename swaps the name atomically, but works only within one file system.
  if (::rename(source.c_str(), target.c_str()) != 0) return false;
  // The rename itself lives in the directory; a failure here leaves the new file in place.
  SyncPath(ParentOf(target), O_RDONLY | O_DIRECTORY);
  return true;
}

bool DeleteFileAt(std::u16string_view path) { return !path.empty() && ::unlink(NativePath(path).c_str()) == 0; }

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace lumora::platform
