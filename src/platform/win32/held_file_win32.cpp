/*
 * Reads whole files through a handle that stays open for the object's lifetime, and writes files
 * that are flushed to disk before success is reported. Opening yields null on failure, so an
 * existing object from it always has a valid handle for the size and read calls.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/held_file.h"

namespace lumora::platform {
namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// ReadFile and WriteFile take 32-bit counts, so large transfers are split: 2.5 GiB goes as 1, 1
// and 0.5 GiB.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

struct HeldFile::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

HeldFile::HeldFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HeldFile::~HeldFile() {
  if (impl_->handle != INVALID_HANDLE_VALUE) CloseHandle(impl_->handle);
}

std::unique_ptr<HeldFile> HeldFile::Open(std::u16string_view path) {
  if (path.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  // Sharing for reading only means others cannot write, delete or rename the file while it is
  // held.
  impl->handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (impl->handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HeldFile>(std::move(impl));
}

std::optional<std::uint64_t> HeldFile::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(impl_->handle, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::string> HeldFile::ReadAll(std::uint64_t maxBytes) const {
  const std::optional<std::uint64_t> size = Size();
  if (!size || *size > maxBytes) return std::nullopt;
  LARGE_INTEGER start{};
  // Rewinds so that repeated calls each return the whole file. The position belongs to the handle,
  // so calls must not overlap.
  if (!SetFilePointerEx(impl_->handle, start, nullptr, FILE_BEGIN)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    DWORD got = 0;
    // Zero bytes before the expected size counts as failure, which also keeps the loop from
    // spinning. An empty file skips the loop and gives an empty string.
    if (!ReadFile(impl_->handle, bytes.data() + done, want, &got, nullptr) || got == 0) return std::nullopt;
    done += got;
  }
  return bytes;
}

bool WriteNewFileDurably(std::u16string_view path, std::string_view bytes) {
  if (path.empty()) return false;
  // An existing file is replaced, and no one else can open it until it is closed.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + done, want, &put, nullptr) || put == 0) ok = false;
    else done += put;
  }
  ok = ok && FlushFileBuffers(file) != FALSE;
  // The close comes first in the expression so that the handle is closed even after a failed
  // write.
  return CloseHandle(file) != FALSE && ok;
}

}  // namespace lumora::platform
