// Untextured polygons: the shared affine set-up (ordering, winding, edge
// slopes, division rules, the two parts of a triangle), flat and smooth
// colours, the translucent stipple and both depth tests, drawn into a memory
// raster and compared pixel for pixel.
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/untextured.h"
#include "tests/engine/rasteriser/draw_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Division rules
// ---------------------------------------------------------------------------

TEST(AffineDivision, StepsRoundAsTheirCountSays) {
  struct Case {
    int32_t n, d, step;
  } cases[] = {
      {7, 1, 7},   {-7, 1, -7},               // one line: the difference itself
      {-3, 2, -2}, {3, 2, 1},   {-1, 2, -1},  // two lines: toward minus infinity
      {-3, 3, -1}, {-7, 3, -2}, {7, 3, 2},    // three or more: toward zero
      {-5, 4, -1}, {0, 5, 0},   {INT32_MIN, 2, INT32_MIN / 2},
  };
  for (const Case& c : cases) EXPECT_EQ(KvDivideStep(c.n, c.d), c.step) << c.n << " / " << c.d;
}

class AffineSlopeTest : public SoftCoreTest {};

TEST_F(AffineSlopeTest, ShortAndLongEdgesAgreeWithTheTruncatedQuotient) {
  for (int32_t dy = 1; dy <= 40; dy++)
    for (int32_t dx = -40; dx <= 40; dx++)
      ASSERT_EQ(int32_t(KvEdgeSlope(dx, dy)), int32_t(int64_t(dx) * 65536 / dy)) << dx << "/" << dy;
  EXPECT_EQ(int32_t(KvEdgeSlope(-3, 2)), -3 * 32768);
  EXPECT_EQ(int32_t(KvEdgeSlope(1000, 3)), 1000 * 65536 / 3);
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

class FlatShapeTest : public DrawTest {
 protected:
  // A flat triangle of the given corners (16.16 x, integer y).
  void draw(const std::array<std::pair<int32_t, int32_t>, 3>& corners, int32_t backFace = 0) {
    Shape s(&material, {vertexAt(0, 0), vertexAt(0, 0), vertexAt(0, 0)}, levelOf(5));
    for (size_t i = 0; i < 3; i++) {
      s.vertex(i).screenX = corners[i].first;
      s.vertex(i).screenY = int32_t(uint32_t(corners[i].second) << 16);
    }
    KvDrawFlatPolygon(s.polygon, backFace);
  }
};

constexpr int32_t px(int32_t x, int32_t fraction = 0) {
  return int32_t(uint32_t(x) << 16) + fraction;
}

TEST_F(FlatShapeTest, TrianglesFillTheirRowsFromTheRowBelow) {
  struct Case {
    const char* name;
    std::array<std::pair<int32_t, int32_t>, 3> corners;
    std::string expected;  // the top-left 12 x 10 pixels; nothing is drawn elsewhere
  };
  const std::string none =
      rows({"............", "............", "............", "............", "............",
            "............", "............", "............", "............", "............"});
  const Case cases[] = {
      {"staircase, general case",
       {{{px(0), 0}, {px(0), 4}, {px(4), 4}}},
       rows({"#...........", "##..........", "###.........", "####........", "............",
             "............", "............", "............", "............", "............"})},
      {"fractions of a pixel are dropped",
       {{{px(0, 0xFFFF), 0}, {px(0), 4}, {px(4, 0x8000), 4}}},
       rows({"#...........", "##..........", "###.........", "####........", "............",
             "............", "............", "............", "............", "............"})},
      {"left edge bends",
       {{{px(4), 0}, {px(0), 4}, {px(4), 8}}},
       rows({"...#........", "..##........", ".###........", "####........", ".###........",
             "..##........", "...#........", "............", "............", "............"})},
      {"right edge bends",
       {{{px(0), 0}, {px(0), 8}, {px(4), 4}}},
       rows({"#...........", "##..........", "###.........", "####........", "###.........",
             "##..........", "#...........", "............", "............", "............"})},
      {"flat top, third vertex on the top row",
       {{{px(0), 0}, {px(2), 4}, {px(4), 0}}},
       rows({"###.........", ".##.........", ".#..........", "............", "............",
             "............", "............", "............", "............", "............"})},
      {"flat top, second vertex on the top row",
       {{{px(4), 0}, {px(0), 0}, {px(2), 4}}},
       rows({"###.........", ".##.........", ".#..........", "............", "............",
             "............", "............", "............", "............", "............"})},
      {"irregular, right edge bends",
       {{{px(3), 0}, {px(0), 7}, {px(10), 5}}},
       rows({"..##........", "..###.......", ".######.....", ".#######....", "#########...",
             "#####.......", "............", "............", "............", "............"})},
      {"irregular, right edge bends early",
       {{{px(1), 1}, {px(2), 10}, {px(9), 3}}},
       rows({"............", ".####.......", ".########...", ".#######....", ".######.....",
             ".#####......", ".####.......", ".###........", ".##.........", ".#.........."})},
      {"irregular, left edge bends",
       {{{px(5), 0}, {px(0), 4}, {px(8), 9}}},
       rows({"...##.......", "..###.......", ".####.......", "######......", ".#####......",
             "...###......", "....###.....", "......#.....", "............", "............"})},
      {"clockwise", {{{px(0), 0}, {px(4), 4}, {px(0), 4}}}, none},
      {"no height", {{{px(8), 3}, {px(0), 3}, {px(4), 3}}}, none},
      {"no width", {{{px(2), 0}, {px(2), 4}, {px(2), 8}}}, none},
      {"flat top running clockwise", {{{px(0), 0}, {px(4), 0}, {px(2), 4}}}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every rotation of the corners is the same triangle.
    for (int32_t r = 0; r < 3; r++) {
      SCOPED_TRACE(r);
      clearRaster();
      draw({c.corners[size_t(r)], c.corners[size_t(r + 1) % 3], c.corners[size_t(r + 2) % 3]});
      EXPECT_EQ(picture(12, 10), c.expected);
      EXPECT_EQ(writtenOutside(12, 10), 0);
    }
  }
}

TEST_F(FlatShapeTest, OneRowTriangleDrawsItsTopRowOnly) {
  draw({{{px(5), 10}, {px(2), 11}, {px(9), 11}}});
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int32_t x = 2; x <= 8; x++) expected.push_back({x, 10});
  EXPECT_EQ(written(), expected);
}

TEST_F(FlatShapeTest, DegenerateTriangleOnTheBottomEdgeReadsNoRow) {
  // Its top row is one past the last row of the raster; the row table has no
  // entry there.
  draw({{{px(10), kHeight}, {px(2), kHeight}, {px(6), kHeight}}});
  draw({{{px(2), kHeight}, {px(2), kHeight}, {px(2), kHeight}}});
  EXPECT_TRUE(written().empty());
}

TEST_F(FlatShapeTest, BackFaceSwapsTheFanSoAClockwiseTriangleDraws) {
  draw({{{px(0), 0}, {px(4), 4}, {px(0), 4}}}, 0x10000);
  EXPECT_EQ(picture(6, 5), rows({"#.....", "##....", "###...", "####..", "......"}));
}

TEST_F(FlatShapeTest, QuadsFanIntoTwoTriangles) {
  const std::string square = rows({"####..", "####..", "####..", "####..", "......"});
  Shape front(&material, {vertexAt(0, 0), vertexAt(0, 4), vertexAt(4, 4), vertexAt(4, 0)});
  KvDrawFlatPolygon(front.polygon, 0);
  EXPECT_EQ(picture(6, 5), square);
  clearRaster();
  KvDrawFlatPolygon(front.polygon, 0x10000);  // seen from behind it runs clockwise
  EXPECT_EQ(picture(6, 5), rows({"......", "......", "......", "......", "......"}));
  Shape back(&material, {vertexAt(0, 0), vertexAt(4, 0), vertexAt(4, 4), vertexAt(0, 4)});
  KvDrawFlatPolygon(back.polygon, 0x10000);
  EXPECT_EQ(picture(6, 5), square);
}

TEST_F(FlatShapeTest, SpansStartFromTheRowTableOfAnyStride) {
  // A bottom-up raster: rows are a negative stride apart.
  MemoryCamera flipped(kWidth, kHeight, -kWidth, kBackground);
  KvSoftBeginUpdate(&flipped.camera, 0);
  draw({{{px(0), 0}, {px(0), 4}, {px(4), 4}}});
  for (int32_t y = 0; y < 5; y++)
    for (int32_t x = 0; x < 5; x++) EXPECT_EQ(flipped.at(x, y) != kBackground, y < 4 && x <= y);
  EXPECT_EQ(flipped.memory[size_t(kHeight - 1) * kWidth], 0x45);  // row 0 is the last in memory
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

TEST_F(DrawTest, FlatColourIsOneRampEntryForThePolygon) {
  struct Case {
    uint32_t deviceColour;
    double light;
    uint8_t pixel;  // ramp start + storage position
  } cases[] = {
      {0x0140, 10.5, 0x40 + 10},  // even ramp: rounded down
      {0x0160, 10.5, 0x60 + 20},  // reversed ramp: storage 31 - 11, level rounded up
      {0x014A, 10.5, 0x40 + 10},  // the colour's own level is not used
      {0x0140, 0.0, 0x40},       {0x0140, 31.0, 0x40 + 31},
      {0x0160, 31.0, 0x60},      {0x0140, 40.0, 0x40 + 31},  // levels past the ramp are held to it
      {0x0140, -2.0, 0x40},      {0x0160, 40.0, 0x60},
      {0x0160, -2.0, 0x60 + 31}, {0x1200, 40.0, 31},  // the grey ramp, the last in the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.light);
    clearRaster();
    material.deviceColour = c.deviceColour;
    Shape s(&material, {vertexAt(0, 0), vertexAt(0, 3), vertexAt(3, 3)}, levelOf(c.light));
    KvDrawFlatPolygon(s.polygon, 0);
    EXPECT_EQ(camera.at(0, 0), c.pixel);
    EXPECT_EQ(camera.at(2, 2), c.pixel);
  }
}

class SmoothTest : public DrawTest {
 protected:
  // A right triangle whose row y (0 .. size - 1) covers columns 0 .. y, with
  // the levels of its corners (0, 0), (0, size) and (size, size).
  void staircase(KvDrawFn driver, int32_t size, double top, double bottomLeft, double bottomRight) {
    Shape s(&material,
            {vertexAt(0, 0, levelOf(top)), vertexAt(0, size, levelOf(bottomLeft)),
             vertexAt(size, size, levelOf(bottomRight))},
            levelOf(top));
    driver(s.polygon, 0);
  }
};

TEST_F(SmoothTest, LevelsInterpolateAcrossTheTriangle) {
  // One level per column: every pixel's level is whole, whatever its dither.
  material.deviceColour = 0x0140;
  staircase(KvDrawSmoothPolygon, 8, 0, 0, 8);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x <= y; x++) EXPECT_EQ(camera.at(x, y), 0x40 + x) << x << "," << y;
  EXPECT_EQ(writtenOutside(8, 8), 0);
  // A reversed ramp stores level L at 31 - L: the same levels show.
  clearRaster();
  material.deviceColour = 0x0160;
  staircase(KvDrawSmoothPolygon, 8, 0, 0, 8);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x <= y; x++) EXPECT_EQ(camera.at(x, y), 0x60 + 31 - x) << x << "," << y;
}

