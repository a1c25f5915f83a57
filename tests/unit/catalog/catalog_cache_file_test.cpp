/*
 * Runs the loading and saving of the catalog cache against real files in a scratch directory,
 * together with the choice between cache and built-in seed at startup. Loading reports failure
 * through an empty result and writes a log line only when there was content that did not parse,
 * while saving throws. A save goes through a temporary file beside the cache that is then moved
 * over it, so the tests look at both paths afterwards. Log lines are taken out as they are
 * checked, so each check sees only what came since the last one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_document.h"
#include "catalog_test_util.h"
#include "platform/files.h"
#include "base/log.h"
#include "support/log_lines.h"
#include "support/scratch_dir.h"

namespace lumora {
namespace {

using namespace lumora::test;
namespace fs = std::filesystem;

// Turns each byte into one UTF-16 unit, which is right only for ASCII paths.
std::u16string Wide(const fs::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// Passes on the string's own buffer by pointer and length, so callers keep the string in a named
// variable while the bytes are in use.
platform::ResourceBytes Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

CatalogSnapshot Sample(std::int64_t checkedAt = 1000) {
  CatalogSnapshot snapshot;
  snapshot.categories = {{kCollection, "collection", 1}, {kOtherCollection, "other", 3}};
  snapshot.entries[kCollection] = {{kSlug, "entry", 0}};
  snapshot.checkedAt = checkedAt;
  return snapshot;
}

// A snapshot whose cache text is exactly `bytes` long.
CatalogSnapshot SnapshotOfSize(std::size_t bytes) {
  CatalogSnapshot snapshot;
  snapshot.categories = {{kCollection, "", 0}};
  // The text is measured with an empty title first. Each "x" needs no escape and adds exactly one
  // byte, so the padding is the difference. `bytes` must not be smaller than that base, or the
  // unsigned subtraction would wrap around.
  const std::size_t base = WriteCatalogCacheDocument(snapshot).size();
  snapshot.categories[0].title.assign(bytes - base, 'x');
  return snapshot;
}

class CatalogCacheFile : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDir>("cache");
    dir_ = scratch_->Path();
    cache_ = dir_ / "catalog-v1.json";
    // Drops lines left by earlier tests, which would otherwise show up in this test's first log
    // check.
    TakeLogLines();
  }
  void TearDown() override { scratch_.reset(); }

  // Must follow the naming used by the save: the full cache name, the process id, then ".tmp",
  // such as "catalog-v1.json.42.tmp" for process 42. With another name the checks for leftovers
  // would pass without testing anything.
  fs::path Temporary() const { return fs::path(cache_.string() + "." + std::to_string(::getpid()) + ".tmp"); }

  std::unique_ptr<ScratchDir> scratch_;
  fs::path dir_;
  fs::path cache_;
};

// A file that is missing, empty, too large or not a file counts as no cache at all, so it causes
// no log line. 8388609 is 8 * 1024 * 1024 + 1, the first size over the limit.
TEST_F(CatalogCacheFile, UnusableFilesAreIgnoredWithoutLogLine) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"empty", [](const fs::path& p) { WriteText(p, ""); }},
      {"8 MiB and one byte", [](const fs::path& p) { WriteText(p, std::string(8388609, ' ')); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left behind, whether it was a file or a directory.
    fs::remove_all(cache_);
    c.make(cache_);
    EXPECT_FALSE(LoadCatalogCache(Wide(cache_))) << c.name;
    EXPECT_TRUE(TakeLogLines().empty()) << c.name;
  }
  EXPECT_FALSE(LoadCatalogCache(u""));
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(CatalogCacheFile, FileOfExactly8MiBIsRead) {
  std::string text = WriteCatalogCacheDocument(Sample());
  text.resize(8388608, ' ');  // the reader ignores trailing white space
  WriteText(cache_, text);
  const auto loaded = LoadCatalogCache(Wide(cache_));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == Sample());
  EXPECT_EQ(loaded->checkedAt, 1000);
}

// Here the file has content of acceptable size but is no valid cache: cut off, of another version,
// with an unacceptable collection row, or not text. All of these end in the same single log line,
// whatever the cause.
TEST_F(CatalogCacheFile, InvalidDocumentsAreLogged) {
  const std::string valid = WriteCatalogCacheDocument(Sample());
  const std::string cases[] = {
      valid.substr(0, valid.size() / 2),
      R"({"version":2,"categories":[]})",
      R"({"version":1,"categories":[{"category":"x","title":"t"}]})",
      "\xFF\xFE{",
  };
  for (const std::string& text : cases) {
    WriteText(cache_, text);
    EXPECT_FALSE(LoadCatalogCache(Wide(cache_))) << text;
    EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"2 catalog cache stage=invalid-file"}) << text;
  }
}

TEST_F(CatalogCacheFile, Seed) {
  // Empty bytes stand for having no seed, which is not worth a log line; a seed that is present
  // but invalid is.
  EXPECT_FALSE(LoadCatalogSeed({}));
  EXPECT_TRUE(TakeLogLines().empty());

  const std::string invalid = R"({"version":1})";
  EXPECT_FALSE(LoadCatalogSeed(Bytes(invalid)));
  EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"2 catalog cache stage=invalid-seed"});

  const std::string valid = WriteCatalogCacheDocument(Sample());
  const auto seeded = LoadCatalogSeed(Bytes(valid));
  ASSERT_TRUE(seeded);
  EXPECT_TRUE(*seeded == Sample());
}

// A valid cache is used and the seed is not. In every other case the seed is tried, and needsSave
// is true even when that fails too, because it follows from the missing cache and not from what
// was loaded. The differing title shows which source the data came from.
TEST_F(CatalogCacheFile, StartupOrder) {
  CatalogSnapshot fromCache = Sample();
  CatalogSnapshot fromSeed = Sample();
  fromSeed.categories[0].title = "seeded";
  const std::string seed = WriteCatalogCacheDocument(fromSeed);
  const std::string badSeed = "[]";

  enum class Cache { Valid, Missing, Damaged };
  const struct {
    const char* name;
    Cache cache;
    const std::string* seed;
    bool loaded;
    bool fromSeed;
    bool needsSave;
    std::vector<std::string> log;
  } cases[] = {
      {"cache wins", Cache::Valid, &seed, true, false, false, {}},
      {"first start", Cache::Missing, &seed, true, true, true, {}},
      {"damaged cache", Cache::Damaged, &seed, true, true, true, {"2 catalog cache stage=invalid-file"}},
      {"nothing", Cache::Missing, nullptr, false, false, true, {}},
      {"damaged seed", Cache::Missing, &badSeed, false, false, true, {"2 catalog cache stage=invalid-seed"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(cache_);
    // Nothing is written for Cache::Missing, since the path was cleared just above.
    if (c.cache == Cache::Valid) WriteText(cache_, WriteCatalogCacheDocument(fromCache));
    if (c.cache == Cache::Damaged) WriteText(cache_, "{\"version\":1,");
    const CatalogStartup startup = LoadCatalogAtStartup(Wide(cache_), c.seed ? Bytes(*c.seed) : platform::ResourceBytes{});
    EXPECT_EQ(startup.loaded, c.loaded) << c.name;
    EXPECT_EQ(startup.needsSave, c.needsSave) << c.name;
    if (c.loaded) {
      EXPECT_TRUE(startup.data == (c.fromSeed ? fromSeed : fromCache)) << c.name;
    }
    if (!c.loaded) {
      // After a failed start the data must be an empty snapshot, with nothing left over from the
      // document that was refused.
      EXPECT_TRUE(startup.data == CatalogSnapshot{} && startup.data.checkedAt == 0) << c.name;
    }
    EXPECT_EQ(TakeLogLines(), c.log) << c.name;
  }
}

TEST_F(CatalogCacheFile, SaveCreatesDirectoryAndLeavesOnlyTheCacheFile) {
  const fs::path nested = dir_ / "a" / "b" / "catalog-v1.json";
  SaveCatalogCache(Wide(nested), Sample());
  // The saved file is the document plus one line feed, so it is one byte longer than the written
  // text.
  EXPECT_EQ(ReadText(nested), WriteCatalogCacheDocument(Sample()) + "\n");
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(nested.parent_path())) files.push_back(item.path());
  EXPECT_EQ(files, std::vector<fs::path>{nested});

  const auto loaded = LoadCatalogCache(Wide(nested));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == Sample());
  EXPECT_EQ(loaded->checkedAt, 1000);
}

TEST_F(CatalogCacheFile, StaleTemporaryFiles) {
  // A leftover under this process's own temporary name must not block the save or end up in the
  // cache; it is gone once the save is done.
  WriteText(Temporary(), "stale from an earlier crash, longer than the new text will be........");
  WriteText(cache_.string() + ".1.tmp", "another process");
  SaveCatalogCache(Wide(cache_), Sample());
  EXPECT_FALSE(fs::exists(Temporary()));
  EXPECT_EQ(ReadText(cache_), WriteCatalogCacheDocument(Sample()) + "\n");
  EXPECT_TRUE(LoadCatalogCache(Wide(cache_)));
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(CatalogCacheFile, SizeLimitOfTheWrittenText) {
  // The save measures the text before the line feed is added. 8388608 bytes therefore pass, and
  // the file on disk has 8388609.
  SaveCatalogCache(Wide(cache_), SnapshotOfSize(8388608));
  EXPECT_EQ(fs::file_size(cache_), 8388609u);  // with its line feed
  EXPECT_FALSE(LoadCatalogCache(Wide(cache_)));  // and therefore over the reading limit
  EXPECT_TRUE(TakeLogLines().empty());

  // Puts a small, readable cache in place first, to show that the refused save leaves it
  // untouched.
  SaveCatalogCache(Wide(cache_), Sample());
  const Outcome outcome = Attempt([&] { SaveCatalogCache(Wide(cache_), SnapshotOfSize(8388609)); });
  EXPECT_EQ(outcome.fails, Fails::Length);
  EXPECT_EQ(outcome.message, "Catalog cache too large");
  EXPECT_EQ(ReadText(cache_), WriteCatalogCacheDocument(Sample()) + "\n");
}

TEST_F(CatalogCacheFile, FailedSavesKeepTheOldFileAndRemoveTheTemporary) {
  // The parent "directory" is a file.
  WriteText(dir_ / "plain", "x");
  // This failure comes as the file system's own exception, not as the "Catalog cache save failed"
  // of the cases below.
  EXPECT_THROW(SaveCatalogCache(Wide(dir_ / "plain" / "catalog-v1.json"), Sample()), fs::filesystem_error);

  // The move fails: the cache path is a directory that is not empty.
  fs::create_directories(cache_ / "inside");
  Outcome outcome = Attempt([&] { SaveCatalogCache(Wide(cache_), Sample()); });
  EXPECT_EQ(outcome.message, "Catalog cache save failed");
  EXPECT_FALSE(fs::exists(Temporary()));
  fs::remove_all(cache_);

  // The temporary file cannot be opened.
  WriteText(cache_, "old");
  // A directory under the temporary name prevents a file from being opened there. The old cache
  // must survive, as it is replaced only after the new text has been written.
  fs::create_directories(Temporary());
  outcome = Attempt([&] { SaveCatalogCache(Wide(cache_), Sample()); });
  EXPECT_EQ(outcome.message, "Catalog cache save failed");
  EXPECT_EQ(ReadText(cache_), "old");

  // No path: nothing to do.
  EXPECT_NO_THROW(SaveCatalogCache(u"", Sample()));
}

}  // namespace
}  // namespace lumora
