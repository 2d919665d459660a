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
// After the last iteration the raster's checksum must equal the golden value
// of its benchmark, so that the work cannot be optimised away.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/memset_baseline.h"
#include "engine/kv.h"
#include "engine/raster/affine.h"
#include "engine/raster/dispatch.h"
#include "engine/raster/softdevice.h"
#include "engine/raster/tables.h"
#include "engine/raster/untextured.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// The raster, its row table and a colour-ramp table whose bytes are their
// offsets within their page, made the rasteriser's target once.
struct Target {
  std::vector<uint8_t> raster = std::vector<uint8_t>(size_t(kWidth) * kHeight, 0);
  std::vector<uint8_t*> rows = std::vector<uint8_t*>(kHeight);
  std::vector<uint8_t> rampBlock = std::vector<uint8_t>(kKvColourRampBlockBytes, 0);

  Target() {
    for (int32_t y = 0; y < kHeight; y++) rows[size_t(y)] = raster.data() + size_t(y) * kWidth;
    auto* ramps = reinterpret_cast<KvColourRampTable*>(KvAlignTableBlock(rampBlock.data()));
    for (int32_t i = 0; i < kKvColourRampTableBytes; i++) ramps->bytes[i] = uint8_t(i);
    kvColourRampTable = ramps;
    KvInitDivisionTable();
    kvRasteriserState.rowTable = rows.data();
    kvRasteriserState.rowPitch = kWidth;
    kvRasteriserState.clipWidth = kWidth << 16;
    kvRasteriserState.clipHeight = kHeight << 16;
    KvSetDitherOrigin(0, 0);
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
    {"FlatQuad", 0, 10130666820167607077ull},     {"SmoothQuad", 0, 14140082483767650931ull},
    {"FlatGrid", 8, 10403037047402497445ull},     {"FlatGrid", 20, 3313604152557101669ull},
    {"SmoothGrid", 8, 6133829440026169205ull},    {"SmoothGrid", 20, 1989764822230269584ull},
    {"FlatSpans", 8, 11569184960649520805ull},    {"FlatSpans", 32, 7580230518729825061ull},
    {"FlatSpans", 128, 18444206694544003877ull},  {"FlatSpans", 640, 8149449924674851621ull},
    {"SmoothSpans", 8, 1820767902092005093ull},   {"SmoothSpans", 32, 11953655612454434261ull},
    {"SmoothSpans", 128, 5403080447024845541ull}, {"SmoothSpans", 640, 14780836909744483557ull},
};

uint64_t goldenChecksum(const std::string& name, int64_t argument) {
  for (const Golden& g : kGolden)
    if (name == g.name && argument == g.argument) return g.checksum;
  return 0;
}

// FNV-1a over the raster.
uint64_t checksum(const std::vector<uint8_t>& raster) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : raster) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// The span code over the spans against memset; the raster must then hold
// the golden checksum of the benchmark.
template <typename Draw>
void measure(benchmark::State& state, const char* name, int64_t argument,
             const std::vector<Span>& spans, Draw draw) {
  Target& t = target();
  measureAgainstMemset(
      state, t.raster, spans, [&](uint8_t*, uint8_t) { draw(); },
      [&](uint8_t) -> std::string {
        const uint64_t sum = checksum(t.raster);
        if (sum == goldenChecksum(name, argument)) return "";
        return "raster checksum " + std::to_string(sum) + " is not the golden one";
      });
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

// A quad of four vertices that owns them; the polygon record has room for
// the fourth vertex pointer past its declared three.
struct Quad {
  KvVertex v[4];
  std::vector<unsigned char> storage =
      std::vector<unsigned char>(sizeof(KvPolygon) + sizeof(KvVertex*));
  KvPolygon* polygon;

  Quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t seed) {
    const int32_t xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
    for (int32_t i = 0; i < 4; i++) {
      v[i] = KvVertex{};
      v[i].screenX = xs[i] << 16;
      v[i].screenY = ys[i] << 16;
      v[i].light[0] = ((seed + 7 * i) % 28 + 2) << 16;
      v[i].depth = 0x04000000;
    }
    polygon = new (storage.data()) KvPolygon{};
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
std::vector<Span>* recording = nullptr;

void recordSpans(KvSpanState* s) {
  const int32_t row = int32_t(s->rowAddress - target().raster.data()) / kWidth;
  for (int32_t i = 0; i < s->lineCount; i++) {
    s->leftX += s->leftStep;
    s->rightX += s->rightStep;
    const int32_t xl = KvFixedInteger(s->leftX), xr = KvFixedInteger(s->rightX);
    if (xl < xr) recording->push_back({(row + i) * kWidth + xl, xr - xl});
  }
  s->rowAddress += int64_t(s->lineCount) * s->rowPitch;
  s->lineCount = 0;
}

void recordTriangle(KvPolygon*, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<recordSpans>(a, b, c);
}

std::vector<Span> spansOf(const Quads& quads) {
  std::vector<Span> spans;
  recording = &spans;
  for (const auto& q : quads) KvFanPolygon(q->polygon, 0, recordTriangle);
  recording = nullptr;
  return spans;
}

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

// One call of 480 lines of width pixels whose start drifts right by
// (640 - width) / 480 of a pixel a line, so that the spans start at every
// alignment.
void drawSpans(benchmark::State& state, const char* name, void (*spanLoop)(KvSpanState*)) {
  Target& t = target();
  const int32_t width = int32_t(state.range(0));
  KvSpanState& s = kvSpanState;
  const auto start = [&] {
    s.leftX = 0;
    s.rightX = uint32_t(width) << 16;
    s.leftStep = s.rightStep = uint32_t(((kWidth - width) << 16) / kHeight);
    s.lineCount = kHeight;
    s.rowAddress = t.rows[0];
    s.rowPitch = kWidth;
    s.fillColour = 0x47;
    s.shadeRow = kvColourRampTable->bytes + 0x100;
    s.rampStart = 0x40;
    s.firstValue = 0x4800;  // level 8, rising 20 levels over 640 pixels
    s.firstLineStep = 0;
    s.firstPixelStep = 0x8;
    s.rowDither = kvDitherTables.row[0];
  };
  std::vector<Span> spans;
  recording = &spans;
  start();
  recordSpans(&s);
  recording = nullptr;
  measure(state, name, width, spans, [&] {
    start();
    spanLoop(&s);
  });
}

void BM_FlatSpans(benchmark::State& state) { drawSpans(state, "FlatSpans", KvSpanFlat); }
void BM_SmoothSpans(benchmark::State& state) { drawSpans(state, "SmoothSpans", KvSpanSmooth); }
BENCHMARK(BM_FlatSpans)->Arg(8)->Arg(32)->Arg(128)->Arg(640)->UseManualTime();
BENCHMARK(BM_SmoothSpans)->Arg(8)->Arg(32)->Arg(128)->Arg(640)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
