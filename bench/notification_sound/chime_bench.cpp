// How long one chime takes to synthesise and wrap, and how many bytes a playback holds.
#include <benchmark/benchmark.h>

#include "notification_sound/chime.h"

namespace quorvel {
namespace {

void BM_SynthesizeChime(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::int16_t> chime = synthesize_chime(80);
    benchmark::DoNotOptimize(chime.data());
  }
  // A fixed figure, 17280 + 28800 = 46080 samples, not one read from the returned buffer.
  state.counters["samples_computed"] = 17280 + 28800;
  state.counters["buffer_bytes"] = kChimeSamples * sizeof(std::int16_t);
}
BENCHMARK(BM_SynthesizeChime)->Unit(benchmark::kMicrosecond);

void BM_BuildChimeImage(benchmark::State& state) {
  // Arg 0 selects the double chime; any other value, here 1, selects the strong style.
  const auto style = state.range(0) == 0 ? SoundStyle::double_chime : SoundStyle::strong;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> image = build_chime_image(80, style);
    // Only the last iteration's size survives, reported once as the `image_bytes` counter.
    bytes = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  state.SetLabel(style == SoundStyle::strong ? "strong" : "double");
  state.counters["image_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildChimeImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
