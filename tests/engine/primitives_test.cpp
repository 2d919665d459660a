// The primitive generators: vertex and polygon counts and positions of each
// shape, the argument checks and bounds, and the state a failure leaves.
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "tests/engine/model_fixture.h"

namespace {

// Fixture for the generator tests. build() runs one generator in a fresh clump, and the other
// helpers read the finished clump back as index lists, directed edges and normals. A clump that
// build() returns belongs to the test, which must destroy it.
class PrimitivesTest : public ModelTest {
 protected:
  // The clump one generator call gives inside a bare clump; 0 when it fails.
  static KvClump* build(const std::function<int32_t()>& add) {
    if (!KvBeginClump()) return nullptr;
    // The result is kept until the clump has been ended: returning early on a failure would leave
    // the clump open for whatever runs next.
    const int32_t made = add();
    KvClump* clump = KvEndClump(nullptr);
    // Ending can still give a clump after the generator failed. It is destroyed here, so a caller
    // sees a plain null and has nothing to release.
    if (!made && clump) {
      KvDestroyClump(clump);
      return nullptr;
    }
    return clump;
  }

  static std::vector<std::vector<int32_t>> allIndices(KvClump* clump) {
    std::vector<std::vector<int32_t>> out;
    for (KvPolygon* p : polygonsOf(clump)) out.push_back(indicesOf(p));
    return out;
  }

  // Every edge of a closed surface is used by exactly two of its polygons,
  // once in each direction.
  static bool closedSurface(KvClump* clump) {
    // The key is a directed edge, so the two uses of a shared edge fall under different keys. In
    // the block, quad {2, 1, 3, 4} gives 2 to 1 and quad {1, 2, 6, 5} gives 1 to 2. The modulo
    // closes each polygon, here with 4 to 2.
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    for (const auto& p : allIndices(clump))
      for (size_t i = 0; i < p.size(); i++) edges[{p[i], p[(i + 1) % p.size()]}]++;
    // A count above 1 means two polygons run along an edge in the same direction, so one of them
    // is wound wrongly. A missing reverse edge means a hole.
    for (const auto& [edge, count] : edges)
      if (count != 1 || edges.count({edge.second, edge.first}) != 1) return false;
    return true;
  }

