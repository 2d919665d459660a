// The perspective textured triangles over a 640 x 480 8-bit raster, against
// memset and against a plain affine lookup loop over the identical spans,
// all three timed in the same iteration. Reported time is the routine's
// (set-ups included); items are pixels; "vs_memset" and "vs_plain" are its
// time over memset's and over the plain loop's (one texel fetch and one
// store a pixel, the coordinates stepped linearly between the exact ends of
// each span: the cost of an affine mapper on the same pixels).
// "share_log" is the share of the drawn lines that took the log-stepped
// path.
//
//   BM_Perspective<family>Quad    one quad covering the raster, every
//                                 vertex at the same depth: linear spans
//   BM_Perspective<family>Floor   one quad of a floor receding to the
//                                 horizon, seen from 1 unit above it by a
//                                 camera rolled by 30 degrees: its spans
//                                 cross depth and step exactly
//   BM_Perspective<family>LevelFloor
//                                 the same floor under a level camera: its
//                                 lines lie at one depth, so they are linear
//   BM_Perspective<family>Cells   a floor of 1 x 1 cells to the horizon under
//                                 the rolled camera: the triangles and lines
//                                 shrink to a few pixels
//
// for the unlit, unlit depth-tested and vertex-lit span groups and the
// translucent unlit and vertex-lit loops (opacity 128).
//
// The unlit set-up and driver with routines that draw nothing
// ("ns_per_line", set-ups included):
//
//   BM_DriverFloor, BM_DriverLevelFloor, BM_DriverCells
//
// Set-ups alone, per triangle ("ns_per_triangle"), with span code that
// draws nothing, over the triangles of the 8 x 8 grid of span_bench and of
// the cells:
//
//   BM_SetUp<family>Grid, BM_SetUp<family>Cells
//
// for the affine unlit, depth-tested unlit and vertex-lit set-ups and the
// perspective unlit, depth-tested vertex-lit and translucent vertex-lit
// ones.
//
// After the last iteration the raster's checksum must equal the golden value
// of its benchmark, so that the work cannot be optimised away.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/memset_baseline.h"
#include "bench/raster_target.h"
#include "engine/kv.h"
#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/perspective.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"
#include "engine/rasteriser/textured.h"

namespace {

constexpr int32_t kWidth = kRasterWidth;
constexpr int32_t kHeight = kRasterHeight;

// The shared target with the log tables, a depth buffer and a material of
// the texture.
struct Target : RasterTarget {
  KvMaterial material{};

  Target() {
    material.texture = &texture;
    material.opacity = 128;  // read by the translucent families only
    KvBuildLogTables();
    KvAllocZBuffer(kWidth, kHeight);
  }
};

Target& target() {
  static Target t;
  return t;
}

// The raster's checksum after each benchmark.
struct Golden {
  const char* name;
  uint64_t checksum;
};
constexpr Golden kGolden[] = {
    {"UnlitQuad", 11362874197744330548ull},
    {"UnlitFloor", 3427135503923098703ull},
    {"UnlitLevelFloor", 16238852652402939622ull},
    {"UnlitCells", 11179924663406082710ull},
    {"UnlitZQuad", 11362874197744330548ull},
    {"UnlitZFloor", 3405503758743225652ull},
    {"UnlitZLevelFloor", 11157141441948948628ull},
    {"UnlitZCells", 2776224880847453589ull},
    {"VertexLitQuad", 652694286974179228ull},
    {"VertexLitFloor", 4004654087658190551ull},
    {"VertexLitLevelFloor", 15369801403883432535ull},
    {"VertexLitCells", 1396703253566935932ull},
    {"TranslucentUnlitQuad", 3153992169936375185ull},
    {"TranslucentUnlitFloor", 17096959838747988174ull},
    {"TranslucentUnlitLevelFloor", 12326637369254615780ull},
    {"TranslucentUnlitCells", 16216588076410510065ull},
    {"TranslucentVertexLitQuad", 3946093045928000301ull},
    {"TranslucentVertexLitFloor", 5357588679287019324ull},
    {"TranslucentVertexLitLevelFloor", 12216554918006597693ull},
    {"TranslucentVertexLitCells", 17104490412617206744ull},
};

std::string goldenCheck(const std::string& name) {
  const uint64_t sum = rasterChecksum(target().raster);
  for (const Golden& g : kGolden)
    if (name == g.name) {
      if (sum == g.checksum) return "";
      break;
    }
  return "raster checksum " + std::to_string(sum) + " is not the golden one";
}

// ---------------------------------------------------------------------------
// Scenes
// ---------------------------------------------------------------------------

// A polygon of 3 or 4 vertices that owns them.
struct Polygon {
  KvVertex v[4];
  std::vector<unsigned char> storage = std::vector<unsigned char>(KvPolygonBytes(4));
  KvPolygon* polygon;

