// The catalog store's worker against a scripted catalog server in the network sandbox.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog_document.h"
#include "catalog/catalog_store.h"
#include "integration/catalog/catalog_server_script.h"
#include "base/log.h"
#include "support/log_lines.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until `done` holds; false after a generous limit (a failing test, not a slow one).
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  // The deadline is fixed once on the steady clock, so a change of the wall clock cannot stretch
  // or cut the wait. The condition is tested before the time, so one that already holds returns
  // true even with a limit of zero.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Binary mode keeps the bytes as they are on disk, which the byte comparisons of the cache file
// rely on. A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// complete before the next statement, such as starting the store, can read it.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class CatalogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The skip returns from SetUp, but TearDown still runs, with nothing started and scratch_
    // still null.
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    script.Install(server);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    scratch_ = std::make_unique<ScratchDir>("store");
    dir = scratch_->Path();
    cacheFile = dir / "catalog-v1.json";
    // Drops the lines logged so far, so that the exact comparisons in the tests see only what the
    // test itself caused.
    TakeLogLines();
    // Passes run only when asked, so each test decides when the next one starts.
    options.timing.pause = 1h;
  }
  void TearDown() override {
    // A handler parked in Gate::Arrive waits without a limit, and a failed ASSERT can leave a test
    // before its own Release. The gates therefore open before the server is stopped; a second
    // Release changes nothing. The store stops before its server goes away, and the folder with
    // its cache file is removed last.
    for (Gate* gate : {&gate1, &gate2}) gate->Release();
    store.Stop();
    server.Stop();
    scratch_.reset();
  }

  void Start(const std::string& seed = {}) {
    // The store is handed only a pointer and a length, while callers pass temporaries such as the
    // result of WriteCatalogCacheDocument. The copy in the fixture keeps the bytes alive after
    // this call. Without an argument the seed has length zero.
    seedText = seed;
    // The options are handed over here, so a test that changes a deadline or a clock does it
    // before calling Start.
    store.Start(cacheFile.u16string(),
                {reinterpret_cast<const std::uint8_t*>(seedText.data()), seedText.size()}, options);
  }
  // Compares with "at least", because polling can miss the moment at which the counter has one
  // exact value.
  bool WaitForPasses(std::uint64_t count) { return WaitUntil([&] { return store.PassesCompleted() >= count; }); }

  // Declared before the server, so it is destroyed after it: the installed routes hold a pointer
  // to this script.
  CatalogServerScript script;
  ScriptedServer server;
  Gate gate1, gate2;
  CatalogStore store;
  CatalogStoreOptions options;
  std::string seedText;
  std::unique_ptr<ScratchDir> scratch_;
  fs::path dir, cacheFile;
};

TEST_F(CatalogStoreTest, FirstStartShowsTheSeedAndWritesTheCacheBeforeAnyRequest) {
  const CatalogSnapshot seed = MakeCatalog({2, 3});
  script.Serve(seed);
  // Written on the server's side and read by the test, hence atomic. The list handler runs the
  // hook before it parks at the gate, so the value is settled once gate1 has been reached.
  std::atomic<bool> cacheAtFirstRequest{false};
  script.OnList([&] { cacheAtFirstRequest = fs::exists(cacheFile); });
  // Holding the list answer keeps the first pass unfinished, so the checks up to Release see the
  // state before any answer has reached the store.
  script.HoldList(&gate1);

  Start(WriteCatalogCacheDocument(seed));
  EXPECT_TRUE(store.IsRefreshing());
  ASSERT_TRUE(gate1.WaitArrived());
  EXPECT_TRUE(cacheAtFirstRequest);
  ASSERT_NE(store.Current(), nullptr);
  EXPECT_TRUE(*store.Current() == seed);
  EXPECT_TRUE(store.IsRefreshing());
  gate1.Release();

  ASSERT_TRUE(WaitForPasses(1));
  EXPECT_FALSE(store.IsRefreshing());
  // The seed has never been checked: the first pass is full.
  EXPECT_EQ(script.Asked().size(), 3u);
  // The file already existed before the first request, so a check time above zero shows that the
  // finished pass wrote it again.
  EXPECT_GT(ReadCatalogCacheDocument(ReadFile(cacheFile)).checkedAt, 0);
}

