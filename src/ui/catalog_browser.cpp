/*
 * Draws the column from top to bottom each frame and turns clicks into changes of the shared
 * GuideState. DrawCatalogPanel takes one snapshot and passes it to CatalogTree, which draws the
 * filtered rows kept in g_filter through CategoryBranch and VideoRows. A click on a video ends in
 * SelectVideo, which clears what belonged to the old video and requests the new guide. A missing
 * catalog or video list offers a retry through RequestRefresh.
 */
#include "ui/catalog_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "imgui_internal.h"
#include "playback/preview.h"
#include "ui/account.h"
#include "ui/catalog_filter.h"
#include "ui/detail_text.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/guide_visit.h"
#include "ui/imgui_scope.h"
#include "ui/row_label.h"
#include "ui/search_input.h"

namespace lumora {
namespace {

// The filter result for one snapshot and one search text. Filtering all videos costs more
// than drawing the closed tree, so it is redone only when either changes.
struct FilterCache {
  // Held, not just compared: shown points into this snapshot, and while it is held no new snapshot
  // can get the same address.
  std::shared_ptr<const CatalogSnapshot> snapshot;
  std::string query;
  std::vector<ShownCategory> shown;
};

FilterCache g_filter;

const std::vector<ShownCategory>& FilteredCatalog(const std::shared_ptr<const CatalogSnapshot>& snapshot,
                                                  std::string_view query) {
  if (g_filter.snapshot != snapshot || g_filter.query != query) {
    // The new result goes in before the old snapshot is released, so shown is not left pointing
    // into freed data; if filtering throws, the old result still matches its key.
    g_filter.shown = FilterCatalog(*snapshot, query);
    g_filter.snapshot = snapshot;
    g_filter.query.assign(query);
  }
  return g_filter.shown;
}

// The length stops at the buffer's end even if no terminator is in it.
std::string_view SearchQuery(const GuideState& guide) {
  return std::string_view(guide.searchText.data(), ::strnlen(guide.searchText.data(), guide.searchText.size()));
}

void CountHeading(std::size_t count) {
  const std::string text = std::to_string(count) + " 个";
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Right-aligned; in a narrow panel the count stays next to the heading instead of moving over
  // it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - ImGui::CalcTextSize(text.c_str()).x));
  MutedText(text.c_str());
}

// Returns whether the search text changed or was edited this frame.
bool SearchField(GuideState& guide) {
  ImGui::SetNextItemWidth(-1.0f);
  const bool synced = SyncSearchInput(guide.searchText);
  const bool native = SearchInputUsable();
  // The ImGui field is read-only while the native control is usable, so the two do not both edit
  // the buffer.
  const bool edited = ImGui::InputTextWithHint("##search", "搜索选集 / 视频", guide.searchText.data(),
                                               guide.searchText.size(),
                                               native ? ImGuiInputTextFlags_ReadOnly : ImGuiInputTextFlags_None);
  if (native && !guide.passthrough && ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const SearchFieldRect rect{static_cast<int>(min.x), static_cast<int>(min.y), static_cast<int>(max.x),
                               static_cast<int>(max.y)};
    const bool activate = ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemActivated();
    ShowSearchInput(guide.searchText, rect, static_cast<int>(ImGui::GetFontSize()), activate);
    // The native control takes the keys; the read-only field must not keep the focus.
    if (activate) ImGui::ClearActiveID();
  } else {
    HideSearchInput();
  }
  return synced || edited;
}

void VideoRows(GuideState& guide, const CatalogItem& category, bool categorySelected,
               const std::vector<CatalogItem>& videos, const std::vector<std::uint32_t>& listed) {
  const float rowHeight = ImGui::GetFontSize() + 8.0f;
  for (const std::uint32_t index : listed) {
    const CatalogItem& video = videos[index];
    // Rows share the label ##video, so the video's id is what tells them apart for ImGui.
    const IdScope id(video.id.c_str());
    // The collection must match too: a video listed in two of them is marked only where it was
    // chosen.
    const bool selected = categorySelected && video.id == guide.selectedVideo;
    const bool clicked = ImGui::Selectable("##video", selected, ImGuiSelectableFlags_None, ImVec2(0.0f, rowHeight));
    const ImVec2 min = ImGui::GetItemRectMin();
    if (selected && ImGui::IsItemVisible()) {
      const ImVec2 max = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, min.y + 4.0f), ImVec2(min.x + 3.0f, max.y - 4.0f),
                                                ImGui::GetColorU32(palette::kAccent), 1.5f);
    }
    DrawRowLabel(video.title.c_str(), min.x + 10.0f, selected ? palette::kAccent : palette::kText, "");
    if (clicked && ClickSelectsVideo(selected, guide.pendingDetail != nullptr, guide.detailStatus))
      SelectVideo(category.id, video.id);
  }
}

