// Draw order: the plane classification, the static lists and their upkeep,
// and the orders in which a rendered clump's polygons reach the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/clump.h"
#include "engine/draworder.h"
#include "engine/kv.h"
#include "tests/engine/render_fixture.h"

namespace {

using Corners = std::vector<KvV3d>;

// Builds the plane record that the classifier compares. The distance is the plane's constant, the
// dot product of a point on it with the normal: for a unit normal along +z and a centre at z = -10
// it is -10.
KvPlaneNode nodeOf(KvPolygon* polygon) {
  KvPlaneNode node{};
  KvV3d centre;
  node.weight = KvComputePolygonGeometry(polygon, &centre, &node.normal);
  node.distance = KvComputeDotProduct(&centre, &node.normal);
  node.polygon = polygon;
  return node;
}

// Rectangles facing +z or -z at depth z, and faces in the planes x = c.
Corners front(float x0, float x1, float z, float h = 1) {
  // Counter-clockwise as seen from +z, which is what makes it face that way. h is half the height,
  // as the face runs from -h to h.
  return {{x0, h, z}, {x0, -h, z}, {x1, -h, z}, {x1, h, z}};
}
Corners back(float x0, float x1, float z, float h = 1) {
  // The same four corners as front() with the x order reversed, which turns the normal round.
  return {{x1, h, z}, {x1, -h, z}, {x0, -h, z}, {x0, h, z}};
}
Corners facingMinusX(float x, float z0, float z1, float h = 1) {
  // Faces -x only while z0 is less than z1; swapping the two would flip it.
  return {{x, h, z0}, {x, -h, z0}, {x, -h, z1}, {x, h, z1}};
}
Corners facingPlusX(float x, float z0, float z1, float h = 1) {
  return {{x, h, z1}, {x, -h, z1}, {x, -h, z0}, {x, h, z0}};
}
// Tilted rectangles through (0, y, -10) that cross each other.
const Corners kTiltRight = {{-2, 1, -8}, {-2, -1, -8}, {2, -1, -12}, {2, 1, -12}};
// At x = -2 this one is at z = -12 and the other at -8, and at x = 2 it is the reverse. Neither
// can be drawn wholly before the other, which is what the depth-tested cases need.
const Corners kTiltLeft = {{-2, 1, -12}, {-2, -1, -12}, {2, -1, -8}, {2, 1, -8}};

// Adds face building and list reading to the render fixture. Faces are known by their position in
// the vector of made polygons, so tables can state orders as plain numbers.
class DrawOrderTest : public RenderTest {
 protected:
  // Each face gets its own vertices, even where corners coincide. The corner order is kept because
  // it decides which way the face points.
  KvPolygon* add(KvClump* clump, const Corners& c) {
    std::vector<int32_t> indices;
    for (const KvV3d& p : c) indices.push_back(KvAddClumpVertex(clump, p.x, p.y, p.z));
    return KvAddClumpPolygon(clump, int32_t(indices.size()), indices.data());
  }

  // A static-order clump of the faces, in order, with its lists built.
  KvClump* staticClump(const std::vector<Corners>& faces, std::vector<KvPolygon*>* made) {
    // The lists are built once, after the last face, and the first face becomes the root. New
    // polygons are appended to made, so it should be empty on entry for the numbers to match the
    // table.
    KvClump* clump = newClump(kKvClumpBspOrder);
    for (const Corners& c : faces) made->push_back(add(clump, c));
    EXPECT_EQ(KvRebuildClumpDrawLists(clump), 1);
    return clump;
  }

