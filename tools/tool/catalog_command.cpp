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
#include "catalog_print.h"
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

// Returns 0 when the document was accepted and printed, 1 when parsing or printing it threw, and 2
// for wrong usage or a failed read or write.
int Check(int argc, char** argv) {
  std::optional<Kind> kind;
  std::string category, slug;
  std::optional<std::string> file;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option given last, without a value, matches none of the option branches and ends in the
    // usage message.
    const bool hasValue = i + 1 < argc;
    if (arg == "--kind" && hasValue) {
      kind = KindNamed(argv[++i]);
      if (!kind) return Usage();
    } else if (arg == "--category" && hasValue) {
      category = argv[++i];
    } else if (arg == "--slug" && hasValue) {
      slug = argv[++i];
    } else if (!arg.starts_with("--") && !file) {
      // Only the first plain argument is taken as the file; a second one is a usage error.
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
  // Tells a read error from the normal end of the file, so a partly read document is not judged.
  if (in.bad()) {
    std::fprintf(stderr, "lumora-tool: cannot read %s\n", file->c_str());
    return 2;
  }

  std::string result;
  try {
    switch (*kind) {
      case Kind::Categories:
        result = CatalogItemsJson(ParseCatalogDocument(text, CatalogDocumentKind::Categories, {}, {}).items);
        break;
      case Kind::Entries:
        result = CatalogItemsJson(ParseCatalogDocument(text, CatalogDocumentKind::Entries, category, {}).items);
        break;
      case Kind::Guide:
        result = CatalogGuideJson(*ParseCatalogDocument(text, CatalogDocumentKind::Guide, category, slug).guide);
        break;
      case Kind::Cache:
        // Reading the cache and writing it again shows what survives the round trip.
        result = WriteCatalogCacheDocument(ReadCatalogCacheDocument(text));
        break;
    }
  } catch (const std::exception& error) {
    // The verdict goes to stdout as a result of the check, while usage and file errors go to
    // stderr.
    std::printf("invalid: %s\n", error.what());
    return 1;
  }
  std::fwrite(result.data(), 1, result.size(), stdout);
  std::fputc('\n', stdout);
  // Output is buffered, so a failed write may only show up at the flush.
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int RunCatalog(int argc, char** argv) {
  // Drops the subcommand name, which is why Check starts its loop at index 0.
  if (argc >= 1 && std::string_view(argv[0]) == "check") return Check(argc - 1, argv + 1);
  return Usage();
}

}  // namespace lumora::tool
