// Reads of catalog documents from the catalog server, run on a MediaTransport.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_model.h"
#include "transport/media_transport.h"

namespace lumora {

// One catalog document request and its parsed result. The transport's worker holds its own
// reference while the read runs, so the caller may drop its reference at any time. Read the
// result fields only after `done` is set; from then on the read never changes.
struct CatalogRead : folio_browser::MediaRead {
  std::uint32_t kind = 0;  // CatalogDocumentKind of the expected document
  std::string category;    // empty for the collection list
  std::string slug;        // empty unless kind is Guide
  std::vector<CatalogItem> items;    // Categories and Entries
  std::optional<GuideRecord> guide;  // Guide
};

// Starts one read and returns at once. The URL follows `category` and `slug`; callers pass the
// ones that match `kind`. An invalid path ends at once with 502 "url-policy", a refused submit
// with 502 "submit"; neither touches the network.
std::shared_ptr<CatalogRead> StartCatalogRead(folio_browser::MediaTransport& transport, CatalogDocumentKind kind,
                                              std::string_view category, std::string_view slug);

// StartCatalogRead for a caller that a stop may end at any time (`stopped` is its stop test). A
// stop that came after the caller's last test but before the read took the transport's
// generation cancelled nothing of this read; such a read would run to its deadline.
std::shared_ptr<CatalogRead> StartStoppableCatalogRead(folio_browser::MediaTransport& transport,
                                                       CatalogDocumentKind kind, std::string_view category,
                                                       std::string_view slug, const std::function<bool()>& stopped);

// Level 2 "catalog operation=... stage=... status=... http=... winhttp=... elapsed_ms=..." for a
// finished read.
void LogCatalogOperation(const char* operation, const folio_browser::MediaRead& read);

}  // namespace lumora
