// The supervisor on Windows: PyxNetwork.exe downloaded from the scripted download server (run by
// scripts/test-windows with --helper-file), verified, installed under a scratch data directory,
// launched with its handle list, asked whether it is ready, killed and launched again.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "../../support/media_pattern.h"
#include "helper/helper_download.h"
#include "helper/supervisor.h"
#include "lumora/build_config.h"
#include "support/test_paths.h"

namespace lumora::wintest {
namespace {

// Takes the supervisor through a helper's whole life on a real system. The local helper file
// supplies the expected digest, the first probe leads to an installed and running copy, and the
// test then kills that process to see the failure reported once and repaired on the next probe. A
// media read uses a second helper slot, and shutdown must end both processes. The steps build on
// one another, so their order matters.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
// Correct for ASCII text only, as each char is widened by itself.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A process handle becomes signalled on exit, so a wait of zero that times out means still
// running. Opening the id is not proof enough, since an ended process can still be opened while
// someone holds a handle to it. An id that cannot be opened counts as not running.
bool ProcessRunning(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

TEST(SupervisorWin32Test, DownloadVerifyInstallLaunchKillRelaunch) {
  const char* server = std::getenv("LUMORA_SCRIPTED_SERVER");
  if (!server || std::string(server) != "1") GTEST_SKIP() << "no scripted server";
  const std::optional<std::string> bytes = ReadWholeFile(HelperPath());
  ASSERT_TRUE(bytes);
  // Computed from the local file, so a download with any other content would not match what the
  // supervisor is told to expect.
  const std::string digest = HelperDigestOf(*bytes);
  test::ScratchDir scratch("supervisor");
  const std::wstring folder = Folder(scratch);
  HelperSupervisor supervisor({digest, Ascii(build_config::kDownloadHost)});
  supervisor.Configure(U16(AddonPath()), U16(folder));

  ASSERT_TRUE(supervisor.ProbeReady());
  EXPECT_EQ(supervisor.State(), HelperReady);
  // The digest is a folder name in the path, which ties the installed file to its content. The
  // scratch folder has to end in a backslash, because network is appended to it directly.
  const std::wstring installed = folder + L"network\\" + std::wstring(digest.begin(), digest.end()) +
                                 L"\\PyxNetwork.exe";
  EXPECT_EQ(supervisor.ExecutablePath(), U16(installed));
  const std::optional<std::string> installedBytes = ReadWholeFile(installed);
  ASSERT_TRUE(installedBytes);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole executables.
  EXPECT_TRUE(*installedBytes == *bytes);

  const std::uint32_t first = supervisor.ProcessId(HelperSlot::Control);
  ASSERT_NE(first, 0u);
  // SYNCHRONIZE is needed for the wait below, PROCESS_TERMINATE for the kill.
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first);
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(TerminateProcess(process, 9));
  // TerminateProcess returns before the process is gone. Without the wait the next probe could
  // still meet a living helper.
  WaitForSingleObject(process, 5000);
  CloseHandle(process);

  // The supervisor learns of the death from the failed exchange. That probe reports it and starts
  // no replacement; the next probe does.
  EXPECT_FALSE(supervisor.ProbeReady()) << "the exchange with the killed helper fails";
  EXPECT_EQ(supervisor.State(), HelperUnavailable);
  EXPECT_TRUE(supervisor.ProbeReady()) << "the next one starts a new helper";
  const std::uint32_t second = supervisor.ProcessId(HelperSlot::Control);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);

  // A range read through a media helper.
  folio_browser::MediaRead read;
  read.url = Ascii(std::string("https://cn-test") + build_config::kMediaHostSuffix + "/media/ok");
  read.referer = Ascii(std::string(build_config::kWebOrigin) + "/video/BV1Zc8Lp3XaN/?p=1");
  // Inclusive ends: 8191 - 4096 + 1 = 4096 bytes.
  read.first = 4096;
  read.last = 8191;
  const folio_browser::MediaOutcome outcome = supervisor.RangeRead(read, folio_browser::Direct);
  EXPECT_EQ(outcome.status, 206u);
  EXPECT_STREQ(outcome.stage, "none");
  EXPECT_TRUE(std::string(outcome.body.begin(), outcome.body.end()) == test::PatternBytes(4096, 4096));
  const std::uint32_t media = supervisor.ProcessId(HelperSlot::FirstMedia);
  EXPECT_NE(media, 0u);

  // The process ids were taken beforehand, so each process can be looked up in the system after
  // the supervisor has let go of it.
  supervisor.Shutdown();
  EXPECT_EQ(supervisor.State(), HelperUnavailable);
  EXPECT_FALSE(ProcessRunning(second));
  EXPECT_FALSE(ProcessRunning(media));
}

}  // namespace
}  // namespace lumora::wintest
