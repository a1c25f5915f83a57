// lumora-tool fetch: one request through a fresh transport, exactly as the addon makes it, and
// the outcome record as key=value lines.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_client.h"
#include "catalog_print.h"
#include "platform/sha256.h"
#include "base/numbers.h"
#include "base/utf.h"
#include "tool_commands.h"
#include "transport/catalog_url.h"
#include "transport/media_transport.h"

namespace lumora::tool {

namespace {

int FetchUsage() {
  std::fprintf(stderr,
               "usage: lumora-tool fetch range URL FIRST LAST [--referer R] [--route direct|system-proxy]\n"
               "       lumora-tool fetch catalog [--raw] PATH\n");
  return 2;
}

std::optional<std::uint64_t> ParseOffset(std::string_view text) {
  return ParseDigits(text, std::numeric_limits<std::uint64_t>::max(), 19);
}

// Shared by range reads and raw catalog reads. Once the transport has accepted the read, the
// result is 0 even if the request itself failed; callers have to look at the printed status. Only
// a refused submit returns 1.
int RunRead(std::int32_t route, const std::shared_ptr<folio_browser::MediaRead>& read) {
  folio_browser::MediaTransport transport(route);
  // The read carries the transport's current generation, so it has to be stamped before Submit.
  read->generation = transport.CurrentGeneration();
  if (!transport.Submit(read)) {
    std::fprintf(stderr, "fetch: the transport refused the request\n");
    return 1;
  }
  // The fields printed below are read only after this wait and the shutdown.
  read->Wait();
  transport.Shutdown();

  // The hash covers exactly the bytes received in the body; an empty body gives the SHA-256 of no
  // data.
  const std::string digest = platform::Sha256Hex(platform::Sha256Of(read->body.data(), read->body.size()));
  std::printf("status=%u\n", read->status);
  std::printf("stage=%s\n", read->stage);
  std::printf("http=%u\n", read->httpStatus);
  std::printf("winhttp=%u\n", read->winhttpError);
  std::printf("elapsed_ms=%llu\n", static_cast<unsigned long long>(read->elapsedMs));
  std::printf("received=%llu\n", static_cast<unsigned long long>(read->received));
  std::printf("total=%llu\n", static_cast<unsigned long long>(read->total));
  std::printf("content_range=%s\n", Utf16ToUtf8(read->contentRange).c_str());
  std::printf("body_bytes=%zu\n", read->body.size());
  std::printf("body_sha256=%s\n", digest.c_str());
  return 0;
}

int FetchRange(int argc, char** argv) {
  if (argc < 3) return FetchUsage();
  const std::optional<std::u16string> url = Utf8ToUtf16(argv[0]);
  const auto first = ParseOffset(argv[1]);
  const auto last = ParseOffset(argv[2]);
  if (!url) {
    std::fprintf(stderr, "fetch: URL is not valid UTF-8\n");
    return 2;
  }
  // Equal offsets pass; FIRST 5 with LAST 4 is refused before a transport is created.
  if (!first || !last || *first > *last) {
    std::fprintf(stderr, "fetch: FIRST and LAST must be decimal byte offsets with FIRST <= LAST\n");
    return 2;
  }
  auto read = std::make_shared<folio_browser::MediaRead>();
  read->url = *url;
  read->first = *first;
  read->last = *last;
  std::int32_t route = folio_browser::Direct;
  // Options follow the three positional arguments. An unknown option, or one without its value,
  // ends in the usage message, and a repeated one overrides the earlier value.
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--referer" && i + 1 < argc) {
      const std::optional<std::u16string> referer = Utf8ToUtf16(argv[++i]);
      if (!referer) {
        std::fprintf(stderr, "fetch: referer is not valid UTF-8\n");
        return 2;
      }
      read->referer = *referer;
    } else if (option == "--route" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (value == "direct") route = folio_browser::Direct;
      else if (value == "system-proxy") route = folio_browser::SystemProxy;
      else return FetchUsage();
    } else {
      return FetchUsage();
    }
  }
  return RunRead(route, read);
}

