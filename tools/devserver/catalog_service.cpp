/*
 * Answers catalog requests straight from JSON files. The handler matches a request to one of three
 * shapes, turns it into a file name and reads that file anew each time; a guide whose slug was
 * given on the command line loses its part list on the way out. A request that fits no shape
 * leaves the response untouched, which the dispatcher in main.cpp turns into a 404.
 */
#include "catalog_service.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/guide_ids.h"
#include "catalog/catalog_model.h"
#include "lumora/build_config.h"

namespace lumora::devserver {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

std::optional<std::string> ReadDocument(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

void Answer(httplib::Response& out, const std::optional<std::string>& document) {
  if (!document) {
    out.status = 404;
    out.set_content("{\"error\":\"not found\"}", kJson);
    return;
  }
  out.status = 200;
  out.set_content(*document, kJson);
}

// The guide with its part list emptied; a document that is not a guide stays as it is.
std::optional<std::string> WithoutParts(const std::optional<std::string>& document) {
  if (!document) return document;
  // With exceptions off, bad JSON yields a discarded value, which fails the object test below and
  // so goes out as its original text. dump() sorts the keys and drops whitespace, so a rewritten
  // guide differs from its file in more than the parts.
  nlohmann::json guide = nlohmann::json::parse(*document, nullptr, false);
  if (!guide.is_object() || !guide.contains("bilibili") || !guide["bilibili"].is_object()) return document;
  guide["bilibili"]["parts"] = nlohmann::json::array();
  return guide.dump();
}

}  // namespace

int ParseCatalogServiceOption(int argc, char** argv, int& i, CatalogServiceOptions& options, std::string& error) {
  const std::string_view arg = argv[i];
  if (arg != "--without-parts") return 0;
  if (i + 1 >= argc || !IsValidBvid(argv[i + 1])) {
    error = "--without-parts takes a BV id";
    return -1;
  }
  // Moves `i` onto the value, so the caller's loop resumes after it.
  options.partlessSlugs.insert(SlugForBvid(argv[++i]));
  return 1;
}

DevService CatalogService(const std::filesystem::path& dir, const CatalogServiceOptions& options) {
  const std::string base = build_config::kCatalogPath;
  DevService service;
  service.name = "catalog";
  service.hosts = {HostOfOrigin(build_config::kCatalogOrigin)};
  // Captures copies, because the handler outlives this call's arguments.
  service.handle = [dir, base, options](const httplib::Request& in, httplib::Response& out) {
    // Only the shapes the addon asks for; names become file names only after the identity
    // checks, so no request reaches outside the folder.
    if (in.path == base) {
      if (in.params.size() != 1) return;
      if (in.has_param("topic") && in.get_param_value("topic") == "bilibili") {
        Answer(out, ReadDocument(dir / "catalog.json"));
      } else if (in.has_param("category")) {
        const std::string id = in.get_param_value("category");
        if (!IsValidCollectionId(id)) return;
        Answer(out, ReadDocument(dir / "catalog" / (id + ".json")));
      }
      return;
    }
    if (!in.path.starts_with(base + "/") || !in.params.empty()) return;
    // With "/abc/def" after the base, `rest` is "abc/def", the id "abc" and the slug "def". Only
    // the first slash splits, so any further one stays in the slug for IsValidSlug to judge.
    const std::string_view rest = std::string_view(in.path).substr(base.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return;
    const std::string id(rest.substr(0, slash));
    const std::string slug(rest.substr(slash + 1));
    if (!IsValidCollectionId(id) || !IsValidSlug(slug)) return;
    const std::optional<std::string> guide = ReadDocument(dir / "catalog" / id / (slug + ".json"));
    Answer(out, options.partlessSlugs.contains(slug) ? WithoutParts(guide) : guide);
  };
  return service;
}

}  // namespace lumora::devserver
