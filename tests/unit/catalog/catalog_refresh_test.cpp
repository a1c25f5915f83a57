// The refresh worker's rules, without a thread or a network: start-up, full and partial passes,
// publishing on change, saving, and their failures, against a scripted list source and fake
// clocks.
#include "catalog/catalog_refresh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_document.h"
#include "base/log.h"
#include "unit/catalog/catalog_fixture.h"
#include "support/log_lines.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers list reads from a table and records what was asked. An empty category is the
// collection list.
struct ListSource {
  // Keyed by category, with "" for the collection list. An answer holds the status, the HTTP
  // status, the WinHTTP error and the rows, in that order.
  std::map<std::string, CatalogListResult> answers;
  // Holds requests in the order made, repeats included, so comparing it with a list checks both
  // what was fetched and what was not.
  std::vector<std::string> asked;
  // Runs after the request is recorded and before its answer is looked up, so a test can set the
  // answer to this very request or raise a stop flag in the middle of a pass.
  std::function<void(const std::string&)> onFetch;

  // Replaces the answers for the ids in `catalog` and leaves earlier ones in place. A collection
  // listed without an `entries` key gets no answer here and so reads as 404, unless an earlier
  // answer remains.
  void Serve(const CatalogSnapshot& catalog) {
    answers[""] = {200, 200, 0, catalog.categories};
    for (const auto& [id, rows] : catalog.entries) answers[id] = {200, 200, 0, rows};
  }
  CatalogListFetch Fetch() {
    // Captures the source by pointer, so answers changed between two passes are seen, and the
    // source must outlive the returned function.
    return [this](const std::string& category) {
      asked.push_back(category);
      if (onFetch) onFetch(category);
      const auto found = answers.find(category);
      if (found == answers.end()) return CatalogListResult{404, 404, 0, {}};
      return found->second;
    };
  }
};

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDir>("refresh");
    dir = scratch_->Path();
    cacheFile = dir / "catalog-v1.json";
    // Drains lines logged before the test body, so that its log expectations see only its own
    // lines.
    TakeLogLines();
  }
  void TearDown() override { scratch_.reset(); }

  std::unique_ptr<CatalogRefresher> MakeRefresher(fs::path path) {
    // The clocks read the fixture's fields at each call, so a test moves time by assigning to
    // `wall` or `steady` after the refresher is made. The refresher must therefore not outlive the
    // fixture.
    CatalogRefreshClocks clocks{[this] { return wall; }, [this] { return steady; }};
    return std::make_unique<CatalogRefresher>(path.u16string(), CatalogRefreshTiming{}, clocks,
                                              [this](std::shared_ptr<const CatalogSnapshot> s) {
                                                published.push_back(std::move(s));
                                              });
  }
  std::unique_ptr<CatalogRefresher> MakeRefresher() { return MakeRefresher(cacheFile); }

  // A refresher that starts from `catalog` as its cache file.
  std::unique_ptr<CatalogRefresher> StartFromCache(const CatalogSnapshot& catalog) {
    WriteFile(cacheFile, WriteCatalogCacheDocument(catalog));
    auto refresher = MakeRefresher();
    // The seed is empty, so the starting catalog can only come from the file just written.
    refresher->StartUp({}, never);
    // Drops what start-up published, so later checks count only what the passes publish.
    published.clear();
    return refresher;
  }

  static void WriteFile(const fs::path& path, const std::string& text) {
    // Binary mode keeps the bytes unchanged for exact comparisons. The temporary stream closes at
    // the end of this statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, not as an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  CatalogSnapshot CacheOnDisk() const { return ReadCatalogCacheDocument(ReadFile(cacheFile)); }

  std::unique_ptr<ScratchDir> scratch_;
  fs::path dir;
  fs::path cacheFile;
  // Fake clocks: a wall time a little in the past (cache reading refuses future times).
  std::int64_t wall = CatalogNow() - 1000;
  // The spacing between full passes is measured on this clock, while the age of the catalog is
  // measured on `wall`. The two move independently, and only when a test moves them.
  std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::time_point{} + 100000h;
  // Snapshots in the order they were published. An empty list after a pass means that the pass
  // found nothing new to show.
  std::vector<std::shared_ptr<const CatalogSnapshot>> published;
  ListSource source;
  const CatalogStopTest never = [] { return false; };
};

