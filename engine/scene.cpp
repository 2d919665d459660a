// Scenes: the scene and node records, moving clumps and lights between
// scenes, the light lists and stamp, and the filing of clump nodes into the
// spatial tree of oriented boxes that scene rendering walks back to front.
//
// A leaf node belongs to its clump for the clump's whole life. At any time it
// is in exactly one place: the scene's queue (pending), the tree (filed), the
// empty list (no bounds), or no scene (its clump is between scenes). Group
// and split nodes are made and freed by filing.
#include "engine/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/matrix.h"
#include "engine/vertex.h"

static KvFreeList* scenePool = nullptr;
static KvFreeList* nodePool = nullptr;
static KvScene* defaultScene = nullptr;
static KvScene* liveScenes = nullptr;

// Root clumps gathered before their transforms are brought up to date.
static KvClump** rootScratch = nullptr;
static int32_t rootScratchRoom = 0;

static constexpr uint32_t kInitialLightStamp = 999999;
// Two boxes may interpenetrate this far along an axis and still be separated.
static constexpr double kSplitTolerance = -0.01;

// ---------------------------------------------------------------------------
// The queue and the empty list
// ---------------------------------------------------------------------------

static bool resizeQueue(KvScene* scene, int32_t room) {
  if (room < 1) room = 1;
  if (room == scene->queueRoom) return true;
  void* grown = std::realloc(scene->queue, size_t(room) * sizeof(KvSceneNode*));
  if (!grown) {
    if (room < scene->queueRoom) return true;  // a shrink that fails keeps the larger array
    KvSetError(kKvErrorNoMemory, size_t(room) * sizeof(KvSceneNode*));
    return false;
  }
  scene->queue = static_cast<KvSceneNode**>(grown);
  scene->queueRoom = room;
  return true;
}

// The queue has room for every clump of the scene and a leaf is queued at
// most once, so appending never needs to grow it.
static void queueNode(KvScene* scene, KvSceneNode* node) {
  if (scene->queueCount >= scene->queueRoom && !resizeQueue(scene, scene->queueCount + 1)) return;
  scene->queue[scene->queueCount++] = node;
  node->flags &= ~kKvNodeFiled;
  node->parent = nullptr;
}

static void takeFromQueue(KvScene* scene, KvSceneNode* node) {
  for (int32_t i = 0; i < scene->queueCount; i++) {
    if (scene->queue[i] != node) continue;
    scene->queue[i] = scene->queue[--scene->queueCount];
    return;
  }
}

static void linkEmpty(KvScene* scene, KvSceneNode* node) {
  node->hanging = scene->emptyList;
  scene->emptyList = node;
  node->flags |= kKvNodeInEmptyList;
}

static void unlinkEmpty(KvScene* scene, KvSceneNode* node) {
  for (KvSceneNode** link = &scene->emptyList; *link; link = &(*link)->hanging) {
    if (*link != node) continue;
    *link = node->hanging;
    break;
  }
  node->hanging = nullptr;
  node->flags &= ~kKvNodeInEmptyList;
}

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

