/*
 * Draws the texts around the video, lets the user pick a part and opens the video's page in the
 * browser. All of it works on the shared guide state, which the player panel reads too. Picking a
 * part opens nothing here: it stores the index and sets request flags on the preview.
 * OpenVideoPage leaves its outcome in `browserFailed`, from which the details and the player's
 * start buttons take their error message.
 */
#include "ui/video_details.h"

#include <algorithm>
#include <memory>
#include <string>

#include "catalog/catalog_store.h"
#include "imgui.h"
#include "platform/browser.h"
#include "playback/preview.h"
#include "ui/catalog_browser.h"
#include "ui/detail_text.h"
#include "ui/guide_state.h"
#include "ui/guide_style.h"
#include "ui/imgui_scope.h"
#include "ui/window_layout.h"

namespace lumora {
namespace {

constexpr float kTitleScale = 1.28f;
constexpr std::uint32_t kRefusedPlayStatus = 412;

// The selected part, or the first when the index is out of range for this detail.
std::size_t SelectedPartIndex(const GuideState& guide) {
  // Without parts the result is still 0, so callers must know that the list is not empty before
  // they index it.
  const std::size_t count = guide.videoDetail ? guide.videoDetail->parts.size() : 0;
  return guide.selectedPart < count ? static_cast<std::size_t>(guide.selectedPart) : 0;
}

void CollectionTitle(const std::string& categoryId) {
  // Holding the pointer keeps the snapshot alive while the title found in it is drawn. An unknown
  // id draws nothing.
  const std::shared_ptr<const CatalogSnapshot> snapshot = CurrentSnapshot();
  if (!snapshot) return;
  const auto& categories = snapshot->categories;
  const auto found = std::find_if(categories.begin(), categories.end(),
                                  [&](const CatalogItem& category) { return category.id == categoryId; });
  if (found != categories.end()) MutedText(found->title.c_str());
}

void PartChooser(GuideState& guide, const GuideRecord& detail) {
  // Needs at least one part, as the current label is read at once; the caller asks for more than
  // one.
  const std::size_t current = SelectedPartIndex(guide);
  ImGui::SetNextItemWidth(-1.0f);
  const ComboScope combo("##part", PartLabel(detail.parts[current]).c_str());
  if (!combo.Open()) return;
  // A list left open when passthrough begins closes itself instead of offering choices.
  if (guide.passthrough) {
    ImGui::CloseCurrentPopup();
  } else {
    for (std::size_t i = 0; i < detail.parts.size(); ++i) {
      const GuidePart& part = detail.parts[i];
      // The part number keeps rows with equal labels apart for ImGui.
      const IdScope id(static_cast<int>(part.partNo));
      const bool selected = i == current;
      // Choosing the current part again is ignored, so it does not restart playback.
      if (ImGui::Selectable(PartLabel(part).c_str(), selected) && !selected) {
        guide.selectedPart = i;
        PreviewState& preview = Preview();
        // The player opens the new part once the old preview has stopped.
        if (preview.previewTransport) preview.stopRequested = true;
        // With a part loaded, this flag is enough for IsBuffering, so the area shows the overlay
        // even before the open starts.
        preview.openRequested = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
    }
  }
}

}  // namespace

void DrawVideoHeader() {
  GuideState& guide = Guide();
  const HeaderContent content = ChooseHeader(guide.pendingDetail != nullptr, guide.videoDetail.has_value(),
                                             guide.detailStatus);
  switch (content) {
    case HeaderContent::Nothing:
      return;
    case HeaderContent::Loading:
    case HeaderContent::Unavailable:
      MutedText(HeaderText(content));
      return;
    case HeaderContent::Failed:
      MutedText(HeaderText(content));
      // Selects the same video again to repeat the read.
      if (ImGui::Button("重试")) SelectVideo(guide.selectedCategory, guide.selectedVideo);
      return;
    case HeaderContent::Detail:
      break;
  }
  const GuideRecord& detail = *guide.videoDetail;
  CollectionTitle(guide.selectedCategory);
  ImGui::SetWindowFontScale(kTitleScale);
  {
    const TextWrapScope wrap(0.0f);
    ImGui::TextUnformatted(detail.title.c_str());
  }
  // The scale belongs to the window and would enlarge all text that follows in it, so it goes back
  // to 1 right after the title.
  ImGui::SetWindowFontScale(1.0f);
  const std::string meta = MetaLine(detail.creatorName, detail.publicationTime);
  if (!meta.empty()) MutedText(meta.c_str());
}

void DrawVideoDetails() {
  GuideState& guide = Guide();
  if (!guide.videoDetail) return;
  const GuideRecord& detail = *guide.videoDetail;
  ImGui::Separator();
  if (detail.parts.size() > 1) PartChooser(guide, detail);

  // After a refusal the player's start buttons offer the page and its error message, so both are
  // left out here.
  const bool refused = Preview().lastStatus == kRefusedPlayStatus;
  const std::string notice = RightsNotice(detail);
  if (!refused) {
    if (ImGui::Button("在 B 站打开")) OpenVideoPage();
    SameLineIfFits(ImGui::CalcTextSize(notice.c_str()).x);
  }
  // Lowers the notice to the button's text line when they share a row.
  ImGui::AlignTextToFramePadding();
  MutedText(notice.c_str());
  if (!refused && guide.browserFailed) ImGui::TextWrapped("无法打开默认浏览器。");
  if (!detail.description.empty()) {
    ImGui::Spacing();
    ImGui::TextUnformatted("视频简介");
    MutedText(detail.description.c_str());
  }
}

bool OpenVideoPage() {
  GuideState& guide = Guide();
  std::u16string url;
  if (guide.videoDetail) {
    const GuideRecord& detail = *guide.videoDetail;
    // A detail without parts opens as part 1. Otherwise the number comes from the selected part,
    // or from the first when the index is out of range.
    const std::int64_t partNo = detail.parts.empty() ? 1 : detail.parts[SelectedPartIndex(guide)].partNo;
    url = VideoPageUrl(detail.bvid, partNo);
  }
  // An empty address counts as a failure without asking the browser. Each call overwrites the
  // flag, so a later success removes the message.
  guide.browserFailed = url.empty() || !platform::OpenInBrowser(url);
  return !guide.browserFailed;
}

}  // namespace lumora
