/*
 * Checks polygons from creation, through splitting and membership of a clump, to unlinking and
 * destruction. Creation turns a list of vertex numbers into a polygon with no clump; adding one to
 * a clump also enters it in the drawable list, either whole or as triangles whose head is the
 * original polygon. The split list counts the polygons that were cut, not their pieces. The
 * largest polygon the device draws, the engine's building flag and the pending error are shared
 * state, so tests set the first two before adding polygons and take the error after a call that
 * raises one.
 */
#include <cstring>
#include <vector>

#include "tests/engine/geometry_fixture.h"

namespace {

using PolygonTest = GeometryTest;
using Triangles = std::vector<std::vector<int32_t>>;

// One index list and what creation should make of it. Vertices are numbered from 1, and the
// numbers from 0 down to -7 stand for corners.
struct CreateCase {
  const char* name;
  std::vector<int32_t> indices;
  std::vector<int32_t> stored;  // empty: no polygon
  int32_t error;
};

TEST_F(PolygonTest, CreationCompactsIndicesAndChecksTheirRange) {
  // With 300 vertices, 301 is the first number out of range, and the 256-vertex case can fail on
  // its count alone.
  KvClump* clump = KvCreateClump(300, 0);
  for (int i = 0; i < 300; i++) KvAddClumpVertex(clump, float(i), float(i * i % 7), 0);
  std::vector<int32_t> many255, many256;
  // The loop puts 1 to 255 in one list and only 256 in the other. The insert below then puts the
  // first list in front, giving 1 to 256.
  for (int i = 1; i <= 256; i++) (i <= 255 ? many255 : many256).push_back(i);
  many256.insert(many256.begin(), many255.begin(), many255.end());
  const CreateCase cases[] = {
      {"runs and a closing repeat", {1, 1, 2, 3, 1}, {1, 2, 3}, 0},
      {"collapses below three", {1, 2, 2, 1}, {}, 0},
      {"two indices", {4, 5}, {}, 0},
      {"past the vertex count", {1, 2, 301}, {}, 25},
      {"corners are accepted", {-7, 0, 1}, {-7, 0, 1}, 0},
      {"below the corners", {-8, 1, 2}, {}, 25},
      {"non-consecutive repeats stay", {1, 2, 1, 3}, {1, 2, 1, 3}, 0},
      {"255 vertices", many255, many255, 0},
      {"256 vertices", many256, {}, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops any error still pending, so that the check below sees only what this creation raised.
    KvTakeError();
    std::vector<int32_t> indices = c.indices;
    KvPolygon* p = KvCreatePolygon(int32_t(indices.size()), clump->vertices, indices.data());
    EXPECT_EQ(KvTakeError(), c.error);
    // A null result need not be an error: 1, 2, 2, 1 shrinks to 1, 2, which is too short for a
    // polygon, and the error stays 0. A bad index gives 25 and too many vertices give 42.
    if (c.stored.empty()) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->vertexCount, c.stored.size());
    for (size_t i = 0; i < c.stored.size(); i++)
      EXPECT_EQ(KvGetVertexIndex(clump->vertices, p->vertices[i]), c.stored[i]);
    // A new polygon is its own head, sits in no clump and takes the current material. No clump
    // will free it, so the test destroys it itself.
    EXPECT_EQ(p->head, p);
    EXPECT_EQ(p->clump, nullptr);
    EXPECT_EQ(p->material, KvGetCurrentMaterial());
    EXPECT_EQ(KvDestroyPolygon(p), 1);
  }
  EXPECT_EQ(KvCreatePolygon(3, nullptr, many255.data()), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

TEST_F(PolygonTest, GeometryIsTheMeanAndTheRightHandedNormal) {
  KvClump* clump = clumpWith({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  KvPolygon* p = addPolygon(clump, {1, 2, 3, 4});
  KvV3d centre, normal;
  // The square is 2 by 2, so its area is 4 and the result is 8.
  EXPECT_FLOAT_EQ(KvComputePolygonGeometry(p, &centre, &normal), 8.0f);  // twice the area
  EXPECT_EQ(centre.x, 1.0f);
  EXPECT_EQ(centre.y, 1.0f);
  EXPECT_EQ(normal.z, 1.0f);
  // Without a normal to fill in, the result is -1 instead of the doubled area.
  EXPECT_EQ(KvComputePolygonGeometry(p, &centre, nullptr), -1.0f);
  float plane[4];
  KvTranslateMatrix(&clump->modelling, 0, 0, 5, 1);
  ASSERT_EQ(KvGetPolygonWorldPlane(p, plane), plane);
  EXPECT_EQ(plane[2], 1.0f);
  // The plane is stored as normal and offset, with normal · point + offset = 0. The clump's
  // translation moves the square to z = 5, so the offset is -5.
  EXPECT_EQ(plane[3], -5.0f);
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// The split
// ---------------------------------------------------------------------------

struct SplitCase {
  const char* name;
  // The most vertices the device takes in one polygon. A convex, flat polygon within this limit is
  // drawn whole; a concave or bent one is cut whatever the limit.
  uint32_t deviceVertices;
  std::vector<KvV3d> points;
  std::vector<int32_t> polygon;
  Triangles drawable;  // the drawable list after the add, in order
};

TEST_F(PolygonTest, SplitCutsEarsInAFixedOrder) {
  const std::vector<KvV3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // An L: the notch is the square (1..2, 1..2); vertex 4 is the reflex corner.
  const std::vector<KvV3d> ell = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  // A square with a notch cut in from the top down to vertex 4.
  const std::vector<KvV3d> arrow = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 0.5f, 0}, {0, 2, 0}};
  // A polygon of n distinct vertices gives n - 2 triangles, so the L gives 4, and the same 4 from
  // either starting vertex. On the unit square a corner lifted by 0.0019 still counts as flat,
  // while one lifted by 0.01 does not. A vertex that coincides with its neighbour is left out
  // first: five entries with one repeat give 2 triangles.
  const SplitCase cases[] = {
      {"convex quad drawn whole", 4, square, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
      // Cuts start at the last vertex; the chain lists the latest cut first.
      {"convex quad on a triangle device", 3, square, {1, 2, 3, 4}, {{3, 4, 2}, {4, 1, 2}}},
      {"quad off its plane",
       32,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.01f}},
       {1, 2, 3, 4},
       {{2, 3, 1}, {3, 4, 1}}},
      {"just within the plane",
       32,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.0019f}},
       {1, 2, 3, 4},
       {{1, 2, 3, 4}}},
      {"L-shaped hexagon",
       32,
       ell,
       {1, 2, 3, 4, 5, 6},
       {{5, 6, 4}, {6, 1, 4}, {1, 2, 4}, {2, 3, 4}}},
      {"L from another start",
       32,
       ell,
       {3, 4, 5, 6, 1, 2},
       {{5, 6, 4}, {6, 1, 4}, {1, 2, 4}, {2, 3, 4}}},
      {"notched square", 32, arrow, {1, 2, 3, 4, 5}, {{2, 4, 1}, {4, 5, 1}, {2, 3, 4}}},
      {"collinear quad stays whole",
       3,
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
       {1, 2, 3, 4},
       {{1, 2, 3, 4}}},
      {"coincident vertices dropped",
       3,
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}},
       {1, 2, 3, 4, 5},
       {{3, 5, 2}, {5, 1, 2}}},
      // Every vertex on one spot: fewer than 3 distinct entries, left unsplit.
      {"all coincident",
       3,
       {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
       {1, 2, 3, 4},
       {{1, 2, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The split happens while the polygon is being added, so the limit has to be set before that.
    setDeviceVertices(c.deviceVertices);
    KvClump* clump = KvCreateClump(int32_t(c.points.size()), 0);
    for (const KvV3d& p : c.points) KvAddClumpVertex(clump, p.x, p.y, p.z);
    KvPolygon* polygon = addPolygon(clump, c.polygon);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(drawableIndices(clump), c.drawable);
    // The polygons here have at least four vertices, so several pieces, or a single triangle, mean
    // that a cut was made.
    const bool split = c.drawable.size() > 1 || c.drawable[0].size() == 3;
    EXPECT_EQ(clump->split->count, split ? 1 : 0);
    // Callers see one polygon however many pieces are drawn.
    EXPECT_EQ(KvGetClumpNumPolygons(clump), 1);
    for (int32_t i = 0; i < clump->drawable->count; i++) {
      auto* piece = static_cast<KvPolygon*>(clump->drawable->items[i]);
      // This holds for an uncut polygon too, since it is its own head.
      EXPECT_EQ(piece->head, polygon);
      EXPECT_EQ(piece->clump, clump);
    }
    // The snapshot reports the head once.
    KvPointerArray* snapshot = KvSnapshotClumpPolygons(clump);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->count, 1);
    EXPECT_EQ(snapshot->items[0], polygon);
    KvDestroyPointerArray(snapshot);
    KvDestroyClump(clump);
  }
  EXPECT_EQ(KvGetError(), 0);
}

// The triangles of a concave polygon cover it exactly once.
TEST_F(PolygonTest, ConcaveSplitCoversThePolygonExactly) {
  // A comb: three teeth pointing up.
  const std::vector<KvV3d> comb = {{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0},
                                   {4, 1, 0}, {3, 1, 0}, {3, 3, 0}, {2, 3, 0},
                                   {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}};
  KvClump* clump = KvCreateClump(12, 0);
  for (const KvV3d& p : comb) KvAddClumpVertex(clump, p.x, p.y, p.z);
  addPolygon(clump, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Twelve vertices give 12 - 2 = 10 triangles.
  ASSERT_EQ(clump->drawable->count, 10);
  double area = 0;
  for (int32_t i = 0; i < clump->drawable->count; i++) {
    auto* t = static_cast<KvPolygon*>(clump->drawable->items[i]);
    const KvV3d &a = t->vertices[0]->position, &b = t->vertices[1]->position,
                &c = t->vertices[2]->position;
    // Half the cross product of two edges, positive for a counter-clockwise triangle. A flipped
    // piece would come out negative and could otherwise cancel an overlap in the sum.
    const double signedArea = 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    EXPECT_GE(signedArea, 0.0) << i;  // every triangle keeps the polygon's winding
    area += signedArea;
    EXPECT_EQ(t->normal.z, 1.0f);  // a planar polygon gives its pieces its normal
  }
  // The outline is 5 by 3, less two gaps between the teeth, each 1 wide and 2 high: 15 - 4 = 11. A
  // missing triangle would lower the sum and an overlap would raise it.
  EXPECT_DOUBLE_EQ(area, 5 * 3 - 2 * 2);
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Polygons in clumps
// ---------------------------------------------------------------------------

TEST_F(PolygonTest, DestroyingAPolygonOfAStaticOrderClumpSwitchesToDepthBuffering) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  // The two triangles share vertices 2 and 3, while vertex 1 belongs to this one alone. That is
  // why the counts after the destruction are 0 for vertex 1 and 1 for vertex 2.
  KvPolygon* a = addPolygon(clump, {1, 2, 3});
  addPolygon(clump, {2, 4, 3});
  EXPECT_EQ(KvGetClumpFlags(clump), kKvClumpBspOrder);
  ASSERT_EQ(KvDestroyPolygon(a), 1);
  // The order flag stays set and the depth flag joins it, so code that tests for static order has
  // to look at both.
  EXPECT_EQ(KvGetClumpFlags(clump), kKvClumpBspOrder | kKvClumpDepthBuffered);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 1);
  EXPECT_EQ(KvGetVertex(clump->vertices, 1)->polygonCount, 0u);
  EXPECT_EQ(KvGetVertex(clump->vertices, 2)->polygonCount, 1u);
  EXPECT_EQ(KvDestroyPolygon(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

TEST_F(PolygonTest, UnlinkingASplitPolygonDestroysItsPieces) {
  setDeviceVertices(3);
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}});
  KvPolygon* tri = addPolygon(clump, {2, 5, 3});
  KvPolygon* quad = addPolygon(clump, {1, 2, 3, 4});
  // One whole triangle and the two pieces of the quad.
  ASSERT_EQ(clump->drawable->count, 3);
  ASSERT_EQ(KvUnlinkPolygon(quad), quad);
  // Unlinking frees the pieces but not the polygon, which now belongs to the caller. The
  // triangle's entry in the drawable list has to survive the removal.
  EXPECT_EQ(quad->clump, nullptr);
  EXPECT_EQ(quad->nextPiece, nullptr);
  EXPECT_EQ(clump->split->count, 0);
  ASSERT_EQ(clump->drawable->count, 1);
  EXPECT_EQ(clump->drawable->items[0], tri);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 1);
  EXPECT_EQ(KvGetVertex(clump->vertices, 4)->polygonCount, 0u);
  EXPECT_EQ(KvUnlinkPolygon(quad), quad);  // in no clump: nothing
  // The clump no longer knows this polygon, so destroying the clump would not free it.
  EXPECT_EQ(KvDestroyPolygon(quad), 1);    // gives back its material reference too
  KvDestroyClump(clump);
}

TEST_F(PolygonTest, BuildingDefersLinksAndSplitsUntilTheClumpIsFinished) {
  setDeviceVertices(3);
  KvClump* clump = KvCreateClump(0, 0);
  // While this is set, an added polygon goes into the drawable list whole, its vertices are marked
  // as under construction, and neither the vertex counts nor the split are done. The flag belongs
  // to the engine, not the clump, so it has to be cleared again.
  kvEngine->building = 1;
  for (KvV3d p : std::vector<KvV3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
    KvAddClumpVertex(clump, p.x, p.y, p.z);
  addPolygon(clump, {1, 2, 3, 4});
  addPolygon(clump, {1, 3, 2});
  EXPECT_EQ(KvGetVertex(clump->vertices, 1)->underConstruction, 1);
  EXPECT_EQ(KvGetVertex(clump->vertices, 1)->polygonCount, 0u);
  EXPECT_EQ(clump->split->count, 0);
  // The quad is still one entry here, although the device limit of 3 will force a cut later.
  EXPECT_EQ(clump->drawable->count, 2);
  kvEngine->building = 0;
  ASSERT_EQ(KvFinishClumpGeometry(clump), clump);
  // The two pieces take the quad's place ahead of the triangle, so finishing keeps the order in
  // which the polygons were added.
  EXPECT_EQ(drawableIndices(clump), (Triangles{{3, 4, 2}, {4, 1, 2}, {1, 3, 2}}));
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 2);
  const KvVertex* v = KvGetVertex(clump->vertices, 1);
  EXPECT_EQ(v->underConstruction, 0);
  EXPECT_EQ(v->polygonCount, 2u);
  KvDestroyClump(clump);
}

TEST_F(PolygonTest, SnapshotThatDisagreesWithTheUserCountIsErrorNinetySix) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  addPolygon(clump, {1, 2, 3});
  // The clump really holds one polygon, so the snapshot finds fewer heads than the count promises
  // and returns null.
  clump->userPolygonCount = 2;
  EXPECT_EQ(KvSnapshotClumpPolygons(clump), nullptr);
  EXPECT_EQ(kvRawError, 96);
  EXPECT_EQ(KvTakeError(), 95);
  // Puts the true count back before the clump is destroyed.
  clump->userPolygonCount = 1;
  KvDestroyClump(clump);
}

