/*
 * Reduces an origin or a Host header to its bare lower-case host name: "Dev.Local:8443/x" becomes
 * "dev.local", and a scheme is optional.
 */
#include "dev_service.h"

#include <cctype>

namespace lumora::devserver {

std::string HostOfOrigin(const std::string& origin) {
  std::string host = origin;
  if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  host = host.substr(0, host.find_first_of("/:"));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

}  // namespace lumora::devserver
