#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "base/utf.h"

extern char** environ;

namespace lumora::platform {
namespace {

// Launchers still to be reaped. xdg-open returns quickly after handing the page over, so the
// next call collects the ones that have finished; nothing here ever waits on the render thread.
std::mutex g_launchersLock;
std::vector<pid_t> g_launchers;

void ReapFinishedLaunchers() {
  g_launchers.erase(std::remove_if(g_launchers.begin(), g_launchers.end(),
                                   [](pid_t pid) {
                                     int status = 0;
                                     return ::waitpid(pid, &status, WNOHANG) != 0;
                                   }),
                    g_launchers.end());
}

}  // namespace

bool OpenInBrowser(std::u16string_view url) {
  if (!IsBrowsableUrl(url)) return false;
  std::string address = Utf16ToUtf8(url);
  // The address is one argument of its own: no shell ever sees it.
  char program[] = "xdg-open";
  char* argv[] = {program, address.data(), nullptr};

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The launcher has no business with the host's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);

  std::lock_guard<std::mutex> guard(g_launchersLock);
  ReapFinishedLaunchers();
  if (result != 0) return false;
  g_launchers.push_back(pid);
  return true;
}

}  // namespace lumora::platform