TEST_F(RefreshTest, StartUpFromSeedPublishesAndWritesTheCacheBeforeAnyRequest) {
  const CatalogSnapshot seedCatalog = MakeCatalog({2, 3});
  const std::string seedText = WriteCatalogCacheDocument(seedCatalog);
  auto refresher = MakeRefresher();
  // The seed is passed as a pointer and a length into `seedText`, which has to stay alive during
  // the call.
  refresher->StartUp({reinterpret_cast<const std::uint8_t*>(seedText.data()), seedText.size()}, never);

  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(*published[0] == seedCatalog);
  ASSERT_TRUE(fs::exists(cacheFile));
  // Snapshot equality leaves out checkedAt, so this compares collections and entries only.
  EXPECT_TRUE(CacheOnDisk() == seedCatalog);
  EXPECT_FALSE(refresher->NeedsSave());
}

TEST_F(RefreshTest, StartUpFromAValidCacheDoesNotRewriteIt) {
  // Pretty-printed, so a rewrite (always compact) would show.
  const std::string text = nlohmann::json::parse(WriteCatalogCacheDocument(MakeCatalog({1}))).dump(2);
  WriteFile(cacheFile, text);
  auto refresher = MakeRefresher();
  // With no seed given, the one publication expected below must come from the cache file.
  refresher->StartUp({}, never);
  EXPECT_EQ(published.size(), 1u);
  EXPECT_FALSE(refresher->NeedsSave());
  EXPECT_EQ(ReadFile(cacheFile), text);
}

TEST_F(RefreshTest, DamagedCacheIsReplacedByTheSeed) {
  // JSON cut off inside the array, as a half-written file would be.
  WriteFile(cacheFile, "{\"version\":1,\"categories\":[");
  const CatalogSnapshot seedCatalog = MakeCatalog({1});
  const std::string seedText = WriteCatalogCacheDocument(seedCatalog);
  auto refresher = MakeRefresher();
  refresher->StartUp({reinterpret_cast<const std::uint8_t*>(seedText.data()), seedText.size()}, never);
  EXPECT_TRUE(CacheOnDisk() == seedCatalog);
  // Exactly one line is expected, so falling back to the seed and rewriting the file add no lines
  // of their own.
  EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"2 catalog cache stage=invalid-file"});
}

TEST_F(RefreshTest, EmptyStartWritesNothingUntilTheFirstPassPublishes) {
  auto refresher = MakeRefresher();
  refresher->StartUp({}, never);
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(fs::exists(cacheFile));
  // A save is already pending although there is nothing to write yet; the file appears only after
  // a pass has brought a catalog.
  EXPECT_TRUE(refresher->NeedsSave());

  source.Serve(MakeCatalog({1, 2}));
  EXPECT_EQ(refresher->RunPass(source.Fetch(), never), CatalogRefresher::PassEnd::Done);
  refresher->SaveStep(never);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(CacheOnDisk() == MakeCatalog({1, 2}));
  // Checked separately because equality ignores checkedAt. The first pass after an empty start is
  // a full one and stamps the fake wall time.
  EXPECT_EQ(CacheOnDisk().checkedAt, wall);
}

