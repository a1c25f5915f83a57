/*
 * Turns JSON text into checked catalog records and turns a snapshot back into the cache JSON. A
 * server document enters through ParseCatalogDocument, which hands the parsed root to the reader
 * for its kind. The cache reader runs the same collection and entry readers, then compares the
 * kept rows with the element count, so a row that a server list may lose makes a cache document
 * fail. The writer has to produce what that stricter reader accepts. Calls share no state, and bad
 * input leaves as an exception.
 */
#include "catalog/catalog_document.h"

#include <chrono>
#include <set>
#include <stdexcept>

#include "json/json.h"

namespace lumora {
namespace {

using json::Value;

std::string Text(const Value& object, std::string_view name) {
  return json::NormalizedString(object, name, kMaxTextUnits);
}

// When `items` is shorter than `elements`, at least one row was skipped. Server reads ignore the
// difference; the cache reader treats it as an error.
struct Rows {
  std::vector<CatalogItem> items;
  std::size_t elements = 0;  // elements in the document, kept or not
};

Rows ReadCollections(const Value& root) {
  const Value& list = json::RequiredArray(root, "categories");
  if (list.size() > kMaxCollections) throw std::length_error("Catalog too large");
  Rows rows;
  rows.elements = list.size();
  rows.items.reserve(list.size());
  for (const Value& element : list) {
    json::ExpectObject(element, "collection");
    std::string id = Text(element, "category");
    std::string title = Text(element, "title");
    double count = json::NumberOr(element, "count", 0);
    // With an empty slug the path must classify as a collection path, so an id that could not be
    // used to request its entries is left out here.
    if (id.empty() || title.empty() || IsValidCatalogPath(CatalogPath(id, {})) != CatalogPathKind::Collection)
      continue;
    // The negated test also catches NaN, which compares false with everything. Both clamps come
    // before the cast because converting an out-of-range double to an integer is undefined. So -3
    // becomes 0, 12.7 becomes 12 and 250000 becomes 100000.
    if (!(count >= 0)) count = 0;
    if (count > kMaxCount) count = kMaxCount;
    rows.items.push_back({std::move(id), std::move(title), static_cast<std::int32_t>(count)});
  }
  return rows;
}

Rows ReadEntries(const Value& root, std::string_view expectedCategory) {
  const Value& list = json::RequiredArray(root, "entries");
  if (list.size() > kMaxEntries) throw std::length_error("Catalog too large");
  Rows rows;
  rows.elements = list.size();
  rows.items.reserve(list.size());
  for (const Value& element : list) {
    json::ExpectObject(element, "entry");
    const std::string category = Text(element, "category");
    std::string slug = Text(element, "slug");
    std::string title = Text(element, "title");
    // Each entry repeats its collection id, and a row naming another collection is skipped instead
    // of being filed under the wrong one.
    if (category.empty() || title.empty() || category != expectedCategory || slug.empty() ||
        IsValidCatalogPath(CatalogPath(category, slug)) != CatalogPathKind::Guide)
      continue;
    rows.items.push_back({std::move(slug), std::move(title), 0});
  }
  return rows;
}

GuideRecord ReadGuide(const Value& root, std::string_view expectedCategory, std::string_view expectedSlug) {
  // Ties the answer to the request: a well-formed guide for another category or slug is refused
  // before its content is read.
  if (Text(root, "category") != expectedCategory || Text(root, "slug") != expectedSlug ||
      Text(root, "sourceType") != kGuideSourceType)
    throw std::invalid_argument("Guide identity does not match");

  const Value& video = json::RequiredObject(root, "bilibili");
  GuideRecord guide;
  guide.title = Text(root, "title");
  guide.description = json::NormalizedString(root, "description", kMaxDescriptionUnits);
  guide.bvid = Text(video, "bvid");
  guide.creatorName = Text(video, "creatorName");
  guide.publicationTime = Text(video, "publicationTime");
  // The slug derived from the video id must equal the requested one, so a document cannot pair the
  // right slug with a different video.
  if (guide.title.empty() || !IsValidBvid(guide.bvid) || SlugForBvid(guide.bvid) != expectedSlug)
    throw std::invalid_argument("Video identity does not match");

  const Value& parts = json::RequiredArray(video, "parts");
  if (parts.size() > kMaxParts) throw std::length_error("Too many video parts");
  guide.parts.reserve(parts.size());
  for (const Value& element : parts) {
    json::ExpectObject(element, "part");
    const double number = json::RequiredNumber(element, "partNo");
    // The range test comes first so that the cast is defined, and its negated form refuses NaN
    // too. The round trip then finds fractions: 2.5 casts to 2, which differs from 2.5, so it
    // throws.
    if (!(number >= 1 && number <= kMaxPartNo) || number != static_cast<double>(static_cast<std::uint32_t>(number)))
      throw std::invalid_argument("Invalid video part");
    const auto partNo = static_cast<std::uint32_t>(number);
    // Numbers must rise but may have gaps: 1, 3, 4 passes, while 1, 2, 2 throws at the third part.
    // Unlike a list row, one bad part refuses the whole guide.
    if (!guide.parts.empty() && partNo <= guide.parts.back().partNo)
      throw std::invalid_argument("Unordered video parts");
    guide.parts.push_back({partNo, Text(element, "partTitle")});
  }
  return guide;
}

// The server's strings are UTF-16 at heart: a title cut between the halves of a surrogate pair
// arrives as an unpaired escape, which the text normalisation turns into U+FFFD or drops. It
// must not cost the whole document.
Value ParseDocument(std::string_view text) { return json::Parse(text, json::LoneSurrogates::Keep); }

}  // namespace

CatalogDocument ParseCatalogDocument(std::string_view text, CatalogDocumentKind kind,
                                     std::string_view expectedCategory, std::string_view expectedSlug) {
  const Value root = ParseDocument(text);
  CatalogDocument document;
  switch (kind) {
    case CatalogDocumentKind::Categories:
      document.items = ReadCollections(root).items;
      break;
    case CatalogDocumentKind::Entries:
      document.items = ReadEntries(root, expectedCategory).items;
      break;
    case CatalogDocumentKind::Guide:
      document.guide = ReadGuide(root, expectedCategory, expectedSlug);
      break;
    // Reachable because the catalog client casts a plain integer to this enum, so a value outside
    // the three kinds can arrive.
    default:
      throw std::invalid_argument("Unknown catalog document kind");
  }
  return document;
}

CatalogSnapshot ReadCatalogCacheDocument(std::string_view text, std::int64_t now) {
  const Value root = ParseDocument(text);
  // Looking the member up first gives a missing version the same std::invalid_argument as a wrong
  // one, not the JSON reader's error for a missing member.
  if (json::Find(root, "version") == nullptr || json::RequiredNumber(root, "version") != kCacheVersion)
    throw std::invalid_argument("Unknown catalog version");
  const double checkedAt = json::NumberOr(root, "checkedAt", 0);

  CatalogSnapshot snapshot;
  // A future value is not trusted: it would postpone the next full refresh indefinitely.
  if (checkedAt > 0 && checkedAt <= static_cast<double>(now)) snapshot.checkedAt = static_cast<std::int64_t>(checkedAt);

  Rows collections = ReadCollections(root);
  // Besides refusing invalid rows, this guarantees that items[i] came from element i, which the
  // loop below relies on when it pairs the two by index.
  if (collections.items.size() != collections.elements) throw std::invalid_argument("Invalid cached collections");

  const Value& list = root.at("categories");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value& collection = list[i];
    const Value* entries = json::OptionalArray(collection, "entries");
    // A collection without "entries" gets no key, meaning not loaded, whereas an empty array gets
    // a key with an empty list.
    if (entries == nullptr) continue;
    const std::string& id = collections.items[i].id;
    Rows rows = ReadEntries(collection, id);
    if (rows.items.size() != rows.elements || snapshot.entries.contains(id))
      throw std::invalid_argument("Invalid cached videos");
    snapshot.entries.emplace(id, std::move(rows.items));
  }
  // Moved after the loop because `id` refers into these rows.
  snapshot.categories = std::move(collections.items);
  return snapshot;
}

