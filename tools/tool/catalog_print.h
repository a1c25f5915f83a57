// The JSON that lumora-tool prints for parsed catalog documents (catalog check, fetch catalog).
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog_model.h"

namespace lumora::tool {

// {"items":[{"id":...,"title":...,"count":...},...]}
std::string CatalogItemsJson(const std::vector<CatalogItem>& items);
// {"guide":{"title":...,"description":...,"bvid":...,"creatorName":...,"publicationTime":...,"parts":[...]}}
std::string CatalogGuideJson(const GuideRecord& guide);

}  // namespace lumora::tool
