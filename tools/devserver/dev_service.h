// One local stand-in service of the dev server: the host names it answers for and its handler.
// Every service lives in its own file and is added to the table in main.cpp.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

namespace lumora::devserver {

struct DevService {
  std::string name;                // log word
  std::vector<std::string> hosts;  // lower case, without port
  // Answers one GET; leaves `status` at -1 for a path the service does not know (404 then).
  std::function<void(const httplib::Request&, httplib::Response&)> handle;
};

// The host part of an origin such as "https://example.com" (lower case, no port).
std::string HostOfOrigin(const std::string& origin);

}  // namespace lumora::devserver
