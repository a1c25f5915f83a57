// The addon's catalog transport: the worker pool that carries the window's guide reads. It lives
// from load to unload and is touched only on the host's render thread.
#pragma once

#include "transport/media_transport.h"

namespace lumora {

// Null while the addon is not loaded.
folio_browser::MediaTransport* CatalogTransport();
// A new transport (route SystemProxy, no hook); an earlier one is shut down and destroyed after
// the new one is in place.
void ReplaceCatalogTransport();
// Shuts the transport down and destroys it.
void DestroyCatalogTransport();

}  // namespace lumora
