// The built-in seed from bytes to a published-ready snapshot, and back to cache text, beside
// a bare parse of the same bytes: the gap between the two is what our validation costs.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_document.h"
#include "platform/module.h"

namespace {

std::string_view SeedText() {
  // The view borrows the resource's bytes without a copy; only pointer and size leave this
  // function, so the bytes must stay in place after it returns.
  const lumora::platform::ResourceBytes seed =
      lumora::platform::FindModuleResource(lumora::platform::kSeedResource, lumora::platform::ResourceType::RcData);
  return {reinterpret_cast<const char*>(seed.data), seed.size};
}

void BareParse(benchmark::State& state) {
  const std::string_view text = SeedText();
  for (auto _ : state) {
    // Parsing takes both ends of the view, so the seed needs no terminating zero. Freeing the
    // document falls inside the timed iteration too.
    nlohmann::json document = nlohmann::json::parse(text.begin(), text.end());
    benchmark::DoNotOptimize(document);
  }
  // Total bytes over the whole run: 10 iterations of a 2,000-byte seed would count as 20,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BareParse)->Unit(benchmark::kMillisecond);

void ReadSeedSnapshot(benchmark::State& state) {
  const lumora::platform::ResourceBytes seed =
      lumora::platform::FindModuleResource(lumora::platform::kSeedResource, lumora::platform::ResourceType::RcData);
  for (auto _ : state) {
    // An empty optional means the seed was rejected, and the run is then reported as an error
    // instead of a time.
    std::optional<lumora::CatalogSnapshot> snapshot = lumora::LoadCatalogSeed(seed);
    if (!snapshot) state.SkipWithError("seed is not a valid cache document");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * seed.size));
}
BENCHMARK(ReadSeedSnapshot)->Unit(benchmark::kMillisecond);

void WriteCacheText(benchmark::State& state) {
  // Parsed once before the loop, so only the writing is timed.
  const lumora::CatalogSnapshot snapshot = lumora::ReadCatalogCacheDocument(SeedText());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = lumora::WriteCatalogCacheDocument(snapshot);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // The rate counts bytes written, not seed bytes. It multiplies the last text's size, which
  // relies on the unchanged snapshot giving the same length each time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(WriteCacheText)->Unit(benchmark::kMillisecond);

void ReadAndWriteBack(benchmark::State& state) {
  const std::string_view text = SeedText();
  for (auto _ : state) {
    std::string written = lumora::WriteCatalogCacheDocument(lumora::ReadCatalogCacheDocument(text));
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(ReadAndWriteBack)->Unit(benchmark::kMillisecond);

}  // namespace
