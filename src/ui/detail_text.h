// The texts the catalog browser and the video details choose for each state; pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_model.h"

namespace lumora {

// "P<partNo>  <partTitle>".
std::string PartLabel(const GuidePart& part);

// Who holds the rights, under the open-in-browser button.
std::string RightsNotice(const GuideRecord& detail);

// The date of an ISO date-time ("2024-05-01T12:00:00+08:00" -> "2024-05-01"); other text whole.
std::string_view DisplayDate(std::string_view publicationTime);

// Creator and date, joined by "  ·  " when both are there; empty when neither is.
std::string MetaLine(std::string_view creatorName, std::string_view publicationTime);

// What the video header shows.
enum class HeaderContent { Nothing, Loading, Detail, Unavailable, Failed };
HeaderContent ChooseHeader(bool detailPending, bool hasDetail, std::int32_t detailStatus);
// The muted text for Loading, Unavailable and Failed; null for the others.
const char* HeaderText(HeaderContent content);

// The tree's text when no collection is listed, by how many the snapshot has.
const char* CatalogEmptyText(std::size_t categoryCount);

// The text under an open collection when none of its videos is listed.
const char* VideoListEmptyText(bool listEmpty);

// The notice at the top of the window while mouse passthrough is on.
std::string PassthroughBanner();

}  // namespace lumora
