/*
 * Starts programs with posix_spawnp and collects their exit status and output. Spawn makes each
 * child the leader of a new process group, so a signal to the negated pid also reaches what the
 * child started in that group. RunProcess blocks until exit or deadline and reads the output back
 * from scratch files; ChildProcess leaves the child running and passes its output on through a
 * pipe. Both poll waitpid with WNOHANG every 10 ms, since waitpid has no timeout of its own.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/scratch_dir.h"

extern char** environ;

namespace lumora::test {
namespace {

struct SpawnFiles {
  std::string in = "/dev/null";
  std::string out;
  std::string err;
  int outFd = -1;  // instead of `out`: a descriptor to put on standard output
};

// Returns the pid, or -1 with the reason in `why`. An empty `err` leaves the child on the test's
// own standard error.
pid_t Spawn(const std::vector<std::string>& args, const SpawnFiles& files, std::string& why) {
  if (args.empty()) {
    why = "no program given";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, files.in.c_str(), O_RDONLY, 0);
  if (files.outFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, files.outFd, 1);
  else if (!files.out.empty())
    posix_spawn_file_actions_addopen(&actions, 1, files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!files.err.empty())
    posix_spawn_file_actions_addopen(&actions, 2, files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid; the kill(-pid) calls depend on it.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    why = "cannot start " + args[0] + ": " + std::to_string(rc) + "\n";
    return -1;
  }
  return pid;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& args, std::chrono::seconds timeout) {
  ProcessResult result;
  ScratchDir dir("process");
  SpawnFiles files;
  // Files rather than pipes: a child with much output cannot block on a full pipe while the loop
  // below only waits.
  files.out = dir.File("stdout");
  files.err = dir.File("stderr");
  const pid_t pid = Spawn(args, files, result.err);
  if (pid < 0) return result;
  result.started = true;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever the group left behind goes too (a server a script started, say).
  kill(-pid, SIGKILL);
  result.exitCode = result.timedOut ? -1 : ExitCode(status);
  result.out = ReadText(files.out);
  result.err = (result.timedOut ? "timed out after " + std::to_string(timeout.count()) + " s\n" : std::string()) +
               ReadText(files.err);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the child, except for the copy that adddup2 puts on
  // descriptor 1.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  SpawnFiles files;
  files.outFd = pipeEnds[1];
  std::string why;
  pid_ = Spawn(args, files, why);
  // If the test kept this write end open, ReadLine would never see the end of the output.
  close(pipeEnds[1]);
  out_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() { Stop(); }

// Reads byte by byte so that nothing past the line feed is consumed; a last line without one is
// still returned.
std::string ChildProcess::ReadLine() {
  std::string line;
  char c = 0;
  while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

int ChildProcess::Stop() {
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
  if (pid_ <= 0) return -1;
  kill(-pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Makes a second Stop, such as the destructor's, return -1 without signalling a pid that may
  // have been reused.
  pid_ = -1;
  return ExitCode(status);
}

}  // namespace lumora::test
