// Perspective spans, line by line: the drivers' exact end coordinates, the
// choice between linear and log-stepped paths and of the entry, the
// stepping in both directions and for falling coordinates, the span groups'
// and the translucent loops' own readings of a steep span, the per-line
// values that the drivers advance, and the bounds that keep every table
// read inside its table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rasteriser/perspective.h"
#include "tests/engine/rasteriser/textured_fixture.h"

namespace {

constexpr uint32_t kTwo30 = 1u << 30, kTwo28 = 1u << 28;
constexpr int32_t kHalf = 0x8000;  // 0.5: 64 texels

// The weight and the 16.16 texture coordinates at one end of a line.
struct End {
  uint32_t weight;
  int32_t u, v;
};

// A routine's records of the spans its driver handed it.
struct Recorded {
  int32_t entry;
  KvPerspectiveSpan span;
};
std::vector<Recorded> recorded;

template <int32_t kEntry>
void record(const KvPerspectiveSpan* s) {
  recorded.push_back({kEntry, *s});
}
constexpr KvSpanGroup kRecordingGroup = {{record<0>, record<1>, record<2>, record<3>, record<4>,
                                          record<5>, record<6>, record<7>, record<8>, record<9>}};

class PerspectiveSpanTest : public PerspectiveTexturedTest {
 protected:
  void SetUp() override {
    PerspectiveTexturedTest::SetUp();
    recorded.clear();
    useColumnTexture();  // texel u + 1: a pixel tells its column
    useZeroDither();
    material.opacity = 255;
  }

  // One line count of lines of row y on: from column xl to xr, with the
  // weights and coordinates at its two ends (the edges do not move).
  // Coordinates below 2.0 keep their value through the shift of 2 when
  // they are multiples of 4.
  void startLine(int32_t xl, int32_t xr, End left, End right, uint32_t direction, int32_t y = 2,
                 int32_t lines = 1) {
    KvSpanState& s = kvSpanState;
    s = KvSpanState{};
    s.leftX = KvIntegerToFixed(xl);
    s.rightX = KvIntegerToFixed(xr);
    s.lineCount = lines;
    s.rowAddress = camera.rows[size_t(y)];
    s.rowPitch = kWidth;
    s.depthRowAddress = &depthAt(0, y);
    s.depthPitch = kWidth * 2;
    s.rowDither = kvDitherTables.row[0];
    s.texelBase = texelStore.data();
    s.shadeRow = kvShadeTable->bytes + 5 * 256;
    s.opacity = 255;
    s.direction = direction;
    s.leftShift = s.rightShift = 2;
    s.leftWeight = left.weight;
    s.leftUNumerator = KvTextureNumerator(left.u, 2, left.weight);
    s.leftVNumerator = KvTextureNumerator(left.v, 2, left.weight);
    s.rightWeight = right.weight;
    s.rightUNumerator = KvTextureNumerator(right.u, 2, right.weight);
    s.rightVNumerator = KvTextureNumerator(right.v, 2, right.weight);
  }

  // The columns of row y from xl to xr - 1, in drawing order.
  std::vector<int32_t> columns(int32_t xl, int32_t xr, uint32_t direction, int32_t y = 2) const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < xr - xl; i++)
      out.push_back(camera.at(direction ? xr - 1 - i : xl + i, y) - 1);
    return out;
  }
};

// ---------------------------------------------------------------------------
// Paths and stepping
// ---------------------------------------------------------------------------