  // Every polygon's normal points away from the origin.
  static bool facesOutward(KvClump* clump) {
    // This works only for shapes placed around the origin, as a face's centre then serves as its
    // outward direction. A zero product fails too, which catches a degenerate normal or a face
    // whose plane passes through the origin.
    for (KvPolygon* p : polygonsOf(clump))
      if (KvComputeDotProduct(&p->normal, &p->centre) <= 0.0f) return false;
    return true;
  }
};

TEST_F(PrimitivesTest, ABlockOfSizeTwoHasItsCornersAtPlusAndMinusOne) {
  KvClump* clump = build([] { return KvAddModelBlock(2, 2, 2); });
  ASSERT_NE(clump, nullptr);
  ASSERT_EQ(KvGetClumpNumVertices(clump), 8);
  // The bits of k choose the signs of x, y and z in that order, and vertex numbers start at 1. So
  // k = 5 is vertex 6 at (1, -1, 1).
  for (int32_t k = 0; k < 8; k++)
    EXPECT_TRUE(near(positionOf(clump, k + 1),
                     {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f}))
        << k;
  // The lists fix the order of the quads, their starting corners and their winding, which is
  // anticlockwise seen from outside. For {2, 1, 3, 4} the first two edges are (-2, 0, 0) and (0,
  // 2, 0), whose cross product points to -z.
  const std::vector<std::vector<int32_t>> faces = {{2, 1, 3, 4}, {5, 6, 8, 7}, {3, 7, 8, 4},
                                                   {1, 2, 6, 5}, {1, 5, 7, 3}, {6, 2, 4, 8}};
  EXPECT_EQ(allIndices(clump), faces);
  const std::vector<KvPolygon*> quads = polygonsOf(clump);
  EXPECT_TRUE(near(quads[0]->normal, {0, 0, -1}));  // quad 1 is the face z = -1
  EXPECT_TRUE(closedSurface(clump));
  EXPECT_TRUE(facesOutward(clump));
  // Vertex normals come from the finishing pass: out along the diagonals.
  EXPECT_TRUE(near(vertexOf(clump, 8)->normal, {0.57735f, 0.57735f, 0.57735f}))
      << show(vertexOf(clump, 8)->normal);
  KvDestroyClump(clump);
}

TEST_F(PrimitivesTest, ShapesFollowTheModellingMatrix) {
  // The transforms sit inside the callback so that they are made after KvBeginClump, on the matrix
  // the generator will use.
  KvClump* clump = build([] {
    KvTranslate(10, 0, 0);
    KvScale(1, 3, 1);
    return KvAddModelBlock(2, 2, 4);
  });
  ASSERT_NE(clump, nullptr);
  // Corner 1 of the plain block is (-1, -1, -2). Scaling y by 3 and moving x by 10 gives (9, -3,
  // -2). The two transforms touch different axes, so this result does not depend on their order.
  EXPECT_TRUE(near(positionOf(clump, 1), {9, -3, -2}));
  EXPECT_TRUE(near(positionOf(clump, 8), {11, 3, 2}));
  KvDestroyClump(clump);
}

TEST_F(PrimitivesTest, ABlockWithASizeOfZeroMakesNothing) {
  // Each axis is tried once, with -0.0f among them because it compares equal to zero although its
  // sign bit is set.
  const float sizes[3][3] = {{0, 1, 1}, {1, -0.0f, 1}, {1, 1, 0}};
  for (const float* size : sizes) {
    // build() is not used here because it would destroy the clump, and the test has to see that
    // the clump is still there and empty.
    ASSERT_EQ(KvBeginClump(), 1);
    EXPECT_EQ(KvAddModelBlock(size[0], size[1], size[2]), 0);
    // A flat block is refused quietly: the result is 0 but no error is raised, unlike the bad
    // arguments in Refusals.
    EXPECT_EQ(KvTakeError(), 0);
    KvClump* clump = KvEndClump(nullptr);
    EXPECT_EQ(KvGetClumpNumVertices(clump), 0);
    KvDestroyClump(clump);
  }
}

TEST_F(PrimitivesTest, CylindersAreOpenTubesTurningWithTheirRadii) {
  KvClump* tube = build([] { return KvAddModelCylinder(2, 1, 0.5f, 4); });
  ASSERT_NE(tube, nullptr);
  // Four segments give a bottom and a top vertex each, and one side quad each. There are no end
  // caps.
  ASSERT_EQ(KvGetClumpNumVertices(tube), 8);
  ASSERT_EQ(KvGetClumpNumPolygons(tube), 4);
  // Bottom, top, bottom, top...: a right-handed quarter turn about +y takes
  // +x to -z.
  const KvV3d expected[8] = {{1, 0, 0},  {0.5f, 2, 0},  {0, 0, -1}, {0, 2, -0.5f},
                             {-1, 0, 0}, {-0.5f, 2, 0}, {0, 0, 1},  {0, 2, 0.5f}};
  for (int32_t i = 0; i < 8; i++)
    EXPECT_TRUE(near(positionOf(tube, i + 1), expected[i])) << i << show(positionOf(tube, i + 1));
  // Counting from 0, quad i joins bottom 2i+1, next bottom 2i+3, next top 2i+4 and its own top
  // 2i+2. The last quad has to wrap round to vertices 1 and 2 instead of reaching for 9 and 10.
  EXPECT_EQ(allIndices(tube)[0], (std::vector<int32_t>{1, 3, 4, 2}));
  EXPECT_EQ(allIndices(tube)[3], (std::vector<int32_t>{7, 1, 2, 8}));
  EXPECT_TRUE(facesOutward(tube));
  KvDestroyClump(tube);

  // Both radii negative: about -y, so that -x also goes to -z.
  KvClump* turned = build([] { return KvAddModelCylinder(1, -1, -2, 4); });
  ASSERT_NE(turned, nullptr);
  EXPECT_TRUE(near(positionOf(turned, 1), {-1, 0, 0}));
  // A turn about +y would take (-1, 0, 0) to +z, so this position shows that the direction of
  // turning follows the sign of the radii.
  EXPECT_TRUE(near(positionOf(turned, 3), {0, 0, -1})) << show(positionOf(turned, 3));
  EXPECT_TRUE(near(positionOf(turned, 4), {0, 1, -2}));
  KvDestroyClump(turned);
}

TEST_F(PrimitivesTest, AConeOfThreeSegmentsAndADisc) {
  KvClump* cone = build([] { return KvAddModelCone(2, 1, 3); });
  ASSERT_NE(cone, nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(cone), 4);
  EXPECT_TRUE(near(positionOf(cone, 1), {0, 2, 0}));
  EXPECT_TRUE(near(positionOf(cone, 2), {1, 0, 0}));
  // One step of three is 120 degrees about +y: x is cos 120 = -0.5 and z is -sin 120 = -0.866.
  EXPECT_TRUE(near(positionOf(cone, 3), {-0.5f, 0, -0.8660254f})) << show(positionOf(cone, 3));
  // Vertex 1 is the apex and the last triangle wraps back to vertex 2. Three triangles are all
  // there is, so the base stays open.
  const std::vector<std::vector<int32_t>> fan = {{1, 2, 3}, {1, 3, 4}, {1, 4, 2}};
  EXPECT_EQ(allIndices(cone), fan);
  KvDestroyClump(cone);

  // The disc is made through the script reader, not by a direct call. Its first number is the
  // height, and six segments give six rim vertices besides the centre.
  KvClump* disc = readScriptText("clumpbegin\r\ndisc 2 1 6\r\nclumpend\r\n");
  ASSERT_NE(disc, nullptr) << KvGetError();
  EXPECT_EQ(KvGetClumpNumVertices(disc), 7);
  for (int32_t i = 1; i <= 7; i++) EXPECT_FLOAT_EQ(positionOf(disc, i).y, 2.0f);
  EXPECT_TRUE(near(positionOf(disc, 1), {0, 2, 0}));
  for (KvPolygon* p : polygonsOf(disc)) {
    EXPECT_EQ(indicesOf(p)[0], 1);  // a fan about the centre
    EXPECT_TRUE(near(p->normal, {0, 1, 0}));
  }
  KvDestroyClump(disc);
}

TEST_F(PrimitivesTest, AHemisphereOfOneSubdivision) {
  KvClump* clump = build([] { return KvAddModelHemisphere(1, 1); });
  ASSERT_NE(clump, nullptr);
  // The apex comes first, then the equator from -x by way of +z, +x and -z.
  const KvV3d expected[5] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}};
  ASSERT_EQ(KvGetClumpNumVertices(clump), 5);
  for (int32_t i = 0; i < 5; i++) EXPECT_TRUE(near(positionOf(clump, i + 1), expected[i])) << i;
  const std::vector<std::vector<int32_t>> triangles = {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 2}};
  EXPECT_EQ(allIndices(clump), triangles);
  EXPECT_TRUE(facesOutward(clump));
  KvDestroyClump(clump);
}

