#include "catalog/catalog_client.h"

#include <string_view>
#include <utility>

#include "catalog/catalog_document.h"
#include "base/log.h"
#include "transport/catalog_url.h"

namespace lumora {
namespace {

// Runs on the transport's worker after a 200 whose generation is still current. An error
// escapes to the worker, which completes the read as 502 "exception" with the results empty.
void ParseCatalogRead(folio_browser::MediaRead& base) {
  CatalogRead& read = static_cast<CatalogRead&>(base);
  const std::string_view text(reinterpret_cast<const char*>(read.body.data()), read.body.size());
  CatalogDocument document =
      ParseCatalogDocument(text, static_cast<CatalogDocumentKind>(read.kind), read.category, read.slug);
  read.items = std::move(document.items);
  read.guide = std::move(document.guide);
  read.body.clear();
  read.body.shrink_to_fit();
}

}  // namespace

std::shared_ptr<CatalogRead> StartCatalogRead(folio_browser::MediaTransport& transport, CatalogDocumentKind kind,
                                              std::string_view category, std::string_view slug) {
  auto read = std::make_shared<CatalogRead>();
  read->kind = static_cast<std::uint32_t>(kind);
  read->category = std::string(category);
  read->slug = std::string(slug);
  read->generation = transport.CurrentGeneration();
  read->catalog = true;
  read->url = CatalogUrlForPath(CatalogPath(category, slug));
  read->onComplete = &ParseCatalogRead;
  if (read->url.empty()) {
    read->stage = "url-policy";
    read->Complete();
    return read;
  }
  if (!transport.Submit(read)) {
    read->stage = "submit";
    read->Complete();
  }
  return read;
}

std::shared_ptr<CatalogRead> StartStoppableCatalogRead(folio_browser::MediaTransport& transport,
                                                       CatalogDocumentKind kind, std::string_view category,
                                                       std::string_view slug, const std::function<bool()>& stopped) {
  std::shared_ptr<CatalogRead> read = StartCatalogRead(transport, kind, category, slug);
  // Once the read is queued, every later stop reaches it; one from before needs cancelling again.
  if (stopped()) transport.CancelAll();
  return read;
}

void LogCatalogOperation(const char* operation, const folio_browser::MediaRead& read) {
  LogPrint(kLogFailure, "catalog operation=%s stage=%s status=%u http=%u winhttp=%u elapsed_ms=%llu", operation,
           read.stage, static_cast<unsigned>(read.status), static_cast<unsigned>(read.httpStatus),
           static_cast<unsigned>(read.winhttpError), static_cast<unsigned long long>(read.elapsedMs));
}

}  // namespace lumora
