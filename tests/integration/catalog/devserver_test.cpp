// The store refreshing from lumora-devserver: the whole sample catalog, and a catalog folder
// that changes between passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog/catalog_document.h"
#include "catalog/catalog_store.h"
#include "support/process.h"
#include "support/scripted_server.h"
#include "support/scratch_dir.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSampleDir = fs::path(LUMORA_BINARY_DIR) / "tools/devserver/sample-catalog";

// A missing file reads as an empty string, which the JSON parser then rejects with an exception,
// so a wrong path fails the test.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// lumora-devserver as a child process, ready once it has said so on its standard output.
class DevServer {
 public:
  // Blocks until the child has written its first line, and only that line is looked at. A first
  // line without "ready" leaves the server not ready, which the tests assert on.
  explicit DevServer(const std::vector<std::string>& extra) : process_(Arguments(extra)) {
    ready_ = process_.ReadLine().find("ready") != std::string::npos;
  }
  bool Ready() const { return ready_; }

 private:
  // Static because it runs in the initializer list, before the object is complete. The program
  // path comes first, then the fixed option, then those of the test.
  static std::vector<std::string> Arguments(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {LUMORA_DEVSERVER_PATH, "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  ChildProcess process_;
  bool ready_ = false;
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  // The limit covers a whole pass over the sample catalog, with its list and dozens of
  // collections. The condition is tested before the time, so a late success still counts.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class DevServerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ScriptedServer::InSandbox(&why)) GTEST_SKIP() << why;
    scratch_ = std::make_unique<ScratchDir>("devserver");
    dir = scratch_->Path();
    // With an hour between passes, a second pass within a test can only come from RequestRefresh.
    // The catalog folder can therefore be edited in several steps without a pass seeing it half
    // changed.
    options.timing.pause = 1h;
  }
  void TearDown() override {
    // The store keeps its cache file in the scratch folder, so it must have stopped before the
    // folder is removed.
    store.Stop();
    scratch_.reset();
  }
  // The seed is empty and the scratch folder holds no cache, so what the first pass publishes was
  // read from the server.
  void StartStore() { store.Start((dir / "catalog-v1.json").u16string(), {}, options); }
  bool WaitForPasses(std::uint64_t count) { return WaitUntil([&] { return store.PassesCompleted() >= count; }); }

  std::unique_ptr<ScratchDir> scratch_;
  fs::path dir;
  CatalogStore store;
  CatalogStoreOptions options;
};

TEST_F(DevServerStoreTest, TheWholeSampleCatalogMatchesTheSeed) {
  DevServer server({});
  ASSERT_TRUE(server.Ready());
  StartStore();
  ASSERT_TRUE(WaitForPasses(1));
  const auto snapshot = store.Current();
  ASSERT_NE(snapshot, nullptr);
  const CatalogSnapshot seed =
      ReadCatalogCacheDocument(ReadFile(fs::path(LUMORA_SOURCE_DIR) / "resources/catalog-seed.json"));
  // The counts here and below are those of the sample catalog and change with it. The comparison
  // with the seed file afterwards also covers the contents, so the sample and the seed must be
  // kept in step.
  EXPECT_EQ(snapshot->categories.size(), 66u);
  std::size_t entries = 0;
  for (const auto& [id, rows] : snapshot->entries) entries += rows.size();
  EXPECT_EQ(entries, 2105u);
  EXPECT_TRUE(*snapshot == seed);
  EXPECT_GT(snapshot->checkedAt, 0);
}

TEST_F(DevServerStoreTest, ChangesInTheCatalogFolderReachTheNextPass) {
  const fs::path catalog = dir / "served";
  // Works on a copy, since the test rewrites and deletes files and the other tests read the same
  // sample folder.
  fs::copy(kSampleDir, catalog, fs::copy_options::recursive);
  DevServer server({"--catalog-dir", catalog.string()});
  ASSERT_TRUE(server.Ready());
  StartStore();
  ASSERT_TRUE(WaitForPasses(1));
  const auto before = store.Current();
  ASSERT_NE(before, nullptr);

  nlohmann::json list = nlohmann::json::parse(ReadFile(catalog / "catalog.json"));
  auto& rows = list["categories"];
  // Copied out as strings before the rows are edited, because the erase below shifts the indexes.
  const std::string grown = rows[0]["category"], dropped = rows[1]["category"], gone = rows[2]["category"];
  // One more entry in the first collection.
  nlohmann::json entries = nlohmann::json::parse(ReadFile(catalog / "catalog" / (grown + ".json")));
  nlohmann::json extra = entries["entries"][0];
  // The new entry is a copy of the first, so it gets a slug of its own to be a separate entry.
  extra["slug"] = "bilibili-bv1zzzzzzzzz";
  extra["title"] = "New video";
  entries["entries"].push_back(extra);
  WriteFile(catalog / "catalog" / (grown + ".json"), entries.dump());
  // The count has to grow with the file: the last check is only moments old, so an unchanged count
  // would leave this collection unasked.
  rows[0]["count"] = rows[0]["count"].get<int>() + 1;
  // The third collection's entries now answer 404; its count changes so that it is asked.
  fs::remove(catalog / "catalog" / (gone + ".json"));
  rows[2]["count"] = rows[2]["count"].get<int>() + 1;
  // The second collection leaves the list.
  rows.erase(1);
  // Written after the collection files and all row edits. Row 1 was erased last, so the edits
  // above could still use the original indexes 0 and 2.
  WriteFile(catalog / "catalog.json", list.dump());

  store.RequestRefresh();
  ASSERT_TRUE(WaitForPasses(2));
  const auto after = store.Current();
  ASSERT_NE(after, before);
  EXPECT_EQ(after->categories.size(), 65u);
  EXPECT_EQ(after->entries.at(grown).size(), before->entries.at(grown).size() + 1);
  EXPECT_EQ(after->entries.at(grown).back().title, "New video");
  // Two different ways to lose entries: this collection left the list together with its row, while
  // the next one is still listed but was answered with 404.
  EXPECT_EQ(after->entries.count(dropped), 0u);
  EXPECT_EQ(after->entries.count(gone), 0u);
  // The row of the missing collection stays and has moved from index 2 to index 1, as the erased
  // row stood before it.
  EXPECT_EQ(after->categories[1].id, gone);
}

// lumora-tool fetch catalog PATH prints the outcome and, on 200, what the addon keeps.
std::string RunTool(const std::vector<std::string>& arguments, int* exitCode) {
  std::vector<std::string> args = {LUMORA_TOOL_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const ProcessResult run = RunProcess(args);
  *exitCode = run.exitCode;
  return run.out;
}

TEST_F(DevServerStoreTest, FetchToolPrintsParsedDocuments) {
  DevServer server({});
  ASSERT_TRUE(server.Ready());
  const nlohmann::json list = nlohmann::json::parse(ReadFile(kSampleDir / "catalog.json"));
  // The collection and slug are taken from the sample itself, so the valid paths below exist on
  // the server.
  const std::string collection = list["categories"][0]["category"];
  const nlohmann::json entries = nlohmann::json::parse(ReadFile(kSampleDir / "catalog" / (collection + ".json")));
  const std::string slug = entries["entries"][0]["slug"];

  struct Case {
    std::string path;
    std::string head;  // the outcome lines up to elapsed_ms
    std::string json;  // the member the printed document has, or "" for none
  };
  // The cases separate two kinds of failure. An appended "9" still makes a well-formed collection
  // id, so the server is asked and answers 404. An appended "X", a trailing slash, a foreign path
  // or an empty one is refused by the URL rule beforehand, which shows as http=0.
  const Case cases[] = {
      {"/catalog", "status=200\nstage=none\nhttp=200\nwinhttp=0\n", "items"},
      {"/catalog/" + collection, "status=200\nstage=none\nhttp=200\nwinhttp=0\n", "items"},
      {"/catalog/" + collection + "/" + slug, "status=200\nstage=none\nhttp=200\nwinhttp=0\n", "guide"},
      {"/catalog/" + collection + "9", "status=404\nstage=http-status\nhttp=404\nwinhttp=0\n", ""},
      {"/catalog/" + collection + "/" + slug + "X", "status=502\nstage=url-policy\nhttp=0\nwinhttp=0\n", ""},
      {"/other", "status=502\nstage=url-policy\nhttp=0\nwinhttp=0\n", ""},
      {"/catalog/" + collection + "/", "status=502\nstage=url-policy\nhttp=0\nwinhttp=0\n", ""},
      {"", "status=502\nstage=url-policy\nhttp=0\nwinhttp=0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts at a value that fails the check below, so a code that was never set cannot pass for
    // success.
    int exitCode = -1;
    const std::string output = RunTool({"fetch", "catalog", c.path}, &exitCode);
    // Failed fetches are expected to exit with 0 as well; the outcome is told by the printed
    // lines, not by the exit code.
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(output.rfind(c.head, 0), 0u) << output;
    // The outcome lines contain no brace, so the first one marks the start of the printed
    // document. Without a parsed document there must be none.
    const std::size_t brace = output.find('{');
    if (c.json.empty()) {
      EXPECT_EQ(brace, std::string::npos) << output;
      continue;
    }
    ASSERT_NE(brace, std::string::npos) << output;
    const nlohmann::json printed = nlohmann::json::parse(output.substr(brace));
    ASSERT_TRUE(printed.contains(c.json));
    if (c.json == "items") EXPECT_FALSE(printed["items"].empty());
    if (c.json == "guide") EXPECT_FALSE(printed["guide"]["parts"].empty());
  }
}

}  // namespace
}  // namespace lumora::test