KvSceneNode* KvCreateSceneNode(KvScene* scene, uint32_t kind) {
  if (!nodePool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  auto* node = static_cast<KvSceneNode*>(KvAllocRecord(nodePool));
  if (!node) return nullptr;
  std::memset(static_cast<void*>(node), 0, sizeof *node);
  node->kind = kind;
  node->scene = scene;
  return node;
}

static void freeNode(KvSceneNode* node) {
  std::free(node->members);
  KvFreeRecord(nodePool, node);
}

void KvMarkSceneNodeBounds(KvSceneNode* node) { node->flags |= kKvNodeStaleBounds; }

// ---------------------------------------------------------------------------
// Taking nodes out of the tree
// ---------------------------------------------------------------------------

KvSceneNode* KvDissolveSceneTree(KvScene* scene, KvSceneNode* subtree) {
  if (!subtree) return nullptr;
  if (subtree->hanging) subtree->hanging = KvDissolveSceneTree(scene, subtree->hanging);
  switch (subtree->kind) {
    case kKvNodeLeaf:
      queueNode(scene, subtree);
      break;
    case kKvNodeGroup:
      if (subtree->memberCount > 0 && !subtree->members) {
        KvSetError(kKvErrorSceneNode);
        break;
      }
      for (int32_t i = 0; i < subtree->memberCount; i++)
        KvDissolveSceneTree(scene, subtree->members[i]);
      freeNode(subtree);
      break;
    case kKvNodeSplit:
      KvDissolveSceneTree(scene, subtree->positive);
      KvDissolveSceneTree(scene, subtree->negative);
      freeNode(subtree);
      break;
    default:
      KvSetError(kKvErrorSceneNode);
      break;
  }
  return nullptr;
}

// The field that holds node: its parent's hanging field, its split
// parent's child field, or the scene's root; 0 when none of them holds it.
static KvSceneNode** holderOf(KvScene* scene, KvSceneNode* node) {
  KvSceneNode* parent = node->parent;
  if (!parent) return scene->root == node ? &scene->root : nullptr;
  if (parent->hanging == node) return &parent->hanging;
  if (parent->kind == kKvNodeSplit) {
    if (parent->positive == node) return &parent->positive;
    if (parent->negative == node) return &parent->negative;
  }
  return nullptr;
}

// The node can leave its place without leaving a link to it behind: it is
// held where its parent link says, and a split parent can give its own
// place to the node's sibling.
static bool canTakeOut(KvScene* scene, KvSceneNode* node) {
  KvSceneNode** holder = holderOf(scene, node);
  if (!holder) return false;
  KvSceneNode* parent = node->parent;
  if (!parent || holder == &parent->hanging) return true;
  KvSceneNode* sibling = parent->positive == node ? parent->negative : parent->positive;
  return sibling && holderOf(scene, parent);
}

// A group that holds node among its members, every one of them present.
static bool holdsMember(const KvSceneNode* group, const KvSceneNode* node) {
  if (!group->members) return false;
  bool found = false;
  for (int32_t i = 0; i < group->memberCount; i++) {
    if (!group->members[i]) return false;
    if (group->members[i] == node) found = true;
  }
  return found;
}

static bool inGroup(const KvSceneNode* node) {
  const KvSceneNode* parent = node->parent;
  return parent && parent->hanging != node && parent->kind == kKvNodeGroup;
}

// A filed node can be unfiled: the tree around it is as filing left it.
static bool canUnfile(KvSceneNode* node) {
  KvScene* scene = node->scene;
  if (!scene || node->kind != kKvNodeLeaf) return false;
  if (!inGroup(node)) return canTakeOut(scene, node);
  return holdsMember(node->parent, node) && canTakeOut(scene, node->parent);
}

static void removeSplitChild(KvScene* scene, KvSceneNode* node) {
  KvSceneNode* split = node->parent;
  KvSceneNode* sibling = split->positive == node ? split->negative : split->positive;
  // A backdrop split's hanging subtree would go with the split: its nodes
  // are queued to be filed again.
  if (split->hanging) split->hanging = KvDissolveSceneTree(scene, split->hanging);
  KvSceneNode** holder = holderOf(scene, split);
  sibling->parent = split->parent;
  *holder = sibling;
  freeNode(split);
}

bool KvRemoveSplitChild(KvSceneNode* node) {
  KvSceneNode* split = node->parent;
  KvScene* scene = node->scene;
  if (!scene || !split || split->kind != kKvNodeSplit || split->hanging == node ||
      !canTakeOut(scene, node)) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  removeSplitChild(scene, node);
  return true;
}

// The node leaves its place and nothing takes it (a split parent gives its
// place to the node's sibling). canTakeOut has accepted it.
static void takeOut(KvScene* scene, KvSceneNode* node) {
  KvSceneNode* parent = node->parent;
  KvSceneNode** holder = holderOf(scene, node);
  if (parent && holder != &parent->hanging)
    removeSplitChild(scene, node);
  else
    *holder = nullptr;
}

bool KvUnfileSceneNode(KvSceneNode* node) {
  if (!(node->flags & kKvNodeFiled)) return true;
  if (!canUnfile(node)) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  KvScene* scene = node->scene;
  if (node->hanging) node->hanging = KvDissolveSceneTree(scene, node->hanging);
  if (inGroup(node)) {
    // The group goes, and its other members are filed again.
    KvSceneNode* group = node->parent;
    takeOut(scene, group);
    for (int32_t i = 0; i < group->memberCount; i++)
      if (group->members[i] != node) queueNode(scene, group->members[i]);
    freeNode(group);
  } else {
    takeOut(scene, node);
  }
  queueNode(scene, node);
  return true;
}

// The node can leave its scene: it waits in the queue or the empty list, or
// can be unfiled.
static bool canDetach(KvSceneNode* node) {
  if (!node->scene || node->kind != kKvNodeLeaf) return false;
  return (node->flags & kKvNodeInEmptyList) || !(node->flags & kKvNodeFiled) || canUnfile(node);
}

bool KvDetachSceneNode(KvSceneNode* node) {
  KvScene* scene = node->scene;
  if (!canDetach(node)) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  if (node->flags & kKvNodeInEmptyList) {
    unlinkEmpty(scene, node);
    queueNode(scene, node);
  } else {
    KvUnfileSceneNode(node);
  }
  takeFromQueue(scene, node);
  scene->flags |= kKvSceneRebuild;
  scene->clumpCount--;
  if (scene->clumpCount != 0) resizeQueue(scene, scene->clumpCount);
  node->scene = nullptr;
  return true;
}

void KvDestroySceneNode(KvSceneNode* node) {
  if (node->kind == kKvNodeLeaf && node->scene && !KvDetachSceneNode(node)) {
    // The tree does not give the node up: what can be reached of it is
    // taken down, to be filed afresh, so that nothing drawn or walked keeps
    // a link to the record that is about to go.
    KvScene* scene = node->scene;
    scene->root = KvDissolveSceneTree(scene, scene->root);
    node->flags &= ~kKvNodeFiled;
    node->hanging = nullptr;
    KvDetachSceneNode(node);
  }
  if (node->kind == kKvNodeLeaf && node->clump && node->clump->sceneNode == node)
    node->clump->sceneNode = nullptr;
  freeNode(node);
}

// ---------------------------------------------------------------------------
// Moving clumps between scenes
// ---------------------------------------------------------------------------

static KvScene* sceneOf(const KvClump* clump) {
  return clump->sceneNode ? clump->sceneNode->scene : nullptr;
}

// Every node of the clump's tree that is in a scene can leave it.
static bool treeCanLeave(KvClump* clump) {
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!treeCanLeave(child)) return false;
  KvSceneNode* node = clump->sceneNode;
  return !node || !node->scene || canDetach(node);
}

