// lumora-devserver: local HTTPS stand-ins for the addon's servers, on 127.0.0.1:443 inside the
// network sandbox (scripts/netns), which maps the production host names to loopback and trusts
// its own test certificate.
//   lumora-devserver [options]                  serve until SIGINT or SIGTERM
//   lumora-devserver [options] -- CMD ARGS...   serve while CMD runs; exit with its status
// Options:
//   --catalog-dir DIR   the catalog documents to serve (default: the build's sample catalog)
//   --media-dir DIR     the media tracks to serve (default: the build's generated test media)
//   --port N            listening port (default 443)
//   --cert FILE --key FILE   server certificate (default: the sandbox's LUMORA_TEST_CERT/KEY)
//   --quiet             no request log
//   and the download server's switches (download_service.h)
//   and the video service's switches (video_service.h), the catalog's (catalog_service.h)
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalog_service.h"
#include "dev_service.h"
#include "download_service.h"
#include "video_service.h"
#include "media_service.h"

namespace lumora::devserver {

namespace {

constexpr const char* kUsage =
    "usage: lumora-devserver [--catalog-dir DIR] [--media-dir DIR] [--port N] [--cert FILE --key FILE] [--quiet] [-- COMMAND ARGS...]\n";

// Returns the exit status for a bad command line, so callers can write `return Usage()`.
int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs(kDownloadUsage, stderr);
  std::fputs(kVideoServiceUsage, stderr);
  std::fputs(kCatalogServiceUsage, stderr);
  return 2;
}

// Brings the Host header into the form of DevService::hosts, lower case and without port, since
// the dispatcher compares the two as plain strings.
std::string RequestHost(const httplib::Request& in) {
  std::string host = in.get_header_value("Host");
  host = host.substr(0, host.find(':'));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

// Runs the whole life of the server: options, checks, services, signal mask, listener thread, then
// either a child command or a wait for a signal. It returns 2 for bad options or input, 3 when the
// certificate, port or fork fails, and otherwise the command's own status or 0.
int Run(int argc, char** argv) {
  std::filesystem::path catalogDir = LUMORA_DEVSERVER_CATALOG_DIR;
  std::filesystem::path mediaDir = LUMORA_DEVSERVER_MEDIA_DIR;
  int port = 443;
  std::string cert = std::getenv("LUMORA_TEST_CERT") ? std::getenv("LUMORA_TEST_CERT") : "";
  std::string key = std::getenv("LUMORA_TEST_KEY") ? std::getenv("LUMORA_TEST_KEY") : "";
  bool quiet = false;
  int commandAt = -1;
  DownloadOptions downloadOptions;
  VideoServiceOptions videoOptions;
  CatalogServiceOptions catalogOptions;
  std::string optionError;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // Each service's parser gets the switch in turn; 0 passes it on to the next, and a parser that
    // takes it has already moved `i` onto the value.
    if (const int taken = ParseVideoServiceOption(argc, argv, i, videoOptions, optionError); taken != 0) {
      if (taken < 0) return std::fprintf(stderr, "lumora-devserver: %s\n", optionError.c_str()), 2;
    } else if (const int taken = ParseDownloadOption(argc, argv, i, downloadOptions, optionError); taken != 0) {
      if (taken < 0) return std::fprintf(stderr, "lumora-devserver: %s\n", optionError.c_str()), 2;
    } else if (const int taken = ParseCatalogServiceOption(argc, argv, i, catalogOptions, optionError); taken != 0) {
      if (taken < 0) return std::fprintf(stderr, "lumora-devserver: %s\n", optionError.c_str()), 2;
    } else if (arg == "--catalog-dir" && hasValue) {
      catalogDir = argv[++i];
    } else if (arg == "--media-dir" && hasValue) {
      mediaDir = argv[++i];
    } else if (arg == "--port" && hasValue) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // A leftover character rejects "443x"; an empty value parses as 0 and fails the range test.
      if (*end != '\0' || value < 1 || value > 65535) return Usage();
      port = static_cast<int>(value);
    } else if (arg == "--cert" && hasValue) {
      cert = argv[++i];
    } else if (arg == "--key" && hasValue) {
      key = argv[++i];
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--") {
      commandAt = i + 1;
      break;
    } else {
      return Usage();
    }
  }
  // Without "--" commandAt is still -1 and passes. With "--" as the last argument it equals argc,
  // so there is nothing to run.
  if (commandAt >= argc) {
    std::fprintf(stderr, "lumora-devserver: missing command after --\n");
    return 2;
  }
  if (cert.empty() || key.empty()) {
    std::fprintf(stderr, "lumora-devserver: no certificate; run inside scripts/netns or pass --cert and --key\n");
    return 2;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(catalogDir / "catalog.json", error)) {
    std::fprintf(stderr, "lumora-devserver: %s has no catalog.json\n", catalogDir.string().c_str());
    return 2;
  }