TEST_F(SmoothTest, FractionOfALevelIsDitheredPerPixel) {
  material.deviceColour = 0x0140;
  staircase(KvDrawSmoothPolygon, 16, 3.5, 3.5, 3.5);
  int32_t low = 0, high = 0;
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x <= y; x++) {
      const bool up = ditherByte(x, y, 0, 0) >= 0x80;
      (up ? high : low)++;
      EXPECT_EQ(camera.at(x, y), up ? 0x44 : 0x43) << x << "," << y;
    }
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
}

TEST_F(SmoothTest, LevelsPastTheRampAreHeldToIt) {
  // The grey ramp is the last in the table: above level 31 its page runs past
  // the table's end.
  material.deviceColour = 0x1200;
  staircase(KvDrawSmoothPolygon, 8, 40, 40, 40);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x <= y; x++) EXPECT_EQ(camera.at(x, y), 31) << x << "," << y;
  // Rising past 31 across a span: the level shows until the ramp ends.
  clearRaster();
  staircase(KvDrawSmoothPolygon, 8, 28, 28, 36);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x <= y; x++)
      EXPECT_EQ(camera.at(x, y), std::min(28 + x, 31)) << x << "," << y;
  // Falling below 0 in the reversed ramp at the end of a page.
  clearRaster();
  material.deviceColour = 0x01E0;
  staircase(KvDrawSmoothPolygon, 8, 3, 3, -5);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x <= y; x++)
      EXPECT_EQ(camera.at(x, y), 0xE0 + 31 - std::max(3 - x, 0)) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Translucency
