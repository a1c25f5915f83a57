// The addon as the host loads it, with no catalog server reachable: what it makes of the cache
// file it finds (none, damaged, empty, valid), judged by the file it leaves and the log lines
// the host receives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "catalog/catalog_document.h"
#include "integration/catalog/catalog_server_script.h"
#include "support/memory_graphics.h"
#include "support/scripted_server.h"
#include "support/test_host.h"
#include "unit/catalog/catalog_fixture.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRefreshFailed = "catalog cache stage=refresh-failed status=502";
constexpr const char* kInvalidFile = "catalog cache stage=invalid-file";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class CatalogHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Inside the sandbox nothing listens, so every catalog request is refused at once.
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    scratch_ = std::make_unique<ScratchDir>("host");
    dir = scratch_->Path();
    cacheFile = dir / "catalog-v1.json";
    seed = ReadCatalogCacheDocument(ReadFile(fs::path(LUMORA_SOURCE_DIR) / "resources/catalog-seed.json"));
  }
  void TearDown() override { scratch_.reset(); }

  // Loads the addon, runs frames until its first refresh pass has failed, and unloads it.
  std::vector<LoggedLine> RunOnce(const char* library = LUMORA_ADDON_PATH) {
    TestHost host(library);
    host.SetAddonDirectory(dir.c_str());
    host.Load();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!HasLogLine(host.logs, kRefreshFailed) && std::chrono::steady_clock::now() < end) {
      host.Frame();
      std::this_thread::sleep_for(5ms);
    }
    host.Unload();
    EXPECT_TRUE(HasLogLine(host.logs, kRefreshFailed));
    return host.logs;
  }

  std::unique_ptr<ScratchDir> scratch_;
  fs::path dir, cacheFile;
  CatalogSnapshot seed;
};

TEST_F(CatalogHostTest, CacheFilesTheAddonFinds) {
  const CatalogSnapshot valid = MakeCatalog({3, 1}, CatalogNow() - 60);
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no cache file
    bool invalidLogged;
    bool seedWritten;
  };
  const Case cases[] = {
      {"fresh", std::nullopt, false, true},
      {"damaged", std::string("{\"version\":1,\"categories\":[{\"category\":"), true, true},
      {"wrong version", std::string("{\"version\":2,\"categories\":[]}"), true, true},
      {"empty", std::string(), false, true},
      {"valid", WriteCatalogCacheDocument(valid) + "\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cacheFile);
    if (c.file) WriteFile(cacheFile, *c.file);

    const std::vector<LoggedLine> logs = RunOnce();
    EXPECT_EQ(HasLogLine(logs, kInvalidFile), c.invalidLogged);
    EXPECT_FALSE(HasLogLine(logs, "write-failed"));
    EXPECT_FALSE(HasLogLine(logs, "worker-error"));
    for (const LoggedLine& line : logs)
      if (line.text.find("catalog cache") != std::string::npos) EXPECT_EQ(line.level, 2) << line.text;

    ASSERT_TRUE(fs::exists(cacheFile));
    if (c.seedWritten) {
      const CatalogSnapshot written = ReadCatalogCacheDocument(ReadFile(cacheFile));
      EXPECT_TRUE(written == seed);
      EXPECT_EQ(written.checkedAt, seed.checkedAt);
    } else {
      EXPECT_EQ(ReadFile(cacheFile), *c.file);
    }
  }
}

TEST_F(CatalogHostTest, WithoutASeedAFreshStartWritesNothing) {
  RunOnce(LUMORA_ADDON_BARE_PATH);
  EXPECT_FALSE(fs::exists(cacheFile));

  // A valid cache is all it needs.
  const std::string text = WriteCatalogCacheDocument(MakeCatalog({2}, CatalogNow() - 60)) + "\n";
  WriteFile(cacheFile, text);
  const std::vector<LoggedLine> logs = RunOnce(LUMORA_ADDON_BARE_PATH);
  EXPECT_FALSE(HasLogLine(logs, kInvalidFile));
  EXPECT_EQ(ReadFile(cacheFile), text);
}

// The window draws the catalog every frame while the worker publishes the seed and then the
// server's catalog (the ThreadSanitizer build checks the hand-over).
TEST_F(CatalogHostTest, WindowDrawsEveryFrameWhileTheWorkerPublishes) {
  CatalogServerScript script;
  ScriptedServer server;
  script.Install(server);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const CatalogSnapshot served = MakeCatalog({3, 2});
  script.Serve(served);

  MemoryGraphics graphics;
  {
    TestHost host;
    host.SetGraphics(graphics.Interface());
    host.SetAddonDirectory(dir.c_str());
    host.Load();
    host.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    const auto end = std::chrono::steady_clock::now() + 30s;
    auto refreshed = [&] {
      const std::string text = ReadFile(cacheFile);
      return !text.empty() && ReadCatalogCacheDocument(text) == served;
    };
    while (!refreshed() && std::chrono::steady_clock::now() < end) host.Frame();
    host.Frame(3);
    host.Unload();
    EXPECT_TRUE(refreshed());
    EXPECT_FALSE(HasLogLine(host.logs, "catalog cache"));
  }
  server.Stop();
}

}  // namespace
}  // namespace lumora::test