TEST_F(CatalogStoreTest, UnchangedListIsOneRequestAndACountChangeRefetchesOnlyThatCollection) {
  // Three collections with 20, 5 and 7 entries, checked a minute ago. With so recent a check the
  // pass is expected to ask only for collections whose count in the list differs from the held
  // one.
  CatalogSnapshot held = MakeCatalog({20, 5, 7}, CatalogNow() - 60);
  // Parsing and dumping with an indent of one gives the file a layout of its own. If the store
  // rewrote the same data in another layout, the byte comparison below would show it.
  const std::string cacheText = nlohmann::json::parse(WriteCatalogCacheDocument(held)).dump(1);
  WriteFile(cacheFile, cacheText);
  script.Serve(held);
  script.HoldList(&gate1);
  Start();
  ASSERT_TRUE(gate1.WaitArrived());
  // Taken while the list answer is held, so this is the snapshot loaded from the cache. Keeping
  // the pointer also keeps the object alive, so a later snapshot cannot reuse its address and pass
  // for the same one.
  const std::shared_ptr<const CatalogSnapshot> first = store.Current();
  ASSERT_NE(first, nullptr);
  gate1.Release();
  ASSERT_TRUE(WaitForPasses(1));

  EXPECT_EQ(script.Asked(), std::vector<std::string>{""});
  EXPECT_EQ(store.Current(), first);         // nothing published
  EXPECT_EQ(ReadFile(cacheFile), cacheText);  // nothing written

  // The pause is an hour long: only the request starts the next pass.
  CatalogSnapshot changed = MakeCatalog({21, 5, 7});
  script.Serve(changed);
  // Leaves only the second pass in the record. gate1 is still set for the list, but a released
  // gate stays open, so this pass is not held.
  script.ClearAsked();
  store.RequestRefresh();
  ASSERT_TRUE(WaitForPasses(2));
  // Only the first count differs, 20 held against 21 served; 5 and 7 match. So the list is
  // followed by a single request.
  EXPECT_EQ(script.Asked(), (std::vector<std::string>{"", CollectionId(1)}));
  ASSERT_NE(store.Current(), first);
  EXPECT_TRUE(*store.Current() == changed);
  EXPECT_TRUE(ReadCatalogCacheDocument(ReadFile(cacheFile)) == changed);
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(CatalogStoreTest, TimeoutInAFullPassKeepsOldEntriesAndCheckedAt) {
  // The counts stay at 2 in every collection, so a pass led by counts would ask for no entries.
  // The test relies on a check seven hours old making the pass a full one.
  const std::int64_t oldCheck = CatalogNow() - 7 * 3600;
  WriteFile(cacheFile, WriteCatalogCacheDocument(MakeCatalog({2, 2, 2}, oldCheck)));
  CatalogSnapshot server2 = MakeCatalog({2, 2, 2});
  for (int n = 1; n <= 3; ++n) server2.entries[CollectionId(n)] = Entries(n, 2, "New");
  script.Serve(server2);
  // The headers come after 5000 ms while the request may take 1000 ms, so only this collection's
  // read runs out of time. The other two are answered without delay.
  script.Fault(CollectionId(2), {200, 5000, nullptr});
  options.requestDeadline = 1000ms;
  Start();
  ASSERT_TRUE(WaitForPasses(1));

  const auto now = store.Current();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->entries.at(CollectionId(1)), Entries(1, 2, "New"));
  // One failed collection does not discard the pass: collections 1 and 3 are published with their
  // new entries, and collection 2 keeps those from the cache.
  EXPECT_EQ(now->entries.at(CollectionId(2)), Entries(2, 2));
  EXPECT_EQ(now->entries.at(CollectionId(3)), Entries(3, 2, "New"));
  // A pass with a failed read does not count as a check. If the time moved on here, the stale
  // collection 2 would look freshly checked although its count gives no sign of a change.
  EXPECT_EQ(now->checkedAt, oldCheck);
  EXPECT_EQ(ReadCatalogCacheDocument(ReadFile(cacheFile)).checkedAt, oldCheck);
}

