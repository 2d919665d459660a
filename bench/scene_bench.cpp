// A frame of 1,000 small cubes rendered as a scene (filing, the tree walk
// back to front and the draw list, then every clump) against the same cubes
// rendered one by one with KvRenderClump, both in the same iteration,
// through the Windows display device onto the headless screen, the camera
// moving a little every frame. Reported time is the scene's;
// "vs_one_by_one" is the scene's time over the one-by-one frame's (1.0: the
// walk costs nothing).
//
//   BM_RenderScene/T/M   T 0: the cubes are square to the axes, and the
//                        tree separates every one of them; T 1: each is
//                        turned its own way, and filing leaves about half
//                        of them in depth groups (their rectangles, depth
//                        clears and depth-tested drawing are then part of
//                        the scene's time).
//                        M 0: nothing moves, the tree stays as it was
//                        filed; M 1: every tenth cube is placed again (and
//                        turned, with T 1) each frame and filed anew.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/headless_engine.h"
#include "engine/kv.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 200;
constexpr int32_t kColumns = 40, kRows = 25;  // 1,000 cubes

// A cube of side 0.5 centred on the origin, its faces wound counter-
// clockwise seen from outside.
KvClump* cube(KvMaterial* material) {
  KvClump* c = KvCreateClump(8, 6);
  for (int i = 0; i < 8; i++)
    KvAddClumpVertex(c, (i & 1) ? 0.25f : -0.25f, (i & 2) ? 0.25f : -0.25f,
                     (i & 4) ? 0.25f : -0.25f);
  static const int32_t faces[6][4] = {{5, 6, 8, 7}, {2, 1, 3, 4}, {2, 4, 8, 6},
                                      {1, 5, 7, 3}, {3, 7, 8, 4}, {1, 2, 6, 5}};
  for (const auto& f : faces) {
    int32_t corners[4] = {f[0], f[1], f[2], f[3]};
    KvSetPolygonMaterial(KvAddClumpPolygon(c, 4, corners), material);
  }
  return c;
}

void place(KvClump* clump, float x, float y, float z, float degrees) {
  KvMatrix* m = KvCreateMatrix();
  KvRotateMatrix(m, 0.3f, 1, 0.2f, degrees, 1);
  KvTranslateMatrix(m, x, y, z, 3);
  KvTransformClump(clump, m, 1);
  KvDestroyMatrix(m);
}

void BM_RenderScene(benchmark::State& state) {
  const bool turned = state.range(0) != 0;
  const bool moving = state.range(1) != 0;
  KvCamera* camera = openHeadlessView(state, kWidth, kHeight);
  if (!camera) return;
  KvLight* light = KvCreateLight(1, 0.4f, -1.0f, -0.6f, 0.8f);
  KvMaterial* material = KvCreateMaterial();
  KvSetMaterialColor(material, 0.8f, 0.5f, 0.3f);

  // A wall of cubes 30 to 40 units away, staggered in depth, over most of
  // the view; the same clumps are in the scene and in the list.
  KvScene* scene = KvCreateScene();
  KvAddLightToScene(scene, light);
  std::vector<KvClump*> cubes;
  for (int32_t row = 0; row < kRows; row++)
    for (int32_t column = 0; column < kColumns; column++) {
      KvClump* c = cube(material);
      place(c, -19.5f + float(column), -12 + float(row),
            -30.0f - float((row * 7 + column * 3) % 10),
            turned ? float(row * kColumns + column) : 0.0f);
      KvAddClumpToScene(scene, c);
      cubes.push_back(c);
    }

  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  // The camera sways a little before every frame, as the game's does, so
  // that neither frame finds the vertices still transformed for its view.
  int64_t sway = 0;
  const auto frame = [camera, &sway](auto draw) {
    KvSetCameraPosition(camera, 0.01f * float(sway++ % 8), 0, 0);
    KvBeginCameraUpdate(camera, 0);
    draw();
    KvEndCameraUpdate(camera);
  };
  double sceneTime = 0, oneByOneTime = 0;
  int64_t frames = 0;
  bool failed = false;
  for (auto _ : state) {
    if (moving) {
      // Every tenth cube is placed again: its node is filed anew.
      for (size_t i = size_t(frames % 10); i < cubes.size(); i += 10) {
        KvV3d at;
        KvGetClumpPosition(cubes[i], &at);
        place(cubes[i], at.x, at.y, at.z, turned ? float(frames + int64_t(i)) : 0.0f);
      }
    }
    const auto t0 = Clock::now();
    frame([&] {
      for (KvClump* c : cubes) KvRenderClump(c);
    });
    const auto t1 = Clock::now();
    frame([&] { failed |= KvRenderScene(scene) != scene; });
    const auto t2 = Clock::now();
    oneByOneTime += seconds(t0, t1);
    sceneTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
    frames++;
  }
  if (failed) state.SkipWithError("the scene did not render");
  state.SetItemsProcessed(state.iterations() * int64_t(cubes.size()));
  state.counters["vs_one_by_one"] = oneByOneTime > 0 ? sceneTime / oneByOneTime : 0;
  KvDestroyMaterial(material);
  closeHeadlessView();
}
BENCHMARK(BM_RenderScene)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