// Only the age varies here: every case gets a new refresher with no earlier full pass to keep a
// distance from. The limit of 21600 seconds is inclusive, so 21599 stays partial and 21600 is
// full.
TEST_F(RefreshTest, FullPassDependsOnAgeAndSpacing) {
  struct Case {
    const char* name;
    std::int64_t age;  // wall now minus the cache's checkedAt
    bool full;
  };
  const Case cases[] = {
      {"fresh", 100, false},
      {"just under six hours", 21599, false},
      {"six hours", 21600, true},
      {"a day", 86400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogSnapshot held = MakeCatalog({2, 2}, wall - c.age);
    auto refresher = StartFromCache(held);
    // Clears the requests and answers of the previous case; otherwise `asked` would keep growing
    // across the cases.
    source = {};
    source.Serve(held);
    ASSERT_EQ(refresher->RunPass(source.Fetch(), never), CatalogRefresher::PassEnd::Done);
    EXPECT_EQ(refresher->LastPassFull(), c.full);
    // A full pass asks for the list and both collections, 3 requests. A partial pass over
    // unchanged counts asks for the list alone.
    EXPECT_EQ(source.asked.size(), c.full ? 3u : 1u);
    EXPECT_EQ(refresher->Working().checkedAt, c.full ? wall : wall - c.age);
  }
}

// With checkedAt 0 the age is the whole wall time, far beyond six hours.
TEST_F(RefreshTest, SeedWithoutCheckedAtMakesTheFirstPassFull) {
  auto refresher = StartFromCache(MakeCatalog({1}, 0));
  source.Serve(MakeCatalog({1}));
  refresher->RunPass(source.Fetch(), never);
  EXPECT_TRUE(refresher->LastPassFull());
}

TEST_F(RefreshTest, UnchangedListSendsOneRequestPublishesAndWritesNothing) {
  const CatalogSnapshot held = MakeCatalog({20, 5, 1}, wall - 60);
  auto refresher = StartFromCache(held);
  // With the file gone, any write would bring it back, which the last check would notice.
  fs::remove(cacheFile);
  source.Serve(held);

  EXPECT_EQ(refresher->RunPass(source.Fetch(), never), CatalogRefresher::PassEnd::Done);
  refresher->SaveStep(never);
  EXPECT_EQ(source.asked, std::vector<std::string>{""});
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(refresher->NeedsSave());
  EXPECT_FALSE(fs::exists(cacheFile));
}

TEST_F(RefreshTest, CountChangeRefetchesOnlyThatCollection) {
  const CatalogSnapshot held = MakeCatalog({20, 5, 1}, wall - 60);
  auto refresher = StartFromCache(held);
  // Only the first count differs, 20 against 21. With a cache 60 seconds old the pass is partial,
  // so that difference is the sole reason to fetch entries.
  CatalogSnapshot server = MakeCatalog({21, 5, 1});
  source.Serve(server);

  refresher->RunPass(source.Fetch(), never);
  refresher->SaveStep(never);
  EXPECT_EQ(source.asked, (std::vector<std::string>{"", CollectionId(1)}));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(*published[0] == server);
  EXPECT_EQ(published[0]->checkedAt, wall - 60);  // not a full pass
  EXPECT_TRUE(CacheOnDisk() == server);
}

TEST_F(RefreshTest, NewCollectionIsFetchedAndARemovedOneDisappears) {
  auto refresher = StartFromCache(MakeCatalog({1, 1}, wall - 60));
  // After the two erasures the server lists collections 2 and 3. Collection 2 has its old count
  // and is not fetched, 3 is new and is, and 1 disappears without a request of its own.
  CatalogSnapshot server = MakeCatalog({1, 1, 3});
  server.categories.erase(server.categories.begin());
  server.entries.erase(CollectionId(1));
  source.Serve(server);

  refresher->RunPass(source.Fetch(), never);
  EXPECT_EQ(source.asked, (std::vector<std::string>{"", CollectionId(3)}));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(*published[0] == server);
}

TEST_F(RefreshTest, FailedEntriesReadInAFullPassKeepsOldEntriesAndCheckedAt) {
  // 30000 seconds is past the six-hour limit of 21600, so the first pass is full.
  const std::int64_t oldCheck = wall - 30000;
  auto refresher = StartFromCache(MakeCatalog({2, 2, 2}, oldCheck));
  CatalogSnapshot server = MakeCatalog({2, 2, 2});
  // The titles change but the counts do not, so only a full pass can find these changes.
  server.entries[CollectionId(1)] = Entries(1, 2, "Renamed");
  server.entries[CollectionId(2)] = Entries(2, 2, "Renamed");
  source.Serve(server);
  source.answers[CollectionId(2)] = {502, 0, 0, {}};  // e.g. past the deadline

  ASSERT_EQ(refresher->RunPass(source.Fetch(), never), CatalogRefresher::PassEnd::Done);
  EXPECT_TRUE(refresher->LastPassFull());
  ASSERT_EQ(published.size(), 1u);
  // One failed read does not hold back the others: collection 1 shows its new titles while
  // collection 2 keeps its old ones.
  EXPECT_EQ(published[0]->entries.at(CollectionId(1)), Entries(1, 2, "Renamed"));
  EXPECT_EQ(published[0]->entries.at(CollectionId(2)), Entries(2, 2));
  // checkedAt stays because not every collection was answered, and so the catalog still counts as
  // old.
  EXPECT_EQ(published[0]->checkedAt, oldCheck);
  // A failed entries read is silent, unlike a failed list read.
  EXPECT_TRUE(TakeLogLines().empty());

  // Still six hours old: the next full pass waits for 30 minutes after this one began.
  source.answers[CollectionId(2)] = {200, 200, 0, server.entries[CollectionId(2)]};
  source.asked.clear();
  // Moves the wall time so that the stamp checked at the end can only come from the second full
  // pass.
  wall += 60;
  steady += 29min;
  refresher->RunPass(source.Fetch(), never);
  EXPECT_FALSE(refresher->LastPassFull());
  // Age alone would ask for a full pass, but 29 minutes is too soon. The partial pass sees equal
  // counts and asks for the list only, leaving the renamed titles unnoticed.
  EXPECT_EQ(source.asked.size(), 1u);

  // Makes 30 minutes since the full pass began, and the limit is inclusive. The partial pass in
  // between did not restart the wait.
  steady += 1min;
  source.asked.clear();
  refresher->RunPass(source.Fetch(), never);
  EXPECT_TRUE(refresher->LastPassFull());
  // The list and three collections.
  EXPECT_EQ(source.asked.size(), 4u);
  EXPECT_EQ(refresher->Working().checkedAt, wall);
  EXPECT_TRUE(refresher->Working() == server);
}

TEST_F(RefreshTest, NotFoundDropsTheEntriesButKeepsTheRow) {
  auto refresher = StartFromCache(MakeCatalog({2, 3}, wall - 60));
  // The count goes from 3 to 4, which makes this partial pass fetch collection 2 and meet the 404.
  CatalogSnapshot server = MakeCatalog({2, 4});
  source.Serve(server);
  source.answers.erase(CollectionId(2));  // 404

  refresher->RunPass(source.Fetch(), never);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]->categories.size(), 2u);
  // The key itself is gone, not just its rows, whereas a failed read such as 502 would have kept
  // the old entries.
  EXPECT_EQ(published[0]->entries.count(CollectionId(2)), 0u);
  EXPECT_EQ(published[0]->entries.count(CollectionId(1)), 1u);
}

