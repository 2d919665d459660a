// A frame's think of all 45 humans of a test level (tools/humanvillages.h:
// three villages, each with its beacon and a tribe of twelve workers and
// three fighters, and collectables lying about them to gather). The tribes are made by the level's own creation and left to live
// for a while first, so that the measured frame has workers walking the
// routes to items, searching for the next one and dragging their trails
// home, and fighters looking for something to fight. Every iteration starts
// from that same moment (the records, their frames, the cells and the
// generator put back, untimed). Reported time is the think's; in the same
// iteration:
//
//   vs_plain_move  the think's time over a plain loop moving each of the
//                  45 records' positions by its facing times its speed
//   walking        the humans walking (activity 2) after the measured frame
//   gathering      of them, the workers gathering (behaviour 0)
//   going_home     and the humans on their way home (behaviour 3)
//   trails         the collectables held in trails
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "actors/collectable.h"
#include "actors/human.h"
#include "actors/humansteps.h"
#include "actors/registration.h"
#include "engine/kv.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/random.h"
#include "tools/humanvillages.h"
#include "world/cities.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/vectors.h"

namespace {

constexpr int32_t kLivedFrames = 200;

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// What a frame changes, kept to put back before each measured frame.
struct Moment {
  std::vector<HumanObject> humanRecords;
  std::vector<KvMatrix> humanFrames;
  std::vector<CollectableObject> items;
  std::vector<KvMatrix> itemFrames;
  std::vector<WorldCell> cells;
  BsdRandomState random;
  GameObject* nearest;

  void keep() {
    humanRecords.assign(humans, humans + kHumanRecords);
    items.assign(collectables, collectables + kCollectableRecords);
    humanFrames.clear();
    itemFrames.clear();
    for (const HumanObject& h : humans) humanFrames.push_back(*h.object.frame);
    for (const CollectableObject& c : collectables) itemFrames.push_back(*c.object.frame);
    cells.assign(&worldGrid[0][0], &worldGrid[0][0] + sizeof worldGrid / sizeof worldGrid[0][0]);
    random = bsdRandomState;
    nearest = nearestHuman;
  }
  void restore() const {
    for (int32_t i = 0; i < kHumanRecords; i++) {
      humans[i] = humanRecords[size_t(i)];
      *humans[i].object.frame = humanFrames[size_t(i)];
    }
    for (uint32_t i = 0; i < kCollectableRecords; i++) {
      collectables[i] = items[size_t(i)];
      *collectables[i].object.frame = itemFrames[size_t(i)];
    }
    std::memcpy(&worldGrid[0][0], cells.data(), cells.size() * sizeof cells[0]);
    bsdRandomState = random;
    nearestHuman = nearest;
  }
};

void thinkAll() {
  for (HumanObject& h : humans)
    if (h.object.activity != 0 && h.object.think) h.object.think(&h.object);
}

void BM_HumansThink(benchmark::State& state) {
  if (KvOpenEngine("NullDevice", 0, 0, nullptr) != 1) {
    state.SkipWithError("the engine did not open");
    return;
  }
  soundEnabled = 0;
  networkGame = 0;
  playerCount = 1;
  frameDelta = 1.0f;
  gameClock = 100.0;
  bsdSrandom(3);
  std::memset(worldGrid, 0, sizeof worldGrid);
  resetWorldGrid();
  completeWorldGridEdges();
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();

  makeHumanVillages();
  for (int32_t k = 0; k < kLivedFrames; k++) {
    gameClock += 1.0;
    thinkAll();
  }
  gameClock += 1.0;
  Moment start;
  start.keep();

  // The plain records: the same frames and speeds, moved along their at rows.
  std::vector<KvMatrix> plainFrames(start.humanFrames);
  std::vector<float> plainSpeeds;
  for (const HumanObject& h : humans) plainSpeeds.push_back(h.object.speed);

  double think = 0, plain = 0;
  int32_t walking = 0, trails = 0;
  for (auto _ : state) {
    start.restore();
    const auto t0 = Clock::now();
    for (int32_t k = 0; k < kHumanRecords; k++) {
      KvMatrix* f = &plainFrames[size_t(k)];
      KvV3d p =
          alongOf(frameRow(f, 3), frameRow(f, 2), double(plainSpeeds[size_t(k)]) * frameDelta);
      wrapPosition(&p);
      setFrameRow(f, 3, p);
    }
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    thinkAll();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    plain += seconds(t0, t1);
    think += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  walking = trails = 0;
  int32_t gathering = 0, goingHome = 0;
  for (const HumanObject& h : humans) {
    gathering += h.object.behaviour == kHumanGather;
    goingHome += h.object.behaviour == kHumanReturnHome;
    walking += h.object.activity == 2;
    trails += h.trailCount;
  }
  state.SetItemsProcessed(state.iterations() * kHumanRecords);
  state.counters["vs_plain_move"] = plain > 0 ? think / plain : 0;
  state.counters["walking"] = walking;
  state.counters["trails"] = trails;
  state.counters["gathering"] = gathering;
  state.counters["going_home"] = goingHome;
  if (walking == 0) state.SkipWithError("nobody walks");

  resetAllObjects();
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
}
BENCHMARK(BM_HumansThink)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
