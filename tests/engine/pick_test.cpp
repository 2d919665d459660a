// Picking: the pick test against the one-pixel square, the choice among
// the polygons under a pixel, clump picking with its record, and the pick
// ray.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "engine/matrix.h"
#include "tests/engine/render_fixture.h"

namespace {

// Adds a pick helper that gives a test the filled record. It also checks that KvPickClump returns
// the record it was handed, on a miss as well as on a hit.
class PickTest : public RenderTest {
 protected:
  KvPickRecord pick(KvClump* clump, int32_t x, int32_t y) {
    KvPickRecord r{};
    // The value -1 is neither of the results the tests look for (1 for a hit, 0 for a miss), so a
    // pick that leaves the field unwritten shows up.
    r.hit = -1;
    EXPECT_EQ(KvPickClump(clump, x, y, camera, &r), &r);
    return r;
  }
};

// ---------------------------------------------------------------------------
// The pick test on screen coordinates
// ---------------------------------------------------------------------------

struct SquareCase {
  const char* name;
  // The order of the corners matters: with y growing downwards, swapping the last two turns a
  // front-facing triangle into one facing away.
  double corners[3][2];  // pixels
  bool doubleSided;
  bool hit;
};

// Converts to 16.16 fixed point. 11 becomes 720896 and 11 + 1/65536 becomes 720897, the smallest
// step past the square's edge.
int32_t fixed(double pixels) { return int32_t(std::lround(pixels * 65536.0)); }

TEST_F(PickTest, HitMeansTheTriangleMeetsTheClosedPixelSquare) {
  // The pixel (10, 10): the square from 10 to 11 both ways, edges included.
  const SquareCase cases[] = {
      {"covering the pixel", {{5, 5}, {5, 15}, {15, 5}}, false, true},
      {"a corner on the square's bottom right", {{11, 11}, {11, 20}, {20, 11}}, false, true},
      {"a corner just beyond it",
       {{11 + 1.0 / 65536, 11}, {11 + 1.0 / 65536, 20}, {20, 11}},
       false,
       false},
      {"inside the row band, beside the pixel", {{0, 0}, {0, 18}, {18, 0}}, false, false},
      {"wholly to the right", {{13, 5}, {13, 15}, {20, 10}}, false, false},
      {"facing away, single-sided", {{5, 5}, {15, 5}, {5, 15}}, false, false},
      {"facing away, double-sided", {{5, 5}, {15, 5}, {5, 15}}, true, true},
  };
  KvMaterial* material = KvCreateMaterial();
  for (const SquareCase& c : cases) {
    material->modes = c.doubleSided ? kKvMaterialDoubleSided : 0;
    KvClump* clump = newClump();
    // The world positions only make a valid face. The loop below overwrites the screen
    // coordinates, and since this face is the same for each case, the facing under test comes from
    // the screen corners.
    KvPolygon* p = addFace(clump, {{0, 0, -10}, {1, 0, -10}, {0, 1, -10}});
    KvSetPolygonMaterial(p, material);
    for (int k = 0; k < 3; k++) {
      p->vertices[k]->screenX = fixed(c.corners[k][0]);
      p->vertices[k]->screenY = fixed(c.corners[k][1]);
    }
    EXPECT_EQ(KvPickClumpPolygons(0, clump, 10 << 16, 10 << 16), c.hit ? p : nullptr) << c.name;
  }
  KvDestroyMaterial(material);
}

TEST_F(PickTest, LinesAndPointsPickOnlyWithDoubleSidedMaterials) {
  // KvPickPolygon and KvPickClipColumns take no pixel argument. They work on the square left by
  // the last clump pick, so this call has to come before them.
  KvClump* empty = newClump();
  EXPECT_EQ(KvPickClumpPolygons(0, empty, 10 << 16, 10 << 16), nullptr);  // sets the square
  KvMaterial material{};
  KvVertex a{}, b{};
  a.screenX = 5 << 16;
  // Row 10.5 runs through the middle of the pixel, and the line from column 5 to column 15 crosses
  // it from side to side.
  a.screenY = b.screenY = (10 << 16) + 0x8000;
  b.screenX = 15 << 16;
  // The polygon is built in local storage sized for two vertices and belongs to no clump, so the
  // fields the pick reads are filled in by hand.
  alignas(KvPolygon) unsigned char storage[KvPolygonBytes(2)];
  KvPolygon* line = KvPlacePolygon(storage);
  line->material = &material;
  line->head = line;
  line->vertexCount = 2;
  line->vertices[0] = &a;
  line->vertices[1] = &b;
  EXPECT_EQ(KvPickPolygon(line), kKvBackFace);
  material.modes = kKvMaterialDoubleSided;
  // Bit 0 of the result means a hit. It is masked out because the result can carry other bits as
  // well.
  EXPECT_EQ(KvPickPolygon(line) & 1, 1);
  // The column step alone: the line crosses the square's columns.
  EXPECT_EQ(KvPickClipColumns(line, 0) & 1, 1);
  // Both ends now lie left of column 10, so the column step reports 0x01 in the second byte and
  // leaves bit 0 clear.
  b.screenX = 9 << 16;
  EXPECT_EQ(KvPickClipColumns(line, 0), 0x01 << 8);
}

// ---------------------------------------------------------------------------
// Which polygon
// ---------------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  uint32_t flags;
  // The camera looks down the negative z axis, so -8 is nearer than -12.
  float firstZ, secondZ;  // two overlapping squares, in drawable order
  int32_t expected;       // 0 first, 1 second
};