TEST_F(PrimitivesTest, SpheresAndHemispheresOfManySubdivisions) {
  for (int32_t n : {1, 2, 3, 5, 8}) {
    KvClump* sphere = build([n] { return KvAddModelSphere(2.5f, n); });
    ASSERT_NE(sphere, nullptr) << n;
    // A sphere is two domes sharing one equator: 2(2n² + 2n + 1) - 4n = 4n² + 2. For n = 2 that is
    // 18 vertices and 32 triangles.
    EXPECT_EQ(KvGetClumpNumVertices(sphere), 4 * n * n + 2) << n;
    EXPECT_EQ(KvGetClumpNumPolygons(sphere), 8 * n * n) << n;
    for (int32_t i = 1; i <= KvGetClumpNumVertices(sphere); i++) {
      const KvV3d p = positionOf(sphere, i);
      // The tolerance is relative to the radius, 0.00075 here, so vertices need only lie close to
      // the sphere.
      EXPECT_NEAR(std::sqrt(double(KvComputeDotProduct(&p, &p))), 2.5, 2.5 * 3e-4) << n << " " << i;
    }
    EXPECT_TRUE(near(positionOf(sphere, 1), {0, 2.5f, 0}));
    EXPECT_TRUE(near(positionOf(sphere, 4 * n * n + 2), {0, -2.5f, 0}));
    EXPECT_TRUE(closedSurface(sphere)) << n;
    EXPECT_TRUE(facesOutward(sphere)) << n;
    KvDestroyClump(sphere);

    KvClump* dome = build([n] { return KvAddModelHemisphere(1, n); });
    ASSERT_NE(dome, nullptr) << n;
    // The apex is followed by rings of 4, 8, ... 4n vertices, which add up to 2n² + 2n + 1. For n
    // = 2 that is 13, of which the first 5 lie above the equator.
    EXPECT_EQ(KvGetClumpNumVertices(dome), 2 * n * n + 2 * n + 1) << n;
    EXPECT_EQ(KvGetClumpNumPolygons(dome), 4 * n * n) << n;
    // The last 4n vertices are the equator.
    for (int32_t i = 1; i <= KvGetClumpNumVertices(dome); i++)
      if (i > 2 * n * n - 2 * n + 1)
        EXPECT_FLOAT_EQ(positionOf(dome, i).y, 0.0f) << n << " " << i;
      else
        EXPECT_GT(positionOf(dome, i).y, 0.0f) << n << " " << i;
    // The dome is open at the equator, where edges have no reverse partner, so only the facing is
    // checked and not closedSurface.
    EXPECT_TRUE(facesOutward(dome)) << n;
    KvDestroyClump(dome);
  }
}