TEST_F(PerspectiveSpanTest, SpansStepLinearlyOrExactlyInBothDirections) {
  // A 4-pixel span at columns 4..7 from its start (weight S, u su) to its
  // far end (E, eu), drawn from the end the direction names. Exact
  // positions after one to four pixels of the steep span 2^30 -> 2^28 with
  // u 0 -> 0.5 are 4.9, 12.8, 27.4 and 64.0 texels.
  struct Case {
    const char* name;
    void (*span)(KvSpanState*);
    uint32_t startWeight, endWeight;
    int32_t startU, endU;
    std::array<int32_t, 4> columns;  // in drawing order
  } cases[] = {
      // Equal weights: linear. The translucent loop draws each pixel before
      // its step, the group after it.
      {"translucent, linear",
       KvSpanTranslucentUnlitPerspective,
       kTwo30,
       kTwo30,
       0,
       kHalf,
       {0, 16, 32, 48}},
      {"group, linear", KvSpanGroupUnlit, kTwo30, kTwo30, 0, kHalf, {16, 32, 48, 64}},
      {"translucent, linear, falling",
       KvSpanTranslucentUnlitPerspective,
       kTwo30,
       kTwo30,
       kHalf,
       0,
       {64, 48, 32, 16}},
      {"group, linear, falling", KvSpanGroupUnlit, kTwo30, kTwo30, kHalf, 0, {48, 32, 16, 0}},
      // Steep: log-stepped, each pixel at the next position. The
      // denominator falls by more than half at the last pixel, so its
      // mantissa keeps bit 31 clear after the doubling: the translucent loop
      // reads it as 2^31 (the step falls short), the group as 2^30 (it
      // overshoots).
      {"translucent, log",
       KvSpanTranslucentUnlitPerspective,
       kTwo30,
       kTwo28,
       0,
       kHalf,
       {4, 12, 27, 59}},
      {"group, log", KvSpanGroupUnlit, kTwo30, kTwo28, 0, kHalf, {4, 12, 27, 91}},
      {"translucent, log, falling",
       KvSpanTranslucentUnlitPerspective,
       kTwo30,
       kTwo28,
       kHalf,
       0,
       {59, 51, 36, 4}},
      {"group, log, falling", KvSpanGroupUnlit, kTwo30, kTwo28, kHalf, 0, {59, 51, 36, 100}},
      // A coordinate equal at both ends rises by 1/65536 across a log span.
      {"group, log, constant",
       KvSpanGroupUnlit,
       kTwo30,
       kTwo28,
       kHalf / 2,
       kHalf / 2,
       {32, 32, 32, 32}},
      // Weights that differ by 1 in bit 22: log-stepped for the translucent
      // loop (their top ten bits differ), linear for the group (the
      // difference is below 2^23).
      {"translucent, log by the top bits",
       KvSpanTranslucentUnlitPerspective,
       0x40400000,
       0x403FFFFF,
       0,
       kHalf,
       {15, 31, 47, 63}},
      {"group, linear below 2^23",
       KvSpanGroupUnlit,
       0x40400000,
       0x403FFFFF,
       0,
       kHalf,
       {16, 32, 48, 64}},
      // A far end heavier than the start: linear, however much heavier.
      {"translucent, rising weight",
       KvSpanTranslucentUnlitPerspective,
       kTwo28,
       kTwo30,
       0,
       kHalf,
       {0, 16, 32, 48}},
      {"group, rising weight", KvSpanGroupUnlit, kTwo28, kTwo30, 0, kHalf, {16, 32, 48, 64}},
  };
  for (const Case& c : cases) {
    for (uint32_t direction : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (direction ? ", right to left" : ", left to right"));
      clearRaster();
      const End start{c.startWeight, c.startU, 0}, end{c.endWeight, c.endU, 0};
      startLine(4, 8, direction ? end : start, direction ? start : end, direction);
      c.span(&kvSpanState);
      EXPECT_EQ(columns(4, 8, direction), std::vector<int32_t>(c.columns.begin(), c.columns.end()));
      EXPECT_EQ(writtenOutside(0, 0), 4);
    }
  }
}

TEST_F(PerspectiveSpanTest, DriversChooseTheEntryOfTheDirectionAndTheFallingCoordinates) {
  struct Case {
    const char* name;
    uint32_t startWeight, endWeight;
    int32_t startU, endU, startV, endV;
    int32_t entry;  // left to right; right to left is one more
  } cases[] = {
      {"equal weights", kTwo30, kTwo30, 0, kHalf, kHalf, 0, 8},
      {"weights 2^23 - 1 apart", kTwo30, kTwo30 - (1u << 23) + 1, 0, kHalf, kHalf, 0, 8},
      {"weights 2^23 apart, both rising", kTwo30, kTwo30 - (1u << 23), 0, kHalf, 0, kHalf, 0},
      {"v falling", kTwo30, kTwo28, 0, kHalf, kHalf, 0, 2},
      {"u falling", kTwo30, kTwo28, kHalf, 0, 0, kHalf, 4},
      {"both falling", kTwo30, kTwo28, kHalf, 0, kHalf, 4, 6},
      {"both constant: rising", kTwo30, kTwo28, 4, 4, 4, 4, 0},
      {"far end heavier by far", kTwo28, kTwo30, 0, kHalf, kHalf, 0, 8},
  };
  for (const Case& c : cases) {
    for (uint32_t direction : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (direction ? ", right to left" : ", left to right"));
      recorded.clear();
      const End start{c.startWeight, c.startU, c.startV}, end{c.endWeight, c.endU, c.endV};
      startLine(4, 20, direction ? end : start, direction ? start : end, direction);
      KvRunPlainSpanGroup(&kvSpanState, &kRecordingGroup);
      ASSERT_EQ(recorded.size(), 1u);
      EXPECT_EQ(recorded[0].entry, c.entry + int32_t(direction));
      const KvPerspectiveSpan& s = recorded[0].span;
      EXPECT_EQ(s.count, 16);
      // The span base: the exclusive right end, or the left end.
      EXPECT_EQ(s.base, camera.rows[2] + (direction ? 4 : 20));
    }
  }
}

