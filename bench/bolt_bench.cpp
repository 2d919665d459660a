// A frame's think of 64 flying plasma shots (kind 11, straight, each laying
// its spark trail into the shared particle pool, ageing it, moving, testing
// what it touches and the ground) against moving as many records along
// their at rows and wrapping them, both in the same iteration. Reported
// time is the think's; in the same iteration:
//
//   vs_plain_move  the think's time over the plain move's
//   particles      the pool's particles in use after the last frame
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "actors/bolt.h"
#include "actors/boltflight.h"
#include "actors/particles.h"
#include "actors/registration.h"
#include "engine/kv.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "world/grid.h"
#include "world/objects.h"
#include "world/vectors.h"

namespace {

constexpr int32_t kShots = 64;
constexpr int32_t kFirst = 60;

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_FlyingBolts(benchmark::State& state) {
  if (KvOpenEngine("NullDevice", 0, 0, nullptr) != 1) {
    state.SkipWithError("the engine did not open");
    return;
  }
  soundEnabled = 0;
  networkGame = 0;
  playerCount = 1;
  frameDelta = 1.0f;
  std::memset(worldGrid, 0, sizeof worldGrid);
  resetWorldGrid();
  completeWorldGridEdges();
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();

  // The shots over the world, each in a cell of its own, facing their ways.
  GameObject* shots[kShots];
  for (int32_t k = 0; k < kShots; k++) {
    GameObject* b = &bolts[kFirst + k].object;
    KvRotateMatrix(b->frame, 0.0f, 1.0f, 0.0f, float(k * 37), kKvCombineReplace);
    KvTranslateMatrix(b->frame, float(k % 8) * 8.0f + 0.5f, 1.0f, float(k / 8) * 8.0f + 0.5f,
                      kKvCombinePost);
    bolts[kFirst + k].kind = 11;
    bolts[kFirst + k].damage = 15;
    b->speed = 0.1f;
    b->setBehaviour(b, kBoltMainBehaviour, kBoltStraight);
    shots[k] = b;
  }
  // The plain records: frames moved the same way.
  KvMatrix* plainFrames[kShots];
  float plainSpeeds[kShots];
  for (int32_t k = 0; k < kShots; k++) {
    plainFrames[k] = KvCreateMatrix();
    KvCopyMatrix(shots[k]->frame, plainFrames[k]);
    plainSpeeds[k] = shots[k]->speed;
  }

  double think = 0, plain = 0;
  for (auto _ : state) {
    // Never running out: the timer keeps its half (two points a frame).
    for (GameObject* b : shots) asBolt(b)->timer = 30.5f;
    const auto t0 = Clock::now();
    for (int32_t k = 0; k < kShots; k++) {
      KvMatrix* f = plainFrames[k];
      KvV3d p = alongOf(frameRow(f, 3), frameRow(f, 2), double(plainSpeeds[k]) * frameDelta);
      wrapPosition(&p);
      setFrameRow(f, 3, p);
    }
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (GameObject* b : shots) b->think(b);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    plain += seconds(t0, t1);
    think += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  state.SetItemsProcessed(state.iterations() * kShots);
  state.counters["vs_plain_move"] = plain > 0 ? think / plain : 0;
  state.counters["particles"] = countParticles(particlePool.mask);
  for (GameObject* b : shots)
    if (b->activity != kBoltStraight) state.SkipWithError("a shot stopped");

  for (KvMatrix* m : plainFrames) KvDestroyMatrix(m);
  resetAllObjects();
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
}
BENCHMARK(BM_FlyingBolts)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
