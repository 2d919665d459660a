// The play view of the sample level, drawn at 320 x 200 and 640 x 400
// through the program's own display stack on the headless back-ends, with
// the camera where the rig puts it at the level's start (the cockpit view),
// looking over the fjord. Reported time is the frame's (everything the view
// draws into the viewport raster, the display's panels with it; the present
// is not timed). In the same
// iteration, over the same view:
//
//   vs_clear        the frame over the viewport's own clear
//   vs_untextured   the frame over the same triangles drawn untextured (the
//                   terrain, backdrop and strip with their textures taken off)
//   vs_affine_pass  the frame over one unlit affine span pass over all of its
//                   pixels (a texel fetched and stored a pixel, coordinates
//                   stepped linearly along each row)
//   spans_share     the share of the frame spent in the device's draw
//                   operations (triangle set-up and spans): the frame less
//                   the same frame with draw operations that draw nothing
//   transform_share the rest: transform, clipping, culling and the walk
//   triangles       the triangles that reached the device
//
//   BM_PlayView/320, BM_PlayView/640
//
// The buildings of level 1 (the first the program plays), at 320 x 200,
// from the start (0) and looking over the first village from above its
// edge (1):
//
//   vs_without      the frame over the same frame with the buildings out of
//                   the view (their models and drawing hooks taken off)
//   hooks_share     the share of the frame spent in the buildings' pre- and
//                   post-render (skirts, arms, flames, glow, swaying)
//   buildings_drawn the buildings whose hooks ran
//
//   BM_PlayBuildings/0, BM_PlayBuildings/1
//
// The view's finish, in the same run:
//
//   BM_ShadowView/640   the chase view of the level's start with the terrain
//                       shadows on; vs_shadows_off is its ratio to the same
//                       frame with them off, shadow_entries the triangles
//                       the shadows were entered into
//   BM_FireEffect       one update and blit of a 128 x 128 fire effect;
//                       vs_lookup_copy is its ratio to a copy of as many
//                       bytes through a 256-entry table
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "actors/buildings.h"
#include "actors/registration.h"
#include "bench/benchplay.h"
#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "tools/samplelevels.h"
#include "tools/sampleterrain.h"
#include "tools/sampleworld.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/fire.h"
#include "world/grid.h"
#include "world/levels.h"
#include "world/shadows.h"
#include "world/terrain.h"
#include "world/view.h"

namespace {

using Clock = BenchClock;

// A level in play (level 0 unless asked) at the width, the camera placed.
struct Play : BenchPlay {
  bool at(int32_t width, int32_t level = 0) {
    if (!enter("play_bench", width, level)) return false;
    updateCamera();
    return true;
  }
};

Play& play() {
  static Play p;
  return p;
}

// Draw operations that draw nothing, and count what reaches them.
int32_t triangles = 0;
int32_t countOnly(KvPolygon*, int32_t) {
  triangles++;
  return 0;
}

struct DrawSlots {
  KvDrawFn draw[64];
  KvDrawFn depthTested[64];
};
DrawSlots takeDrawSlots() {
  DrawSlots saved;
  for (int32_t i = 0; i < 64; i++) {
    saved.draw[i] = kvEngine->device.draw[i];
    saved.depthTested[i] = kvEngine->device.drawDepthTested[i];
    kvEngine->device.draw[i] = countOnly;
    kvEngine->device.drawDepthTested[i] = countOnly;
  }
  return saved;
}
void giveDrawSlots(const DrawSlots& saved) {
  for (int32_t i = 0; i < 64; i++) {
    kvEngine->device.draw[i] = saved.draw[i];
    kvEngine->device.drawDepthTested[i] = saved.depthTested[i];
  }
}

// The textures of the view, taken off and put back.
struct Textures {
  std::vector<KvTexture*> cells;
  std::vector<std::pair<KvMaterial*, KvTexture*>> materials;
  KvTexture* hangar = nullptr;
};
void collectMaterials(KvClump* clump, Textures& t) {
  if (!clump) return;
  KvPointerArray* all = KvSnapshotClumpPolygons(clump);
  for (int32_t i = 0; all && i < all->count; i++) {
    KvMaterial* m = KvGetPolygonMaterial(static_cast<KvPolygon*>(all->items[i]));
    if (m && KvGetMaterialTexture(m)) t.materials.push_back({m, KvGetMaterialTexture(m)});
  }
  if (all) KvDestroyPointerArray(all);
}
Textures takeTextures() {
  Textures t;
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) {
      t.cells.push_back(cell.texture);
      cell.texture = nullptr;
    }
  t.hangar = hangarTexture;
  hangarTexture = nullptr;
  collectMaterials(backdropClump, t);
  for (auto& [m, texture] : t.materials) KvSetMaterialTexture(m, nullptr);
  return t;
}
void giveTextures(const Textures& t) {
  size_t i = 0;
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) cell.texture = t.cells[i++];
  hangarTexture = t.hangar;
  for (auto& [m, texture] : t.materials) KvSetMaterialTexture(m, texture);
}

