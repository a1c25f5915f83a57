/*
 * Prints the build's configured hosts, helper digest and ImGui version as key=value lines in the
 * order of a local table, and accepts no arguments.
 */
#include <cstdio>
#include <string>

#include "lumora/build_config.h"
#include "lumora/helper_digest.h"
#include "tool_commands.h"

namespace lumora::tool {

int RunConfig(int argc, char**) {
  if (argc != 0) {
    std::fprintf(stderr, "usage: lumora-tool config\n");
    return 2;
  }
  // The table below holds only a pointer into this string, so the string must stay alive and
  // unchanged until the loop has printed it.
  const std::string catalogBase = std::string(build_config::kCatalogOrigin) + build_config::kCatalogPath;
  const struct {
    const char* key;
    const char* value;
  } values[] = {
      {"catalog_base_url", catalogBase.c_str()},
      {"web_origin", build_config::kWebOrigin},
      {"api_host", build_config::kApiHost},
      {"passport_host", build_config::kPassportHost},
      {"account_host", build_config::kAccountHost},
      {"games_passport_host", build_config::kGamesPassportHost},
      {"media_host_suffix", build_config::kMediaHostSuffix},
      {"download_host", build_config::kDownloadHost},
      {"helper_digest", kHelperDigest},
      {"imgui_version", build_config::kImGuiVersion},
  };
  for (const auto& entry : values) std::printf("%s=%s\n", entry.key, entry.value);
  return 0;
}

}  // namespace lumora::tool
