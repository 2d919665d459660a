// Affine textured triangles: texel addressing and repetition, transparent
// texels, facet and vertex lighting through the shade table, the stipple of
// translucency, the jitter of filtering and the depth rule of each family,
// drawn into a memory raster and compared pixel for pixel.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/textured.h"
#include "engine/rasteriser/untextured.h"
#include "tests/engine/rasteriser/textured_fixture.h"

namespace {

constexpr Routine kRoutines[] = {
    {"unlit", KvDrawUnlitTriangle, Lit::kUnlit, false, false, Depth::kNone},
    {"unlit Z", KvDrawUnlitTriangleZ, Lit::kUnlit, false, false, Depth::kNearerOrEqual},
    {"facet-lit", KvDrawFacetLitTriangle, Lit::kFacet, false, false, Depth::kNone},
    {"facet-lit Z", KvDrawFacetLitTriangleZ, Lit::kFacet, false, false, Depth::kNearerOrEqual},
    {"vertex-lit", KvDrawVertexLitTriangle, Lit::kVertex, false, false, Depth::kNone},
    {"vertex-lit Z", KvDrawVertexLitTriangleZ, Lit::kVertex, false, false, Depth::kNearer},
    {"translucent unlit", KvDrawTranslucentUnlitTriangle, Lit::kUnlit, true, false, Depth::kNone},
    {"translucent unlit Z", KvDrawTranslucentUnlitTriangleZ, Lit::kUnlit, true, false,
     Depth::kNearer},
    {"translucent facet-lit", KvDrawTranslucentFacetLitTriangle, Lit::kFacet, true, false,
     Depth::kNone},
    {"translucent facet-lit Z", KvDrawTranslucentFacetLitTriangleZ, Lit::kFacet, true, false,
     Depth::kNearer},
    {"translucent vertex-lit", KvDrawTranslucentVertexLitTriangle, Lit::kVertex, true, false,
     Depth::kNone},
    {"translucent vertex-lit Z", KvDrawTranslucentVertexLitTriangleZ, Lit::kVertex, true, false,
     Depth::kNearer},
    {"filtered unlit", KvDrawFilteredUnlitTriangle, Lit::kUnlit, false, true, Depth::kNone},
    {"filtered unlit Z", KvDrawFilteredUnlitTriangleZ, Lit::kUnlit, false, true, Depth::kNearer},
    {"filtered facet-lit", KvDrawFilteredFacetLitTriangle, Lit::kFacet, false, true, Depth::kNone},
    {"filtered facet-lit Z", KvDrawFilteredFacetLitTriangleZ, Lit::kFacet, false, true,
     Depth::kNearer},
};

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

constexpr int32_t px(int32_t x, int32_t fraction = 0) {
  return int32_t(uint32_t(x) << 16) + fraction;
}

TEST_F(TexturedTest, EveryRoutineCoversWhatAFlatTriangleCovers) {
  using Corners = std::array<std::pair<int32_t, int32_t>, 3>;
  const Corners shapes[] = {
      {{{px(0), 0}, {px(0), 4}, {px(4), 4}}},                  // general case
      {{{px(0, 0xFFFF), 0}, {px(0), 4}, {px(4, 0x8000), 4}}},  // fractions dropped
      {{{px(4), 0}, {px(0), 4}, {px(4), 8}}},                  // left edge bends
      {{{px(0), 0}, {px(0), 8}, {px(4), 4}}},                  // right edge bends
      {{{px(0), 0}, {px(2), 4}, {px(4), 0}}},                  // flat top, third on the top row
      {{{px(4), 0}, {px(0), 0}, {px(2), 4}}},                  // flat top, second on the top row
      {{{px(3), 0}, {px(0), 7}, {px(10), 5}}},                 // irregular
      {{{px(1), 1}, {px(2), 10}, {px(9), 3}}},
      {{{px(5), 0}, {px(0), 4}, {px(8), 9}}},
      {{{px(5), 10}, {px(2), 11}, {px(9), 11}}},  // one row high
      {{{px(0), 0}, {px(4), 4}, {px(0), 4}}},     // clockwise
      {{{px(8), 3}, {px(0), 3}, {px(4), 3}}},     // no height
      {{{px(2), 0}, {px(2), 4}, {px(2), 8}}},     // no width
      {{{px(0), 0}, {px(4), 0}, {px(2), 4}}},     // flat top running clockwise
  };
  useGridTexture();
  useZeroDither();
  material.opacity = 128;
  const auto shape = [](const Corners& c, int32_t r) {
    std::vector<KvVertex> v;
    for (int32_t i = 0; i < 3; i++) {
      KvVertex x = texturedAt(0, 0, 3, 2, 5);
      x.screenX = c[size_t(r + i) % 3].first;
      x.screenY = int32_t(uint32_t(c[size_t(r + i) % 3].second) << 16);
      v.push_back(x);
    }
    return v;
  };
  for (size_t i = 0; i < std::size(shapes); i++) {
    for (int32_t r = 0; r < 3; r++) {
      clearRaster();
      std::vector<KvVertex> v = shape(shapes[i], r);
      Shape flat(&material, {v[0], v[1], v[2]});
      KvFanPolygon(flat.polygon, 0, KvDrawFlatTriangle);
      const std::string expected = picture();
      // Every textured routine, affine and perspective, of every slice.
      for (int32_t slice = 0; slice < kKvRasteriserSlices; slice++)
        for (int32_t entry = 0; entry < kKvRasteriserEntries; entry++) {
          SCOPED_TRACE("slice " + std::to_string(slice) + " entry " + std::to_string(entry) +
                       ", shape " + std::to_string(i) + ", rotation " + std::to_string(r));
          clearRaster();
          fillDepth(0);
          Shape s(&material, {v[0], v[1], v[2]}, levelOf(5));
          KvFanPolygon(s.polygon, 0, kKvRasteriserTable.entry[slice][entry]);
          EXPECT_EQ(picture(), expected);
        }
    }
  }
}

TEST_F(TexturedTest, TexelsFollowTheCoordinatesAcrossBothPartsAndFlatTops) {
  // u and v run one texel per pixel, so row y shows the texels of row y + 1
  // (rows are drawn with the values of the row below) at column x.
  struct Case {
    const char* name;
    std::array<std::pair<int32_t, int32_t>, 3> corners;
  } cases[] = {
      {"general case", {{{0, 0}, {0, 8}, {8, 8}}}},
      {"left edge bends", {{{4, 0}, {0, 4}, {4, 8}}}},
      {"right edge bends", {{{0, 0}, {0, 8}, {4, 4}}}},
      {"flat top, third on the top row", {{{0, 0}, {2, 4}, {4, 0}}}},
      {"flat top, second on the top row", {{{4, 0}, {0, 0}, {2, 4}}}},
      {"both edges slant", {{{6, 0}, {2, 4}, {10, 4}}}},
  };
  useGridTexture();
  useZeroDither();  // filtered samples move 170/256 texel down: the same texel
  material.opacity = 255;
  const KvTriangleFn routines[] = {KvDrawUnlitTriangle, KvDrawUnlitTriangleZ,
                                   KvDrawTranslucentUnlitTriangle, KvDrawFilteredUnlitTriangle,
                                   KvDrawFilteredUnlitTriangleZ};
  for (const Case& c : cases) {
    for (KvTriangleFn routine : routines) {
      for (int32_t r = 0; r < 3; r++) {
        SCOPED_TRACE(std::string(c.name) + " rotation " + std::to_string(r));
        clearRaster();
        fillDepth(0);
        std::vector<KvVertex> v;
        for (int32_t i = 0; i < 3; i++) {
          const auto [x, y] = c.corners[size_t(r + i) % 3];
          v.push_back(texturedAt(x, y, x, y));
        }
        draw(routine, {v[0], v[1], v[2]});
        int32_t drawn = 0;
        for (int32_t y = 0; y < kHeight; y++)
          for (int32_t x = 0; x < kWidth; x++) {
            if (camera.at(x, y) == kBackground) continue;
            drawn++;
            ASSERT_EQ(camera.at(x, y), gridTexel(x, y + 1)) << x << "," << y;
          }
        EXPECT_GT(drawn, 3);
      }
    }
  }
}

TEST_F(TexturedTest, FractionalStepsLoseTheLowBitOfTheirPackedForm) {
  // The staircase (0, 0), (0, 12), (12, 12), starting at 26/512 texel, with
  // 3328/512 texels (6.5) across its bottom (u) or down its left edge (v).
  // The step is div(3328, 12) = 277 in 16.16, 277/512 texel: packed it
  // keeps (277 & 0xFFFE) >> 1 = 138/256, and the start 26 keeps 13/256.
  // So pixel x of the last row reads column (13 + 138 x) >> 8 and row y
  // reads texel row (13 + 138 (y + 1)) >> 8 (rows take the values of the row
  // below). The dropped bits show where the exact 16.16 sums would cross a
  // texel first: (26 + 277 x) >> 9 is 6 at x = 11, and the row of y = 10 is
  // (26 + 277 x 11) >> 9 = 6; packed they are 5.
  struct Case {
    const char* what;
    bool across;
    std::array<uint8_t, 12> texels;  // row 11 from x = 0 (u), column 0 from y = 0 (v)
  };
  const Case cases[] = {
      {"u across the bottom", true, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
      {"v down the left edge", false, {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7}},
  };
  useZeroDither();
  material.opacity = 255;
  const double start = 26.0 / 512, far = start + 3328.0 / 512;
  for (const Case& c : cases) {
    c.across ? useColumnTexture() : useRowTexture();
    // Filtering moves v by 170/256 texel with a dither byte of 0, not u.
    std::vector<KvTriangleFn> routines = {KvDrawUnlitTriangle, KvDrawUnlitTriangleZ,
                                          KvDrawTranslucentUnlitTriangle};
    if (c.across) routines.push_back(KvDrawFilteredUnlitTriangle);
    for (KvTriangleFn routine : routines) {
      SCOPED_TRACE(c.what);
      clearRaster();
      fillDepth(0);
      if (c.across) {
        draw(routine, {texturedAt(0, 0, start, 0), texturedAt(0, 12, start, 12),
                       texturedAt(12, 12, far, 12)});
      } else {
        draw(routine,
             {texturedAt(0, 0, 0, start), texturedAt(0, 12, 0, far), texturedAt(12, 12, 12, far)});
      }
      for (int32_t k = 0; k < 12; k++) {
        const uint8_t got = c.across ? camera.at(k, 11) : camera.at(0, k);
        EXPECT_EQ(got, c.texels[size_t(k)]) << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Repetition
// ---------------------------------------------------------------------------

TEST_F(TexturedTest, CoordinatesRepeatEveryTextureWidth) {
  struct Case {
    const char* name;
    double u0, v0;      // at the top corner, in texels
    double du;          // per pixel across
    double uRow, vRow;  // per row down the left edge
    int32_t size;
  } cases[] = {
      {"u past 1.0", 120, 5, 1, 0, 1, 16},
      {"0.0 to 1.5 across a span", 0, 5, 8, 0, 1, 24},
      {"coordinates beyond several widths", 2 * 128 + 120, -3 * 128 + 5, 1, 0, 1, 16},
      // v just below a whole texel: a carry out of u would show in v.
      {"u falling below 0 across", 3, 5 + 255.0 / 256, -1, 0, 1, 12},
      {"u falling below 0 down the edge", 3, 5 + 255.0 / 256, 1, -1, 1, 12},
      {"v past 1.0 going down", 7, 120, 1, 0, 1, 16},
      {"v falling below 0", 7, 3, 1, 0, -1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool columns : {true, false}) {
      clearRaster();
      columns ? useColumnTexture() : useRowTexture();
      const double uLeft = c.u0 + c.uRow * c.size, vBottom = c.v0 + c.vRow * c.size;
      draw(KvDrawUnlitTriangle,
           {texturedAt(0, 0, c.u0, c.v0), texturedAt(0, c.size, uLeft, vBottom),
            texturedAt(c.size, c.size, uLeft + c.du * c.size, vBottom)});
      for (int32_t y = 0; y < c.size; y++)
        for (int32_t x = 0; x <= y; x++) {
          const int32_t u = int32_t(c.u0 + c.du * x + c.uRow * (y + 1));
          const int32_t v = int32_t(c.v0 + c.vRow * (y + 1));
          const int32_t expected = columns ? (u & 127) + 1 : (v & 127) + 1;
          ASSERT_EQ(camera.at(x, y), expected) << (columns ? "u " : "v ") << x << "," << y;
        }
    }
  }
}

TEST(PackedCoordinates, FieldsWrapWithoutCarryingIntoEachOther) {
  EXPECT_EQ(KvPackTextureCoordinates(texels(3), texels(5)), 0x05000300u);
  EXPECT_EQ(KvPackTextureCoordinates(texels(130.5), 0), 0x0280u);  // the fraction only
  EXPECT_EQ(KvPackTextureCoordinates(-texels(1), 0), 0x7F00u);     // 15-bit two's complement
  EXPECT_EQ(KvPackTextureCoordinates(1, 3), 0x00010000u);          // lowest bit dropped
  const uint32_t step = KvPackTextureCoordinates(-texels(1), texels(1));
  uint32_t p = KvPackTextureCoordinates(0, texels(127));
  p = KvAddPacked(p, step);
  EXPECT_EQ(KvPackedTexelOffset(p), 127u);  // u to 127, v to 0, neither carried
  p = KvAddPacked(p, step);
  EXPECT_EQ(KvPackedTexelOffset(p), 1u * 128 + 126);
  EXPECT_EQ(p & ~kKvPackedUvMask, 0u);
}

// ---------------------------------------------------------------------------
// Transparency
// ---------------------------------------------------------------------------

TEST_F(TexturedTest, TexelZeroWritesNeitherPixelNorDepth) {
  // Even columns of the texture are transparent.
  fillTexture([](int32_t u, int32_t) { return uint8_t(u % 2 ? u : 0); });
  useZeroDither();
  material.opacity = 252;
  for (const Routine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    clearRaster();
    fillDepth(0x0100);
    staircase(r.setUp, 12, 0, 0, {5, 5, 5}, 0x20000000, 5);
    for (int32_t y = 0; y < 12; y++)
      for (int32_t x = 0; x <= y; x++) {
        const bool shown = x % 2 == 1;
        ASSERT_EQ(camera.at(x, y) != kBackground, shown) << x << "," << y;
        const uint16_t depth = shown && r.depth != Depth::kNone ? 0x2000 : 0x0100;
        ASSERT_EQ(depthAt(x, y), depth) << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------------------
// Lighting
// ---------------------------------------------------------------------------

TEST_F(TexturedTest, FacetLightPicksOneShadeRowForTheTriangle) {
  useSmallTexture();
  useZeroDither();
  material.opacity = 255;
  struct Case {
    double level;
    int32_t row;
  } cases[] = {{23.9, 23},
               {0.0, 0},
               {31.0, 31},
               {7.5, 7},
               // Levels outside the table are held to its rows.
               {40.0, 31},
               {-2.5, 0}};
  const KvTriangleFn routines[] = {KvDrawFacetLitTriangle,
                                   KvDrawFacetLitTriangleZ,
                                   KvDrawTranslucentFacetLitTriangle,
                                   KvDrawTranslucentFacetLitTriangleZ,
                                   KvDrawFilteredFacetLitTriangle,
                                   KvDrawFilteredFacetLitTriangleZ};
  for (const Case& c : cases) {
    for (KvTriangleFn routine : routines) {
      SCOPED_TRACE(c.level);
      clearRaster();
      fillDepth(0);
      // The vertices' own levels are not the facet's.
      staircase(routine, 8, 0, 0, {3, 12, 30}, 0x20000000, c.level);
      for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x <= y; x++)
          ASSERT_EQ(camera.at(x, y), shadeOf(c.row, smallTexel(x, y + 1))) << x << "," << y;
    }
  }
}

TEST_F(TexturedTest, VertexLevelsInterpolateAcrossTheTriangle) {
  // One level per column: every pixel's level is whole, whatever its dither.
  useSmallTexture();
  material.opacity = 255;
  for (KvTriangleFn routine :
       {KvDrawVertexLitTriangle, KvDrawVertexLitTriangleZ, KvDrawTranslucentVertexLitTriangle}) {
    clearRaster();
    fillDepth(0);
    staircase(routine, 8, 0, 0, {4, 4, 12}, 0x20000000, 20);
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x <= y; x++) {
        if (routine == KvDrawTranslucentVertexLitTriangle && ditherByte(x, y, 0, 0) == 255) {
          ASSERT_EQ(camera.at(x, y), kBackground);
          continue;
        }
        ASSERT_EQ(camera.at(x, y), shadeOf(4 + x, smallTexel(x, y + 1))) << x << "," << y;
      }
  }
}

TEST_F(TexturedTest, LevelsAndDepthCarryIntoTheLowerPart) {
  // The left edge bends at (0, 4); level and depth grow by one per row, so
  // row y shows level y + 1 and depth base + y + 1 in both parts.
  constexpr int32_t base = 0x2000;
  useSmallTexture();
  useZeroDither();
  material.opacity = 255;
  for (const Routine& r : kRoutines) {
    if (r.lit != Lit::kVertex && r.depth == Depth::kNone) continue;
    SCOPED_TRACE(r.name);
    clearRaster();
    fillDepth(0);
    draw(r.setUp,
         {texturedAt(4, 0, 4, 0, 0, base << 16), texturedAt(0, 4, 0, 4, 4, (base + 4) << 16),
          texturedAt(4, 8, 4, 8, 8, (base + 8) << 16)},
         5);
    int32_t drawn = 0;
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x < 4; x++) {
        if (camera.at(x, y) == kBackground) continue;
        drawn++;
        const int32_t row = r.lit == Lit::kVertex ? y + 1 : 5;
        const uint8_t texel = smallTexel(x, y + 1);
        ASSERT_EQ(camera.at(x, y), r.lit == Lit::kUnlit ? texel : shadeOf(row, texel))
            << x << "," << y;
        if (r.depth != Depth::kNone) {
          ASSERT_EQ(depthAt(x, y), base + y + 1) << x << "," << y;
        }
      }
    EXPECT_EQ(drawn, 16);
  }
}

TEST_F(TexturedTest, FractionOfAVertexLevelIsDitheredPerPixel) {
  useSmallTexture();
  material.opacity = 255;
  for (KvTriangleFn routine :
       {KvDrawVertexLitTriangle, KvDrawVertexLitTriangleZ, KvDrawTranslucentVertexLitTriangle}) {
    clearRaster();
    fillDepth(0);
    staircase(routine, 16, 0, 0, {3.5, 3.5, 3.5}, 0x20000000);
    int32_t low = 0, high = 0;
    for (int32_t y = 0; y < 16; y++)
      for (int32_t x = 0; x <= y; x++) {
        const uint32_t b = ditherByte(x, y, 0, 0);
        if (routine == KvDrawTranslucentVertexLitTriangle && b == 255) continue;
        (b >= 0x80 ? high : low)++;
        ASSERT_EQ(camera.at(x, y), shadeOf(b >= 0x80 ? 4 : 3, smallTexel(x, y + 1)))
            << x << "," << y;
      }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
  }
}

TEST_F(TexturedTest, VertexLevelsPastTheTableAreHeldToItsRows) {
  // A shade table that ends where its block ends would be read past without
  // the hold: rows above 31 lie beyond the 8 KB table.
  useSmallTexture();
  material.opacity = 255;
  struct Case {
    std::array<double, 3> levels;  // top, bottom left, bottom right
    int32_t first, perColumn;      // the whole level of column x: first + perColumn x
  } cases[] = {
      {{28, 28, 36}, 28, 1},  // rising past 31 across a span
      {{3, 3, -5}, 3, -1},    // falling below 0
      {{40, 40, 40}, 40, 0},  // vertices above the table
      {{-9, -9, -9}, -9, 0},
  };
  for (const Case& c : cases) {
    for (KvTriangleFn routine :
         {KvDrawVertexLitTriangle, KvDrawVertexLitTriangleZ, KvDrawTranslucentVertexLitTriangle,
          KvDrawTranslucentVertexLitTriangleZ}) {
      SCOPED_TRACE(c.first);
      clearRaster();
      fillDepth(0);
      staircase(routine, 8, 0, 0, c.levels, 0x20000000);
      for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x <= y; x++) {
          if (ditherByte(x, y, 0, 0) == 255 && (routine == KvDrawTranslucentVertexLitTriangle ||
                                                routine == KvDrawTranslucentVertexLitTriangleZ))
            continue;
          const int32_t row = std::clamp(c.first + c.perColumn * x, 0, 31);
          ASSERT_EQ(camera.at(x, y), shadeOf(row, smallTexel(x, y + 1))) << x << "," << y;
        }
    }
  }
}

TEST_F(TexturedTest, ShadeTablesAreReadForEveryTriangle) {
  // The game swaps shade tables between draws: each triangle takes the table
  // in force when it is drawn.
  useSmallTexture();
  useZeroDither();
  std::vector<uint8_t> otherBlock;
  KvShadeTable* own = kvShadeTable;
  KvShadeTable* other = makeShadeTable(otherBlock, 1);
  for (KvTriangleFn routine :
       {KvDrawFacetLitTriangle, KvDrawVertexLitTriangle, KvDrawFilteredFacetLitTriangleZ}) {
    for (KvShadeTable* table : {own, other, own}) {
      clearRaster();
      fillDepth(0);
      kvShadeTable = table;
      staircase(routine, 4, 0, 0, {6, 6, 6}, 0x20000000, 6);
      const int32_t offset = table == other ? 1 : 0;
      EXPECT_EQ(camera.at(0, 0), shadeOf(6, smallTexel(0, 1)) + offset);
      EXPECT_EQ(camera.at(2, 3), shadeOf(6, smallTexel(2, 4)) + offset);
    }
  }
  kvShadeTable = own;
}

// ---------------------------------------------------------------------------
// Translucency
// ---------------------------------------------------------------------------

TEST_F(TexturedTest, TranslucencyIsAStippleOfTheDitherByte) {
  useSmallTexture();
  for (const Routine& r : kRoutines) {
    if (!r.translucent) continue;
    for (int32_t opacity : {0, 1, 128, 200, 255}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(opacity));
      clearRaster();
      fillDepth(0);
      material.opacity = uint8_t(opacity);
      staircase(r.setUp, 16, 0, 0, {5, 5, 5}, 0x20000000, 5);
      int32_t drawn = 0;
      for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < kWidth; x++) {
          const bool shown = x <= y && ditherByte(x, y, 0, 0) < uint32_t(opacity);
          drawn += shown;
          const uint8_t colour =
              r.lit == Lit::kUnlit ? smallTexel(x, y + 1) : shadeOf(5, smallTexel(x, y + 1));
          ASSERT_EQ(camera.at(x, y), shown ? colour : kBackground) << x << "," << y;
          if (r.depth != Depth::kNone) {
            ASSERT_EQ(depthAt(x, y), shown ? 0x2000 : 0);
          }
        }
      if (opacity == 0) {
        EXPECT_EQ(drawn, 0);
      }
      if (opacity >= 128) {
        EXPECT_GT(drawn, 0);
      }
    }
  }
}

TEST_F(TexturedTest, VertexLitStippleAndRoundingShareOneDitherByte) {
  useSmallTexture();
  material.opacity = 0x90;
  staircase(KvDrawTranslucentVertexLitTriangle, 16, 0, 0, {3.5, 3.5, 3.5});
  int32_t rounded = 0;
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x <= y; x++) {
      const uint32_t b = ditherByte(x, y, 0, 0);
      if (b >= 0x90) {
        ASSERT_EQ(camera.at(x, y), kBackground);
        continue;
      }
      rounded += b >= 0x80;
      ASSERT_EQ(camera.at(x, y), shadeOf(b >= 0x80 ? 4 : 3, smallTexel(x, y + 1)));
    }
  EXPECT_GT(rounded, 0);  // some written pixels round up: bytes 0x80 .. 0x8F
}

// ---------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------

class FilterTest : public TexturedTest {
 protected:
  // One pixel at column 3 of row 2 through the span loop, with its dither
  // byte b and its coordinates in 1/256 texel; the texel drawn.
  uint8_t sample(void (*span)(KvSpanState*), uint32_t b, int32_t u, int32_t v) {
    std::array<uint32_t, 16> column;
    column.fill(b);
    kvDitherTables.column = column.data();
    clearRaster();
    KvSpanState& s = kvSpanState;
    s.leftX = KvIntegerToFixed(3);
    s.rightX = KvIntegerToFixed(4);
    s.leftStep = s.rightStep = 0;
    s.rowAddress = camera.rows[2];
    s.rowPitch = kWidth;
    s.texelBase = texelStore.data();
    s.shadeRow = kvShadeTable->bytes + 5 * 256;
    s.firstValue = uint32_t(u & 0x7FFF) | (uint32_t(v & 0x7FFF) << 16);
    s.firstLineStep = s.firstPixelStep = 0;
    s.rowDither = 0;
    depthAt(3, 2) = 0x1FFF;
    s.depthRowAddress = &depthAt(0, 2);
    s.depthPitch = kWidth * 2;
    s.depth = 0x20000000;
    s.depthLineStep = s.depthPixelStep = 0;
    s.lineCount = 1;
    span(&s);
    return camera.at(3, 2);
  }
};

TEST_F(FilterTest, DitherByteMovesTheSamplingPoint) {
  struct Case {
    uint32_t b;
    int32_t u, v;         // 1/256 texel
    int32_t column, row;  // of the texel sampled
  } cases[] = {
      // 0: (u, v + 170/256)
      {0x00, 10 * 256, 20 * 256 + 85, 10, 20},
      {0x00, 10 * 256, 20 * 256 + 86, 10, 21},
      // 0x80: (u - 128/256, v - 214/256)
      {0x80, 10 * 256 + 128, 20 * 256 + 214, 10, 20},
      {0x80, 10 * 256 + 127, 20 * 256 + 213, 9, 19},
      // 0xFF: (u - 1/256, v - 171/256)
      {0xFF, 0, 20 * 256 + 171, 127, 20},  // across the texture's edge
      {0xFF, 1, 20 * 256 + 170, 0, 19},
      {0x7F, 127 * 256 + 200, 127 * 256 + 0, 0, 127},  // v + 0xD5 stays in row 127, u wraps
      {0x40, 5 * 256, 0, 5, 0},                        // v + 0xEA
      {0xC0, 5 * 256 + 63, 0, 4, 127},                 // v - 150/256 wraps to row 127
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    useColumnTexture();
    EXPECT_EQ(sample(KvSpanFilteredUnlit, c.b, c.u, c.v), c.column + 1);
    EXPECT_EQ(sample(KvSpanFilteredUnlitZ, c.b, c.u, c.v), c.column + 1);
    useRowTexture();
    EXPECT_EQ(sample(KvSpanFilteredUnlit, c.b, c.u, c.v), c.row + 1);
    useSmallTexture();
    EXPECT_EQ(sample(KvSpanFilteredFacetLit, c.b, c.u, c.v), shadeOf(5, smallTexel(c.column, 0)));
  }
}

TEST_F(FilterTest, JitterAcrossATriangleAndTheJitteredTexelDecidesTransparency) {
  // Whole coordinates (10, 10) everywhere: a byte below 128 samples the texel
  // itself, one from 128 on the texel up and to the left.
  for (KvTriangleFn routine : {KvDrawFilteredUnlitTriangle, KvDrawFilteredUnlitTriangleZ}) {
    for (bool columns : {true, false}) {
      clearRaster();
      fillDepth(0);
      columns ? useColumnTexture() : useRowTexture();
      draw(routine,
           {texturedAt(0, 0, 10, 10, 0, 0x20000000), texturedAt(0, 12, 10, 10, 0, 0x20000000),
            texturedAt(12, 12, 10, 10, 0, 0x20000000)});
      for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x <= y; x++)
          ASSERT_EQ(camera.at(x, y), ditherByte(x, y, 0, 0) >= 128 ? 10 : 11) << x << "," << y;
    }
  }
  // Column 9 transparent: the pixels that sample it keep their pixel and
  // depth, though the unjittered texel is opaque.
  fillTexture([](int32_t u, int32_t) { return uint8_t(u == 9 ? 0 : u + 1); });
  clearRaster();
  fillDepth(0x0100);
  draw(KvDrawFilteredUnlitTriangleZ,
       {texturedAt(0, 0, 10, 10, 0, 0x20000000), texturedAt(0, 12, 10, 10, 0, 0x20000000),
        texturedAt(12, 12, 10, 10, 0, 0x20000000)});
  int32_t kept = 0;
  for (int32_t y = 0; y < 12; y++)
    for (int32_t x = 0; x <= y; x++) {
      const bool shown = ditherByte(x, y, 0, 0) < 128;
      kept += !shown;
      ASSERT_EQ(camera.at(x, y), shown ? 11 : kBackground) << x << "," << y;
      ASSERT_EQ(depthAt(x, y), shown ? 0x2000 : 0x0100) << x << "," << y;
    }
  EXPECT_GT(kept, 0);
}

// ---------------------------------------------------------------------------
// Depth
// ---------------------------------------------------------------------------

TEST_F(TexturedTest, EachFamilyKeepsItsDepthRule) {
  useSmallTexture();
  useZeroDither();
  material.opacity = 255;
  constexpr uint16_t z = 0x1000;
  for (const Routine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    clearRaster();
    // Stored depths farther, equal and nearer, by column.
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) depthAt(x, y) = uint16_t(z - 1 + x % 3);
    staircase(r.setUp, 16, 0, 0, {5, 5, 5}, z << 16, 5);
    for (int32_t y = 0; y < 16; y++)
      for (int32_t x = 0; x <= y; x++) {
        const uint16_t stored = uint16_t(z - 1 + x % 3);
        const bool shown = r.depth == Depth::kNone     ? true
                           : r.depth == Depth::kNearer ? stored < z
                                                       : stored <= z;
        ASSERT_EQ(camera.at(x, y) != kBackground, shown) << x << "," << y;
        ASSERT_EQ(depthAt(x, y), shown && r.depth != Depth::kNone ? z : stored) << x << "," << y;
      }
  }
}

