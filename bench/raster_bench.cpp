// The display device's background fill (KvFillRect8) over a 640 x 480 8-bit
// raster, against memset over the identical list of rows, timed in the same
// iteration. Reported time is the fill's; "vs_memset" is the fill's time over
// memset's (1.0 = as fast as memset, above 1 slower).
//
//   BM_FillScreen       one call filling the whole raster
//   BM_FillRows/W       480 calls of one row W bytes wide, each starting at a
//                       different column (so most rows start off a word)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/memset_baseline.h"
#include "engine/rasteriser/softdevice.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Fills the raster with the fill over the spans; every covered pixel must
// then hold the last colour and nothing else may have been written.
template <typename Fill>
void measure(benchmark::State& state, const std::vector<Span>& rows, Fill fill) {
  std::vector<uint8_t> raster(size_t(kWidth) * kHeight, 0);
  int64_t pixels = 0;
  for (const Span& r : rows) pixels += r.width;
  measureAgainstMemset(
      state, raster, rows, [&](uint8_t* base, uint8_t colour) { fill(base, colour * 0x01010101u); },
      [&](uint8_t colour) -> std::string {
        uint64_t sum = 0;
        for (uint8_t b : raster) sum += b;
        return sum == uint64_t(pixels) * colour ? "" : "the fill left wrong pixels";
      });
}

void BM_FillScreen(benchmark::State& state) {
  std::vector<Span> rows;
  for (int32_t y = 0; y < kHeight; y++) rows.push_back({y * kWidth, kWidth});
  measure(state, rows,
          [](uint8_t* base, uint32_t word) { KvFillRect8(base, kWidth, kHeight, word, kWidth); });
}
BENCHMARK(BM_FillScreen)->UseManualTime();

void BM_FillRows(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  std::vector<Span> rows;
  for (int32_t y = 0; y < kHeight; y++)
    rows.push_back({y * kWidth + (y * 37) % (kWidth - width + 1), width});
  measure(state, rows, [&rows](uint8_t* base, uint32_t word) {
    for (const Span& r : rows) KvFillRect8(base + r.offset, r.width, 1, word, kWidth);
  });
}
BENCHMARK(BM_FillRows)->Arg(8)->Arg(32)->Arg(128)->Arg(640)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
