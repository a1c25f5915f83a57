// File system access for UTF-16 paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lumora/build_config.h"

namespace lumora::platform {

inline constexpr char16_t kPathSeparator = build_config::kPathSeparator;

// Creates the directory and every missing parent; true when it exists afterwards.
bool CreateDirectories(std::u16string_view path);
// The same, with the reason when it fails.
bool CreateDirectories(std::u16string_view path, std::error_code& error);

// Size in bytes of an existing regular file; empty when there is none or it cannot be queried.
std::optional<std::uint64_t> FileSize(std::u16string_view path);

// Reads exactly `size` bytes from the start of the file, opened without any sharing
// restriction. Empty when the file cannot be opened or holds fewer bytes.
std::optional<std::string> ReadFileBytes(std::u16string_view path, std::uint64_t size);

// Creates the file, or truncates an existing one, and writes the bytes. False when opening,
// writing or closing fails.
bool WriteFileBytes(std::u16string_view path, std::string_view bytes);

// Moves `from` onto `to`, replacing any existing file, and returns once the new file and
// the move are on disk. The replacement is atomic: `to` is either the old or the new file.
bool ReplaceFileDurably(std::u16string_view from, std::u16string_view to);

// Deletes a file; false when it could not be deleted (including when it did not exist).
bool DeleteFileAt(std::u16string_view path);

// The id of the running process.
std::uint32_t CurrentProcessId();

}  // namespace lumora::platform
