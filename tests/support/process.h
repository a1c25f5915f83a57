// Starting our executables (and the few system tools the tests compare against) from a test:
// no shell in between, output captured, and nothing left running after a hang.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumora::test {

struct ProcessResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;  // -1 unless the process exited
  std::string out;
  std::string err;  // with a note first when it did not start or was ended
};

// Runs argv (a bare name is looked up on PATH) in a process group of its own, with standard
// input from /dev/null and the output captured. Past the timeout the whole group is killed, so a
// hung run takes nothing it started with it (an X server, a child server).
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// A process that runs beside the test, such as lumora-devserver: its standard output on a pipe
// the test reads, ended with SIGTERM (then SIGKILL) by Stop or the destructor.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // The next line of its standard output without the line feed; empty at its end.
  std::string ReadLine();
  // Ends it and returns its exit code (-1 after a signal, or when it never started).
  int Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace lumora::test
