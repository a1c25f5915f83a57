// The guide window's frame with the whole sample catalog (66 collections, 2,105 videos),
// through the in-process host with graphics so that every panel is drawn.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalog/catalog_document.h"
#include "integration/ui/window_probe.h"
#include "support/memory_graphics.h"
#include "ui/catalog_filter.h"

namespace lumora::test {
namespace {

namespace fs = std::filesystem;

CatalogSnapshot SampleCatalog() {
  std::ifstream in(fs::path(LUMORA_SOURCE_DIR) / "resources/catalog-seed.json", std::ios::binary);
  return ReadCatalogCacheDocument(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The addon loaded with fonts and the seed, the window open at its first-use size.
class WindowBench {
 public:
  explicit WindowBench(benchmark::State& state) : state_(state) {
    std::string pattern = (fs::temp_directory_path() / "lumora-window-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    host_.SetGraphics(graphics_.Interface());
    host_.SetAddonDirectory(dir_.c_str());
    host_.Load();
    host_.PressKeybind("KB_LUMORAGUIDE_TOGGLE");
    // The seed arrives from the store's worker.
    for (int i = 0; i < 2000 && !RunFrame(host_).Has("66 个"); ++i) usleep(1000);
  }
  ~WindowBench() {
    host_.Unload();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void Type(const std::string& query) {
    ImGuiWindow* panel = FindGuideWindow(host_, "catalog-tree");
    const auto at = panel ? FindItem(host_, "catalog-tree", IdIn(panel->ID, "##search")) : std::nullopt;
    if (!at) return state_.SkipWithError("no search field");
    Click(host_, *at);
    RunFrame(host_, Typing(query));
    // A click on the player ends the field's editing, as after typing.
    ImGuiWindow* player = FindGuideWindow(host_, "player");
    Click(host_, player->InnerRect.GetCenter());
  }

  // Opens the node of every collection the tree lists.
  void OpenEveryCollection() {
    ImGuiWindow* tree = FindGuideWindow(host_, "tree-results");
    for (const CatalogItem& category : SampleCatalog().categories)
      tree->StateStorage.SetInt(BranchId(tree, category.id), 1);
    RunFrame(host_);
  }

  // Rows the last frame listed (text log of one frame), to report beside the time.
  void ReportRows() {
    const std::string text = RunFrame(host_).text;
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    state_.counters["text_lines"] = static_cast<double>(lines);
    ImGuiWindow* tree = FindGuideWindow(host_, "tree-results");
    state_.counters["tree_height"] = tree ? tree->ContentSize.y : 0.0;
  }

  void Run() {
    host_.Frame(2);
    ReportRows();
    for (auto _ : state_) host_.Frame();
  }

 private:
  benchmark::State& state_;
  MemoryGraphics graphics_;  // outlives the host
  TestHost host_;
  fs::path dir_;
};

// No query: 66 closed collections.
void BM_WindowCatalogClosed(benchmark::State& state) {
  WindowBench bench(state);
  bench.Run();
}

// "基础篇" matches 22 collection titles and no video: 22 closed collections.
void BM_WindowQueryCollectionsClosed(benchmark::State& state) {
  WindowBench bench(state);
  bench.Type("基础篇");
  bench.Run();
}

// "路线" matches 269 videos in 62 collections, none by title: every listed collection is
// forced open.
void BM_WindowQueryCollectionsForcedOpen(benchmark::State& state) {
  WindowBench bench(state);
  bench.Type("路线");
  bench.Run();
}

// "团队" matches 3 collection titles (all their videos listed) and 195 videos in 38 more; every
// one of the 41 collections open.
void BM_WindowQueryEveryCollectionOpen(benchmark::State& state) {
  WindowBench bench(state);
  bench.Type("团队");
  bench.OpenEveryCollection();
  bench.Run();
}

// No query and every collection open: all 2,105 videos in the tree.
void BM_WindowEveryCollectionOpen(benchmark::State& state) {
  WindowBench bench(state);
  bench.OpenEveryCollection();
  bench.Run();
}

// The host's own frame with the window closed, to subtract from the ones above.
void BM_WindowClosed(benchmark::State& state) {
  MemoryGraphics graphics;
  TestHost host;
  host.SetGraphics(graphics.Interface());
  host.Load();
  host.Frame(2);
  for (auto _ : state) host.Frame();
  host.Unload();
}

// The filter alone, paid in the frame where the query or the snapshot changes.
void BM_FilterCatalog(benchmark::State& state, const char* query) {
  const CatalogSnapshot catalog = SampleCatalog();
  for (auto _ : state) benchmark::DoNotOptimize(FilterCatalog(catalog, query));
}

BENCHMARK(BM_WindowClosed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowCatalogClosed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowQueryCollectionsClosed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowQueryCollectionsForcedOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowQueryEveryCollectionOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowEveryCollectionOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterCatalog, empty, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterCatalog, routes, "路线")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterCatalog, latin, "boss")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumora::test
