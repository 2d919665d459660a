/*
 * Checks the Kv clump calls: creation defaults, parent and child links, lazily derived world
 * matrices, flags, lighting intervals, copying, merging, iteration, search and destruction. Small
 * helpers build matrices from identity and turn a clump's child list or world position into values
 * a test can compare. Plain functions serve as callbacks; those given no data pointer record what
 * they visit in file-level vectors, so a test clears the vector before it starts a walk. Where a
 * call is meant to fail, the test checks the error code with KvTakeError before going on. Vertex
 * and polygon indices in these tests start at 1.
 */
#include <cmath>
#include <functional>
#include <vector>

#include "engine/matrix.h"
#include "tests/engine/geometry_fixture.h"

namespace {

using ClumpTest = GeometryTest;

// Compares component by component with an absolute tolerance, so a failure names the axis that is
// off. Rotated values need this, since a 90 degree turn in floats need not give exact zeros.
void expectNear(const KvV3d& a, const KvV3d& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Reading the position is not passive: it brings pending transforms in the clump's tree up to date
// first. Some tests call this only for that effect, and check raw world fields before or after it.
KvV3d positionOf(KvClump* clump) {
  KvV3d p = {0, 0, 0};
  KvGetClumpPosition(clump, &p);
  return p;
}

// The matrix starts as identity, so the callback only has to combine its one operation into it.
KvMatrix transform(std::function<void(KvMatrix*)> build) {
  KvMatrix m;
  KvMatrixSetIdentity(&m);
  build(&m);
  return m;
}

KvMatrix translation(float x, float y, float z) {
  return transform([&](KvMatrix* m) { KvTranslateMatrix(m, x, y, z, 1); });
}

KvMatrix rotation(float x, float y, float z, float degrees) {
  return transform([&](KvMatrix* m) { KvRotateMatrix(m, x, y, z, degrees, 1); });
}

// Follows the first-child and next-sibling links only. A wrong lastChild would not show up here,
// so it needs a check of its own.
std::vector<KvClump*> children(KvClump* parent) {
  std::vector<KvClump*> out;
  for (KvClump* c = KvGetClumpFirstChild(parent); c; c = KvGetClumpNextSibling(c)) out.push_back(c);
  return out;
}

// Asking for zero vertices and zero polygons still gives room for 24 and 8. A clump made by
// KvCreateClumpRecord has no vertex array at all, yet takes its polygon capacity as given, 100,
// and must still answer a vertex count of 0 rather than follow the null pointer.
TEST_F(ClumpTest, CreationDefaults) {
  KvClump* clump = KvCreateClump(0, 0);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(clump->vertices->owner, clump);
  EXPECT_EQ(clump->vertices->capacity, 24);
  EXPECT_EQ(clump->drawable->capacity, 8);
  EXPECT_EQ(KvGetClumpFlags(clump), kKvClumpBspOrder);
  EXPECT_EQ(clump->state, kKvClumpOn);
  EXPECT_EQ(clump->axisAlignment, 1u);
  EXPECT_EQ(clump->lightSamplingSummary, 1u);
  EXPECT_EQ(clump->geometrySummary, 4u);
  // A new clump starts with its derived data marked out of date, while both matrices are already
  // flagged as identity.
  EXPECT_EQ(clump->renderIndexStale, 1);
  EXPECT_EQ(clump->forceRelight, 1);
  EXPECT_EQ(clump->world.identity, 1);
  EXPECT_EQ(clump->modelling.identity, 1);
  EXPECT_EQ(KvGetClumpTag(clump), 0);
  EXPECT_EQ(KvGetClumpNumVertices(clump), 0);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 0);
  KvV3d min, max;
  KvGetClumpBoundingBox(clump, &min, &max);
  // With no vertices the box collapses to the origin instead of keeping unset or inverted limits.
  expectNear(min, {0, 0, 0});
  expectNear(max, {0, 0, 0});
  EXPECT_EQ(KvDestroyClump(clump), 1);
  KvClump* record = KvCreateClumpRecord(100);
  EXPECT_EQ(record->vertices, nullptr);
  EXPECT_EQ(record->drawable->capacity, 100);
  EXPECT_EQ(KvGetClumpNumVertices(record), 0);
  EXPECT_EQ(KvDestroyClump(record), 1);
}

// ---------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------

TEST_F(ClumpTest, ChildrenKeepTheirOrderThroughDetachAndDestroy) {
  KvClump* root = KvCreateClump(0, 0);
  KvClump* kids[4];
  for (auto& k : kids) {
    k = KvCreateClump(0, 0);
    ASSERT_EQ(KvAddChildClump(root, k), root);
  }
  // The grandchild gives the first child a subtree, so destroying that child later has to cope
  // with more than a leaf.
  KvClump* grandchild = KvCreateClump(0, 0);
  KvAddChildClump(kids[1], grandchild);
  EXPECT_EQ(children(root), (std::vector<KvClump*>{kids[0], kids[1], kids[2], kids[3]}));
  EXPECT_EQ(KvGetClumpRoot(grandchild), root);
  // Re-adding moves a child to the end.
  KvAddChildClump(root, kids[0]);
  EXPECT_EQ(children(root), (std::vector<KvClump*>{kids[1], kids[2], kids[3], kids[0]}));
  KvDetachClump(kids[3]);  // a middle child
  EXPECT_EQ(children(root), (std::vector<KvClump*>{kids[1], kids[2], kids[0]}));
  // A detached clump is the root of its own tree.
  EXPECT_EQ(KvGetClumpRoot(kids[3]), kids[3]);
  KvDestroyClump(kids[1]);  // first child, with its own child
  EXPECT_EQ(children(root), (std::vector<KvClump*>{kids[2], kids[0]}));
  KvDestroyClump(kids[0]);  // last child
  EXPECT_EQ(children(root), (std::vector<KvClump*>{kids[2]}));
  // The tail pointer has to move back when the last child goes; otherwise the next append would
  // link onto a destroyed clump.
  EXPECT_EQ(root->lastChild, kids[2]);
  // This one was detached earlier, so destroying the root would not reach it.
  KvDestroyClump(kids[3]);
  KvDestroyClump(root);
  EXPECT_EQ(KvGetError(), 0);
}

// Builds the chain a, b, c and tries the links that would close a loop: a under itself, a under
// its grandchild c, a under its child b, and b under its child c. A loop would leave walks towards
// the root without an end.
TEST_F(ClumpTest, AClumpCannotBecomeItsOwnAncestor) {
  KvClump* a = KvCreateClump(0, 0);
  KvClump* b = KvCreateClump(0, 0);
  KvClump* c = KvCreateClump(0, 0);
  KvAddChildClump(a, b);
  KvAddChildClump(b, c);
  struct Case {
    KvClump* parent;
    KvClump* child;
  };
  for (const Case& k : {Case{a, a}, Case{c, a}, Case{b, a}, Case{c, b}}) {
    EXPECT_EQ(KvAddChildClump(k.parent, k.child), nullptr);
    EXPECT_EQ(KvTakeError(), 1);
  }
  // A refused link must leave the tree as it was, with no child detached from its old parent on
  // the way.
  EXPECT_EQ(children(a), std::vector<KvClump*>{b});
  EXPECT_EQ(children(b), std::vector<KvClump*>{c});
  EXPECT_EQ(KvAddChildClump(a, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(a);
}

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

TEST_F(ClumpTest, WorldMatricesFollowTheHierarchyLazily) {
  KvClump* parent = KvCreateClump(0, 0);
  KvClump* child = KvCreateClump(0, 0);
  KvAddChildClump(parent, child);
  const KvMatrix turn = rotation(0, 1, 0, 90), move = translation(1, 0, 0);
  KvTransformClump(parent, &turn, 1);
  KvTransformClump(child, &move, 1);
  // The child's offset (1, 0, 0) goes through the parent's quarter turn about y, which takes +x to
  // -z, giving (0, 0, -1).
  expectNear(positionOf(child), {0, 0, -1});
  // Changing the parent is seen the next time the child is read.
  const KvMatrix lift = translation(0, 10, 0);
  KvTransformClump(parent, &lift, 3);
  // Looks at the raw field on purpose: any read through the API would trigger the update and hide
  // the laziness.
  EXPECT_EQ(child->world.m[3][1], 0.0f);  // nothing derived yet
  expectNear(positionOf(child), {0, 10, -1});
  // A joint transform applies before the modelling one.
  KvClump* jointed = KvCreateClump(0, 0);
  const KvMatrix five = translation(5, 0, 0);
  KvTransformClump(jointed, &five, 1);
  KvTransformClumpJoint(jointed, &turn, 1);
  // The order shows here: turning about the origin and then moving gives (5, 0, 0), while moving
  // first and then turning would give (0, 0, -5).
  expectNear(positionOf(jointed), {5, 0, 0});
  KvMatrix world;
  KvGetClumpWorldMatrix(jointed, &world);
  KvV3d unitX = {1, 0, 0};
  KvTransformPoint(&unitX, &world);
  // The joint takes (1, 0, 0) to (0, 0, -1), then the modelling matrix adds 5 along x.
  expectNear(unitX, {5, 0, -1});
  // Operation 4 is not accepted and gives error 2.
  EXPECT_EQ(KvTransformClump(jointed, &five, 4), nullptr);
  EXPECT_EQ(KvTakeError(), 2);
  KvDestroyClump(parent);
  KvDestroyClump(jointed);
}

// Reading any clump brings its whole tree up to date from the highest
// changed ancestor, and clears the changed flags on the way.
TEST_F(ClumpTest, ReadingAWorldMatrixUpdatesFromTheHighestChangedAncestor) {
  KvClump* top = KvCreateClump(0, 0);
  KvClump* middle = KvCreateClump(0, 0);
  KvClump* left = KvCreateClump(0, 0);
  KvClump* right = KvCreateClump(0, 0);
  KvAddChildClump(top, middle);
  KvAddChildClump(middle, left);
  KvAddChildClump(middle, right);
  // Clears what creation and linking left pending, so that the two transforms below are the only
  // changes in the tree.
  positionOf(left);  // settle
  const KvMatrix up = translation(0, 1, 0), side = translation(2, 0, 0);
  KvTransformClump(top, &up, 3);
  KvTransformClump(middle, &side, 3);
  // A non-zero stamp makes the reset visible: recomputing a world matrix puts lightStamp back to
  // 0, since light worked out for the old placement no longer holds.
  left->lightStamp = right->lightStamp = 5;
  expectNear(positionOf(left), {2, 1, 0});
  // The sibling was updated too, without being read.
  EXPECT_EQ(right->world.m[3][0], 2.0f);
  EXPECT_EQ(right->world.m[3][1], 1.0f);
  EXPECT_EQ(right->lightStamp, 0u);
  for (KvClump* c : {top, middle, left, right}) {
    EXPECT_EQ(c->modelling.changed, 0);
    EXPECT_EQ(c->joint.changed, 0);
  }
  // A clean tree is left alone: the world matrix keeps its changed flag for
  // whoever derives from it.
  top->world.changed = 0;
  // Reading a leaf of a settled tree must not recompute the top, which would raise the flag just
  // cleared by hand.
  positionOf(right);
  EXPECT_EQ(top->world.changed, 0);
  KvDestroyClump(top);
}

// The top is clean, so the update goes down past it to look for changes. Clump a is clean as well
// and keeps its stamp of 9; b has changed, so its matrix is derived again and its stamp drops to
// 0.
TEST_F(ClumpTest, UpdateChangedTransformsDescendsOnlyThroughCleanClumps) {
  KvClump* top = KvCreateClump(0, 0);
  KvClump* a = KvCreateClump(0, 0);
  KvClump* b = KvCreateClump(0, 0);
  KvAddChildClump(top, a);
  KvAddChildClump(top, b);
  KvUpdateChangedTransforms(top);
  const KvMatrix move = translation(3, 0, 0);
  KvTransformClump(b, &move, 1);
  a->lightStamp = b->lightStamp = 9;
  KvUpdateChangedTransforms(top);
  EXPECT_EQ(a->lightStamp, 9u);
  EXPECT_EQ(b->lightStamp, 0u);
  EXPECT_EQ(b->world.m[3][0], 3.0f);
  KvDestroyClump(top);
}

TEST_F(ClumpTest, WorldBoundingBoxTakesTheCornersThroughTheWorldMatrix) {
  KvClump* clump = clumpWith({{0, 0, 0}, {2, 1, 0}, {1, 3, 4}});
  KvV3d min, max;
  ASSERT_EQ(KvGetClumpBoundingBox(clump, &min, &max), clump);
  expectNear(min, {0, 0, 0});
  expectNear(max, {2, 3, 4});
  const KvMatrix turn = rotation(0, 1, 0, 90), move = translation(10, 0, 0);
  KvTransformClump(clump, &turn, 1);
  // Operation 3 applies the new matrix after those already there, so the clump turns about its own
  // origin and then moves.
  KvTransformClump(clump, &move, 3);
  KvGetClumpWorldBoundingBox(clump, &min, &max);
  // The turn maps x to -z and z to x. The local box from (0, 0, 0) to (2, 3, 4) therefore spans 0
  // to 4 in x and -2 to 0 in z, and the move shifts x to 10 to 14. Minimum and maximum must be
  // sorted again after the turn, because z changes sign.
  expectNear(min, {10, 0, -2}, 1e-4f);
  expectNear(max, {14, 3, 0}, 1e-4f);
  KvClump* empty = KvCreateClump(0, 0);
  KvTransformClump(empty, &move, 1);
  KvGetClumpWorldBoundingBox(empty, &min, &max);
  // An empty clump's box is a single point at the origin, which still follows the transform.
  expectNear(min, {10, 0, 0});
  expectNear(max, {10, 0, 0});
  KvDestroyClump(clump);
  KvDestroyClump(empty);
}

// ---------------------------------------------------------------------------
// Flags, state, fields
// ---------------------------------------------------------------------------

TEST_F(ClumpTest, FlagsAreCheckedAndLargeStaticOrderClumpsAreDepthBuffered) {
  KvClump* clump = KvCreateClump(0, 0);
  // Bit 8 lies outside the accepted flags, so the call is refused with error 48; 5 is the valid
  // pair 4 and 1.
  EXPECT_EQ(KvSetClumpFlags(clump, 8), nullptr);
  EXPECT_EQ(KvTakeError(), 48);
  EXPECT_EQ(KvSetClumpFlags(clump, 5), clump);
  EXPECT_EQ(KvGetClumpFlags(clump), 5u);
  KvRemoveClumpFlags(clump, 4);
  EXPECT_EQ(KvGetClumpFlags(clump), 1u);
  KvAddClumpFlags(clump, 2);
  EXPECT_EQ(KvGetClumpFlags(clump), 3u);
  EXPECT_EQ(KvSetClumpState(clump, 3), nullptr);
  EXPECT_EQ(KvTakeError(), 46);
  EXPECT_EQ(KvSetClumpState(clump, kKvClumpOff), clump);
  EXPECT_EQ(KvGetClumpFlags(nullptr), 0u);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);

  // Tests both sides of the limit: 1000 polygons keep flag 2 alone, while 1001 also gain flag 4,
  // making 6.
  for (int32_t count : {1000, 1001}) {
    KvClump* big = KvCreateClump(3 * count, count);
    for (int32_t i = 0; i < count; i++) {
      // The returned index is that of the first corner; the two vertices added next follow it
      // directly, hence v + 1 and v + 2 below.
      const int32_t v = KvAddClumpVertex(big, float(i), 0, 0);
      KvAddClumpVertex(big, float(i) + 1, 0, 0);
      KvAddClumpVertex(big, float(i), 1, 0);
      addPolygon(big, {v, v + 1, v + 2});
    }
    // Set again once the polygons are in, because the outcome depends on how many the clump holds
    // at that moment.
    KvSetClumpFlags(big, kKvClumpBspOrder);
    EXPECT_EQ(KvGetClumpFlags(big), count > 1000 ? 6u : 2u) << count;
    KvDestroyClump(big);
  }
}

TEST_F(ClumpTest, LightingRateBecomesAFrameInterval) {
  struct Case {
    float rate;
    uint16_t interval;  // 111: left as it was
  };
  // The interval is 1 / rate, cut to a whole number, less one: 0.25 gives 4 - 1 = 3, and 0.1f
  // gives 9 - 1 = 8. Zero of either sign gets 16383, one more than the 16382 that the smallest
  // positive rates are clamped to. Rates above 1, below 0 or not a number change nothing.
  const Case cases[] = {
      {0.25f, 3},      {1.0f, 0},    {0.5f, 1},  {0.0f, 16383}, {-0.0f, 16383},
      {1.5f, 111},     {-0.5f, 111}, {NAN, 111}, {0.1f, 8},  // 1 / 0.1f is just below 10
      {1e-30f, 16382},                                       // clamped before conversion
      {1e-4f, 9999},
  };
  KvClump* clump = KvCreateClump(0, 0);
  for (const auto& c : cases) {
    // Reset for each case, so an ignored rate cannot pass on a value left by the case before.
    clump->lightingInterval = 111;
    KvSetClumpLightingRate(clump, c.rate);
    EXPECT_EQ(clump->lightingInterval, c.interval) << c.rate;
  }
  KvSetClumpLightingRate(nullptr, 0.5f);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

TEST_F(ClumpTest, PolygonLookUpByIndex) {
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  KvPolygon* a = addPolygon(clump, {1, 2, 3});
  KvPolygon* b = addPolygon(clump, {1, 3, 4});
  EXPECT_EQ(KvGetClumpPolygon(clump, 1), a);
  EXPECT_EQ(KvGetClumpPolygon(clump, 2), b);
  // Just below the first index, just past the last, and negative.
  for (int32_t index : {0, 3, -1}) {
    EXPECT_EQ(KvGetClumpPolygon(clump, index), nullptr);
    EXPECT_EQ(KvTakeError(), 75);
  }
  setDeviceVertices(3);
  addPolygon(clump, {1, 2, 3, 4});
  // Index 1 worked a moment ago. After the four-corner polygon is added with the device set to
  // three vertices, look-up by index is refused for the whole clump, with 76 rather than the
  // out-of-range 75.
  EXPECT_EQ(KvGetClumpPolygon(clump, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 76);
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Copies and merges
// ---------------------------------------------------------------------------

void renderNothing(KvClump*) {}

TEST_F(ClumpTest, DuplicateCopiesTheTreeWithoutTheRenderCallback) {
  setDeviceVertices(3);
  KvClump* root = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  int marker = 0;
  KvPolygon* quad = addPolygon(root, {1, 2, 3, 4});
  KvSetPolygonTag(quad, 7);
  KvSetPolygonUserData(quad, &marker);
  addPolygon(root, {4, 3, 1});
  KvSetClumpTag(root, 42);
  KvSetClumpUserData(root, &marker);
  KvSetClumpRenderCallback(root, renderNothing);
  // Differs from the creation default, so a copy that merely kept its defaults would be caught.
  KvSetClumpFlags(root, 5);
  const KvMatrix move = translation(1, 2, 3);
  KvTransformClump(root, &move, 1);
  KvClump* child = clumpWith({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}});
  addPolygon(child, {1, 2, 3});
  KvSetClumpTag(child, 43);
  KvAddChildClump(root, child);

  KvClump* copy = KvDuplicateClump(root);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->renderCallback, nullptr);
  EXPECT_EQ(KvGetClumpTag(copy), 42);
  // The user data pointer is copied as it is, so the original and the copy share what it points
  // to.
  EXPECT_EQ(KvGetClumpUserData(copy), &marker);
  EXPECT_EQ(KvGetClumpFlags(copy), 5u);
  EXPECT_EQ(copy->parent, nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(copy), 4);
  EXPECT_EQ(KvGetClumpNumPolygons(copy), 2);
  // The quad counts as one polygon in the total above; comparing the drawable's indices checks
  // that what is drawn for it comes across in the same order too.
  EXPECT_EQ(drawableIndices(copy), drawableIndices(root));
  KvPolygon* copiedQuad = KvFindPolygonWithTag(copy, 7);
  ASSERT_NE(copiedQuad, nullptr);
  EXPECT_NE(copiedQuad, quad);
  EXPECT_EQ(KvGetPolygonUserData(copiedQuad), &marker);
  expectNear(positionOf(copy), {1, 2, 3});
  ASSERT_EQ(children(copy).size(), 1u);
  KvClump* childCopy = children(copy)[0];
  EXPECT_EQ(KvGetClumpTag(childCopy), 43);
  EXPECT_EQ(childCopy->parent, copy);
  EXPECT_EQ(drawableIndices(childCopy), drawableIndices(child));
  // The copy is independent of its source.
  KvDestroyClump(root);
  // With the source tree gone, the search can succeed only if the copy has its own child and
  // links.
  EXPECT_EQ(KvFindClumpWithTag(copy, 43), childCopy);
  KvDestroyClump(copy);
  EXPECT_EQ(KvDuplicateClump(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

// The destination has no transform, so its own space is world space here. The source's vertices 1
// to 3 are appended after the destination's three and become 4 to 6.
TEST_F(ClumpTest, MergeAddsTheSourceGeometryInWorldSpace) {
  KvClump* destination = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  addPolygon(destination, {1, 2, 3});
  KvClump* source = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  KvPolygon* p = addPolygon(source, {1, 2, 3});
  KvSetPolygonTag(p, 9);
  KvGetVertex(source->vertices, 2)->u = 0x1234;
  KvGetVertex(source->vertices, 2)->flags |= kKvVertexHasUv;
  const KvV3d normal = {0, 0, 1};
  KvSetVertexNormal(source, 3, &normal);
  const KvMatrix turn = rotation(0, 1, 0, 90), move = translation(0, 5, 0);
  KvTransformClump(source, &turn, 1);
  KvTransformClump(source, &move, 3);
  ASSERT_EQ(KvMergeClumpGeometry(destination, source), destination);
  EXPECT_EQ(KvGetClumpNumVertices(destination), 6);
  EXPECT_EQ(KvGetClumpNumPolygons(destination), 2);
  KvV3d v;
  KvGetVertexPosition(destination, 5, &v);
  // Source vertex 2, at (1, 0, 0), turns to (0, 0, -1) and then rises by 5.
  expectNear(v, {0, 5, -1});
  const KvVertex* merged = KvGetVertex(destination->vertices, 5);
  EXPECT_EQ(merged->u, 0x1234);
  EXPECT_TRUE(merged->flags & kKvVertexHasUv);
  const KvVertex* withNormal = KvGetVertex(destination->vertices, 6);
  EXPECT_TRUE(withNormal->flags & kKvVertexExplicitNormal);
  // The normal turns with the clump, +z to +x, but must not pick up the move by 5.
  expectNear(withNormal->normal, {1, 0, 0}, 2e-3f);
  KvPolygon* copied = KvFindPolygonWithTag(destination, 9);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(indicesOf(copied), (std::vector<int32_t>{4, 5, 6}));
  // Merging a clump into itself doubles it.
  ASSERT_EQ(KvMergeClumpGeometry(source, source), source);
  // Only the geometry present at the start is copied. A loop that read the growing count again
  // would keep copying its own output.
  EXPECT_EQ(KvGetClumpNumVertices(source), 6);
  EXPECT_EQ(KvGetClumpNumPolygons(source), 2);
  KvDestroyClump(destination);
  KvDestroyClump(source);
}

// ---------------------------------------------------------------------------
// Iteration and search
// ---------------------------------------------------------------------------

KvClump* fivePolygons() {
  // Tags run from 0 while polygon indices run from 1, so the polygon at index 2 carries tag 1.
  KvClump* clump = KvCreateClump(0, 0);
  for (int i = 0; i < 5; i++) {
    const int32_t v = KvAddClumpVertex(clump, float(i), 0, 0);
    KvAddClumpVertex(clump, float(i) + 1, 0, 0);
    KvAddClumpVertex(clump, float(i), 1, 0);
    KvSetPolygonTag(GeometryTest::addPolygon(clump, {v, v + 1, v + 2}), i);
  }
  return clump;
}

// KvForAllPolygons hands its callback nothing but the polygon, so the visits are recorded here.
std::vector<int32_t> visitedTags;

// The tag has to be read before the polygon is destroyed.
void destroyGiven(KvPolygon* polygon) {
  visitedTags.push_back(KvGetPolygonTag(polygon));
  KvDestroyPolygon(polygon);
}

// Decides by the number of recorded visits, so it works only if visitedTags was cleared before the
// walk.
void failOnSecond(KvPolygon* polygon) {
  visitedTags.push_back(KvGetPolygonTag(polygon));
  if (visitedTags.size() == 2) KvSetError(11);
}

void record(KvPolygon* polygon, void* data) {
  static_cast<std::vector<int32_t>*>(data)->push_back(KvGetPolygonTag(polygon));
}

// The walk must not depend on a polygon after its callback returns; reading the next one through a
// destroyed polygon would fail here.
TEST_F(ClumpTest, PolygonIterationLetsTheCallbackDestroyWhatItIsGiven) {
  KvClump* clump = fivePolygons();
  visitedTags.clear();
  ASSERT_EQ(KvForAllPolygons(clump, destroyGiven), clump);
  EXPECT_EQ(visitedTags, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 0);
  EXPECT_EQ(clump->drawable->count, 0);
  KvDestroyClump(clump);
}

TEST_F(ClumpTest, PolygonIterationStopsAtTheFirstErrorAndKeepsOneWaitingBefore) {
  KvClump* clump = fivePolygons();
  visitedTags.clear();
  EXPECT_EQ(KvForAllPolygons(clump, failOnSecond), nullptr);
  EXPECT_EQ(visitedTags.size(), 2u);
  EXPECT_EQ(KvTakeError(), 11);
  // An error pending before the walk is put back after it.
  KvSetError(14);
  std::vector<int32_t> tags;
  // The waiting error 14 must not be mistaken for a failure in the callback, or the walk would
  // stop after the first polygon.
  EXPECT_EQ(KvForAllPolygonsWithData(clump, record, &tags), clump);
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(KvTakeError(), 14);
  EXPECT_EQ(KvForAllPolygons(clump, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

TEST_F(ClumpTest, PolygonSearchByTagTakesTheLastMatch) {
  KvClump* clump = fivePolygons();
  KvPolygon* second = KvGetClumpPolygon(clump, 2);
  KvPolygon* fourth = KvGetClumpPolygon(clump, 4);
  KvSetPolygonTag(second, 7);
  KvSetPolygonTag(fourth, 7);
  EXPECT_EQ(KvFindPolygonWithTag(clump, 7), fourth);
  KvSetPolygonTag(second, -1);
  EXPECT_EQ(KvFindPolygonWithTag(clump, -1), second);
  // A stored tag of -1 reads back as -1, which is not equal to 65535, although the low 16 bits
  // agree.
  EXPECT_EQ(KvFindPolygonWithTag(clump, 0xFFFF), nullptr);  // the tag is sign-extended
  EXPECT_EQ(KvFindPolygonWithTag(clump, 99), nullptr);
  KvDestroyClump(clump);
}

std::vector<int32_t> clumpOrder;

// Spares the root, which the test still needs. A clump with children left is spared too, so a
// parent visited too early would remain in the tree and be noticed.
void destroyLeaf(KvClump* clump) {
  clumpOrder.push_back(KvGetClumpTag(clump));
  if (!clump->firstChild && clump->parent) KvDestroyClump(clump);
}

void failAtTag(KvClump* clump, void* data) {
  clumpOrder.push_back(KvGetClumpTag(clump));
  if (KvGetClumpTag(clump) == *static_cast<int32_t*>(data)) KvSetError(5);
}

int32_t tagAbove(KvClump* clump, void* data) {
  clumpOrder.push_back(KvGetClumpTag(clump));
  return KvGetClumpTag(clump) > *static_cast<int32_t*>(data);
}

// Tags: 1 has children 2 (with 3 and 4) and 5 (with 6).
KvClump* sixClumps() {
  // Slot 0 stays unused so that the index equals the tag.
  KvClump* c[7];
  for (int i = 1; i <= 6; i++) {
    c[i] = KvCreateClump(0, 0);
    KvSetClumpTag(c[i], i);
  }
  KvAddChildClump(c[1], c[2]);
  KvAddChildClump(c[2], c[3]);
  KvAddChildClump(c[2], c[4]);
  KvAddChildClump(c[1], c[5]);
  KvAddChildClump(c[5], c[6]);
  return c[1];
}

TEST_F(ClumpTest, ClumpIterationVisitsChildrenBeforeParents) {
  KvClump* root = sixClumps();
  clumpOrder.clear();
  ASSERT_EQ(KvForAllClumps(root, destroyLeaf), root);
  EXPECT_EQ(clumpOrder, (std::vector<int32_t>{3, 4, 2, 6, 5, 1}));
  // Each clump below the root was a leaf by the time it was visited.
  EXPECT_TRUE(children(root).empty());
  KvDestroyClump(root);

  root = sixClumps();
  clumpOrder.clear();
  int32_t stopAt = 2;
  // The error raised at tag 2 ends the walk at once: 6, 5 and 1 are not visited, and the result is
  // null.
  EXPECT_EQ(KvForAllClumpsWithData(root, failAtTag, &stopAt), nullptr);
  EXPECT_EQ(clumpOrder, (std::vector<int32_t>{3, 4, 2}));
  EXPECT_EQ(KvTakeError(), 5);

  KvDestroyClump(root);
}

TEST_F(ClumpTest, ClumpSearchIsPreOrderDepthFirst) {
  KvClump* root = sixClumps();
  clumpOrder.clear();
  int32_t above = 3;
  KvClump* found = KvFindClump(root, tagAbove, &above);
  // Tags 4, 5 and 6 all exceed 3. Parents are tried before their children, so 4 is met first and
  // the search ends without looking at 5 or 6.
  EXPECT_EQ(KvGetClumpTag(found), 4);
  EXPECT_EQ(clumpOrder, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(KvGetClumpTag(KvFindClumpWithTag(root, 6)), 6);
  EXPECT_EQ(KvFindClumpWithTag(root, 7), nullptr);
  // Finding nothing is an ordinary answer, not an error.
  EXPECT_EQ(KvGetError(), 0);
  // The caller supplies the array, so it must have room for the whole tree; the order is children
  // first, as in iteration.
  std::vector<KvClump*> all(6);
  EXPECT_EQ(KvCollectClumpTree(root, 0, all.data()), 6);
  std::vector<int32_t> tags;
  for (KvClump* c : all) tags.push_back(KvGetClumpTag(c));
  EXPECT_EQ(tags, (std::vector<int32_t>{3, 4, 2, 6, 5, 1}));
  KvDestroyClump(root);
}

// Destruction takes no snapshot, so nothing can stop it half way; an error
// already waiting stays as it was.
TEST_F(ClumpTest, DestroyTakesEveryPolygonWhateverErrorIsPending) {
  setDeviceVertices(3);
  KvClump* clump = KvCreateClump(0, 0);
  // Lays out two rows of three points; i / 3 is integer division and picks the row. The z value
  // differs per vertex, so the six corners do not lie in one plane.
  for (int i = 0; i < 6; i++) KvAddClumpVertex(clump, float(i % 3), float(i / 3), float(i));
  // Goes round the edge of the grid: along the first row, then back along the second.
  std::vector<int32_t> hexagon = {1, 2, 3, 6, 5, 4};
  addPolygon(clump, hexagon);
  addPolygon(clump, {1, 2, 5});
  KvSetError(14);
  EXPECT_EQ(KvDestroyClump(clump), 1);
  // The error set before the destruction is still the one waiting, neither cleared nor replaced.
  EXPECT_EQ(KvTakeError(), 14);
  EXPECT_EQ(KvDestroyClump(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
}

}  // namespace
