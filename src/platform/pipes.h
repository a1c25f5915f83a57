// Anonymous pipes: the two byte streams between the addon and a network helper process.
//
// A pipe end is an opaque integer: a HANDLE value on Windows, a file descriptor elsewhere.
// Reads and writes block; a reader that must keep a deadline asks how many bytes have arrived
// and waits in short steps instead (an anonymous pipe on Windows has no timed read).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::platform {

using PipeHandle = std::intptr_t;
inline constexpr PipeHandle kNoPipe = -1;

struct PipePair {
  PipeHandle read = kNoPipe;
  PipeHandle write = kNoPipe;
};

// A pipe whose ends this process keeps (neither end is inherited by children started later).
// `bufferBytes` is the pipe's buffer size where the system lets it be chosen.
bool CreatePipePair(PipePair& pipe, std::size_t bufferBytes);
// Closes the end and sets it to kNoPipe; nothing happens for kNoPipe.
void ClosePipe(PipeHandle& end);

// Writes up to `size` bytes, blocking until at least one is written. False on failure
// (including a reader that has gone away); `written` is then 0.
bool WritePipe(PipeHandle end, const void* data, std::size_t size, std::size_t& written);
// Reads up to `size` bytes, blocking until at least one arrives. False on failure and at the
// end of the stream (every write end closed and nothing left); `got` is then 0.
bool ReadPipe(PipeHandle end, void* buffer, std::size_t size, std::size_t& got);
// How many bytes can be read without blocking. False when the query fails, which includes the
// end of the stream with nothing left to read.
bool PipeBytesAvailable(PipeHandle end, std::size_t& available);
// Waits at most `milliseconds` for bytes to arrive: returns early when they do where the system
// can wait on a pipe, else simply sleeps.
void WaitForPipeBytes(PipeHandle end, int milliseconds);

// The process's standard input and output, as given at start; never closed by this code.
PipeHandle StandardInputPipe();
PipeHandle StandardOutputPipe();
// A write into a pipe whose reader has gone must fail, not end the process (POSIX SIGPIPE).
void IgnoreBrokenPipeSignal();

}  // namespace lumora::platform
