/*
 * Checks how a clump stores its vertices, keeps its bounds and carries changes over to its
 * polygons. A vertex array begins with eight corner slots, indices -7 to 0, that hold the bounding
 * box, and the vertices follow from index 1. The tests add vertices before the polygons that name
 * them by index, then change something and read the state back through the accessors or straight
 * from the structures. Refused arguments leave a code that KvTakeError returns.
 */
#include <cfloat>
#include <vector>

#include "tests/engine/geometry_fixture.h"

namespace {

using VertexTest = GeometryTest;

KvV3d position(KvClump* clump, int32_t index) {
  KvV3d out = {0, 0, 0};
  KvGetVertexPosition(clump, index, &out);
  return out;
}

void expectEq(const KvV3d& a, const KvV3d& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

TEST_F(VertexTest, NewArrayHoldsTheInvertedBoxAndDefaultTextureCoordinates) {
  KvVertexArray* array = KvCreateVertexArray(0);
  ASSERT_NE(array, nullptr);
  // The corners take 8 slots from the start, so a request for 0 vertices still leaves room for 16.
  EXPECT_EQ(array->capacity, 16 + 8);
  EXPECT_EQ(array->used, 8);
  EXPECT_EQ(array->owner, nullptr);
  // Corner slot s: x max when bit 0 is set, y and z min when bits 1 and 2 are.
  for (int32_t s = 0; s < 8; s++) {
    // Slot s has index s - 7, so slot 0 is index -7. The box is inverted: a minimum starts at
    // FLT_MAX and a maximum at -FLT_MAX, so the first vertex replaces them all.
    const KvVertex* corner = KvGetVertex(array, s - 7);
    EXPECT_EQ(corner->position.x, (s & 1) ? -FLT_MAX : FLT_MAX);
    EXPECT_EQ(corner->position.y, (s & 2) ? FLT_MAX : -FLT_MAX);
    EXPECT_EQ(corner->position.z, (s & 4) ? FLT_MAX : -FLT_MAX);
    EXPECT_EQ(corner->u, 0);
  }
  for (int32_t i = 1; i <= 16; i++) {
    const KvVertex* v = KvGetVertex(array, i);
    EXPECT_EQ(v->u, 0x7F00);
    EXPECT_EQ(v->v, 0x7F00);
    EXPECT_EQ(v->flags, 0);
    EXPECT_EQ(v->polygonCount, 0u);
  }
  KvDestroyVertexArray(array);
}

TEST_F(VertexTest, CornersFollowTheVerticesAndOnlyWiden) {
  KvClump* clump = KvCreateClump(0, 0);
  expectEq(position(clump, -7), {FLT_MAX, -FLT_MAX, -FLT_MAX});
  EXPECT_EQ(KvAddClumpVertex(clump, 1, 2, 3), 1);
  for (int32_t k = -7; k <= 0; k++) expectEq(position(clump, k), {1, 2, 3});
  EXPECT_EQ(KvAddClumpVertex(clump, -1, 5, 0), 2);
  expectEq(position(clump, -7), {-1, 5, 3});  // slot 0: min x, max y, max z
  expectEq(position(clump, 0), {1, 2, 0});    // slot 7: max x, min y, min z
  // Moving a vertex inward leaves the bounds.
  const KvV3d inward = {0, 3, 1};
  // The vertex goes from (-1, 5, 0) to (0, 3, 1). A tight box would now begin at x 0 and end at y
  // 3, but the corner keeps -1 and 5.
  ASSERT_EQ(KvSetVertexPosition(clump, 2, &inward), clump);
  expectEq(position(clump, -7), {-1, 5, 3});
  KvDestroyClump(clump);
}

TEST_F(VertexTest, IndexRangesOfTheAccessors) {
  KvClump* clump = clumpWith({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const KvV3d p = {1, 1, 1};
  KvV3d out;
  struct Case {
    const char* name;
    int32_t index;
    bool get, pointer, set, normal;  // accepted by each accessor
  };
  const Case cases[] = {
      {"first corner", -7, true, false, false, false},
      {"below the corners", -8, false, false, false, false},
      {"last corner", 0, true, false, false, false},
      {"first vertex", 1, true, true, true, true},
      {"last vertex", 3, true, true, true, true},
      {"past the end", 4, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvTakeError();
    EXPECT_EQ(KvGetVertexPosition(clump, c.index, &out) != nullptr, c.get);
    EXPECT_EQ(KvTakeError(), c.get ? 0 : 25);
    EXPECT_EQ(KvGetVertexPositionPointer(clump, c.index) != nullptr, c.pointer);
    EXPECT_EQ(KvTakeError(), c.pointer ? 0 : 25);
    // Moving a corner would corrupt the bounds: only vertices move.
    EXPECT_EQ(KvSetVertexPosition(clump, c.index, &p) != nullptr, c.set);
    EXPECT_EQ(KvTakeError(), c.set ? 0 : 25);
    EXPECT_EQ(KvSetVertexNormal(clump, c.index, &p) != nullptr, c.normal);
    EXPECT_EQ(KvTakeError(), c.normal ? 0 : 25);
  }
  EXPECT_EQ(KvGetVertexPosition(nullptr, 1, &out), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvGetVertexPosition(clump, 1, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

TEST_F(VertexTest, GrowthByHalfTheSlotsKeepsPolygonsOnTheirVertices) {
  KvClump* clump = KvCreateClump(16, 0);
  // All points lie in the plane y = 0, so the quads below are flat, while z runs 1, 2, 0 to keep
  // them off one line. The 16 vertices and 8 corners fill the 24 slots exactly.
  for (int i = 1; i <= 16; i++) KvAddClumpVertex(clump, float(i), 0, float(i % 3));
  KvPolygon* quad = addPolygon(clump, {1, 5, 9, 13});
  setDeviceVertices(3);
  KvPolygon* split = addPolygon(clump, {2, 6, 10, 14});
  ASSERT_NE(split->nextPiece, nullptr);
  KvVertexArray* before = clump->vertices;
  EXPECT_EQ(before->capacity, 24);
  // No slot is free, so the array is replaced: 24 + 24 / 2 = 36, and 8 more for the corners give
  // 44. Vertex pointers taken before this call must be fetched again.
  EXPECT_EQ(KvAddClumpVertex(clump, 17, 0, 0), 17);
  EXPECT_NE(clump->vertices, before);
  EXPECT_EQ(clump->vertices->capacity, 36 + 8);
  EXPECT_EQ(clump->vertices->owner, clump);
  EXPECT_EQ(indicesOf(quad), (std::vector<int32_t>{1, 5, 9, 13}));
  EXPECT_EQ(indicesOf(split), (std::vector<int32_t>{2, 6, 10, 14}));
  for (KvPolygon* piece = split->nextPiece; piece; piece = piece->nextPiece)
    for (int k = 0; k < 3; k++) {
      // Pieces point at vertices directly, so a pointer still aimed at the old array would not map
      // to one of the quad's four indices.
      const int32_t index = KvGetVertexIndex(clump->vertices, piece->vertices[k]);
      EXPECT_TRUE(index == 2 || index == 6 || index == 10 || index == 14);
    }
  // The polygon lists moved with their vertices.
  EXPECT_EQ(KvGetVertex(clump->vertices, 5)->polygonCount, 1u);
  EXPECT_EQ(KvGetVertex(clump->vertices, 5)->polygons[0], quad);
  expectEq(position(clump, 17), {17, 0, 0});
  KvDestroyClump(clump);
}

TEST_F(VertexTest, AveragesFromThePolygonsThatUseAVertex) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}});
  addPolygon(clump, {1, 2, 3});  // normal +z
  addPolygon(clump, {1, 4, 2});  // normal +y
  const KvVertex* shared = KvGetVertex(clump->vertices, 1);
  EXPECT_EQ(shared->polygonCount, 2u);
  EXPECT_NEAR(shared->normal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(shared->normal.y, 0.7071f, 2e-3f);
  EXPECT_NEAR(shared->normal.z, 0.7071f, 2e-3f);
  const KvVertex* alone = KvGetVertex(clump->vertices, 5);
  expectEq(alone->normal, {0, 0, 0});
  EXPECT_EQ(alone->ambient, 0.0f);
  EXPECT_EQ(alone->diffuse, 0.0f);
  // An explicit normal is kept through later averaging.
  const KvV3d up = {0, 3, 0};
  // The length 3 is divided out and (0, 1, 0) stored. The polygon added next faces +x and would
  // pull an average to 0.577 on each axis, but the flag keeps the explicit normal.
  ASSERT_EQ(KvSetVertexNormal(clump, 1, &up), clump);
  addPolygon(clump, {1, 3, 4});
  expectEq(KvGetVertex(clump->vertices, 1)->normal, {0, 1, 0});
  EXPECT_TRUE(KvGetVertex(clump->vertices, 1)->flags & kKvVertexExplicitNormal);
  const KvV3d zero = {0, 0, 0};
  EXPECT_EQ(KvSetVertexNormal(clump, 2, &zero), nullptr);
  EXPECT_EQ(KvTakeError(), 32);
  KvDestroyClump(clump);
}

// Opposite polygons cancel: the vertex takes the first polygon's normal.
TEST_F(VertexTest, CancellingNormalsFallBackToTheFirstPolygon) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  addPolygon(clump, {1, 2, 3});
  // The same corners in reverse order face -z, so the sum is (0, 0, 0) and has no length to divide
  // by.
  addPolygon(clump, {1, 3, 2});
  expectEq(KvGetVertex(clump->vertices, 1)->normal, {0, 0, 1});
  KvDestroyClump(clump);
}

TEST_F(VertexTest, MovingAVertexOfAFlatQuadSplitsItAndSwitchesToDepthBuffering) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}});
  KvPolygon* quad = addPolygon(clump, {1, 2, 3, 4});
  KvPolygon* triangle = addPolygon(clump, {2, 5, 3});
  ASSERT_EQ(quad->nextPiece, nullptr);  // the null device draws it whole
  EXPECT_EQ(clump->flags, kKvClumpBspOrder);
  clump->lightStamp = 77;
  const KvV3d lifted = {1, 1, 0.5f};
  // Vertex 3 leaves the plane of 1, 2 and 4, so the quad is cut from 2 to 4 into {4, 1, 2} and {2,
  // 3, 4}. It still counts as one user polygon, hence 2 with the triangle.
  ASSERT_EQ(KvSetVertexPosition(clump, 3, &lifted), clump);
  EXPECT_EQ(clump->flags, kKvClumpBspOrder | kKvClumpDepthBuffered);
  EXPECT_EQ(clump->split->count, 1);
  EXPECT_EQ(clump->userPolygonCount, 2);
  EXPECT_EQ(drawableIndices(clump),
            (std::vector<std::vector<int32_t>>{{2, 5, 3}, {4, 1, 2}, {2, 3, 4}}));
  EXPECT_EQ(triangle->nextPiece, nullptr);  // a triangle stays a triangle
  EXPECT_NEAR(triangle->centre.z, 0.5f / 3, 1e-6f);
  EXPECT_EQ(clump->lightStamp, 0u);
  EXPECT_EQ(clump->forceRelight, 1);
  EXPECT_EQ(clump->cacheValid, 0);
  EXPECT_EQ(position(clump, -7).z, 0.5f);  // bounds widened
  KvDestroyClump(clump);
}

