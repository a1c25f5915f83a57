// Subcommands of lumora-tool; each takes the arguments after its own name.
#pragma once

namespace lumora::tool {

int RunConfig(int argc, char** argv);
int RunQr(int argc, char** argv);
int RunCatalog(int argc, char** argv);
int RunFetch(int argc, char** argv);
int RunHelper(int argc, char** argv);
int RunService(int argc, char** argv);
int RunPlay(int argc, char** argv);

}  // namespace lumora::tool
