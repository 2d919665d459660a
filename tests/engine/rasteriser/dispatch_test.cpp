// Polygon draw dispatch: the slot fill with and without depth testing, the
// fan order of the drivers and the textured drivers' choice of triangle
// routine by texture modes and the camera's mask.
#include <array>
#include <utility>
#include <vector>

#include "engine/rasteriser/textured.h"
#include "tests/engine/rasteriser/draw_fixture.h"
#include "tests/engine/testdevice.h"

namespace {

// ---------------------------------------------------------------------------
// The slot fill
// ---------------------------------------------------------------------------

int32_t otherDraw(KvPolygon*, int32_t) { return 0; }
// Like otherDraw, a marker: the fill has no reason to store its address, so finding it in a slot
// afterwards means that the slot was left alone.
void otherClear(const KvRect*) {}

class SlotFillTest : public DrawTest {
 protected:
  // A device record whose every slot holds otherDraw.
  static void prepare(KvDevice* d) {
    *d = KvDevice{};
    // Both arrays are filled over all 64 indices, so the tests can tell overwritten slots from
    // kept ones. The record is zeroed first, as it may be uninitialised.
    for (int32_t i = 0; i < 64; i++) d->draw[i] = d->drawDepthTested[i] = otherDraw;
    d->clearDepthRect = otherClear;
  }
  // Tells whether the fill is expected to write render index i; all other indices must keep their
  // marker.
  static bool drawnIndex(int32_t i) {
    for (int32_t index : kKvDrawnRenderIndices)
      if (index == i) return true;
    return false;
  }
};

TEST_F(SlotFillTest, DepthTestingChoosesTheDepthTestedRoutines) {
  // Each round prepares a fresh record, so nothing stored with testing off can satisfy the checks
  // with testing on.
  for (int32_t on : {0, 1}) {
    SCOPED_TRACE(on);
    KvDevice d;
    prepare(&d);
    EXPECT_EQ(KvFillDrawSlots(&d, on), 1);
    EXPECT_EQ(d.clearDepthRect, on ? KvSoftClearDepthRect : KvSoftNoClearDepth);
    for (int32_t k = 0; k < kKvDrawSlotRows; k++) {
      const KvDrawSlotRow& r = kKvDrawSlotTable.row[k];
      const int32_t index = kKvDrawnRenderIndices[k];
      EXPECT_EQ(d.draw[index], r.painter) << index;
      // draw holds the painter either way. The setting only decides whether drawDepthTested gets
      // the depth-tested routine or the same painter again, so callers may use that array in both
      // cases.
      EXPECT_EQ(d.drawDepthTested[index], on ? r.depthTested : r.painter) << index;
    }
    for (int32_t i = 0; i < 64; i++) {
      // Indices outside the table belong to someone else, and the fill must not touch them.
      if (drawnIndex(i)) continue;
      EXPECT_EQ(d.draw[i], otherDraw) << i;
      EXPECT_EQ(d.drawDepthTested[i], otherDraw) << i;
    }
  }
}

TEST_F(SlotFillTest, TheTableCoversTheRenderIndicesOfMaterials) {
  const int32_t expected[] = {0, 1, 4, 5, 8, 9, 12, 13, 14, 15, 20, 21, 22, 23};
  ASSERT_EQ(kKvDrawSlotRows, 14);
  for (int32_t i = 0; i < kKvDrawSlotRows; i++) EXPECT_EQ(kKvDrawnRenderIndices[i], expected[i]);
  // Row k belongs to render index kKvDrawnRenderIndices[k], so row 7 is index 13 and rows 10 and
  // 11 are 20 and 21. Swapping two rows without their indices would give a material the wrong
  // routine.
  EXPECT_EQ(kKvDrawSlotTable.row[7].painter, KvDrawSmoothPolygon);
  EXPECT_EQ(kKvDrawSlotTable.row[7].depthTested, KvDrawSmoothPolygonZ);
  EXPECT_EQ(kKvDrawSlotTable.row[10].painter, KvDrawTexturedFacetPolygon);
  EXPECT_EQ(kKvDrawSlotTable.row[11].painter, KvDrawTexturedVertexPolygon);
}

TEST_F(SlotFillTest, OtherRenderDepthsFillNothing) {
  struct Case {
    int32_t depth, result;
  } cases[] = {{1, 1}, {2, 0}, {16, 0}};
  // Depth 1 succeeds and 2 and 16 report 0, but none of them writes the draw slots. The clear
  // routine is chosen regardless, here the real one because depth testing is requested.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    KvDevice d;
    prepare(&d);
    kvRasteriserState.renderDepth = c.depth;
    EXPECT_EQ(KvFillDrawSlots(&d, 1), c.result);
    for (int32_t i = 0; i < 64; i++) EXPECT_EQ(d.draw[i], otherDraw) << i;
    EXPECT_EQ(d.clearDepthRect, KvSoftClearDepthRect);
  }
}

