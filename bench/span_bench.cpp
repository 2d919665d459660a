// The flat and smooth untextured span code over a 640 x 480 8-bit raster,
// against memset over the identical list of spans, timed in the same
// iteration. Reported time is the span code's (set-ups included where the
// work is whole polygons); items are pixels; "vs_memset" is the span code's
// time over memset's (1.0 = as fast as memset, above 1 slower).
//
//   BM_FlatQuad, BM_SmoothQuad     one quad covering the raster
//   BM_FlatGrid/N, BM_SmoothGrid/N a grid of quads of N x N pixels, each two
//                                  triangles of about N x N / 2 pixels
//                                  (8: about 30 pixels, 20: about 200)
//   BM_FlatSpans/W, BM_SmoothSpans/W
//                                  one span-loop call of 480 lines of W
//                                  pixels, each starting at another column
//
// The affine textured span code of each family (Unlit, FacetLit, VertexLit,
// their Translucent twins at opacity 128, FilteredUnlit, FilteredFacetLit)
// on the same work:
//
//   BM_Affine<family>Quad, BM_Affine<family>Grid/N, BM_Affine<family>Spans/W
//
// also reports "vs_plain": its time over a plain affine lookup loop run in
// the same iteration over the identical spans with the same coordinates
// (one texel fetch and one store per pixel, no transparency test, no
// shading: the cost that no affine mapper avoids). The texture repeats
// across the raster at about 1.3 texels per pixel; 1 texel in 64 of it is
// transparent, in one block.
//
// After the last iteration the raster's checksum must equal the golden value
// of its benchmark, so that the work cannot be optimised away.
#include <benchmark/benchmark.h>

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
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"
#include "engine/rasteriser/textured.h"
#include "engine/rasteriser/untextured.h"

namespace {

constexpr int32_t kWidth = kRasterWidth;
constexpr int32_t kHeight = kRasterHeight;

// The shared target with a colour-ramp table whose bytes are their offsets
// within their page.
struct Target : RasterTarget {
  std::vector<uint8_t> rampBlock = std::vector<uint8_t>(kKvColourRampBlockBytes, 0);

