// Models built in code with the modelling interface: transforms and the
// current material, nesting, the finishing pass over the whole tree, the
// interface's errors, and the building flag on every way out of a build.
#include <cstring>

#include "tests/engine/model_fixture.h"

namespace {

// Drives the modelling calls from plain code and checks both the clumps that come out and the
// state left behind. A build opens with KvBeginModel or straight with KvBeginClump, adds vertices,
// then polygons that name those vertices by numbers counted from 1, and closes its scopes
// innermost first. KvEndClump hands over a clump that the test destroys itself. Where leftovers
// matter, a BuildState taken before the build is compared afterwards, so the clump has to be
// destroyed before differences() is asked for.
class ModellingTest : public ModelTest {};

TEST_F(ModellingTest, VerticesAndNormalsFollowTheModellingMatrix) {
  const BuildState before;
  ASSERT_EQ(KvBeginModel(), 1);
  ASSERT_EQ(KvBeginClump(), 1);
  // The scale has to be in force before the vertices are added, since it is applied as they go in:
  // (1, 2, 3) is stored as (2, 4, 6).
  ASSERT_EQ(KvScale(2, 2, 2), 1);
  EXPECT_EQ(KvAddModelVertex(1, 2, 3), 1);
  const float uv[2] = {0.5f, 2.0f};
  // Length 5, so the stored normal is (0, 3/5, 4/5); the uniform scale does not turn it.
  const float tilted[3] = {0, 3, 4};
  EXPECT_EQ(KvAddModelVertexExt(-1, 0, 0, uv, tilted), 2);
  const float zero[3] = {0, 0, 0};
  // A zero normal has no direction, so the call returns 0 with error 32. Its vertex is kept all
  // the same as number 3, at (0, 0, 2) after the scale, which is why the triangle 1 2 3 below can
  // be made.
  EXPECT_EQ(KvAddModelVertexExt(0, 0, 1, nullptr, zero), 0);
  EXPECT_EQ(KvTakeError(), 32);
  KvClump* piece = kvCurrentModelClump();
  ASSERT_EQ(KvGetClumpNumVertices(piece), 3);  // the third stays added
  EXPECT_EQ(vertexOf(piece, 1)->underConstruction, 1);
  EXPECT_EQ(KvAddModelTriangle(1, 2, 3), 1);
  KvClump* clump = KvEndClump(nullptr);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(KvEndModel(), 1);

  EXPECT_TRUE(near(positionOf(clump, 1), {2, 4, 6}));
  EXPECT_TRUE(near(positionOf(clump, 2), {-2, 0, 0}));
  EXPECT_TRUE(near(positionOf(clump, 3), {0, 0, 2}));
  const KvVertex* v2 = vertexOf(clump, 2);
  EXPECT_TRUE(near(v2->normal, {0, 0.6f, 0.8f})) << show(v2->normal);
  EXPECT_TRUE(v2->flags & kKvVertexExplicitNormal);
  EXPECT_TRUE(v2->flags & kKvVertexHasUv);
  // Coordinates are held in units of 1/65536: 0.5 is 32768, and 1/256 of a texture is 256 units.
  // 0.5 moves up to 33024, while 2.0 moves down from 131072 to 130816.
  EXPECT_EQ(v2->u, 32768 + 256);  // moved 1/256 towards the texel interior
  EXPECT_EQ(v2->v, 2 * 65536 - 256);
  EXPECT_FALSE(vertexOf(clump, 1)->flags & kKvVertexExplicitNormal);
  KvDestroyClump(clump);
  EXPECT_EQ(before.differences(), "");
}

TEST_F(ModellingTest, APolygonThatCollapsesIsNotMade) {
  ASSERT_EQ(KvBeginClump(), 1);
  KvAddModelVertex(0, 0, 0);
  KvAddModelVertex(1, 0, 0);
  KvAddModelVertex(0, 1, 0);
  // Repeated corners leave two distinct vertices here and in the quad 1 2 2 1. Both return 0
  // without an error, so a caller cannot tell a collapsed polygon from a failure by the result
  // alone; vertex 9 of 3, below, does record error 25.
  EXPECT_EQ(KvAddModelTriangle(1, 1, 2), 0);
  EXPECT_EQ(KvTakeError(), 0);
  EXPECT_EQ(KvAddModelQuad(1, 2, 2, 1), 0);
  EXPECT_EQ(KvTakeError(), 0);
  EXPECT_EQ(KvAddModelTriangle(1, 2, 9), 0);
  EXPECT_EQ(KvTakeError(), 25);
  KvClump* clump = KvEndClump(nullptr);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 0);
  KvDestroyClump(clump);
}

