// Child processes with piped standard input and output: the network helper's processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pipes.h"

namespace lumora::platform {

struct ChildProcess {
  std::intptr_t handle = -1;  // a process HANDLE on Windows, the pid elsewhere; -1 for none
  std::uint32_t id = 0;
  bool Exists() const { return handle != -1; }
};

struct PipedChild {
  ChildProcess process;
  PipeHandle input = kNoPipe;   // our write end of the child's standard input
  PipeHandle output = kNoPipe;  // our read end of the child's standard output
};

struct PipedLaunch {
  std::u16string_view executable;  // full path
  std::u16string_view argument;    // the one argument (the library path)
  std::u16string_view directory;   // the child's current directory
  std::size_t inputBufferBytes = 0;
  std::size_t outputBufferBytes = 0;
};

// Starts the executable with its standard input and output on two new pipes and its standard
// error on the null device; nothing else of this process is inherited. Windows passes the
// command line "executable" "argument" (each in double quotes) with an explicit handle list;
// POSIX passes argv {executable, argument} with every other descriptor closed. False with the
// system's error code when any step fails; nothing is left open then.
bool StartPipedChild(const PipedLaunch& launch, PipedChild& child, std::uint32_t& error);

// True when the process has ended within `milliseconds` (0: just look); its exit code goes
// to `exitCode` when given (128 + signal for a POSIX process ended by a signal).
bool WaitForChildExit(ChildProcess& process, int milliseconds, std::uint32_t* exitCode = nullptr);
// Ends the process at once with `exitCode` (POSIX: SIGKILL) and waits until it is gone.
void TerminateChild(ChildProcess& process, std::uint32_t exitCode);
// Releases the process handle (POSIX: reaps a process that has ended). A process still running
// keeps running.
void CloseChild(ChildProcess& process);

}  // namespace lumora::platform