  Target() {
    auto* ramps = reinterpret_cast<KvColourRampTable*>(KvAlignTableBlock(rampBlock.data()));
    for (int32_t i = 0; i < kKvColourRampTableBytes; i++) ramps->bytes[i] = uint8_t(i);
    kvColourRampTable = ramps;
  }
};

Target& target() {
  static Target t;
  return t;
}

// The raster's checksum after each benchmark, by benchmark and argument
// (0 where it takes none).
struct Golden {
  const char* name;
  int64_t argument;
  uint64_t checksum;
};
constexpr Golden kGolden[] = {
    {"FlatQuad", 0, 10130666820167607077ull},
    {"SmoothQuad", 0, 14140082483767650931ull},
    {"FlatGrid", 8, 10403037047402497445ull},
    {"FlatGrid", 20, 3313604152557101669ull},
    {"SmoothGrid", 8, 6133829440026169205ull},
    {"SmoothGrid", 20, 1989764822230269584ull},
    {"FlatSpans", 8, 11569184960649520805ull},
    {"FlatSpans", 32, 7580230518729825061ull},
    {"FlatSpans", 128, 18444206694544003877ull},
    {"FlatSpans", 640, 8149449924674851621ull},
    {"SmoothSpans", 8, 1820767902092005093ull},
    {"SmoothSpans", 32, 11953655612454434261ull},
    {"SmoothSpans", 128, 5403080447024845541ull},
    {"SmoothSpans", 640, 14780836909744483557ull},
    // Affine textured families.
    {"UnlitQuad", 0, 12615044596673885243ull},
    {"UnlitGrid", 8, 7425493075789638611ull},
    {"UnlitGrid", 20, 15782379874055350573ull},
    {"UnlitSpans", 8, 17030265255411273663ull},
    {"UnlitSpans", 32, 4420152628769743483ull},
    {"UnlitSpans", 128, 15659580400010028720ull},
    {"UnlitSpans", 640, 9345951467337171564ull},
    {"FacetLitQuad", 0, 11165975608485976887ull},
    {"FacetLitGrid", 8, 3268884342934023474ull},
    {"FacetLitGrid", 20, 12410142317768094982ull},
    {"FacetLitSpans", 8, 17782630514776045010ull},
    {"FacetLitSpans", 32, 9225593478642095796ull},
    {"FacetLitSpans", 128, 12453694491981020544ull},
    {"FacetLitSpans", 640, 14664334439404088370ull},
    {"VertexLitQuad", 0, 17456292977606605311ull},
    {"VertexLitGrid", 8, 12674129793566529895ull},
    {"VertexLitGrid", 20, 18010198444017454794ull},
    {"VertexLitSpans", 8, 1946078424974061ull},
    {"VertexLitSpans", 32, 10129612948523851609ull},
    {"VertexLitSpans", 128, 6105844979415882827ull},
    {"VertexLitSpans", 640, 2085311457074818643ull},
    {"TranslucentUnlitQuad", 0, 18017684671289963914ull},
    {"TranslucentUnlitGrid", 8, 5234254986969822273ull},
    {"TranslucentUnlitGrid", 20, 12569060662196648131ull},
    {"TranslucentUnlitSpans", 8, 4406091000537902827ull},
    {"TranslucentUnlitSpans", 32, 1843915751584936029ull},
    {"TranslucentUnlitSpans", 128, 6547459374147736546ull},
    {"TranslucentUnlitSpans", 640, 8366481620046779143ull},
    {"TranslucentFacetLitQuad", 0, 8374222351849740610ull},
    {"TranslucentFacetLitGrid", 8, 11936996897865598606ull},
    {"TranslucentFacetLitGrid", 20, 17470304333884573297ull},
    {"TranslucentFacetLitSpans", 8, 4863942712225336830ull},
    {"TranslucentFacetLitSpans", 32, 10378529856800122498ull},
    {"TranslucentFacetLitSpans", 128, 5208827581668678267ull},
    {"TranslucentFacetLitSpans", 640, 16060005681415265303ull},
    {"TranslucentVertexLitQuad", 0, 13315004906879721285ull},
    {"TranslucentVertexLitGrid", 8, 14510817180931378341ull},
    {"TranslucentVertexLitGrid", 20, 5165780710392396354ull},
    {"TranslucentVertexLitSpans", 8, 6847345592382730371ull},
    {"TranslucentVertexLitSpans", 32, 9223679665376286968ull},
    {"TranslucentVertexLitSpans", 128, 15591343372821272894ull},
    {"TranslucentVertexLitSpans", 640, 769116035420195863ull},
    {"FilteredUnlitQuad", 0, 16562453578499626152ull},
    {"FilteredUnlitGrid", 8, 17259273960433050871ull},
    {"FilteredUnlitGrid", 20, 11924764400336770970ull},
    {"FilteredUnlitSpans", 8, 8546048739792967680ull},
    {"FilteredUnlitSpans", 32, 6165900285245872849ull},
    {"FilteredUnlitSpans", 128, 4149791802341501505ull},
    {"FilteredUnlitSpans", 640, 16731484335452956747ull},
    {"FilteredFacetLitQuad", 0, 10783995485920494016ull},
    {"FilteredFacetLitGrid", 8, 16359682965913467376ull},
    {"FilteredFacetLitGrid", 20, 460759061565466026ull},
    {"FilteredFacetLitSpans", 8, 11384550270919852436ull},
    {"FilteredFacetLitSpans", 32, 6599110826267234809ull},
    {"FilteredFacetLitSpans", 128, 2076782780321275648ull},
    {"FilteredFacetLitSpans", 640, 2596191341175714975ull},
};

uint64_t goldenChecksum(const std::string& name, int64_t argument) {
  for (const Golden& g : kGolden)
    if (name == g.name && argument == g.argument) return g.checksum;
  return 0;
}

// The check of a benchmark: the raster must hold its golden checksum.
auto goldenCheck(std::string name, int64_t argument) {
  return [name, argument](uint8_t) -> std::string {
    const uint64_t sum = rasterChecksum(target().raster);
    if (sum == goldenChecksum(name, argument)) return "";
    return "raster checksum " + std::to_string(sum) + " is not the golden one";
  };
}

// The span code over the spans against memset.
template <typename Draw>
void measure(benchmark::State& state, const char* name, int64_t argument,
             const std::vector<Span>& spans, Draw draw) {
  measureAgainstMemset(
      state, target().raster, spans, [&](uint8_t*, uint8_t) { draw(); },
      goldenCheck(name, argument));
}

// ---------------------------------------------------------------------------
// Polygons
// ---------------------------------------------------------------------------

KvMaterial material = [] {
  KvMaterial m{};
  m.opacity = 255;
  m.deviceColour = 0x0140;  // page 0x100, ramp start 0x40
  return m;
}();

// The texture coordinates of screen point (x, y), in 16.16: one affine map
// for the whole raster, about 1.3 texels a pixel and turned a little, so
// that spans walk both coordinates and neighbouring quads join.
int32_t textureU(int32_t x, int32_t y) { return x * 640 + y * 128; }
int32_t textureV(int32_t x, int32_t y) { return y * 560 - x * 96; }

// A quad of four vertices that owns them.
struct Quad {
  KvVertex v[4];
  std::vector<unsigned char> storage = std::vector<unsigned char>(KvPolygonBytes(4));
  KvPolygon* polygon;

  Quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t seed) {
    const int32_t xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
    for (int32_t i = 0; i < 4; i++) {
      v[i] = KvVertex{};
      v[i].screenX = xs[i] << 16;
      v[i].screenY = ys[i] << 16;
      v[i].light[0] = ((seed + 7 * i) % 28 + 2) << 16;
      v[i].depth = 0x04000000;
      v[i].u = textureU(xs[i], ys[i]);
      v[i].v = textureV(xs[i], ys[i]);
    }
    polygon = KvPlacePolygon(storage.data());
    polygon->material = &material;
    polygon->colour[0] = ((seed % 30) + 1) << 16;
    polygon->vertexCount = 4;
    KvVertex** slots = polygon->vertices;
    for (int32_t i = 0; i < 4; i++) slots[i] = &v[i];
  }
  Quad(const Quad&) = delete;
  Quad& operator=(const Quad&) = delete;
};

using Quads = std::vector<std::unique_ptr<Quad>>;

// The spans of the quads' triangles, recorded through the same set-up with
// a span routine that notes each line instead of drawing it.
std::vector<TexturedSpan>* recording = nullptr;

void recordSpans(KvSpanState* s) {
  const int32_t row = int32_t(s->rowAddress - target().raster.data()) / kWidth;
  for (int32_t i = 0; i < s->lineCount; i++) {
    s->leftX += s->leftStep;
    s->rightX += s->rightStep;
    s->firstValue = KvAddPacked(s->firstValue, s->firstLineStep);
    const int32_t xl = KvFixedInteger(s->leftX), xr = KvFixedInteger(s->rightX);
    if (xl < xr)
      recording->push_back({{(row + i) * kWidth + xl, xr - xl}, s->firstValue, s->firstPixelStep});
  }
  s->rowAddress += int64_t(s->lineCount) * s->rowPitch;
  s->lineCount = 0;
}

void recordTriangle(KvPolygon*, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<recordSpans>(a, b, c, KvPackedUvChannel());
}

std::vector<TexturedSpan> texturedSpansOf(const Quads& quads) {
  std::vector<TexturedSpan> spans;
  recording = &spans;
  for (const auto& q : quads) KvFanPolygon(q->polygon, 0, recordTriangle);
  recording = nullptr;
  return spans;
}

std::vector<Span> spansOf(const Quads& quads) { return untextured(texturedSpansOf(quads)); }

Quads screenQuad() {
  Quads q;
  q.push_back(std::make_unique<Quad>(0, 0, kWidth, kHeight, 11));
  return q;
}

// Quads of size x size pixels; each row of them starts a few columns further
// right, so that spans start at every alignment.
Quads grid(int32_t size) {
  Quads q;
  for (int32_t j = 0; j < kHeight / size; j++) {
    const int32_t shift = (j * 3) % size;
    for (int32_t i = 0; i + 1 < kWidth / size; i++)
      q.push_back(std::make_unique<Quad>(shift + i * size, j * size, shift + (i + 1) * size,
                                         (j + 1) * size, i + j));
  }
  return q;
}

void drawQuads(benchmark::State& state, const char* name, int64_t argument, const Quads& quads,
               KvDrawFn driver) {
  target();
  const std::vector<Span> spans = spansOf(quads);
  measure(state, name, argument, spans, [&] {
    for (const auto& q : quads) driver(q->polygon, 0);
  });
}