static KvScene* moveTree(KvScene* scene, KvClump* clump) {
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!moveTree(scene, child)) return nullptr;
  KvSceneNode* node = clump->sceneNode;
  bool made = false;
  if (node && node->scene) {
    if (!KvDetachSceneNode(node)) return nullptr;
  } else if (!node) {
    node = KvCreateSceneNode(nullptr, kKvNodeLeaf);
    if (!node) return nullptr;
    node->flags =
        kKvNodeStaleBounds | ((clump->flags & kKvClumpBackdrop) ? uint32_t(kKvNodeBackdrop) : 0u);
    node->clump = clump;
    clump->sceneNode = node;
    made = true;
  }
  scene->clumpCount++;
  if (!resizeQueue(scene, scene->clumpCount)) {
    scene->clumpCount--;
    if (made) {
      clump->sceneNode = nullptr;
      freeNode(node);
    }
    return nullptr;
  }
  node->scene = scene;
  queueNode(scene, node);
  clump->lightStamp = 0;  // lit afresh in its new scene
  return scene;
}

// A tree whose nodes cannot all leave their scene stays where it is, so
// that its clumps keep sharing one scene.
KvScene* KvMoveClumpTreeToScene(KvScene* scene, KvClump* clump) {
  if (!treeCanLeave(clump)) {
    KvSetError(kKvErrorSceneNode);
    return nullptr;
  }
  return moveTree(scene, clump);
}

static bool removeTree(KvClump* clump) {
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!removeTree(child)) return false;
  KvSceneNode* node = clump->sceneNode;
  return !node || !node->scene || KvDetachSceneNode(node);
}

bool KvRemoveClumpTreeFromScene(KvClump* clump) {
  if (!treeCanLeave(clump)) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  return removeTree(clump);
}

KvScene* KvAddClumpToScene(KvScene* scene, KvClump* clump) {
  if (!kvPresent(scene, clump)) return nullptr;
  if (clump->parent) {
    KvSetError(kKvErrorClumpHasParent);
    return nullptr;
  }
  return KvMoveClumpTreeToScene(scene, clump);
}

KvClump* KvRemoveClumpFromScene(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  if (sceneOf(clump) == defaultScene) {
    KvSetError(kKvErrorDefaultScene);
    return nullptr;
  }
  if (clump->parent) {
    KvSetError(kKvErrorClumpHasParent);
    return nullptr;
  }
  if (!KvRemoveClumpTreeFromScene(clump)) return nullptr;
  return KvMoveClumpTreeToScene(defaultScene, clump) ? clump : nullptr;
}

KvScene* KvGetClumpScene(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  return sceneOf(clump);
}

// ---------------------------------------------------------------------------
// What the clump code asks of scenes
// ---------------------------------------------------------------------------

int32_t kvMoveClumpTreeToSceneOf(KvClump* clump, KvClump* sceneOfClump) {
  KvScene* scene = sceneOfClump ? sceneOf(sceneOfClump) : defaultScene;
  if (!scene) {
    KvSetError(sceneOfClump ? kKvErrorSceneNode : kKvErrorNotOpen);
    return 0;
  }
  return KvMoveClumpTreeToScene(scene, clump) ? 1 : 0;
}

// A node of the empty list is queued; a filed node is unfiled (and so
// queued); a queued node stays where it is. false (error 98) when the node
// cannot be unfiled.
static bool requeueNode(KvSceneNode* node) {
  if (!(node->flags & kKvNodeInEmptyList)) return KvUnfileSceneNode(node);
  unlinkEmpty(node->scene, node);
  queueNode(node->scene, node);
  return true;
}

void KvNoteClumpMoved(KvClump* clump) {
  KvSceneNode* node = clump->sceneNode;
  if (node && node->scene) requeueNode(node);
}

void kvMarkClumpSceneBounds(KvClump* clump) {
  if (clump->sceneNode) KvMarkSceneNodeBounds(clump->sceneNode);
}

void KvSetClumpNodeBackdrop(KvClump* clump, int32_t on) {
  KvSceneNode* node = clump->sceneNode;
  if (!node) {
    KvSetError(kKvErrorSceneNode);
    return;
  }
  if (!node->scene) {
    KvSetError(kKvErrorSceneNode);
  } else if (!requeueNode(node)) {
    return;
  }
  if (on)
    node->flags |= kKvNodeBackdrop;
  else
    node->flags &= ~kKvNodeBackdrop;
}

void kvRemoveClumpSceneNode(KvClump* clump) {
  kvForgetSnapshotClump(clump);
  if (KvSceneNode* node = clump->sceneNode) KvDestroySceneNode(node);
}

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

// The clump's world matrix when the node is a leaf whose matrix is not
// known to be the identity; else 0 (the box is in world space).
static KvMatrix* worldOf(const KvSceneNode* node) {
  if (node->kind != kKvNodeLeaf || !node->clump || node->clump->world.identity) return nullptr;
  return &node->clump->world;
}

