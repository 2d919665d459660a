/*
 * Tests how scenes own clumps and lights and how filing sorts clumps into a spatial tree. A clump
 * added to a scene waits in the queue; KvFileSceneNodes moves it into the tree under scene->root,
 * or into emptyList when it has no bounds. Moving a clump sends it back to the queue, and some
 * changes make the next filing rebuild the whole tree. The tests build small arrangements of
 * boxes, file them and inspect nodes, flags and lists directly, so the order of placing, updating
 * and filing matters throughout. Further tests follow lights between scenes and count the rises of
 * the light stamp.
 */
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/scene.h"
#include "tests/engine/geometry_fixture.h"

namespace {

class SceneTest : public GeometryTest {
 public:
  // A clump holding the eight corners of the box, placed at (x, y, z).
  static KvClump* box(KvV3d min, KvV3d max, KvV3d at = {0, 0, 0}) {
    // The low three bits of s pick min or max for x, y and z: s = 5 gives max x, min y, max z.
    KvClump* clump = KvCreateClump(8, 0);
    for (int s = 0; s < 8; s++)
      KvAddClumpVertex(clump, (s & 1) ? max.x : min.x, (s & 2) ? max.y : min.y,
                       (s & 4) ? max.z : min.z);
    place(clump, at);
    return clump;
  }
  // A unit cube about (x, y, z).
  static KvClump* cube(KvV3d at, float half = 0.5f) {
    // half is half an edge, so the default gives extents of 1 and 2.5 gives extents of 5.
    return box({-half, -half, -half}, {half, half, half}, at);
  }
  // Replaces the whole transform, so an earlier placing or turn is lost. The world matrix stays as
  // it was until KvUpdateClumpTransforms or KvFileSceneNodes runs.
  static void place(KvClump* clump, KvV3d at) {
    KvMatrix m;
    KvMatrixSetIdentity(&m);
    KvMatrixTranslate(&m, at.x, at.y, at.z, kKvCombineReplace);
    KvTransformClump(clump, &m, kKvCombineReplace);
  }
  static void turn(KvClump* clump, float degrees, KvV3d at) {
    KvMatrix m;
    KvMatrixSetIdentity(&m);
    // The rotation comes first and the translation is combined after it, so the clump turns about
    // its own origin and then lands exactly on at.
    KvMatrixRotate(&m, 0, 1, 0, degrees, kKvCombineReplace);
    KvMatrixTranslate(&m, at.x, at.y, at.z, kKvCombinePost);
    KvTransformClump(clump, &m, kKvCombineReplace);
  }

  static KvSceneNode* nodeOf(KvClump* clump) { return clump->sceneNode; }

  // The clumps of the leaves under a subtree, hanging subtrees included.
  static void leavesOf(const KvSceneNode* node, std::set<KvClump*>& out) {
    // The hanging link is followed for each kind of node, since leaves and splits can both carry a
    // subtree. The result is a set, so a clump met twice would not show.
    if (!node) return;
    if (node->kind == kKvNodeLeaf) out.insert(node->clump);
    for (int32_t i = 0; node->kind == kKvNodeGroup && i < node->memberCount; i++)
      leavesOf(node->members[i], out);
    if (node->kind == kKvNodeSplit) {
      leavesOf(node->positive, out);
      leavesOf(node->negative, out);
    }
    leavesOf(node->hanging, out);
  }
  static std::set<KvClump*> leavesOf(const KvSceneNode* node) {
    std::set<KvClump*> out;
    leavesOf(node, out);
    return out;
  }
  // A copy of the queue as it stands now; a later filing does not change it.
  static std::vector<KvSceneNode*> queueOf(const KvScene* scene) {
    return std::vector<KvSceneNode*>(scene->queue, scene->queue + scene->queueCount);
  }
  static bool queued(const KvScene* scene, KvClump* clump) {
    for (KvSceneNode* node : queueOf(scene))
      if (node->clump == clump) return true;
    return false;
  }
  // Nodes in this list are chained through hanging, the same field that holds a subtree when the
  // node is in the tree.
  static bool inEmptyList(const KvScene* scene, KvClump* clump) {
    for (const KvSceneNode* n = scene->emptyList; n; n = n->hanging)
      if (n->clump == clump) return true;
    return false;
  }
  // Every node's parent link agrees with where it hangs.
  static void expectLinked(const KvSceneNode* node, const KvSceneNode* parent) {
    // Start it with the root and a null parent. Group members, both sides of a split and the
    // hanging subtree must all name the node directly above them, and a leaf reached this way must
    // be marked as filed.
    if (!node) return;
    EXPECT_EQ(node->parent, parent);
    if (node->kind == kKvNodeLeaf) {
      EXPECT_TRUE(node->flags & kKvNodeFiled);
    }
    for (int32_t i = 0; node->kind == kKvNodeGroup && i < node->memberCount; i++)
      expectLinked(node->members[i], node);
    if (node->kind == kKvNodeSplit) {
      expectLinked(node->positive, node);
      expectLinked(node->negative, node);
    }
    expectLinked(node->hanging, node);
  }
};

// ---------------------------------------------------------------------------
// Records, defaults and errors
// ---------------------------------------------------------------------------

TEST_F(SceneTest, NewScenesStartEmptyWithTheirDefaults) {
  KvScene* scene = KvCreateScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->lightStamp, 999999u);
  EXPECT_EQ(scene->depthCueMode, kKvDepthCueOff);
  EXPECT_EQ(scene->depthCueStart, 1.0f);
  // There is room for one node even with no clump. In later tests the room equals the number of
  // clumps: 3 for three, 2 after one of three is removed.
  EXPECT_EQ(scene->queueRoom, 1);
  EXPECT_EQ(scene->clumpCount, 0);
  EXPECT_EQ(scene->root, nullptr);
  EXPECT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(KvDestroyScene(scene), 1);
  EXPECT_EQ(KvGetError(), 0);
}