TEST_F(ModellingTest, AModelLeavesTheStacksAsItFoundThem) {
  // Runs once on stacks as the fixture leaves them and once with two levels already pushed, to
  // show that a build unwinds to the depth it started from and not to the bottom.
  for (int32_t pushed : {0, 2}) {
    for (int32_t i = 0; i < pushed; i++) {
      KvPushModellingMatrix();
      KvPushMaterial();
    }
    const BuildState before;
    // Closed properly.
    ASSERT_EQ(KvBeginModel(), 1);
    ASSERT_EQ(KvBeginClump(), 1);
    // Left without its KvEndTransform on purpose: closing the clump and the model has to drop this
    // push too.
    KvBeginTransform();
    KvTranslate(1, 0, 0);
    KvClump* clump = KvEndClump(nullptr);
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(KvEndModel(), 1);
    KvDestroyClump(clump);
    EXPECT_EQ(before.differences(), "") << pushed;
    // Ended with a clump still open: 35, and nothing is left of it.
    ASSERT_EQ(KvBeginModel(), 1);
    ASSERT_EQ(KvBeginClump(), 1);
    ASSERT_EQ(KvBeginClump(), 1);
    KvAddModelVertex(0, 0, 0);
    // No pointer comes back for the two open clumps, so the build itself has to free them; the
    // comparison below would show them otherwise.
    EXPECT_EQ(KvEndModel(), 0);
    EXPECT_EQ(KvTakeError(), 35);
    EXPECT_EQ(before.differences(), "") << pushed;
    for (int32_t i = 0; i < pushed; i++) {
      KvPopModellingMatrix();
      KvPopMaterial();
    }
  }
}