TEST_F(PolygonTest, FieldsAndTheirNullChecks) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  KvPolygon* p = addPolygon(clump, {3, 1, 2});
  int marker = 0;
  EXPECT_EQ(KvSetPolygonTag(p, 0x1FFFF), p);  // 16 bits, sign-extended on reading
  // 0x1FFFF loses its top bit and leaves 0xFFFF, which is -1 as a signed 16-bit value.
  EXPECT_EQ(KvGetPolygonTag(p), -1);
  EXPECT_EQ(KvSetPolygonUserData(p, &marker), p);
  EXPECT_EQ(KvGetPolygonUserData(p), &marker);
  EXPECT_EQ(KvGetPolygonClump(p), clump);
  EXPECT_EQ(KvGetPolygonNumVertices(p), 3);
  int32_t indices[3];
  // The result is the number of indices written, and they come in the polygon's own order, so the
  // first is 3. The caller's array needs room for that many.
  EXPECT_EQ(KvGetPolygonVertexIndices(p, indices), 3);
  EXPECT_EQ(indices[0], 3);
  // A null polygon reads as 0, which is also a possible tag, so only the error tells the two
  // apart.
  EXPECT_EQ(KvGetPolygonTag(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvGetPolygonNumVertices(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSetPolygonMaterial(p, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSetPolygonTexture(nullptr, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

TEST_F(PolygonTest, ImmediatePolygonsStartCleared) {
  KvImmediatePolygon record;
  // Filling the record with a nonzero byte makes any checked field that the setup fails to clear
  // stand out.
  std::memset(static_cast<void*>(&record), 0xAB, sizeof record);
  KvInitImmediateTriangle(&record);
  EXPECT_EQ(record.mode, 0u);
  EXPECT_EQ(record.depthTest, 0u);
  EXPECT_EQ(record.polygon.material, nullptr);
  EXPECT_EQ(record.polygon.vertexCount, 3);
  EXPECT_EQ(record.vertices[2].u, 0);
  EXPECT_EQ(record.vertices[2].light[1], 0);
  // The same record serves for a line; the setup lowers the vertex count from 3 to 2.
  KvInitImmediateLine(&record);
  EXPECT_EQ(record.polygon.vertexCount, 2);
}

}  // namespace
