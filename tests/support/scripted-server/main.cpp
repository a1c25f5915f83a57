// lumora-scripted-server: the standard scripted routes on 127.0.0.1:443, for processes that
// cannot host the server themselves (the Windows test executable under Wine, manual checks).
//   lumora-scripted-server [--port N]                 serve until SIGINT or SIGTERM
//   lumora-scripted-server [--port N] -- CMD ARGS...  serve while CMD runs; exit with its status
//   --helper-file FILE also serves FILE as the network helper on the download paths.
// Runs inside scripts/netns, which provides the certificate and the host names.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/media_file_routes.h"
#include "support/sample_video_routes.h"
#include "support/download_routes.h"
#include "support/scripted_server.h"
#include "support/service_routes.h"

int main(int argc, char** argv) {
  int port = 443;
  int commandAt = -1;
  const char* helperFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--helper-file") == 0 && i + 1 < argc) {
      helperFile = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      commandAt = i + 1;
      break;
    } else {
      std::fprintf(stderr, "usage: lumora-scripted-server [--port N] [--helper-file FILE] [-- COMMAND ARGS...]\n");
      return 2;
    }
  }
  if (commandAt >= argc) {
    std::fprintf(stderr, "lumora-scripted-server: missing command after --\n");
    return 2;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads exist

  setenv("LUMORA_SCRIPTED_SERVER", "1", 1);  // tells the command that the routes are up
  lumora::test::ScriptedServer server(port);
  lumora::test::InstallStandardRoutes(server);
  lumora::test::InstallServiceRoutes(server);
  if (const char* media = std::getenv("LUMORA_TEST_MEDIA_DIR"); media != nullptr && *media != 0) {
    lumora::test::InstallMediaFileRoutes(server, media);
    lumora::test::InstallSampleVideoRoutes(server);
  }
  if (helperFile != nullptr) {
    std::ifstream file(helperFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      std::fprintf(stderr, "lumora-scripted-server: cannot read the helper file %s\n", helperFile);
      return 2;
    }
    lumora::test::InstallHelperDownloadRoutes(server, bytes);
  }
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "lumora-scripted-server: %s\n", error.c_str());
    return 3;
  }
  std::printf("lumora-scripted-server: ready on 127.0.0.1:%d\n", port);
  std::fflush(stdout);

  int status = 0;
  if (commandAt > 0) {
    const pid_t child = fork();
    if (child == 0) {
      pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
      execvp(argv[commandAt], argv + commandAt);
      std::fprintf(stderr, "lumora-scripted-server: cannot run %s: %s\n", argv[commandAt], std::strerror(errno));
      _exit(127);
    }
    if (child < 0) {
      std::perror("lumora-scripted-server: fork");
      return 3;
    }
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  } else {
    for (;;) {
      int signal = 0;
      sigwait(&signals, &signal);
      if (signal != SIGCHLD) break;
    }
  }
  server.Stop();
  return status;
}