TEST_F(CatalogStoreTest, NotFoundDropsTheEntriesButKeepsTheRow) {
  WriteFile(cacheFile, WriteCatalogCacheDocument(MakeCatalog({2, 2}, CatalogNow() - 60)));
  // The second count goes from 2 to 3 so that this collection is asked at all; the check is only a
  // minute old. Collection 1 keeps its count, and its entries stay as cached.
  CatalogSnapshot server2 = MakeCatalog({2, 3});
  server2.entries.erase(CollectionId(2));  // the server answers 404 for it
  script.Serve(server2);
  Start();
  ASSERT_TRUE(WaitForPasses(1));
  const auto now = store.Current();
  ASSERT_NE(now, nullptr);
  ASSERT_EQ(now->categories.size(), 2u);
  EXPECT_EQ(now->categories[1].id, CollectionId(2));
  EXPECT_EQ(now->entries.count(CollectionId(2)), 0u);
  EXPECT_EQ(now->entries.count(CollectionId(1)), 1u);
}

TEST_F(CatalogStoreTest, ListFailureIsLoggedAndKeepsTheSnapshot) {
  const CatalogSnapshot seed = MakeCatalog({1});
  // Registers the list path again after the script did. The expected http=500 depends on this
  // handler answering in its place.
  server.Route(build_config::kCatalogPath, [](const ScriptedRequest&) {
    ScriptedResponse response;
    response.status = 500;
    return response;
  });
  Start(WriteCatalogCacheDocument(seed));
  // A pass whose list request failed still counts as completed, so this wait ends.
  ASSERT_TRUE(WaitForPasses(1));
  EXPECT_TRUE(*store.Current() == seed);
  // The http field carries the server's own 500, while status is the store's outcome, 502.
  EXPECT_EQ(TakeLogLines(),
            std::vector<std::string>{"2 catalog cache stage=refresh-failed status=502 http=500 winhttp=0"});
}

TEST_F(CatalogStoreTest, StopDuringAnEntriesReadReturnsWithoutWaitingForTheServer) {
  const CatalogSnapshot seed = MakeCatalog({1, 1});
  script.Serve(MakeCatalog({3, 3}));
  // Only the second collection is parked, so the pass has its list but cannot finish.
  script.Fault(CollectionId(2), {200, 0, &gate1});
  Start(WriteCatalogCacheDocument(seed));
  ASSERT_TRUE(gate1.WaitArrived());
  // Read while the pass is held, to compare with the file after the stop. It still has to equal
  // the seed: a pass that is under way leaves no partial result in the cache.
  const std::string cacheBefore = ReadFile(cacheFile);

  // The handler stays parked in gate1 during this call and is let go only in TearDown, so Stop has
  // to end the open read by itself.
  store.Stop();
  // The server still holds the answer: stop did not wait for it.
  EXPECT_FALSE(gate1.Released());
  EXPECT_EQ(store.Current(), nullptr);
  EXPECT_FALSE(store.IsRefreshing());
  EXPECT_EQ(ReadFile(cacheFile), cacheBefore);
  EXPECT_TRUE(ReadCatalogCacheDocument(cacheBefore) == seed);
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(CatalogStoreTest, StartAgainAfterStopBeginsFromTheCache) {
  const CatalogSnapshot served = MakeCatalog({2});
  script.Serve(served);
  // Neither a cache file nor a seed exists yet, so the first snapshot comes from the server and
  // the finished pass leaves the cache for the second start.
  Start();
  ASSERT_TRUE(WaitForPasses(1));
  store.Stop();
  EXPECT_EQ(store.Current(), nullptr);

  // With the list held, the second run cannot have received anything from the server. The snapshot
  // seen below can only come from the cache file.
  script.HoldList(&gate1);
  Start();
  ASSERT_TRUE(gate1.WaitArrived());
  ASSERT_NE(store.Current(), nullptr);
  EXPECT_TRUE(*store.Current() == served);
}

TEST_F(CatalogStoreTest, RefreshRequestedDuringAPassEndsTheNextPause) {
  script.Serve(MakeCatalog({1}));
  script.HoldList(&gate1);
  Start();
  ASSERT_TRUE(gate1.WaitArrived());
  store.RequestRefresh();
  // Affects later list requests only. The parked handler has already taken its gate pointer, so it
  // still needs the Release.
  script.HoldList(nullptr);
  gate1.Release();
  // The pause is an hour: a second pass means the request carried over.
  ASSERT_TRUE(WaitForPasses(2));
}

TEST_F(CatalogStoreTest, UnexpectedErrorEndsTheWorkerAndKeepsTheSnapshot) {
  const CatalogSnapshot seed = MakeCatalog({1});
  // Served with a different count than the seed, so a pass that got through in spite of the error
  // would show in the snapshot.
  script.Serve(MakeCatalog({2}));
  options.clocks.wallSeconds = []() -> std::int64_t { throw std::runtime_error("clock"); };
  Start(WriteCatalogCacheDocument(seed));
  // Waits for the refreshing state to end rather than for a pass, since the worker fails before it
  // completes one and the counter stays at 0.
  ASSERT_TRUE(WaitUntil([&] { return !store.IsRefreshing(); }));
  EXPECT_EQ(store.PassesCompleted(), 0u);
  ASSERT_NE(store.Current(), nullptr);
  EXPECT_TRUE(*store.Current() == seed);
  EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"2 catalog cache stage=worker-error"});
}