static float coordinate(const KvV3d& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

static double dot3(const KvV3d& a, const float* b) {
  return double(a.x) * b[0] + double(a.y) * b[1] + double(a.z) * b[2];
}

static void setExtents(KvSceneNode* node) {
  for (int k = 0; k < 3; k++) node->extents[k] = node->max[k] - node->min[k];
}

static void setSizeKey(KvSceneNode* node, const KvMatrix* world) {
  KvV3d e = {node->extents[0], node->extents[1], node->extents[2]};
  if (world) KvTransformVector(&e, world);
  node->sizeKey = float(double(e.x) * e.x + double(e.y) * e.y + double(e.z) * e.z);
}

void KvComputeSceneNodeBounds(KvSceneNode* leaf) {
  KvClump* clump = leaf->clump;
  if (!clump->vertices || KvGetVertexCount(clump->vertices) == 0 || !clump->drawable) {
    leaf->flags |= kKvNodeEmpty;
    leaf->sizeKey = -1.0f;
    return;
  }
  const KvVertex* corners = KvGetVertexSlots(clump->vertices);
  for (int k = 0; k < 3; k++) leaf->min[k] = leaf->max[k] = coordinate(corners[0].position, k);
  for (int s = 1; s < kKvCornerSlots; s++)
    for (int k = 0; k < 3; k++) {
      const float v = coordinate(corners[s].position, k);
      leaf->min[k] = std::min(leaf->min[k], v);
      leaf->max[k] = std::max(leaf->max[k], v);
    }
  setExtents(leaf);
  if (clump->axisAlignment >= 2 && clump->axisAlignment <= 4) {
    // Turned to face the camera, the clump stays inside the cube whose side
    // is the box's diagonal.
    const float squared = float(double(leaf->extents[0]) * leaf->extents[0] +
                                double(leaf->extents[1]) * leaf->extents[1] +
                                double(leaf->extents[2]) * leaf->extents[2]);
    const float side = KvSqrt(&squared);
    for (int k = 0; k < 3; k++) {
      const double centre = (double(leaf->min[k]) + leaf->max[k]) / 2;
      leaf->min[k] = float(centre - side / 2.0);
      leaf->max[k] = float(centre + side / 2.0);
      leaf->extents[k] = side;
    }
  }
  leaf->flags &= ~kKvNodeEmpty;
  setSizeKey(leaf, worldOf(leaf));
}

int32_t KvProjectSceneNode(float interval[2], const KvSceneNode* node, const KvV3d* axis) {
  if ((node->flags & kKvNodeEmpty) || node->kind == 0) {
    KvSetError(kKvErrorSceneNode);
    interval[0] = interval[1] = 0.0f;
    return 0;
  }
  double coefficient[3] = {axis->x, axis->y, axis->z};
  double low = 0.0, high = 0.0;
  if (const KvMatrix* world = worldOf(node)) {
    for (int k = 0; k < 3; k++) coefficient[k] = dot3(*axis, world->m[k]);
    low = high = dot3(*axis, world->m[3]);
  }
  for (int k = 0; k < 3; k++) {
    const double c = coefficient[k];
    if (c >= 0.0) {
      low += node->min[k] * c;
      high += node->max[k] * c;
    } else {
      low += node->max[k] * c;
      high += node->min[k] * c;
    }
  }
  interval[0] = float(low);
  interval[1] = float(high);
  return 1;
}

static constexpr KvV3d kWorldAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The world box covering the nodes' projections.
static void coverNodes(KvSceneNode* node, const KvSceneNode* const* parts, int32_t count) {
  float min[3], max[3];
  for (int k = 0; k < 3; k++) {
    for (int32_t i = 0; i < count; i++) {
      float interval[2];
      KvProjectSceneNode(interval, parts[i], &kWorldAxes[k]);
      if (i == 0 || interval[0] < min[k]) min[k] = interval[0];
      if (i == 0 || interval[1] > max[k]) max[k] = interval[1];
    }
  }
  // Written last: node may be one of the parts.
  for (int k = 0; k < 3; k++) {
    node->min[k] = min[k];
    node->max[k] = max[k];
  }
  setExtents(node);
  setSizeKey(node, nullptr);
}

void KvComputeGroupBounds(KvSceneNode* group) {
  coverNodes(group, group->members, group->memberCount);
}

void KvComputeSplitBounds(KvSceneNode* split, const KvSceneNode* a, const KvSceneNode* b) {
  const KvSceneNode* parts[2] = {a, b};
  coverNodes(split, parts, 2);
}

// ---------------------------------------------------------------------------
// The separating-axis test
// ---------------------------------------------------------------------------

// A leaf with a world matrix keeps its inverse current for the test.
static void refreshInverse(KvSceneNode* node) {
  KvMatrix* world = worldOf(node);
  if (!world || !world->changed) return;
  KvMatrixInvert(world, &node->clump->inverseWorld);
  world->changed = 0;
}

// The centre of b's box lies inside a's box (minimum <= c < maximum).
static bool centreInside(const KvSceneNode* a, const KvSceneNode* b) {
  KvV3d c = {float((double(b->min[0]) + b->max[0]) / 2), float((double(b->min[1]) + b->max[1]) / 2),
             float((double(b->min[2]) + b->max[2]) / 2)};
  if (const KvMatrix* world = worldOf(b)) KvTransformPoint(&c, world);
  if (worldOf(a)) KvTransformPoint(&c, &a->clump->inverseWorld);
  const float p[3] = {c.x, c.y, c.z};
  for (int k = 0; k < 3; k++)
    if (!(a->min[k] <= p[k] && p[k] < a->max[k])) return false;
  return true;
}

// The node's box axes in world space: the columns of the inverse world
// matrix, normalised (the normals of the box's faces), or the world axes.
// false for an axis of zero length.
static void nodeAxes(const KvSceneNode* node, KvV3d axes[3], bool usable[3]) {
  if (!worldOf(node)) {
    for (int k = 0; k < 3; k++) {
      axes[k] = kWorldAxes[k];
      usable[k] = true;
    }
    return;
  }
  const KvMatrix& inverse = node->clump->inverseWorld;
  for (int k = 0; k < 3; k++) {
    const KvV3d column = {inverse.m[0][k], inverse.m[1][k], inverse.m[2][k]};
    usable[k] = KvNormalize(&axes[k], &column) > 0.0f;
  }
}

// Tests one axis; a result other than overlap fills the plane.
static int32_t separateAlong(const KvV3d& axis, const KvSceneNode* a, const KvSceneNode* b,
                             KvSplitPlane* split) {
  float ia[2], ib[2];
  KvProjectSceneNode(ia, a, &axis);
  KvProjectSceneNode(ib, b, &axis);
  if (double(ia[0]) - ib[1] > kSplitTolerance) {
    *split = {axis, ia[0], ib[1]};
    return kKvNodeAPositive;
  }
  if (double(ib[0]) - ia[1] > kSplitTolerance) {
    *split = {axis, ib[0], ia[1]};
    return kKvNodeBPositive;
  }
  return kKvNodesOverlap;
}

int32_t KvClassifySceneNodes(KvSplitPlane* split, KvSceneNode* a, KvSceneNode* b) {
  refreshInverse(a);
  refreshInverse(b);
  if (centreInside(a, b) || centreInside(b, a)) return kKvNodesOverlap;
  KvV3d axesA[3], axesB[3];
  bool usableA[3], usableB[3];
  nodeAxes(a, axesA, usableA);
  for (int i = 0; i < 3; i++) {
    if (!usableA[i]) continue;
    const int32_t r = separateAlong(axesA[i], a, b, split);
    if (r != kKvNodesOverlap) return r;
  }
  // Two world-aligned boxes are separated on the world axes or not at all.
  if (!worldOf(a) && !worldOf(b)) return kKvNodesOverlap;
  nodeAxes(b, axesB, usableB);
  for (int j = 0; j < 3; j++) {
    if (!usableB[j]) continue;
    const int32_t r = separateAlong(axesB[j], a, b, split);
    if (r != kKvNodesOverlap) return r;
  }
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      if (!usableA[i] || !usableB[j]) continue;
      KvV3d cross, axis;
      KvComputeCrossProduct(&axesA[i], &axesB[j], &cross);
      if (!(KvNormalize(&axis, &cross) > 0.0f)) continue;
      const int32_t r = separateAlong(axis, a, b, split);
      if (r != kKvNodesOverlap) return r;
    }
  }
  return kKvNodesOverlap;
}

