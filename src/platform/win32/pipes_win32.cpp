/*
 * Implements the pipe interface over Win32 anonymous pipes and the standard handles. Handles cross
 * the interface as integers, with null and invalid both mapped to kNoPipe. Reads and writes move
 * one chunk per call and report its size, so callers loop until they are done.
 */
#include <windows.h>

#include <algorithm>

#include "platform/pipes.h"

namespace lumora::platform {
namespace {

HANDLE Native(PipeHandle end) { return reinterpret_cast<HANDLE>(end); }
PipeHandle Wrap(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? kNoPipe : reinterpret_cast<PipeHandle>(handle);
}

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

bool CreatePipePair(PipePair& pipe, std::size_t bufferBytes) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, static_cast<DWORD>(bufferBytes))) return false;
  pipe.read = Wrap(read);
  pipe.write = Wrap(write);
  return true;
}

void ClosePipe(PipeHandle& end) {
  if (end == kNoPipe) return;
  CloseHandle(Native(end));
  end = kNoPipe;
}

// May write less than asked: a size of 3 GiB writes at most 1 GiB, and the caller continues from
// `written`. A size of zero returns false.
bool WritePipe(PipeHandle end, const void* data, std::size_t size, std::size_t& written) {
  DWORD put = 0;
  written = 0;
  if (!WriteFile(Native(end), data, static_cast<DWORD>(std::min(size, kMaxChunk)), &put, nullptr) || put == 0)
    return false;
  written = put;
  return true;
}

// Blocks until some bytes arrive. False covers both an error and the writer having closed its end.
bool ReadPipe(PipeHandle end, void* buffer, std::size_t size, std::size_t& got) {
  DWORD read = 0;
  got = 0;
  if (!ReadFile(Native(end), buffer, static_cast<DWORD>(std::min(size, kMaxChunk)), &read, nullptr) || read == 0)
    return false;
  got = read;
  return true;
}

bool PipeBytesAvailable(PipeHandle end, std::size_t& available) {
  DWORD count = 0;
  available = 0;
  if (!PeekNamedPipe(Native(end), nullptr, 0, nullptr, &count, nullptr)) return false;
  available = count;
  return true;
}

// An anonymous pipe cannot be waited on for data, so callers sleep and then ask
// PipeBytesAvailable.
void WaitForPipeBytes(PipeHandle, int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

PipeHandle StandardInputPipe() { return Wrap(GetStdHandle(STD_INPUT_HANDLE)); }
PipeHandle StandardOutputPipe() { return Wrap(GetStdHandle(STD_OUTPUT_HANDLE)); }

void IgnoreBrokenPipeSignal() {}

}  // namespace lumora::platform
