// Perspective textured triangles: the set-up's weights, direction, edges and
// gradients, the pixels every routine draws on small triangles, the fields
// that the families share, out-of-range coordinates and light levels, and
// every routine of the rasteriser table drawing through its driver.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rasteriser/perspective.h"
#include "engine/rasteriser/textured.h"
#include "tests/engine/rasteriser/textured_fixture.h"

namespace {

constexpr Routine kRoutines[] = {
    {"unlit", KvDrawUnlitPerspectiveTriangle, Lit::kUnlit, false, false, Depth::kNone},
    {"unlit Z", KvDrawUnlitPerspectiveTriangleZ, Lit::kUnlit, false, false, Depth::kNearerOrEqual},
    {"facet-lit", KvDrawFacetLitPerspectiveTriangle, Lit::kFacet, false, false, Depth::kNone},
    {"facet-lit Z", KvDrawFacetLitPerspectiveTriangleZ, Lit::kFacet, false, false,
     Depth::kNearerOrEqual},
    {"vertex-lit", KvDrawVertexLitPerspectiveTriangle, Lit::kVertex, false, false, Depth::kNone},
    {"vertex-lit Z", KvDrawVertexLitPerspectiveTriangleZ, Lit::kVertex, false, false,
     Depth::kNearerOrEqual},
    {"filtered unlit", KvDrawFilteredUnlitPerspectiveTriangle, Lit::kUnlit, false, true,
     Depth::kNone},
    {"filtered unlit Z", KvDrawFilteredUnlitPerspectiveTriangleZ, Lit::kUnlit, false, true,
     Depth::kNearerOrEqual},
    {"filtered facet-lit", KvDrawFilteredFacetLitPerspectiveTriangle, Lit::kFacet, false, true,
     Depth::kNone},
    {"filtered facet-lit Z", KvDrawFilteredFacetLitPerspectiveTriangleZ, Lit::kFacet, false, true,
     Depth::kNearerOrEqual},
    {"translucent unlit", KvDrawTranslucentUnlitPerspectiveTriangle, Lit::kUnlit, true, false,
     Depth::kNone},
    {"translucent unlit Z", KvDrawTranslucentUnlitPerspectiveTriangleZ, Lit::kUnlit, true, false,
     Depth::kNearer},
    {"translucent facet-lit", KvDrawTranslucentFacetLitPerspectiveTriangle, Lit::kFacet, true,
     false, Depth::kNone},
    {"translucent facet-lit Z", KvDrawTranslucentFacetLitPerspectiveTriangleZ, Lit::kFacet, true,
     false, Depth::kNearer},
    {"translucent vertex-lit", KvDrawTranslucentVertexLitPerspectiveTriangle, Lit::kVertex, true,
     false, Depth::kNone},
    {"translucent vertex-lit Z", KvDrawTranslucentVertexLitPerspectiveTriangleZ, Lit::kVertex, true,
     false, Depth::kNearer},
};

// A vertex at pixel (x, y) with texture coordinates in texels, camera-space
// z and the screen depth of that z (larger nearer, held to 32 bits), and a
// light level.
KvVertex perspectiveAt(int32_t x, int32_t y, double u, double v, float z, double level = 5) {
  const double depth = double(1 << 30) / z;
  const int32_t held = depth >= 2147483647.0    ? INT32_MAX
                       : depth <= -2147483648.0 ? INT32_MIN
                       : depth == depth         ? int32_t(depth)
                                                : 0;
  KvVertex out = texturedAt(x, y, u, v, level, held);
  out.cameraPosition.z = z;
  return out;
}

// The state at the first call of the span code (and the second's, where a
// triangle makes one), for set-ups built in the test from the same parts.
std::vector<KvSpanState> calls;
void captureCall(KvSpanState* s) {
  calls.push_back(*s);
  s->lineCount = -1;
}

class PerspectiveTest : public PerspectiveTexturedTest {
 protected:
  void SetUp() override {
    PerspectiveTexturedTest::SetUp();
    calls.clear();
    kvSpanState = KvSpanState{};
  }