// ---------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------

// 0 (error 98) for a subtree of no known kind.
static KvSceneNode* insertInto(KvSceneNode* tree, KvSceneNode* node) {
  switch (tree ? tree->kind : 0) {
    case kKvNodeSplit:
      return KvInsertIntoSplit(tree, node);
    case kKvNodeLeaf:
    case kKvNodeGroup:
      return KvInsertSceneNode(tree, node);
    default:
      KvSetError(kKvErrorSceneNode);
      return nullptr;
  }
}

// A new split in tree's place with tree and node on either side.
static KvSceneNode* splitNodes(KvSceneNode* tree, KvSceneNode* node, const KvSplitPlane& plane,
                               bool treePositive) {
  KvSceneNode* split = KvCreateSceneNode(tree->scene, kKvNodeSplit);
  if (!split) return nullptr;
  split->axis = plane.axis;
  split->positiveStart = plane.positiveStart;
  split->negativeEnd = plane.negativeEnd;
  split->positive = treePositive ? tree : node;
  split->negative = treePositive ? node : tree;
  split->parent = tree->parent;
  tree->parent = split;
  node->parent = split;
  KvComputeSplitBounds(split, tree, node);
  if (tree->flags & node->flags & kKvNodeBackdrop) split->flags |= kKvNodeBackdrop;
  return split;
}

// The node goes into the backdrop's hanging subtree; false when that fails.
static bool hangUnder(KvSceneNode* backdrop, KvSceneNode* node) {
  if (!backdrop->hanging) {
    backdrop->hanging = node;
    node->parent = backdrop;
    return true;
  }
  KvSceneNode* result = insertInto(backdrop->hanging, node);
  if (!result) return false;
  backdrop->hanging = result;
  return true;
}