TEST_F(PrimitivesTest, ASphereOfOneSubdivisionIsAnOctahedronAndOfNoneACube) {
  KvClump* octahedron = build([] { return KvAddModelSphere(1, 1); });
  ASSERT_NE(octahedron, nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(octahedron), 6);
  EXPECT_EQ(KvGetClumpNumPolygons(octahedron), 8);
  EXPECT_TRUE(near(positionOf(octahedron, 6), {0, -1, 0}));
  KvDestroyClump(octahedron);

  // With 0 subdivisions the radius serves as the cube's edge length: 3 gives corners at 1.5 on
  // each axis, which are about 2.6 from the centre.
  KvClump* cube = build([] { return KvAddModelSphere(3, 0); });
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(cube), 8);
  EXPECT_EQ(KvGetClumpNumPolygons(cube), 6);
  EXPECT_TRUE(near(positionOf(cube, 1), {-1.5f, -1.5f, -1.5f}));
  KvDestroyClump(cube);

  // A negative radius is allowed: the sphere is mirrored through its centre.
  KvClump* mirrored = build([] { return KvAddModelSphere(-1, 2); });
  ASSERT_NE(mirrored, nullptr);
  // Vertex 1 is the +y pole for a positive radius, so mirroring puts it at -y.
  EXPECT_TRUE(near(positionOf(mirrored, 1), {0, -1, 0}));
  KvDestroyClump(mirrored);
}