TEST_F(PickTest, UnsortedGivesTheTopmostAndDepthOrdersTheNearest) {
  const ChoiceCase cases[] = {
      {"unsorted: the later one, though farther", 0, -8, -12, 1},
      {"unsorted: the later one", 0, -12, -8, 1},
      {"depth-buffered: the nearer one", kKvClumpDepthBuffered, -8, -12, 0},
      {"depth-buffered: the nearer one, listed second", kKvClumpDepthBuffered, -12, -8, 1},
      {"static order: the nearer one", kKvClumpBspOrder, -8, -12, 0},
      {"depth-buffered, equal depths: the later one", kKvClumpDepthBuffered, -10, -10, 1},
  };
  for (const ChoiceCase& c : cases) {
    KvClump* clump = newClump(c.flags);
    // The squares share the area from -1 to 1 both ways, which the ray through pixel (50, 50)
    // crosses at either depth. The result therefore depends on the choice between them, not on
    // which one is hit.
    KvPolygon* squares[2] = {addQuad(clump, -3, -3, 1, 1, c.firstZ),
                             addQuad(clump, -1, -1, 3, 3, c.secondZ)};
    const KvPickRecord r = pick(clump, 50, 50);
    ASSERT_EQ(r.hit, 1) << c.name;
    EXPECT_EQ(r.clump, clump) << c.name;
    EXPECT_EQ(r.polygon, squares[c.expected]) << c.name;
  }
}