TEST_F(VertexTest, MovingAVertexOntoItsNeighbourLeavesNoDegenerateTriangle) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  addPolygon(clump, {1, 2, 3, 4});
  const KvV3d onto = {1, 0, 0};
  // The cut gives {4, 1, 2} and {2, 3, 4}, but vertices 2 and 3 now coincide, so the second has no
  // area and is dropped.
  ASSERT_EQ(KvSetVertexPosition(clump, 3, &onto), clump);
  EXPECT_EQ(drawableIndices(clump), (std::vector<std::vector<int32_t>>{{4, 1, 2}}));
  KvDestroyClump(clump);
}

TEST_F(VertexTest, SetVertexPositionsSkipsIndicesOutsideTheClump) {
  KvClump* clump = clumpWith({{0, 0, 0}, {0, 0, 0}});
  // An index outside 1 to 2 is passed over but still uses up its three floats: index 1 comes
  // fifth, so it takes floats 12 to 14, which are 4, 5, 6.
  const int32_t indices[] = {2, 0, 3, -7, 1, 1000000};
  const float positions[] = {1, 2, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9, 4, 5, 6, 9, 9, 9};
  const KvV3d cornerBefore = position(clump, -7);
  clump->cacheValid = 1;
  ASSERT_EQ(KvSetVertexPositions(clump, indices, positions, 6), clump);
  expectEq(position(clump, 1), {4, 5, 6});
  expectEq(position(clump, 2), {1, 2, 3});
  // The corner stays at (0, 0, 0) although vertex 1 now has y = 5: this call does not widen the
  // bounds as KvSetVertexPosition does.
  expectEq(position(clump, -7), cornerBefore);
  EXPECT_EQ(clump->cacheValid, 0);  // moved vertices are transformed again
  EXPECT_EQ(KvGetError(), 0);
  KvDestroyClump(clump);
}

