// Points, lines, outlines and open chains drawn into a memory raster: the
// line walk and its ends, the clip edges, outcodes, back faces and both
// depth tests.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/rasteriser/lines.h"
#include "tests/engine/rasteriser/draw_fixture.h"

namespace {

using Pixels = std::vector<std::pair<int32_t, int32_t>>;

// In the row order that DrawTest::written gives.
Pixels sorted(Pixels p) {
  // Rows compare first, then columns, because written() scans from the top row down. The expected
  // lists may therefore stand in walk order: {3,4}, {3,3}, {3,2} becomes {3,2}, {3,3}, {3,4}
  // before the comparison.
  std::sort(p.begin(), p.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return p;
}

class LineTest : public DrawTest {
 protected:
  // One past the last column (31) and the last row (23): a vertex at x = W or y = H lies on the
  // clip edge and has no pixel of its own.
  static constexpr int32_t W = kWidth, H = kHeight;
};

// written() loses the order of drawing, so the direction of a walk shows only in which end is
// missing. Lines that are wider than high leave out the right end, even when it is passed first;
// vertical ones leave out the second end.
TEST_F(LineTest, LinesWalkFromTheirLeftEndAndOmitTheFarEnd) {
  struct Case {
    const char* name;
    int32_t ax, ay, bx, by;
    // Steps agree with truncated 16.16 fractions. In "steep, rising" a row moves 2/6 of a column,
    // 21845; three rows give 65535, just short of column 1, so row 3 is still in column 0. A
    // shallow line that starts on the bottom edge has its first pixel at H - 1, not H.
    Pixels expected;
  } cases[] = {
      {"horizontal", 2, 5, 9, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}},
      {"backwards", 9, 5, 2, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}},
      {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"vertical, downwards", 3, 1, 3, 4, {{3, 1}, {3, 2}, {3, 3}}},
      {"upwards: the second end is omitted", 3, 4, 3, 1, {{3, 4}, {3, 3}, {3, 2}}},
      {"steep, rising", 0, 6, 2, 0, {{0, 6}, {0, 5}, {0, 4}, {0, 3}, {1, 2}, {1, 1}}},
      {"one point", 5, 5, 5, 5, {{5, 5}}},
      {"along the right edge", W, 3, W, 10, {}},
      {"shallow into the right edge",
       W - 5,
       3,
       W,
       4,
       {{W - 5, 3}, {W - 4, 3}, {W - 3, 3}, {W - 2, 3}, {W - 1, 3}}},
      {"steep into the right edge",
       W - 1,
       0,
       W,
       4,
       {{W - 1, 0}, {W - 1, 1}, {W - 1, 2}, {W - 1, 3}}},
      {"along the bottom edge", 2, H, 9, H, {}},
      {"shallow from the bottom edge",
       2,
       H,
       8,
       H - 4,
       {{2, H - 1}, {3, H - 1}, {4, H - 2}, {5, H - 2}, {6, H - 3}, {7, H - 4}}},
      {"shallow into the bottom edge",
       2,
       H - 4,
       8,
       H,
       {{2, H - 4}, {3, H - 4}, {4, H - 3}, {5, H - 3}, {6, H - 2}, {7, H - 1}}},
      {"steep into the bottom edge",
       5,
       H - 4,
       6,
       H,
       {{5, H - 4}, {5, H - 3}, {5, H - 2}, {5, H - 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the pixels of the case before would count as this one's.
    clearRaster();
    const KvVertex a = vertexAt(c.ax, c.ay), b = vertexAt(c.bx, c.by);
    KvDrawLine(&a, &b, &material, levelOf(7));
    EXPECT_EQ(written(), sorted(c.expected));
    // The material's ramp starts at 0x140 and level 7 adds 7, so the byte read is at 0x147, which
    // holds 0x47.
    for (const auto& [x, y] : written()) EXPECT_EQ(camera.at(x, y), 0x47);
  }
}

TEST_F(LineTest, EndsAreTakenAtTheirPixelCorners) {
  KvVertex a = vertexAt(2, 5), b = vertexAt(9, 5);
  // Just under 3 still counts as column 2, and 9.75 below counts as 9. Rounding to the nearest
  // pixel would move the line to columns 3 to 9.
  a.screenX += 0xFFFF;
  b.screenY += 0xC000;
  KvDrawLine(&a, &b, &material, 0);
  EXPECT_EQ(written(), (Pixels{{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}));
}

TEST_F(LineTest, DepthTestedLinesDrawAtEqualDepth) {
  // The depth runs from a's to b's whichever end the walk starts from: one
  // buffer unit per column here.
  fillDepth(0x1005);
  // The buffer unit is the high word of a depth, so column x carries 0x1000 + x, although the
  // first vertex passed is the right one.
  const KvVertex a = vertexAt(9, 5, 0, 0x1009 << 16), b = vertexAt(2, 5, 0, 0x1002 << 16);
  KvDrawLineZ(&a, &b, &material, 0);
  // A larger depth is nearer. Columns 2 to 4 lose against 0x1005, column 5 is equal and draws, and
  // column 9 is the omitted end.
  EXPECT_EQ(written(), (Pixels{{5, 5}, {6, 5}, {7, 5}, {8, 5}}));
  for (int32_t x = 2; x <= 8; x++) EXPECT_EQ(depthAt(x, 5), x >= 5 ? 0x1000 + x : 0x1005) << x;
}

// ---------------------------------------------------------------------------
// Point clouds
// ---------------------------------------------------------------------------

TEST_F(LineTest, PointCloudsPlotEveryVertexButTheLast) {
  Shape s(&material, {vertexAt(3, 3), vertexAt(6, 3), vertexAt(9, 9)}, levelOf(4));
  KvDrawPointCloud(s.polygon, 0);
  EXPECT_EQ(written(), (Pixels{{3, 3}, {6, 3}}));
  // The polygon's own level, 4, added to the ramp start 0x40.
  EXPECT_EQ(camera.at(3, 3), 0x44);
}

TEST_F(LineTest, PointCloudsSkipClipperVerticesAndTheClipEdges) {
  // A vertex on the right or bottom edge lies one past the raster.
  Shape s(&material, {vertexAt(3, 3, 0, 0x04000000, kKvClipLeft), vertexAt(W, 5), vertexAt(5, H),
                      vertexAt(W, H), vertexAt(7, 7), vertexAt(1, 1)});
  // (3, 3) lies inside the raster and is skipped for its clip flag alone. (1, 1) is there to be
  // the last vertex, which a cloud leaves out; without it (7, 7) would be lost.
  KvDrawPointCloud(s.polygon, 0);
  EXPECT_EQ(written(), (Pixels{{7, 7}}));
  clearRaster();
  KvDrawPointCloudZ(s.polygon, 0);
  EXPECT_EQ(written(), (Pixels{{7, 7}}));
}

TEST_F(LineTest, VertexLitPointsTakeTheirOwnLevels) {
  Shape s(&material, {vertexAt(2, 2, levelOf(2)), vertexAt(4, 2, levelOf(7)), vertexAt(6, 2)});
  // The polygon's light is 0 here, so a driver that used it in place of the vertices' levels would
  // give 0x40 twice.
  KvDrawVertexLitPointCloud(s.polygon, 0);
  EXPECT_EQ(written(), (Pixels{{2, 2}, {4, 2}}));
  EXPECT_EQ(camera.at(2, 2), 0x42);
  EXPECT_EQ(camera.at(4, 2), 0x47);
}

TEST_F(LineTest, DepthTestedPointsNeedToBeStrictlyNearer) {
  constexpr uint16_t z = 0x2000;
  // The fourth vertex only fills the unplotted last place, so its depth cell needs no value.
  Shape s(&material,
          {vertexAt(1, 1, 0, z << 16), vertexAt(2, 1, 0, z << 16), vertexAt(3, 1, 0, z << 16),
           vertexAt(4, 1, 0, z << 16)},
          levelOf(3));
  depthAt(1, 1) = z - 1;
  depthAt(2, 1) = z;
  depthAt(3, 1) = z + 1;
  for (KvDrawFn driver : {KvDrawPointCloudZ, KvDrawVertexLitPointCloudZ}) {
    clearRaster();
    driver(s.polygon, 0);
    EXPECT_EQ(written(), (Pixels{{1, 1}}));
    EXPECT_EQ(depthAt(1, 1), z);
    EXPECT_EQ(depthAt(2, 1), z);
    EXPECT_EQ(depthAt(3, 1), z + 1);
    // The driver has just stored z here. Left so, the second driver would meet an equal depth and
    // draw nothing.
    depthAt(1, 1) = z - 1;
  }
}

// ---------------------------------------------------------------------------
// Outlines and open chains
// ---------------------------------------------------------------------------

TEST_F(LineTest, OutlinesSkipEdgesAlongAClipPlane) {
  // Clipped by the left edge: the edge made along x = 0 has both ends on it.
  Shape s(&material,
          {vertexAt(0, 2, 0, 0x04000000, kKvClipLeft), vertexAt(5, 0), vertexAt(5, 6),
           vertexAt(0, 4, 0, 0x04000000, kKvClipLeft)},
          levelOf(6));
  for (KvDrawFn driver : {KvDrawWireframe, KvDrawWireframeZ}) {
    clearRaster();
    driver(s.polygon, 0);
    // Column 0 holds only the starts of the two slanted edges, at rows 2 and 4; (0, 3) would
    // belong to the skipped edge. The right edge is walked from (5, 6) up, so the pixel missing is
    // (5, 0).
    EXPECT_EQ(picture(7, 8), rows({"...##..", ".##..#.", "#....#.", ".....#.", "###..#.", "...###.",
                                   ".....#.", "......."}));
  }
}

TEST_F(LineTest, VertexLitOutlinesTakeTheFirstVertexsLevel) {
  Shape s(&material, {vertexAt(1, 1, levelOf(9)), vertexAt(1, 5, levelOf(2)), vertexAt(5, 5)},
          levelOf(3));
  KvDrawVertexLitWireframe(s.polygon, 0);
  // The driver writes the first vertex's level into the polygon itself, over the 3 given above,
  // and the change outlasts the call.
  EXPECT_EQ(s.polygon->colour[0], levelOf(9));
  // Keeps the loop below from passing on an empty raster.
  ASSERT_FALSE(written().empty());
  for (const auto& [x, y] : written()) EXPECT_EQ(camera.at(x, y), 0x49);
  clearRaster();
  // A new level, so that a 9 left in the polygon by the outline cannot pass for the chain's own.
  s.vertex(0).light[0] = levelOf(11);
  KvDrawVertexLitPolyline(s.polygon, 0);
  EXPECT_EQ(s.polygon->colour[0], levelOf(11));
  ASSERT_FALSE(written().empty());
  for (const auto& [x, y] : written()) EXPECT_EQ(camera.at(x, y), 0x4B);
}

TEST_F(LineTest, OpenChainsNeverDrawTheClosingEdge) {
  Shape s(&material, {vertexAt(0, 0), vertexAt(6, 0), vertexAt(6, 6)});
  KvDrawPolyline(s.polygon, 0);
  // The second edge is walked downwards from (6, 0), so (6, 6) is omitted and row 6 stays blank.
  // The closing diagonal is absent.
  EXPECT_EQ(picture(8, 8), rows({"#######.", "......#.", "......#.", "......#.", "......#.",
                                 "......#.", "........", "........"}));
}

TEST_F(LineTest, OpenChainsDrawEveryVisibleEdgeWhateverTheClosingPair) {
  // The first and last vertices were both made on the left edge.
  Shape s(&material, {vertexAt(0, 3, 0, 0x04000000, kKvClipLeft), vertexAt(4, 0), vertexAt(4, 6),
                      vertexAt(0, 5, 0, 0x04000000, kKvClipLeft)});
  KvDrawPolyline(s.polygon, 0);
  // All three edges appear. Only (0, 4), which the closing edge from (0, 5) to (0, 3) would cover,
  // is blank.
  EXPECT_EQ(picture(6, 7),
            rows({"...##.", "..#.#.", ".#..#.", "#...#.", "....#.", "#####.", "......"}));
  // A chain of one vertex draws nothing.
  clearRaster();
  Shape one(&material, {vertexAt(3, 3)});
  KvDrawPolyline(one.polygon, 0);
  EXPECT_TRUE(written().empty());
}

TEST_F(LineTest, BackFacesOfSingleSidedMaterialsDrawOnlyAsChains) {
  struct Case {
    KvDrawFn driver;
    bool singleSided, doubleSided;  // drawn from the back
  } cases[] = {
      {KvDrawPointCloud, false, true},
      {KvDrawPointCloudZ, false, true},
      {KvDrawVertexLitPointCloud, false, true},
      {KvDrawWireframe, false, true},
      {KvDrawWireframeZ, false, true},
      {KvDrawVertexLitWireframe, false, true},
      {KvDrawPolyline, true, true},
      {KvDrawPolylineZ, true, true},
      {KvDrawVertexLitPolyline, true, true},
  };
  // The vertices carry the polygon's own level, so it makes no difference that the vertex-lit
  // drivers overwrite colour[0].
  Shape s(&material, {vertexAt(1, 1, levelOf(4)), vertexAt(1, 6, levelOf(4)), vertexAt(6, 6)},
          levelOf(4));
  for (const Case& c : cases) {
    for (bool twoSided : {false, true}) {
      clearRaster();
      // Depths stored by an earlier driver would hide the equal depths of the next point cloud,
      // which needs to be strictly nearer.
      fillDepth(0);
      material.modes = twoSided ? kKvMaterialDoubleSided : 0;
      // The second argument, 0 in the other tests, is what makes the polygon count as seen from
      // the back here.
      EXPECT_EQ(c.driver(s.polygon, 0x10000), 0);
      EXPECT_EQ(!written().empty(), twoSided ? c.doubleSided : c.singleSided);
    }
  }
}

}  // namespace