TEST_F(PickTest, ClumpPickHasNoHitOutsideTheViewportOrTheClump) {
  KvClump* clump = newClump();
  addQuad(clump, 0, -2, 20, 2, -10);  // pixels 50 to 100 across, past the right edge
  EXPECT_EQ(pick(clump, 99, 50).hit, 1);
  // At z = -10 one unit is 5 pixels, so x = 20 projects to column 150 in a viewport 100 wide. The
  // right edge is the one crossed, which gives 0x02.
  EXPECT_EQ(clump->renderOutcodes, 0x02u);
  // The pick installs its own row step as the draw function, and it is still in place after the
  // call.
  EXPECT_EQ(KvGetDrawFunction(), KvPickClipRows);
  // Columns and rows run from 0 to 99, so 100 is the first value outside.
  EXPECT_EQ(pick(clump, 100, 50).hit, 0);
  EXPECT_EQ(pick(clump, -1, 50).hit, 0);
  EXPECT_EQ(pick(clump, 60, 100).hit, 0);
  EXPECT_EQ(pick(clump, 30, 50).hit, 0);  // outside the clump's rectangle
  EXPECT_EQ(pick(clump, 75, 70).hit, 0);  // below the quad
  KvSetClumpState(clump, kKvClumpOff);
  EXPECT_EQ(pick(clump, 75, 50).hit, 0);
  EXPECT_EQ(KvPickClump(nullptr, 0, 0, camera, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(PickTest, SceneDepthGroupsKeepTheNearestDepthAcrossClumps) {
  KvClump* nearer = newClump();
  addQuad(nearer, -2, -2, 2, 2, -8);
  KvClump* farther = newClump();
  addQuad(farther, -2, -2, 2, 2, -12);
  // Both depths, 8 and 12, lie inside this range, so the range itself rules out neither clump.
  const float range[2] = {1, 100};
  KvSetCameraDepthRange(camera, range);
  KvSetNodeDepthRangeFlag();
  // The order matters: this hit leaves depth 8 behind, and while the flag is set the farther clump
  // at 12 cannot beat it. With the flag cleared, the same pick starts afresh and hits.
  EXPECT_EQ(pick(nearer, 50, 50).hit, 1);
  EXPECT_EQ(pick(farther, 50, 50).hit, 0);
  KvClearNodeDepthRangeFlag();
  EXPECT_EQ(pick(farther, 50, 50).hit, 1);
}

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

TEST_F(PickTest, RecordHoldsTheNearestCornerAndTheHitPoint) {
  KvClump* clump = newClump();
  KvPolygon* quad = addQuad(clump, -2, -2, 2, 2, -10);  // corners at 40 and 60
  const KvPickRecord r = pick(clump, 50, 50);
  ASSERT_EQ(r.hit, 1);
  EXPECT_EQ(r.polygon, quad);
  // Vertex numbers in the record start at 1.
  EXPECT_EQ(r.vertex, 1);  // every corner as near: corner 0
  // The distance is squared, in pixels: 10 across and 10 down give 100 + 100.
  EXPECT_EQ(r.distance, 200);
  // The ray through the pixel's centre meets the plane z = -10.
  EXPECT_NEAR(r.point.x, 0.1, 1e-4);
  // The centre is at 50.5, half a pixel from the middle of the view. At 5 pixels a unit that is
  // 0.1, negative in y because rows grow downwards.
  EXPECT_NEAR(r.point.y, -0.1, 1e-4);
  EXPECT_NEAR(r.point.z, -10, 1e-4);

  int32_t d = -1;
  EXPECT_EQ(KvFindNearestPolygonVertex(quad, 40, 50, &d), 1);  // corners 0 and 1 tie
  EXPECT_EQ(d, 100);
  // Corner 3 wins this tie although corner 0 won the one before, so a tie does not simply go to
  // the lower index.
  EXPECT_EQ(KvFindNearestPolygonVertex(quad, 60, 50, &d), 4);  // corners 2 and 3 tie
  EXPECT_EQ(KvFindNearestPolygonVertex(quad, 59, 61, nullptr), 3);

  // A plane seen from behind gives the nearest corner's world position.
  KvMaterial* material = KvCreateMaterial();
  KvAddMaterialModes(material, kKvMaterialDoubleSided);
  KvClump* backwards = newClump();
  KvSetPolygonMaterial(addBackQuad(backwards, -2, -2, 2, 2, -10), material);
  // The polygon keeps its own hold on the material, so the double-sided mode still applies to the
  // pick below.
  KvDestroyMaterial(material);
  const KvPickRecord b = pick(backwards, 58, 42);
  ASSERT_EQ(b.hit, 1);
  EXPECT_EQ(b.vertex, 1);  // the top right corner, listed first
  // The ray would meet the plane near (1.7, 1.5), so exactly (2, 2) shows that the corner was
  // used.
  EXPECT_EQ(b.point.x, 2.0f);
  EXPECT_EQ(b.point.y, 2.0f);
  EXPECT_EQ(b.point.z, -10.0f);
}

TEST_F(PickTest, PickRayRunsThroughThePixelCentre) {
  KvV3d o, d;
  ASSERT_EQ(KvGetCameraPickRay(camera, 50, 50, &o, &d), &d);
  EXPECT_EQ(o.x, 0.0f);
  EXPECT_EQ(o.z, 0.0f);
  // Half a pixel over a half width of 50 pixels is 0.01. The direction is scaled to z = -1, not to
  // unit length.
  EXPECT_NEAR(d.x, 0.01, 1e-6);
  EXPECT_NEAR(d.y, -0.01, 1e-6);
  EXPECT_NEAR(d.z, -1, 1e-6);
  KvSetCameraProjection(camera, kKvParallel);
  ASSERT_EQ(KvGetCameraPickRay(camera, 0, 0, &o, &d), &d);
  // In parallel projection the origin moves with the pixel while the direction stays fixed: (0.5 -
  // 50) / 50 is -0.99.
  EXPECT_NEAR(o.x, -0.99, 1e-6);
  EXPECT_NEAR(o.y, 0.99, 1e-6);
  EXPECT_NEAR(d.z, -1, 1e-6);
  // Writing the field directly sets a projection the ray function does not handle, which yields
  // null and raw error 100. The last line puts a valid value back.
  camera->projection = 3;
  EXPECT_EQ(KvGetCameraPickRay(camera, 0, 0, &o, &d), nullptr);
  EXPECT_EQ(takeRawError(), 100);
  camera->projection = kKvPerspective;
}

}  // namespace
