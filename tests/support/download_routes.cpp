/*
 * Scripts a two-step download: the "latest" path redirects to a path containing the digest, and
 * that path serves the bytes. The shorter overload derives the digest from the bytes and hands
 * over to the longer one.
 */
#include "support/download_routes.h"

#include "helper/helper_download.h"

namespace lumora::test {

std::string PinnedHelperDownloadPath(const std::string& digest) {
  return std::string(kHelperDownloadPrefix) + digest + "/PyxNetwork.exe";
}

void InstallHelperDownloadRoutes(ScriptedServer& server, const std::string& bytes) {
  InstallHelperDownloadRoutes(server, bytes, HelperDigestOf(bytes));
}

void InstallHelperDownloadRoutes(ScriptedServer& server, const std::string& bytes, const std::string& digest) {
  const std::string pinned = PinnedHelperDownloadPath(digest);
  // Both handlers capture by value, so they keep working after the caller's strings are gone.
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