TEST_F(CatalogStoreTest, ReadersSeeWholeSnapshotsWhilePassesPublish) {
  // Every pass finds a different count in collection 1, so every pass publishes.
  std::atomic<int> served{1};
  script.Serve(MakeCatalog({1, 2}));
  // The script calls the hook without holding its lock, so Serve can be called from here. The list
  // answer is built afterwards and already has the new count: the first pass gets 2, the second 3.
  // The entries requested later in the same pass come from the same catalog.
  script.OnList([&] {
    const int n = ++served;
    script.Serve(MakeCatalog({n, 2}));
  });
  Start();

  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  std::atomic<long> reads{0};
  // The window's side: one load per frame, then everything drawn from that one snapshot.
  auto reader = [&] {
    while (!done) {
      const std::shared_ptr<const CatalogSnapshot> snapshot = store.Current();
      const bool refreshing = store.IsRefreshing();
      (void)refreshing;
      // Without seed or cache there is no snapshot until the first pass publishes, so the early
      // rounds are skipped and not counted as reads.
      if (!snapshot) continue;
      for (const CatalogItem& row : snapshot->categories) {
        const auto entries = snapshot->entries.find(row.id);
        // Within one snapshot a row's count must equal the number of its entries; a row saying 3
        // beside 2 entries would mix two passes. A row without entries is allowed, as after a 404.
        // The readers only count, and the test thread judges after the join.
        if (entries != snapshot->entries.end() && entries->second.size() != static_cast<std::size_t>(row.count))
          ++inconsistent;
      }
      ++reads;
    }
  };
  std::thread frame1(reader), frame2(reader);
  for (std::uint64_t pass = 1; pass <= 8; ++pass) {
    ASSERT_TRUE(WaitForPasses(pass));
    store.RequestRefresh();
  }
  done = true;
  // Both readers use the store and this test's locals by reference, so they must have ended before
  // the test returns.
  frame1.join();
  frame2.join();
  EXPECT_EQ(inconsistent, 0);
  // Guards against an empty success: without a single read the count of inconsistencies would be
  // zero as well.
  EXPECT_GT(reads, 0);
  // Pass k is served the count k + 1, so after eight passes the row says at least 9. The ninth
  // pass, requested in the last round, may already have raised it to 10.
  EXPECT_GE(store.Current()->categories[0].count, 8);
}

// Reads of single documents, and the preview's and the window's use of guide reads.
class CatalogReadTest : public CatalogStoreTest {
 protected:
  void TearDown() override {
    // The base TearDown opens the gates too, but only after the transport has been shut down.
    // Opening gate1 here lets a parked handler answer before that.
    gate1.Release();
    // Before the server stops, so it need not wait out the idle connection.
    transport.Shutdown();
    CatalogStoreTest::TearDown();
  }
  // Blocks until the read has ended, so it suits only guides that are not held by a gate.
  std::shared_ptr<CatalogRead> Guide(const std::string& collection, const std::string& slug) {
    auto read = StartCatalogRead(transport, CatalogDocumentKind::Guide, collection, slug);
    read->Wait();
    return read;
  }
  // These tests read through their own transport and never start the store.
  folio_browser::MediaTransport transport{folio_browser::SystemProxy};
  const std::string collection = CollectionId(7);
  const std::string slug = EntrySlug(7, 1);
};