void CategoryBranch(GuideState& guide, const CatalogItem& category, const ShownCategory& shown) {
  const IdScope id(category.id.c_str());
  // Taken before the node is drawn, which moves the cursor to the next line.
  const float left = ImGui::GetCursorScreenPos().x;
  const float labelIndent = ImGui::GetTreeNodeToLabelSpacing();
  const bool selected = category.id == guide.selectedCategory;
  // Set again each frame, so a forced node cannot be kept closed while the query needs it open.
  if (shown.forceOpen) ImGui::SetNextItemOpen(true);
  const TreeNodeScope node("##branch", ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_FramePadding);
  if (selected && ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, min.y + 5.0f), ImVec2(min.x + 2.0f, max.y - 5.0f),
                                              ImGui::GetColorU32(palette::kAccent), 1.0f);
  }
  // Room for any 32-bit int: at most 11 characters and the terminator. The number is the
  // collection's own count, not how many videos the search left.
  char count[16];
  std::snprintf(count, sizeof count, "%d", category.count);
  DrawRowLabel(category.title.c_str(), left + labelIndent, selected ? palette::kAccent : palette::kText, count);
  if (node.Open()) {
    if (shown.videos != nullptr) {
      VideoRows(guide, category, selected, *shown.videos, shown.listedVideos);
      if (shown.listedVideos.empty()) MutedText(VideoListEmptyText(shown.videos->empty()));
    } else if (IsRefreshing()) {
      MutedText("正在同步视频…");
    } else if (ImGui::SmallButton("重试加载视频")) {
      RequestRefresh();
    }
  }
}

void CatalogTree(GuideState& guide, const std::shared_ptr<const CatalogSnapshot>& snapshot) {
  // A snapshot that exists is drawn even while a refresh runs; the loading and retry texts below
  // are for having none at all.
  if (snapshot) {
    const std::vector<ShownCategory>& shown = FilteredCatalog(snapshot, SearchQuery(guide));
    for (const ShownCategory& row : shown) CategoryBranch(guide, snapshot->categories[row.index], row);
    if (shown.empty()) MutedText(CatalogEmptyText(snapshot->categories.size()));
  } else if (IsRefreshing()) {
    MutedText("正在读取目录…");
  } else {
    ImGui::TextWrapped("选集加载失败。");
    if (ImGui::Button("重试")) RequestRefresh();
  }
}

}  // namespace

void DrawCatalogPanel(const ImVec2& size) {
  GuideState& guide = Guide();
  const ImGuiWindowFlags passthroughFlags = PassthroughFlags(guide.passthrough);
  const ChildScope panel("catalog-tree", size, true, passthroughFlags);
  ImGui::TextUnformatted("视频选集");
  // One reference for the whole panel: the store may publish a new snapshot meanwhile.
  const std::shared_ptr<const CatalogSnapshot> snapshot = CurrentSnapshot();
  if (snapshot && !snapshot->categories.empty()) CountHeading(snapshot->categories.size());

  const bool searchChanged = SearchField(guide);
  DrawAccountRow();

  ImGui::Separator();
  const StyleVarScope spacing(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 3.0f));
  // A child of its own, so the tree scrolls while the search field and account row stay in place.
  const ChildScope results("tree-results", ImVec2(0.0f, 0.0f), false, passthroughFlags);
  // Must come after the child begins, since it scrolls the current window; the old offset could
  // hide the first matches.
  if (searchChanged) ImGui::SetScrollY(0.0f);
  CatalogTree(guide, snapshot);
}

void SelectVideo(std::string_view categoryId, std::string_view slug) {
  GuideState& guide = Guide();
  // Copies first: the arguments may point into the state they replace.
  std::string category(categoryId);
  std::string video(slug);
  guide.selectedCategory = std::move(category);
  guide.selectedVideo = std::move(video);
  // No detail and status 0 together read as nothing loaded yet, so the old video's detail or error
  // is not shown for the new one.
  guide.videoDetail.reset();
  guide.detailStatus = 0;
  guide.selectedPart = 0;
  guide.browserFailed = false;
  StopPreview();
  // Set after StopPreview, so stopping the old preview cannot clear the request.
  Preview().openRequested = true;
  RequestGuide(guide.selectedCategory, guide.selectedVideo);
}

void ResetCatalogBrowser() { g_filter = FilterCache{}; }

}  // namespace lumora
