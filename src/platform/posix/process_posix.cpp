/*
 * Starts a child process with its standard input and output on pipes, and later waits for it,
 * kills it or lets it go. StartPipedChild keeps the parent's two pipe ends for the caller and
 * closes the child's two. The other calls work on the process handle, which is set to -1 once the
 * child is reaped, because the system may then give its pid to another process.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "base/utf.h"
#include "platform/process.h"

extern char** environ;

namespace lumora::platform {
namespace {

pid_t Pid(const ChildProcess& process) { return static_cast<pid_t>(process.handle); }

// The child's ends move onto 0 and 1; an end that already sits below 3 would be closed or
// overwritten by the other dup2, so it is moved up first.
bool MoveAboveStandard(int& fd) {
  if (fd >= 3) return true;
  // Takes the lowest free descriptor from 3 up and keeps close-on-exec, which a plain dup would
  // drop.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  ::close(fd);
  fd = moved;
  return true;
}

// Owns the spawn file actions. They are destroyed only if their init succeeded, so ok() must be
// checked before get() is used.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  posix_spawnattr_t* get() { return &attributes_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// A normal exit gives its own code. Death by a signal gives 128 plus the signal number, as shells
// report it: SIGKILL (9) becomes 137.
std::uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0;
}

// waitpid without blocking; true when the process has ended and is reaped.
bool Reap(ChildProcess& process, std::uint32_t* exitCode) {
  int status = 0;
  pid_t result = 0;
  do {
    result = ::waitpid(Pid(process), &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  // Zero means the child is still running; the handle stays, so it can be asked again.
  if (result == 0) return false;
  // ECHILD: someone else reaped it; it has ended all the same.
  if (exitCode != nullptr) *exitCode = result > 0 ? ExitCodeOf(status) : 0;
  process.handle = -1;
  return true;
}

}  // namespace

bool StartPipedChild(const PipedLaunch& launch, PipedChild& child, std::uint32_t& error) {
  error = 0;
  PipePair input;
  PipePair output;
  if (!CreatePipePair(input, launch.inputBufferBytes) || !CreatePipePair(output, launch.outputBufferBytes)) {
    // errno is read first, as closing may change it. Only the input pair can be open here:
    // CreatePipePair fills a pair only on success.
    error = static_cast<std::uint32_t>(errno);
    ClosePipe(input.read);
    ClosePipe(input.write);
    return false;
  }
  auto closeAll = [&] {
    ClosePipe(input.read);
    ClosePipe(input.write);
    ClosePipe(output.read);
    ClosePipe(output.write);
  };
  int childInput = static_cast<int>(input.read);
  int childOutput = static_cast<int>(output.write);
  if (!MoveAboveStandard(childInput) || !MoveAboveStandard(childOutput)) {
    error = static_cast<std::uint32_t>(errno);
    // A move may have closed the original number, so the current ones are written back before
    // closing; otherwise a moved descriptor would leak.
    input.read = childInput;
    output.write = childOutput;
    closeAll();
    return false;
  }
  input.read = childInput;
  output.write = childOutput;

  const std::string executable = Utf16ToUtf8(launch.executable);
  std::string argument = Utf16ToUtf8(launch.argument);
  const std::string directory = Utf16ToUtf8(launch.directory);

  FileActions actions;
  SpawnAttributes attributes;
  // The posix_spawn calls return their error instead of setting errno, so the first failure is
  // carried here and skips the later steps.
  int failed = actions.ok() && attributes.ok() ? 0 : ENOMEM;
  // dup2 leaves close-on-exec off on the copy, so descriptors 0 and 1 survive the exec.
  if (failed == 0) failed = ::posix_spawn_file_actions_adddup2(actions.get(), childInput, STDIN_FILENO);
  if (failed == 0) failed = ::posix_spawn_file_actions_adddup2(actions.get(), childOutput, STDOUT_FILENO);
  if (failed == 0)
    failed = ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (failed == 0 && !directory.empty())
    failed = ::posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str());
  // Whatever else is open here (another library's descriptors without close-on-exec) stays here.
  if (failed == 0) failed = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // The child starts with no blocked signals and default dispositions, whatever this process set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (failed == 0) failed = ::posix_spawnattr_setsigmask(attributes.get(), &none);
  if (failed == 0) failed = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
  // The mask and the default set take effect only with these flags.
  if (failed == 0)
    failed = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  if (failed == 0) {
    std::string program = executable;
    // argv wants writable strings, hence the copy of the path. The argument goes over as a single
    // argv[1], with no splitting at spaces.
    char* argv[] = {program.data(), argument.data(), nullptr};
    failed = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv, environ);
  }
  // Our copies of the child's ends go in every case: the child holds its own.
  ClosePipe(input.read);
  // While a write end stayed open here, reading the child's output would never reach its end.
  ClosePipe(output.write);
  if (failed != 0) {
    error = static_cast<std::uint32_t>(failed);
    closeAll();
    return false;
  }
  child.process.handle = pid;
  child.process.id = static_cast<std::uint32_t>(pid);
  child.input = input.write;
  child.output = output.read;
  return true;
}

bool WaitForChildExit(ChildProcess& process, int milliseconds, std::uint32_t* exitCode) {
  // A child already reaped counts as ended, and exitCode is left untouched.
  if (!process.Exists()) return true;
  // No timed waitpid: look every millisecond until the time is up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Checked before the clock, so a wait of 0 milliseconds still looks once.
    if (Reap(process, exitCode)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TerminateChild(ChildProcess& process, std::uint32_t) {
  if (!process.Exists()) return;
  ::kill(Pid(process), SIGKILL);
  int status = 0;
  // Blocks until the killed child is reaped, so it does not stay behind as a zombie.
  while (::waitpid(Pid(process), &status, 0) < 0 && errno == EINTR) {
  }
  process.handle = -1;
}

// Sends no signal: an ended child is reaped, a running one goes on without a handle.
void CloseChild(ChildProcess& process) {
  if (!process.Exists()) return;
  Reap(process, nullptr);
  process.handle = -1;
}

}  // namespace lumora::platform