// The lists count in 32 bits: a vertex shared by more than 65535 polygons
// keeps every one of them.
TEST_F(VertexTest, PolygonListsOfAVertexDoNotWrap) {
  // A 16-bit count would wrap to 70000 - 65536 = 4464.
  constexpr int32_t kTriangles = 70000;
  KvClump* clump = KvCreateClump(kTriangles + 2, kTriangles);
  kvEngine->building = 1;  // averaging waits until the model is finished
  KvAddClumpVertex(clump, 0, 0, 0);
  // Vertex 1 is the hub and indices 2 to 70002 are the rim, one unit apart at y = 1, so each
  // triangle has an area of 1/2 and is not degenerate.
  for (int32_t i = 0; i <= kTriangles; i++) KvAddClumpVertex(clump, float(i), 1, 0);
  for (int32_t i = 0; i < kTriangles; i++) ASSERT_NE(addPolygon(clump, {1, i + 2, i + 3}), nullptr);
  kvEngine->building = 0;
  ASSERT_EQ(KvFinishClumpGeometry(clump), clump);
  const KvVertex* hub = KvGetVertex(clump->vertices, 1);
  EXPECT_EQ(hub->polygonCount, uint32_t(kTriangles));
  EXPECT_GE(hub->polygonCapacity, uint32_t(kTriangles));
  EXPECT_EQ(hub->underConstruction, 0);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), kTriangles);
  KvDestroyClump(clump);
}

TEST_F(VertexTest, ScreenPositionFollowsTheLastRenderSummary) {
  KvClump* clump = clumpWith({{0, 0, 0}});
  KvVertex* v = KvGetVertex(clump->vertices, 1);
  // Screen coordinates carry 16 fraction bits: 10.5 is stored here and comes back as 10.
  v->screenX = (10 << 16) + 0x8000;
  v->screenY = -(3 << 16);
  int32_t x = 0, y = 0;
  clump->renderOutcodes = 0;
  EXPECT_EQ(KvGetVertexScreenPosition(clump, 1, &x, &y), 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, -3);
  EXPECT_EQ(KvGetVertexScreenPosition(clump, 1, nullptr, nullptr), 1);
  clump->renderOutcodes = 0x100;  // wholly outside a plane
  EXPECT_EQ(KvGetVertexScreenPosition(clump, 1, &x, &y), 0);
  EXPECT_EQ(KvGetVertexScreenPosition(clump, 2, &x, &y), 0);
  EXPECT_EQ(KvTakeError(), 25);
  KvDestroyClump(clump);
}

}  // namespace
