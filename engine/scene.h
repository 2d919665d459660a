// The scene and scene-node records and the engine-internal scene operations:
// the pending queue, the empty list and the spatial tree that scene
// rendering and picking walk.
#pragma once

#include "engine/kv.h"

// Scene flags.
enum : uint32_t {
  kKvSceneRebuild = 1,   // a node left, or an insertion straddled: rebuild the whole tree
  kKvSceneBuilding = 2,  // the current filing builds the tree afresh
  kKvSceneOverlaps = 4,  // the tree holds overlap groups: the next filing with work rebuilds it
};

// Node flags.
enum : uint32_t {
  kKvNodeFiled = 1,
  kKvNodeStaleBounds = 2,
  kKvNodeBackdrop = 4,  // the clump's render flag bit 0; a split when both children are
  kKvNodeEmpty = 8,     // no bounds
  kKvNodeOverlap = 16,
  // Drawing marks of the current frame.
  kKvNodeDepthTested = 32,
  kKvNodeGroupFirst = 64,
  kKvNodeGroupLast = 128,
  kKvNodeFrameMarks = kKvNodeOverlap | kKvNodeDepthTested | kKvNodeGroupFirst | kKvNodeGroupLast,
  // The node is linked in its scene's empty list (through hanging).
  kKvNodeInEmptyList = 0x100,
};

// Node kinds.
enum : uint32_t { kKvNodeLeaf = 1, kKvNodeGroup = 2, kKvNodeSplit = 3 };

struct KvSceneNode {
  uint32_t flags;
  // While the node opens a depth group: the group's depth extent and screen
  // rectangles. The last member of a group points at the opening node.
  float groupDepthMin, groupDepthMax;
  KvMetaRect* groupRects;
  KvSceneNode* group;
  // A backdrop's subtree of the nodes overlapping it, drawn after it; for a
  // node in the empty list, the next node of that list.
  KvSceneNode* hanging;
  KvSceneNode* parent;
  KvScene* scene;
  // In the clump's model space for a leaf, in world space for inner nodes.
  float min[3], max[3];
  float extents[3];
  float sizeKey;  // squared world length of the extents; -1 when empty
  uint32_t kind;
  // Leaf.
  KvClump* clump;
  // Group.
  int32_t memberCount;
  KvSceneNode** members;  // heap array of leaves
  // Split: the children lie on either side of a plane across the unit axis;
  // the positive child's interval along it starts at positiveStart and the
  // negative child's ends at negativeEnd (plain values, not negated).
  uint32_t visited;  // bit 0 while the second child is walked
  KvV3d axis;
  float positiveStart, negativeEnd;
  KvSceneNode* positive;
  KvSceneNode* negative;
};

struct KvScene {
  uint32_t flags;
  KvSceneNode* root;
  KvSceneNode* emptyList;
  // The pending nodes; during a render or pick, the draw list. Its room is
  // the clump count (at least 1).
  KvSceneNode** queue;
  int32_t queueRoom;
  KvLight* offLights;
  KvLight* onLights;
  uint32_t lightStamp;  // raised whenever the scene's lighting may have changed
  int32_t queueCount;
  int32_t clumpCount;
  uint32_t depthCueMode;  // 1 off, 2 on
  float depthCueStart;
  KvScene* nextScene;  // every scene alive, so that engine close finds them
};

// A splitting plane found by the separating-axis test.
struct KvSplitPlane {
  KvV3d axis;
  float positiveStart, negativeEnd;
};

// How b lies against a.
enum : int32_t {
  kKvNodeBPositive = 1,  // b on the positive side of the plane
  kKvNodesOverlap = 2,
  kKvNodeAPositive = 3,  // a on the positive side
};

// ---------------------------------------------------------------------------
// Clumps and their nodes: every clump has one node in exactly one scene, and
// all clumps of a tree share the scene of its root.
// ---------------------------------------------------------------------------

// Moves the clump and its subtree into the scene that sceneOf is in, or into
// the default scene when sceneOf is 0. 1, or 0 with the error recorded.
int32_t kvMoveClumpTreeToSceneOf(KvClump* clump, KvClump* sceneOf);
// The clump's world matrix changed: its node is filed anew at the next render.
void KvNoteClumpMoved(KvClump* clump);
// The clump's model bounds grew: its node's bounds are recomputed when filed.
void kvMarkClumpSceneBounds(KvClump* clump);
// Render flag bit 0 changed: the node is re-filed as a backdrop or not.
void KvSetClumpNodeBackdrop(KvClump* clump, int32_t on);
// The clump is being destroyed: its node leaves its scene and is freed. The
// scene-node field may already be 0 (the scene itself is being destroyed).
void kvRemoveClumpSceneNode(KvClump* clump);

// Moving clumps between scenes: 0 (moving) or false (taking a tree out)
// with the error recorded. A tree with a node that cannot leave its place
// (error 98) stays where it is, whole.
KvScene* KvMoveClumpTreeToScene(KvScene* scene, KvClump* clump);
bool KvRemoveClumpTreeFromScene(KvClump* clump);