// Pairs each refused call with its failure value and error code. The clump is in the default scene
// from its creation, which is why removing it is refused with 26. The stamp read for a null clump
// is 999999, the value a new scene starts with, not 0.
TEST_F(SceneTest, RefusedArguments) {
  KvClump* clump = cube({0, 0, 0});
  struct Case {
    const char* name;
    std::function<bool()> call;
    int32_t error;
  };
  const Case cases[] = {
      {"destroy null", [] { return KvDestroyScene(nullptr) == 0; }, 1},
      {"destroy the default scene", [] { return KvDestroyScene(KvGetDefaultScene()) == 0; }, 26},
      {"add to null", [&] { return KvAddClumpToScene(nullptr, clump) == nullptr; }, 1},
      {"remove from the default scene", [&] { return KvRemoveClumpFromScene(clump) == nullptr; },
       26},
      {"scene of null", [] { return KvGetClumpScene(nullptr) == nullptr; }, 1},
      {"depth cueing of null", [] { return KvSetSceneDepthCueing(nullptr, 2) == 0; }, 1},
      {"depth-cue start of null", [] { return KvSetSceneDepthCueStart(nullptr, 2) == 0; }, 1},
      {"light stamp of null", [] { return KvGetClumpSceneLightStamp(nullptr) == 999999u; }, 1},
      {"lights of null", [] { return KvGetClumpSceneLights(nullptr) == nullptr; }, 1},
      {"light into null", [] { return KvAddLightToScene(nullptr, nullptr) == nullptr; }, 1},
      {"filing null", [] { return KvFileSceneNodes(nullptr) == 0; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the slate so that the code taken after the call can only come from this case.
    KvTakeError();
    EXPECT_TRUE(c.call());
    EXPECT_EQ(KvTakeError(), c.error);
  }
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Moving clumps between scenes
// ---------------------------------------------------------------------------

TEST_F(SceneTest, ClumpTreesMoveBetweenScenesTogether) {
  KvScene* home = KvGetDefaultScene();
  // Counts in the default scene are compared with this starting value, so the test does not depend
  // on the scene being empty.
  const int32_t before = home->clumpCount;
  KvClump* root = cube({0, 0, 0});
  KvClump* child = cube({2, 0, 0});
  KvClump* grandchild = cube({4, 0, 0});
  KvAddChildClump(root, child);
  KvAddChildClump(child, grandchild);
  EXPECT_EQ(KvGetClumpScene(grandchild), home);
  EXPECT_EQ(home->clumpCount, before + 3);

  KvScene* scene = KvCreateScene();
  // Set to a value other than 0, so that the reset on joining the new scene is visible.
  root->lightStamp = child->lightStamp = 7;
  EXPECT_EQ(KvAddClumpToScene(scene, root), scene);
  for (KvClump* c : {root, child, grandchild}) {
    EXPECT_EQ(KvGetClumpScene(c), scene);
    EXPECT_TRUE(queued(scene, c));
    EXPECT_EQ(c->lightStamp, 0u);  // lit afresh in the new scene
  }
  EXPECT_EQ(scene->clumpCount, 3);
  EXPECT_EQ(scene->queueRoom, 3);
  EXPECT_EQ(home->clumpCount, before);
  EXPECT_TRUE(home->flags & kKvSceneRebuild);

  // A child cannot leave or join on its own.
  EXPECT_EQ(KvRemoveClumpFromScene(child), nullptr);
  EXPECT_EQ(KvTakeError(), 15);
  EXPECT_EQ(KvAddClumpToScene(home, child), nullptr);
  EXPECT_EQ(KvTakeError(), 15);
  EXPECT_EQ(KvGetClumpScene(child), scene);
  EXPECT_EQ(scene->clumpCount, 3);

  // A clump that becomes a child joins its parent's scene.
  KvClump* other = cube({9, 0, 0});
  EXPECT_EQ(KvGetClumpScene(other), home);
  KvAddChildClump(grandchild, other);
  EXPECT_EQ(KvGetClumpScene(other), scene);
  EXPECT_EQ(scene->clumpCount, 4);

  // Files the clumps first, so that the removal below has to take them out of the tree and not
  // just out of the queue. The root going back to null shows that it did.
  EXPECT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(KvRemoveClumpFromScene(root), root);
  for (KvClump* c : {root, child, grandchild, other}) EXPECT_EQ(KvGetClumpScene(c), home);
  EXPECT_EQ(scene->clumpCount, 0);
  EXPECT_EQ(scene->root, nullptr);
  EXPECT_EQ(home->clumpCount, before + 4);

  // A duplicate is made in its source's scene.
  KvAddClumpToScene(scene, root);
  KvClump* copy = KvDuplicateClump(root);
  EXPECT_EQ(KvGetClumpScene(copy), scene);
  EXPECT_EQ(KvGetClumpScene(KvGetClumpFirstChild(copy)), scene);
  // The copy brings root, child, grandchild and other along: 4 + 4 = 8. Destroying the copy's root
  // takes its descendants with it, which brings the count back to 4.
  EXPECT_EQ(scene->clumpCount, 8);
  KvDestroyClump(copy);
  EXPECT_EQ(scene->clumpCount, 4);
  KvDestroyScene(scene);
  EXPECT_EQ(KvGetError(), 0);
}

// Puts clumps in each place a scene can hold them (tree, empty list, queue) and a light in each of
// its two lists, then destroys the scene. The material's reference count stands in for the
// polygons: one for its maker and one for each polygon using it.
TEST_F(SceneTest, DestroyingASceneDestroysItsClumpsAndLights) {
  KvMaterial* material = KvCreateMaterial();
  KvScene* scene = KvCreateScene();
  KvClump* filed = cube({0, 0, 0});
  KvClump* child = cube({3, 0, 0});
  KvClump* empty = KvCreateClump(0, 0);
  KvAddChildClump(filed, child);
  for (KvClump* c : {filed, child}) KvSetPolygonMaterial(addPolygon(c, {1, 2, 4}), material);
  EXPECT_EQ(material->references, 3u);
  KvAddClumpToScene(scene, filed);
  KvAddClumpToScene(scene, empty);
  KvFileSceneNodes(scene);
  ASSERT_TRUE(inEmptyList(scene, empty));
  // Added after the filing so that it stays in the queue. Its polygon raises the material's
  // references from 3 to 4; all but the maker's own must be gone after the scene is destroyed.
  KvClump* pending = cube({0, 9, 0});
  KvSetPolygonMaterial(addPolygon(pending, {1, 2, 4}), material);
  KvAddClumpToScene(scene, pending);
  ASSERT_TRUE(queued(scene, pending));

  KvLight* on = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  KvLight* off = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  KvSetLightState(off, kKvLightOff);
  KvLight* kept = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  KvAddLightToScene(scene, on);
  KvAddLightToScene(scene, off);

  EXPECT_EQ(KvDestroyScene(scene), 1);
  EXPECT_EQ(material->references, 1u);  // the polygons went with their clumps
  EXPECT_EQ(KvGetLightScene(kept), KvGetDefaultScene());
  EXPECT_EQ(KvGetDefaultScene()->onLights, kept);
  // Both light records went back to their pool and are handed out again.
  KvLight* again[2] = {KvCreateLight(kKvLightPoint, 0, 0, 0, 1),
                       KvCreateLight(kKvLightPoint, 0, 0, 0, 1)};
  // Compared as sets because the order in which the pool hands records back does not matter here.
  EXPECT_EQ((std::set<KvLight*>{again[0], again[1]}), (std::set<KvLight*>{on, off}));
  KvDestroyMaterial(material);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneTest, ClosingTheDeviceDestroysTheDefaultScenesClumpsAndLights) {
  KvMaterial* material = KvCreateMaterial();
  KvClump* parent = cube({0, 0, 0});
  KvClump* child = cube({3, 0, 0});
  KvAddChildClump(parent, child);
  for (KvClump* c : {parent, child}) KvSetPolygonMaterial(addPolygon(c, {1, 2, 4}), material);
  KvFileSceneNodes(KvGetDefaultScene());
  KvCreateLight(kKvLightDirectional, 0, -1, 0, 1);
  KvScene* scene = KvCreateScene();
  KvClump* elsewhere = cube({0, 0, 0});
  KvAddClumpToScene(scene, elsewhere);

  // Closes only the device and leaves the engine open, so the scenes can still be inspected. The
  // two polygons in the default scene held two of the material's three references, which must fall
  // to 1.
  KvCloseDevice(&kvEngine->device);
  KvTakeError();  // the base texture dictionary cannot be popped
  KvScene* home = KvGetDefaultScene();
  EXPECT_EQ(home->clumpCount, 0);
  EXPECT_EQ(home->root, nullptr);
  EXPECT_EQ(home->onLights, nullptr);
  EXPECT_EQ(home->offLights, nullptr);
  EXPECT_EQ(material->references, 1u);
  EXPECT_EQ(scene->clumpCount, 1);  // other scenes are the caller's
  KvDestroyMaterial(material);
  // The engine's close takes the scene left behind with it.
}

// ---------------------------------------------------------------------------
// Filing
// ---------------------------------------------------------------------------

TEST_F(SceneTest, TwoClumpsAreSplitOrGroupedByTheirGap) {
  struct Case {
    const char* name;
    KvV3d second;  // centre of the second unit cube; the first is at the origin
    bool split;
    KvV3d axis;
  };
  // The cubes have half edge 0.5, so the gap is the distance between centres less 1: 9 for the
  // first case, 0 for touching, -0.005 for 0.995 and -0.02 for 0.98. The tolerated overlap
  // therefore lies between 0.005 and 0.02.
  const Case cases[] = {
      {"10 apart along x", {10, 0, 0}, true, {1, 0, 0}},
      {"10 apart along -x", {-10, 0, 0}, true, {1, 0, 0}},
      {"apart along z", {0, 0, 3}, true, {0, 0, 1}},
      {"apart along y", {0.2f, -2, 0.1f}, true, {0, 1, 0}},
      {"touching", {1, 0, 0}, true, {1, 0, 0}},
      {"0.005 into each other", {0.995f, 0, 0}, true, {1, 0, 0}},
      {"0.02 into each other", {0.98f, 0, 0}, false, {}},
      {"one centre inside the other", {0.3f, 0.2f, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvScene* scene = KvCreateScene();
    KvClump* a = cube({0, 0, 0});
    KvClump* b = cube(c.second);
    KvAddClumpToScene(scene, a);
    KvAddClumpToScene(scene, b);
    ASSERT_EQ(KvFileSceneNodes(scene), 1);
    KvSceneNode* root = scene->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(scene->queueCount, 0);
    EXPECT_EQ(scene->flags, 0u);  // no rebuild pending and no overlap groups noted
    expectLinked(root, nullptr);
    if (c.split) {
      ASSERT_EQ(root->kind, kKvNodeSplit);
      // The axis may point either way, so its components are compared without their sign.
      EXPECT_NEAR(std::fabs(root->axis.x), c.axis.x, 1e-6);
      EXPECT_NEAR(std::fabs(root->axis.y), c.axis.y, 1e-6);
      EXPECT_NEAR(std::fabs(root->axis.z), c.axis.z, 1e-6);
      // The positive child lies further along the axis.
      KvV3d pa, pb;
      KvGetClumpPosition(root->positive->clump, &pa);
      KvGetClumpPosition(root->negative->clump, &pb);
      EXPECT_GT(KvComputeDotProduct(&pa, &root->axis), KvComputeDotProduct(&pb, &root->axis));
      // The two sides may overlap by 0.01 and still count as split; the rest of the number leaves
      // room for float rounding.
      EXPECT_GE(root->positiveStart, root->negativeEnd - 0.0100001f);
      EXPECT_FALSE(nodeOf(a)->flags & kKvNodeOverlap);
      // The split's box covers both.
      EXPECT_LE(root->min[0], std::fmin(0, c.second.x) - 0.5f + 1e-6f);
      // With the second cube at x = -10, the box must reach from -10.5 or less to 0.5 or more.
      EXPECT_GE(root->max[0], std::fmax(0, c.second.x) + 0.5f - 1e-6f);
    } else {
      ASSERT_EQ(root->kind, kKvNodeGroup);
      // A group marks its members but leaves the scene's flags at 0. The flag kKvSceneOverlaps
      // appears in AStraddleDuringARebuildMakesAnOverlap, where a clump crosses an existing split.
      EXPECT_EQ(root->memberCount, 2);
      EXPECT_TRUE(nodeOf(a)->flags & kKvNodeOverlap);
      EXPECT_TRUE(nodeOf(b)->flags & kKvNodeOverlap);
    }
    EXPECT_EQ(leavesOf(root), (std::set<KvClump*>{a, b}));
    KvDestroyScene(scene);
  }
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneTest, TurnedBoxesAreSeparatedAlongTheirOwnFaces) {
  // The world boxes of the two overlap on every world axis, but the turned
  // cube's face normal separates them.
  KvScene* scene = KvCreateScene();
  KvClump* a = cube({0, 0, 0});
  KvClump* b = cube({0, 0, 0});
  // Turned by 45 degrees, the cube reaches 0.707 along x and z, so it spans 0.393 to 1.807 and
  // overlaps a, which ends at 0.5. Along the diagonal the centres are 1.556 apart, a reaches 0.707
  // and b only 0.5, which leaves a gap of about 0.349.
  turn(b, 45, {1.1f, 0, 1.1f});
  KvAddClumpToScene(scene, a);
  KvAddClumpToScene(scene, b);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  ASSERT_EQ(scene->root->kind, kKvNodeSplit);
  const KvV3d& axis = scene->root->axis;
  EXPECT_NEAR(std::fabs(axis.x), std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(std::fabs(axis.z), std::sqrt(0.5), 1e-5);
  EXPECT_EQ(scene->root->positive->clump, b);

  // Turned so that their corners meet, they are not separated.
  turn(b, 45, {0.7f, 0, 0.7f});
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  // At 0.7 the centres are only 0.990 apart along the diagonal, less than the combined reach of
  // 1.207, so that axis separates them no longer.
  EXPECT_EQ(scene->root->kind, kKvNodeGroup);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, LargestNodesAreFiledFirst) {
  KvScene* scene = KvCreateScene();
  KvClump* small = cube({3, 0, 0}, 0.25f);
  KvClump* large = cube({-3, 0, 0}, 2.0f);
  KvClump* middle = cube({-3, 0, 6}, 1.0f);
  // Added out of size order on purpose. Filing small and large first would split them along x; the
  // z axis expected below shows that size decides and not the order of adding.
  for (KvClump* c : {small, large, middle}) KvAddClumpToScene(scene, c);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  // The first two filed (large, then middle) make the top split.
  KvSceneNode* root = scene->root;
  ASSERT_EQ(root->kind, kKvNodeSplit);
  EXPECT_NEAR(std::fabs(root->axis.z), 1.0f, 1e-6);
  EXPECT_EQ(root->positive->clump, middle);
  EXPECT_EQ(root->negative->kind, kKvNodeSplit);
  // The top split runs between large, which ends at z = 2, and middle, which starts at z = 5. The
  // small cube lies about z = 0 and so falls on large's side, where x separates the two.
  EXPECT_EQ(leavesOf(root->negative), (std::set<KvClump*>{small, large}));
  expectLinked(root, nullptr);
  // Size keys: squared lengths of the extents.
  EXPECT_FLOAT_EQ(nodeOf(large)->sizeKey, 48.0f);
  // An edge of 0.5 gives 3 x 0.25 = 0.75, and an edge of 4 gives 3 x 16 = 48. By the same rule
  // middle has 12, which puts it between them.
  EXPECT_FLOAT_EQ(nodeOf(small)->sizeKey, 0.75f);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, NodesJoinTheTreeIncrementallyUntilOneStraddlesASplit) {
  KvScene* scene = KvCreateScene();
  KvClump* a = cube({0, 0, 0});
  KvClump* b = cube({10, 0, 0});
  KvAddClumpToScene(scene, a);
  KvAddClumpToScene(scene, b);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  // Kept so that later checks can tell a tree that grew from one that was rebuilt: as long as the
  // root is still this node, nothing was built afresh.
  KvSceneNode* top = scene->root;
  ASSERT_EQ(top->kind, kKvNodeSplit);

  // A clump beyond b goes to the positive side without a rebuild.
  KvClump* c = cube({20, 0, 0});
  KvAddClumpToScene(scene, c);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  // The split leaves a gap from 0.5 to 9.5. The new cube spans 19.5 to 20.5, wholly beyond it, so
  // it is passed down to b's side and only the box of the top node grows.
  EXPECT_EQ(scene->root, top);
  EXPECT_EQ(top->positive->kind, kKvNodeSplit);
  EXPECT_EQ(leavesOf(top->positive), (std::set<KvClump*>{b, c}));
  EXPECT_EQ(top->negative->clump, a);
  EXPECT_FLOAT_EQ(top->max[0], 20.5f);

  // A clump in the gap near the negative side moves the gap's end.
  KvClump* d = cube({3, 0, 0});
  KvAddClumpToScene(scene, d);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(scene->root, top);
  // The cube at 3 spans 2.5 to 3.5, inside the gap, and lies 2 from the negative side but 6 from
  // the positive one. It joins the nearer side, whose end moves from 0.5 to 3.5.
  EXPECT_FLOAT_EQ(top->negativeEnd, 3.5f);
  EXPECT_EQ(leavesOf(top->negative), (std::set<KvClump*>{a, d}));

  // A long clump across the gap, clear of the others in y, cannot be filed
  // into this tree: the tree is built afresh, the long clump at the top.
  KvClump* rod = box({-1, -0.1f, -0.1f}, {21, 0.1f, 0.1f}, {0, 5, 0});
  KvAddClumpToScene(scene, rod);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  // The rebuild has run and found no overlap. The rod's size key is about 484 against 3 for a
  // cube, so it is filed first, and its y range of 4.9 to 5.1 is clear of the cubes, which end at
  // 0.5.
  EXPECT_EQ(scene->flags, 0u);
  KvSceneNode* root = scene->root;
  ASSERT_EQ(root->kind, kKvNodeSplit);
  EXPECT_NEAR(std::fabs(root->axis.y), 1.0f, 1e-6);
  EXPECT_EQ(root->positive->clump, rod);
  EXPECT_EQ(leavesOf(root), (std::set<KvClump*>{a, b, c, d, rod}));
  expectLinked(root, nullptr);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, AStraddleDuringARebuildMakesAnOverlap) {
  KvScene* scene = KvCreateScene();
  // The two cubes have size key 75 and the rod 64.08, so the cubes are filed first and make a
  // split with a gap from 2.5 to 7.5. The rod runs from 1 to 9, through the gap and into both
  // cubes, so no order of filing can separate it.
  KvClump* a = cube({0, 0, 0}, 2.5f);
  KvClump* b = cube({10, 0, 0}, 2.5f);
  KvClump* rod = box({1, -0.1f, -0.1f}, {9, 0.1f, 0.1f});
  for (KvClump* c : {a, b, rod}) KvAddClumpToScene(scene, c);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  KvSceneNode* root = scene->root;
  ASSERT_EQ(root->kind, kKvNodeSplit);
  EXPECT_TRUE(root->flags & kKvNodeOverlap);
  EXPECT_TRUE(nodeOf(rod)->flags & kKvNodeOverlap);
  EXPECT_EQ(scene->flags, uint32_t(kKvSceneOverlaps));
  // The rod ends up on the positive side. The cubes are equally large, so the test does not assume
  // which of them is there.
  EXPECT_EQ(leavesOf(root->positive),
            (std::set<KvClump*>{root->positive == nodeOf(a) ? a : b, rod}));
  expectLinked(root, nullptr);

  // Nothing pending: the tree stays. Work to do: it is rebuilt.
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(scene->root, root);
  // Moving one clump is the work that sets off the rebuild. The rod still meets both cubes, so the
  // overlap flag is set again.
  place(a, {0, 0.5f, 0});
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(scene->flags, uint32_t(kKvSceneOverlaps));
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{a, b, rod}));
  expectLinked(scene->root, nullptr);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, BackdropsHoldWhatOverlapsThem) {
  KvScene* scene = KvCreateScene();
  KvClump* terrain = box({-10, -1, -10}, {10, 0, 10});
  // The BSP flag is given here and again when the flags change further down, so that only the
  // backdrop flag differs between the two.
  KvSetClumpFlags(terrain, kKvClumpBackdrop | kKvClumpBspOrder);
  // The objects start at y = -0.2 while the terrain ends at 0, so each is sunk 0.2 into it.
  // Without the backdrop flag that would make a group; with it, they are filed in a tree of their
  // own under the terrain's hanging link, split because they are clear of one another.
  KvClump* objects[3] = {box({-0.5f, -0.2f, -0.5f}, {0.5f, 0.8f, 0.5f}, {-5, 0, 0}),
                         box({-0.5f, -0.2f, -0.5f}, {0.5f, 0.8f, 0.5f}, {0, 0, 0}),
                         box({-0.5f, -0.2f, -0.5f}, {0.5f, 0.8f, 0.5f}, {5, 0, 3})};
  KvClump* bird = cube({0, 20, 0});
  KvAddClumpToScene(scene, terrain);
  for (KvClump* c : objects) KvAddClumpToScene(scene, c);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  KvSceneNode* root = scene->root;
  ASSERT_EQ(root, nodeOf(terrain));
  EXPECT_TRUE(root->flags & kKvNodeBackdrop);
  EXPECT_EQ(leavesOf(root->hanging), (std::set<KvClump*>{objects[0], objects[1], objects[2]}));
  EXPECT_EQ(root->hanging->kind, kKvNodeSplit);
  expectLinked(root, nullptr);

  // A clump clear of the terrain is split from it.
  KvAddClumpToScene(scene, bird);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  ASSERT_EQ(scene->root->kind, kKvNodeSplit);
  EXPECT_EQ(scene->root->positive->clump, bird);
  EXPECT_EQ(scene->root->negative, nodeOf(terrain));

  // The terrain moves: its hanging subtree is filed again.
  place(terrain, {0, 0.1f, 0});
  // Raised by 0.1, the terrain ends at y = 0.1 and still meets all three objects, so the same set
  // must hang under it again.
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(leavesOf(nodeOf(terrain)->hanging),
            (std::set<KvClump*>{objects[0], objects[1], objects[2]}));
  expectLinked(scene->root, nullptr);

  // No longer a backdrop: the terrain and the objects form a group.
  KvSetClumpFlags(terrain, kKvClumpBspOrder);
  EXPECT_FALSE(nodeOf(terrain)->flags & kKvNodeBackdrop);
  // The flag change takes effect on the node and queues it at once, before any filing. The filing
  // below then clears the hanging link and regroups the terrain with its objects.
  EXPECT_TRUE(queued(scene, terrain));
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(nodeOf(terrain)->hanging, nullptr);
  EXPECT_TRUE(nodeOf(terrain)->flags & kKvNodeOverlap);
  EXPECT_TRUE(nodeOf(objects[1])->flags & kKvNodeOverlap);
  KvDestroyScene(scene);
  EXPECT_EQ(KvGetError(), 0);
}

// Uses the same boxes as AStraddleDuringARebuildMakesAnOverlap, but with both cubes as backdrops.
// A split of two backdrops is itself a backdrop, so the rod that crosses it hangs under the split
// and the scene notes no overlap.
TEST_F(SceneTest, ASplitOfBackdropsKeepsWhatHangsUnderItWhenItGoes) {
  KvScene* scene = KvCreateScene();
  KvClump* a = cube({0, 0, 0}, 2.5f);
  KvClump* b = cube({10, 0, 0}, 2.5f);
  KvSetClumpFlags(a, kKvClumpBackdrop);
  KvSetClumpFlags(b, kKvClumpBackdrop);
  KvClump* rod = box({1, -0.1f, -0.1f}, {9, 0.1f, 0.1f});
  for (KvClump* c : {a, b, rod}) KvAddClumpToScene(scene, c);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  KvSceneNode* split = scene->root;
  ASSERT_EQ(split->kind, kKvNodeSplit);
  EXPECT_TRUE(split->flags & kKvNodeBackdrop);
  EXPECT_EQ(split->hanging, nodeOf(rod));
  EXPECT_EQ(scene->flags, 0u);

  // When one backdrop moves, the split goes and the rod is filed again.
  place(a, {0, 0.5f, 0});
  // Updating the transforms unfiles the cube straight away, which lets the test see the state
  // before filing: b has taken the split's place as root, and the rod waits in the queue, not lost
  // with the split it hung from.
  KvUpdateClumpTransforms(a);
  EXPECT_EQ(scene->root, nodeOf(b));
  EXPECT_TRUE(queued(scene, rod));
  EXPECT_TRUE(queued(scene, a));
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{a, b, rod}));
  expectLinked(scene->root, nullptr);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, ABackdropFiledAfterItsNeighbourTakesItsPlace) {
  KvScene* scene = KvCreateScene();
  KvClump* rock = cube({0, 0, 0}, 2.0f);
  // The pad spans y 1.85 to 2.05 and the rock ends at 2, so they overlap by 0.15. The rock's size
  // key is 48 and the pad's about 2.92, so the rock is filed first, yet it must end up hanging
  // under the pad.
  KvClump* pad = box({-0.6f, -0.1f, -0.6f}, {0.6f, 0.1f, 0.6f}, {0, 1.95f, 0});
  KvSetClumpFlags(pad, kKvClumpBackdrop);
  KvAddClumpToScene(scene, rock);
  KvAddClumpToScene(scene, pad);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(scene->root, nodeOf(pad));
  EXPECT_EQ(nodeOf(pad)->hanging, nodeOf(rock));
  expectLinked(scene->root, nullptr);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, MovingAFiledClumpUnfilesIt) {
  KvScene* scene = KvCreateScene();
  KvClump* a = cube({0, 0, 0});
  KvClump* b = cube({5, 0, 0});
  KvClump* c = cube({5.9f, 0, 0});  // overlaps b
  for (KvClump* k : {a, b, c}) KvAddClumpToScene(scene, k);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  // The cubes b and c span 4.5 to 5.5 and 5.4 to 6.4 along x. Their overlap of 0.1 is beyond the
  // split tolerance, so they form a group, and that group is one side of the split from a.
  KvSceneNode* group = nodeOf(b)->parent;
  ASSERT_EQ(group->kind, kKvNodeGroup);
  ASSERT_EQ(group->parent, scene->root);

  // A group member moves: the group goes, its other members are queued, and
  // its sibling takes the split's place.
  place(b, {5, 0, 0.1f});
  // The unfiling happens here and not in place. The group is gone afterwards, so the pointer taken
  // above must not be followed any more.
  KvUpdateClumpTransforms(b);
  EXPECT_EQ(scene->root, nodeOf(a));
  EXPECT_EQ(nodeOf(a)->parent, nullptr);
  EXPECT_TRUE(queued(scene, b));
  EXPECT_TRUE(queued(scene, c));
  EXPECT_FALSE(nodeOf(c)->flags & kKvNodeFiled);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{a, b, c}));

  // Filing brings the world matrices up to date itself.
  place(a, {-3, 0, 0});
  EXPECT_EQ(a->world.m[3][0], 0.0f);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(a->world.m[3][0], -3.0f);
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{a, b, c}));
  expectLinked(scene->root, nullptr);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, RemovingAClumpRebuildsTheTree) {
  KvScene* scene = KvCreateScene();
  KvClump* clumps[3] = {cube({0, 0, 0}), cube({4, 0, 0}), cube({8, 0, 0})};
  for (KvClump* k : clumps) KvAddClumpToScene(scene, k);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(KvRemoveClumpFromScene(clumps[1]), clumps[1]);
  EXPECT_EQ(scene->flags, uint32_t(kKvSceneRebuild));
  EXPECT_EQ(scene->clumpCount, 2);
  EXPECT_EQ(scene->queueRoom, 2);
  // Before the next filing the tree already holds just the two remaining clumps; the rebuild flag
  // only asks for its splits to be made anew.
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{clumps[0], clumps[2]}));
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_EQ(scene->flags, 0u);
  ASSERT_EQ(scene->root->kind, kKvNodeSplit);
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{clumps[0], clumps[2]}));
  // Rebuilt from scratch: the split's gap is the two clumps' own.
  EXPECT_FLOAT_EQ(scene->root->positiveStart, 7.5f);
  // The cubes at 0 and 8 end at 0.5 and start at 7.5. A limit left over from the removed cube,
  // which spanned 3.5 to 4.5, would show up here.
  EXPECT_FLOAT_EQ(scene->root->negativeEnd, 0.5f);
  // A removed clump belongs to the default scene, so destroying this scene does not take it and it
  // needs a call of its own.
  KvDestroyClump(clumps[1]);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, ClumpsWithoutBoundsWaitInTheEmptyList) {
  KvScene* scene = KvCreateScene();
  KvClump* empty = KvCreateClump(0, 0);
  KvClump* bare = KvCreateClumpRecord(0);  // no vertex array at all
  KvClump* solid = cube({0, 0, 0});
  for (KvClump* k : {empty, bare, solid}) KvAddClumpToScene(scene, k);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_TRUE(inEmptyList(scene, empty));
  EXPECT_TRUE(inEmptyList(scene, bare));
  // A size key of -1 marks a node without bounds; keys of clumps with bounds are sums of squares
  // and cannot be negative.
  EXPECT_EQ(nodeOf(empty)->sizeKey, -1.0f);
  EXPECT_TRUE(nodeOf(empty)->flags & kKvNodeEmpty);
  // With a single clump to file, its leaf is the root itself, with no split or group above it.
  EXPECT_EQ(scene->root, nodeOf(solid));
  float interval[2];
  const KvV3d x = {1, 0, 0};
  EXPECT_EQ(KvProjectSceneNode(interval, nodeOf(empty), &x), 0);
  // Reads the raw code because KvGetError would report codes above 95 as 95.
  EXPECT_EQ(kvRawError, 98);
  KvTakeError();

  // A vertex alone does not file it; moving it as well does.
  KvAddClumpVertex(empty, 5, 0, 0);
  // Adding a vertex does not queue the node, so this filing passes it by although the clump now
  // has a point. Moving it puts it in the queue, and only then are its bounds taken again.
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_TRUE(inEmptyList(scene, empty));
  place(empty, {0, 0, 1});
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_FALSE(inEmptyList(scene, empty));
  EXPECT_TRUE(nodeOf(empty)->flags & kKvNodeFiled);
  EXPECT_FALSE(nodeOf(empty)->flags & kKvNodeEmpty);
  EXPECT_EQ(leavesOf(scene->root), (std::set<KvClump*>{empty, solid}));

  // Moving a bare clump takes it out of the empty list and back again.
  place(bare, {1, 1, 1});
  KvUpdateClumpTransforms(bare);
  EXPECT_TRUE(queued(scene, bare));
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  EXPECT_TRUE(inEmptyList(scene, bare));
  // Leaving the scene unlinks it.
  KvRemoveClumpFromScene(bare);
  // The other clump left the list when it was filed above, so the bare one was the last entry.
  EXPECT_EQ(scene->emptyList, nullptr);
  KvDestroyClump(bare);
  KvDestroyScene(scene);
}

