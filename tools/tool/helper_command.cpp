// lumora-tool helper: starts a network helper and talks to it through the addon's own side of
// the pipe protocol, printing each decoded answer as key=value lines and each line of the
// helper's log frame as "log LEVEL|TEXT". Several requests run in order on one helper.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/utf.h"
#include "helper/helper_channel.h"
#include "helper/wire_messages.h"
#include "helper_requests.h"
#include "platform/files.h"
#include "platform/module_path.h"
#include "platform/sha256.h"
#include "tool_commands.h"

namespace lumora::tool {
namespace {

int HelperUsage() {
  std::fprintf(stderr,
               "usage: lumora-tool helper [--helper PATH] [--library PATH] REQUEST...\n"
               "  REQUEST is one of:\n"
               "    ready\n"
               "    sign-in [KEY]               a new QR code, or poll KEY\n"
               "    tracks BVID PART [--cookie-file FILE] [--height H]\n"
               "    range URL FIRST LAST --referer R\n"
               "  sign-in, tracks and range take [--route direct|system-proxy] (default direct)\n"
               "    --raw-request HEXFILE      send the file's hex bytes as the request payload\n");
  return 2;
}

void PrintLogLine(int level, const char*, const char* text) { std::printf("log %d|%s\n", level, text); }

// Prints whatever the addon side logged (the helper's log frame) since the last call.
void PrintLog() { FlushLog(&PrintLogLine); }

void PrintSignIn(const BilibiliLogin& login) {
  std::printf("state=%d\n", login.state);
  if (!login.qrUrl.empty()) std::printf("qr_url=%s\n", login.qrUrl.c_str());
  if (!login.qrKey.empty()) std::printf("qr_key=%s\n", Utf16ToUtf8(login.qrKey).c_str());
  if (login.state == BilibiliLogin::SignedIn) {
    std::printf("user_id=%llu\n", static_cast<unsigned long long>(login.userId));
    std::printf("user_name=%s\n", login.userName.c_str());
    std::printf("cookie=%s\n", login.cookieHeader.empty() ? "absent" : "present");
  }
}

void PrintTracks(std::uint32_t status, const std::optional<RemoteTracks>& tracks) {
  std::printf("status=%u\n", status);
  if (!tracks) return;
  std::string heights;
  for (std::uint32_t height : tracks->heights) heights += (heights.empty() ? "" : ",") + std::to_string(height);
  std::printf("video_url=%s\n", Utf16ToUtf8(tracks->videoUrl).c_str());
  std::printf("audio_url=%s\n", Utf16ToUtf8(tracks->audioUrl).c_str());
  std::printf("duration_ms=%llu\n", static_cast<unsigned long long>(tracks->durationMs));
  std::printf("height=%u\n", tracks->height);
  std::printf("heights=%s\n", heights.c_str());
  std::printf("referer=%s\n", Utf16ToUtf8(tracks->referer).c_str());
}

void PrintRange(const std::optional<folio_browser::MediaOutcome>& decoded) {
  folio_browser::MediaOutcome outcome;
  if (decoded) outcome = *decoded;
  const std::string digest = platform::Sha256Hex(platform::Sha256Of(outcome.body.data(), outcome.body.size()));
  std::printf("status=%u\n", outcome.status);
  std::printf("winhttp=%u\n", outcome.winhttpError);
  std::printf("http=%u\n", outcome.httpStatus);
  std::printf("received=%llu\n", static_cast<unsigned long long>(outcome.received));
  std::printf("total=%llu\n", static_cast<unsigned long long>(outcome.total));
  std::printf("content_range=%s\n", Utf16ToUtf8(outcome.contentRange).c_str());
  std::printf("body_bytes=%zu\n", outcome.body.size());
  std::printf("body_sha256=%s\n", digest.c_str());
}

// The helper and the library built beside this tool: tools/pyx-network and src/ of the same
// build, or both in this tool's own folder.
std::u16string BesideTool(std::u16string_view name, std::u16string_view buildFolder) {
  const std::u16string toolFolder = DirectoryOf(platform::ModuleFileName());
  const std::u16string here = JoinPath(toolFolder, name);
  if (platform::FileSize(here)) return here;
  return JoinPath(JoinPath(DirectoryOf(toolFolder), buildFolder), name);
}

class DirectHelper {
 public:
  DirectHelper(std::u16string executable, std::u16string library)
      : executable_(std::move(executable)), library_(std::move(library)) {}
  ~DirectHelper() {
    if (!process_.Running()) return;
    const std::optional<std::uint32_t> code = EndHelperProcess(process_);
    if (code) std::printf("helper_exit=%u\n", *code);
  }

