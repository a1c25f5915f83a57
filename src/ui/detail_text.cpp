/*
 * Turns load states and record fields into display text: ChooseHeader reduces the load state to a
 * HeaderContent and HeaderText maps that to a message, while the other functions build labels or
 * pick a notice.
 */
#include "ui/detail_text.h"

namespace lumora {

std::string PartLabel(const GuidePart& part) {
  std::string label = "P";
  label += std::to_string(part.partNo);
  label += "  ";
  label += part.partTitle;
  return label;
}

std::string RightsNotice(const GuideRecord& detail) {
  if (detail.creatorName.empty()) return "视频版权归原 UP 主所有";
  return "视频版权归「" + detail.creatorName + "」所有";
}

std::string_view DisplayDate(std::string_view publicationTime) {
  // The size test keeps index 10 in range; the result is a view into the argument, so the caller's
  // text must outlive it.
  if (publicationTime.size() > 10 && publicationTime[10] == 'T') return publicationTime.substr(0, 10);
  return publicationTime;
}

std::string MetaLine(std::string_view creatorName, std::string_view publicationTime) {
  std::string line(creatorName);
  if (!creatorName.empty() && !publicationTime.empty()) line += "  ·  ";
  line += DisplayDate(publicationTime);
  return line;
}

HeaderContent ChooseHeader(bool detailPending, bool hasDetail, std::int32_t detailStatus) {
  // Pending wins even over a detail already there. Without a detail, status 0 shows nothing, 404
  // is unavailable, and any other status, 200 included, is a failure.
  if (detailPending) return HeaderContent::Loading;
  if (hasDetail) return HeaderContent::Detail;
  if (detailStatus == 0) return HeaderContent::Nothing;
  return detailStatus == 404 ? HeaderContent::Unavailable : HeaderContent::Failed;
}

const char* HeaderText(HeaderContent content) {
  switch (content) {
    case HeaderContent::Loading:
      return "正在加载视频信息…";
    case HeaderContent::Unavailable:
      return "此视频已不可用。";
    case HeaderContent::Failed:
      return "视频信息加载失败。";
    case HeaderContent::Nothing:
    case HeaderContent::Detail:
      break;
  }
  return nullptr;
}

const char* CatalogEmptyText(std::size_t categoryCount) {
  return categoryCount == 0 ? "暂无选集" : "没有匹配的选集或视频";
}

const char* VideoListEmptyText(bool listEmpty) { return listEmpty ? "暂无视频" : "没有匹配的视频"; }

std::string PassthroughBanner() {
  return std::string("鼠标透传已开启 · 按 ") + "Nexus 中绑定的快捷键" + " 恢复交互";
}

}  // namespace lumora
