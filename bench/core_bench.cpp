// The table square root against the processor's, over the same inputs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/kv.h"

static std::vector<float> inputs() {
  std::vector<float> v;
  // Evenly spaced from 0.37 to about 1515.5 (4096 * 0.37), so neither root is ever given zero or a
  // negative.
  for (int i = 1; i <= 4096; i++) v.push_back(float(i) * 0.37f);
  return v;
}

static void BM_KvSqrt(benchmark::State& state) {
  // Opened ahead of the timed loop, so the set-up is not measured.
  KvOpenSqrtTables();
  std::vector<float> in = inputs();
  for (auto _ : state)
    for (float& x : in) benchmark::DoNotOptimize(KvSqrt(&x));
  state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_KvSqrt);

static void BM_StdSqrtBaseline(benchmark::State& state) {
  std::vector<float> in = inputs();
  // Without DoNotOptimize the unused roots could be dropped and an empty loop timed.
  for (auto _ : state)
    for (float& x : in) benchmark::DoNotOptimize(std::sqrt(x));
  // Counts single roots, 4096 a pass, as above, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_StdSqrtBaseline);

BENCHMARK_MAIN();