// ---------------------------------------------------------------------------

TEST_F(SmoothTest, TranslucencyIsAStippleOfTheDitherByte) {
  struct Case {
    const char* name;
    KvDrawFn driver;
    uint8_t colour;  // of every written pixel
  } cases[] = {{"flat", KvDrawTranslucentFlatPolygon, 0x45},
               {"smooth", KvDrawTranslucentSmoothPolygon, 0x45},
               {"flat, depth-tested", KvDrawTranslucentFlatPolygonZ, 0x45},
               {"smooth, depth-tested", KvDrawTranslucentSmoothPolygonZ, 0x45}};
  for (const Case& c : cases) {
    for (int32_t opacity : {0, 1, 128, 200, 255}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(opacity));
      clearRaster();
      fillDepth(0);
      material.opacity = uint8_t(opacity);
      staircase(c.driver, 16, 5, 5, 5);
      int32_t drawn = 0;
      for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < kWidth; x++) {
          const bool shown = x <= y && ditherByte(x, y, 0, 0) < uint32_t(opacity);
          drawn += shown;
          ASSERT_EQ(camera.at(x, y), shown ? c.colour : kBackground) << x << "," << y;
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

// ---------------------------------------------------------------------------
// Depth tests
// ---------------------------------------------------------------------------

TEST_F(SmoothTest, OpaqueLoopsDrawAtEqualDepthTranslucentOnesDoNot) {
  struct Case {
    const char* name;
    KvDrawFn driver;
    bool strictlyNearer;
  } cases[] = {{"flat", KvDrawFlatPolygonZ, false},
               {"smooth", KvDrawSmoothPolygonZ, false},
               {"translucent flat", KvDrawTranslucentFlatPolygonZ, true},
               {"translucent smooth", KvDrawTranslucentSmoothPolygonZ, true}};
  constexpr uint16_t z = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearRaster();
    // Stored depths farther, equal and nearer, by column.
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) depthAt(x, y) = uint16_t(z - 1 + x % 3);
    Shape s(&material,
            {vertexAt(0, 0, levelOf(5), z << 16), vertexAt(0, 16, levelOf(5), z << 16),
             vertexAt(16, 16, levelOf(5), z << 16)},
            levelOf(5));
    material.opacity = 255;
    c.driver(s.polygon, 0);
    for (int32_t y = 0; y < 16; y++)
      for (int32_t x = 0; x <= y; x++) {
        const uint16_t stored = uint16_t(z - 1 + x % 3);
        bool shown = c.strictlyNearer ? stored < z : stored <= z;
        if (c.strictlyNearer) shown = shown && ditherByte(x, y, 0, 0) < 255;
        ASSERT_EQ(camera.at(x, y) != kBackground, shown) << x << "," << y;
        ASSERT_EQ(depthAt(x, y), shown ? z : stored) << x << "," << y;
      }
  }
}

