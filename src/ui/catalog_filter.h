// Which collections and videos the catalog browser lists for a search text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/catalog_model.h"

namespace lumora {

struct ShownCategory {
  std::size_t index = 0;                          // into the snapshot's categories
  const std::vector<CatalogItem>* videos = nullptr;  // null: the collection's videos are not loaded
  bool titleMatches = false;                     // the collection's own title matches
  // Open the tree node this frame: shown only because of a video, with a non-empty query.
  bool forceOpen = false;
  std::vector<std::uint32_t> listedVideos;  // indices into *videos, in list order
};

// The collections to list, in snapshot order. A collection is listed when its title matches
// or when at least one of its videos does; all its videos are listed when its title matches,
// else only the matching ones. The result points into `snapshot`.
std::vector<ShownCategory> FilterCatalog(const CatalogSnapshot& snapshot, std::string_view query);

// True when the query is empty once the spaces at both ends are removed.
bool QueryIsEmpty(std::string_view query);

// What a click on a video row does when the video is already the selected one: nothing while
// its detail is loading or loaded, a fresh selection otherwise (e.g. after a failed read).
bool ClickSelectsVideo(bool alreadySelected, bool detailPending, std::int32_t detailStatus);

}  // namespace lumora