  explicit Polygon(const KvVertex (&corners)[4]) {
    for (int32_t i = 0; i < 4; i++) v[i] = corners[i];
    polygon = KvPlacePolygon(storage.data());
    polygon->material = &target().material;
    polygon->colour[0] = 17 << 16;
    polygon->vertexCount = 4;
    KvVertex** slots = polygon->vertices;
    for (int32_t i = 0; i < 4; i++) slots[i] = &v[i];
  }
  Polygon(const Polygon&) = delete;
  Polygon& operator=(const Polygon&) = delete;
};
using Scene = std::vector<std::unique_ptr<Polygon>>;

KvVertex vertex(double x, double y, double z, double u, double v, int32_t level) {
  KvVertex out{};
  out.screenX = int32_t(std::lround(x * 65536));
  out.screenY = int32_t(std::lround(y * 65536));
  out.cameraPosition.z = float(z);
  // Larger nearer: the far end of the depth range at z = 256, the near end
  // at z = 1.
  out.depth = int32_t(0x04000000 + (0x7FFFFC00 - 0x04000000) / z);
  out.u = int32_t(u * 65536);
  out.v = int32_t(v * 65536);
  out.light[0] = level << 16;
  return out;
}

// One quad over the raster at depth 2, mapping the texture about 1.3 texels
// a pixel and turned a little, as span_bench's affine quad.
Scene quadScene() {
  const auto at = [](int32_t x, int32_t y, int32_t level) {
    return vertex(x, y, 2, (x * 640 + y * 128) / 65536.0, (y * 560 - x * 96 + 65536 * 4) / 65536.0,
                  level);
  };
  Scene s;
  const KvVertex corners[4] = {at(0, 0, 4), at(0, kHeight, 12), at(kWidth, kHeight, 28),
                               at(kWidth, 0, 20)};
  s.push_back(std::make_unique<Polygon>(corners));
  return s;
}

// A floor 1 unit below a camera of focal length 320 pixels, rolled by
// rollDegrees about its view axis. The floor's part seen as the square of
// +-150 pixels across and from 2 to 166 pixels below the horizon (before
// the roll) is one quad, from 1.9 to 160 units ahead; the texture repeats
// every 5 units.
Scene floorScene(double rollDegrees) {
  const double roll = rollDegrees * 3.14159265358979 / 180.0;
  const double c = std::cos(roll), s = std::sin(roll);
  const auto at = [&](double px, double py) {
    const double z = 320 / py, x = px * z / 320;
    const double sx = kWidth / 2 + c * px - s * py, sy = kHeight / 2 + s * px + c * py;
    const int32_t level = int32_t(30 - z / 6) & 31;
    return vertex(sx, sy, z, x / 5 + 16, z / 5, level);
  };
  Scene scene;
  // Counter-clockwise on the screen: far left, near left, near right, far
  // right.
  const KvVertex corners[4] = {at(-150, 2), at(-150, 166), at(150, 166), at(150, 2)};
  scene.push_back(std::make_unique<Polygon>(corners));
  return scene;
}

// Cells of 1 x 1 of a floor 1 unit below the camera, x from -24 to 24 and z
// from 1 to 65 ahead, half a texture a cell; a cell is kept when its four
// corners fall on the raster. The camera's focal length is 320 pixels and
// it is rolled by 30 degrees. Cells shrink to a few pixels towards the
// horizon: short lines, where the driver's work per line shows.
Scene cellScene() {
  const double roll = 30 * 3.14159265358979 / 180.0;
  const double c = std::cos(roll), s = std::sin(roll);
  const auto at = [&](double x, double z, bool& inside) {
    const double px = 320 * x / z, py = 320 * 1 / z;
    const double sx = kWidth / 2 + c * px - s * py, sy = kHeight / 2 + s * px + c * py;
    inside = inside && sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight;
    const int32_t level = int32_t(30 - z / 3) & 31;
    return vertex(sx, sy, z, (x + 24) / 2, (z - 1) / 2, level);
  };
  Scene scene;
  for (int32_t j = 0; j < 64; j++)
    for (int32_t i = 0; i < 48; i++) {
      const double x0 = i - 24, z0 = 1 + j;
      bool inside = true;
      const KvVertex corners[4] = {at(x0, z0 + 1, inside), at(x0, z0, inside),
                                   at(x0 + 1, z0, inside), at(x0 + 1, z0 + 1, inside)};
      if (inside) scene.push_back(std::make_unique<Polygon>(corners));
    }
  return scene;
}

// ---------------------------------------------------------------------------
// The spans of a scene
// ---------------------------------------------------------------------------

// The spans being recorded: each with the packed texture coordinates of its
// left end and their step to its right end, and whether it took the
// log-stepped path.
std::vector<TexturedSpan>* recording = nullptr;
std::vector<bool>* recordingPaths = nullptr;
bool recordingTranslucent = false;

// A line walk as the drivers do it, noting each line's span, the exact
// coordinates at its ends and the path its driver takes (the span groups:
// log-stepped when the weight falls by 2^23 or more; the translucent loops:
// unless it rises or its ends agree in their top ten bits).
void recordLines(KvSpanState* s) {
  const int32_t row = int32_t(s->rowAddress - target().raster.data()) / kWidth;
  const auto end = [](uint32_t numerator, uint32_t weight, int32_t shift) {
    const uint32_t divisor = (weight >> 16) ? (weight >> 16) : 1;
    return (numerator / divisor) << shift;
  };
  for (int32_t i = 0; i < s->lineCount; i++) {
    s->leftX += s->leftStep;
    s->rightX += s->rightStep;
    s->leftWeight += s->leftWeightStep;
    s->leftUNumerator += s->leftUNumeratorStep;
    s->leftVNumerator += s->leftVNumeratorStep;
    s->rightWeight += s->rightWeightStep;
    s->rightUNumerator += s->rightUNumeratorStep;
    s->rightVNumerator += s->rightVNumeratorStep;
    const int32_t xl = KvFixedInteger(s->leftX), xr = KvFixedInteger(s->rightX);
    if (xl >= xr) continue;
    const int32_t n = xr - xl;
    const uint32_t ul = end(s->leftUNumerator, s->leftWeight, s->leftShift);
    const uint32_t vl = end(s->leftVNumerator, s->leftWeight, s->leftShift);
    const uint32_t ur = end(s->rightUNumerator, s->rightWeight, s->rightShift);
    const uint32_t vr = end(s->rightVNumerator, s->rightWeight, s->rightShift);
    const uint32_t start = s->direction ? s->rightWeight : s->leftWeight;
    const uint32_t far = s->direction ? s->leftWeight : s->rightWeight;
    const bool log = recordingTranslucent
                         ? !(int32_t(far - start) > 0 || ((start ^ far) & 0xFFC00000u) == 0)
                         : int32_t(start - far) >= (1 << 23);
    recording->push_back({{(row + i) * kWidth + xl, n},
                          KvPackTextureCoordinates(int32_t(ul), int32_t(vl)),
                          KvPackTextureCoordinates(int32_t(ur - ul) / n, int32_t(vr - vl) / n)});
    recordingPaths->push_back(log);
  }
  s->rowAddress += int64_t(s->lineCount) * s->rowPitch;
  s->lineCount = -1;
}

void recordTriangle(KvPolygon*, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpPerspectiveTriangle<recordLines>(a, b, c);
}

std::vector<TexturedSpan> spansOf(const Scene& scene, bool translucent,
                                  std::vector<bool>* paths = nullptr) {
  std::vector<TexturedSpan> spans;
  std::vector<bool> logStepped;
  recording = &spans;
  recordingPaths = paths ? paths : &logStepped;
  recordingTranslucent = translucent;
  for (const auto& p : scene) KvFanPolygon(p->polygon, 0, recordTriangle);
  recording = nullptr;
  recordingPaths = nullptr;
  return spans;
}

// ---------------------------------------------------------------------------
// Families
// ---------------------------------------------------------------------------

struct Family {
  const char* name;
  KvTriangleFn setUp;
  bool translucent;
};

constexpr Family kFamilies[] = {
    {"Unlit", KvDrawUnlitPerspectiveTriangle, false},
    {"UnlitZ", KvDrawUnlitPerspectiveTriangleZ, false},
    {"VertexLit", KvDrawVertexLitPerspectiveTriangle, false},
    {"TranslucentUnlit", KvDrawTranslucentUnlitPerspectiveTriangle, true},
    {"TranslucentVertexLit", KvDrawTranslucentVertexLitPerspectiveTriangle, true},
};

void drawScene(benchmark::State& state, const Family& family, const std::string& name,
               const Scene& scene) {
  Target& t = target();
  std::vector<bool> paths;
  const std::vector<TexturedSpan> spans = spansOf(scene, family.translucent, &paths);
  int64_t logLines = 0;
  for (bool log : paths) logLines += log;
  const auto draw = [&] {
    for (const auto& p : scene) KvFanPolygon(p->polygon, 0, family.setUp);
  };
  measureAgainstBaselines(
      state, t.raster, untextured(spans), "vs_plain",
      [&](uint8_t* base) { plainAffine(base, t.texels.data(), spans); },
      [&](uint8_t*, uint8_t) { draw(); },
      [&](uint8_t) {
        // The raster left by the timed draws is the baseline's where the
        // routine writes nothing: the check is of one more draw over a
        // cleared raster.
        std::fill(t.raster.begin(), t.raster.end(), 0);
        draw();
        return goldenCheck(name);
      });
  state.counters["share_log"] = spans.empty() ? 0 : double(logLines) / double(spans.size());
  state.counters["lines"] = double(spans.size());
  state.counters["triangles"] = double(scene.size() * 2);
}

// ---------------------------------------------------------------------------
// Set-ups alone
// ---------------------------------------------------------------------------

void noSpans(KvSpanState* s) { s->lineCount = -1; }

struct SetUp {
  const char* name;
  KvTriangleFn setUp;
};

void affineUnlit(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<noSpans>(a, b, c, KvTexelPart(p), KvPackedUvChannel());
}
void affineUnlitZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<noSpans>(a, b, c, KvTexelPart(p), KvPackedUvChannel(), KvDepthChannel());
}
void affineVertexLit(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<noSpans>(a, b, c, KvTexelPart(p), KvPackedUvChannel(), KvVertexShadePart(),
                                 KvLightChannel(), KvRowDitherPart());
}
void perspectiveUnlit(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpPerspectiveTriangle<noSpans>(a, b, c, KvTexelPart(p));
}
void perspectiveVertexLitZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpPerspectiveTriangle<noSpans>(a, b, c, KvTexelPart(p), KvVertexShadePart(),
                                      KvPerspectiveLightChannel(), KvRowDitherPart(),
                                      KvDepthChannel());
}
void perspectiveTranslucentVertexLit(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpPerspectiveTriangle<noSpans>(a, b, c, KvTexelPart(p), KvVertexShadePart(),
                                      KvPerspectiveLightChannel(), KvOpacityPart(p->material),
                                      KvRowDitherPart());
}