TEST_F(PerspectiveSpanTest, EndCoordinatesAreExactAtBothEndsOfEveryLine) {
  // One-pixel lines whose weights and numerators step: a linear one-pixel
  // span's single step is the whole difference, so the accumulator before
  // and after it holds the exact coordinate at each end: the numerator over
  // the weight's high half, shifted back by the edge's shift.
  constexpr int32_t kLines = 3;
  startLine(2, 3, {0x20000000, 0x4000, 0x1000}, {0x20000000, 0x6000, 0x2000}, 0, 2, kLines);
  KvSpanState& s = kvSpanState;
  s.leftWeightStep = 0x08000000;
  s.leftUNumeratorStep = 0x00123456;
  s.rightVNumeratorStep = 0x00345678;
  s.rightWeightStep = 0x08010000;  // the far end stays the heavier: linear
  const KvSpanState before = s;
  KvRunPlainSpanGroup(&s, &kRecordingGroup);
  ASSERT_EQ(recorded.size(), size_t(kLines));
  for (int32_t k = 1; k <= kLines; k++) {
    SCOPED_TRACE(k);
    const auto exact = [k](uint32_t numerator, uint32_t step, uint32_t weight, uint32_t wStep) {
      return ((numerator + uint32_t(k) * step) / ((weight + uint32_t(k) * wStep) >> 16)) << 2;
    };
    const KvPerspectiveSpan& r = recorded[size_t(k - 1)].span;
    EXPECT_EQ(recorded[size_t(k - 1)].entry, 8);
    EXPECT_EQ((r.u - r.uStep) >> 16, exact(before.leftUNumerator, before.leftUNumeratorStep,
                                           before.leftWeight, before.leftWeightStep));
    EXPECT_EQ(r.u >> 16,
              exact(before.rightUNumerator, 0, before.rightWeight, before.rightWeightStep));
    EXPECT_EQ((r.v - r.vStep) >> 16,
              exact(before.leftVNumerator, 0, before.leftWeight, before.leftWeightStep));
    EXPECT_EQ(r.v >> 16, exact(before.rightVNumerator, before.rightVNumeratorStep,
                               before.rightWeight, before.rightWeightStep));
  }
  // The state holds the values of the last line, and the count is spent.
  EXPECT_EQ(s.lineCount, -1);
  EXPECT_EQ(s.leftWeight, before.leftWeight + kLines * before.leftWeightStep);
  EXPECT_EQ(s.leftUNumerator, before.leftUNumerator + kLines * before.leftUNumeratorStep);
  EXPECT_EQ(s.rightVNumerator, before.rightVNumerator + kLines * before.rightVNumeratorStep);
  EXPECT_EQ(s.rightWeight, before.rightWeight + kLines * before.rightWeightStep);
  EXPECT_EQ(s.rowAddress, before.rowAddress + kLines * kWidth);
}

// ---------------------------------------------------------------------------
// What the drivers advance
// ---------------------------------------------------------------------------

