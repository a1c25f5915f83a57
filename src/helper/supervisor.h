// The helper supervisor: installs the helper executable (downloaded, accepted only with the
// expected SHA-256), runs three helper processes over pipes, restarts a process after a failed
// exchange, and publishes a helper state for the user interface.
//
// Slots: the control instance carries the readiness probe, sign-in and tracks requests; the
// two media instances carry range reads (the first when it is free, else the second). Each
// slot's lock is held for its whole exchange, including a launch and an install inside it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "helper/helper_channel.h"
#include "service/bilibili_login.h"
#include "service/remote_tracks.h"
#include "transport/media_transport.h"

namespace lumora {

enum HelperState : int {
  HelperPreparing = 0,
  HelperReady = 1,
  HelperUnavailable = 2,
};

enum class HelperSlot { Control = 0, FirstMedia = 1, SecondMedia = 2 };

inline constexpr std::uint64_t kInstallRetryDelayMs = 10000;

class HelperSupervisor {
 public:
  struct Config {
    std::string expectedDigest;   // 64 upper-case hexadecimal characters
    std::u16string downloadHost;  // served on HTTPS port 443
  };

  explicit HelperSupervisor(Config config);
  ~HelperSupervisor();
  HelperSupervisor(const HelperSupervisor&) = delete;
  HelperSupervisor& operator=(const HelperSupervisor&) = delete;

  // Records the paths and starts the preparation thread, which runs the readiness probe (and
  // so installs and launches the control instance). Nothing happens for an empty data
  // directory. An earlier preparation thread is stopped and joined first.
  void Prepare(std::u16string_view libraryPath, std::u16string_view dataDirectory);
  // The same paths without the thread: requests then launch on demand (the maker's tool).
  void Configure(std::u16string_view libraryPath, std::u16string_view dataDirectory);

  HelperState State() const { return static_cast<HelperState>(state_.load()); }

  // Kind 1 on the control instance; true when the helper answered that it is ready.
  bool ProbeReady();
  // Kind 2 on the control instance: an empty key asks for a new QR code, else polls the key.
  BilibiliLogin SignIn(std::u16string_view qrKey, std::int32_t route);
  // Kind 3 on the control instance with the transport's route; nothing when the transport's
  // generation is no longer `generation`. `status` (may be null) gets the reply's HTTP status.
  std::optional<RemoteTracks> Tracks(std::string_view videoId, std::uint32_t part, std::u16string_view cookie,
                                     const folio_browser::MediaTransport& transport, std::uint64_t generation,
                                     std::uint32_t* status, std::uint32_t preferredHeight);
  // Kind 4 on a media instance: the outcome as the transport would record it (stage "none" for
  // 206, "network-helper" for anything else, elapsed 0).
  folio_browser::MediaOutcome RangeRead(const folio_browser::MediaRead& read, std::int32_t route);

  // Fails the exchanges under way at once and every later one without a launch, until the next
  // Prepare or Configure. Unload calls it before it waits for the preview and sign-in tasks,
  // which a hung helper would otherwise hold for the whole 20 s deadline.
  void Interrupt() { stop_.store(true); }

  // Ends the three processes (100 ms grace each, then terminated) and forgets the paths.
  void Shutdown();

  // "<data>/network/<DIGEST>/PyxNetwork.exe", empty before Prepare or Configure.
  std::u16string ExecutablePath() const;
  // The process id in a slot, 0 when it has none (diagnostics and tests).
  std::uint32_t ProcessId(HelperSlot slot) const { return instances_[static_cast<int>(slot)].pid.load(); }

 private:
  struct Instance {
    std::mutex lock;
    HelperProcess process;
    std::atomic<std::uint32_t> pid{0};
    // Kept between range reads (under `lock`): a reply holds up to a megabyte, and a new buffer
    // for each one would be allocated, cleared and faulted in while the helper waits to write.
    HelperReply rangeReply;
  };

  bool Exchange(Instance& instance, std::span<const std::uint8_t> request, HelperReply& reply);
  bool Launch(Instance& instance);
  void Install();
  bool InstallFromDownload(const std::u16string& executable);
  void EndProcess(Instance& instance);
  void SetPaths(std::u16string_view libraryPath, std::u16string_view dataDirectory);
  void StopPreparation();

  const Config config_;
  std::array<Instance, 3> instances_;
  mutable std::mutex pathsLock_;  // the two paths, read by every launch
  std::u16string libraryPath_;
  std::u16string executablePath_;
  std::mutex installLock_;
  std::uint64_t installRetryTime_ = 0;  // under installLock_
  std::atomic<int> state_{HelperUnavailable};
  std::atomic<bool> stop_{false};
  std::thread preparation_;
};

}  // namespace lumora