constexpr SetUp kSetUps[] = {
    {"AffineUnlit", affineUnlit},
    {"AffineUnlitZ", affineUnlitZ},
    {"AffineVertexLit", affineVertexLit},
    {"PerspectiveUnlit", perspectiveUnlit},
    {"PerspectiveVertexLitZ", perspectiveVertexLitZ},
    {"PerspectiveTranslucentVertexLit", perspectiveTranslucentVertexLit},
};

// Quads of 8 x 8 pixels over the raster at depth 2, as span_bench's grid.
Scene gridScene() {
  Scene s;
  for (int32_t j = 0; j < kHeight / 8; j++) {
    const int32_t shift = (j * 3) % 8;
    for (int32_t i = 0; i + 1 < kWidth / 8; i++) {
      const int32_t x0 = shift + i * 8, y0 = j * 8, x1 = x0 + 8, y1 = y0 + 8;
      const auto at = [](int32_t x, int32_t y) {
        return vertex(x, y, 2, (x * 640 + y * 128) / 65536.0,
                      (y * 560 - x * 96 + 65536 * 4) / 65536.0, 9 + (x + y) % 17);
      };
      const KvVertex corners[4] = {at(x0, y0), at(x0, y1), at(x1, y1), at(x1, y0)};
      s.push_back(std::make_unique<Polygon>(corners));
    }
  }
  return s;
}