void BM_FlatQuad(benchmark::State& state) {
  drawQuads(state, "FlatQuad", 0, screenQuad(), KvDrawFlatPolygon);
}
void BM_SmoothQuad(benchmark::State& state) {
  drawQuads(state, "SmoothQuad", 0, screenQuad(), KvDrawSmoothPolygon);
}
void BM_FlatGrid(benchmark::State& state) {
  drawQuads(state, "FlatGrid", state.range(0), grid(int32_t(state.range(0))), KvDrawFlatPolygon);
}
void BM_SmoothGrid(benchmark::State& state) {
  drawQuads(state, "SmoothGrid", state.range(0), grid(int32_t(state.range(0))),
            KvDrawSmoothPolygon);
}
BENCHMARK(BM_FlatQuad)->UseManualTime();
BENCHMARK(BM_SmoothQuad)->UseManualTime();
BENCHMARK(BM_FlatGrid)->Arg(8)->Arg(20)->UseManualTime();
BENCHMARK(BM_SmoothGrid)->Arg(8)->Arg(20)->UseManualTime();

// ---------------------------------------------------------------------------
// Fixed span widths
// ---------------------------------------------------------------------------

// The drift of the fixed-width calls: (640 - width) / 480 of a pixel a line.
uint32_t driftStep(int32_t width) { return uint32_t(((kWidth - width) << 16) / kHeight); }

// The edges, rows and row dither of one call of 480 lines of width pixels
// whose start drifts right, so that the spans start at every alignment.
void startDriftingCall(KvSpanState& s, int32_t width) {
  s.leftX = 0;
  s.rightX = uint32_t(width) << 16;
  s.leftStep = s.rightStep = driftStep(width);
  s.lineCount = kHeight;
  s.rowAddress = target().rows[0];
  s.rowPitch = kWidth;
  s.rowDither = kvDitherTables.row[0];
}

// The spans of the call that start() prepares.
template <typename Start>
std::vector<TexturedSpan> spansOfCall(Start start) {
  std::vector<TexturedSpan> spans;
  recording = &spans;
  start();
  recordSpans(&kvSpanState);
  recording = nullptr;
  return spans;
}

// One call of 480 lines of width pixels, drifting right.
void drawSpans(benchmark::State& state, const char* name, void (*spanLoop)(KvSpanState*)) {
  const int32_t width = int32_t(state.range(0));
  KvSpanState& s = kvSpanState;
  const auto start = [&] {
    startDriftingCall(s, width);
    s.fillColour = 0x47;
    s.shadeRow = kvColourRampTable->bytes + 0x100;
    s.rampStart = 0x40;
    s.firstValue = 0x4800;  // level 8, rising 20 levels over 640 pixels
    s.firstLineStep = 0;
    s.firstPixelStep = 0x8;
  };
  measure(state, name, width, untextured(spansOfCall(start)), [&] {
    start();
    spanLoop(&s);
  });
}

void BM_FlatSpans(benchmark::State& state) { drawSpans(state, "FlatSpans", KvSpanFlat); }
void BM_SmoothSpans(benchmark::State& state) { drawSpans(state, "SmoothSpans", KvSpanSmooth); }
BENCHMARK(BM_FlatSpans)->Arg(8)->Arg(32)->Arg(128)->Arg(640)->UseManualTime();
BENCHMARK(BM_SmoothSpans)->Arg(8)->Arg(32)->Arg(128)->Arg(640)->UseManualTime();

// ---------------------------------------------------------------------------
// Affine textured spans
// ---------------------------------------------------------------------------

// The textured span code over the spans against memset and the plain loop.
template <typename Draw>
void measureTextured(benchmark::State& state, const std::string& name, int64_t argument,
                     const std::vector<TexturedSpan>& spans, Draw draw) {
  Target& t = target();
  measureAgainstBaselines(
      state, t.raster, untextured(spans), "vs_plain",
      [&](uint8_t* base) { plainAffine(base, t.texels.data(), spans); },
      [&](uint8_t*, uint8_t) { draw(); },
      [&](uint8_t colour) {
        // The raster left by the timed draws is the baseline's where the
        // routine writes nothing (stippled or transparent pixels): the check
        // is of one more draw over a cleared raster.
        std::fill(t.raster.begin(), t.raster.end(), 0);
        draw();
        return goldenCheck(name, argument)(colour);
      });
}