  // The colour a routine shows for texel t at a whole light level.
  static uint8_t colourOf(const Routine& r, uint8_t t, int32_t row) {
    return r.lit == Lit::kUnlit ? t : shadeOf(row, t);
  }

  // Rows of the top-left corner as numbers, '.' for the background.
  std::vector<std::string> numbers(int32_t width, int32_t height) const {
    std::vector<std::string> out;
    for (int32_t y = 0; y < height; y++) {
      std::string line;
      for (int32_t x = 0; x < width; x++) {
        char cell[8];
        const uint8_t p = camera.at(x, y);
        std::snprintf(cell, sizeof cell, p == kBackground ? "   ." : "%4d", p);
        line += cell;
      }
      out.push_back(line);
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// The set-up
// ---------------------------------------------------------------------------

TEST_F(PerspectiveTest, WeightsAreTheOtherVerticesDepthsNormalisedToTheLargest) {
  struct Case {
    std::array<float, 3> z;
    std::array<uint32_t, 3> weights;
  } cases[] = {
      {{2, 3, 5}, {0x78000000, 0x50000000, 0x30000000}},  // 15/8, 10/8, 6/8 x 2^30
      {{1, 1, 1}, {0x40000000, 0x40000000, 0x40000000}},
      {{7, 7, 7}, {0x62000000, 0x62000000, 0x62000000}},  // 49 = 1.53125 x 2^5
      // Products 14 and 15 octaves below the largest: 2^16, and the floor.
      {{1, 1, 1.0f / 16384}, {0x10000, 0x10000, 0x40000000}},
      {{1, 1, 1.0f / 32768}, {0x10000, 0x10000, 0x40000000}},
      {{1, 1, 1.0f / (1 << 30)}, {0x10000, 0x10000, 0x40000000}},
      // Not positive (the clipper keeps such vertices away): weights all the
      // same, each a divisor.
      {{1, 0, 2}, {0x10000, 0x40000000, 0x10000}},
      {{1, -1, 2}, {0x40000000, 0x40000000, 0x20000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z[0]) + " " + std::to_string(c.z[1]) + " " +
                 std::to_string(c.z[2]));
    const KvVertex v[3] = {perspectiveAt(0, 0, 0, 0, c.z[0]), perspectiveAt(0, 4, 0, 0, c.z[1]),
                           perspectiveAt(4, 4, 0, 0, c.z[2])};
    const KvOrderedTriangle t = KvOrderTriangle(&v[0], &v[1], &v[2]);
    uint32_t w[3];
    KvPerspectiveWeights(t, w);
    EXPECT_EQ(w[0], c.weights[0]);
    EXPECT_EQ(w[1], c.weights[1]);
    EXPECT_EQ(w[2], c.weights[2]);
  }
}

TEST_F(PerspectiveTest, TheWorkedTriangleTracksLightAndDepthDownItsRightEdge) {
  // P0 (10, 5) level 10.0 depth 5 x 2^28, P1 (3, 20) 20.0 4.5 x 2^28, P2
  // (30, 40) 5.0 4 x 2^28: the depth grows towards the right, so spans run
  // right to left and start on P0-P2.
  KvVertex p0 = texturedAt(10, 5, 0, 0, 10.0, 5 << 28);
  KvVertex p1 = texturedAt(3, 20, 0, 0, 20.0, int32_t(4.5 * (1 << 28)));
  KvVertex p2 = texturedAt(30, 40, 0, 0, 5.0, 4 << 28);
  for (KvVertex* v : {&p0, &p1, &p2}) v->cameraPosition.z = 1;
  // Only the set-up is looked at: a raster that holds the whole triangle.
  kvRasteriserState.clipHeight = 48 << 16;
  EXPECT_EQ(KvTestDepthGradient(&p0, &p1, &p2), 0u);
  KvSetUpPerspectiveTriangle<captureCall>(&p0, &p1, &p2, KvPerspectiveLightChannel(),
                                          KvDepthChannel());
  ASSERT_EQ(calls.size(), 2u);
  const KvSpanState& s = calls[0];
  EXPECT_EQ(s.direction, 1u);
  EXPECT_EQ(s.lineCount, 15);
  EXPECT_EQ(int32_t(s.leftStep), -30583);  // -7/15 in 16.16, truncated
  EXPECT_EQ(int32_t(s.rightStep), 37449);  // 20/35
  EXPECT_EQ(s.firstValue, 0x0A00u);
  EXPECT_EQ(int32_t(s.firstLineStep), -36);   // (5.0 - 10.0) over 35 lines in 8.8
  EXPECT_EQ(int32_t(s.firstPixelStep), 198);  // ((170 + 36) << 16) / g, g = 68032
  EXPECT_EQ(s.depth, 5u << 28);
  EXPECT_EQ(int32_t(s.depthLineStep), -7669584);  // -2^28 / 35
  // (-2^27 / 15 + 2^28 / 35) / (68032 >> 6), shifted left by 10.
  EXPECT_EQ(int32_t(s.depthPixelStep), -1202 * 1024);
  // The left edge bends at P1; the values continue down the right edge.
  const KvSpanState& lower = calls[1];
  EXPECT_EQ(lower.lineCount, 20);
  EXPECT_EQ(lower.leftX, KvIntegerToFixed(3));
  EXPECT_EQ(int32_t(lower.firstLineStep), -36);
  EXPECT_EQ(int32_t(lower.depthLineStep), -7669584);
}

TEST_F(PerspectiveTest, DirectionFollowsTheDepthGradientAndStartsTheValues) {
  // A staircase with equal weights, lit 4 on the left and 12 on the right
  // corner, the depth growing (or falling) towards the right.
  struct Case {
    const char* name;
    int32_t leftDepth, rightDepth;
    uint32_t direction;
  } cases[] = {
      {"right side nearer", 0x20000000, 0x30000000, 1},
      {"left side nearer", 0x30000000, 0x20000000, 0},
      {"equal depth", 0x20000000, 0x20000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvVertex v[3] = {texturedAt(0, 0, 0, 0, 4, c.leftDepth), texturedAt(0, 8, 0, 8, 4, c.leftDepth),
                     texturedAt(8, 8, 8, 8, 12, c.rightDepth)};
    for (KvVertex& x : v) x.cameraPosition.z = 2;
    EXPECT_EQ(KvTestDepthGradient(&v[0], &v[1], &v[2]), 1 - c.direction);
    calls.clear();
    KvSetUpPerspectiveTriangle<captureCall>(&v[0], &v[1], &v[2], KvPerspectiveLightChannel(),
                                            KvDepthChannel());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].direction, c.direction);
    // Spans start at the right edge, where light and depth step along
    // P0-P2 and then leftwards, or at the left edge.
    EXPECT_EQ(int32_t(calls[0].firstLineStep), c.direction ? 0x100 : 0);
    EXPECT_EQ(int32_t(calls[0].firstPixelStep), c.direction ? -0x100 : 0x100);
    // The painter routines store it as well.
    kvSpanState.direction = 7;
    Shape s(&material, {v[0], v[1], v[2]});
    KvDrawUnlitPerspectiveTriangle(s.polygon, s.polygon->vertices[0], s.polygon->vertices[1],
                                   s.polygon->vertices[2]);
    EXPECT_EQ(kvSpanState.direction, c.direction);
  }
}

TEST_F(PerspectiveTest, EdgeShiftsKeepTheShiftedCoordinatesBelow2To15) {
  struct Case {
    double u;  // the largest coordinate of the edge, in texture widths
    int32_t shift;
  } cases[] = {
      {0, 1},
      {0.99, 1},
      {1.0, 2},
      {3.5, 3},
      {31.9, 6},
      {32, 7},
      {255.9, 9},
      // Outside the bit-length table: counted as 255.
      {256, 9},
      {300, 9},
      {-0.5, 9},
      {-300, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    const int32_t u = int32_t(c.u * 65536);
    EXPECT_EQ(KvEdgeShift(u, 0, 0x100, 0x200), c.shift);
    EXPECT_EQ(KvEdgeShift(0, 0x100, 0x200, u), c.shift);
    if (c.u >= 0 && c.u < 256) {
      EXPECT_LT(u >> c.shift, 1 << 15);
    }
  }
  // Weight steps round to nearest, halves away from zero.
  EXPECT_EQ(KvWeightStep(-5, 2), -3);
  EXPECT_EQ(KvWeightStep(5, 2), 3);
  EXPECT_EQ(KvWeightStep(-4, 3), -1);
  EXPECT_EQ(KvWeightStep(5, 3), 2);
  EXPECT_EQ(KvWeightStep(0, 7), 0);
}

TEST_F(PerspectiveTest, FamiliesShareTheirStateApartFromWhatTheyAdd) {
  // An unlit and a facet-lit routine leave the same state apart from the
  // shade row; a filtered routine and its unfiltered twin apart from the
  // row dither (their drivers advance what neither set-up wrote, from 0).
  useGridTexture();
  const auto stateAfter = [&](KvTriangleFn routine) {
    kvSpanState = KvSpanState{};
    draw(
        routine,
        {perspectiveAt(3, 1, 0, 0, 1), perspectiveAt(0, 9, 0, 8, 3), perspectiveAt(11, 7, 8, 8, 2)},
        9);
    return kvSpanState;
  };
  struct Pair {
    KvTriangleFn a, b;
    const uint8_t* KvSpanState::*pointerApart;
    uint32_t KvSpanState::*wordApart;
  } pairs[] = {
      {KvDrawUnlitPerspectiveTriangle, KvDrawFacetLitPerspectiveTriangle, &KvSpanState::shadeRow,
       nullptr},
      {KvDrawUnlitPerspectiveTriangleZ, KvDrawFacetLitPerspectiveTriangleZ, &KvSpanState::shadeRow,
       nullptr},
      {KvDrawUnlitPerspectiveTriangle, KvDrawFilteredUnlitPerspectiveTriangle, nullptr,
       &KvSpanState::rowDither},
      {KvDrawFacetLitPerspectiveTriangleZ, KvDrawFilteredFacetLitPerspectiveTriangleZ, nullptr,
       &KvSpanState::rowDither},
  };
  for (const Pair& p : pairs) {
    KvSpanState a = stateAfter(p.a), b = stateAfter(p.b);
    if (p.pointerApart) {
      EXPECT_NE(a.*p.pointerApart, b.*p.pointerApart);
      a.*p.pointerApart = b.*p.pointerApart = nullptr;
    }
    if (p.wordApart) {
      EXPECT_NE(a.*p.wordApart, b.*p.wordApart);
      a.*p.wordApart = b.*p.wordApart = 0;
    }
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
}

TEST_F(PerspectiveTest, TheRowDitherIsTheRowWordOfTheTopRowInEitherDirection) {
  // A one-row triangle: the dither leaves its only line stepped once.
  KvSetDitherOrigin(3, 5);
  for (int32_t top : {0, 6, 11}) {
    for (uint32_t direction : {0u, 1u}) {
      for (KvTriangleFn routine :
           {KvDrawVertexLitPerspectiveTriangle, KvDrawFilteredUnlitPerspectiveTriangleZ,
            KvDrawTranslucentFacetLitPerspectiveTriangle}) {
        SCOPED_TRACE(std::to_string(top) + " " + std::to_string(direction));
        // The right corner nearer than the others, or farther.
        const float left = direction ? 2.0f : 1.0f, right = direction ? 1.0f : 2.0f;
        draw(routine, {perspectiveAt(2, top, 0, 0, left), perspectiveAt(0, top + 1, 0, 1, left),
                       perspectiveAt(9, top + 1, 4, 1, right)});
        EXPECT_EQ(kvSpanState.direction, direction);
        const uint32_t word = kvDitherTables.rowLeftToRight[(5 + top) & 7];
        EXPECT_EQ(kvSpanState.rowDither, word ^ (word >> 6));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

TEST_F(PerspectiveTest, EveryRoutineDrawsItsTexelsOnALinearTriangle) {
  // Equal weights make every line linear: u = x and v = y texels. Rows are
  // drawn with the values of the row below. A span group's pixel takes the
  // next pixel position, a translucent loop's its own: drawn left to right,
  // pixel x shows texel column x + 1 (groups) or x; drawn right to left from
  // the right end, x (groups) or x + 1. With every dither byte 0 the
  // filtered jitter stays inside whole texels and nothing is stippled.
  useGridTexture();
  useZeroDither();
  kvDitherTables.columnReversed = kvDitherTables.column;
  kvDitherTables.rowReversed = kvDitherTables.row;
  for (const Routine& r : kRoutines) {
    for (uint32_t direction : {0u, 1u}) {
      SCOPED_TRACE(std::string(r.name) + (direction ? " right to left" : " left to right"));
      clearRaster();
      fillDepth(0);
      const int32_t left = 0x20000000, right = direction ? 0x20100000 : left;
      KvVertex v[3] = {texturedAt(0, 0, 0, 0, 9, left), texturedAt(0, 12, 0, 12, 9, left),
                       texturedAt(12, 12, 12, 12, 9, right)};
      for (KvVertex& x : v) x.cameraPosition.z = 3;
      draw(r.setUp, {v[0], v[1], v[2]}, 9);
      const int32_t shift = (r.translucent ? 0 : 1) ^ int32_t(direction);
      for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < kWidth; x++) {
          const uint8_t expected =
              x <= y ? colourOf(r, gridTexel(x + shift, y + 1), 9) : kBackground;
          ASSERT_EQ(camera.at(x, y), expected) << x << "," << y;
          if (r.depth != Depth::kNone && x <= y) {
            // Right to left, the depth starts on P0-P2 (0x100000 / 12 a
            // line) and steps by (-87381 / (65536 >> 6)) << 10 a pixel.
            const uint32_t depth =
                direction ? uint32_t(left + (y + 1) * 87381 - (y - x) * 87040) : uint32_t(left);
            ASSERT_EQ(depthAt(x, y), depth >> 16) << x << "," << y;
          }
        }
    }
  }
}

TEST_F(PerspectiveTest, FractionalStepsOnALinearTriangle) {
  // The staircase (0, 0), (0, 12), (12, 12) at one depth, with u running
  // from 0 to 7 texels (3584) along its bottom and v = y texels. The weights
  // are all 2^30 (divisor 16384) and the shift 1, so the right edge's u
  // numerator steps by (1792 x 16384) / 12 = 2446677 a line and ends, on the
  // last row, at u = (12 x 2446677 / 16384) << 1 = 3582: the shift drops
  // the low bit and the division the rest of the last 2/65536. That row has
  // 12 pixels and the u step ((3582 << 8) / 12) << 8 = 19562752, about
  // 0.583 texel. A span group's pixel k reads the column of
  // (k + 1) x 19562752 >> 25, a translucent loop's that of k x 19562752 >> 25.
  struct Family {
    const char* what;
    bool translucent;
    std::array<uint8_t, 12> texels;  // column + 1, from x = 0
  };
  const Family families[] = {
      {"span groups", false, {1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7}},
      {"translucent loops", true, {1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7}},
  };
  useColumnTexture();
  useZeroDither();
  material.opacity = 255;
  for (const Family& f : families) {
    for (const Routine& r : kRoutines) {
      if (r.translucent != f.translucent || r.filtered || r.lit != Lit::kUnlit) continue;
      SCOPED_TRACE(r.name);
      clearRaster();
      fillDepth(0);
      draw(r.setUp, {perspectiveAt(0, 0, 0, 0, 3), perspectiveAt(0, 12, 0, 12, 3),
                     perspectiveAt(12, 12, 7, 12, 3)});
      for (int32_t x = 0; x < 12; x++) EXPECT_EQ(camera.at(x, 11), f.texels[size_t(x)]) << x;
    }
  }
}

TEST_F(PerspectiveTest, EveryRoutineDrawsItsTexelsOnAPerspectiveTriangle) {
  // Two triangles with the top near and the left (then the right) far: the
  // first draws right to left, linearly on its short upper lines and
  // log-stepped below; the second left to right, log-stepped. Texel (u, v)
  // is 1 + u % 16 + 16 x (v % 15). The groups and the translucent loops
  // differ where their choice of path or their steps do.
  useGridTexture();
  useZeroDither();
  kvDitherTables.columnReversed = kvDitherTables.column;
  kvDitherTables.rowReversed = kvDitherTables.row;
  const std::vector<std::string> groups[2] = {
      {
          "   .   .   .   .   .   1   .   .   .   .   .   .   .",
          "   .   .   .   .   1   1   1   .   .   .   .   .   .",
          "   .   .   .   .   1  17  17  18   .   .   .   .   .",
          "   .   .   .  17  17  17  18  18  18   .   .   .   .",
          "   .   .   .  33  33  33  34  34  35   .   .   .   .",
          "   .   .  48  33  50  50  51  51  52  52   .   .   .",
          "   .  49  49  66  66  67  67  68  68  85  85   .   .",
          "   .  81  81  82  83  83 100 101 101 102 102 119   .",
          "  97 113 114 115 116 133 134 134 135 152 153 154   .",
          "   .   .   .   .   .   .   .   .   .   .   .   .   .",
      },
      {
          "   .   .   .   .   .  35   .   .   .   .   .   .   .",
          "   .   .   .   .  66  67  69   .   .   .   .   .   .",
          "   .   .   .   .  98  99  85  86   .   .   .   .   .",
          "   .   .   . 113 114 116 101 102 103   .   .   .   .",
          "   .   .   . 114 115 116 117 119 120   .   .   .   .",
          "   .   . 129 130 131 132 133 134 136 137   .   .   .",
          "   . 145 146 147 147 148 149 150 151 152 154   .   .",
          "   . 145 146 147 147 148 149 150 151 152 153 154   .",
          " 145 146 146 147 148 149 150 150 151 152 153 154   .",
          "   .   .   .   .   .   .   .   .   .   .   .   .   .",
      },
  };
  // The translucent loops: a steep line reads its denominator otherwise.
  std::vector<std::string> translucent[2] = {groups[0], groups[1]};
  translucent[0][3] = "   .   .   .  32  17  17  18  18  18   .   .   .   .";
  const std::array<float, 3> depths[2] = {{1, 4, 3}, {4, 1, 1.5f}};
  for (const Routine& r : kRoutines) {
    if (r.filtered) continue;  // their jitter moves u by 170/512 texel here
    for (int32_t i = 0; i < 2; i++) {
      SCOPED_TRACE(std::string(r.name) + " triangle " + std::to_string(i));
      clearRaster();
      fillDepth(0);
      draw(
          r.setUp,
          {perspectiveAt(6, 0, 0, 0, depths[i][0], 9), perspectiveAt(0, 10, 0, 10, depths[i][1], 9),
           perspectiveAt(13, 9, 10, 10, depths[i][2], 9)},
          9);
      std::vector<std::string> expected = r.translucent ? translucent[i] : groups[i];
      if (r.lit != Lit::kUnlit) {
        // Shade row 9 of each texel: the same picture through the table.
        for (int32_t y = 0; y < 10; y++)
          for (int32_t x = 0; x < 13; x++) {
            const std::string cell = expected[size_t(y)].substr(size_t(x) * 4, 4);
            if (cell == "   .") continue;
            char shaded[8];
            std::snprintf(shaded, sizeof shaded, "%4d", shadeOf(9, std::stoi(cell)));
            expected[size_t(y)].replace(size_t(x) * 4, 4, shaded);
          }
      }
      EXPECT_EQ(numbers(13, 10), expected);
      EXPECT_EQ(writtenOutside(13, 10), 0);
    }
  }
}

TEST_F(PerspectiveTest, FacetLevelsPickOneShadeRowHeldToTheTable) {
  useSmallTexture();
  useZeroDither();
  struct Case {
    double level;
    int32_t row;
  } cases[] = {{7.9, 7}, {0, 0}, {31, 31}, {40, 31}, {-2.5, 0}};
  for (const Case& c : cases) {
    for (KvTriangleFn routine :
         {KvDrawFacetLitPerspectiveTriangle, KvDrawFacetLitPerspectiveTriangleZ,
          KvDrawFilteredFacetLitPerspectiveTriangle,
          KvDrawTranslucentFacetLitPerspectiveTriangle}) {
      SCOPED_TRACE(c.level);
      clearRaster();
      fillDepth(0);
      draw(routine,
           {perspectiveAt(0, 0, 0, 0, 1, 3), perspectiveAt(0, 8, 0, 0, 1, 20),
            perspectiveAt(8, 8, 0, 0, 1, 30)},
           c.level);
      for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x <= y; x++)
          ASSERT_EQ(camera.at(x, y), shadeOf(c.row, smallTexel(0, 0))) << x << "," << y;
    }
  }
}

TEST_F(PerspectiveTest, CoordinatesOutsideTheEnginesRangeDrawWithoutLeavingTheirTables) {
  // Coordinates at or above 256.0 and negative ones have no defined
  // texels, but every table index is held inside its table.
  useGridTexture();
  struct Case {
    double u0, u1;  // texture widths
  } cases[] = {{300, 301}, {255.5, 400}, {-1, 2}, {-300, -299}, {0, 32767}};
  for (const Case& c : cases) {
    for (const Routine& r : kRoutines) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(c.u0));
      clearRaster();
      fillDepth(0);
      draw(r.setUp, {perspectiveAt(0, 0, c.u0 * 128, c.u0 * 128, 1),
                     perspectiveAt(0, 12, c.u0 * 128, c.u1 * 128, 5),
                     perspectiveAt(12, 12, c.u1 * 128, c.u1 * 128, 2)});
      EXPECT_EQ(writtenOutside(13, 12), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Through the rasteriser table
// ---------------------------------------------------------------------------

TEST_F(PerspectiveTest, EveryEntryOfTheRasteriserTableDraws) {
  useSmallTexture();
  useZeroDither();
  material.opacity = 128;
  for (int32_t slice = 0; slice < kKvRasteriserSlices; slice++)
    for (int32_t entry = 0; entry < kKvRasteriserEntries; entry++) {
      SCOPED_TRACE(std::to_string(slice) + " " + std::to_string(entry));
      clearRaster();
      fillDepth(0);
      draw(kKvRasteriserTable.entry[slice][entry],
           {perspectiveAt(0, 0, 0, 0, 1), perspectiveAt(0, 8, 0, 8, 2),
            perspectiveAt(8, 8, 8, 8, 3)},
           9);
      EXPECT_EQ(written().size(), 36u);
    }
}

TEST_F(PerspectiveTest, TexturedDriversReachThePerspectiveRoutinesUnderAPerspectiveCamera) {
  // Foreshortened materials: a perspective camera's mask keeps the bit, a
  // parallel one's drops it, and the same quad then draws affine.
  useGridTexture();
  useZeroDither();
  material.modes = kKvMaterialForeshorten;
  Shape s(&material, {perspectiveAt(0, 0, 0, 0, 1), perspectiveAt(0, 16, 0, 16, 1),
                      perspectiveAt(16, 16, 16, 16, 1), perspectiveAt(16, 0, 16, 0, 1)});
  for (uint32_t mask : {7u, 5u}) {
    clearRaster();
    kvRasteriserState.textureModeMask = mask;
    KvDrawTexturedFacetPolygon(s.polygon, 0);
    // The perspective group's pixel takes the next position.
    const int32_t shift = mask == 7 ? 1 : 0;
    for (int32_t y = 0; y < 16; y++)
      for (int32_t x = 0; x < 16; x++)
        ASSERT_EQ(camera.at(x, y), gridTexel(x + shift, y + 1)) << mask << " " << x << "," << y;
  }
}

}  // namespace
