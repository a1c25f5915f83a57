/*
 * Owns the catalog transport in one file-local pointer, which is swapped or cleared before the old
 * transport is shut down.
 */
#include "shell/catalog_transport.h"

#include <memory>
#include <utility>

namespace lumora {
namespace {

std::unique_ptr<folio_browser::MediaTransport> g_catalogTransport;

}  // namespace

folio_browser::MediaTransport* CatalogTransport() { return g_catalogTransport.get(); }

void ReplaceCatalogTransport() {
  std::unique_ptr<folio_browser::MediaTransport> old =
      std::exchange(g_catalogTransport, std::make_unique<folio_browser::MediaTransport>(folio_browser::SystemProxy));
  // CatalogTransport already returns the new transport here; the old one is destroyed on return.
  if (old) old->Shutdown();
}

void DestroyCatalogTransport() {
  std::unique_ptr<folio_browser::MediaTransport> old = std::move(g_catalogTransport);
  if (old) old->Shutdown();
}

}  // namespace lumora