TEST_F(SlotFillTest, WithoutDepthTestingTheDepthTestedSlotsTouchNoDepthBuffer) {
  KvDevice d;
  prepare(&d);
  ASSERT_EQ(KvFillDrawSlots(&d, 0), 1);
  // A recognisable value in every cell, so that any write to the depth buffer shows up below.
  fillDepth(0xABCD);
  Shape s(&material,
          {vertexAt(1, 1, levelOf(3)), vertexAt(1, 9, levelOf(9)), vertexAt(9, 9, levelOf(20))});
  // Index 13 is the smooth polygon's row. With depth testing off the slot must hold the plain
  // painter, called here the way a depth-tested caller would.
  EXPECT_EQ(d.drawDepthTested[13](s.polygon, 0), 0);
  // Copied, because the raster is cleared and drawn into again for the comparison.
  const std::vector<uint8_t> viaSlot = camera.memory;
  clearRaster();
  KvDrawSmoothPolygon(s.polygon, 0);
  EXPECT_EQ(camera.memory, viaSlot);
  // Two empty rasters would also compare equal, so this makes sure that something was drawn.
  EXPECT_FALSE(written().empty());
  // Even a clear of the whole raster must leave the cells alone, since the slot holds
  // KvSoftNoClearDepth.
  const KvRect everything = {0, 0, kWidth, kHeight};
  d.clearDepthRect(&everything);
  for (int32_t i = 0; i < kWidth * kHeight; i++)
    ASSERT_EQ(kvRasteriserState.zBuffer.cells[i], 0xABCD);
  // With depth testing the same slot does test and write depths.
  ASSERT_EQ(KvFillDrawSlots(&d, 1), 1);
  // Over cells of 0 the whole triangle passes the test, so its pixels equal those of the plain
  // painter. The depth at its first corner shows that the cells are now written too.
  fillDepth(0);
  clearRaster();
  d.drawDepthTested[13](s.polygon, 0);
  EXPECT_EQ(camera.memory, viaSlot);
  EXPECT_EQ(depthAt(1, 1), 0x0400);
}

TEST(SlotFillDevice, TheTestDeviceOpensWithoutDepthTesting) {
  // Drops an error left over from an earlier test, so that it cannot be taken for one of this
  // test's.
  KvTakeError();
  testDevice = TestDevice{};
  // The flag must be set before the engine opens, as the slots are filled during opening. The test
  // reads them from kvEngine's own device record rather than from one prepared here.
  testDevice.softCore = true;
  ASSERT_EQ(openTestEngine(), 1);
  const KvDevice& d = kvEngine->device;
  for (int32_t k = 0; k < kKvDrawSlotRows; k++) {
    EXPECT_EQ(d.draw[kKvDrawnRenderIndices[k]], kKvDrawSlotTable.row[k].painter);
    EXPECT_EQ(d.drawDepthTested[kKvDrawnRenderIndices[k]], kKvDrawSlotTable.row[k].painter);
  }
  EXPECT_EQ(d.clearDepthRect, KvSoftNoClearDepth);
  closeTestEngine();
  // testDevice is shared with other tests, so the software setting is taken back after closing.
  testDevice = TestDevice{};
}

// ---------------------------------------------------------------------------
// Fans and the textured drivers' choice
// ---------------------------------------------------------------------------

// A triangle routine call as a table of recording routines sees it.
struct Call {
  // Vertices are compared by address, so a call only matches if it passed the very same vertices
  // in the same order.
  int32_t slice, entry;
  KvVertex *a, *b, *c;
  bool operator==(const Call&) const = default;
};
// Global because the table holds plain function pointers, which cannot carry a reference to a
// fixture. Tests clear it before each draw they examine.
std::vector<Call> calls;

// Each pair of arguments makes a separate function that knows its own place in the table. The
// recorded slice and entry therefore tell which slot the driver called through.
template <int32_t kSlice, int32_t kEntry>
void record(KvPolygon*, KvVertex* a, KvVertex* b, KvVertex* c) {
  calls.push_back({kSlice, kEntry, a, b, c});
}

// Expands the sequence 0 to 7 into the eight recorders of one slice, in entry order.
template <int32_t kSlice, int32_t... kEntries>
constexpr std::array<KvTriangleFn, 8> recordingSlice(std::integer_sequence<int32_t, kEntries...>) {
  return {record<kSlice, kEntries>...};
}