KvSceneNode* KvInsertSceneNode(KvSceneNode* tree, KvSceneNode* node) {
  KvSplitPlane plane;
  const int32_t r = KvClassifySceneNodes(&plane, tree, node);
  if (r != kKvNodesOverlap) return splitNodes(tree, node, plane, r == kKvNodeAPositive);
  if (tree->flags & kKvNodeBackdrop) return hangUnder(tree, node) ? tree : nullptr;
  if (node->flags & kKvNodeBackdrop) {
    node->parent = tree->parent;
    node->hanging = tree;
    tree->parent = node;
    return node;
  }
  KvSceneNode* group = tree;
  if (tree->kind == kKvNodeLeaf) {
    group = KvCreateSceneNode(tree->scene, kKvNodeGroup);
    if (!group) return nullptr;
    group->members = static_cast<KvSceneNode**>(std::malloc(2 * sizeof(KvSceneNode*)));
    if (!group->members) {
      KvSetError(kKvErrorNoMemory);
      freeNode(group);
      return nullptr;
    }
    group->members[0] = tree;
    group->memberCount = 1;
    group->parent = tree->parent;
    tree->parent = group;
    tree->flags |= kKvNodeOverlap;
  } else {
    void* grown =
        std::realloc(group->members, size_t(group->memberCount + 1) * sizeof(KvSceneNode*));
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return nullptr;
    }
    group->members = static_cast<KvSceneNode**>(grown);
  }
  group->members[group->memberCount++] = node;
  node->parent = group;
  node->flags |= kKvNodeOverlap;
  KvComputeGroupBounds(group);
  return group;
}

// Files a node that reaches across the split's gap.
static KvSceneNode* insertStraddling(KvSceneNode* split, KvSceneNode* node) {
  KvScene* scene = node->scene;
  if (split->flags & kKvNodeBackdrop) return hangUnder(split, node) ? split : nullptr;
  if (!(scene->flags & kKvSceneBuilding)) {
    // The tree no longer fits what is in it: it is built afresh.
    scene->flags |= kKvSceneRebuild;
    return split;
  }
  KvSplitPlane plane;
  const int32_t r = KvClassifySceneNodes(&plane, split, node);
  if (r != kKvNodesOverlap) return splitNodes(split, node, plane, r == kKvNodeAPositive);
  for (KvSceneNode* child : {split->positive, split->negative}) {
    if ((child->flags & kKvNodeBackdrop) &&
        KvClassifySceneNodes(&plane, child, node) == kKvNodesOverlap)
      return hangUnder(child, node) ? split : nullptr;
  }
  KvSceneNode* result = insertInto(split->positive, node);
  if (!result) return nullptr;
  split->positive = result;
  KvComputeSplitBounds(split, split, node);
  node->flags |= kKvNodeOverlap;
  split->flags |= kKvNodeOverlap;
  scene->flags |= kKvSceneOverlaps;
  return split;
}

KvSceneNode* KvInsertIntoSplit(KvSceneNode* split, KvSceneNode* node) {
  if (!split->positive || !split->negative) {
    KvSetError(kKvErrorSceneNode);
    return nullptr;
  }
  float interval[2];
  KvProjectSceneNode(interval, node, &split->axis);
  const double lo = interval[0], hi = interval[1];
  const double p = split->positiveStart, q = split->negativeEnd;
  bool positive;
  if (hi < q) {
    positive = false;
  } else if (lo > p) {
    positive = true;
  } else if (lo + hi >= p + q && lo > q) {
    split->positiveStart = float(lo);
    positive = true;
  } else if (lo + hi < p + q && hi < p) {
    split->negativeEnd = float(hi);
    positive = false;
  } else {
    return insertStraddling(split, node);
  }
  KvSceneNode*& child = positive ? split->positive : split->negative;
  KvSceneNode* result = insertInto(child, node);
  if (!result) return nullptr;
  child = result;
  KvComputeSplitBounds(split, split, node);
  return split;
}

// ---------------------------------------------------------------------------
// Filing
// ---------------------------------------------------------------------------

// Gathers the root clump of each leaf of the scene into the scratch array:
// the tree's leaves (a group's members last first; a split's positive child,
// then its negative child; then a backdrop's hanging subtree), then the
// queued nodes, then the empty list. The count gathered, or -1 (error 3, or
// 98 for a node of the wrong kind).
static int32_t gatherSceneRoots(KvScene* scene) {
  if (rootScratchRoom < scene->clumpCount) {
    void* grown = std::realloc(rootScratch, size_t(scene->clumpCount) * sizeof(KvClump*));
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return -1;
    }
    rootScratch = static_cast<KvClump**>(grown);
    rootScratchRoom = scene->clumpCount;
  }
  int32_t count = 0;
  auto gather = [&count](KvSceneNode* leaf) {
    if (leaf->kind != kKvNodeLeaf || !leaf->clump) {
      KvSetError(kKvErrorSceneNode);
      return false;
    }
    KvClump* clump = leaf->clump;
    while (clump->parent) clump = clump->parent;
    if (count < rootScratchRoom) rootScratch[count++] = clump;
    return true;
  };
  if (!kvVisitSceneLeaves(scene->root, true, gather)) return -1;
  for (int32_t i = 0; i < scene->queueCount; i++)
    if (!gather(scene->queue[i])) return -1;
  for (KvSceneNode* node = scene->emptyList; node; node = node->hanging)
    if (!gather(node)) return -1;
  return count;
}

// Brings every clump's world matrix up to date; a clump that moved is queued
// again. The roots are gathered first, since moving unfiles nodes and
// reshapes the tree.
static bool updateSceneTransforms(KvScene* scene) {
  const int32_t count = gatherSceneRoots(scene);
  if (count < 0) return false;
  for (int32_t i = 0; i < count; i++) KvUpdateChangedTransforms(rootScratch[i]);
  return true;
}

