// The catalog server's API: the collection list, one collection's entries and one guide, read
// from a folder of documents (one file per catalog path, as the seed generator writes them).
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "dev_service.h"

namespace lumora::devserver {

struct CatalogServiceOptions {
  std::set<std::string> partlessSlugs;  // guides served with an empty part list
};

inline constexpr const char* kCatalogServiceUsage =
    "  --without-parts BVID            serve this sample video's guide without parts (repeatable)\n";

// Consumes the switch at argv[i] (and its value) when it is the one above: 1 taken, 0 not it,
// -1 malformed (`error` says why).
int ParseCatalogServiceOption(int argc, char** argv, int& i, CatalogServiceOptions& options, std::string& error);

// `dir`/catalog.json, `dir`/catalog/<collection>.json, `dir`/catalog/<collection>/<slug>.json.
// Files are read per request, so a test or a demo may change them while the server runs; a
// missing file answers 404.
DevService CatalogService(const std::filesystem::path& dir, const CatalogServiceOptions& options = {});

}  // namespace lumora::devserver
