// The engine on the Windows display device over the headless screen, at 8
// bits per pixel, as the benchmarks that render open it; and a camera over
// the whole screen.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/kv.h"
#include "platform/screen.h"

// true, or false with the benchmark skipped (and nothing left open).
inline bool openHeadlessEngine(benchmark::State& state, int32_t width, int32_t height) {
  if (!screenOpen(width, height, 8, "bench", "headless")) {
    state.SkipWithError("no headless screen");
    return false;
  }
  KvOptionPair pair = {1004, 8};
  if (KvOpenEngine("MSWindows", 0, 1, &pair) != 1) {
    screenClose();
    state.SkipWithError("the engine did not open");
    return false;
  }
  return true;
}

inline void closeHeadlessEngine() {
  KvCloseEngine();
  screenClose();
}
