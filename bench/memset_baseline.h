// Timing a raster routine against memset over the identical list of spans,
// both in the same iteration, and optionally against a second baseline of
// the caller's over the same pixels.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Span {
  int32_t offset;  // byte offset of the span's first pixel in the raster
  int32_t width;
};

// Runs memset, then baseline(base) when one is given, then draw(base,
// colour) over the same spans once per iteration (the colour changes every
// time, so that the raster ends holding draw's pixels). The reported time
// is draw's; items are the spans' pixels; "vs_memset" is draw's time over
// memset's and baselineName (when given) draw's time over the baseline's.
// Afterwards check(colour) tells whether the raster holds what draw should
// have left; when it does not, the benchmark fails with the message it
// gives.
template <typename Draw, typename Check, typename Baseline>
void measureAgainstBaselines(benchmark::State& state, std::vector<uint8_t>& raster,
                             const std::vector<Span>& spans, const char* baselineName,
                             Baseline baseline, Draw draw, Check check) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  std::fill(raster.begin(), raster.end(), 0);
  uint8_t* base = raster.data();
  int64_t pixels = 0;
  for (const Span& s : spans) pixels += s.width;
  double drawTime = 0, memsetTime = 0, baselineTime = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    colour = uint8_t(colour * 5 + 1);  // never the same twice running
    const auto t0 = Clock::now();
    for (const Span& s : spans) std::memset(base + s.offset, colour, size_t(s.width));
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    if (baselineName) {
      baseline(base);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    draw(base, colour);
    benchmark::ClobberMemory();
    const auto t3 = Clock::now();
    memsetTime += seconds(t0, t1);
    baselineTime += seconds(t1, t2);
    drawTime += seconds(t2, t3);
    state.SetIterationTime(seconds(t2, t3));
  }
  const std::string failure = check(colour);
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["vs_memset"] = memsetTime > 0 ? drawTime / memsetTime : 0;
  if (baselineName) state.counters[baselineName] = baselineTime > 0 ? drawTime / baselineTime : 0;
  state.counters["pixels_per_call"] = double(pixels);
}

template <typename Draw, typename Check>
void measureAgainstMemset(benchmark::State& state, std::vector<uint8_t>& raster,
                          const std::vector<Span>& spans, Draw draw, Check check) {
  const auto noBaseline = [](uint8_t*) {};
  measureAgainstBaselines(state, raster, spans, nullptr, noBaseline, draw, check);
}