// A span loop with the values its driver advances per line.
struct Driver {
  const char* name;
  void (*run)(KvSpanState*);
  bool light, depth, dither;
};
void runSpanGroup(KvSpanState* s) { KvRunSpanGroup(s, &kRecordingGroup); }
void runPlainSpanGroup(KvSpanState* s) { KvRunPlainSpanGroup(s, &kRecordingGroup); }
void runPlainSpanGroupZ(KvSpanState* s) { KvRunPlainSpanGroupZ(s, &kRecordingGroup); }
constexpr Driver kDrivers[] = {
    {"KvRunSpanGroup", runSpanGroup, true, true, true},
    {"KvRunPlainSpanGroup", runPlainSpanGroup, false, false, false},
    {"KvRunPlainSpanGroupZ", runPlainSpanGroupZ, false, true, false},
    {"translucent vertex-lit", KvSpanTranslucentVertexLitPerspective, true, false, true},
    {"translucent vertex-lit Z", KvSpanTranslucentVertexLitPerspectiveZ, true, true, true},
    {"translucent unlit", KvSpanTranslucentUnlitPerspective, false, false, true},
    {"translucent unlit Z", KvSpanTranslucentUnlitPerspectiveZ, false, true, true},
    {"translucent facet-lit", KvSpanTranslucentFacetLitPerspective, false, false, true},
    {"translucent facet-lit Z", KvSpanTranslucentFacetLitPerspectiveZ, false, true, true},
};

TEST_F(PerspectiveSpanTest, EmptyLinesStillAdvanceWhatTheirDriverAdvances) {
  // Three lines whose edges meet (xl = xr) and then cross: nothing is drawn.
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    clearRaster();
    recorded.clear();
    startLine(10, 10, {kTwo30, 0, 0}, {kTwo30, kHalf, kHalf}, 0, 4, 3);
    KvSpanState& s = kvSpanState;
    s.leftStep = 0x8000;
    s.firstValue = 0x0500, s.firstLineStep = 0x0100;
    s.depth = 0x20000000, s.depthLineStep = 0x00010000;
    const KvSpanState before = s;
    d.run(&s);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(writtenOutside(0, 0), 0);
    EXPECT_EQ(s.leftX, before.leftX + 3 * 0x8000u);
    EXPECT_EQ(s.rowAddress, before.rowAddress + 3 * kWidth);
    EXPECT_EQ(s.firstValue, d.light ? 0x0800u : 0x0500u);
    EXPECT_EQ(s.depth, d.depth ? 0x20030000u : 0x20000000u);
    EXPECT_EQ(s.depthRowAddress, before.depthRowAddress + (d.depth ? 3 * kWidth : 0));
    uint32_t dither = before.rowDither;
    if (d.dither)
      for (int32_t i = 0; i < 3; i++) dither ^= dither >> 6;
    EXPECT_EQ(s.rowDither, dither);
  }
}

TEST_F(PerspectiveSpanTest, ALineCountOfZeroChangesNothingButTheCount) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    startLine(2, 12, {kTwo30, 0, 0}, {kTwo28, kHalf, kHalf}, 0, 2, 0);
    KvSpanState& s = kvSpanState;
    s.leftStep = s.rightStep = 0x10000;
    s.leftWeightStep = 5, s.rightUNumeratorStep = 7, s.firstLineStep = 1, s.depthLineStep = 1;
    KvSpanState expected = s;
    expected.lineCount = -1;
    d.run(&s);
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
    EXPECT_EQ(writtenOutside(0, 0), 0);
  }
}

// ---------------------------------------------------------------------------
// Dither, light and depth along a span
// ---------------------------------------------------------------------------

TEST_F(PerspectiveSpanTest, SpansStartTheDitherOfTheirDirectionsTable) {
  // A left-to-right span takes the column word at its first pixel; a
  // right-to-left one the mirrored table's word at its exclusive right end.
  KvSetDitherOrigin(3, 5);
  for (uint32_t direction : {0u, 1u}) {
    for (int32_t xl : {0, 5, 9}) {
      SCOPED_TRACE(std::to_string(direction) + " " + std::to_string(xl));
      recorded.clear();
      startLine(xl, xl + 7, {kTwo30, 0, 0}, {kTwo30, kHalf, 0}, direction, 3, 2);
      kvSpanState.rowDither = 0x0C333CC3;
      KvRunSpanGroup(&kvSpanState, &kRecordingGroup);
      ASSERT_EQ(recorded.size(), 2u);
      for (size_t line = 0; line < 2; line++) {
        const uint32_t row = line == 0 ? 0x0C333CC3u : 0x0C333CC3u ^ (0x0C333CC3u >> 6);
        const uint32_t word =
            direction ? kvDitherTables.columnReversed[(xl + 7) & 7] : kvDitherTables.column[xl & 7];
        EXPECT_EQ(recorded[line].span.dither, word ^ (row & 0xFF));
      }
    }
  }
}

