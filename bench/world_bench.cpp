// The collision walk of 500 objects, spread over the world and crowded into
// four cells, against a plain loop that adds each object's velocity to its
// position, timed in the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "world/grid.h"
#include "world/motion.h"
#include "world/objects.h"

namespace {

constexpr int32_t kObjects = 500;
constexpr size_t kListCapacity = kObjects + 1;

struct Crowd {
  std::vector<KvMatrix> frames;
  std::vector<GameObject> objects;
  std::vector<KvV3d> positions, velocities;
};

// Creatures of a few families, each a sphere of 0.1 facing along z with a
// speed, linked into the cells under them. spread: over the whole world;
// otherwise inside the 2 by 2 cells around (20, 20).
void build(Crowd& crowd, bool spread) {
  std::memset(worldGrid, 0, sizeof worldGrid);
  resetWorldGrid();
  completeWorldGridEdges();
  crowd.frames.assign(kObjects, KvMatrix{});
  crowd.objects.assign(kObjects, GameObject{});
  const uint32_t families[] = {kTypeBirds, kTypeHuman, kTypeSoldier, kTypeSpider};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65536.0f;
  };
  for (int32_t i = 0; i < kObjects; i++) {
    KvMatrix& frame = crowd.frames[i];
    frame.m[0][0] = frame.m[1][1] = frame.m[2][2] = frame.m[3][3] = 1.0f;
    const float x = spread ? next() * 64.0f : 19.0f + next() * 2.0f;
    const float z = spread ? next() * 64.0f : 19.0f + next() * 2.0f;
    GameObject& o = crowd.objects[i];
    o.frame = &frame;
    o.typeCode = families[i % 4];
    o.radius = 0.1f;
    o.speed = 0.05f;
    setObjectPosition(&o, KvV3d{x, 1.0f, z});
    linkObjectToCell(nullptr, &o);
    crowd.positions.push_back(objectPosition(&o));
    crowd.velocities.push_back(KvV3d{0.0f, 0.0f, o.speed});
  }
}

void BM_MoveObjectWithCollision(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  Crowd crowd;
  build(crowd, state.range(0) != 0);
  std::vector<GameObject*> hits(kListCapacity);
  double moveTime = 0, plainTime = 0;
  int64_t touched = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int32_t i = 0; i < kObjects; i++) {
      KvV3d& p = crowd.positions[i];
      const KvV3d& v = crowd.velocities[i];
      p.x += v.x;
      p.y += v.y;
      p.z += v.z;
    }
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (GameObject& o : crowd.objects) {
      moveObjectWithCollision(&o, kTypeEveryFamily, hits.data(), kListCapacity);
      benchmark::DoNotOptimize(hits[0]);
    }
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    plainTime += seconds(t0, t1);
    moveTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  for (GameObject& o : crowd.objects) {
    moveObjectWithCollision(&o, kTypeEveryFamily, hits.data(), kListCapacity);
    for (GameObject** h = hits.data(); *h; h++) touched++;
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.counters["vs_plain_loop"] = plainTime > 0 ? moveTime / plainTime : 0;
  state.counters["hits_per_object"] = double(touched) / kObjects;
}
// 1: spread over the world; 0: crowded into four cells.
BENCHMARK(BM_MoveObjectWithCollision)->Arg(1)->Arg(0)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