TEST_F(CatalogReadTest, OutcomesOfSingleReads) {
  // Six empty collections come first so that number 7, the one the fixture uses, exists and has
  // three entries.
  script.Serve(MakeCatalog({0, 0, 0, 0, 0, 0, 3}));
  script.ServeGuide(collection, slug, {1, 2});
  // The document is well formed but names guide 3, while it is served under the path of guide 2.
  // The read must reject it instead of showing the wrong guide.
  script.ServeGuideText(collection, EntrySlug(7, 2), GuideDocument(collection, EntrySlug(7, 3), {1}));

  auto list = StartCatalogRead(transport, CatalogDocumentKind::Entries, collection, "");
  list->Wait();
  EXPECT_EQ(list->status, 200u);
  EXPECT_STREQ(list->stage, "none");
  EXPECT_EQ(list->items, Entries(7, 3));
  EXPECT_TRUE(list->body.empty());

  auto guide = Guide(collection, slug);
  EXPECT_EQ(guide->status, 200u);
  ASSERT_TRUE(guide->guide.has_value());
  EXPECT_EQ(guide->guide->parts.size(), 2u);
  EXPECT_TRUE(guide->items.empty());

  auto other = Guide(collection, EntrySlug(7, 2));  // a valid document of another guide
  EXPECT_EQ(other->status, 502u);
  EXPECT_STREQ(other->stage, "exception");
  EXPECT_FALSE(other->guide.has_value());

  auto gone = StartCatalogRead(transport, CatalogDocumentKind::Entries, CollectionId(99), "");
  gone->Wait();
  EXPECT_EQ(gone->status, 404u);
  EXPECT_STREQ(gone->stage, "http-status");

  std::string upper = slug;
  // An upper-case letter breaks the slug rule. The read is refused before it is sent, so it is
  // done on return and the server's request count does not move.
  upper.back() = 'X';
  const std::size_t before = server.RequestCount();
  auto policy = StartCatalogRead(transport, CatalogDocumentKind::Guide, collection, upper);
  EXPECT_TRUE(policy->done);
  EXPECT_EQ(policy->status, 502u);
  EXPECT_STREQ(policy->stage, "url-policy");
  EXPECT_EQ(server.RequestCount(), before);
}

TEST_F(CatalogReadTest, SubmitRefusedWithSixWaitingAndQueuedReadsCancelled) {
  script.ServeGuide(collection, slug, {1}, &gate1);
  std::vector<std::shared_ptr<CatalogRead>> reads;
  for (int i = 0; i < 2; ++i) reads.push_back(StartCatalogRead(transport, CatalogDocumentKind::Guide, collection, slug));
  ASSERT_TRUE(gate1.WaitArrived());
  // The gate reports only that one request has arrived. The empty queue shows that the second read
  // has been taken up too, so the next six really wait.
  ASSERT_TRUE(WaitUntil([&] { return transport.QueuedRequests().empty(); }));  // both workers busy
  for (int i = 0; i < 6; ++i) reads.push_back(StartCatalogRead(transport, CatalogDocumentKind::Guide, collection, slug));
  // Two reads running and six waiting fill the transport. The ninth is turned down at once, with
  // stage "submit" instead of an exception or a wait.
  auto refused = StartCatalogRead(transport, CatalogDocumentKind::Guide, collection, slug);
  EXPECT_TRUE(refused->done);
  EXPECT_EQ(refused->status, 502u);
  EXPECT_STREQ(refused->stage, "submit");

  transport.CancelAll();
  // Starts at index 2 because the first two reads were already running; only the six from the
  // queue must be done with 410 right after CancelAll.
  for (std::size_t i = 2; i < reads.size(); ++i) {
    EXPECT_TRUE(reads[i]->done);
    EXPECT_EQ(reads[i]->status, 410u);
  }
  gate1.Release();
}

