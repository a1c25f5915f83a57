// The catalog cache file and the built-in seed: reading both at start-up, and replacing the
// cache file whole so that a crash never leaves a half-written one in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_model.h"
#include "platform/module.h"

namespace lumora {

// Both the file read and the text written are limited to this many bytes.
inline constexpr std::uint64_t kMaxCatalogCacheBytes = 8388608;

// The cache file's catalog, or nothing when there is no path, no usable file, or the file is
// not a valid cache document (logged). Never throws.
std::optional<CatalogSnapshot> LoadCatalogCache(const std::u16string& cachePath);

// The seed's catalog, or nothing when the span is empty or not a valid cache document
// (logged). Never throws.
std::optional<CatalogSnapshot> LoadCatalogSeed(platform::ResourceBytes seed);

// Replaces the cache file with the catalog's cache document and a line feed, through a
// temporary file beside it. Does nothing for an empty path. Throws std::length_error when the
// text is over the size limit, std::filesystem::filesystem_error when the directory cannot be
// created, and std::runtime_error when the file cannot be written or moved into place (the
// temporary file is removed then, and the old cache file is unchanged).
void SaveCatalogCache(const std::u16string& cachePath, const CatalogSnapshot& data);

// Where the refresh worker starts: the cache, else the seed, else an empty catalog.
struct CatalogStartup {
  CatalogSnapshot data;
  bool loaded = false;     // the cache or the seed gave data: publish it before any request
  bool needsSave = false;  // the cache file does not hold `data` yet
};
CatalogStartup LoadCatalogAtStartup(const std::u16string& cachePath, platform::ResourceBytes seed);

}  // namespace lumora