// One unlit affine pass over a width x height picture from a 128 x 128
// texture, coordinates stepped along each row.
void affinePass(uint8_t* out, int32_t width, int32_t height, const uint8_t* texels) {
  for (int32_t y = 0; y < height; y++) {
    uint8_t* row = out + size_t(y) * size_t(width);
    uint32_t u = uint32_t(y) * 977u, v = uint32_t(y) << 15;
    const uint32_t du = 0x9E37u, dv = 0x1234u;
    for (int32_t x = 0; x < width; x++) {
      row[x] = texels[((v >> 9) & 0x3F80u) | ((u >> 16) & 0x7Fu)];
      u += du;
      v += dv;
    }
  }
}

void BM_PlayView(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  if (!play().at(width)) {
    state.SkipWithError("the sample level does not load");
    return;
  }
  const int32_t height = viewHeight;
  std::vector<uint8_t> texels(128 * 128), pass(size_t(width) * size_t(height));
  for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(1 + (i * 7 + (i >> 7) * 13) % 250);
  double frameTime = 0, clearTime = 0, plainTime = 0, bareTime = 0, affineTime = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    drawViewFrame();
    const auto t1 = Clock::now();
    if (beginViewportUpdate()) {
      KvClearCameraViewport(viewportCamera);
      endViewportUpdate();
    }
    const auto t2 = Clock::now();
    const Textures saved = takeTextures();
    const auto t3 = Clock::now();
    drawViewFrame();
    const auto t4 = Clock::now();
    giveTextures(saved);
    const DrawSlots slots = takeDrawSlots();
    triangles = 0;
    const auto t5 = Clock::now();
    drawViewFrame();
    const auto t6 = Clock::now();
    giveDrawSlots(slots);
    const auto t7 = Clock::now();
    affinePass(pass.data(), width, height, texels.data());
    benchmark::ClobberMemory();
    const auto t8 = Clock::now();
    frameTime += seconds(t0, t1);
    clearTime += seconds(t1, t2);
    plainTime += seconds(t3, t4);
    bareTime += seconds(t5, t6);
    affineTime += seconds(t7, t8);
    frames++;
    state.SetIterationTime(seconds(t0, t1));
  }
  if (frames == 0 || frameTime <= 0) return;
  state.counters["vs_clear"] = clearTime > 0 ? frameTime / clearTime : 0;
  state.counters["vs_untextured"] = plainTime > 0 ? frameTime / plainTime : 0;
  state.counters["vs_affine_pass"] = affineTime > 0 ? frameTime / affineTime : 0;
  state.counters["spans_share"] = (frameTime - bareTime) / frameTime;
  state.counters["transform_share"] = bareTime / frameTime;
  state.counters["triangles"] = triangles;
  state.counters["pixels"] = double(width) * height;
}
BENCHMARK(BM_PlayView)->Arg(320)->Arg(640)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The buildings' drawing hooks, timed.
double hookTime = 0;
int32_t hooksRun = 0;
int32_t timedPreRender(GameObject* object, int32_t flag) {
  const auto t0 = Clock::now();
  const int32_t r = buildingPreRender(object, flag);
  hookTime += seconds(t0, Clock::now());
  hooksRun++;
  return r;
}
void timedPostRender(GameObject* object) {
  const auto t0 = Clock::now();
  buildingPostRender(object);
  hookTime += seconds(t0, Clock::now());
}

struct Hidden {
  KvClump** clumps[kBuildingRecords];
};
Hidden hideBuildings() {
  Hidden h{};
  for (uint32_t i = 0; i < kBuildingRecords; i++) {
    h.clumps[i] = buildings[i].object.clumps;
    buildings[i].object.clumps = nullptr;
  }
  return h;
}
void showBuildings(const Hidden& h) {
  for (uint32_t i = 0; i < kBuildingRecords; i++) buildings[i].object.clumps = h.clumps[i];
}
void timeHooks(bool on) {
  for (BuildingObject& b : buildings) {
    b.object.preRender = on ? timedPreRender : buildingPreRender;
    b.object.postRender = on ? timedPostRender : buildingPostRender;
  }
}