// The vertex-lit span code of the groups and loops.
struct SpanRoutine {
  const char* name;
  void (*span)(KvSpanState*);
  bool translucent;
  Depth depth;
};
constexpr SpanRoutine kVertexLitRoutines[] = {
    {"KvSpanGroupVertexLit", KvSpanGroupVertexLit, false, Depth::kNone},
    {"KvSpanGroupVertexLitZ", KvSpanGroupVertexLitZ, false, Depth::kNearerOrEqual},
    {"translucent vertex-lit", KvSpanTranslucentVertexLitPerspective, true, Depth::kNone},
    {"translucent vertex-lit Z", KvSpanTranslucentVertexLitPerspectiveZ, true, Depth::kNearer},
};

TEST_F(PerspectiveSpanTest, LightIsSteppedPerPixelWithTheDitherByteAddedToItsFraction) {
  // 12 pixels from level 30 + 230/256 (0x1EE6) falling by 0x20 a pixel,
  // with the real dither: each pixel shows the row of light + b, held to
  // the table's rows, and pixels that the stipple of opacity 200 skips
  // still step the light and the dither.
  useSmallTexture();
  material.opacity = 200;
  for (const SpanRoutine& r : kVertexLitRoutines) {
    for (uint32_t direction : {0u, 1u}) {
      for (uint32_t level : {0x1EE6u, 0x2400u, 0x0050u}) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(direction) + " " +
                     std::to_string(level));
        clearRaster();
        fillDepth(0);
        startLine(3, 15, {kTwo30, 0, 0}, {kTwo30, 0, 0}, direction);
        KvSpanState& s = kvSpanState;
        KvSetDitherOrigin(0, 0);
        s.rowDither = 0x0C03F030;
        s.shadeRow = kvShadeTable->bytes;
        s.opacity = 200;
        s.firstValue = level;
        s.firstPixelStep = uint32_t(-0x20);
        s.depth = 0x20000000;
        r.span(&s);
        uint32_t d =
            (direction ? kvDitherTables.columnReversed[15 & 7] : kvDitherTables.column[3]) ^ 0x30;
        for (int32_t k = 0; k < 12; k++, d ^= d >> 6) {
          const int32_t x = direction ? 14 - k : 3 + k;
          const uint32_t b = d & 0xFF;
          const int32_t light = int32_t(level) - 0x20 * k + int32_t(b);
          const int32_t row = std::clamp(light >> 8, 0, 31);
          const bool shown = !r.translucent || b < 200;
          ASSERT_EQ(camera.at(x, 2), shown ? shadeOf(row, smallTexel(0, 0)) : kBackground) << k;
        }
      }
    }
  }
}

TEST_F(PerspectiveSpanTest, EachRoutineKeepsItsDepthRule) {
  // Stored depths farther, equal and nearer than the span's by column; the
  // groups draw an equal depth, the translucent loops do not. The depth
  // falls by one unit of the buffer a pixel, and the comparison is unsigned.
  struct Case {
    const char* name;
    void (*span)(KvSpanState*);
    bool equalDrawn;
  } cases[] = {
      {"KvSpanGroupUnlitZ", KvSpanGroupUnlitZ, true},
      {"KvSpanGroupFacetLitZ", KvSpanGroupFacetLitZ, true},
      {"KvSpanGroupVertexLitZ", KvSpanGroupVertexLitZ, true},
      {"KvSpanGroupFilteredUnlitZ", KvSpanGroupFilteredUnlitZ, true},
      {"KvSpanGroupFilteredFacetLitZ", KvSpanGroupFilteredFacetLitZ, true},
      {"translucent unlit Z", KvSpanTranslucentUnlitPerspectiveZ, false},
      {"translucent facet-lit Z", KvSpanTranslucentFacetLitPerspectiveZ, false},
      {"translucent vertex-lit Z", KvSpanTranslucentVertexLitPerspectiveZ, false},
  };
  for (const Case& c : cases) {
    for (uint32_t direction : {0u, 1u}) {
      for (uint32_t top : {0x1000u, 0x8001u}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(direction));
        clearRaster();
        startLine(0, 30, {kTwo30, 0, 0}, {kTwo30, 0, 0}, direction);
        KvSpanState& s = kvSpanState;
        s.depth = top << 16;
        s.depthPixelStep = uint32_t(-0x10000);
        s.shadeRow = kvShadeTable->bytes + 5 * 256;
        std::vector<uint16_t> stored(30);
        for (int32_t k = 0; k < 30; k++) {
          const int32_t x = direction ? 29 - k : k;
          const uint16_t z = uint16_t(top - uint32_t(k));
          stored[size_t(x)] = uint16_t(z - 1 + uint32_t(x % 3));
          depthAt(x, 2) = stored[size_t(x)];
        }
        c.span(&s);
        for (int32_t k = 0; k < 30; k++) {
          const int32_t x = direction ? 29 - k : k;
          const uint16_t z = uint16_t(top - uint32_t(k));
          const bool shown = stored[size_t(x)] < z || (c.equalDrawn && stored[size_t(x)] == z);
          ASSERT_EQ(camera.at(x, 2) != kBackground, shown) << x;
          ASSERT_EQ(depthAt(x, 2), shown ? z : stored[size_t(x)]) << x;
        }
      }
    }
  }
}

