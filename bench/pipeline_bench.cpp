// The whole pipeline on small and middling textured triangles, against the
// same pixels drawn as one full-screen span pass, both timed in the same
// iteration on a 640 x 400 view (the game's larger play size) through the
// Windows display device onto the headless screen.
//
// The pipeline frame renders one clump: a grid of textured, facet-lit,
// opaque triangles that tiles the view's middle (632 x 392 or 620 x 380
// pixels) facing the camera, each cell two triangles, lit by one light; the
// camera sways a little every frame, so the vertices are transformed and the
// triangles culled, fanned, set up and spanned every time. The span pass draws the
// same rectangle with the same span loop (facet-lit, one texel a pixel) in
// one call: what those pixels cost without any triangle.
//
//   BM_Pipeline/P          P: the triangles' size in pixels, 32 (8 x 8 cells,
//                          7,742 triangles) or 200 (20 x 20 cells, 1,178
//                          triangles)
//   BM_PipelineNoSpans/P   the same frame with the triangles' span code
//                          drawing nothing: the transform, culling, fan and
//                          set-ups alone
//
// Reported time is the pipeline frame's. "vs_span_pass" is its time over the
// span pass's (1.0: the triangles cost nothing beyond their pixels);
// "ns_per_triangle" is the pipeline's time beyond the span pass, per
// triangle (without spans: the whole frame's, per triangle); "triangles"
// the count drawn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/headless_engine.h"
#include "engine/kv.h"
#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/spanstate.h"
#include "engine/rasteriser/tables.h"
#include "engine/rasteriser/textured.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 400;
// The camera sees x/z in -0.8..0.8 and y/z in -0.5..0.5; the grid lies at
// this distance, where a pixel is 2 x 0.8 x kDistance / kWidth units.
constexpr float kDistance = 10.0f;
constexpr float kUnitsPerPixel = 2.0f * 0.8f * kDistance / float(kWidth);

struct Grid {
  int32_t cell;           // pixels per cell side
  int32_t columns, rows;  // cells
  int32_t left, top;      // the grid's first pixel
};

Grid gridOf(int32_t trianglePixels) {
  const int32_t cell = trianglePixels <= 32 ? 8 : 20;
  Grid g{cell, (kWidth - 8) / cell, (kHeight - 8) / cell, 0, 0};
  g.left = (kWidth - g.columns * cell) / 2;
  g.top = (kHeight - g.rows * cell) / 2;
  return g;
}

// The grid clump: vertices on the pixel lattice of its cells, texture
// coordinates of one texel a pixel, two counter-clockwise triangles a cell.
KvClump* gridClump(const Grid& g, KvMaterial* material) {
  const int32_t across = g.columns + 1, down = g.rows + 1;
  KvClump* clump = KvCreateClump(across * down, 2 * g.columns * g.rows);
  for (int32_t j = 0; j < down; j++)
    for (int32_t i = 0; i < across; i++) {
      const int32_t px = g.left + i * g.cell, py = g.top + j * g.cell;
      const int32_t index =
          KvAddClumpVertex(clump, (float(px) - kWidth / 2) * kUnitsPerPixel,
                           (kHeight / 2 - float(py)) * kUnitsPerPixel, -kDistance);
      KvSetVertexTextureCoordinates(clump, index, float(px) / 128.0f, float(py) / 128.0f);
    }
  for (int32_t j = 0; j < g.rows; j++)
    for (int32_t i = 0; i < g.columns; i++) {
      const int32_t a = 1 + j * across + i, b = a + 1, c = a + across, d = c + 1;
      int32_t first[3] = {a, c, d}, second[3] = {a, d, b};
      KvSetPolygonMaterial(KvAddClumpPolygon(clump, 3, first), material);
      KvSetPolygonMaterial(KvAddClumpPolygon(clump, 3, second), material);
    }
  return clump;
}

// The texture: 128 x 128 texels of a pattern without transparent ones.
KvTexture* patternTexture() {
  KvRaster* raster = KvCreateRaster(128, 128, 8);
  if (!raster) return nullptr;
  uint8_t* texels = KvLockRasterPixels(raster);
  const int32_t stride = KvGetRasterStride(raster);
  for (int32_t v = 0; v < 128; v++)
    for (int32_t u = 0; u < 128; u++) texels[v * stride + u] = uint8_t(16 + (u * 7 + v * 3) % 200);
  KvUnlockRasterPixels(raster, texels);
  return KvCreateTexture(raster);
}

