#include "support/download_routes.h"

#include <openssl/sha.h>

namespace lumora::test {

std::string UpperHexSha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

std::string PinnedHelperDownloadPath(const std::string& digest) {
  return std::string(kHelperDownloadPrefix) + digest + "/PyxNetwork.exe";
}

void InstallHelperDownloadRoutes(ScriptedServer& server, const std::string& bytes) {
  const std::string pinned = PinnedHelperDownloadPath(UpperHexSha256(bytes));
  server.Route(std::string(kHelperDownloadPrefix) + "latest", [pinned](const ScriptedRequest&) {
    ScriptedResponse response;
    response.status = 302;
    response.headers.push_back({"Location", pinned});
    return response;
  });
  server.Route(pinned, [bytes](const ScriptedRequest&) {
    ScriptedResponse response;
    response.headers.push_back({"Content-Type", "application/octet-stream"});
    response.body = bytes;
    return response;
  });
}

}  // namespace lumora::test