TEST_F(PerspectiveSpanTest, TransparentTexelsLeaveThePixelAndDepthAndTheWalkGoesOn) {
  // Odd columns of the texture are transparent; light, depth and dither walk
  // on over them, so the pixels after one are those of an opaque texture.
  fillTexture([](int32_t u, int32_t) { return uint8_t(u % 2 ? 0 : 1 + u % 7); });
  for (const SpanRoutine& r : kVertexLitRoutines) {
    for (bool log : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (log ? " log" : " linear"));
      clearRaster();
      fillDepth(0x0100);
      // One texel a pixel; the steep span only changes which ones show.
      startLine(0, 16, {kTwo30, 0, 0}, {log ? kTwo28 : kTwo30, texels(16), 0}, 0);
      KvSpanState& s = kvSpanState;
      s.shadeRow = kvShadeTable->bytes;
      s.firstValue = 0x0380, s.firstPixelStep = 0x40;
      s.depth = 0x20000000, s.depthPixelStep = 0x10000;
      r.span(&s);
      std::vector<int32_t> shown;
      for (int32_t x = 0; x < 16; x++) {
        const uint8_t p = camera.at(x, 2);
        if (p == kBackground) {
          ASSERT_EQ(depthAt(x, 2), 0x0100) << x;
          continue;
        }
        const int32_t texel = p & 7;  // 1 + u % 7 of an even u
        ASSERT_NE(texel, 0);
        uint32_t d = kvDitherTables.column[0] ^ (kvDitherTables.row[0] & 0xFF);
        for (int32_t i = 0; i < x; i++) d ^= d >> 6;
        const int32_t row = (0x0380 + 0x40 * x + int32_t(d & 0xFF)) >> 8;
        ASSERT_EQ(p, shadeOf(row, texel)) << x;
        if (r.depth != Depth::kNone) {
          ASSERT_EQ(depthAt(x, 2), 0x2000 + x) << x;
        }
        shown.push_back(x);
      }
      EXPECT_GE(shown.size(), 3u);
    }
  }
}

// ---------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------