CatalogSnapshot ReadCatalogCacheDocument(std::string_view text) { return ReadCatalogCacheDocument(text, CatalogNow()); }

std::string WriteCatalogCacheDocument(const CatalogSnapshot& snapshot) {
  json::Writer out;
  // A size guess to reserve space once: fixed amounts stand for keys and punctuation. A collection
  // with a 5-byte id and a 20-byte title adds 121.
  std::size_t estimate = 64;
  for (const CatalogItem& row : snapshot.categories) estimate += 96 + row.id.size() + row.title.size();
  for (const auto& [id, rows] : snapshot.entries)
    for (const CatalogItem& row : rows) estimate += 48 + id.size() + row.id.size() + row.title.size();
  out.Reserve(estimate);

  out.BeginObject();
  out.Key("version").Int(kCacheVersion);
  out.Key("checkedAt").Int(snapshot.checkedAt);
  out.Key("categories").BeginArray();
  // The server may list a collection twice (both rows are kept); its entries go with the first
  // row only, since the reader refuses a second "entries" for one collection.
  std::set<std::string_view> entriesWritten;
  for (const CatalogItem& row : snapshot.categories) {
    out.BeginObject();
    out.Key("category").String(row.id);
    out.Key("title").String(row.title);
    out.Key("count").Int(row.count);
    const auto found = snapshot.entries.find(row.id);
    // The insert runs only when entries exist, and its result is true for the first row with this
    // id. The set holds views into the snapshot's own strings, which stay unchanged while it is in
    // use.
    if (found != snapshot.entries.end() && entriesWritten.insert(row.id).second) {
      out.Key("entries").BeginArray();
      for (const CatalogItem& entry : found->second) {
        out.BeginObject();
        out.Key("category").String(row.id);
        out.Key("slug").String(entry.id);
        out.Key("title").String(entry.title);
        out.EndObject();
      }
      out.EndArray();
    }
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
  return out.Take();
}

std::int64_t CatalogNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace lumora
