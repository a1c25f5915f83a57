// Server documents of one kind (chosen at build time): any input either fails with one of the
// documented error classes or yields rows and guides that keep every rule of the model.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "catalog/catalog_document.h"
#include "json/json.h"

namespace {

using namespace lumora;

// The expected identity of the fixtures, so that mutations of valid documents get past it.
constexpr std::string_view kCollection = "bilibili-7390215846-c-1001";
constexpr std::string_view kSlug = "bilibili-bv1ab411c7xy";

#if defined(LUMORA_FUZZ_KIND_categories)
constexpr CatalogDocumentKind kKind = CatalogDocumentKind::Categories;
#elif defined(LUMORA_FUZZ_KIND_entries)
constexpr CatalogDocumentKind kKind = CatalogDocumentKind::Entries;
#else
constexpr CatalogDocumentKind kKind = CatalogDocumentKind::Guide;
#endif

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckText(const std::string& text, std::size_t maxUnits) {
  Require(json::Utf16Length(text) <= maxUnits);
  for (unsigned char c : text) Require(c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
}

void Check(const CatalogDocument& document) {
  for (const CatalogItem& item : document.items) {
    CheckText(item.title, kMaxTextUnits);
    Require(!item.title.empty());
    if (kKind == CatalogDocumentKind::Categories) {
      Require(IsValidCollectionId(item.id));
      Require(item.count >= 0 && item.count <= kMaxCount);
    } else {
      Require(IsValidCatalogPath(CatalogPath(kCollection, item.id)) == CatalogPathKind::Guide);
      Require(item.count == 0);
    }
  }
  if (kKind != CatalogDocumentKind::Guide) {
    Require(!document.guide);
    return;
  }
  Require(document.guide && document.items.empty());
  const GuideRecord& guide = *document.guide;
  Require(!guide.title.empty() && IsValidBvid(guide.bvid) && SlugForBvid(guide.bvid) == kSlug);
  CheckText(guide.title, kMaxTextUnits);
  CheckText(guide.description, kMaxDescriptionUnits);
  CheckText(guide.creatorName, kMaxTextUnits);
  CheckText(guide.publicationTime, kMaxTextUnits);
  Require(guide.parts.size() <= kMaxParts);
  std::uint32_t previous = 0;
  for (const GuidePart& part : guide.parts) {
    Require(part.partNo > previous && part.partNo <= kMaxPartNo);
    CheckText(part.partTitle, kMaxTextUnits);
    previous = part.partNo;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Check(ParseCatalogDocument(text, kKind, kCollection, kSlug));
  } catch (const std::invalid_argument&) {
  } catch (const std::length_error&) {
  } catch (const json::Error&) {
  }
  // Anything else (a JSON library error that escaped the layer, out_of_range, ...) is a bug:
  // it reaches libFuzzer as an uncaught exception.
  return 0;
}
