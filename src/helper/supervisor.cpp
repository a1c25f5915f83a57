/*
 * Installs, starts and talks to the helper processes: one control helper for readiness, sign-in
 * and tracks, and two for range reads. Each request goes through Exchange, which launches a
 * missing process, and Launch in turn installs a missing executable. An instance's lock is held
 * for the whole exchange, so requests to one helper take turns. The shared stop flag cuts
 * downloads and exchanges short; it stays set after an interrupt or shutdown until Configure
 * clears it.
 */
#include "helper/supervisor.h"

#include "base/log.h"
#include "base/paths.h"
#include "helper/helper_download.h"
#include "helper/wire_messages.h"
#include "platform/files.h"
#include "platform/held_file.h"

namespace lumora {
namespace {

// The held file's bytes are the accepted executable (launch step 2, install step 2).
bool HeldFileIsAccepted(const platform::HeldFile& file, std::string_view expectedDigest) {
  const std::optional<std::string> bytes = file.ReadAll(kMaxHelperBytes);
  return bytes && IsAcceptedHelper(*bytes, expectedDigest);
}

// The file is let go on return, so the answer holds for that moment only. Launch therefore checks
// again on a file it keeps held.
bool FileIsAccepted(const std::u16string& path, std::string_view expectedDigest) {
  const std::unique_ptr<platform::HeldFile> file = platform::HeldFile::Open(path);
  return file && HeldFileIsAccepted(*file, expectedDigest);
}

}  // namespace

HelperSupervisor::HelperSupervisor(Config config) : config_(std::move(config)) {}

// Shutdown joins the preparation thread; destroying a std::thread that is still joinable would end
// the program.
HelperSupervisor::~HelperSupervisor() { Shutdown(); }

void HelperSupervisor::SetPaths(std::u16string_view libraryPath, std::u16string_view dataDirectory) {
  std::u16string digest(config_.expectedDigest.begin(), config_.expectedDigest.end());
  std::lock_guard guard(pathsLock_);
  libraryPath_ = libraryPath;
  // Gives <data directory>/network/<digest>/PyxNetwork.exe. With the digest as a folder, builds
  // with different helpers do not overwrite each other's file.
  executablePath_ = JoinPath(JoinPath(JoinPath(dataDirectory, u"network"), digest), kHelperFileName);
}

void HelperSupervisor::StopPreparation() {
  if (!preparation_.joinable()) return;
  // Set before the join, else the join could wait for a whole download. The flag is common to all
  // instances, so exchanges on other threads fail too until it is cleared.
  stop_.store(true);
  preparation_.join();
}

void HelperSupervisor::Configure(std::u16string_view libraryPath, std::u16string_view dataDirectory) {
  if (dataDirectory.empty()) return;
  StopPreparation();
  // Cleared only once the old thread has been joined; earlier, that thread could miss the stop and
  // carry on.
  stop_.store(false);
  SetPaths(libraryPath, dataDirectory);
}

void HelperSupervisor::Prepare(std::u16string_view libraryPath, std::u16string_view dataDirectory) {
  if (dataDirectory.empty()) return;
  Configure(libraryPath, dataDirectory);
  // Stored before the thread starts, so it cannot overwrite the result the thread stores.
  state_.store(HelperPreparing);
  preparation_ = std::thread([this] {
    // An exception that left the thread function would end the whole process, so here it becomes
    // the unavailable state.
    try {
      ProbeReady();
    } catch (...) {
      state_.store(HelperUnavailable);
      LogPrint(kLogFailure, "network-helper stage=prepare-failed");
    }
  });
}

std::u16string HelperSupervisor::ExecutablePath() const {
  std::lock_guard guard(pathsLock_);
  return executablePath_;
}

void HelperSupervisor::Install() {
  const std::u16string executable = ExecutablePath();
  // Held through the download. Instances that launch at the same time queue here, and those behind
  // the first find the file already accepted instead of writing the same temporary file.
  std::lock_guard guard(installLock_);
  // Within the delay after a failure this returns without trying. The launch goes on to its own
  // check of the file, so a good executable that appeared meanwhile is still used.
  if (executable.empty() || TickCount() < installRetryTime_) return;
  if (FileIsAccepted(executable, config_.expectedDigest)) return;
  if (!InstallFromDownload(executable)) {
    installRetryTime_ = TickCount() + kInstallRetryDelayMs;
    LogPrint(kLogFailure, "network-helper stage=install-failed");
  }
}

bool HelperSupervisor::InstallFromDownload(const std::u16string& executable) {
  if (!platform::CreateDirectories(DirectoryOf(executable))) return false;
  const std::optional<std::string> body = DownloadHelper(config_.downloadHost, config_.expectedDigest, &stop_);
  if (!body) return false;
  // Written beside the target and moved over it, so a launch never sees half a file.
  const std::u16string temporary =
      executable + u"." + [] {
        const std::string id = std::to_string(platform::CurrentProcessId());
        return std::u16string(id.begin(), id.end());
      }() + u".tmp";
  // The move runs only after a complete write, and the temporary file is removed whichever of the
  // two failed.
  if (!platform::WriteNewFileDurably(temporary, *body) || !platform::ReplaceFileDurably(temporary, executable)) {
    platform::DeleteFileAt(temporary);
    return false;
  }
  LogPrint(kLogInfo, "network-helper stage=installed");
  return true;
}

// The caller holds the instance's lock.
bool HelperSupervisor::Launch(Instance& instance) {
  Install();
  std::u16string executable;
  std::u16string library;
  {
    // Copied after Install, which may take long, so paths that Shutdown cleared in the meantime
    // are seen as cleared. Both are taken under one lock and so belong together.
    std::lock_guard guard(pathsLock_);
    executable = executablePath_;
    library = libraryPath_;
  }
  // Held until the process exists, so the verified bytes are the ones that start (Windows).
  const std::unique_ptr<platform::HeldFile> file = platform::HeldFile::Open(executable);
  if (!file || !HeldFileIsAccepted(*file, config_.expectedDigest)) return false;
  std::uint32_t error = 0;
  if (!StartHelperProcess(executable, library, instance.process, error)) return false;
  instance.pid.store(instance.process.Id());
  LogPrint(kLogInfo, "network-helper stage=started pid=%lu", static_cast<unsigned long>(instance.process.Id()));
  return true;
}

void HelperSupervisor::EndProcess(Instance& instance) {
  EndHelperProcess(instance.process);
  instance.pid.store(0);
}

// The caller holds the instance's lock, which also guards the process and its pipes.
bool HelperSupervisor::Exchange(Instance& instance, std::span<const std::uint8_t> request, HelperReply& reply) {
  // Interrupted for unload: no new process, and the running one is left to Shutdown.
  if (stop_.load()) return false;
  const bool exchanged = (instance.process.Running() || Launch(instance)) &&
                         ExchangeFrames(instance.process, request, reply, &stop_) == ExchangeFailure::None;
  if (!exchanged) {
    // A failed exchange may leave a late reply in the pipe, which the next request would take for
    // its own. Ending the process rules that out; the next exchange launches a new one. This
    // request is not repeated.
    EndProcess(instance);
    LogPrint(kLogFailure, "network-helper stage=request-failed");
    return false;
  }
  LogHelperLines(reply.log);
  return true;
}

bool HelperSupervisor::ProbeReady() {
  Instance& control = instances_[static_cast<int>(HelperSlot::Control)];
  std::lock_guard guard(control.lock);
  HelperReply reply;
  // One small request tests the whole chain, since Exchange also installs and launches if needed.
  // The response is decoded only after a successful exchange.
  if (Exchange(control, EncodeReadyRequest(folio_browser::Direct), reply) && DecodeReadyResponse(reply.response)) {
    state_.store(HelperReady);
    LogPrint(kLogInfo, "network-helper stage=ready");
    return true;
  }
  state_.store(HelperUnavailable);
  return false;
}

BilibiliLogin HelperSupervisor::SignIn(std::u16string_view qrKey, std::int32_t route) {
  Instance& control = instances_[static_cast<int>(HelperSlot::Control)];
  // Waits while the preparation still holds the control helper, its download included.
  std::lock_guard guard(control.lock);
  HelperReply reply;
  if (!Exchange(control, EncodeSignInRequest(route, qrKey), reply)) {
    state_.store(HelperUnavailable);
    return BilibiliLogin{};
  }
  // Ready means that the helper answered; the login itself may still have failed.
  state_.store(HelperReady);
  return DecodeSignInResponse(reply.response);
}

std::optional<RemoteTracks> HelperSupervisor::Tracks(std::string_view videoId, std::uint32_t part,
                                                     std::u16string_view cookie,
                                                     const folio_browser::MediaTransport& transport,
                                                     std::uint64_t generation, std::uint32_t* status,
                                                     std::uint32_t preferredHeight) {
  // Cleared first, so the early returns leave a defined value.
  if (status != nullptr) *status = 0;
  // Avoids a request for a preview that has already moved on. The same test follows the exchange,
  // because the generation can change while this call waits for the lock or the reply.
  if (transport.CurrentGeneration() != generation) return std::nullopt;
  Instance& control = instances_[static_cast<int>(HelperSlot::Control)];
  std::lock_guard guard(control.lock);
  HelperReply reply;
  if (!Exchange(control, EncodeTracksRequest(transport.route, videoId, part, cookie, preferredHeight), reply)) {
    state_.store(HelperUnavailable);
    return std::nullopt;
  }
  state_.store(HelperReady);
  std::uint32_t replyStatus = 0;
  std::optional<RemoteTracks> tracks = DecodeTracksResponse(reply.response, replyStatus);
  // Passed on before the tracks are judged, so the caller learns of a refusal such as 412 even
  // when nothing else is returned.
  if (status != nullptr) *status = replyStatus;
  if (!tracks || !IsValidRemoteTracks(*tracks) || transport.CurrentGeneration() != generation) return std::nullopt;
  LogPrint(kLogInfo, "network-helper stage=tracks http=%u height=%u", replyStatus, tracks->height);
  return tracks;
}

folio_browser::MediaOutcome HelperSupervisor::RangeRead(const folio_browser::MediaRead& read, std::int32_t route) {
  const WireBytes request = EncodeRangeReadRequest(route, read.url, read.referer, read.first, read.last);
  Instance& first = instances_[static_cast<int>(HelperSlot::FirstMedia)];
  Instance& second = instances_[static_cast<int>(HelperSlot::SecondMedia)];
  // Takes the first media helper if it is idle, else waits for the second. Two reads can run side
  // by side; a third that finds the first busy waits for the second, even if the first becomes
  // free sooner.
  std::unique_lock<std::mutex> guard(first.lock, std::try_to_lock);
  Instance* instance = &first;
  if (!guard.owns_lock()) {
    guard = std::unique_lock<std::mutex>(second.lock);
    instance = &second;
  }
  // The reply buffers belong to the instance and are guarded by the same lock, so they may be used
  // only while the guard is held.
  HelperReply& reply = instance->rangeReply;
  folio_browser::MediaOutcome outcome;
  std::optional<folio_browser::MediaOutcome> decoded;
  if (Exchange(*instance, request, reply)) decoded = DecodeRangeReadResponse(reply.response);
  // Covers a failed exchange and a reply that cannot be decoded. Range reads leave the helper
  // state alone; it follows the control helper.
  if (!decoded) {
    outcome.stage = "network-helper";
    return outcome;
  }
  outcome = std::move(*decoded);
  // Only the stage is replaced; the status and the other decoded values stay as the helper
  // reported them.
  if (outcome.status != folio_browser::kStatusRangeOk) outcome.stage = "network-helper";
  return outcome;
}

void HelperSupervisor::Shutdown() {
  // The preparation thread's exchange and download see the stop at once instead of running
  // into their deadlines, and so does any exchange still under way on another thread.
  stop_.store(true);
  if (preparation_.joinable()) preparation_.join();
  // Paths first: an exchange that starts now on another thread finds nothing to launch.
  {
    std::lock_guard guard(pathsLock_);
    libraryPath_.clear();
    executablePath_.clear();
  }
  for (Instance& instance : instances_) {
    // Waits for an exchange under way, which the stop flag makes fail, so the process is not ended
    // beneath a thread that uses it. Each helper then has 100 ms to leave, about 300 ms for the
    // three.
    std::lock_guard guard(instance.lock);
    EndProcess(instance);
  }
  {
    std::lock_guard guard(installLock_);
    // Forgets an earlier failure, so the next prepare may download at once.
    installRetryTime_ = 0;
  }
  // Stored last, over any state that the preparation or an exchange finishing above has set.
  state_.store(HelperUnavailable);
}

}  // namespace lumora
