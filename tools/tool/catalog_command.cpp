// lumora-tool catalog check: validates a catalog document the way the addon reads it and
// prints what the addon would keep.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_document.h"
#include "json/json.h"
#include "tool_commands.h"

namespace lumora::tool {
namespace {

constexpr const char* kUsage =
    "usage: lumora-tool catalog check --kind categories|entries|guide|cache [--category ID] [--slug SLUG] FILE\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

enum class Kind { Categories, Entries, Guide, Cache };

std::optional<Kind> KindNamed(std::string_view name) {
  if (name == "categories") return Kind::Categories;
  if (name == "entries") return Kind::Entries;
  if (name == "guide") return Kind::Guide;
  if (name == "cache") return Kind::Cache;
  return std::nullopt;
}

std::string ItemsJson(const CatalogDocument& document) {
  json::Writer out;
  out.BeginObject().Key("items").BeginArray();
  for (const CatalogItem& item : document.items) {
    out.BeginObject();
    out.Key("id").String(item.id);
    out.Key("title").String(item.title);
    out.Key("count").Int(item.count);
    out.EndObject();
  }
  out.EndArray().EndObject();
  return out.Take();
}

std::string GuideJson(const GuideRecord& guide) {
  json::Writer out;
  out.BeginObject().Key("guide").BeginObject();
  out.Key("title").String(guide.title);
  out.Key("description").String(guide.description);
  out.Key("bvid").String(guide.bvid);
  out.Key("creatorName").String(guide.creatorName);
  out.Key("publicationTime").String(guide.publicationTime);
  out.Key("parts").BeginArray();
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

int Check(int argc, char** argv) {
  std::optional<Kind> kind;
  std::string category, slug;
  std::optional<std::string> file;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--kind" && hasValue) {
      kind = KindNamed(argv[++i]);
      if (!kind) return Usage();
    } else if (arg == "--category" && hasValue) {
      category = argv[++i];
    } else if (arg == "--slug" && hasValue) {
      slug = argv[++i];
    } else if (!arg.starts_with("--") && !file) {
      file = std::string(arg);
    } else {
      return Usage();
    }
  }
  if (!kind || !file) return Usage();

  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "lumora-tool: cannot read %s\n", file->c_str());
    return 2;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::fprintf(stderr, "lumora-tool: cannot read %s\n", file->c_str());
    return 2;
  }

  std::string result;
  try {
    switch (*kind) {
      case Kind::Categories:
        result = ItemsJson(ParseCatalogDocument(text, CatalogDocumentKind::Categories, {}, {}));
        break;
      case Kind::Entries:
        result = ItemsJson(ParseCatalogDocument(text, CatalogDocumentKind::Entries, category, {}));
        break;
      case Kind::Guide:
        result = GuideJson(*ParseCatalogDocument(text, CatalogDocumentKind::Guide, category, slug).guide);
        break;
      case Kind::Cache:
        result = WriteCatalogCacheDocument(ReadCatalogCacheDocument(text));
        break;
    }
  } catch (const std::exception& error) {
    std::printf("invalid: %s\n", error.what());
    return 1;
  }
  std::fwrite(result.data(), 1, result.size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int RunCatalog(int argc, char** argv) {
  if (argc >= 1 && std::string_view(argv[0]) == "check") return Check(argc - 1, argv + 1);
  return Usage();
}

}  // namespace lumora::tool