TEST_F(CatalogReadTest, VerifyGuidePart) {
  script.ServeGuide(collection, slug, {1, 2});
  const std::uint64_t generation = transport.CurrentGeneration();
  // The first 11 characters of a slug such as "bilibili-bv1zzzzzzzzz" are "bilibili-bv", so the
  // result has the form "BV1zzzzzzzzz". It is returned only if the guide lists the part.
  EXPECT_EQ(VerifyGuidePart(transport, generation, collection, slug, 2), "BV" + slug.substr(11));
  EXPECT_TRUE(TakeLogLines().empty());

  EXPECT_EQ(VerifyGuidePart(transport, generation, collection, slug, 3), std::nullopt);
  EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"2 catalog operation=verify-video stage=missing-part part=3"});

  EXPECT_EQ(VerifyGuidePart(transport, generation, collection, EntrySlug(7, 9), 1), std::nullopt);
  const std::vector<std::string> lines = TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start of the line is compared, because the elapsed time differs from run to run.
  EXPECT_EQ(lines[0].rfind("2 catalog operation=verify-video stage=http-status status=404 http=404 winhttp=0 "
                           "elapsed_ms=",
                           0),
            0u)
      << lines[0];

  // Already stopped: no request at all.
  const std::size_t before = server.RequestCount();
  // An older generation stands for a caller that began before the last cancellation.
  EXPECT_EQ(VerifyGuidePart(transport, generation - 1, collection, slug, 1), std::nullopt);
  EXPECT_EQ(server.RequestCount(), before);
  EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(CatalogReadTest, VerifyGuidePartStoppedWhileReadingLogsNothing) {
  script.ServeGuide(collection, slug, {1}, &gate1);
  const std::uint64_t generation = transport.CurrentGeneration();
  std::thread stopper([&] {
    if (gate1.WaitArrived()) transport.CancelAll();
  });
  // gate1 opens only after this call has returned, so the result comes from the cancellation and
  // not from an answer.
  EXPECT_EQ(VerifyGuidePart(transport, generation, collection, slug, 1), std::nullopt);
  stopper.join();
  gate1.Release();
  EXPECT_TRUE(TakeLogLines().empty());
}

// The preview's check and the list reads test for a stop, then start their read. A stop that
// lands in between advances the generation before the read takes it: the read must still end at
// once instead of waiting for a server that holds it until its deadline.
TEST_F(CatalogReadTest, StopBetweenTheTestAndTheSubmitStillEndsTheRead) {
  script.ServeGuide(collection, slug, {1}, &gate1);  // held until the test ends
  // The 120 seconds lie far beyond the 20 second wait below, so a read that ends within the wait
  // was not ended by its deadline.
  folio_browser::MediaTransport slow(folio_browser::SystemProxy, nullptr, 120s);
  const std::uint64_t generationAtStart = slow.CurrentGeneration();
  auto stopped = [&] { return slow.CurrentGeneration() != generationAtStart; };
  ASSERT_FALSE(stopped());  // the caller's test passes...
  slow.CancelAll();         // ...and then the preview is stopped
  auto read = StartStoppableCatalogRead(slow, CatalogDocumentKind::Guide, collection, slug, stopped);
  ASSERT_TRUE(WaitUntil([&] { return read->done.load(); }, 20s));
  // Ended by the stop, not by the server holding it past a timeout.
  const bool cancelled = read->status == folio_browser::kStatusCancelledInQueue || std::string(read->stage) == "cancelled";
  EXPECT_TRUE(cancelled) << "status=" << read->status << " stage=" << read->stage;
  gate1.Release();
  // The fixture shuts down only its own transport, so this local one is ended here, while the
  // server still runs.
  slow.Shutdown();
}

TEST_F(CatalogReadTest, DetailReadLogsFailuresButNotCancellation) {
  script.ServeGuide(collection, slug, {1}, nullptr, 500);
  auto failed = StartDetailRead(transport, collection, slug);
  failed->Wait();
  EXPECT_FALSE(FinishDetailRead(*failed));
  const std::vector<std::string> lines = TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("2 catalog operation=detail stage=http-status status=502 http=500 winhttp=0 elapsed_ms=", 0),
            0u)
      << lines[0];

  script.ServeGuide(collection, slug, {1});
  auto ok = StartDetailRead(transport, collection, slug);
  ok->Wait();
  EXPECT_TRUE(FinishDetailRead(*ok));

  // Filled in by hand, so the cancelled outcome is tested without timing a real cancellation.
  CatalogRead cancelled;
  cancelled.status = 410;
  EXPECT_FALSE(FinishDetailRead(cancelled));
  EXPECT_TRUE(TakeLogLines().empty());
}

}  // namespace
}  // namespace lumora::test