// The span pass: the grid's rectangle in one call of the span loop the
// triangles use, one texel a pixel, at the facet level of the first one.
void spanPass(const Grid& g, const KvMaterial* material, int32_t level) {
  KvSpanState& s = kvSpanState;
  s.rowAddress = kvRasteriserState.rowTable[g.top];
  s.rowPitch = kvRasteriserState.rowPitch;
  s.leftX = KvIntegerToFixed(g.left);
  s.rightX = KvIntegerToFixed(g.left + g.columns * g.cell);
  s.leftStep = s.rightStep = 0;
  s.lineCount = g.rows * g.cell;
  s.texelBase = material->texture->texels;
  s.shadeRow = KvShadeRow(kvShadeTable, level);
  const int32_t texel = 0x10000 / 128;
  s.firstValue = KvPackTextureCoordinates(g.left * texel, g.top * texel);
  s.firstLineStep = KvPackTextureCoordinates(0, texel);
  s.firstPixelStep = KvPackTextureCoordinates(texel, 0);
  KvSpanFacetLit(&s);
}

// The textured facet-lit painter's driver with span code that draws
// nothing: the set-up of KvDrawFacetLitTriangle, whole.
void noSpans(KvSpanState* s) { s->lineCount = 0; }
void setUpOnly(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<noSpans>(a, b, c, KvTexelPart(p), KvPackedUvChannel(), KvFacetShadePart(p));
}
int32_t drawSetUpsOnly(KvPolygon* polygon, int32_t backFace) {
  KvFanPolygon(polygon, backFace, setUpOnly);
  return 0;
}

void measure(benchmark::State& state, bool spans) {
  const Grid g = gridOf(int32_t(state.range(0)));
  KvCamera* camera = openHeadlessView(state, kWidth, kHeight);
  if (!camera) return;
  KvScene* scene = KvCreateScene();
  KvLight* light = KvCreateLight(1, 0.3f, -0.4f, -1.0f, 0.8f);
  KvAddLightToScene(scene, light);
  KvMaterial* material = KvCreateMaterial();
  KvTexture* texture = patternTexture();
  KvSetMaterialTexture(material, texture);
  KvSetMaterialLightSampling(material, kKvFacetLit);
  KvSetMaterialTextureModes(material, kKvMaterialLit);
  KvSetMaterialSurface(material, 0.4f, 0.6f, 0.0f);
  // Drawn in list order, as a model of non-overlapping faces may be: no
  // depth buffer for the span pass to leave out.
  KvClump* clump = gridClump(g, material);
  KvSetClumpFlags(clump, 0);
  KvAddClumpToScene(scene, clump);
  const int64_t triangles = 2 * int64_t(g.columns) * g.rows;
  constexpr int32_t kTexturedFacet = 20;  // the render index of the material
  const KvDrawFn drawn = kvEngine->device.draw[kTexturedFacet];
  if (!spans) kvEngine->device.draw[kTexturedFacet] = drawSetUpsOnly;

  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  double pipelineTime = 0, spanTime = 0;
  int64_t sway = 0;
  int32_t level = 0;
  for (auto _ : state) {
    // The sway is smaller than a pixel's fraction at the grid: the same
    // pixels every frame, the vertices transformed anew.
    KvSetCameraPosition(camera, 0.0001f * float(sway++ % 8), 0, 0);
    KvBeginCameraUpdate(camera, 0);
    const auto t0 = Clock::now();
    KvRenderClump(clump);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    KvEndCameraUpdate(camera);
    level = KvFixedInteger(uint32_t(KvGetClumpPolygon(clump, 1)->colour[0]));
    KvBeginCameraUpdate(camera, 0);
    const auto t2 = Clock::now();
    spanPass(g, material, level);
    benchmark::ClobberMemory();
    const auto t3 = Clock::now();
    KvEndCameraUpdate(camera);
    pipelineTime += seconds(t0, t1);
    spanTime += seconds(t2, t3);
    state.SetIterationTime(seconds(t0, t1));
  }
  const int64_t frames = state.iterations();
  state.counters["vs_span_pass"] = spanTime > 0 ? pipelineTime / spanTime : 0;
  const double beyond = spans ? pipelineTime - spanTime : pipelineTime;
  state.counters["ns_per_triangle"] = frames > 0 ? beyond * 1e9 / double(frames * triangles) : 0;
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(frames * triangles);
  kvEngine->device.draw[kTexturedFacet] = drawn;
  KvDestroyClump(clump);
  KvDestroyMaterial(material);
  closeHeadlessView();
}
void BM_Pipeline(benchmark::State& state) { measure(state, true); }
BENCHMARK(BM_Pipeline)->Arg(32)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PipelineNoSpans(benchmark::State& state) { measure(state, false); }
BENCHMARK(BM_PipelineNoSpans)->Arg(32)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
