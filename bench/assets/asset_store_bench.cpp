// What serving the embedded page costs: opening the table at start-up, and decompressing a body
// afresh for each request (the largest asset, the script bundle, and the start page).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "assets/asset_store.h"
#include "assets/embedded_assets.h"

namespace quorvel {
namespace {

void BM_OpenEmbeddedTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AssetStore::open(embedded_asset_pack()));
}
BENCHMARK(BM_OpenEmbeddedTable);

void BM_ResolveLargestAsset(benchmark::State& state) {
  auto store = AssetStore::open(embedded_asset_pack()).value();
  std::string largest;
  std::size_t largest_size = 0;
  for (const auto& key : store.keys()) {
    auto size = store.get(key)->size();
    if (size > largest_size) largest = key, largest_size = size;
  }
  state.SetLabel(largest);
  for (auto _ : state) benchmark::DoNotOptimize(store.resolve(largest));
  state.SetBytesProcessed(state.iterations() * largest_size);
}
BENCHMARK(BM_ResolveLargestAsset);

void BM_ResolveStartPage(benchmark::State& state) {
  auto store = AssetStore::open(embedded_asset_pack()).value();
  for (auto _ : state) benchmark::DoNotOptimize(store.resolve("/"));
}
BENCHMARK(BM_ResolveStartPage);

// A badge-sized PNG (already compressed data, ~7 KB), as most of a full table would hold.
void BM_ResolveBadgeSizedImage(benchmark::State& state) {
  std::mt19937 random(1);
  std::vector<std::uint8_t> png(7000);
  std::generate(png.begin(), png.end(), [&] { return static_cast<std::uint8_t>(random()); });
  auto pack = write_asset_pack({{"/team-badges/1.png", png, {}}});
  auto store = AssetStore::open(pack).value();
  for (auto _ : state) benchmark::DoNotOptimize(store.resolve("/team-badges/1.png"));
}
BENCHMARK(BM_ResolveBadgeSizedImage);

}  // namespace
}  // namespace quorvel
