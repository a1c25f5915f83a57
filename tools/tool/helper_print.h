// How lumora-tool helper prints answers: key=value lines with the names lumora-tool service
// and lumora-tool fetch use, and log lines as "log LEVEL|TEXT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper_requests.h"
#include "service/bilibili_login.h"
#include "service/remote_tracks.h"
#include "transport/media_transport.h"

namespace lumora::tool {

// Drains the diagnostic log (the helper's log frame lines, the supervisor's lines).
void PrintLog();
void PrintSignIn(const BilibiliLogin& login);
void PrintTracks(std::uint32_t status, const std::optional<RemoteTracks>& tracks);
// status, [stage,] winhttp, http, received, total, content_range, body_bytes, body_sha256.
void PrintRange(const folio_browser::MediaOutcome& outcome, bool withStage);
// The pause of a "wait MS" request.
void WaitFor(const ToolRequest& request);

// The supervised mode: every request through the addon's supervisor with this build's digest.
int RunSupervised(const std::u16string& library, const std::u16string& dataDirectory,
                  const std::vector<ToolRequest>& requests);

}  // namespace lumora::tool
