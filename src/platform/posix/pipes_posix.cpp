#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pipes.h"

namespace lumora::platform {
namespace {

int Fd(PipeHandle end) { return static_cast<int>(end); }

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the whole process
// (the addon's host). The signal is blocked on this thread around the write, and one it raised
// is taken off the thread again, so the write just fails.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_) == 0;
  }
  ~SigpipeBlock() {
    if (!blocked_) return;
    if (raised_ && !wasPending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipeOnly_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

}  // namespace

bool CreatePipePair(PipePair& pipe, std::size_t bufferBytes) {
  int fds[2];
  // Close-on-exec: a helper started by another thread must not inherit this pair.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The size is a hint; Linux rounds it to pages and may refuse a larger one.
  if (bufferBytes != 0) ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(bufferBytes));
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

void ClosePipe(PipeHandle& end) {
  if (end == kNoPipe) return;
  ::close(Fd(end));
  end = kNoPipe;
}

bool WritePipe(PipeHandle end, const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  SigpipeBlock block;
  for (;;) {
    const ssize_t put = ::write(Fd(end), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EPIPE) block.Raised();
    if (put <= 0) return false;
    written = static_cast<std::size_t>(put);
    return true;
  }
}

bool ReadPipe(PipeHandle end, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t read = ::read(Fd(end), buffer, size);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    got = static_cast<std::size_t>(read);
    return true;
  }
}

bool PipeBytesAvailable(PipeHandle end, std::size_t& available) {
  available = 0;
  pollfd entry{Fd(end), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || (entry.revents & POLLNVAL) != 0) return false;
  if (ready == 0) return true;
  int count = 0;
  if (::ioctl(Fd(end), FIONREAD, &count) != 0 || count < 0) return false;
  // Hang-up with nothing buffered is the end of the stream: the query fails, as it does for
  // a Windows pipe whose writer has closed.
  if (count == 0 && (entry.revents & (POLLHUP | POLLERR)) != 0) return false;
  available = static_cast<std::size_t>(count);
  return true;
}

void WaitForPipeBytes(PipeHandle end, int milliseconds) {
  pollfd entry{Fd(end), POLLIN, 0};
  ::poll(&entry, 1, milliseconds);
}

PipeHandle StandardInputPipe() { return STDIN_FILENO; }
PipeHandle StandardOutputPipe() { return STDOUT_FILENO; }

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace lumora::platform