  // The reply frames, or empty after printing why the exchange failed.
  std::optional<HelperReply> Exchange(const WireBytes& request) {
    if (!process_.Running()) {
      std::uint32_t error = 0;
      if (!StartHelperProcess(executable_, library_, process_, error)) {
        std::printf("exchange=failed\nreason=start error=%u\n", error);
        return std::nullopt;
      }
    }
    HelperReply reply;
    const ExchangeFailure failure = ExchangeFrames(process_, request, reply);
    if (failure != ExchangeFailure::None) {
      std::printf("exchange=failed\nreason=%s\n", ExchangeFailureName(failure));
      const std::optional<std::uint32_t> code = EndHelperProcess(process_);
      if (code) std::printf("helper_exit=%u\n", *code);
      return std::nullopt;
    }
    LogHelperLines(reply.log);
    PrintLog();
    return reply;
  }

 private:
  std::u16string executable_;
  std::u16string library_;
  HelperProcess process_;
};

bool RunDirect(DirectHelper& helper, const ToolRequest& request) {
  std::optional<HelperReply> reply = helper.Exchange(EncodeToolRequest(request));
  if (!reply) return false;
  switch (request.kind) {
    case ToolRequest::Ready:
      std::printf("ready=%d\n", DecodeReadyResponse(reply->response) ? 1 : 0);
      break;
    case ToolRequest::SignIn:
      PrintSignIn(DecodeSignInResponse(reply->response));
      break;
    case ToolRequest::Tracks: {
      std::uint32_t status = 0;
      const std::optional<RemoteTracks> tracks = DecodeTracksResponse(reply->response, status);
      PrintTracks(status, tracks);
      break;
    }
    case ToolRequest::Range:
      PrintRange(DecodeRangeReadResponse(reply->response));
      break;
    case ToolRequest::Raw:
      std::printf("log_frame_bytes=%zu\nresponse_bytes=%zu\n", reply->log.size(), reply->response.size());
      break;
  }
  return true;
}

}  // namespace

int RunHelper(int argc, char** argv) {
  std::u16string executable = BesideTool(u"pyx-network", u"tools");
  std::u16string library = BesideTool(u"liblumora_guide.so", u"src");
  int at = 0;
  for (; at + 1 < argc; at += 2) {
    const std::string_view option = argv[at];
    std::optional<std::u16string> value = Utf8ToUtf16(argv[at + 1]);
    if (!value) return HelperUsage();
    if (option == "--helper") {
      executable = *value;
    } else if (option == "--library") {
      library = *value;
    } else {
      break;
    }
  }
  std::vector<ToolRequest> requests;
  std::string error;
  if (!ParseToolRequests(argc - at, argv + at, requests, error)) {
    if (!error.empty()) std::fprintf(stderr, "helper: %s\n", error.c_str());
    return HelperUsage();
  }
  bool allExchanged = true;
  {
    DirectHelper helper(executable, library);
    for (const ToolRequest& request : requests) allExchanged = RunDirect(helper, request) && allExchanged;
  }
  return std::fflush(stdout) == 0 && allExchanged ? 0 : 1;
}

}  // namespace lumora::tool