// Builds one slice for each of the eight slice numbers, giving 64 distinct recorders, then copies
// them into the table so that entry[s][e] records exactly s and e.
template <int32_t... kSlices>
KvRasteriserTable recordingTable(std::integer_sequence<int32_t, kSlices...>) {
  KvRasteriserTable t{};
  const std::array<std::array<KvTriangleFn, 8>, 8> slices = {
      recordingSlice<kSlices>(std::make_integer_sequence<int32_t, 8>())...};
  for (int32_t s = 0; s < 8; s++)
    for (int32_t e = 0; e < 8; e++) t.entry[s][e] = slices[size_t(s)][size_t(e)];
  return t;
}

class TexturedDriverTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    recording = recordingTable(std::make_integer_sequence<int32_t, 8>());
    // Drivers reach their triangle routines through this pointer, so redirecting it replaces
    // drawing with recording.
    kvRasteriserTable = &recording;
    calls.clear();
  }
  void TearDown() override {
    // The recording table is a member and dies with the fixture, so the pointer must go back to
    // the real table before that.
    kvRasteriserTable = &kKvRasteriserTable;
    DrawTest::TearDown();
  }
  void useProjection(uint32_t projection) {
    camera.camera.projection = projection;
    // Changing the projection is not enough: the mask the drivers apply follows from it when an
    // update begins.
    KvSoftBeginUpdate(&camera.camera, 0);
  }
  KvRasteriserTable recording;
};

// Pairs a driver with the table slice it must use. Odd slices belong to the depth-tested drivers,
// 0 to 3 to the vertex ones and 4 to 7 to the facet ones.
struct TexturedDriver {
  KvDrawFn driver;
  int32_t slice;
};
const TexturedDriver kTexturedDrivers[] = {
    {KvDrawTexturedVertexPolygon, 0},
    {KvDrawTexturedVertexPolygonZ, 1},
    {KvDrawTranslucentTexturedVertexPolygon, 2},
    {KvDrawTranslucentTexturedVertexPolygonZ, 3},
    {KvDrawTranslucentTexturedFacetPolygon, 4},
    {KvDrawTranslucentTexturedFacetPolygonZ, 5},
    {KvDrawTexturedFacetPolygon, 6},
    {KvDrawTexturedFacetPolygonZ, 7},
};

TEST_F(TexturedDriverTest, QuadsFanFromTheFarEndOfTheirOutline) {
  Shape quad(&material, {vertexAt(0, 0), vertexAt(0, 4), vertexAt(4, 4), vertexAt(4, 0)});
  KvVertex* p[4];
  for (int32_t i = 0; i < 4; i++) p[i] = &quad.vertex(size_t(i));
  KvDrawTexturedFacetPolygon(quad.polygon, 0);
  // Every triangle starts at vertex 0, and the one with the highest vertices comes first: 0 2 3,
  // then 0 1 2.
  EXPECT_EQ(calls, (std::vector<Call>{{6, 0, p[0], p[2], p[3]}, {6, 0, p[0], p[1], p[2]}}));
  calls.clear();
  KvDrawTexturedFacetPolygon(quad.polygon, 0x10000);
  // With 0x10000 set the triangles come in the same order, but the last two vertices of each are
  // swapped, which reverses its winding.
  EXPECT_EQ(calls, (std::vector<Call>{{6, 0, p[0], p[3], p[2]}, {6, 0, p[0], p[2], p[1]}}));
}

