// The catalog server's API: the collection list, one collection's entries and one guide, read
// from a folder of documents (one file per catalog path, as the seed generator writes them).
#pragma once

#include <filesystem>

#include "dev_service.h"

namespace lumora::devserver {

// `dir`/catalog.json, `dir`/catalog/<collection>.json, `dir`/catalog/<collection>/<slug>.json.
// Files are read per request, so a test or a demo may change them while the server runs; a
// missing file answers 404.
DevService CatalogService(const std::filesystem::path& dir);

}  // namespace lumora::devserver