void setUpScene(benchmark::State& state, const SetUp& setUp, const Scene& scene) {
  target();
  int64_t triangles = 0;
  for (auto _ : state) {
    for (const auto& p : scene) KvFanPolygon(p->polygon, 0, setUp.setUp);
    benchmark::ClobberMemory();
    triangles += int64_t(scene.size()) * 2;
  }
  state.SetItemsProcessed(triangles);
  state.counters["ns_per_triangle"] = benchmark::Counter(
      double(triangles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// The driver alone
// ---------------------------------------------------------------------------

// The unlit set-up and driver with routines that draw nothing: the work per
// line (exact ends, choice of path, log set-up) and per triangle without
// the pixels.
void drawNothing(const KvPerspectiveSpan*) {}
constexpr KvSpanGroup kDrawNothing = {{drawNothing, drawNothing, drawNothing, drawNothing,
                                       drawNothing, drawNothing, drawNothing, drawNothing,
                                       drawNothing, drawNothing}};
void runDrawingNothing(KvSpanState* s) { KvRunPlainSpanGroup(s, &kDrawNothing); }
void driverAlone(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpPerspectiveTriangle<runDrawingNothing>(a, b, c, KvTexelPart(p));
}

void driveScene(benchmark::State& state, const Scene& scene) {
  target();
  const double lines = double(spansOf(scene, false).size());
  int64_t calls = 0;
  for (auto _ : state) {
    for (const auto& p : scene) KvFanPolygon(p->polygon, 0, driverAlone);
    benchmark::ClobberMemory();
    calls++;
  }
  state.counters["ns_per_line"] = benchmark::Counter(
      double(calls) * lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["lines"] = lines;
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_DriverFloor",
                               [](benchmark::State& state) { driveScene(state, floorScene(30)); });
  benchmark::RegisterBenchmark("BM_DriverLevelFloor",
                               [](benchmark::State& state) { driveScene(state, floorScene(0)); });
  benchmark::RegisterBenchmark("BM_DriverCells",
                               [](benchmark::State& state) { driveScene(state, cellScene()); });
  for (const Family& f : kFamilies) {
    const std::string prefix = std::string("BM_Perspective") + f.name;
    benchmark::RegisterBenchmark((prefix + "Quad").c_str(), [&f](benchmark::State& state) {
      drawScene(state, f, std::string(f.name) + "Quad", quadScene());
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "Floor").c_str(), [&f](benchmark::State& state) {
      drawScene(state, f, std::string(f.name) + "Floor", floorScene(30));
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "LevelFloor").c_str(), [&f](benchmark::State& state) {
      drawScene(state, f, std::string(f.name) + "LevelFloor", floorScene(0));
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "Cells").c_str(), [&f](benchmark::State& state) {
      drawScene(state, f, std::string(f.name) + "Cells", cellScene());
    })->UseManualTime();
  }
  for (const SetUp& s : kSetUps) {
    const std::string prefix = std::string("BM_SetUp") + s.name;
    benchmark::RegisterBenchmark((prefix + "Grid").c_str(), [&s](benchmark::State& state) {
      setUpScene(state, s, gridScene());
    });
    benchmark::RegisterBenchmark((prefix + "Cells").c_str(), [&s](benchmark::State& state) {
      setUpScene(state, s, cellScene());
    });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
