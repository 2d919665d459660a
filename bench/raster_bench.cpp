// The display device's background fill (KvFillRect8) over a 640 x 480 8-bit
// raster, against memset over the identical list of rows, timed in the same
// iteration. Reported time is the fill's; "vs_memset" is the fill's time over
// memset's (1.0 = as fast as memset, above 1 slower).
//
//   BM_FillScreen       one call filling the whole raster
//   BM_FillRows/W       480 calls of one row W bytes wide, each starting at a
//                       different column (so most rows start off a word)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/raster/softdevice.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

struct Row {
  int32_t offset;  // byte offset of the row's first pixel in the raster
  int32_t width;
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs fill and memset over the same rows once per iteration, memset first,
// so that the raster ends holding the fill's pixels; then checks them.
template <typename Fill>
void measure(benchmark::State& state, const std::vector<Row>& rows, Fill fill) {
  std::vector<uint8_t> raster(size_t(kWidth) * kHeight, 0);
  uint8_t* base = raster.data();
  int64_t pixels = 0;
  for (const Row& r : rows) pixels += r.width;
  double fillTime = 0, memsetTime = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    colour = uint8_t(colour * 5 + 1);  // never the same twice running
    const auto t0 = Clock::now();
    for (const Row& r : rows) std::memset(base + r.offset, colour, size_t(r.width));
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    fill(base, colour * 0x01010101u);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    memsetTime += seconds(t0, t1);
    fillTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  // Every covered pixel holds the last colour and nothing else was written.
  uint64_t sum = 0;
  for (uint8_t b : raster) sum += b;
  if (sum != uint64_t(pixels) * colour) state.SkipWithError("the fill left wrong pixels");
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["vs_memset"] = memsetTime > 0 ? fillTime / memsetTime : 0;
  state.counters["checksum"] = double(sum);
}

void BM_FillScreen(benchmark::State& state) {
  std::vector<Row> rows;
  for (int32_t y = 0; y < kHeight; y++) rows.push_back({y * kWidth, kWidth});
  measure(state, rows, [](uint8_t* base, uint32_t word) {
    KvFillRect8(base, kWidth, kHeight, word, kWidth);
  });
}
BENCHMARK(BM_FillScreen)->UseManualTime();

void BM_FillRows(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  std::vector<Row> rows;
  for (int32_t y = 0; y < kHeight; y++)
    rows.push_back({y * kWidth + (y * 37) % (kWidth - width + 1), width});
  measure(state, rows, [&rows](uint8_t* base, uint32_t word) {
    for (const Row& r : rows) KvFillRect8(base + r.offset, r.width, 1, word, kWidth);
  });
}
BENCHMARK(BM_FillRows)->Arg(8)->Arg(32)->Arg(128)->Arg(640)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
