#include "catalog/catalog_cache.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "catalog/catalog_document.h"
#include "platform/files.h"
#include "base/log.h"
#include "base/paths.h"

namespace lumora {
namespace {

std::u16string Decimal(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::optional<CatalogSnapshot> LoadCatalogCache(const std::u16string& cachePath) {
  try {
    if (cachePath.empty()) return std::nullopt;
    // A missing, empty, oversized or unreadable file is ordinary (first start, or another
    // program's doing): the seed takes over without a log line.
    const std::optional<std::uint64_t> size = platform::FileSize(cachePath);
    if (!size || *size == 0 || *size > kMaxCatalogCacheBytes) return std::nullopt;
    const std::optional<std::string> text = platform::ReadFileBytes(cachePath, *size);
    if (!text) return std::nullopt;
    try {
      return ReadCatalogCacheDocument(*text);
    } catch (...) {
      LogPrint(kLogFailure, "catalog cache stage=invalid-file");
      return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<CatalogSnapshot> LoadCatalogSeed(platform::ResourceBytes seed) {
  if (seed.data == nullptr || seed.size == 0) return std::nullopt;
  try {
    return ReadCatalogCacheDocument(std::string_view(reinterpret_cast<const char*>(seed.data), seed.size));
  } catch (...) {
    LogPrint(kLogFailure, "catalog cache stage=invalid-seed");
    return std::nullopt;
  }
}

void SaveCatalogCache(const std::u16string& cachePath, const CatalogSnapshot& data) {
  if (cachePath.empty()) return;
  std::string text = WriteCatalogCacheDocument(data);
  if (text.size() > kMaxCatalogCacheBytes) throw std::length_error("Catalog cache too large");

  const std::u16string parent = DirectoryOf(cachePath);
  if (!parent.empty()) {
    std::error_code error;
    if (!platform::CreateDirectories(parent, error))
      throw std::filesystem::filesystem_error("create_directories", error);
  }

  // The process id keeps two processes that share the data directory apart; the last move wins.
  const std::u16string temporary = cachePath + u"." + Decimal(platform::CurrentProcessId()) + u".tmp";
  text.push_back('\n');
  if (!platform::WriteFileBytes(temporary, text)) {
    platform::DeleteFileAt(temporary);
    throw std::runtime_error("Catalog cache save failed");
  }
  if (!platform::ReplaceFileDurably(temporary, cachePath)) {
    platform::DeleteFileAt(temporary);
    throw std::runtime_error("Catalog cache save failed");
  }
}

CatalogStartup LoadCatalogAtStartup(const std::u16string& cachePath, platform::ResourceBytes seed) {
  CatalogStartup startup;
  if (std::optional<CatalogSnapshot> cached = LoadCatalogCache(cachePath)) {
    startup.data = std::move(*cached);
    startup.loaded = true;
    return startup;
  }
  // Whatever comes next is not what the cache file holds, so the cache needs writing (once a
  // snapshot exists: an empty catalog is never written).
  startup.needsSave = true;
  if (std::optional<CatalogSnapshot> seeded = LoadCatalogSeed(seed)) {
    startup.data = std::move(*seeded);
    startup.loaded = true;
  }
  return startup;
}

}  // namespace lumora