  // Built once and then only read by the server's threads, which hold it by reference; it
  // therefore has to outlive the listener. DownloadService reports through optionError, which is
  // still empty here because every earlier option error has returned.
  const std::vector<DevService> services = {
      CatalogService(catalogDir, catalogOptions),
      DownloadService(downloadOptions, optionError),
      VideoService(catalogDir, videoOptions),
      MediaService(mediaDir),
  };
  if (!optionError.empty()) return std::fprintf(stderr, "lumora-devserver: %s\n", optionError.c_str()), 2;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the mask, so neither signal can end the process from a worker thread and
  // sigwait below can collect it. While a command runs they stay pending, and the server keeps
  // serving until the child ends.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads exist

  httplib::SSLServer server(cert.c_str(), key.c_str());
  if (!server.is_valid()) {
    std::fprintf(stderr, "lumora-devserver: cannot load the certificate %s\n", cert.c_str());
    return 3;
  }
  server.set_tcp_nodelay(true);
  server.Get(".*", [&services](const httplib::Request& in, httplib::Response& out) {
    const std::string host = RequestHost(in);
    for (const DevService& service : services) {
      for (const std::string& name : service.hosts) {
        if (name != host) continue;
        // Marks the answer as open. A handler that returns without setting a status did not know
        // the path, and the test after the call turns that into a JSON 404.
        out.status = -1;
        service.handle(in, out);
        if (out.status == -1) {
          out.status = 404;
          out.set_content("{\"error\":\"not found\"}", "application/json; charset=utf-8");
        }
        return;
      }
    }
    out.status = 404;
  });
  if (!quiet) {
    server.set_logger([](const httplib::Request& in, const httplib::Response& out) {
      std::fprintf(stderr, "devserver %s %s %s -> %d\n", RequestHost(in).c_str(), in.method.c_str(),
                   in.target.c_str(), out.status);
    });
  }
  // Binding is separate from listening so that a busy port is reported here, before a thread
  // exists that would have to be joined.
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "lumora-devserver: cannot listen on 127.0.0.1:%d\n", port);
    return 3;
  }
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("lumora-devserver: ready on 127.0.0.1:%d, catalog from %s\n", port, catalogDir.string().c_str());
  // Output to a pipe is buffered in full, so without the flush a waiting script would not see the
  // ready line.
  std::fflush(stdout);

  int status = 0;
  if (commandAt > 0) {
    const pid_t child = fork();
    if (child == 0) {
      // The signal mask survives exec; left blocked, the command would not react to Ctrl+C or
      // SIGTERM.
      pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
      // argv ends with a null pointer, so its tail already is a valid argument list for the
      // command.
      execvp(argv[commandAt], argv + commandAt);
      std::fprintf(stderr, "lumora-devserver: cannot run %s: %s\n", argv[commandAt], std::strerror(errno));
      // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from
      // the parent; 127 is the shell's status for a command that was not found.
      _exit(127);
    }
    if (child < 0) {
      std::perror("lumora-devserver: fork");
      status = 3;
    } else {
      int wstatus = 0;
      while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
      }
      // A command killed by a signal gets the shell's form of status: SIGTERM, number 15, gives
      // 143.
      status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
  } else {
    int signal = 0;
    sigwait(&signals, &signal);
  }
  // Stopping makes listen_after_bind return, so the join can finish; both must happen before
  // `server` and `services` go out of scope.
  server.stop();
  listener.join();
  return status;
}

}  // namespace
}  // namespace lumora::devserver

int main(int argc, char** argv) { return lumora::devserver::Run(argc, argv); }