TEST_F(SmoothTest, DepthInterpolatesAcrossTheTriangle) {
  // One depth unit of the buffer per column; the buffer holds base + 3.
  constexpr int32_t base = 0x2000;
  struct Case {
    KvDrawFn driver;
    int32_t firstColumn;  // the first column nearer than (or as near as) the buffer
  } cases[] = {
      {KvDrawFlatPolygonZ, 3}, {KvDrawSmoothPolygonZ, 3}, {KvDrawTranslucentFlatPolygonZ, 4}};
  material.opacity = 255;
  for (const Case& c : cases) {
    clearRaster();
    fillDepth(base + 3);
    Shape s(&material, {vertexAt(0, 0, 0, base << 16), vertexAt(0, 8, 0, base << 16),
                        vertexAt(8, 8, levelOf(8), (base + 8) << 16)});
    c.driver(s.polygon, 0);
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x <= y; x++) {
        bool shown = x >= c.firstColumn;
        if (c.driver == KvDrawTranslucentFlatPolygonZ)
          shown = shown && ditherByte(x, y, 0, 0) < 255;
        ASSERT_EQ(camera.at(x, y) != kBackground, shown) << x << "," << y;
        ASSERT_EQ(depthAt(x, y), shown ? base + x : base + 3) << x << "," << y;
      }
  }
}

