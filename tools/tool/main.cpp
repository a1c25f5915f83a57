// lumora-tool: the maker's command-line tool.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tool_commands.h"

namespace {

// One row of the command table. The run function returns the process's exit code and receives only
// the arguments after the command's name.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

// This table drives both the dispatch in main and the usage text, so a new command needs a row
// here and its declaration in tool_commands.h.
constexpr Command kCommands[] = {
    {"config", &lumora::tool::RunConfig, "config                      print the build-time values"},
    {"qr", &lumora::tool::RunQr, "qr [--png FILE] TEXT        encode TEXT as a QR code (text or PNG)"},
    {"catalog", &lumora::tool::RunCatalog, "catalog check --kind K [--category ID] [--slug SLUG] FILE  validate a catalog document"},
    {"play", &lumora::tool::RunPlay, "play VIDEO_URL AUDIO_URL --referer R [--seek S] [--frames N] [--rate 0.5|1] [--png FILE]  play a track pair"},
    {"fetch", &lumora::tool::RunFetch, "fetch range URL FIRST LAST [--referer R] [--route direct|system-proxy] | fetch catalog --raw PATH"},
    {"helper", &lumora::tool::RunHelper, "helper [--helper PATH] [--library PATH] REQUEST...  talk to a network helper (see helper --help)"},
    {"service", &lumora::tool::RunService, "service tracks BVID PART [...] | service sign-in [...]  call the video service as the helper does"},
};

int Usage() {
  std::fprintf(stderr, "usage: lumora-tool COMMAND [ARGS]\n");
  for (const Command& command : kCommands) std::fprintf(stderr, "  %s\n", command.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Command& command : kCommands) {
    // Names must match exactly. For "lumora-tool helper ready", argc is 3, so the command gets a
    // count of 1 with "ready" at index 0.
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  }
  // An unknown name ends like a missing one: usage on stderr and exit code 2.
  return Usage();
}