TEST_F(RefreshTest, FullPassWithOnlyNotFoundAnswersAdvancesCheckedAt) {
  auto refresher = StartFromCache(MakeCatalog({1}, 0));
  // Only the list is served, so the entries read of collection 1 ends in 404. That counts as an
  // answer, so the full pass is complete and checkedAt moves, which a 502 would prevent.
  source.answers[""] = {200, 200, 0, MakeCatalog({1}).categories};
  refresher->RunPass(source.Fetch(), never);
  EXPECT_EQ(refresher->Working().checkedAt, wall);
}

TEST_F(RefreshTest, OnlyCheckedAtAdvancedSavesWithoutPublishing) {
  const CatalogSnapshot held = MakeCatalog({2}, 0);
  auto refresher = StartFromCache(held);
  // The server returns the catalog already held, so the full pass changes nothing but checkedAt.
  // Equality ignores that field, hence no publication, yet the new time must reach the disk or the
  // next start would run a full pass again.
  source.Serve(held);
  refresher->RunPass(source.Fetch(), never);
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(refresher->NeedsSave());
  refresher->SaveStep(never);
  EXPECT_EQ(CacheOnDisk().checkedAt, wall);
}

TEST_F(RefreshTest, RepeatedCollectionKeepsItsFirstEntries) {
  auto refresher = MakeRefresher();
  refresher->StartUp({}, never);
  std::vector<CatalogItem> rows = {{CollectionId(1), "First", 1}, {CollectionId(1), "Again", 1}};
  source.answers[""] = {200, 200, 0, rows};
  // Numbers the answers, so a second fetch of the same id would show up as "Answer 2".
  int served = 0;
  source.onFetch = [&](const std::string& category) {
    if (category.empty()) return;
    source.answers[category] = {200, 200, 0, Entries(1, 1, "Answer " + std::to_string(++served))};
  };
  refresher->RunPass(source.Fetch(), never);
  ASSERT_EQ(published.size(), 1u);
  // Both rows stay in the list although they share one id and one set of entries.
  EXPECT_EQ(published[0]->categories.size(), 2u);
  EXPECT_EQ(published[0]->entries.at(CollectionId(1)), Entries(1, 1, "Answer 1"));
}