void BM_PlayBuildings(benchmark::State& state) {
  if (!play().at(320, 1)) {
    state.SkipWithError("the sample level does not load");
    return;
  }
  if (state.range(0) == 1) {
    // Over the first village, from the edge of its flat ground.
    const SamplePoint v = sampleLand(1).villages[0];
    KvV3d eye{float(v[0] - 3.0), 0.0f, float(v[1] - 3.0)};
    snapToTerrain(&eye);
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, eye.x, eye.y + 1.2f, eye.z);
    KvPointCamera(viewportCamera, 1.0f, -0.35f, 1.0f);
    setCameraPositionCache(eye.x, eye.y + 1.2f, eye.z);
  }
  double withTime = 0, withoutTime = 0, hooks = 0;
  int32_t drawn = 0;
  timeHooks(true);
  for (auto _ : state) {
    hookTime = 0;
    hooksRun = 0;
    const auto t0 = Clock::now();
    drawViewFrame();
    const auto t1 = Clock::now();
    hooks += hookTime;
    drawn = hooksRun;
    const Hidden hidden = hideBuildings();
    const auto t2 = Clock::now();
    drawViewFrame();
    const auto t3 = Clock::now();
    showBuildings(hidden);
    withTime += seconds(t0, t1);
    withoutTime += seconds(t2, t3);
    state.SetIterationTime(seconds(t0, t1));
  }
  timeHooks(false);
  if (withTime <= 0) return;
  state.counters["vs_without"] = withoutTime > 0 ? withTime / withoutTime : 0;
  state.counters["hooks_share"] = hooks / withTime;
  state.counters["buildings_drawn"] = drawn;
}
BENCHMARK(BM_PlayBuildings)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ShadowView(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  if (!play().at(width)) {
    state.SkipWithError("the sample level does not load");
    return;
  }
  setViewMode(kViewChase);
  for (int32_t i = 0; i < 30; i++) updateCamera();
  const uint8_t kept = shadowsOn;
  double onTime = 0, offTime = 0;
  int32_t entries = 0;
  for (auto _ : state) {
    shadowsOn = 1;
    const auto t0 = Clock::now();
    drawViewFrame();
    const auto t1 = Clock::now();
    entries = shadowEntryCount;
    endShadowFrame();
    shadowsOn = 0;
    const auto t2 = Clock::now();
    drawViewFrame();
    const auto t3 = Clock::now();
    onTime += seconds(t0, t1);
    offTime += seconds(t2, t3);
    state.SetIterationTime(seconds(t0, t1));
  }
  shadowsOn = kept;
  setViewMode(kViewCockpit);
  state.counters["vs_shadows_off"] = offTime > 0 ? onTime / offTime : 0;
  state.counters["shadow_entries"] = entries;
}
BENCHMARK(BM_ShadowView)->Arg(640)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FireEffect(benchmark::State& state) {
  if (!play().ready && !play().start("play_bench")) {
    state.SkipWithError("the program does not start");
    return;
  }
  KvRaster* raster = KvCreateRaster(128, 128, 8);
  FireEffect* effect = raster ? createFireEffect(raster, 0, 0, 128, 128, kFireScheme) : nullptr;
  if (!effect) {
    state.SkipWithError("no effect");
    if (raster) KvDestroyRaster(raster);
    return;
  }
  for (int32_t i = 0; i < kFireWarmUpSteps; i++) updateFireEffect(effect->heat, 128, 128, 128);
  std::vector<uint8_t> from(128 * 128), to(128 * 128);
  uint8_t table[256];
  for (int32_t i = 0; i < 256; i++) table[i] = uint8_t(255 - i);
  for (size_t i = 0; i < from.size(); i++) from[i] = uint8_t(i * 31 + (i >> 7));
  double fireTime = 0, copyTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    updateFireEffect(effect->heat, 128, 128, 128);
    blitFireEffect(effect);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (size_t i = 0; i < from.size(); i++) to[i] = table[from[i]];
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    fireTime += seconds(t0, t1);
    copyTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  benchmark::DoNotOptimize(to.data());
  state.counters["vs_lookup_copy"] = copyTime > 0 ? fireTime / copyTime : 0;
  destroyFireEffect(effect);
  KvDestroyRaster(raster);
}
BENCHMARK(BM_FireEffect)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (play().ready) {
    releaseplay();
    shutDown();
    std::error_code ignored;
    if (chdir("/") == 0 && !play().directory.empty())
      std::filesystem::remove_all(play().directory, ignored);
  }
  return 0;
}