// Taking nodes out. Unfiling puts a filed node back in the queue; dissolving
// queues every leaf of a subtree, frees its inner nodes and returns 0, which
// the caller stores where the subtree was; detaching takes a node out of its
// scene altogether. A node whose parent does not hold it, or holds it in a
// kind of node that cannot give it up, is left as it is: false, error 98.
bool KvUnfileSceneNode(KvSceneNode* node);
KvSceneNode* KvDissolveSceneTree(KvScene* scene, KvSceneNode* subtree);
bool KvRemoveSplitChild(KvSceneNode* node);
bool KvDetachSceneNode(KvSceneNode* node);
void KvDestroySceneNode(KvSceneNode* node);
void KvMarkSceneNodeBounds(KvSceneNode* node);

// Filing: brings the scene's transforms up to date and files every queued
// node into the tree. 1, or 0 with the error recorded.
int32_t KvFileSceneNodes(KvScene* scene);
KvSceneNode* KvCreateSceneNode(KvScene* scene, uint32_t kind);
void KvComputeSceneNodeBounds(KvSceneNode* leaf);
// The node's world-space extent along a unit axis; 0 (error 98) for a node
// without bounds.
int32_t KvProjectSceneNode(float interval[2], const KvSceneNode* node, const KvV3d* axis);
void KvComputeGroupBounds(KvSceneNode* group);
void KvComputeSplitBounds(KvSceneNode* split, const KvSceneNode* a, const KvSceneNode* b);
int32_t KvClassifySceneNodes(KvSplitPlane* split, KvSceneNode* a, KvSceneNode* b);
// Insert a taken node into the subtree; the node to store in the subtree's
// place, or 0 (error 3) with the subtree as it was.
KvSceneNode* KvInsertSceneNode(KvSceneNode* tree, KvSceneNode* node);
KvSceneNode* KvInsertIntoSplit(KvSceneNode* split, KvSceneNode* node);

// Scene light lists. A light is in its scene's on-list or off-list by its
// state; every change to the on-list raises the scene's light stamp.
void KvUpdateLightList(KvLight* light);
void KvRemoveLightFromScene(KvLight* light);
void KvBumpSceneLightStamp(KvScene* scene);

// Device close: every clump of the scene, with its tree, and every light.
void KvDestroySceneClumps(KvScene* scene);
void KvDestroySceneLights(KvScene* scene);

// Visits every leaf of a subtree: a group's members (in array order, or the
// last first), a split's positive child, then its negative child, and then
// a node's hanging subtree. false (error 98) at a node of no known kind, a
// missing member or child, or a leaf without a clump; the walk stops there.
template <typename Visit>
bool kvVisitSceneLeaves(KvSceneNode* node, bool lastMemberFirst, Visit& visit) {
  if (!node) return true;
  switch (node->kind) {
    case kKvNodeLeaf:
      if (!node->clump) break;
      if (!visit(node)) return false;
      return kvVisitSceneLeaves(node->hanging, lastMemberFirst, visit);
    case kKvNodeGroup:
      if (node->memberCount > 0 && !node->members) break;
      for (int32_t k = 0; k < node->memberCount; k++) {
        KvSceneNode* member = node->members[lastMemberFirst ? node->memberCount - 1 - k : k];
        if (!member) {
          KvSetError(kKvErrorSceneNode);
          return false;
        }
        if (!kvVisitSceneLeaves(member, lastMemberFirst, visit)) return false;
      }
      return kvVisitSceneLeaves(node->hanging, lastMemberFirst, visit);
    case kKvNodeSplit:
      if (!node->positive || !node->negative) break;
      return kvVisitSceneLeaves(node->positive, lastMemberFirst, visit) &&
             kvVisitSceneLeaves(node->negative, lastMemberFirst, visit) &&
             kvVisitSceneLeaves(node->hanging, lastMemberFirst, visit);
    default:
      break;
  }
  KvSetError(kKvErrorSceneNode);
  return false;
}

// ---------------------------------------------------------------------------
// Scene rendering and picking
// ---------------------------------------------------------------------------

// Walks the subtree back to front from the camera of the render or pick
// under way, appending the leaves to draw to the scene's queue array (the
// draw list) and gathering overlapping clumps into depth groups. 1, or 0
// (error 98) at a node it does not expect; the walk stops there.
int32_t KvCollectSceneDrawList(KvSceneNode* node);
// Adds the leaf's clump to the depth group opened by group when any of it
// is on screen: its rectangle joins the group's, its depth range widens the
// group's and it is marked depth-tested. 1 when it joined, else 0 (error 98
// for a node that is not a leaf).
int32_t KvAddNodeToDepthGroup(KvSceneNode* group, KvSceneNode* node);

// ---------------------------------------------------------------------------
// Scene iteration
// ---------------------------------------------------------------------------

// Stores the clumps of the subtree's leaves from array[index] (room entries
// in all): a leaf whose clump is a root gives its whole hierarchy, children
// before parents. The next index, or -1 (error 98) for an inconsistent node
// or more clumps than room.
int32_t KvCollectSceneClumps(KvClump** array, int32_t index, int32_t room, KvSceneNode* node);
// A clump or light is being destroyed: it is taken out of the snapshots of
// the iterators under way, which then pass it by.
void kvForgetSnapshotClump(const KvClump* clump);
void kvForgetSnapshotLight(const KvLight* light);
