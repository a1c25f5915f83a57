/*
 * Keeps a regular file open for reading through one descriptor, and separately writes a new file
 * that is flushed to disk before success is reported. Size and the positioned reads in ReadAll use
 * the descriptor that Open checked, so renaming or replacing the path later does not change what
 * is read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.h"
#include "platform/held_file.h"

namespace lumora::platform {

struct HeldFile::Impl {
  int fd = -1;
};

HeldFile::HeldFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HeldFile::~HeldFile() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

std::unique_ptr<HeldFile> HeldFile::Open(std::u16string_view path) {
  if (path.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return nullptr;
  struct stat info {};
  // The check runs on the descriptor rather than the path, so the file examined is the one opened.
  // Impl has no destructor, hence the explicit close on this way out.
  if (::fstat(impl->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(impl->fd);
    return nullptr;
  }
  return std::make_unique<HeldFile>(std::move(impl));
}

std::optional<std::uint64_t> HeldFile::Size() const {
  struct stat info {};
  if (::fstat(impl_->fd, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> HeldFile::ReadAll(std::uint64_t maxBytes) const {
  const std::optional<std::uint64_t> size = Size();
  if (!size || *size > maxBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(impl_->fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file shrank after Size measured it; the result is refused rather than padded
    // with NULs.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  // A file that grew since fstat is not the file that was measured.
  char extra = 0;
  if (::pread(impl_->fd, &extra, 1, static_cast<off_t>(done)) != 0) return std::nullopt;
  return bytes;
}

bool WriteNewFileDurably(std::u16string_view path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::string native = Utf16ToUtf8(path);
  // A link at the name is replaced, never followed.
  if (::unlink(native.c_str()) != 0 && errno != ENOENT) return false;
  // O_EXCL makes this fail if the name reappears after the unlink.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) ok = false;
    else done += static_cast<std::size_t>(put);
  }
  // A failed write skips the flush, but the descriptor is closed either way.
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace lumora::platform
