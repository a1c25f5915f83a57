// The catalog server's URLs: the only URLs a catalog request may have.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// The catalog server's origin followed by its API path.
std::u16string CatalogBaseUrl();
// The server URL of a catalog path ("/catalog", "/catalog/<collection>",
// "/catalog/<collection>/<slug>"); empty for an invalid path.
std::u16string CatalogUrlForPath(std::string_view path);
// True exactly when `url` is the server URL of some valid catalog path.
bool IsCatalogUrl(std::u16string_view url);

}  // namespace lumora
