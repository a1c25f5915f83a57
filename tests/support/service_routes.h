// Scripted answers for the video service client, shared by the Linux integration suite and the
// Windows lane (lumora-scripted-server installs them beside the standard routes). Paths under
// /service/ answer on any host; see service_routes.cpp for the table.
#pragma once

#include <cstddef>
#include <string>

#include "support/scripted_server.h"

namespace lumora::test {

inline constexpr std::size_t kServiceBodyLimitBytes = 1048576;

// A JSON object of exactly `bytes` bytes: {"pad":"xxx..."}.
std::string JsonObjectOfSize(std::size_t bytes);

void InstallServiceRoutes(ScriptedServer& server);

}  // namespace lumora::test