TEST_F(ModellingTest, AChildIsPlacedByTheMatrixInForceWhenItBegins) {
  ASSERT_EQ(KvBeginModel(), 1);
  ASSERT_EQ(KvBeginClump(), 1);
  KvSetHints(kKvHintContainer | kKvHintEditable);
  KvAddModelVertex(0, 0, 0);
  KvBeginTransform();
  // This offset becomes the child's own position, (5, 0, 0), and is not added to its vertices. The
  // child's vertex (1, 0, 0) gets just the inner translate and is stored as (1, 1, 0).
  KvTranslate(5, 0, 0);
  ASSERT_EQ(KvBeginClump(), 1);
  // Inside the child the matrix starts again from the identity.
  KvTranslate(0, 1, 0);
  EXPECT_EQ(KvAddModelVertex(1, 0, 0), 1);
  KvClump* inner = nullptr;
  ASSERT_NE(KvEndClump(&inner), nullptr);
  // Succeeds because closing the child dropped its scope, which leaves the push made before the
  // child on top again.
  EXPECT_EQ(KvEndTransform(), 1);
  // Not finished yet: that waits for the outermost clump.
  EXPECT_EQ(vertexOf(inner, 1)->underConstruction, 1);
  EXPECT_EQ(kvEngine->building, 1);
  KvAddModelVertex(0, 0, 1);
  KvClump* outer = KvEndClump(nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(KvEndModel(), 1);
  EXPECT_EQ(kvEngine->building, 0);

  EXPECT_EQ(KvGetClumpNumVertices(outer), 2);
  EXPECT_EQ(KvGetClumpFlags(outer), kKvClumpBackdrop | kKvClumpDepthBuffered);
  const std::vector<KvClump*> children = childrenOf(outer);
  ASSERT_EQ(children.size(), 1u);
  KvClump* child = children[0];
  EXPECT_EQ(child, inner);
  EXPECT_TRUE(near(positionOf(child, 1), {1, 1, 0}));
  EXPECT_EQ(vertexOf(child, 1)->underConstruction, 0);
  KvV3d at;
  KvGetClumpPosition(child, &at);
  EXPECT_TRUE(near(at, {5, 0, 0})) << show(at);
  KvDestroyClump(outer);
}

// A tree of three levels with quads whose vertices are shared: after the
// outermost clump closes, every clump's polygons are linked to their
// vertices and the normals averaged.
TEST_F(ModellingTest, TheOutermostClumpFinishesTheWholeTreeOnce) {
  // The corners run anticlockwise seen from +z, so the quad's normal is (0, 0, 1). The triangle 1
  // 2 4 added later turns the same way, which keeps the averaged normals exactly there.
  auto square = [] {
    KvAddModelVertex(0, 0, 0);
    KvAddModelVertex(1, 0, 0);
    KvAddModelVertex(1, 1, 0);
    KvAddModelVertex(0, 1, 0);
    KvAddModelQuad(1, 2, 3, 4);
  };
  ASSERT_EQ(KvBeginClump(), 1);
  square();
  ASSERT_EQ(KvBeginClump(), 1);
  square();
  ASSERT_EQ(KvBeginClump(), 1);
  square();
  KvSetColor(1, 0, 0);
  KvAddModelTriangle(1, 2, 4);  // red; the quad before it keeps its look
  ASSERT_NE(KvEndClump(nullptr), nullptr);
  ASSERT_NE(KvEndClump(nullptr), nullptr);
  KvClump* root = KvEndClump(nullptr);
  ASSERT_NE(root, nullptr);
  std::vector<KvClump*> tree = {root};
  // The vector grows while it is walked, so it is indexed rather than iterated. With one child per
  // level the order is root, middle, leaf, and tree[2] is the leaf.
  for (size_t i = 0; i < tree.size(); i++)
    for (KvClump* c : childrenOf(tree[i])) tree.push_back(c);
  ASSERT_EQ(tree.size(), 3u);
  for (KvClump* c : tree) {
    EXPECT_EQ(c->pendingUpdates, 0);
    for (int32_t i = 1; i <= KvGetClumpNumVertices(c); i++) {
      const KvVertex* v = vertexOf(c, i);
      EXPECT_EQ(v->underConstruction, 0);
      EXPECT_GE(v->polygonCount, 1u);
      EXPECT_TRUE(near(v->normal, {0, 0, 1})) << show(v->normal);
    }
  }
  const std::vector<KvPolygon*> leaf = polygonsOf(tree[2]);
  ASSERT_EQ(leaf.size(), 2u);
  EXPECT_NE(leaf[0]->material, leaf[1]->material);
  EXPECT_NE(leaf[0]->material->deviceColour, leaf[1]->material->deviceColour);
  KvDestroyClump(root);
}

// The engine may close with a model half built: its clumps go with the
// scenes and the modelling contexts free only their own memory.
TEST_F(ModellingTest, TheEngineClosesInTheMiddleOfABuild) {
  ASSERT_EQ(KvBeginModel(), 1);
  ASSERT_EQ(KvBeginClump(), 1);
  KvAddModelVertex(0, 0, 0);
  ASSERT_EQ(KvBeginClump(), 1);
  ASSERT_EQ(KvAddModelBlock(1, 1, 1), 1);
  // Two clumps and the model are still open here. The engine is opened again below, and a parse
  // context count of 1 shows that none of the abandoned ones came along.
  closeTestEngine();
  EXPECT_EQ(kvEngine->building, 0);
  ASSERT_EQ(openTestEngine(), 1);
  EXPECT_EQ(kvCountParseContexts(), 1);
  EXPECT_EQ(kvEngine->building, 0);
}

TEST_F(ModellingTest, Errors) {
  struct Case {
    const char* what;
    // A plain function pointer, so the steps are lambdas without captures. A step returns 0 when
    // the call under test fails; where two calls are joined by &&, the error number tells which
    // one refused.
    int32_t (*step)();
    int32_t error;
  };
  const Case cases[] = {
      {"end model without one", [] { return KvEndModel(); }, 34},
      {"end clump without one", [] { return KvEndClump(nullptr) ? 1 : 0; }, 34},
      {"vertex without a clump", [] { return KvAddModelVertex(0, 0, 0); }, 39},
      {"triangle without a clump", [] { return KvAddModelTriangle(1, 2, 3); }, 39},
      {"quad without a clump", [] { return KvAddModelQuad(1, 2, 3, 4); }, 39},
      {"hints without a clump", [] { return KvSetHints(1); }, 39},
      {"piece without a clump",
       [] {
         // The refused piece still belongs to the step, which destroys it after saving the result;
         // otherwise it would show up in the comparison with the state before.
         KvClump* c = KvCreateClump(0, 0);
         const int32_t r = KvAppendModelPiece(c);
         KvDestroyClump(c);
         return r;
       },
       39},
      {"texture modes past bit 2", [] { return KvSetTextureModes(8); }, 57},
      {"geometry sampling 5", [] { return KvSetGeometrySampling(5); }, 27},
      {"light sampling 3", [] { return KvSetLightSampling(3); }, 29},
      {"a second model", [] { return int32_t(KvBeginModel() && KvBeginModel()); }, 33},
      {"a model inside a clump", [] { return int32_t(KvBeginClump() && KvBeginModel()); }, 33},
      {"hints past bit 2", [] { return int32_t(KvBeginClump() && KvSetHints(8)); }, 48},
      {"material modes 4", [] { return KvSetMaterialModes(KvGetCurrentMaterial(), 4) ? 1 : 0; },
       72},
  };
  for (const Case& c : cases) {
    const BuildState before;
    EXPECT_EQ(c.step(), 0) << c.what;
    EXPECT_EQ(KvTakeError(), c.error) << c.what;
    // Whatever the step left open goes with the bottom context.
    KvResetParseContext(kvCurrentParseContext());
    EXPECT_EQ(before.differences(), "") << c.what;
  }
}

}  // namespace
