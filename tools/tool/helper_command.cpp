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
#include "helper_print.h"
#include "helper_requests.h"
#include "platform/files.h"
#include "platform/module_path.h"
#include "platform/sha256.h"
#include "tool_commands.h"

namespace lumora::tool {
namespace {

// Returning 2 lets a caller write "return HelperUsage()" for a bad command line, apart from 1 for
// a run in which an exchange or the output failed. The text goes to stderr so that stdout carries
// answer and log lines alone.
int HelperUsage() {
  std::fprintf(stderr,
               "usage: lumora-tool helper [--helper PATH] [--library PATH] REQUEST...\n"
               "       lumora-tool helper --supervised --data-dir DIR [--library PATH] REQUEST...\n"
               "  The first starts a helper process itself; the second goes through the addon's\n"
               "  supervisor: download, verification, install under DIR (absolute), launch.\n"
               "  REQUEST is one of:\n"
               "    ready\n"
               "    sign-in [KEY]               a new QR code, or poll KEY\n"
               "    tracks BVID PART [--cookie-file FILE] [--height H]\n"
               "    range URL FIRST LAST --referer R\n"
               "  sign-in, tracks and range take [--route direct|system-proxy] (default direct)\n"
               "    wait MS                     pause (e.g. to see the install retry rule)\n"
               "    --raw-request HEXFILE      send the file's hex bytes as the request payload (direct only)\n");
  return 2;
}

// The helper and the library built beside this tool: tools/pyx-network and src/ of the same
// build, or both in this tool's own folder.
std::u16string BesideTool(std::u16string_view name, std::u16string_view buildFolder) {
  const std::u16string toolFolder = DirectoryOf(platform::ModuleFileName());
  const std::u16string here = JoinPath(toolFolder, name);
  // FileSize serves as the existence test, so a file in the tool's own folder wins over the build
  // tree. The fallback path is returned unchecked; a missing helper there shows up later, when the
  // process is started.
  if (platform::FileSize(here)) return here;
  return JoinPath(JoinPath(DirectoryOf(toolFolder), buildFolder), name);
}

// Holds at most one helper process, started by the first Exchange and shared by the requests after
// it. A failed exchange ends that process, so one bad reply costs one request and not the rest of
// the list.
class DirectHelper {
 public:
  DirectHelper(std::u16string executable, std::u16string library)
      : executable_(std::move(executable)), library_(std::move(library)) {}
  // Prints helper_exit for a process that is still running, so the object must be destroyed before
  // stdout is flushed for the last time.
  ~DirectHelper() {
    if (!process_.Running()) return;
    const std::optional<std::uint32_t> code = EndHelperProcess(process_);
    if (code) std::printf("helper_exit=%u\n", *code);
  }

  // The reply frames, or empty after printing why the exchange failed.
  std::optional<HelperReply> Exchange(const WireBytes& request) {
    // Starting here and not in the constructor means a list made only of waits launches nothing,
    // and a request that follows a failed one gets a fresh process.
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
      // The stream may have stopped partway through a frame, so the process is ended instead of
      // reused; leftover bytes could otherwise be read as the answer to the next request.
      const std::optional<std::uint32_t> code = EndHelperProcess(process_);
      if (code) std::printf("helper_exit=%u\n", *code);
      return std::nullopt;
    }
    // The log frame is queued and drained at once, which puts the helper's log lines ahead of the
    // decoded answer that RunDirect prints afterwards.
    LogHelperLines(reply.log);
    PrintLog();
    return reply;
  }

 private:
  std::u16string executable_;
  std::u16string library_;
  HelperProcess process_;
};

// False means that no reply came back. A reply that decodes to a refusal still returns true:
// "ready=0" is printed and counts as a completed exchange.
bool RunDirect(DirectHelper& helper, const ToolRequest& request) {
  // A wait has to leave before the encoding step, since EncodeToolRequest gives an empty payload
  // for it and Exchange would send that.
  if (request.kind == ToolRequest::Wait) {
    WaitFor(request);
    return true;
  }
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
      // The status is an output of its own, so PrintTracks can report it even when no tracks were
      // decoded.
      const std::optional<RemoteTracks> tracks = DecodeTracksResponse(reply->response, status);
      PrintTracks(status, tracks);
      break;
    }
    case ToolRequest::Range:
      // A reply that cannot be decoded is printed as a default MediaOutcome, which keeps the set
      // of keys the same. The false leaves out the stage line.
      PrintRange(DecodeRangeReadResponse(reply->response).value_or(folio_browser::MediaOutcome{}), false);
      break;
    case ToolRequest::Raw:
      std::printf("log_frame_bytes=%zu\nresponse_bytes=%zu\n", reply->log.size(), reply->response.size());
      break;
    case ToolRequest::Wait:
      break;
  }
  return true;
}

}  // namespace

int RunHelper(int argc, char** argv) {
  std::u16string executable = BesideTool(u"pyx-network", u"tools");
  std::u16string library = BesideTool(u"liblumora_guide.so", u"src");
  std::optional<std::u16string> dataDirectory;
  bool supervised = false;
  // The arguments start after the word "helper". This loop takes the leading options and leaves at
  // on the first word that is not one: with "--helper P ready wait 5", at goes from 0 to 2 and the
  // request parser receives the last three words.
  int at = 0;
  while (at < argc) {
    const std::string_view option = argv[at];
    if (option == "--supervised") {
      supervised = true;
      ++at;
      continue;
    }
    // A last word standing alone cannot be an option with its value, so it is left to the request
    // parser; this is how a plain "ready" gets there.
    if (at + 1 >= argc) break;
    std::optional<std::u16string> value = Utf8ToUtf16(argv[at + 1]);
    if (!value) return HelperUsage();
    if (option == "--helper") {
      executable = *value;
    } else if (option == "--library") {
      library = *value;
    } else if (option == "--data-dir") {
      dataDirectory = *value;
    } else {
      break;
    }
    at += 2;
  }
  // Either one without the other is refused: the two booleans differ exactly when one of them was
  // given alone.
  if (supervised != dataDirectory.has_value()) {
    std::fprintf(stderr, "helper: --supervised and --data-dir DIR go together\n");
    return HelperUsage();
  }
  std::vector<ToolRequest> requests;
  std::string error;
  if (!ParseToolRequests(argc - at, argv + at, requests, error)) {
    if (!error.empty()) std::fprintf(stderr, "helper: %s\n", error.c_str());
    return HelperUsage();
  }
  if (supervised) {
    if (dataDirectory->empty() || dataDirectory->front() != u'/') {
      std::fprintf(stderr, "helper: the data directory must be an absolute path\n");
      return 2;
    }
    // The whole list is checked before the supervisor starts, so a raw request late in the list
    // stops the run before earlier requests have downloaded or installed anything.
    for (const ToolRequest& request : requests) {
      if (request.kind == ToolRequest::Raw) {
        std::fprintf(stderr, "helper: --raw-request needs the direct mode\n");
        return 2;
      }
    }
    return RunSupervised(library, *dataDirectory, requests);
  }
  bool allExchanged = true;
  {
    // The inner block makes the destructor run, and print helper_exit, before the flush below, so
    // the exit code also covers that line.
    DirectHelper helper(executable, library);
    // RunDirect stands on the left of && so that it runs for every request. With the operands
    // swapped, the first failure would short-circuit and skip the remaining ones.
    for (const ToolRequest& request : requests) allExchanged = RunDirect(helper, request) && allExchanged;
  }
  return std::fflush(stdout) == 0 && allExchanged ? 0 : 1;
}

}  // namespace lumora::tool
