#include "catalog/catalog_store.h"

namespace lumora {

// The store and its refresh worker arrive with the catalog subsystem.
void StartCatalogStore(const std::u16string&, platform::ResourceBytes) {}
void StopCatalogStore() {}

}  // namespace lumora
