/*
 * Checks the terrain queries on a 64 by 64 grid of cells that wraps at its edges: height and
 * slope, the walk over the cells under a line, line of sight, and the probe that drops a point
 * onto the ground or a building. The tests set only the heights they need with setHeight and count
 * on the rest of the ground lying at 0. Results are read back through the queries themselves, with
 * expected values worked out by hand from the corner heights. The building tests add objects that
 * are linked into grid cells, because the probe finds them by cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "shell/random.h"
#include "tests/world/world_fixture.h"
#include "world/terrain.h"

namespace {

using TerrainTest = WorldTest;

// The -1 is a marker that no expected height here equals, so a call that wrote nothing would show.
// The slopes and the plane are passed as null, which the query accepts.
float heightAt(float x, float z) {
  const KvV3d p = {x, 0.0f, z};
  float h = -1.0f;
  getTerrainHeight(&p, &h, nullptr, nullptr, nullptr);
  return h;
}

// On and below the diagonal the slopes are h10 - h00 = 1 and h11 - h10 = 3; on the other side they
// are h11 - h01 = 2 and h01 - h00 = 2. At (10.25, 20.75) that gives 1 + 0.25 * 2 + 0.75 * 2 = 3,
// and at (10.75, 20.25) it gives 1 + 0.75 * 1 + 0.25 * 3 = 2.5.
TEST_F(TerrainTest, EachCellIsTwoTrianglesSplitOnItsDiagonal) {
  setHeight(10, 20, 1.0f);  // h00
  setHeight(11, 20, 2.0f);  // h10
  setHeight(10, 21, 3.0f);  // h01
  setHeight(11, 21, 5.0f);  // h11
  struct Case {
    const char* what;
    float x, z, height, slopeX, slopeZ;
  } cases[] = {
      {"the low corner", 10.0f, 20.0f, 1.0f, 1.0f, 3.0f},
      {"the diagonal takes the lower-right triangle", 10.5f, 20.5f, 3.0f, 1.0f, 3.0f},
      {"the next row's side", 10.25f, 20.75f, 3.0f, 2.0f, 2.0f},
      {"the next column's side", 10.75f, 20.25f, 2.5f, 1.0f, 3.0f},
  };
  for (const Case& c : cases) {
    // The point's own y of 9 plays no part in the answer.
    const KvV3d p = {c.x, 9.0f, c.z};
    float h = 0, sx = 0, sz = 0;
    getTerrainHeight(&p, &h, &sx, &sz, nullptr);
    EXPECT_EQ(h, c.height) << c.what;
    EXPECT_EQ(sx, c.slopeX) << c.what;
    EXPECT_EQ(sz, c.slopeZ) << c.what;
  }
  // The plane is given by the cell's low corner, not by the point asked about, and by the unit
  // normal (-slopeX, 1, -slopeZ). With both slopes 2 the length is 3.
  GroundPlane plane;
  const KvV3d p = {10.25f, 0.0f, 20.75f};
  getTerrainHeight(&p, nullptr, nullptr, nullptr, &plane);
  EXPECT_EQ(plane.point.x, 10.0f);
  EXPECT_EQ(plane.point.y, 1.0f);
  EXPECT_EQ(plane.point.z, 20.0f);
  EXPECT_FLOAT_EQ(plane.normal.x, -2.0f / 3.0f);
  EXPECT_FLOAT_EQ(plane.normal.y, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(plane.normal.z, -2.0f / 3.0f);

  // One slope alone is not written.
  float sx = 42.0f;
  getTerrainHeight(&p, nullptr, &sx, nullptr, nullptr);
  EXPECT_EQ(sx, 42.0f);
}

// Column 64 is column 0 again. Between column 63 at 2 and column 0 at 4, x = 63.5 gives 3, and
// both -0.5 and 127.5 wrap to that same place. Rows do likewise, with 1 and 3 giving 2.
TEST_F(TerrainTest, TheLastColumnAndRowReadTheFirstOnes) {
  setHeight(63, 5, 2.0f);
  setHeight(0, 5, 4.0f);
  setHeight(63, 6, 2.0f);
  setHeight(0, 6, 4.0f);
  setHeight(5, 63, 1.0f);
  setHeight(5, 0, 3.0f);
  setHeight(6, 63, 1.0f);
  setHeight(6, 0, 3.0f);
  // The duplicate column and row are not read.
  worldGrid[5][64].height = 99.0f;
  worldGrid[6][64].height = 99.0f;
  worldGrid[64][5].height = 99.0f;
  struct Case {
    float x, z, height;
  } cases[] = {{63.5f, 5.0f, 3.0f},
               {-0.5f, 5.0f, 3.0f},
               {127.5f, 5.0f, 3.0f},
               {5.0f, 63.5f, 2.0f},
               {5.0f, -0.5f, 2.0f}};
  for (const Case& c : cases) EXPECT_EQ(heightAt(c.x, c.z), c.height) << c.x << "," << c.z;

  KvV3d p = {63.5f, 50.0f, 5.0f};
  snapToTerrain(&p);
  EXPECT_EQ(p.y, 3.0f);
  EXPECT_EQ(heightAt(std::nanf(""), 5.0f), 4.0f) << "a lost coordinate reads column 0";
}

TEST_F(TerrainTest, JitterDrawsXThenZAndLandsOnTheTerrain) {
  setHeight(20, 30, 2.0f);
  setHeight(21, 30, 2.0f);
  setHeight(20, 31, 2.0f);
  setHeight(21, 31, 2.0f);
  // The generator is seeded twice with the same number: first to draw the two expected values by
  // hand, then to let the call draw the same ones. Swapping the x and z draws would therefore
  // fail. Each draw keeps 10 bits, so it lies in 0 to 1023 / 1024.
  bsdSrandom(7);
  const float rx = float(bsdRandom() & 0x3FF) / 1024.0f;
  const float rz = float(bsdRandom() & 0x3FF) / 1024.0f;
  bsdSrandom(7);
  KvV3d p = {20.5f, 9.0f, 30.5f};
  jitterGroundPosition(&p, 0.5f);
  EXPECT_EQ(p.x, float(20.5 + (double(rx) - 0.5) * 0.5));
  EXPECT_EQ(p.z, float(30.5 + (double(rz) - 0.5) * 0.5));
  EXPECT_EQ(p.y, 2.0f);

  // Near the edge the result wraps.
  KvV3d q = {0.0f, 0.0f, 0.0f};
  // Each result is the start of the next step, and the first start is on the edge itself, so a
  // step of up to half a unit to the left has to come back in just below 64.
  for (int i = 0; i < 20; i++) {
    jitterGroundPosition(&q, 1.0f);
    EXPECT_GE(q.x, 0.0f);
    EXPECT_LT(q.x, 64.0f);
  }
}

using Cells = std::vector<std::pair<int32_t, int32_t>>;

// Collects the cells of a walk in the order visited. The lambda captures nothing and gets its
// state through the void pointer instead. It returns 0, which ends the walk, on the stopAt-th
// cell; the default of -1 equals no size, so the walk runs to its end.
Cells cellsOnLine(KvV3d from, KvV3d to, int32_t* count, int32_t stopAt = -1) {
  struct Context {
    Cells cells;
    int32_t stopAt;
  } context{{}, stopAt};
  *count = forEachCellOnLine(
      &from, &to,
      [](WorldCell* cell, int32_t column, int32_t row, void* p) -> int32_t {
        Context& c = *static_cast<Context*>(p);
        // The grid is indexed by row first, while the callback and the expected pairs put the
        // column first.
        EXPECT_EQ(cell, &worldGrid[row][column]);
        c.cells.emplace_back(column, row);
        return int32_t(c.cells.size()) != c.stopAt;
      },
      &context);
  return context.cells;
}

// Cells are listed in crossing order and wrapped into 0 to 63, so a start at (-0.5, 70.5) is cell
// (63, 6). From x = 2.5 to 62.5 the walk goes 4 units left across the edge rather than 60 to the
// right. A line exactly through a corner steps diagonally, without visiting the cells on either
// side.
TEST_F(TerrainTest, TheCellWalkCrossesEveryCellTheSegmentDoes) {
  struct Case {
    const char* what;
    KvV3d from, to;
    Cells cells;
  } cases[] = {
      {"across the edge to the right", {63.5f, 0, 5.5f}, {0.5f, 0, 5.5f}, {{63, 5}, {0, 5}}},
      {"across the edge downwards", {5.5f, 0, 63.5f}, {5.5f, 0, 1.5f}, {{5, 63}, {5, 0}, {5, 1}}},
      {"within one cell", {10.2f, 0, 10.2f}, {10.8f, 0, 10.3f}, {{10, 10}}},
      {"through two corners", {10.5f, 0, 10.5f}, {12.5f, 0, 12.5f}, {{10, 10}, {11, 11}, {12, 12}}},
      {"left and down", {10.5f, 0, 10.5f}, {8.5f, 0, 11.2f}, {{10, 10}, {9, 10}, {9, 11}, {8, 11}}},
      {"up and to the right",
       {20.5f, 0, 20.5f},
       {21.5f, 0, 18.0f},
       {{20, 20}, {20, 19}, {21, 19}, {21, 18}}},
      {"from outside the world", {-0.5f, 0, 70.5f}, {0.5f, 0, 6.5f}, {{63, 6}, {0, 6}}},
      {"the shorter way round",
       {2.5f, 0, 2.5f},
       {62.5f, 0, 2.5f},
       {{2, 2}, {1, 2}, {0, 2}, {63, 2}, {62, 2}}},
  };
  for (const Case& c : cases) {
    int32_t count = 0;
    const Cells cells = cellsOnLine(c.from, c.to, &count);
    EXPECT_EQ(cells, c.cells) << c.what;
    EXPECT_EQ(count, int32_t(c.cells.size())) << c.what;
  }
}

// A stopped walk returns -1 instead of the number of cells, and the cell whose callback stopped it
// has already been visited.
TEST_F(TerrainTest, TheCellWalkStopsWhenACallbackSaysSo) {
  struct Case {
    int32_t stopAt;
    size_t calls;
    int32_t result;
  } cases[] = {{1, 1, -1}, {3, 3, -1}, {-1, 5, 5}};
  for (const Case& c : cases) {
    int32_t count = 0;
    EXPECT_EQ(cellsOnLine({2.5f, 0, 2.5f}, {6.5f, 0, 2.5f}, &count, c.stopAt).size(), c.calls);
    EXPECT_EQ(count, c.result) << c.stopAt;
  }
  const KvV3d from = {2.5f, 0, 2.5f}, to = {6.5f, 0, 3.5f};
  // Without a callback the walk only counts: columns 2 to 6 are five cells, and the one row
  // crossed on the way adds a sixth. A NaN or infinite coordinate gives 0.
  EXPECT_EQ(forEachCellOnLine(&from, &to, nullptr, nullptr), 6);
  const KvV3d lost = {std::nanf(""), 0, 2.5f};
  EXPECT_EQ(forEachCellOnLine(&lost, &to, nullptr, nullptr), 0);
  const KvV3d far = {std::numeric_limits<float>::infinity(), 0, 2.5f};
  EXPECT_EQ(forEachCellOnLine(&from, &far, nullptr, nullptr), 0);
}

// The ground climbs from 0 at column 19 to 5 at column 20, so at x = 19.9 it is 4.5 high: a start
// at y = 1 is beneath it and one at y = 6 is above. Column 18 is still flat, which keeps the line
// along the ridge's foot clear at y = 1.
TEST_F(TerrainTest, LineOfSightStaysAboveTheTerrain) {
  // A ridge 5 high along column 20.
  for (int32_t row = 0; row < 64; row++) setHeight(20, row, 5.0f);
  struct Case {
    const char* what;
    KvV3d from, to;
    int32_t fromFree, toFree;
    int32_t seen;
  } cases[] = {
      {"over flat ground", {2.5f, 1, 2.5f}, {9.5f, 1, 7.5f}, 0, 0, 1},
      {"through the ridge", {18.5f, 1, 10.5f}, {22.5f, 1, 10.5f}, 1, 1, 0},
      {"over the ridge", {18.5f, 6, 10.5f}, {22.5f, 6, 10.5f}, 1, 1, 1},
      {"along the ridge's foot", {18.5f, 1, 10.5f}, {18.5f, 1, 30.5f}, 1, 1, 1},
      {"one cell, one side of its diagonal", {5.6f, 0.5f, 5.2f}, {5.9f, 0.5f, 5.4f}, 0, 0, 1},
      {"a start below the terrain", {19.9f, 1, 10.5f}, {19.95f, 9, 10.5f}, 0, 1, 0},
      {"the same start, free", {19.9f, 6, 10.5f}, {19.95f, 9, 10.5f}, 0, 1, 1},
      {"an end below the terrain", {19.95f, 9, 10.5f}, {19.9f, 1, 10.5f}, 1, 0, 0},
      {"a lost point", {std::nanf(""), 1, 1}, {2, 1, 2}, 1, 1, 0},
      {"a far point", {70000.0f, 1, 1}, {2, 1, 2}, 1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hasLineOfSight(&c.from, &c.to, c.fromFree, c.toFree), c.seen) << c.what;
}

TEST_F(TerrainTest, LineOfSightReadsTheGridModulo63) {
  // Columns 63 and 0 differ, and the sight test takes column 63 as 0.
  struct Case {
    const char* what;
    float column63, column0;
    KvV3d from, to;
    int32_t seen;
  } cases[] = {
      {"a high column 63 is not seen", 10.0f, 0.0f, {62.5f, 1, 10.5f}, {63.8f, 1, 10.5f}, 1},
      {"a high column 0 blocks at column 63", 0.0f, 10.0f, {62.5f, 1, 10.5f}, {63.8f, 1, 10.5f}, 0},
      {"negative x moves by 63", 0.0f, 10.0f, {-0.5f, 1, 10.5f}, {0.5f, 1, 10.5f}, 0},
  };
  for (const Case& c : cases) {
    // Both columns are set again for each case in every row, so no height stays over from the case
    // before.
    for (int32_t row = 0; row < 64; row++) {
      setHeight(63, row, c.column63);
      setHeight(0, row, c.column0);
    }
    EXPECT_EQ(hasLineOfSight(&c.from, &c.to, 1, 1), c.seen) << c.what;
  }
  // The height itself reads column 63.
  for (int32_t row = 0; row < 64; row++) setHeight(63, row, 10.0f);
  EXPECT_EQ(heightAt(63.0f, 10.5f), 10.0f);
}

// The ground rises by 1 from column 30 to 31. The probe sets y to the terrain even when the point
// starts beneath it, as from -3 up to 1.5, and returns null because no object was hit.
TEST_F(TerrainTest, TheGroundProbeDropsOntoTerrainWithNoBuildingNear) {
  setHeight(30, 30, 1.0f);
  setHeight(31, 30, 2.0f);
  setHeight(30, 31, 1.0f);
  setHeight(31, 31, 2.0f);
  KvV3d p = {30.5f, 2.0f, 30.5f};  // the terrain is 1.5 there
  EXPECT_EQ(collideWithGroundBelow(&p), nullptr);
  EXPECT_EQ(p.y, 1.5f);
  KvV3d below = {30.5f, -3.0f, 30.5f};
  EXPECT_EQ(collideWithGroundBelow(&below), nullptr);
  EXPECT_EQ(below.y, 1.5f);

  GroundPlane contact;
  KvV3d q = {30.5f, 4.0f, 30.5f};
  collideWithGround(&q, 0.5f, &contact);
  // A slope of 1 in x alone has the normal (-1, 1, 0) divided by the square root of 2. The probe's
  // lower point, at y = 0.5, is 1 under the surface, so the nearest point on the plane is half a
  // unit away in x and in y.
  const float n = float(1.0 / std::sqrt(2.0));
  EXPECT_FLOAT_EQ(contact.normal.x, -n);
  EXPECT_FLOAT_EQ(contact.normal.y, n);
  EXPECT_FLOAT_EQ(contact.normal.z, 0.0f);
  // The foot of the perpendicular from (30.5, 0.5, 30.5) onto the plane.
  EXPECT_FLOAT_EQ(contact.point.x, 30.0f);
  EXPECT_FLOAT_EQ(contact.point.y, 1.0f);
  EXPECT_FLOAT_EQ(contact.point.z, 30.5f);
}

// The footprint is square and centred on the object, so the quarter turn leaves it covering 10 to
// 11 in x and z. A point at x = 11.0 still counts as on the box, while 11.6 falls past it to the
// ground.
TEST_F(TerrainTest, TheGroundProbeStopsOnTheTopOfABuilding) {
  // A box 2 high on a unit square centred at (10.5, 10.5), turned a quarter.
  GameObject* hut =
      building(0, kTypeBuilding, 10, {10.5f, 0, 10.5f}, {box({-0.5f, 0, -0.5f}, {0.5f, 2, 0.5f})},
               {10, -1, 10}, {11, 2, 11}, 90.0f);
  struct Case {
    const char* what;
    KvV3d point;
    float floor;
    GameObject* on;
    float y, contactY, normalY;
  } cases[] = {
      {"above the roof", {10.6f, 3.0f, 10.4f}, 0.0f, hut, 2.0f, 2.0f, 1.0f},
      {"just above, probing one unit down", {10.6f, 2.5f, 10.4f}, 1.5f, hut, 2.0f, 2.0f, 1.0f},
      // The roof lies behind the start and the floor as far ahead: the tie
      // goes to the floor, level with the terrain, which still counts.
      {"inside the hut", {10.6f, 1.0f, 10.4f}, 0.0f, hut, 0.0f, 0.0f, -1.0f},
      {"beside it", {11.6f, 3.0f, 10.4f}, 0.0f, nullptr, 0.0f, 0.0f, 1.0f},
      {"on the box's edge", {11.0f, 3.0f, 10.5f}, 0.0f, hut, 2.0f, 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    KvV3d p = c.point;
    GroundPlane contact;
    EXPECT_EQ(collideWithGround(&p, c.floor, &contact), c.on) << c.what;
    EXPECT_FLOAT_EQ(p.y, c.y) << c.what;
    EXPECT_NEAR(contact.normal.x, 0.0f, 1e-6f) << c.what;
    EXPECT_FLOAT_EQ(contact.normal.y, c.normalY) << c.what;
    // Roof and ground are level here, so the contact lies straight below or above the start, with
    // x and z unchanged.
    EXPECT_NEAR(contact.point.x, c.point.x, 1e-5f) << c.what;
    EXPECT_NEAR(contact.point.y, c.contactY, 1e-5f) << c.what;
    EXPECT_NEAR(contact.point.z, c.point.z, 1e-5f) << c.what;
  }
  // Only the four standing codes carry: an m7met piece does not.
  hut->typeCode = kTypeM7met;
  // This is the point that landed on the roof at 2 in the first case; now it falls through to the
  // ground.
  KvV3d p = {10.6f, 3.0f, 10.4f};
  EXPECT_EQ(collideWithGroundBelow(&p), nullptr);
  EXPECT_EQ(p.y, 0.0f);
}

// The deck spans x = 10.5 to 13.5 but is linked in column 12 only. From 11.7 the nearer corner is
// at 12, so column 12 is searched and the deck found. From 11.2 the search goes the other way and
// misses it, though the deck is overhead.
TEST_F(TerrainTest, TheGroundProbeSearchesTheNeighboursTowardsTheNearerCorner) {
  // A bridge deck 1 high linked in cell (12, 10), reaching back over (11, 10).
  GameObject* deck = building(1, kTypeBridge, 0, {12.0f, 0, 10.5f},
                              {box({-1.5f, 0.5f, -0.5f}, {1.5f, 1.0f, 0.5f})}, {10.5f, -0.5f, 10},
                              {13.5f, 1.0f, 11});
  // The cases mean nothing if the deck is linked in another cell, so the test ends here in that
  // event.
  ASSERT_EQ(deck->cell, &worldGrid[10][12]);
  struct Case {
    float x;
    GameObject* on;
  } cases[] = {{11.7f, deck}, {11.2f, nullptr}, {12.2f, deck}};
  for (const Case& c : cases) {
    KvV3d p = {c.x, 3.0f, 10.5f};
    EXPECT_EQ(collideWithGroundBelow(&p), c.on) << c.x;
    EXPECT_EQ(p.y, c.on ? 1.0f : 0.0f) << c.x;
  }
}

}  // namespace
