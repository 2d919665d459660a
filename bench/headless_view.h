// What the benchmarks that render through the engine share: the headless
// screen, the engine open on the Windows display device with its depth
// buffer (as the game has it), and a camera over the whole view seeing
// x/z in -0.8..0.8 and y/z in -0.5..0.5, from 0.5 to 200 units away.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/kv.h"
#include "platform/screen.h"

// The camera, or null (the benchmark is then skipped with the reason).
inline KvCamera* openHeadlessView(benchmark::State& state, int32_t width, int32_t height) {
  if (!screenOpen(width, height, 8, "bench", "headless")) {
    state.SkipWithError("no headless screen");
    return nullptr;
  }
  KvOptionPair pair = {1004, 8};
  if (KvOpenEngine("MSWindows", 0, 1, &pair) != 1) {
    screenClose();
    state.SkipWithError("the engine did not open");
    return nullptr;
  }
  KvControlDevice(7, 1, 0, 0);  // depth buffer on
  KvCamera* camera = KvCreateCamera(width, height, nullptr);
  KvSetCameraViewport(camera, 0, 0, width, height);
  KvSetCameraViewwindow(camera, 0.8f, 0.5f);
  KvSetCameraNearClipping(camera, 0.5f);
  KvSetCameraFarClipping(camera, 200);
  return camera;
}

inline void closeHeadlessView() {
  KvCloseEngine();
  screenClose();
}