TEST_F(PerspectiveSpanTest, FilteredGroupsJitterTheTexelPositionByTheDitherByte) {
  // One-pixel spans at a coordinate equal at both ends, so that the linear
  // and the log-stepped entries sample it (the log step creeps by 1/65536).
  // The dither byte b is added to the 16.16 v (b/512 of a texel) and b XOR
  // 0xAA to u, except in the linear entries of the painter groups, which
  // give b to u and b XOR 0xAA to v.
  struct Group {
    const char* name;
    void (*span)(KvSpanState*);
    bool linearToU;
  } groups[] = {
      {"KvSpanGroupFilteredUnlit", KvSpanGroupFilteredUnlit, true},
      {"KvSpanGroupFilteredFacetLit", KvSpanGroupFilteredFacetLit, true},
      {"KvSpanGroupFilteredUnlitZ", KvSpanGroupFilteredUnlitZ, false},
      {"KvSpanGroupFilteredFacetLitZ", KvSpanGroupFilteredFacetLitZ, false},
  };
  struct Case {
    uint32_t b;
    int32_t u, v;  // 16.16 (512 a texel), even: the edge shift of 1 keeps them
  } cases[] = {
      {0x00, 10 * 512, 20 * 512},              // v stays, u moves 170/512
      {0x00, 10 * 512 + 342, 20 * 512 + 510},  // u carries into column 11
      {0x55, 10 * 512 + 340, 20 * 512 + 428},
      {0xFF, 127 * 512 + 258, 127 * 512 + 300},  // wraps to 0
      {0x80, 127 * 512 + 384, 5 * 512 + 382},
  };
  std::array<uint32_t, 16> column;
  for (const Group& g : groups) {
    for (bool log : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(g.name) + (log ? " log " : " linear ") + std::to_string(c.b));
        column.fill(c.b);
        kvDitherTables.column = column.data();
        const bool toU = g.linearToU && !log;
        const int32_t ju = int32_t(toU ? c.b : c.b ^ 0xAA), jv = int32_t(toU ? c.b ^ 0xAA : c.b);
        const int32_t u = ((c.u + ju) >> 9) & 127, v = ((c.v + jv) >> 9) & 127;
        const int32_t u16 = c.u, v16 = c.v;
        for (bool columns : {true, false}) {
          columns ? useColumnTexture() : useRowTexture();
          clearRaster();
          fillDepth(0);
          startLine(6, 7, {kTwo30, u16, v16}, {log ? kTwo28 : kTwo30, u16, v16}, 0);
          kvSpanState.leftShift = kvSpanState.rightShift = 1;
          kvSpanState.leftUNumerator = KvTextureNumerator(u16, 1, kTwo30);
          kvSpanState.leftVNumerator = KvTextureNumerator(v16, 1, kTwo30);
          kvSpanState.rightUNumerator = KvTextureNumerator(u16, 1, kvSpanState.rightWeight);
          kvSpanState.rightVNumerator = KvTextureNumerator(v16, 1, kvSpanState.rightWeight);
          kvSpanState.rowDither = 0;
          kvSpanState.depth = 0x20000000;
          g.span(&kvSpanState);
          const int32_t texel = (columns ? u : v) + 1;
          const bool facet = std::string(g.name).find("Facet") != std::string::npos;
          EXPECT_EQ(camera.at(6, 2), facet ? kvShadeTable->bytes[5 * 256 + texel] : texel)
              << (columns ? "column" : "row");
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Table bounds
// ---------------------------------------------------------------------------

TEST_F(PerspectiveSpanTest, ExponentReadsStayInsideTheTable) {
  // Spans handed straight to log-stepped entries with positions far above
  // the table (a change below the accumulator's unit: no step) and far
  // below it (held to the table's first rows), including a denominator
  // that doubles at every pixel.
  for (const KvSpanGroup* group :
       {&kKvSpanGroupTable.second[kKvGroupUnlit], &kKvSpanGroupTable.first[kKvGroupVertexLit]}) {
    for (int32_t entry = 0; entry < 8; entry++) {
      for (int32_t position : {7936, 8100, 9000, 1 << 20, -20000, -(1 << 20)}) {
        SCOPED_TRACE(std::to_string(entry) + " " + std::to_string(position));
        clearRaster();
        KvPerspectiveSpan s{};
        s.count = 24;
        s.base = camera.rows[3] + ((entry & kKvSpanRightToLeft) ? 4 : 28);
        s.u = uint32_t(texels(40)) << 16;
        s.v = uint32_t(texels(9)) << 16;
        s.denominator = position < 0 ? 0 : 0xC0000000u;
        s.firstDifference = s.secondDifference = 0;
        s.uPosition = s.vPosition = position;
        s.texels = texelStore.data();
        s.shade = kvShadeTable->bytes;
        group->entry[entry](&s);
        int32_t drawn = 0;
        for (int32_t x = 4; x < 28; x++) {
          const uint8_t p = camera.at(x, 3);
          drawn += p != kBackground;
          if (position > 0 && group == &kKvSpanGroupTable.second[kKvGroupUnlit]) {
            ASSERT_EQ(p, 41) << x;  // column 40: no step
          }
        }
        EXPECT_EQ(drawn, 24);
        EXPECT_EQ(writtenOutside(0, 0), 24);
      }
    }
  }
}

}  // namespace
