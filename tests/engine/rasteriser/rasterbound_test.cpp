// Triangles whose vertices lie outside the raster, as the clipper never
// leaves them (damaged data, or a caller that drew without clipping): the
// set-up holds every row and span to the raster, so that whatever routine
// draws them, the guard bytes around the raster and the depth buffer's
// neighbours stay untouched.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/rasteriser/textured.h"
#include "engine/rasteriser/untextured.h"
#include "tests/engine/rasteriser/textured_fixture.h"
#include "tools/guardedraster.h"

namespace {

class RasterBoundTest : public PerspectiveTexturedTest {
 protected:
  void SetUp() override {
    PerspectiveTexturedTest::SetUp();
    rows.resize(size_t(kHeight));
    for (int32_t y = 0; y < kHeight; y++)
      rows[size_t(y)] = guarded.pixels() + int64_t(y) * guarded.stride();
    for (uint8_t* row : rows) std::memset(row, kBackground, size_t(kWidth));
    raster.pixels = guarded.pixels();
    raster.width = kWidth;
    raster.height = kHeight;
    raster.depth = 8;
    raster.stride = guarded.stride();
    target.raster = &raster;
    target.deviceWord = reinterpret_cast<uintptr_t>(rows.data());
    target.projection = 1;
    target.viewportWidth = kWidth;
    target.viewportHeight = kHeight;
    KvSoftBeginUpdate(&target, 0);
  }

  // The raster as lines of '.' (background) and '#'.
  std::string drawn(int32_t height) const {
    std::string out;
    for (int32_t y = 0; y < height; y++) {
      for (int32_t x = 0; x < kWidth; x++) out += rows[size_t(y)][x] == kBackground ? '.' : '#';
      out += '\n';
    }
    return out;
  }
  bool anythingDrawn() const {
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++)
        if (rows[size_t(y)][x] != kBackground) return true;
    return false;
  }

  GuardedRaster guarded{kWidth, kHeight};
  std::vector<uint8_t*> rows;
  KvRaster raster{};
  KvCamera target{};
};

using Routine = void (*)(KvPolygon*, KvVertex*, KvVertex*, KvVertex*);

struct RoutineCase {
  const char* name;
  Routine draw;
};
const RoutineCase kRoutines[] = {
    {"flat", KvDrawFlatTriangle},
    {"smooth, depth-tested", KvDrawSmoothTriangleZ},
    {"textured, affine", KvDrawUnlitTriangle},
    {"textured, perspective", KvDrawUnlitPerspectiveTriangle},
    {"textured, perspective, vertex-lit, depth-tested", KvDrawVertexLitPerspectiveTriangleZ},
    {"translucent, perspective", KvDrawTranslucentUnlitPerspectiveTriangle},
};

// A vertex at pixel (x, y) (whole pixels, or any 16.16 pattern), textured
// and at a depth the depth buffer lets through.
KvVertex at(int64_t x, int64_t y, bool raw = false) {
  KvVertex v = texturedAt(0, 0, 3, 5, 12, 0x40000000);
  v.screenX = raw ? int32_t(x) : int32_t(uint32_t(x) << 16);
  v.screenY = raw ? int32_t(y) : int32_t(uint32_t(y) << 16);
  v.cameraPosition.z = 2;
  return v;
}

TEST_F(RasterBoundTest, AVertexLeftOfTheRasterIsHeldToItsEdge) {
  // (-100, 0), (-100, 8), (4, 8) draws as (0, 0), (0, 8), (4, 8): the left
  // edge runs down column 0 and the right edge half a pixel a row, each row
  // with the edges of the row below.
  const std::string expected =
      "................................\n"
      "#...............................\n"
      "#...............................\n"
      "##..............................\n"
      "##..............................\n"
      "###.............................\n"
      "###.............................\n"
      "####............................\n"
      "................................\n";
  KvVertex a = at(-100, 0), b = at(-100, 8), c = at(4, 8);
  Shape s(&material, {a, b, c}, levelOf(5));
  KvDrawFlatTriangle(s.polygon, &s.vertex(0), &s.vertex(1), &s.vertex(2));
  EXPECT_EQ(drawn(9), expected);
  EXPECT_TRUE(guarded.guardsHold());
}

TEST_F(RasterBoundTest, EveryRoutineKeepsToTheRaster) {
  struct Case {
    const char* what;
    KvVertex a, b, c;
    bool draws;
  };
  const Case cases[] = {
      {"a vertex far above", at(16, -30000), at(0, 20), at(31, 20), true},
      {"a vertex far below", at(16, 0), at(0, 30000), at(31, 10), true},
      {"vertices far to either side", at(-30000, 2), at(10, 20), at(30000, 4), true},
      {"a vertex at the indefinite integer", at(INT32_MIN, INT32_MIN, true), at(0, 20), at(31, 20),
       true},
      {"every vertex beyond every edge", at(-5000, -5000), at(-5000, 5000), at(5000, 0), true},
      {"wholly right of the raster", at(40, 0), at(40, 20), at(90, 10), false},
      {"wholly below the raster", at(0, 30), at(0, 60), at(20, 50), false},
  };
  for (const RoutineCase& r : kRoutines)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.what);
      for (uint8_t* row : rows) std::memset(row, kBackground, size_t(kWidth));
      std::memset(kvRasteriserState.zBuffer.cells, 0, size_t(kWidth) * kHeight * 2);
      Shape s(&material, {c.a, c.b, c.c}, levelOf(5));
      r.draw(s.polygon, &s.vertex(0), &s.vertex(1), &s.vertex(2));
      EXPECT_TRUE(guarded.guardsHold());
      EXPECT_EQ(anythingDrawn(), c.draws);
    }
}

}  // namespace