// A family: its set-up for whole triangles and its span loop for the fixed
// widths, with the shade row its set-up would give.
struct Family {
  const char* name;
  KvTriangleFn setUp;
  void (*span)(KvSpanState*);
  bool facetRow;  // the shade row is one row of the table, else the table
};

constexpr Family kFamilies[] = {
    {"Unlit", KvDrawUnlitTriangle, KvSpanUnlit, false},
    {"FacetLit", KvDrawFacetLitTriangle, KvSpanFacetLit, true},
    {"VertexLit", KvDrawVertexLitTriangle, KvSpanVertexLit, false},
    {"TranslucentUnlit", KvDrawTranslucentUnlitTriangle, KvSpanTranslucentUnlit, false},
    {"TranslucentFacetLit", KvDrawTranslucentFacetLitTriangle, KvSpanTranslucentFacetLit, true},
    {"TranslucentVertexLit", KvDrawTranslucentVertexLitTriangle, KvSpanTranslucentVertexLit, false},
    {"FilteredUnlit", KvDrawFilteredUnlitTriangle, KvSpanFilteredUnlit, false},
    {"FilteredFacetLit", KvDrawFilteredFacetLitTriangle, KvSpanFilteredFacetLit, true},
};

KvMaterial texturedMaterial = [] {
  KvMaterial m{};
  m.opacity = 128;  // read by the translucent families only
  return m;
}();

void drawTexturedQuads(benchmark::State& state, const Family& family, const char* workload,
                       int64_t argument, const Quads& quads) {
  Target& t = target();
  texturedMaterial.texture = &t.texture;
  for (const auto& q : quads) q->polygon->material = &texturedMaterial;
  const std::vector<TexturedSpan> spans = texturedSpansOf(quads);
  measureTextured(state, std::string(family.name) + workload, argument, spans, [&] {
    for (const auto& q : quads) KvFanPolygon(q->polygon, 0, family.setUp);
  });
}

// One call of 480 lines of width pixels, drifting right as in drawSpans,
// with the texture coordinates of the raster's map.
void drawTexturedSpans(benchmark::State& state, const Family& family) {
  Target& t = target();
  const int32_t width = int32_t(state.range(0));
  const uint32_t leftStep = driftStep(width);
  KvSpanState& s = kvSpanState;
  const auto start = [&] {
    startDriftingCall(s, width);
    s.texelBase = t.texels.data();
    s.shadeRow = kvShadeTable->bytes + (family.facetRow ? 17 * 256 : 0);
    s.firstValue = KvPackTextureCoordinates(textureU(0, 0), textureV(0, 0));
    // Down the drifting left edge: one row and leftStep / 65536 columns.
    s.firstLineStep = KvPackTextureCoordinates(
        int32_t((int64_t(textureU(1, 0)) * leftStep) >> 16) + textureU(0, 1),
        int32_t((int64_t(textureV(1, 0)) * leftStep) >> 16) + textureV(0, 1));
    s.firstPixelStep = KvPackTextureCoordinates(textureU(1, 0), textureV(1, 0));
    s.secondValue = 0x800;  // level 8, rising 20 levels over 640 pixels
    s.secondLineStep = 0;
    s.secondPixelStep = 0x8;
    s.opacity = 128;
  };
  measureTextured(state, std::string(family.name) + "Spans", width, spansOfCall(start), [&] {
    start();
    family.span(&s);
  });
}

// Registers the three workloads of every family.
const bool texturedRegistered = [] {
  for (const Family& f : kFamilies) {
    const std::string prefix = std::string("BM_Affine") + f.name;
    benchmark::RegisterBenchmark((prefix + "Quad").c_str(), [&f](benchmark::State& state) {
      drawTexturedQuads(state, f, "Quad", 0, screenQuad());
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "Grid").c_str(),
                                 [&f](benchmark::State& state) {
                                   drawTexturedQuads(state, f, "Grid", state.range(0),
                                                     grid(int32_t(state.range(0))));
                                 })
        ->Arg(8)
        ->Arg(20)
        ->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "Spans").c_str(),
                                 [&f](benchmark::State& state) { drawTexturedSpans(state, f); })
        ->Arg(8)
        ->Arg(32)
        ->Arg(128)
        ->Arg(640)
        ->UseManualTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
