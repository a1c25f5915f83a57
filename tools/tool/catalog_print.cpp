/*
 * Turns parsed catalog records into JSON text with json::Writer, one function for a list of items
 * and one for a single guide. Each writes its fields in a fixed order, closes what it opened from
 * the inside out and then takes the finished text from the writer.
 */
#include "catalog_print.h"

#include "json/json.h"

namespace lumora::tool {

std::string CatalogItemsJson(const std::vector<CatalogItem>& items) {
  json::Writer out;
  out.BeginObject().Key("items").BeginArray();
  for (const CatalogItem& item : items) {
    out.BeginObject();
    out.Key("id").String(item.id);
    out.Key("title").String(item.title);
    out.Key("count").Int(item.count);
    out.EndObject();
  }
  out.EndArray().EndObject();
  return out.Take();
}

std::string CatalogGuideJson(const GuideRecord& guide) {
  json::Writer out;
  out.BeginObject().Key("guide").BeginObject();
  out.Key("title").String(guide.title);
  out.Key("description").String(guide.description);
  out.Key("bvid").String(guide.bvid);
  out.Key("creatorName").String(guide.creatorName);
  out.Key("publicationTime").String(guide.publicationTime);
  out.Key("parts").BeginArray();
  // A guide without parts still gets the key, with an empty array.
  for (const GuidePart& part : guide.parts) {
    out.BeginObject();
    out.Key("partNo").Int(part.partNo);
    out.Key("partTitle").String(part.partTitle);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject().EndObject();
  return out.Take();
}

}  // namespace lumora::tool
