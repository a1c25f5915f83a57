// The texts the browser and the video details choose.
#include <gtest/gtest.h>

#include <string>

#include "ui/detail_text.h"

namespace lumora {
namespace {

TEST(DetailTextTest, DateCutAndMetaLine) {
  struct Case {
    std::string creator, time, meta;
  };
  const Case cases[] = {
      {"青岚", "2024-05-01T20:15:00+08:00", "青岚  ·  2024-05-01"},  // ISO date-time: its date
      {"青岚", "2024-05-01", "青岚  ·  2024-05-01"},                 // a plain date stays whole
      {"", "2024-05-01T20:15:00Z", "2024-05-01"},                    // no creator: only the date
      {"青岚", "", "青岚"},
      {"", "", ""},                                                  // nothing to draw
      {"A", "2024-05-01 20:15", "A  ·  2024-05-01 20:15"},           // eleventh character not T
      {"A", "2024-05-01T", "A  ·  2024-05-01"},                      // just long enough
      {"A", "2024-5-1T10:00", "A  ·  2024-5-1T10:00"},               // T elsewhere: whole
  };
  for (const Case& c : cases) EXPECT_EQ(MetaLine(c.creator, c.time), c.meta) << c.creator << '|' << c.time;
}

TEST(DetailTextTest, RightsNoticeAndPartLabel) {
  GuideRecord detail;
  EXPECT_EQ(RightsNotice(detail), "视频版权归原 UP 主所有");
  detail.creatorName = "青岚攻略组";
  EXPECT_EQ(RightsNotice(detail), "视频版权归「青岚攻略组」所有");
  EXPECT_EQ(PartLabel({7, "第二阶段"}), "P7  第二阶段");
  EXPECT_EQ(PartLabel({1000, ""}), "P1000  ");
}

TEST(DetailTextTest, HeaderByState) {
  struct Case {
    bool pending, detail;
    std::int32_t status;
    HeaderContent content;
    const char* text;
  };
  const Case cases[] = {
      {true, true, 200, HeaderContent::Loading, "正在加载视频信息…"},   // a pending read wins
      {false, true, 502, HeaderContent::Detail, nullptr},              // failed reload keeps the detail
      {false, false, 0, HeaderContent::Nothing, nullptr},
      {false, false, 404, HeaderContent::Unavailable, "此视频已不可用。"},
      {false, false, 502, HeaderContent::Failed, "视频信息加载失败。"},
      {false, false, 410, HeaderContent::Failed, "视频信息加载失败。"},
      {false, false, 200, HeaderContent::Failed, "视频信息加载失败。"},  // 200 without a guide
  };
  for (const Case& c : cases) {
    const HeaderContent content = ChooseHeader(c.pending, c.detail, c.status);
    EXPECT_EQ(content, c.content) << c.pending << c.detail << c.status;
    if (c.text == nullptr) {
      EXPECT_EQ(HeaderText(content), nullptr);
    } else {
      EXPECT_STREQ(HeaderText(content), c.text);
    }
  }
}

TEST(DetailTextTest, BrowserTexts) {
  EXPECT_STREQ(CatalogEmptyText(0), "暂无选集");
  EXPECT_STREQ(CatalogEmptyText(3), "没有匹配的选集或视频");
  EXPECT_STREQ(VideoListEmptyText(true), "暂无视频");
  EXPECT_STREQ(VideoListEmptyText(false), "没有匹配的视频");
  EXPECT_EQ(PassthroughBanner(), "鼠标透传已开启 · 按 Nexus 中绑定的快捷键 恢复交互");
}

}  // namespace
}  // namespace lumora
