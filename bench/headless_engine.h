// What the benchmarks that render through the engine share: the headless
// screen at 8 bits per pixel with the engine open on the Windows display
// device, and for those that draw a scene, the depth buffer on (as the game
// has it) and a camera over the whole view seeing x/z in -0.8..0.8 and y/z
// in -0.5..0.5, from 0.5 to 200 units away.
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

// The camera, or null (the benchmark is then skipped with the reason).
inline KvCamera* openHeadlessView(benchmark::State& state, int32_t width, int32_t height) {
  if (!openHeadlessEngine(state, width, height)) return nullptr;
  KvControlDevice(7, 1, 0, 0);  // depth buffer on
  KvCamera* camera = KvCreateCamera(width, height, nullptr);
  KvSetCameraViewport(camera, 0, 0, width, height);
  KvSetCameraViewwindow(camera, 0.8f, 0.5f);
  KvSetCameraNearClipping(camera, 0.5f);
  KvSetCameraFarClipping(camera, 200);
  return camera;
}

inline void closeHeadlessView() { closeHeadlessEngine(); }