// A NaN key sorts first, so that the order stays a strict weak order.
static float sortKey(const KvSceneNode* node) {
  return std::isnan(node->sizeKey) ? -INFINITY : node->sizeKey;
}

// Bounds and size keys of the queued nodes, then the queue sorted by size.
// false (error 98, nothing filed) for a queued node that is not a leaf of a
// clump: it stays queued with the others.
static bool prepareQueue(KvScene* scene) {
  for (int32_t i = 0; i < scene->queueCount; i++) {
    KvSceneNode* node = scene->queue[i];
    if (node->kind != kKvNodeLeaf || !node->clump) {
      KvSetError(kKvErrorSceneNode);
      return false;
    }
  }
  for (int32_t i = 0; i < scene->queueCount; i++) {
    KvSceneNode* node = scene->queue[i];
    if ((node->flags & kKvNodeStaleBounds) || !(node->flags & kKvNodeEmpty)) {
      KvComputeSceneNodeBounds(node);
      node->flags &= ~kKvNodeStaleBounds;
    }
  }
  std::sort(scene->queue, scene->queue + scene->queueCount,
            [](const KvSceneNode* a, const KvSceneNode* b) { return sortKey(a) < sortKey(b); });
  return true;
}

int32_t KvFileSceneNodes(KvScene* scene) {
  if (!kvPresent(scene)) return 0;
  if (scene->clumpCount > 0 && !updateSceneTransforms(scene)) return 0;
  if (scene->queueCount == 0 && !(scene->flags & kKvSceneRebuild)) {
    scene->flags &= ~(kKvSceneRebuild | kKvSceneBuilding);
    return 1;
  }
  if (scene->flags & kKvSceneRebuild) {
    scene->root = KvDissolveSceneTree(scene, scene->root);
    scene->flags |= kKvSceneBuilding;
  } else if (scene->root && (scene->flags & kKvSceneOverlaps)) {
    scene->root = KvDissolveSceneTree(scene, scene->root);
    scene->flags &= ~kKvSceneOverlaps;
    scene->flags |= kKvSceneBuilding;
  } else if (!scene->root) {
    scene->flags |= kKvSceneBuilding;
  }
  bool again = true;
  while (again) {
    again = false;
    if (!prepareQueue(scene)) {
      scene->flags &= ~kKvSceneBuilding;
      return 0;
    }
    // Largest first, so that big objects form the upper splits.
    while (scene->queueCount > 0) {
      KvSceneNode* node = scene->queue[--scene->queueCount];
      node->parent = nullptr;
      node->flags &= ~kKvNodeFrameMarks;
      if (node->flags & kKvNodeEmpty) {
        linkEmpty(scene, node);
        continue;
      }
      if (!scene->root) {
        scene->root = node;
      } else {
        KvSceneNode* root = insertInto(scene->root, node);
        if (!root) {
          // Out of records, or a subtree of no known kind: the node waits
          // for the next filing.
          queueNode(scene, node);
          scene->flags &= ~kKvSceneBuilding;
          return 0;
        }
        scene->root = root;
      }
      if (!(scene->flags & kKvSceneBuilding) && (scene->flags & kKvSceneRebuild)) {
        // An incremental insertion straddled a split: file everything afresh.
        queueNode(scene, node);
        scene->root = KvDissolveSceneTree(scene, scene->root);
        scene->flags |= kKvSceneBuilding;
        again = true;
        break;
      }
      node->flags |= kKvNodeFiled;
    }
  }
  scene->flags &= ~(kKvSceneRebuild | kKvSceneBuilding);
  return 1;
}

// ---------------------------------------------------------------------------
// Light lists and the light stamp
// ---------------------------------------------------------------------------

void KvBumpSceneLightStamp(KvScene* scene) { scene->lightStamp++; }

static KvLight** lightListFor(KvScene* scene, uint32_t state) {
  return state == kKvLightOn ? &scene->onLights : &scene->offLights;
}

static bool unlinkLight(KvLight** list, KvLight* light) {
  for (KvLight** link = list; *link; link = &(*link)->next) {
    if (*link != light) continue;
    *link = light->next;
    light->next = nullptr;
    return true;
  }
  return false;
}

// Takes the light out of its scene's lists. The list its state names is
// searched first; the other one too, so that a state word written directly
// cannot leave the light linked twice. True when it was in the on-list.
static bool unlinkFromScene(KvLight* light) {
  KvScene* scene = light->scene;
  const bool on = light->state == kKvLightOn;
  if (unlinkLight(lightListFor(scene, light->state), light)) return on;
  if (unlinkLight(on ? &scene->offLights : &scene->onLights, light)) return !on;
  return false;
}

static void linkLight(KvScene* scene, KvLight* light) {
  KvLight** list = lightListFor(scene, light->state);
  light->next = *list;
  *list = light;
  light->scene = scene;
  if (light->state == kKvLightOn) KvBumpSceneLightStamp(scene);
}

KvScene* KvAddLightToScene(KvScene* scene, KvLight* light) {
  if (!kvPresent(scene, light)) return nullptr;
  if (light->scene && unlinkFromScene(light)) KvBumpSceneLightStamp(light->scene);
  linkLight(scene, light);
  return scene;
}

void KvUpdateLightList(KvLight* light) {
  KvScene* scene = light->scene;
  if (!scene) return;
  unlinkFromScene(light);
  linkLight(scene, light);
  if (light->state != kKvLightOn) KvBumpSceneLightStamp(scene);
}

