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

// Moving clumps between scenes. Moving gives 0 with the error recorded.
KvScene* KvMoveClumpTreeToScene(KvScene* scene, KvClump* clump);
void KvRemoveClumpTreeFromScene(KvClump* clump);

// Taking nodes out. Unfiling puts a filed node back in the queue; dissolving
// queues every leaf of a subtree, frees its inner nodes and returns 0, which
// the caller stores where the subtree was; detaching takes a node out of its
// scene altogether.
void KvUnfileSceneNode(KvSceneNode* node);
KvSceneNode* KvDissolveSceneTree(KvScene* scene, KvSceneNode* subtree);
void KvRemoveSplitChild(KvSceneNode* node);
void KvDetachSceneNode(KvSceneNode* node);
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
