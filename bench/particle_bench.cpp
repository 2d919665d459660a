// A full particle pool spawned, aged and drawn into a 320 x 200 camera of
// the Windows display device on the headless screen, against a plain loop
// that writes the same pixels the drawing wrote, both in the same
// iteration. Reported time is the pool's (spawn, age, draw); in the same
// iteration:
//
//   vs_plain_pixels  the pool's time over the plain loop's
//   spawn_share      the share of the pool's time spent spawning
//   age_share        ... ageing (updateParticles)
//   draw_share       ... drawing (the engine's transform of the 256
//                    vertices and the drawer's blocks)
//   pixels           the pixels the drawing wrote
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "actors/particles.h"
#include "bench/headless_engine.h"
#include "engine/kv.h"
#include "shell/clock.h"
#include "shell/screen.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 200;

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The 256 particles each at its own point of a 16 x 16 grid over the view,
// from 0.2 to 1.2 units deep (all three block sizes).
void spawnAll(uint32_t* mask) {
  for (int32_t k = 0; k < kParticles; k++) {
    const double depth = 0.2 + (k % 7) / 6.0;
    KvV3d at{float(depth * 0.75 * ((k % 16) / 7.5 - 1.0)),
             float(depth * 0.45 * ((k / 16) / 7.5 - 1.0)), float(-depth)};
    spawnParticles(mask, &at, 1, kParticleBurst, uint32_t(16 + k % 200));
  }
}

void BM_ParticlePool(benchmark::State& state) {
  if (!openHeadlessEngine(state, kWidth, kHeight)) return;
  KvCamera* camera = KvCreateCamera(kWidth, kHeight, nullptr);
  KvSetCameraViewport(camera, 0, 0, kWidth, kHeight);
  KvSetCameraViewwindow(camera, 0.8f, 0.5f);
  KvSetCameraNearClipping(camera, 0.05f);
  KvSetCameraFarClipping(camera, 100);
  viewportCamera = camera;
  KvRaster* raster = KvGetCameraRaster(camera);
  uint8_t* pixels = raster ? KvLockRasterPixels(raster) : nullptr;
  if (!pixels || !buildParticlePool()) {
    closeHeadlessEngine();
    state.SkipWithError("no raster or no pool");
    return;
  }
  // Rows may run upwards in memory (a negative stride).
  const int64_t stride = KvGetRasterStride(raster);
  frameDelta = 1.0f;

  // The pixels one drawing writes: the plain loop writes them again.
  uint32_t mask[kParticleWords] = {};
  const auto draw = [&] {
    KvBeginCameraUpdate(camera, 0);
    drawParticles(mask);
    KvEndCameraUpdate(camera);
  };
  const auto at = [&](int32_t x, int32_t y) { return pixels + int64_t(y) * stride + x; };
  for (int32_t y = 0; y < kHeight; y++)
    for (int32_t x = 0; x < kWidth; x++) *at(x, y) = 0;
  spawnAll(mask);
  draw();
  std::vector<uint8_t*> written;
  for (int32_t y = 0; y < kHeight; y++)
    for (int32_t x = 0; x < kWidth; x++)
      if (*at(x, y)) written.push_back(at(x, y));
  releaseParticles(mask);

  double pool = 0, plain = 0, spawning = 0, ageing = 0, drawing = 0;
  uint8_t colour = 1;
  for (auto _ : state) {
    colour = uint8_t(colour * 5 + 1);
    const auto t0 = Clock::now();
    for (uint8_t* pixel : written) *pixel = colour;
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    spawnAll(mask);
    const auto t2 = Clock::now();
    updateParticles(mask, 0.0012773437f);
    const auto t3 = Clock::now();
    draw();
    benchmark::ClobberMemory();
    const auto t4 = Clock::now();
    releaseParticles(mask);
    plain += seconds(t0, t1);
    spawning += seconds(t1, t2);
    ageing += seconds(t2, t3);
    drawing += seconds(t3, t4);
    pool += seconds(t1, t4);
    state.SetIterationTime(seconds(t1, t4));
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
  state.counters["vs_plain_pixels"] = plain > 0 ? pool / plain : 0;
  state.counters["spawn_share"] = pool > 0 ? spawning / pool : 0;
  state.counters["age_share"] = pool > 0 ? ageing / pool : 0;
  state.counters["draw_share"] = pool > 0 ? drawing / pool : 0;
  state.counters["pixels"] = double(written.size());
  if (written.empty()) state.SkipWithError("the drawing wrote nothing");
  freeParticlePool();
  viewportCamera = nullptr;
  closeHeadlessEngine();
}
BENCHMARK(BM_ParticlePool)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
