/*
 * Walks the snapshot once, matching collection and video titles against the query, and decides
 * which clicks on a video row count.
 */
#include "ui/catalog_filter.h"

namespace lumora {

bool QueryIsEmpty(std::string_view query) { return query.find_first_not_of(' ') == std::string_view::npos; }

std::vector<ShownCategory> FilterCatalog(const CatalogSnapshot& snapshot, std::string_view query) {
  std::vector<ShownCategory> shown;
  const bool emptyQuery = QueryIsEmpty(query);
  for (std::size_t i = 0; i < snapshot.categories.size(); ++i) {
    const CatalogItem& category = snapshot.categories[i];
    ShownCategory row;
    row.index = i;
    row.titleMatches = emptyQuery || TitleMatches(category.title, query);
    // No entry leaves videos null, so such a collection is listed only if its title matches.
    if (const auto found = snapshot.entries.find(category.id); found != snapshot.entries.end()) {
      row.videos = &found->second;
      const std::vector<CatalogItem>& videos = found->second;
      // If only the third video matches and the title does not, listedVideos is {2} and the node
      // is forced open.
      for (std::size_t v = 0; v < videos.size(); ++v)
        if (row.titleMatches || TitleMatches(videos[v].title, query))
          row.listedVideos.push_back(static_cast<std::uint32_t>(v));
    }
    if (!row.titleMatches && row.listedVideos.empty()) continue;
    row.forceOpen = !row.titleMatches && !emptyQuery;
    shown.push_back(std::move(row));
  }
  return shown;
}

bool ClickSelectsVideo(bool alreadySelected, bool detailPending, std::int32_t detailStatus) {
  // A selected video with status 404 and nothing pending is selected again; with 200 the click
  // does nothing.
  return !alreadySelected || !(detailPending || detailStatus == 200);
}

}  // namespace lumora