TEST_F(SmoothTest, PainterLoopsLeaveTheDepthBufferAlone) {
  fillDepth(0xFFFF);
  for (KvDrawFn driver : {KvDrawFlatPolygon, KvDrawSmoothPolygon, KvDrawTranslucentFlatPolygon,
                          KvDrawTranslucentSmoothPolygon})
    staircase(driver, 8, 3, 4, 5);
  EXPECT_FALSE(written().empty());
  for (int32_t i = 0; i < kWidth * kHeight; i++)
    ASSERT_EQ(kvRasteriserState.zBuffer.cells[i], 0xFFFF);
}

// ---------------------------------------------------------------------------
// The span state between the parts of a triangle
// ---------------------------------------------------------------------------

TEST_F(DrawTest, SpanLoopLeavesItsValuesAdvanced) {
  KvSpanState& s = kvSpanState;
  s.leftX = KvIntegerToFixed(2);
  s.rightX = KvIntegerToFixed(2);
  s.leftStep = KvIntegerToFixed(-1);
  s.rightStep = KvIntegerToFixed(1);
  s.rowAddress = camera.rows[3];
  s.rowPitch = kWidth;
  s.shadeRow = kvColourRampTable->bytes + 0x100;
  s.rampStart = 0x40;
  s.firstValue = 0x4000 + 0x300;
  s.firstLineStep = 0x100;
  s.firstPixelStep = 0;
  s.rowDither = kvDitherTables.row[3];
  s.lineCount = 2;
  KvSpanSmooth(&s);
  EXPECT_EQ(s.lineCount, 0);
  EXPECT_EQ(s.leftX, KvIntegerToFixed(0));
  EXPECT_EQ(s.rightX, KvIntegerToFixed(4));
  EXPECT_EQ(s.firstValue, 0x4000u + 0x500u);
  EXPECT_EQ(s.rowAddress, camera.rows[5]);
  EXPECT_EQ(s.rowDither, kvDitherTables.row[5]);
  // Row 3 from x 1 to 2 at level 4, row 4 from x 0 to 3 at level 5.
  EXPECT_EQ(picture(6, 6), rows({"......", "......", "......", ".##...", "####..", "......"}));
  EXPECT_EQ(camera.at(1, 3), 0x44);
  EXPECT_EQ(camera.at(3, 4), 0x45);
}

}  // namespace