  // The lists as face numbers and run lengths.
  static std::vector<int32_t> orderOf(const KvClump* clump, const std::vector<KvPolygon*>& made) {
    // Reads one list entry for each polygon in the drawable, so the lists must exist; callers
    // assert that first. An entry that is not in made is skipped and shows up as a shorter result.
    std::vector<int32_t> out;
    for (int32_t i = 0; i < clump->drawable->count; i++)
      for (size_t k = 0; k < made.size(); k++)
        if (clump->orderedPolygons[i] == made[k]) out.push_back(int32_t(k));
    return out;
  }
  static std::vector<int32_t> runsOf(const KvClump* clump) {
    std::vector<int32_t> out;
    // The run lengths end with a zero and carry no count. A null list would be dereferenced here.
    for (const int32_t* r = clump->runLengths; *r; r++) out.push_back(*r);
    return out;
  }
};

// ---------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------

struct ClassifyCase {
  const char* name;
  // m is the face already placed and n the new one. The result says where n belongs relative to m:
  // -1 behind, 1 in front, 2 when each crosses the other's plane, 3 when both can share a group,
  // and 0 for the same node.
  Corners m, n;
  int32_t expected;
};

TEST_F(DrawOrderTest, ClassifiesOnePolygonAgainstAnother) {
  // Back-to-back and facing pairs give 3 like coplanar ones, since from no viewpoint does the
  // visible side of one cover the visible side of the other. Where only n straddles, the side of
  // n's plane on which m lies decides: m behind n puts n in front, giving 1.
  const ClassifyCase cases[] = {
      {"coplanar", front(0, 1, -10), front(2, 3, -10), 3},
      {"coplanar within the tolerance", front(0, 1, -10), front(2, 3, -10.0005f), 3},
      {"back to back", front(0, 1, -10), back(0, 1, -12), 3},
      {"facing each other", front(0, 1, -12), back(0, 1, -10), 3},
      {"new one behind", front(0, 1, -10), front(0, 1, -12), -1},
      {"new one in front", front(0, 1, -12), front(0, 1, -10), 1},
      {"new one straddles, the other behind it", front(0, 1, -10), facingPlusX(5, -12, -8), 1},
      {"new one straddles, the other in front of it", front(0, 1, -10), facingMinusX(5, -12, -8),
       -1},
      {"each straddles the other", kTiltRight, kTiltLeft, 2},
  };
  for (const ClassifyCase& c : cases) {
    KvClump* clump = newClump();
    KvPlaneNode m = nodeOf(add(clump, c.m));
    KvPlaneNode n = nodeOf(add(clump, c.n));
    EXPECT_EQ(KvClassifyPlaneNodes(&m, &n), c.expected) << c.name;
    EXPECT_EQ(KvClassifyPlaneNodes(&m, &m), 0) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

struct ListCase {
  const char* name;
  std::vector<Corners> faces;  // in drawable order; the first is the root
  std::vector<int32_t> order;  // face numbers in drawing order
  // Lengths of consecutive runs that alternate between painter order and depth testing. Together
  // they cover every face.
  std::vector<int32_t> runs;
  // 0 if the first run is drawn in painter order, 1 if it is depth-tested. {1, 2} with kind 0
  // therefore means one painter face followed by two depth-tested ones.
  int32_t firstRunKind;
};

TEST_F(DrawOrderTest, BuildsBackToFrontListsWithDepthTestedRuns) {
  // t: the root at z = -10; g: joins its group (they face each other); n: in
  // front of t and behind g. The side with the larger summed weight wins;
  // equal weights go to the front.
  const Corners t = front(-1, 1, -10), n = front(7, 9, -8.5f);
  // In the last two cases t and g pull n to opposite sides. With both 2 by 2 the tie sends n to
  // the front, and g, which should have come after it, is depth-tested together with n. With g
  // doubled in height n goes behind, and t is the one that needs depth testing.
  const ListCase cases[] = {
      {"behind the root before it, in front after it",
       {front(-1, 1, -10), front(-1, 1, -12), front(-1, 1, -8)},
       {1, 0, 2},
       {3},
       0},
      {"coplanar faces: the head, then the others most recent first",
       {front(0, 1, -10), front(2, 3, -10), front(4, 5, -10)},
       {0, 2, 1},
       {3},
       0},
      {"faces that straddle each other are depth-tested", {kTiltRight, kTiltLeft}, {0, 1}, {2}, 1},
      {"equal weights: to the front, the members behind marked",
       {t, facingMinusX(5, -9, -7), n},
       {0, 1, 2},
       {1, 2},
       0},
      {"the heavier side behind wins, the members in front marked",
       {t, facingMinusX(5, -9, -7, 2), n},
       {2, 0, 1},
       {2, 1},
       1},
  };
  for (const ListCase& c : cases) {
    std::vector<KvPolygon*> made;
    KvClump* clump = staticClump(c.faces, &made);
    // Has to stop the test, because the helpers below read the lists without checking for null.
    ASSERT_NE(clump->orderedPolygons, nullptr) << c.name;
    EXPECT_EQ(orderOf(clump, made), c.order) << c.name;
    EXPECT_EQ(runsOf(clump), c.runs) << c.name;
    EXPECT_EQ(clump->firstRunKind, c.firstRunKind) << c.name;
  }
}

TEST_F(DrawOrderTest, ListsFollowTheOrderAndThePolygons) {
  std::vector<KvPolygon*> made;
  KvClump* clump = staticClump({front(-1, 1, -10), front(-1, 1, -12)}, &made);
  ASSERT_NE(clump->orderedPolygons, nullptr);
  // Clearing the flag drops both lists at once, and setting it again builds them without a
  // separate call.
  KvSetClumpFlags(clump, 0);
  EXPECT_EQ(clump->orderedPolygons, nullptr);
  EXPECT_EQ(clump->runLengths, nullptr);
  KvSetClumpFlags(clump, kKvClumpBspOrder);
  ASSERT_NE(clump->orderedPolygons, nullptr);
  EXPECT_EQ(orderOf(clump, made), (std::vector<int32_t>{1, 0}));

  // A polygon that leaves takes the lists with it at once; they are built
  // again without it.
  KvUnlinkPolygon(made[1]);
  EXPECT_EQ(clump->orderedPolygons, nullptr);
  kvRefreshClumpDrawLists(clump);
  ASSERT_NE(clump->orderedPolygons, nullptr);
  EXPECT_EQ(orderOf(clump, made), (std::vector<int32_t>{0}));
  // An unlinked polygon is no longer the clump's, so the test destroys it itself.
  KvDestroyPolygon(made[1]);

  // The last polygon leaving leaves no lists behind.
  KvSetClumpFlags(clump, kKvClumpBspOrder);
  KvUnlinkPolygon(made[0]);
  kvRefreshClumpDrawLists(clump);
  EXPECT_EQ(clump->orderedPolygons, nullptr);
  EXPECT_EQ(clump->runLengths, nullptr);
  KvDestroyPolygon(made[0]);
}

TEST_F(DrawOrderTest, ListsWaitForTheEndOfABatchAndCopiesGetTheirOwn) {
  KvClump* clump = newClump(kKvClumpBspOrder);
  // A nonzero count marks a batch as open. The rebuild then reports success without building
  // anything, so a result of 1 does not prove that lists exist.
  clump->pendingUpdates = 1;
  add(clump, front(-1, 1, -10));
  add(clump, front(-1, 1, -12));
  EXPECT_EQ(KvRebuildClumpDrawLists(clump), 1);
  EXPECT_EQ(clump->orderedPolygons, nullptr);
  clump->pendingUpdates = 0;
  EXPECT_EQ(KvRebuildClumpDrawLists(clump), 1);
  ASSERT_NE(clump->orderedPolygons, nullptr);

  KvClump* copy = KvCopyClumpTree(clump);
  ASSERT_NE(copy, nullptr);
  // Hands the copy to the fixture's clumps along with those from newClump.
  clumps.push_back(copy);
  ASSERT_NE(copy->orderedPolygons, nullptr);
  ASSERT_NE(copy->orderedPolygons, clump->orderedPolygons);
  for (int32_t i = 0; i < 2; i++) {
    // The copied list must point at the copy's own polygons; pointers into the source would dangle
    // once that was destroyed. Equal centre depths show that the order was kept.
    EXPECT_EQ(copy->orderedPolygons[i]->clump, copy);
    EXPECT_EQ(copy->orderedPolygons[i]->centre.z, clump->orderedPolygons[i]->centre.z);
  }
}

TEST_F(DrawOrderTest, StaticOrderLimitHoldsForClumpsThatGrow) {
  // A clump of 1000 polygons keeps its static order; the polygon that takes
  // it past the limit makes it depth-buffered at the next build, which never
  // orders more polygons than it has room for.
  KvClump* clump = newClump(kKvClumpBspOrder);
  // All faces lie in one plane and form a single group, so there is one painter run whose length
  // is the full count.
  for (int32_t i = 0; i < kKvStaticOrderLimit; i++) add(clump, front(float(i), float(i) + 1, -10));
  EXPECT_EQ(KvRebuildClumpDrawLists(clump), 1);
  EXPECT_EQ(KvGetClumpFlags(clump), uint32_t(kKvClumpBspOrder));
  ASSERT_NE(clump->runLengths, nullptr);
  EXPECT_EQ(clump->runLengths[0], kKvStaticOrderLimit);

  add(clump, front(-2, -1, -10));
  // Adding a polygon drops the lists immediately, before any rebuild, so a stale order cannot be
  // drawn.
  EXPECT_EQ(clump->runLengths, nullptr);
  EXPECT_EQ(KvRebuildClumpDrawLists(clump), 1);
  // The static-order flag stays set and the depth-buffered one is added to it. The clump then has
  // no lists at all.
  EXPECT_EQ(KvGetClumpFlags(clump), uint32_t(kKvClumpBspOrder | kKvClumpDepthBuffered));
  EXPECT_EQ(clump->runLengths, nullptr);
  EXPECT_EQ(clump->orderedPolygons, nullptr);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

struct DrawCase {
  const char* name;
  uint32_t flags;
  bool sceneDepthGroup;
  std::vector<Corners> faces;
  std::vector<std::pair<int32_t, int32_t>> drawn;  // face number, slot
  int32_t depthClears;
};

TEST_F(DrawOrderTest, RenderedClumpsReachTheDeviceInTheirOrder) {
  const std::vector<Corners> nearFar = {front(-2, 2, -8, 2), front(-2, 2, -12, 2)};
  // The same conflict as the equal-weight list case, giving a painter run of one and a
  // depth-tested run of two.
  const std::vector<Corners> mixed = {front(-1, 1, -10), facingMinusX(5, -9, -7),
                                      front(7, 9, -8.5f)};
  // A clump clears depth only for depth testing of its own: once if it is depth-buffered or has a
  // depth-tested run. Inside a scene depth group it neither clears nor uses its static order; its
  // faces go out as added, with depth testing.
  const DrawCase cases[] = {
      {"unsorted", 0, false, nearFar, {{0, kPainterSlot}, {1, kPainterSlot}}, 0},
      {"static order", kKvClumpBspOrder, false, nearFar, {{1, kPainterSlot}, {0, kPainterSlot}}, 0},
      {"depth-buffered",
       kKvClumpDepthBuffered,
       false,
       nearFar,
       {{0, kDepthTestedSlot}, {1, kDepthTestedSlot}},
       1},
      {"static order in a scene depth group",
       kKvClumpBspOrder,
       true,
       nearFar,
       {{0, kDepthTestedSlot}, {1, kDepthTestedSlot}},
       0},
      {"static order with faces that straddle each other",
       kKvClumpBspOrder,
       false,
       {kTiltRight, kTiltLeft},
       {{0, kDepthTestedSlot}, {1, kDepthTestedSlot}},
       1},
      // The last face crosses the right edge: the runs go through the clipper.
      {"static order, a painter run and a depth-tested run, clipped",
       kKvClumpBspOrder,
       false,
       mixed,
       {{0, kPainterSlot}, {1, kDepthTestedSlot}, {2, kDepthTestedSlot}},
       1},
  };
  for (const DrawCase& c : cases) {
    std::vector<KvPolygon*> made;
    KvClump* clump = newClump(c.flags);
    for (const Corners& f : c.faces) made.push_back(add(clump, f));
    // The records add up over renders, so each case starts from empty ones.
    recordDevice.clearRecords();
    if (c.sceneDepthGroup) KvSetNodeDepthRangeFlag();
    EXPECT_EQ(KvRenderClumpGeometry(clump), 1) << c.name;
    // The flag is not tied to the clump and would carry over into the next case, so it is cleared
    // whether or not this one set it.
    KvClearNodeDepthRangeFlag();
    std::vector<std::pair<int32_t, int32_t>> seen;
    // drawn() gives the polygons in the order in which the device received them. They are turned
    // back into face numbers to compare with the table.
    for (const auto& [polygon, slot] : drawn())
      for (size_t k = 0; k < made.size(); k++)
        if (polygon == made[k]) seen.push_back({int32_t(k), slot});
    EXPECT_EQ(seen, c.drawn) << c.name;
    EXPECT_EQ(int32_t(recordDevice.depthClears.size()), c.depthClears) << c.name;
  }
}

TEST_F(DrawOrderTest, DepthClearOfDepthTestedRunsIsUnderTheClumpRectangle) {
  KvClump* clump = newClump(kKvClumpBspOrder);
  add(clump, kTiltRight);
  add(clump, kTiltLeft);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  int32_t x, y, w, h;
  KvGetClumpScreenRect(clump, camera, &x, &y, &w, &h);
  ASSERT_EQ(recordDevice.depthClears.size(), 1u);
  // The clear is limited to the rectangle the clump covers on screen, so depth outside it is left
  // alone.
  EXPECT_EQ(recordDevice.depthClears[0], (KvRect{x, y, w, h}));
}

TEST_F(DrawOrderTest, StaticOrderClumpWithoutListsDrawsItsPolygonsInOrder) {
  // A batch still open holds the lists back; the clump draws anyway.
  KvClump* clump = newClump(kKvClumpBspOrder);
  clump->pendingUpdates = 1;
  KvPolygon* nearer = add(clump, front(-2, 2, -8));
  KvPolygon* farther = add(clump, front(-2, 2, -12));
  ASSERT_EQ(clump->runLengths, nullptr);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  using Drawn = std::vector<std::pair<const KvPolygon*, int32_t>>;
  EXPECT_EQ(drawn(), (Drawn{{nearer, kPainterSlot}, {farther, kPainterSlot}}));
  EXPECT_TRUE(recordDevice.depthClears.empty());
  // Ends the batch again so that the clump is not left waiting when the fixture takes over.
  clump->pendingUpdates = 0;
}

TEST_F(DrawOrderTest, PolygonsAddedAfterTheOrderWasSetAreOrderedAtTheNextRender) {
  KvClump* clump = newClump(kKvClumpBspOrder);
  KvPolygon* nearer = add(clump, front(-2, 2, -8));
  KvPolygon* farther = add(clump, front(-2, 2, -12));
  // No rebuild is called here: the render itself has to notice that the lists are out of date and
  // build them before drawing.
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  using Drawn = std::vector<std::pair<const KvPolygon*, int32_t>>;
  EXPECT_EQ(drawn(), (Drawn{{farther, kPainterSlot}, {nearer, kPainterSlot}}));
}

TEST_F(DrawOrderTest, ForcedRenderIndexSelectsItsOperationsForTheRuns) {
  // A painter run and a depth-tested run, all in view.
  KvClump* clump = newClump(kKvClumpBspOrder);
  add(clump, front(-1, 1, -10));
  add(clump, facingMinusX(5, -9, -7));
  add(clump, front(6, 6.5f, -8.5f));
  // The full render comes first because it builds the lists and the outcodes that the direct calls
  // below rely on.
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  // Zero means that no vertex is outside the view, so the runs go out without clipping. The third
  // face is narrower than in the mixed case to stay inside.
  ASSERT_EQ(clump->renderOutcodes, 0u);
  // The value stays 5 for both calls below, yet the slots follow the function that is passed in.
  clump->forcedRenderIndex = 5;
  auto slots = [&](KvDrawFn given) {
    recordDevice.clearRecords();
    KvDrawClumpDrawLists(given, clump);
    std::vector<int32_t> out;
    for (const auto& d : drawn()) out.push_back(d.second);
    return out;
  };
  // Painter runs use the given index plus 16 and depth-tested runs the index plus 80: 5 gives 21
  // and 85, and 12 gives 28 and 92.
  EXPECT_EQ(slots(kvEngine->device.draw[5]), (std::vector<int32_t>{21, 85, 85}));
  EXPECT_EQ(slots(kvEngine->device.draw[12]), (std::vector<int32_t>{28, 92, 92}));
}

}  // namespace
