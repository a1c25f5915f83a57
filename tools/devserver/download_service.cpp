/*
 * Serves one executable, held in memory, under a path that contains the digest of its bytes. The
 * file is read and hashed once at start; after that a request for the latest build is redirected
 * to the pinned path, which returns the bytes. The chosen fault is fixed for the life of the
 * service and changes the bytes, the redirect, the status or the pace.
 */
#include "download_service.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "helper/helper_download.h"
#include "lumora/build_config.h"

namespace lumora::devserver {
namespace {

constexpr const char* kPrefix = "/downloads/plugins/pyx-network/";

}  // namespace

int ParseDownloadOption(int argc, char** argv, int& i, DownloadOptions& options, std::string& error) {
  const std::string_view arg = argv[i];
  if (arg != "--helper-file" && arg != "--download-fault") return 0;
  if (i + 1 >= argc) {
    error = std::string(arg) + " needs a value";
    return -1;
  }
  const std::string_view value = argv[++i];
  if (arg == "--helper-file") {
    options.helperFile = std::string(value);
    return 1;
  }
  if (value != "wrong-bytes" && value != "404" && value != "redirect-elsewhere" && value != "slow") {
    error = "--download-fault takes wrong-bytes, 404, redirect-elsewhere or slow";
    return -1;
  }
  options.fault = value;
  return 1;
}

DevService DownloadService(const DownloadOptions& options, std::string& error) {
  std::ifstream file(options.helperFile, std::ios::binary);
  auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) error = "cannot read the helper file " + options.helperFile.string();
  // A file that cannot be opened also leaves `bytes` empty, so this message replaces the one
  // above. The caller must check `error` before using the returned service.
  if (bytes->empty()) error = "the helper file " + options.helperFile.string() + " is missing or empty";
  // The digest has to be taken before the fault below flips a bit: the path then still names the
  // genuine bytes while the body no longer matches it.
  const std::string digest = HelperDigestOf(*bytes);
  const std::string pinned = std::string(kPrefix) + digest + "/PyxNetwork.exe";
  if (options.fault == "wrong-bytes" && !bytes->empty()) (*bytes)[bytes->size() / 2] ^= 0x01;
  const std::string fault = options.fault;

  DevService service;
  service.name = "download";
  service.hosts = {build_config::kDownloadHost};
  service.handle = [bytes, pinned, fault](const httplib::Request& in, httplib::Response& out) {
    // Both the latest path and the pinned path start with the prefix, so this one test covers the
    // two.
    if (fault == "404" && in.path.rfind(kPrefix, 0) == 0) {
      out.status = 404;
      return;
    }
    if (in.path == std::string(kPrefix) + "latest") {
      out.status = 302;
      // Without a host in Location the client stays on the server it asked.
      out.set_header("Location", fault == "redirect-elsewhere" ? "https://elsewhere.example" + pinned : pinned);
      return;
    }
    if (in.path != pinned) return;
    out.status = 200;
    if (fault != "slow") {
      out.set_content(*bytes, "application/octet-stream");
      return;
    }
    // 20 pieces a second apart: longer than the addon's 15 s for a whole body.
    out.set_content_provider(bytes->size(), "application/octet-stream",
                             [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t piece = std::max<std::size_t>(bytes->size() / 20, 1);
                               // The first piece leaves at once and each later one waits a second:
                               // 1,000,000 bytes go out as 20 pieces of 50,000 with 19 waits.
                               if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
                               sink.write(bytes->data() + offset, std::min(piece, length));
                               return true;
                             });
  };
  return service;
}

}  // namespace lumora::devserver
