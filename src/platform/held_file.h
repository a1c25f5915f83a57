// The helper executable's file: read for verification while held against changes until the
// process has started from it, and written for installation without following a link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

// A file open for reading in which others may only read: on Windows nobody can write, rename
// or delete it while this object lives. POSIX has no such share mode; the descriptor is
// simply held.
class HeldFile {
 public:
  struct Impl;
  // Empty when the file cannot be opened (missing, a directory, no access).
  static std::unique_ptr<HeldFile> Open(std::u16string_view path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  std::optional<std::uint64_t> Size() const;
  // The whole file from its start; empty when it cannot be read or is larger than `maxBytes`.
  std::optional<std::string> ReadAll(std::uint64_t maxBytes) const;

  explicit HeldFile(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Creates the file or replaces an existing one, opening a link at that name itself rather than
// its target, with no sharing; writes every byte, flushes them to disk and closes it. On POSIX
// the file is executable (mode 0755 before the umask). False when any step fails.
bool WriteNewFileDurably(std::u16string_view path, std::string_view bytes);

}  // namespace lumora::platform