TEST_F(RefreshTest, ListFailureLogsAndKeepsEverything) {
  const CatalogSnapshot held = MakeCatalog({1}, 0);
  auto refresher = StartFromCache(held);
  // The status and the HTTP status differ on purpose, so the log line below shows that each is
  // written to its own field.
  source.answers[""] = {502, 503, 0, {}};
  EXPECT_EQ(refresher->RunPass(source.Fetch(), never), CatalogRefresher::PassEnd::ListFailed);
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(refresher->Working() == held);
  EXPECT_EQ(TakeLogLines(),
            std::vector<std::string>{"2 catalog cache stage=refresh-failed status=502 http=503 winhttp=0"});
}

TEST_F(RefreshTest, StopDuringEntriesAdoptsPublishesAndSavesNothing) {
  // checkedAt 0 makes the pass full, so it goes through all three collections and can be stopped
  // on the way.
  const CatalogSnapshot held = MakeCatalog({1, 1, 1}, 0);
  auto refresher = StartFromCache(held);
  const std::string before = ReadFile(cacheFile);
  source.Serve(MakeCatalog({2, 2, 2}));
  bool stopped = false;
  source.onFetch = [&](const std::string& category) {
    // The stop comes during the second entries read, when collection 1 has already been answered
    // with new rows. The pass must drop those too, or a mix of old and new collections would be
    // kept.
    if (category == CollectionId(2)) stopped = true;
  };
  const CatalogStopTest stop = [&] { return stopped; };

  EXPECT_EQ(refresher->RunPass(source.Fetch(), stop), CatalogRefresher::PassEnd::Stopped);
  refresher->SaveStep(stop);
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(refresher->Working() == held);
  EXPECT_EQ(ReadFile(cacheFile), before);
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(RefreshTest, StopDuringTheListReadLogsNothing) {
  auto refresher = StartFromCache(MakeCatalog({1}));
  bool stopped = false;
  // The same failing status is logged in the list failure test. Here the stop is raised during the
  // read and takes precedence, so the pass ends as Stopped and stays silent.
  source.answers[""] = {502, 0, 0, {}};
  source.onFetch = [&](const std::string&) { stopped = true; };
  EXPECT_EQ(refresher->RunPass(source.Fetch(), [&] { return stopped; }), CatalogRefresher::PassEnd::Stopped);
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(RefreshTest, FailedWriteIsLoggedAndRetried) {
  // The cache's directory cannot be made: a plain file stands where it should be.
  const fs::path blocked = dir / "blocked";
  WriteFile(blocked, "x");
  const fs::path path = blocked / "catalog-v1.json";
  auto refresher = MakeRefresher(path);
  refresher->StartUp({}, never);
  source.Serve(MakeCatalog({1}));
  refresher->RunPass(source.Fetch(), never);
  refresher->SaveStep(never);
  // The failed write leaves the save pending, and that is what the second SaveStep relies on.
  EXPECT_TRUE(refresher->NeedsSave());
  // One line for the whole run so far, so start-up did not try to write an empty catalog.
  EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"2 catalog cache stage=write-failed"});

  // An unchanged pass still retries the pending save.
  fs::remove(blocked);
  // The plain file is gone, so the directory can now be made. The pass brings no change; it is
  // there to show that it does not clear the pending save.
  refresher->RunPass(source.Fetch(), never);
  refresher->SaveStep(never);
  EXPECT_FALSE(refresher->NeedsSave());
  EXPECT_TRUE(ReadCatalogCacheDocument(ReadFile(path)) == MakeCatalog({1}));
}

TEST_F(RefreshTest, NoCachePathNeverWrites) {
  // An empty path turns the cache off.
  auto refresher = MakeRefresher(fs::path());
  refresher->StartUp({}, never);
  source.Serve(MakeCatalog({1}));
  refresher->RunPass(source.Fetch(), never);
  refresher->SaveStep(never);
  // Publishing works without a cache, and the missing path is not logged as a failed write.
  EXPECT_EQ(published.size(), 1u);
  EXPECT_TRUE(TakeLogLines().empty());
}

}  // namespace
}  // namespace lumora::test