// A catalog read as the addon makes it: the outcome, and on 200 what the addon would keep.
int FetchParsedCatalog(std::string_view path) {
  const CatalogPathKind pathKind = IsValidCatalogPath(path);
  std::string_view category, slug;
  // Only these two kinds carry names after the prefix. "/catalog/a/b" gives category "a" and slug
  // "b"; "/catalog/a" has no further slash, so all of the rest is the category and slug stays
  // empty. Both are views into the argument, so nothing is copied here.
  if (pathKind == CatalogPathKind::Collection || pathKind == CatalogPathKind::Guide) {
    const std::string_view rest = path.substr(std::string_view("/catalog/").size());
    const std::size_t slash = rest.find('/');
    category = rest.substr(0, slash);
    if (slash != std::string_view::npos) slug = rest.substr(slash + 1);
  }
  // An invalid path also falls through to Categories, but that value is not used, because no read
  // is started for it.
  const CatalogDocumentKind kind = pathKind == CatalogPathKind::Guide        ? CatalogDocumentKind::Guide
                                   : pathKind == CatalogPathKind::Collection ? CatalogDocumentKind::Entries
                                                                             : CatalogDocumentKind::Categories;
  folio_browser::MediaTransport transport(folio_browser::SystemProxy);
  std::shared_ptr<CatalogRead> read;
  if (pathKind == CatalogPathKind::Invalid) {
    // What the client makes of a read whose URL would be empty; nothing is sent.
    read = std::make_shared<CatalogRead>();
    read->stage = "url-policy";
  } else {
    // The client builds the request from the kind and names, not from the path text that was
    // typed.
    read = StartCatalogRead(transport, kind, category, slug);
    read->Wait();
  }
  transport.Shutdown();
  std::printf("status=%u\n", read->status);
  std::printf("stage=%s\n", read->stage);
  std::printf("http=%u\n", read->httpStatus);
  std::printf("winhttp=%u\n", read->winhttpError);
  std::printf("elapsed_ms=%llu\n", static_cast<unsigned long long>(read->elapsedMs));
  // Other outcomes print only the status lines. The presence of a guide, not the path, decides
  // which JSON form is written.
  if (read->status == folio_browser::kStatusCatalogOk) {
    const std::string json = read->guide ? CatalogGuideJson(*read->guide) : CatalogItemsJson(read->items);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  }
  // A failed fetch still returns 0, as its outcome is in the printed lines; 2 means that stdout
  // could not be flushed.
  return std::fflush(stdout) == 0 ? 0 : 2;
}

int FetchCatalog(int argc, char** argv) {
  // A lone argument starting with "--" is not taken as a path, so "--raw" without a path gives the
  // usage message.
  if (argc == 1 && !std::string_view(argv[0]).starts_with("--")) return FetchParsedCatalog(argv[0]);
  if (argc != 2 || std::strcmp(argv[0], "--raw") != 0) return FetchUsage();
  auto read = std::make_shared<folio_browser::MediaRead>();
  // Marks the read as a catalog request; the body is then reported by size and hash instead of
  // being parsed.
  read->catalog = true;
  // An invalid path has no URL; the transport then refuses it as the addon's client would.
  read->url = CatalogUrlForPath(argv[1]);
  return RunRead(folio_browser::SystemProxy, read);
}

}  // namespace

// The first argument picks the kind of fetch and is removed, so the handlers find their own first
// argument at index 0.
int RunFetch(int argc, char** argv) {
  if (argc < 1) return FetchUsage();
  const std::string_view kind = argv[0];
  if (kind == "range") return FetchRange(argc - 1, argv + 1);
  if (kind == "catalog") return FetchCatalog(argc - 1, argv + 1);
  return FetchUsage();
}

}  // namespace lumora::tool