TEST_F(TexturedDriverTest, LargerAndSmallerPolygonsFanAlike) {
  Shape five(&material,
             {vertexAt(0, 0), vertexAt(0, 4), vertexAt(4, 4), vertexAt(6, 2), vertexAt(4, 0)});
  KvVertex* p[5];
  for (int32_t i = 0; i < 5; i++) p[i] = &five.vertex(size_t(i));
  KvDrawTexturedVertexPolygon(five.polygon, 0);
  // A polygon of n vertices gives n - 2 triangles, here three, again from the end of the outline
  // back to the start.
  EXPECT_EQ(calls,
            (std::vector<Call>{
                {0, 0, p[0], p[3], p[4]}, {0, 0, p[0], p[2], p[3]}, {0, 0, p[0], p[1], p[2]}}));
  calls.clear();
  // Two vertices enclose nothing, so the driver must return without a call.
  Shape two(&material, {vertexAt(0, 0), vertexAt(0, 4)});
  KvDrawTexturedVertexPolygon(two.polygon, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(TexturedDriverTest, DriversChooseTheirSliceEntryByModesAndMask) {
  for (uint32_t projection : {1u, 2u}) {
    useProjection(projection);
    // Mask 5 drops bit 2, the foreshortening bit, and both masks drop bit 8. Modes 10 thus choose
    // entry 2 under projection 1 and entry 0 under projection 2; modes 15 choose 7 and 5.
    const uint32_t mask = projection == 1 ? 7 : 5;
    for (const TexturedDriver& t : kTexturedDrivers) {
      for (uint32_t modes = 0; modes < 16; modes++) {  // with and without double-sided
        SCOPED_TRACE(testing::Message()
                     << "projection " << projection << " slice " << t.slice << " modes " << modes);
        material.modes = uint8_t(modes);
        Shape tri(&material, {vertexAt(0, 0), vertexAt(0, 4), vertexAt(4, 4)});
        calls.clear();
        EXPECT_EQ(t.driver(tri.polygon, 0), 0);
        // One triangle must give exactly one call, and calls[0] may only be read once that is
        // certain.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].slice, t.slice);
        EXPECT_EQ(calls[0].entry, int32_t(modes & mask));
        if (projection == 2) {
          EXPECT_EQ(calls[0].entry & 2, 0);  // never a perspective entry
        }
      }
    }
  }
}

// Every entry of every slice, lit ones included, as the table is laid out:
// unlit, lit, foreshorten, lit + foreshorten, then the same four with filter.
TEST(RasteriserTable, EveryEntryOfEverySlice) {
  // The entry number is a sum of bits: 1 lit, 2 foreshorten, 4 filter. Where no filtered routine
  // exists, the unfiltered one is repeated: slices 2 to 5 repeat their whole first half, slices 0
  // and 1 only the lit entries. Slices 6 and 7 have eight different routines.
  const KvTriangleFn want[8][8] = {
      {KvDrawUnlitTriangle, KvDrawVertexLitTriangle, KvDrawUnlitPerspectiveTriangle,
       KvDrawVertexLitPerspectiveTriangle, KvDrawFilteredUnlitTriangle, KvDrawVertexLitTriangle,
       KvDrawFilteredUnlitPerspectiveTriangle, KvDrawVertexLitPerspectiveTriangle},
      {KvDrawUnlitTriangleZ, KvDrawVertexLitTriangleZ, KvDrawUnlitPerspectiveTriangleZ,
       KvDrawVertexLitPerspectiveTriangleZ, KvDrawFilteredUnlitTriangleZ, KvDrawVertexLitTriangleZ,
       KvDrawFilteredUnlitPerspectiveTriangleZ, KvDrawVertexLitPerspectiveTriangleZ},
      {KvDrawTranslucentUnlitTriangle, KvDrawTranslucentVertexLitTriangle,
       KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentVertexLitPerspectiveTriangle,
       KvDrawTranslucentUnlitTriangle, KvDrawTranslucentVertexLitTriangle,
       KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentVertexLitPerspectiveTriangle},
      {KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentVertexLitTriangleZ,
       KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentVertexLitPerspectiveTriangleZ,
       KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentVertexLitTriangleZ,
       KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentVertexLitPerspectiveTriangleZ},
      {KvDrawTranslucentUnlitTriangle, KvDrawTranslucentFacetLitTriangle,
       KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentFacetLitPerspectiveTriangle,
       KvDrawTranslucentUnlitTriangle, KvDrawTranslucentFacetLitTriangle,
       KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentFacetLitPerspectiveTriangle},
      {KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentFacetLitTriangleZ,
       KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentFacetLitPerspectiveTriangleZ,
       KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentFacetLitTriangleZ,
       KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentFacetLitPerspectiveTriangleZ},
      {KvDrawUnlitTriangle, KvDrawFacetLitTriangle, KvDrawUnlitPerspectiveTriangle,
       KvDrawFacetLitPerspectiveTriangle, KvDrawFilteredUnlitTriangle,
       KvDrawFilteredFacetLitTriangle, KvDrawFilteredUnlitPerspectiveTriangle,
       KvDrawFilteredFacetLitPerspectiveTriangle},
      {KvDrawUnlitTriangleZ, KvDrawFacetLitTriangleZ, KvDrawUnlitPerspectiveTriangleZ,
       KvDrawFacetLitPerspectiveTriangleZ, KvDrawFilteredUnlitTriangleZ,
       KvDrawFilteredFacetLitTriangleZ, KvDrawFilteredUnlitPerspectiveTriangleZ,
       KvDrawFilteredFacetLitPerspectiveTriangleZ},
  };
  // Checks the constant table itself and not the pointer the drivers use, so a redirected pointer
  // has no influence here.
  for (int32_t slice = 0; slice < 8; slice++)
    for (int32_t e = 0; e < 8; e++)
      EXPECT_EQ(kKvRasteriserTable.entry[slice][e], want[slice][e])
          << "slice " << slice << " entry " << e;
}

}  // namespace
