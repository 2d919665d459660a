// Scene rendering, picking and iteration. A render or pick files the scene's
// pending nodes, walks the spatial tree back to front from the camera into a
// draw list (the scene's queue array, which filing leaves empty), and then
// renders the listed clumps from the back of the list on, or picks them from
// the front on.
//
// Clumps that the tree could not separate (the members of a group, and what
// lies under a split that a node straddles) are gathered during the walk
// into depth groups. The first node of a group carries the group's depth
// range and its screen rectangles, widened by every member that is on
// screen; the last member points back at it. A group is drawn depth-tested,
// over a depth buffer cleared under its rectangles, with one depth range for
// all of it, and picked nearest hit first.
//
// The iterators work on snapshots. Every clump or light destroyed while one
// runs is taken out of the snapshots first, so a callback may destroy any of
// them.
#include <algorithm>
#include <cstdlib>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/scene.h"

namespace {

// A group's depth range starts empty: its near end beyond anything, its far
// end nearer than anything.
constexpr float kEmptyRangeNear = 2147483648.0f;
constexpr float kEmptyRangeFar = 0.015f;

constexpr uint32_t kDrawMarks = kKvNodeDepthTested | kKvNodeGroupFirst | kKvNodeGroupLast;

// The walk under way; a render or pick makes one at a time.
struct SceneWalk {
  KvScene* scene;  // its queue array takes the draw list
  KvCamera* camera;
  int32_t overlapSide;     // walks of the negative child of an overlapping split
  int32_t overlapNesting;  // walks of an overlapping split
  KvSceneNode* openGroup;  // the first node of the depth group being gathered
};
SceneWalk walk;

KvSceneNode* lastListed() {
  const KvScene* scene = walk.scene;
  return scene->queueCount > 0 ? scene->queue[scene->queueCount - 1] : nullptr;
}

// The queue has room for every clump of the scene, so a tree as filing left
// it never fills it: a node listed twice would.
bool list(KvSceneNode* node) {
  KvScene* scene = walk.scene;
  if (scene->queueCount >= scene->queueRoom) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  scene->queue[scene->queueCount++] = node;
  return true;
}

void openGroup(KvSceneNode* node) {
  node->groupDepthMin = kEmptyRangeNear;
  node->groupDepthMax = kEmptyRangeFar;
  node->groupRects = nullptr;
  node->flags |= kKvNodeGroupFirst;
  walk.openGroup = node;
}

// Lets go of a group's rectangles; the node is drawn as an ordinary one.
void dropGroup(KvSceneNode* first) {
  first->groupRects = KvFreeMetaRects(first->groupRects);
  first->flags &= ~(kKvNodeDepthTested | kKvNodeGroupFirst);
}

// A group of one member on screen is no group; the last member of a larger
// one points back at its first.
void closeGroup() {
  KvSceneNode* first = walk.openGroup;
  KvSceneNode* last = lastListed();
  walk.openGroup = nullptr;
  if (!last || last == first) {
    dropGroup(first);
  } else {
    last->flags |= kKvNodeGroupLast;
    last->group = first;
  }
}

// Which side of a split the camera is on: a perspective camera by its
// position against the middle of the gap, a parallel one by where it looks.
bool cameraOnPositiveSide(const KvSceneNode* split) {
  const KvCamera* camera = walk.camera;
  const KvV3d& a = split->axis;
  const float(*f)[4] = camera->frame.m;
  auto along = [&a](const float* row) {
    return double(a.x) * row[0] + double(a.y) * row[1] + double(a.z) * row[2];
  };
  switch (camera->projection) {
    case kKvPerspective:
      return along(f[3]) - (double(split->positiveStart) + split->negativeEnd) / 2.0 >= 0.0;
    case kKvParallel:
      return along(f[2]) <= 0.0;
    default:
      return false;
  }
}

bool collectLeaf(KvSceneNode* leaf) {
  if (!leaf->clump) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  leaf->flags &= ~(kKvNodeGroupFirst | kKvNodeGroupLast);
  if (walk.overlapSide > 0)
    leaf->flags |= kKvNodeDepthTested;
  else
    leaf->flags &= ~kKvNodeDepthTested;
  // An overlapping node opens a group; while one is open every leaf joins
  // it, and one that is not on screen is not listed at all.
  bool listed = true;
  if (!walk.openGroup) {
    if (leaf->flags & (kKvNodeOverlap | kKvNodeDepthTested)) {
      openGroup(leaf);
      if (!KvAddNodeToDepthGroup(leaf, leaf)) {
        dropGroup(leaf);
        walk.openGroup = nullptr;
        listed = false;
      }
    }
  } else if (!KvAddNodeToDepthGroup(walk.openGroup, leaf)) {
    leaf->flags &= ~kKvNodeDepthTested;
    listed = false;
  }
  const bool backdrop = (leaf->flags & kKvNodeBackdrop) != 0;
  if (listed && backdrop && !list(leaf)) return false;
  // Coming up out of the second child of splits, what hangs under them (they
  // are backdrops) follows them. A walk that comes up out of a hanging
  // subtree stops at its owner, whose own walk goes on from there.
  KvSceneNode* from = leaf;
  for (KvSceneNode* up = leaf->parent; up && up->kind == kKvNodeSplit && (up->visited & 1);
       from = up, up = up->parent) {
    if (up->hanging == from) break;
    if (up->hanging && !KvCollectSceneDrawList(up->hanging)) return false;
  }
  if (backdrop) return !leaf->hanging || KvCollectSceneDrawList(leaf->hanging);
  return !listed || list(leaf);
}

bool collectGroup(KvSceneNode* group) {
  if (group->memberCount > 0 && !group->members) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  for (int32_t i = 0; i < group->memberCount; i++) {
    KvSceneNode* member = group->members[i];
    if (!member) {
      KvSetError(kKvErrorSceneNode);
      return false;
    }
    if (!KvCollectSceneDrawList(member)) return false;
  }
  if (walk.overlapNesting == 0 && walk.openGroup) closeGroup();
  return true;
}

bool collectSide(KvSceneNode* child, bool overlapSide) {
  if (overlapSide) walk.overlapSide++;
  const bool done = KvCollectSceneDrawList(child) != 0;
  if (overlapSide) walk.overlapSide--;
  return done;
}

// The far child first. Under a split that a node straddles everything is
// one depth group, and its negative side is depth-tested throughout.
bool collectSplit(KvSceneNode* split) {
  split->visited &= ~1u;
  if (!split->positive || !split->negative) {
    KvSetError(kKvErrorSceneNode);
    return false;
  }
  const bool positiveSide = cameraOnPositiveSide(split);
  KvSceneNode* first = positiveSide ? split->negative : split->positive;
  KvSceneNode* second = positiveSide ? split->positive : split->negative;
  const bool overlap = (split->flags & kKvNodeOverlap) != 0;
  if (overlap) walk.overlapNesting++;
  bool done = collectSide(first, overlap && positiveSide);
  if (done) {
    split->visited |= 1u;
    done = collectSide(second, overlap && !positiveSide);
  }
  if (overlap) {
    walk.overlapNesting--;
    if (done && walk.overlapNesting == 0 && walk.openGroup) closeGroup();
  }
  return done;
}

// Forgets the draw list: the rectangles of groups not yet drawn and the
// marks of the frame go, and the node-depth-range flag is cleared.
void releaseDrawList(KvScene* scene) {
  for (int32_t i = 0; i < scene->queueCount; i++) {
    KvSceneNode* node = scene->queue[i];
    node->groupRects = KvFreeMetaRects(node->groupRects);
    node->flags &= ~kDrawMarks;
  }
  scene->queueCount = 0;
  KvClearNodeDepthRangeFlag();
  walk = SceneWalk{};
}

// Fills the draw list of the filed scene for the camera; false (error 98,
// the list released) when the tree is not as filing left it.
bool collectScene(KvScene* scene, KvCamera* camera) {
  walk = SceneWalk{scene, camera, 0, 0, nullptr};
  scene->queueCount = 0;
  KvClearNodeDepthRangeFlag();  // the groups' bounds are projected over the whole range
  const bool done = KvCollectSceneDrawList(scene->root) != 0;
  if (KvSceneNode* first = walk.openGroup) {
    if (done) {
      closeGroup();
    } else {
      dropGroup(first);
      walk.openGroup = nullptr;
    }
  }
  if (!done) releaseDrawList(scene);
  return done;
}

void putGroupRange(KvCamera* camera, const KvSceneNode* first) {
  KvClearDepthRects(first->groupRects);
  const float range[2] = {first->groupDepthMin, first->groupDepthMax};
  KvSetCameraDepthRange(camera, range);
  KvSetNodeDepthRangeFlag();
}

bool listedLeaf(const KvSceneNode* node) {
  if (node->kind == kKvNodeLeaf && node->clump) return true;
  KvSetError(kKvErrorSceneNode);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The draw list
// ---------------------------------------------------------------------------

int32_t KvCollectSceneDrawList(KvSceneNode* node) {
  if (!walk.scene) {  // no render or pick under way
    KvSetError(kKvErrorSceneNode);
    return 0;
  }
  if (!node) return 1;
  switch (node->kind) {
    case kKvNodeLeaf:
      return collectLeaf(node) ? 1 : 0;
    case kKvNodeGroup:
      return collectGroup(node) ? 1 : 0;
    case kKvNodeSplit:
      return collectSplit(node) ? 1 : 0;
    default:
      KvSetError(kKvErrorSceneNode);
      return 0;
  }
}

int32_t KvAddNodeToDepthGroup(KvSceneNode* group, KvSceneNode* node) {
  if (!walk.camera || !group || !node || node->kind != kKvNodeLeaf || !node->clump) {
    KvSetError(kKvErrorSceneNode);
    return 0;
  }
  KvClump* clump = node->clump;
  KvMatrix modelToClip;
  KvRect rect;
  float depth[2];
  KvProjectClumpBoundsFullRange(clump, &modelToClip, walk.camera, &rect, depth);
  KvUndoClumpAlignment(clump);
  if (rect.width < 1 || rect.height < 1) return 0;
  node->flags |= kKvNodeDepthTested;
  group->groupDepthMin = std::min(group->groupDepthMin, depth[0]);
  group->groupDepthMax = std::max(group->groupDepthMax, depth[1]);
  group->groupRects = KvAddMetaRect(group->groupRects, &rect);
  return 1;
}

// ---------------------------------------------------------------------------
// Rendering and picking
// ---------------------------------------------------------------------------

KvScene* KvRenderScene(KvScene* scene) {
  if (!kvPresent(scene)) return nullptr;
  KvCamera* camera = kvEngine->currentCamera;
  if (scene->clumpCount == 0 || !camera) return scene;
  KvUpdateCameraClipMatrix(camera);
  if (!KvFileSceneNodes(scene) || !collectScene(scene, camera)) return nullptr;
  KvScene* result = scene;
  for (int32_t i = 0; i < scene->queueCount; i++) {
    KvSceneNode* node = scene->queue[i];
    if (node->flags & kKvNodeDepthTested) {
      if (node->flags & kKvNodeGroupFirst) {
        putGroupRange(camera, node);
        dropGroup(node);
      }
      node->flags &= ~kKvNodeGroupLast;
    } else {
      KvClearNodeDepthRangeFlag();
    }
    if (!listedLeaf(node)) {
      result = nullptr;
      break;
    }
    KvRenderClumpGeometry(node->clump);
  }
  releaseDrawList(scene);
  return result;
}

// From the nearest node on: the first clump hit outside a depth group ends
// the search. A group (met from its last member) is picked whole, each
// member's hit replacing the one before only when nearer, and ends the
// search when it holds a hit. The first member keeps its mark until the
// search has passed it, so that it is picked with the rest of its group.
KvPickRecord* KvPickScene(KvScene* scene, int32_t x, int32_t y, KvCamera* camera,
                          KvPickRecord* record) {
  if (!kvPresent(scene, camera, record)) return nullptr;
  record->hit = 0;
  if (scene->clumpCount == 0) return record;
  if (!KvFileSceneNodes(scene)) return nullptr;
  KvCamera* previous = kvEngine->currentCamera;
  kvEngine->currentCamera = camera;
  KvUpdateCameraClipMatrix(camera);
  bool failed = !collectScene(scene, camera);
  int32_t groupCount = 0;
  for (int32_t i = scene->queueCount - 1; i >= 0 && !failed; i--) {
    KvSceneNode* node = scene->queue[i];
    if (node->flags & kKvNodeGroupLast) {
      groupCount++;
      if (node->group) putGroupRange(camera, node->group);
    } else if (!(node->flags & (kKvNodeOverlap | kKvNodeDepthTested))) {
      if (groupCount > 0 && record->hit) break;
      groupCount = 0;
      KvClearNodeDepthRangeFlag();
    }
    if (!listedLeaf(node)) {
      failed = true;
      break;
    }
    KvPickRecord local{};
    if (!KvPickClump(node->clump, x, y, camera, &local)) {
      failed = true;
      break;
    }
    if (!local.hit) continue;
    *record = local;
    if (groupCount == 0) break;
  }
  releaseDrawList(scene);
  kvEngine->currentCamera = previous;
  return failed ? nullptr : record;
}

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

namespace {

// The records an iterator visits, in order; those destroyed before their
// turn are cleared.
template <typename Record>
struct Snapshot {
  Record** items;
  int32_t count;
  int32_t next;     // the next one to visit
  Snapshot* outer;  // the snapshot of the iterator whose callback started this one
};

Snapshot<KvClump>* clumpSnapshots = nullptr;
Snapshot<KvLight>* lightSnapshots = nullptr;

template <typename Record>
void forget(Snapshot<Record>* running, const Record* record) {
  for (Snapshot<Record>* s = running; s; s = s->outer)
    for (int32_t i = s->next; i < s->count; i++)
      if (s->items[i] == record) {
        s->items[i] = nullptr;
        break;  // a record is in a snapshot once
      }
}

// Runs callback on every record left in the snapshot, with the pending error
// taken first; stops at the first callback that records an error. The
// snapshot's items are freed.
template <typename Record, typename Callback>
KvScene* visitSnapshot(Snapshot<Record>*& running, Snapshot<Record>& s, KvScene* scene,
                       Callback callback) {
  s.outer = running;
  running = &s;
  const int32_t saved = KvTakeError();
  bool stopped = false;
  while (s.next < s.count) {
    Record* item = s.items[s.next++];
    if (!item) continue;
    callback(item);
    if (KvGetError()) {
      stopped = true;
      break;
    }
  }
  running = s.outer;
  std::free(s.items);
  KvRestoreError(saved);
  return stopped ? nullptr : scene;
}

// The hierarchy in post-order from array[index]; the next index, or -1
// (error 98) past room.
int32_t collectHierarchy(KvClump* clump, KvClump** array, int32_t index, int32_t room) {
  for (KvClump* child = clump->firstChild; child && index >= 0; child = child->nextSibling)
    index = collectHierarchy(child, array, index, room);
  if (index < 0) return -1;
  if (index >= room) {
    KvSetError(kKvErrorSceneNode);
    return -1;
  }
  array[index] = clump;
  return index + 1;
}

// A leaf whose clump is a root gives its hierarchy.
int32_t collectLeafClumps(KvClump** array, int32_t index, int32_t room, const KvSceneNode* leaf) {
  if (leaf->kind != kKvNodeLeaf || !leaf->clump) {
    KvSetError(kKvErrorSceneNode);
    return -1;
  }
  return leaf->clump->parent ? index : collectHierarchy(leaf->clump, array, index, room);
}

// The scene's clumps: the tree's, then the queued nodes', then the empty
// list's. false (error 3 or 98) when the snapshot cannot be made.
bool snapshotClumps(KvScene* scene, Snapshot<KvClump>* s) {
  const int32_t room = scene->clumpCount;
  auto** array = static_cast<KvClump**>(std::malloc(size_t(room) * sizeof(KvClump*)));
  if (!array) {
    KvSetError(kKvErrorNoMemory);
    return false;
  }
  int32_t index = KvCollectSceneClumps(array, 0, room, scene->root);
  for (int32_t i = 0; i < scene->queueCount && index >= 0; i++)
    index = collectLeafClumps(array, index, room, scene->queue[i]);
  for (const KvSceneNode* node = scene->emptyList; node && index >= 0; node = node->hanging)
    index = collectLeafClumps(array, index, room, node);
  if (index < 0) {
    std::free(array);
    return false;
  }
  *s = Snapshot<KvClump>{array, index, 0, nullptr};
  return true;
}

template <typename Callback>
KvScene* forEachSceneClump(KvScene* scene, Callback callback) {
  if (scene->clumpCount <= 0) return scene;
  Snapshot<KvClump> s;
  if (!snapshotClumps(scene, &s)) return nullptr;
  return visitSnapshot(clumpSnapshots, s, scene, callback);
}

}  // namespace

int32_t KvCollectSceneClumps(KvClump** array, int32_t index, int32_t room, KvSceneNode* node) {
  auto take = [&](KvSceneNode* leaf) {
    index = collectLeafClumps(array, index, room, leaf);
    return index >= 0;
  };
  return kvVisitSceneLeaves(node, false, take) ? index : -1;
}

KvScene* KvForAllClumpsInScene(KvScene* scene, KvClumpDataFn callback, void* data) {
  if (!kvPresent(scene, callback)) return nullptr;
  return forEachSceneClump(scene, [&](KvClump* clump) { callback(clump, data); });
}

KvScene* KvForAllSceneClumps(KvScene* scene, KvClumpFn callback) {
  if (!kvPresent(scene, callback)) return nullptr;
  return forEachSceneClump(scene, [&](KvClump* clump) { callback(clump); });
}

KvScene* KvForAllLightsInScene(KvScene* scene, KvLightFn callback) {
  if (!kvPresent(scene, callback)) return nullptr;
  int32_t count = 0;
  for (KvLight* list : {scene->offLights, scene->onLights})
    for (KvLight* light = list; light; light = light->next) count++;
  auto** array = static_cast<KvLight**>(std::malloc(size_t(std::max(count, 1)) * sizeof(KvLight*)));
  if (!array) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  int32_t index = 0;
  for (KvLight* list : {scene->offLights, scene->onLights})
    for (KvLight* light = list; light; light = light->next) array[index++] = light;
  Snapshot<KvLight> s{array, count, 0, nullptr};
  return visitSnapshot(lightSnapshots, s, scene, callback);
}

void kvForgetSnapshotClump(const KvClump* clump) { forget(clumpSnapshots, clump); }

void kvForgetSnapshotLight(const KvLight* light) { forget(lightSnapshots, light); }