TEST_F(TexturedTest, DepthInterpolatesAcrossTheTriangle) {
  // One depth unit of the buffer per column; the buffer holds base + 3.
  constexpr int32_t base = 0x2000;
  useSmallTexture();
  useZeroDither();
  material.opacity = 255;
  for (const Routine& r : kRoutines) {
    if (r.depth == Depth::kNone) continue;
    SCOPED_TRACE(r.name);
    clearRaster();
    fillDepth(base + 3);
    draw(r.setUp,
         {texturedAt(0, 0, 0, 0, 5, base << 16), texturedAt(0, 8, 0, 8, 5, base << 16),
          texturedAt(8, 8, 8, 8, 5, (base + 8) << 16)},
         5);
    const int32_t first = r.depth == Depth::kNearer ? 4 : 3;
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x <= y; x++) {
        const bool shown = x >= first;
        ASSERT_EQ(camera.at(x, y) != kBackground, shown) << x << "," << y;
        ASSERT_EQ(depthAt(x, y), shown ? base + x : base + 3) << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------------------
// Through the draw slots
// ---------------------------------------------------------------------------

TEST_F(TexturedTest, TexturedDriversReachTheAffineRoutines) {
  // A filtered vertex-lit material draws through the vertex-lit routine; a
  // filtered facet-lit one through the filtered facet-lit routine.
  useSmallTexture();
  kvRasteriserState.textureModeMask = 7;
  material.modes = kKvMaterialLit | kKvMaterialFilter;
  Shape s(
      &material,
      {texturedAt(0, 0, 0, 0, 3.5), texturedAt(0, 16, 0, 16, 3.5), texturedAt(16, 16, 16, 16, 3.5)},
      levelOf(9));
  KvDrawTexturedVertexPolygon(s.polygon, 0);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x <= y; x++)
      ASSERT_EQ(camera.at(x, y),
                shadeOf(ditherByte(x, y, 0, 0) >= 0x80 ? 4 : 3, smallTexel(x, y + 1)));
  clearRaster();
  KvDrawTexturedFacetPolygon(s.polygon, 0);
  int32_t moved = 0;
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x <= y; x++) {
      const int32_t u = ditherByte(x, y, 0, 0) >= 128 ? (x + 127) % 128 : x;
      moved += u != x;
      ASSERT_EQ(camera.at(x, y), shadeOf(9, smallTexel(u, 0)));
    }
  EXPECT_GT(moved, 0);
}

}  // namespace