TEST_F(SceneTest, FacingClumpsAreFiledAsCubesAboutTheirCentre) {
  KvScene* scene = KvCreateScene();
  KvClump* sprite = box({0, 0, 0}, {3, 4, 0});
  // Has to be set before the filing, which is when the bounds are taken.
  sprite->axisAlignment = 4;
  KvAddClumpToScene(scene, sprite);
  ASSERT_EQ(KvFileSceneNodes(scene), 1);
  const KvSceneNode* node = nodeOf(sprite);
  // The corners run from (0, 0, 0) to (3, 4, 0), so the centre is (1.5, 2, 0) and the diagonal 5.
  // A cube with edge 5 about that centre holds the sprite whichever way it turns: x runs from 1.5
  // - 2.5 = -1 to 4.
  const float want[2][3] = {{-1, -0.5f, -2.5f}, {4, 4.5f, 2.5f}};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(node->min[k], want[0][k], 1e-2);
    EXPECT_NEAR(node->max[k], want[1][k], 1e-2);
    EXPECT_NEAR(node->extents[k], 5.0f, 1e-2);
  }
  KvDestroyScene(scene);
}

// ---------------------------------------------------------------------------
// Lights and the light stamp
// ---------------------------------------------------------------------------

TEST_F(SceneTest, LightsMoveBetweenScenesAndListsByTheirState) {
  KvScene* home = KvGetDefaultScene();
  KvScene* scene = KvCreateScene();
  KvLight* light = KvCreateLight(kKvLightDirectional, 0, -1, 0, 1);
  ASSERT_EQ(home->onLights, light);
  KvClump* clump = cube({0, 0, 0});
  KvAddClumpToScene(scene, clump);
  // A clump sees only the lights of its own scene, and this light is still in the default one.
  EXPECT_EQ(KvGetClumpSceneLights(clump), nullptr);

  EXPECT_EQ(KvAddLightToScene(scene, light), scene);
  EXPECT_EQ(KvGetLightScene(light), scene);
  EXPECT_EQ(home->onLights, nullptr);
  EXPECT_EQ(KvGetClumpSceneLights(clump), light);
  KvSetLightState(light, kKvLightOff);
  EXPECT_EQ(scene->onLights, nullptr);
  EXPECT_EQ(scene->offLights, light);
  KvLight* second = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  KvAddLightToScene(scene, second);
  KvSetLightState(light, kKvLightOn);
  EXPECT_EQ(scene->onLights, light);  // joins at the head
  EXPECT_EQ(light->next, second);
  EXPECT_EQ(scene->offLights, nullptr);

  // A state word written directly does not leave the light linked twice.
  light->state = kKvLightOff;
  // The light is linked in the scene's on list while its state says off. Unlinking therefore
  // cannot go by the state; the checks below show that it left the list it was really in and
  // joined the off list of the new scene.
  KvAddLightToScene(home, light);
  EXPECT_EQ(scene->onLights, second);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(home->offLights, light);

  KvDestroyScene(scene);
  // The light was moved to the default scene, so destroying the other scene took only second and
  // this one is left to the test.
  KvDestroyLight(light);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneTest, TheLightStampRisesWithEveryChangeToTheLighting) {
  KvScene* scene = KvCreateScene();
  KvScene* other = KvCreateScene();
  KvLight* light = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  KvLight* dark = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  KvSetLightState(dark, kKvLightOff);
  KvClump* clump = cube({0, 0, 0});
  KvAddClumpToScene(scene, clump);
  struct Case {
    const char* name;
    std::function<void()> change;
    uint32_t scene, other;  // rise of each stamp
  };
  // The cases run in order and build on each other: each starts from the state the one before
  // left. A change raises the stamp only if it can alter the lighting, so colour changes to a dark
  // light count 0, while moving a lit one counts 1 in the scene it leaves and 1 in the scene it
  // joins.
  const Case cases[] = {
      {"a light switched on joins", [&] { KvAddLightToScene(scene, light); }, 1, 0},
      {"a light switched off joins", [&] { KvAddLightToScene(scene, dark); }, 0, 0},
      {"switched off", [&] { KvSetLightState(light, kKvLightOff); }, 1, 0},
      {"the same state again", [&] { KvSetLightState(light, kKvLightOff); }, 0, 0},
      {"colour while off", [&] { KvSetLightColor(light, 1, 1, 1); }, 0, 0},
      {"switched on", [&] { KvSetLightState(light, kKvLightOn); }, 1, 0},
      {"colour while on", [&] { KvSetLightColor(light, 0.5f, 0, 0); }, 1, 0},
      {"moved to another scene", [&] { KvAddLightToScene(other, light); }, 1, 1},
      {"depth cueing on", [&] { KvSetSceneDepthCueing(scene, 2); }, 0, 0},
      {"depth cueing off", [&] { KvSetSceneDepthCueing(scene, 1); }, 1, 0},
      {"depth-cue start", [&] { KvSetSceneDepthCueStart(scene, 5); }, 0, 0},
      {"a light made", [&] { KvAddLightToScene(scene, KvCreateLight(kKvLightPoint, 0, 0, 0, 1)); },
       1, 0},
      {"a switched-off light destroyed", [&] { KvDestroyLight(dark); }, 0, 0},
      {"a switched-on light destroyed", [&] { KvDestroyLight(light); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clump is in scene, so its stamp is that scene's. Only the differences are checked, which
    // makes the starting values irrelevant.
    const uint32_t before[2] = {KvGetClumpSceneLightStamp(clump), other->lightStamp};
    c.change();
    EXPECT_EQ(KvGetClumpSceneLightStamp(clump) - before[0], c.scene);
    EXPECT_EQ(other->lightStamp - before[1], c.other);
  }
  // A clump that moves forgets the stamp it saw.
  clump->lightStamp = scene->lightStamp;
  // The clump was just given the scene's current stamp, as if it had been lit. The stamp falls to
  // 0 when the transforms are updated, and since scene stamps start at 999999 and rise, 0 no
  // longer matches.
  place(clump, {1, 0, 0});
  KvUpdateClumpTransforms(clump);
  EXPECT_EQ(clump->lightStamp, 0u);
  KvDestroyScene(scene);
  KvDestroyScene(other);
  EXPECT_EQ(KvGetError(), 0);
}

}  // namespace
