/*
 * Turns the files of a directory into in-memory routes that answer with the whole file or one byte
 * range. Each handler shares ownership of its file's bytes, so requests never go back to the disk.
 */
#include "support/media_file_routes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace lumora::test {

int InstallMediaFileRoutes(ScriptedServer& server, const std::string& directory) {
  std::error_code error;
  int routed = 0;
  // A directory that cannot be opened sets `error` and yields no entries, so the result is 0.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    server.Route("/media/track/" + entry.path().filename().string(), [bytes](const ScriptedRequest& request) {
      ScriptedResponse response;
      const std::uint64_t size = bytes->size();
      const auto range = request.Range();
      if (!range) {
        response.body = *bytes;
        return response;
      }
      // This also catches every range on an empty file, so `size - 1` below cannot wrap.
      if (range->first >= size || range->second < range->first) {
        response.status = 416;
        response.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
        return response;
      }
      // For a 100-byte file, 90-200 becomes 90-99: ten bytes.
      const std::uint64_t last = std::min(range->second, size - 1);
      response.status = 206;
      response.headers.push_back({"Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(size)});
      response.body = bytes->substr(range->first, last - range->first + 1);
      return response;
    });
    ++routed;
  }
  return routed;
}

}  // namespace lumora::test