// Arguments outside the shapes' ranges, the bounds on their sizes, and no
// clump to add to; each leaves the modelling stack and the pools as they were.
TEST_F(PrimitivesTest, Refusals) {
  struct Case {
    const char* what;
    std::function<int32_t()> add;
    int32_t error;
  };
  // The bounds lie at 65536. 32769 cylinder segments need 65538 vertices, and 65536 cone segments
  // need one more for the apex. A hemisphere of 129 has 4 * 129² = 66564 polygons and a sphere of
  // 91 has 8 * 91² = 66248. INT32_MAX would overflow 32-bit arithmetic if it were squared before
  // being checked.
  const Case cases[] = {
      {"cylinder radii of opposite signs", [] { return KvAddModelCylinder(1, 1, -1, 8); }, 11},
      {"cylinder radius 0", [] { return KvAddModelCylinder(1, 0, 1, 8); }, 11},
      {"cylinder of two segments", [] { return KvAddModelCylinder(1, 1, 1, 2); }, 11},
      {"cylinder past the vertex bound", [] { return KvAddModelCylinder(1, 1, 1, 32769); }, 11},
      {"cone of two segments", [] { return KvAddModelCone(1, 1, 2); }, 11},
      {"cone radius 0", [] { return KvAddModelCone(1, 0, 8); }, 11},
      {"cone radius below 0", [] { return KvAddModelCone(1, -1, 8); }, 11},
      {"cone past the vertex bound", [] { return KvAddModelCone(1, 1, 65536); }, 11},
      {"hemisphere of no subdivisions", [] { return KvAddModelHemisphere(1, 0); }, 11},
      {"hemisphere radius below 0", [] { return KvAddModelHemisphere(-1, 2); }, 11},
      {"hemisphere past the polygon bound", [] { return KvAddModelHemisphere(1, 129); }, 11},
      {"sphere radius 0", [] { return KvAddModelSphere(0, 2); }, 11},
      {"sphere of -1 subdivisions", [] { return KvAddModelSphere(1, -1); }, 11},
      {"sphere past the polygon bound", [] { return KvAddModelSphere(1, 91); }, 11},
      {"sphere of the most subdivisions", [] { return KvAddModelSphere(1, INT32_MAX); }, 11},
  };
  for (const Case& c : cases) {
    // The state is recorded before the clump begins and compared after it is destroyed, so what
    // the clump itself takes and returns cancels out.
    const BuildState before;
    ASSERT_EQ(KvBeginClump(), 1);
    // The depth is read inside the clump, so that only the generator's own pushes and pops are
    // measured.
    const int32_t depth = KvGetModellingStackDepth();
    EXPECT_EQ(c.add(), 0) << c.what;
    EXPECT_EQ(KvTakeError(), c.error) << c.what;
    EXPECT_EQ(KvGetModellingStackDepth(), depth) << c.what;
    KvClump* clump = KvEndClump(nullptr);
    EXPECT_EQ(KvGetClumpNumVertices(clump), 0) << c.what;
    KvDestroyClump(clump);
    EXPECT_EQ(before.differences(), "") << c.what;
  }
  // The arguments are all valid and no clump is open, so error 39 can only come from the missing
  // clump.
  for (const auto& add : std::vector<std::function<int32_t()>>{
           [] { return KvAddModelBlock(1, 1, 1); }, [] { return KvAddModelCylinder(1, 1, 1, 3); },
           [] { return KvAddModelCone(1, 1, 3); }, [] { return KvAddModelHemisphere(1, 1); },
           [] { return KvAddModelSphere(1, 1); }}) {
    EXPECT_EQ(add(), 0);
    EXPECT_EQ(KvTakeError(), 39);
  }
}

TEST_F(PrimitivesTest, TheLargestShapesWithinTheBounds) {
  // Each size here is the last one accepted; Refusals tries the next one up. The sphere gives
  // 64800 polygons, and the other two reach 65536 exactly, in polygons and in vertices.
  for (const auto& [add, vertices, polygons] :
       std::vector<std::tuple<std::function<int32_t()>, int32_t, int32_t>>{
           {[] { return KvAddModelSphere(1, 90); }, 4 * 8100 + 2, 8 * 8100},
           {[] { return KvAddModelHemisphere(1, 128); }, 2 * 16384 + 256 + 1, 65536},
           {[] { return KvAddModelCylinder(1, 1, 1, 32768); }, 65536, 32768}}) {
    KvClump* clump = build(add);
    ASSERT_NE(clump, nullptr) << KvGetError();
    EXPECT_EQ(KvGetClumpNumVertices(clump), vertices);
    EXPECT_EQ(KvGetClumpNumPolygons(clump), polygons);
    KvDestroyClump(clump);
  }
}

}  // namespace