void KvRemoveLightFromScene(KvLight* light) {
  KvScene* scene = light->scene;
  if (!scene) return;
  if (unlinkFromScene(light)) KvBumpSceneLightStamp(scene);
  light->scene = nullptr;
}

KvScene* KvGetLightScene(KvLight* light) {
  if (!kvPresent(light)) return nullptr;
  return light->scene;
}

KvLight* KvGetClumpSceneLights(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  KvScene* scene = sceneOf(clump);
  return scene ? scene->onLights : nullptr;
}

uint32_t KvGetClumpSceneLightStamp(KvClump* clump) {
  if (!kvPresent(clump)) return kInitialLightStamp;
  KvScene* scene = sceneOf(clump);
  return scene ? scene->lightStamp : kInitialLightStamp;
}

// ---------------------------------------------------------------------------
// Scene settings
// ---------------------------------------------------------------------------

int32_t KvSetSceneDepthCueing(KvScene* scene, uint32_t mode) {
  if (!kvPresent(scene)) return 0;
  if (scene->depthCueMode == kKvDepthCueOn && mode == kKvDepthCueOff) KvBumpSceneLightStamp(scene);
  scene->depthCueMode = mode;
  return 1;
}

int32_t KvSetSceneDepthCueStart(KvScene* scene, float distance) {
  if (!kvPresent(scene)) return 0;
  scene->depthCueStart = distance;
  return 1;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

KvScene* KvCreateScene() {
  if (!scenePool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  auto* scene = static_cast<KvScene*>(KvAllocRecord(scenePool));
  if (!scene) return nullptr;
  std::memset(static_cast<void*>(scene), 0, sizeof *scene);
  scene->queue = static_cast<KvSceneNode**>(std::malloc(sizeof(KvSceneNode*)));
  if (!scene->queue) {
    KvSetError(kKvErrorNoMemory);
    KvFreeRecord(scenePool, scene);
    return nullptr;
  }
  scene->queueRoom = 1;
  scene->lightStamp = kInitialLightStamp;
  scene->depthCueMode = kKvDepthCueOff;
  scene->depthCueStart = 1.0f;
  scene->nextScene = liveScenes;
  liveScenes = scene;
  return scene;
}

void KvDestroySceneLights(KvScene* scene) {
  while (scene->offLights) KvDestroyLight(scene->offLights);
  while (scene->onLights) KvDestroyLight(scene->onLights);
}

// Frees the clump of a node that the scene is taking down with it; false
// for a node that is not a leaf.
static bool freeNodeClump(KvSceneNode* node) {
  if (node->kind != kKvNodeLeaf || !node->clump) {
    KvSetError(kKvErrorSceneNode);
    freeNode(node);
    return false;
  }
  node->clump->sceneNode = nullptr;
  KvFreeClump(node->clump);
  freeNode(node);
  return true;
}

// Lights, tree, clumps with their nodes, queue and record.
static bool teardownScene(KvScene* scene) {
  KvDestroySceneLights(scene);
  scene->root = KvDissolveSceneTree(scene, scene->root);
  bool consistent = true;
  while (scene->queueCount > 0)
    if (!freeNodeClump(scene->queue[--scene->queueCount])) consistent = false;
  while (KvSceneNode* node = scene->emptyList) {
    scene->emptyList = node->hanging;
    if (!freeNodeClump(node)) consistent = false;
  }
  std::free(scene->queue);
  for (KvScene** link = &liveScenes; *link; link = &(*link)->nextScene)
    if (*link == scene) {
      *link = scene->nextScene;
      break;
    }
  KvFreeRecord(scenePool, scene);
  return consistent;
}

int32_t KvDestroyScene(KvScene* scene) {
  if (!kvPresent(scene)) return 0;
  if (scene == defaultScene) {
    KvSetError(kKvErrorDefaultScene);
    return 0;
  }
  return teardownScene(scene) ? 1 : 0;
}

KvScene* KvGetDefaultScene() { return defaultScene; }

static void destroyClump(KvClump* clump) { KvDestroyClump(clump); }

void KvDestroySceneClumps(KvScene* scene) { KvForAllSceneClumps(scene, destroyClump); }

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenScenes() {
  liveScenes = nullptr;
  defaultScene = nullptr;
  scenePool = KvCreateFreeList("scenelist", int32_t(sizeof(KvScene)));
  nodePool = KvCreateFreeList("scenenodelist", int32_t(sizeof(KvSceneNode)));
  if (!scenePool || !nodePool) return 0;
  defaultScene = KvCreateScene();
  return defaultScene ? 1 : 0;
}

int32_t KvCloseScenes() {
  // Scenes the caller left behind go first, then the default scene.
  for (;;) {
    KvScene* scene = liveScenes;
    while (scene && scene == defaultScene) scene = scene->nextScene;
    if (!scene) break;
    teardownScene(scene);
  }
  if (defaultScene) teardownScene(defaultScene);
  defaultScene = nullptr;
  liveScenes = nullptr;
  std::free(rootScratch);
  rootScratch = nullptr;
  rootScratchRoom = 0;
  KvDestroyFreeList(scenePool);
  KvDestroyFreeList(nodePool);
  scenePool = nodePool = nullptr;
  return 1;
}
