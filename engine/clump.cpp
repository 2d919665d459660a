// Clumps: the record and its creation defaults, the hierarchy, transforms and
// the lazily derived world matrix, flags and state, axis alignment toward a
// camera, duplication and merging,
// destruction, and the iterators and searches.
#include "engine/clump.h"

#include <cmath>
#include <cstring>

#include "engine/arguments.h"
#include "engine/clumprender.h"
#include "engine/draworder.h"
#include "engine/material.h"
#include "engine/matrix.h"
#include "engine/polygon.h"
#include "engine/scene.h"
#include "engine/userdraw.h"

// Clump records come from a pool, are linked into trees through parent, child and sibling
// pointers, and go back to the pool when freed. Local changes leave a flag on a clump's modelling
// or joint matrix, and readers of the world matrix first recompute from the highest flagged
// ancestor downwards. Polygons sit in two arrays, one for drawing and one for split groups, so
// copying and iteration work on a snapshot of them. Callback walks set the pending error aside, so
// that an error seen during the walk belongs to the callback. KvOpenClumps has to run before a
// clump can be created.
static KvFreeList* clumpPool = nullptr;

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

// The record with its defaults, not yet in any scene.
static KvClump* newClumpRecord(int32_t polygonCapacity) {
  // The pool exists from a successful KvOpenClumps until KvCloseClumps; outside that span creation
  // fails here with an error.
  if (!clumpPool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  auto* clump = static_cast<KvClump*>(KvAllocRecord(clumpPool));
  if (!clump) return nullptr;
  // Null links, zero counts and a null vertex array all come from this fill, so a default that
  // must be nonzero has to be set below.
  std::memset(static_cast<void*>(clump), 0, sizeof *clump);
  // A capacity below 1 becomes 8: a request for 0 or -3 reserves 8 entries, a request for 20
  // reserves 20.
  clump->drawable = KvCreatePointerArray(polygonCapacity < 1 ? 8 : polygonCapacity);
  // Skipped when the first array failed, so split is null after either failure and the one test
  // below covers both.
  clump->split = clump->drawable ? KvCreatePointerArray(0) : nullptr;
  if (!clump->split) {
    KvDestroyPointerArray(clump->drawable);
    KvFreeRecord(clumpPool, clump);
    return nullptr;
  }
  KvMatrixSetIdentity(&clump->world);
  KvMatrixSetIdentity(&clump->inverseWorld);
  KvMatrixSetIdentity(&clump->modelling);
  KvMatrixSetIdentity(&clump->joint);
  clump->lightSamplingSummary = 1;
  clump->geometrySummary = 4;
  clump->renderIndexStale = 1;
  clump->renderIndexCommon = 1;
  clump->commonRenderIndex = 0;
  clump->axisAlignment = 1;
  clump->state = kKvClumpOn;
  clump->lightingInterval = 0;
  clump->forceRelight = 1;
  KvInitClumpDrawOrder(clump, kKvClumpBspOrder);
  return clump;
}

// Gives back a record that never held polygons, vertices or a scene node.
static void releaseEmptyRecord(KvClump* clump) {
  KvFreeClumpDrawLists(clump);
  KvDestroyPointerArray(clump->drawable);
  KvDestroyPointerArray(clump->split);
  KvFreeRecord(clumpPool, clump);
}

// Declared early because creation applies its starting flags by the same route as the public
// setters.
static KvClump* setFlags(KvClump* clump, uint32_t flags);

// The record has no vertex array yet. KvCreateClump and copyTree attach one afterwards, and code
// that needs vertices must not run on the clump before that.
KvClump* KvCreateClumpRecord(int32_t polygonCapacity) {
  KvClump* clump = newClumpRecord(polygonCapacity);
  if (!clump) return nullptr;
  if (!kvMoveClumpTreeToSceneOf(clump, nullptr)) {
    releaseEmptyRecord(clump);
    return nullptr;
  }
  setFlags(clump, kKvClumpBspOrder);
  return clump;
}

// The vertex array is made first, so a failed record leaves one thing to give back.
KvClump* KvCreateClump(int32_t vertexCapacity, int32_t polygonCapacity) {
  KvVertexArray* array = KvCreateVertexArray(vertexCapacity);
  if (!array) return nullptr;
  KvClump* clump = KvCreateClumpRecord(polygonCapacity);
  if (!clump) {
    KvDestroyVertexArray(array);
    return nullptr;
  }
  // The clump and its array point at each other. Both pointers must be set together, and
  // KvFreeClump breaks the link from the array's side before destroying it.
  clump->vertices = array;
  array->owner = clump;
  return clump;
}

// ---------------------------------------------------------------------------
// Destruction
// ---------------------------------------------------------------------------

// Everything but the hierarchy: the scene node, user draws, draw lists,
// polygons, lists, vertex array and record.
void KvFreeClump(KvClump* clump) {
  kvRemoveClumpSceneNode(clump);
  clump->sceneNode = nullptr;
  // Set before the polygons go, so code reached from their destruction can tell that the whole
  // clump is being torn down.
  clump->beingDestroyed = 1;
  clump->materialUsersDropped = kvDropClumpMaterialUsers(clump) ? 1 : 0;
  kvDestroyClumpUserDraws(clump);
  KvFreeClumpDrawLists(clump);
  // No snapshot is taken, so nothing here can fail: the ungrouped polygons
  // first, then the heads of split groups, each with its pieces.
  KvPointerArray* drawable = clump->drawable;
  for (int32_t i = 0; i < drawable->count; i++) {
    // A piece of a split group has another polygon as its head and is skipped here, since it goes
    // with that head in the second loop. With one plain polygon and two pieces in the list, this
    // loop destroys one.
    auto* polygon = static_cast<KvPolygon*>(drawable->items[i]);
    if (polygon->head == polygon) KvDestroyPolygon(polygon);
  }
  KvPointerArray* split = clump->split;
  for (int32_t i = 0; i < split->count; i++)
    KvDestroyPolygon(static_cast<KvPolygon*>(split->items[i]));
  KvDestroyPointerArray(drawable);
  KvDestroyPointerArray(split);
  if (KvVertexArray* array = clump->vertices) {
    // The owner is cleared first so that destroying the array cannot lead back to a half-destroyed
    // clump.
    array->owner = nullptr;
    KvDestroyVertexArray(array);
  }
  KvFreeRecord(clumpPool, clump);
}

int32_t KvDestroyClump(KvClump* clump) {
  if (!kvPresent(clump)) return 0;
  // Unlinking first keeps the parent's child list and its end pointers free of a record about to
  // be released.
  if (clump->parent) KvDetachClump(clump);
  for (KvClump* child = clump->firstChild; child;) {
    // The next sibling has to be read now: destroying the child detaches it, which clears its
    // links, and then frees it.
    KvClump* next = child->nextSibling;
    KvDestroyClump(child);
    child = next;
  }
  // The children must be gone by now, because each one writes to this record's child links as it
  // detaches.
  KvFreeClump(clump);
  return 1;
}

// ---------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------

void KvAppendChildClump(KvClump* parent, KvClump* child) {
  // This only sets links. It does not detach the child, look for cycles, move scenes or mark the
  // transform as changed, so callers must see to those and pass a child that is in no list.
  child->parent = parent;
  child->nextSibling = nullptr;
  child->previousSibling = parent->lastChild;
  if (parent->lastChild)
    parent->lastChild->nextSibling = child;
  else
    parent->firstChild = child;
  // Must follow the branch above, which still needs the old last child to decide whether the list
  // was empty.
  parent->lastChild = child;
}

KvClump* KvDetachClump(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  if (KvClump* parent = clump->parent) {
    // Without a previous sibling the clump was the first child, so the parent's head pointer moves
    // on instead. The tail is handled the same way below, and an only child leaves both parent
    // pointers null.
    if (clump->previousSibling)
      clump->previousSibling->nextSibling = clump->nextSibling;
    else
      parent->firstChild = clump->nextSibling;
    if (clump->nextSibling)
      clump->nextSibling->previousSibling = clump->previousSibling;
    else
      parent->lastChild = clump->previousSibling;
  }
  clump->parent = clump->previousSibling = clump->nextSibling = nullptr;
  // The world matrix was derived through the old parent. The mark makes the next refresh derive it
  // again from the clump's own matrices. It is set on a clump that had no parent too.
  clump->modelling.changed = 1;
  return clump;
}

KvClump* KvAddChildClump(KvClump* parent, KvClump* child) {
  if (!kvPresent(parent, child)) return nullptr;
  // A clump cannot become a child of itself or of one of its descendants.
  for (KvClump* c = parent; c; c = c->parent)
    if (c == child) {
      // The refusal comes before any link is touched, so both trees stay as they were. Letting it
      // through would close a loop, and the walks up to the root would not end.
      KvSetError(kKvErrorNullArgument);
      return nullptr;
    }
  // A child that already has a parent is moved: it leaves its old list first, so it is in one list
  // at a time.
  KvDetachClump(child);
  KvAppendChildClump(parent, child);
  if (!kvMoveClumpTreeToSceneOf(child, parent)) return nullptr;
  child->modelling.changed = 1;
  return parent;
}

KvClump* KvGetClumpRoot(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  while (clump->parent) clump = clump->parent;
  return clump;
}

KvClump* KvGetClumpFirstChild(KvClump* clump) {
  return kvPresent(clump) ? clump->firstChild : nullptr;
}

KvClump* KvGetClumpNextSibling(KvClump* clump) {
  return kvPresent(clump) ? clump->nextSibling : nullptr;
}

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

KvClump* KvTransformClump(KvClump* clump, const KvMatrix* matrix, int32_t combine) {
  // Only the modelling matrix is handed over. The world matrix keeps its old value until a refresh
  // reaches this clump.
  if (!kvPresent(clump, matrix)) return nullptr;
  return KvMatrixTransform(&clump->modelling, matrix, combine) ? clump : nullptr;
}

KvClump* KvTransformClumpJoint(KvClump* clump, const KvMatrix* matrix, int32_t combine) {
  if (!kvPresent(clump, matrix)) return nullptr;
  return KvMatrixTransform(&clump->joint, matrix, combine) ? clump : nullptr;
}

static bool transformChanged(const KvClump* clump) {
  return clump->modelling.changed || clump->joint.changed;
}

// world = J x M x P (J acts first), leaving out the factors flagged identity.
void KvUpdateClumpTransforms(KvClump* clump) {
  // The parent's world matrix is used as it stands, so it must already be current.
  // KvRefreshClumpTransforms ensures this by starting at the highest changed clump.
  const KvMatrix* j = &clump->joint;
  const KvMatrix* m = &clump->modelling;
  if (const KvClump* parent = clump->parent) {
    KvMatrix local = clump->world;  // keeps column 3, which products leave alone
    KvMatrixMultiply(j, m, &local);
    KvMatrixMultiply(&local, &parent->world, &clump->world);
  } else if (j->identity && m->identity) {
    // A root with no local transform has an identity world matrix, which is written only if it is
    // not flagged so already.
    if (!clump->world.identity) KvMatrixSetIdentity(&clump->world);
  } else {
    KvMatrixMultiply(j, m, &clump->world);
  }
  KvNoteClumpMoved(clump);
  clump->lightStamp = 0;
  kvClearClumpTransformCache(clump);
  // The children come after this clump's world matrix is written, because theirs are multiplied by
  // it. They are recomputed whether or not they changed themselves.
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    KvUpdateClumpTransforms(child);
  clump->modelling.changed = 0;
  clump->joint.changed = 0;
}

void KvUpdateChangedTransforms(KvClump* clump) {
  // A changed clump ends the descent, since the full update covers its whole subtree. Ancestors
  // are not looked at, so a change above the starting clump goes unnoticed here.
  if (transformChanged(clump)) {
    KvUpdateClumpTransforms(clump);
    return;
  }
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    KvUpdateChangedTransforms(child);
}

void KvRefreshClumpTransforms(KvClump* clump) {
  KvClump* highest = nullptr;
  // Each hit replaces the one before, so the topmost changed clump remains. If a clump and its
  // grandparent changed but the parent did not, the update starts at the grandparent and covers
  // all three.
  for (KvClump* c = clump; c; c = c->parent)
    if (transformChanged(c)) highest = c;
  if (highest) KvUpdateClumpTransforms(highest);
}

KvMatrix* KvGetClumpWorldMatrix(KvClump* clump, KvMatrix* matrix) {
  if (!kvPresent(clump, matrix)) return nullptr;
  KvRefreshClumpTransforms(clump);
  return KvCopyMatrixRecord(&clump->world, matrix);
}

KvV3d* KvGetClumpPosition(KvClump* clump, KvV3d* out) {
  if (!kvPresent(clump, out)) return nullptr;
  KvRefreshClumpTransforms(clump);
  return KvMatrixGetPosition(&clump->world, out);
}

// The per-axis minimum and maximum of the 8 corners, each first taken
// through matrix when one is given.
static void cornerBounds(KvClump* clump, const KvMatrix* matrix, KvV3d* min, KvV3d* max) {
  // The corner slots must hold real values, so both callers deal with an empty vertex array before
  // coming here.
  const KvVertex* corners = KvGetVertexSlots(clump->vertices);
  for (int s = 0; s < kKvCornerSlots; s++) {
    KvV3d p = corners[s].position;
    // The result is the axis-aligned box around the moved corners, which can be looser than the
    // shape itself. A box from -1 to 1 turned 45 degrees about y reaches about 1.414 in x and z,
    // though a unit sphere inside it still reaches 1.
    if (matrix) KvTransformPoint(&p, matrix);
    // The first corner seeds both ends, so no artificial starting extremes are needed.
    if (s == 0) {
      *min = *max = p;
      continue;
    }
    if (p.x < min->x) min->x = p.x;
    if (p.y < min->y) min->y = p.y;
    if (p.z < min->z) min->z = p.z;
    if (p.x > max->x) max->x = p.x;
    if (p.y > max->y) max->y = p.y;
    if (p.z > max->z) max->z = p.z;
  }
}

KvClump* KvGetClumpBoundingBox(KvClump* clump, KvV3d* min, KvV3d* max) {
  if (!kvPresent(clump, min, max)) return nullptr;
  // With no vertices there are no corners to read, so the box collapses to the local origin.
  if (KvGetVertexCount(clump->vertices) == 0) {
    *min = *max = {0.0f, 0.0f, 0.0f};
    return clump;
  }
  cornerBounds(clump, nullptr, min, max);
  return clump;
}

KvClump* KvGetClumpWorldBoundingBox(KvClump* clump, KvV3d* min, KvV3d* max) {
  if (!kvPresent(clump, min, max)) return nullptr;
  KvRefreshClumpTransforms(clump);
  // An empty clump gives a box of no size at its world position, which is why the refresh comes
  // before this test.
  if (KvGetVertexCount(clump->vertices) == 0) {
    KvMatrixGetPosition(&clump->world, min);
    *max = *min;
    return clump;
  }
  cornerBounds(clump, &clump->world, min, max);
  return clump;
}

// ---------------------------------------------------------------------------
// Flags, state and fields
// ---------------------------------------------------------------------------

static KvClump* setFlags(KvClump* clump, uint32_t flags) {
  // The exclusive or leaves the backdrop bit set only when old and new differ, so the scene node
  // is told of a change and not of a repeat.
  if ((clump->flags ^ flags) & kKvClumpBackdrop)
    KvSetClumpNodeBackdrop(clump, (flags & kKvClumpBackdrop) ? 1 : 0);
  // The stored flags are what the draw order code returns, not the raw request. The clump still
  // holds its old flags during that call.
  clump->flags = KvApplyClumpDrawOrder(clump, flags);
  return clump;
}

KvClump* KvSetClumpFlags(KvClump* clump, uint32_t flags) {
  if (!kvPresent(clump)) return nullptr;
  // One bit outside the mask refuses the whole request and leaves the flags as they were.
  if (flags & ~kKvClumpFlagMask) {
    KvSetError(kKvErrorClumpFlags);
    return nullptr;
  }
  return setFlags(clump, flags);
}

KvClump* KvAddClumpFlags(KvClump* clump, uint32_t flags) {
  if (!kvPresent(clump)) return nullptr;
  return KvSetClumpFlags(clump, clump->flags | flags);
}

KvClump* KvRemoveClumpFlags(KvClump* clump, uint32_t flags) {
  if (!kvPresent(clump)) return nullptr;
  // Stray bits in the argument can only clear, so they do not cause a refusal here, while
  // KvAddClumpFlags passes them on to the mask test.
  return KvSetClumpFlags(clump, clump->flags & ~flags);
}

uint32_t KvGetClumpFlags(const KvClump* clump) { return kvPresent(clump) ? clump->flags : 0; }

KvClump* KvSetClumpState(KvClump* clump, uint32_t state) {
  if (!kvPresent(clump)) return nullptr;
  if (state != kKvClumpOff && state != kKvClumpOn) {
    KvSetError(kKvErrorSwitch);
    return nullptr;
  }
  clump->state = state;
  return clump;
}

void KvSetClumpLightingRate(KvClump* clump, float rate) {
  if (!kvPresent(clump)) return;
  // NaN needs its own test because both comparisons are false for it. A bad rate leaves the
  // current interval in place and records no error.
  if (std::isnan(rate) || rate < 0.0f || rate > 1.0f) return;  // -0 counts as 0
  if (rate == 0.0f) {
    clump->lightingInterval = kKvLightOnlyWhenForced;
    return;
  }
  // Clamped first, so that a tiny rate cannot overflow the conversion.
  double frames = 1.0 / double(rate);
  // The clamp also keeps the result below the reserved value: the smallest rates end one short of
  // kKvLightOnlyWhenForced, which stays the mark for a rate of 0.
  if (frames > kKvLightOnlyWhenForced) frames = kKvLightOnlyWhenForced;
  // The interval counts the frames skipped between relightings, with fractions cut off: rate 1
  // gives 0, rate 0.5 gives 1, and rate 0.3 gives 3.33, then 3, then 2.
  clump->lightingInterval = uint16_t(int32_t(frames) - 1);
}

KvClump* KvSetClumpUserData(KvClump* clump, void* data) {
  if (!kvPresent(clump)) return nullptr;
  // The pointer is kept as given. copyTree hands the same pointer to the copy, and KvFreeClump
  // does not release what it points to.
  clump->userData = data;
  return clump;
}

void* KvGetClumpUserData(const KvClump* clump) {
  return kvPresent(clump) ? clump->userData : nullptr;
}

KvClump* KvSetClumpTag(KvClump* clump, int32_t tag) {
  if (!kvPresent(clump)) return nullptr;
  clump->tag = tag;
  return clump;
}

// A tag may itself be -1, so that result alone does not prove that the clump was null.
int32_t KvGetClumpTag(const KvClump* clump) { return kvPresent(clump) ? clump->tag : -1; }

void KvSetClumpRenderCallback(KvClump* clump, KvClumpRenderFn callback) {
  if (clump) clump->renderCallback = callback;
}

int32_t KvGetClumpNumPolygons(const KvClump* clump) {
  // This is the user's own count, which can differ from the drawable list once polygons are split.
  // An empty clump gives 0 and a null one -1.
  return kvPresent(clump) ? clump->userPolygonCount : -1;
}

int32_t KvGetClumpNumVertices(const KvClump* clump) {
  return kvPresent(clump) ? KvGetVertexCount(clump->vertices) : -1;
}

KvPolygon* KvGetClumpPolygon(KvClump* clump, int32_t index) {
  if (!kvPresent(clump)) return nullptr;
  if (clump->split->count > 0) {  // the drawable numbering is not the user's
    KvSetError(kKvErrorPolygonsSplit);
    return nullptr;
  }
  if (index < 1 || index > clump->drawable->count) {
    KvSetError(kKvErrorPolygonIndex);
    return nullptr;
  }
  // Indices start at 1, so index 1 is items[0] and index count is the last entry.
  return static_cast<KvPolygon*>(clump->drawable->items[index - 1]);
}

// ---------------------------------------------------------------------------
// Axis alignment
// ---------------------------------------------------------------------------

KvClump* KvSetClumpAxisAlignment(KvClump* clump, uint32_t alignment) {
  if (!kvPresent(clump)) return nullptr;
  // KvAlignClumpToCamera overwrites rows of the world matrix. This mark gets them rebuilt from the
  // local matrices, so an earlier alignment does not linger; it is set even when the new value is
  // refused.
  clump->modelling.changed = 1;
  if (alignment < kKvAlignNone || alignment > kKvAlignXyz) {
    KvSetError(kKvErrorAxisAlignment);
    return nullptr;
  }
  clump->axisAlignment = alignment;
  return clump;
}

uint32_t KvGetClumpAxisAlignment(const KvClump* clump) {
  return kvPresent(clump) ? clump->axisAlignment : 0;
}

KvClump* KvAlignClumpToCamera(KvClump* clump, KvCamera* camera) {
  if (!kvPresent(clump, camera)) return nullptr;
  const uint32_t alignment = clump->axisAlignment;
  if (alignment < kKvAlignNone || alignment > kKvAlignXyz) {
    KvSetError(kKvErrorAxisAlignment);
    return nullptr;
  }
  if (alignment == kKvAlignNone) return clump;
  // The world matrix is edited in place and not refreshed first, so it should be current on entry.
  // Row 3 is left alone, and the next transform update of this clump overwrites the alignment.
  auto& w = clump->world.m;
  const auto& f = camera->frame.m;
  auto row = [](const float* r) { return KvV3d{r[0], r[1], r[2]}; };
  auto put = [](float* r, const KvV3d& v) {
    r[0] = v.x;
    r[1] = v.y;
    r[2] = v.z;
  };
  // The clump's z axis is turned against the camera's row 2, so the two face each other.
  const KvV3d z = {-f[2][0], -f[2][1], -f[2][2]};
  KvV3d x = row(w[0]), y = row(w[1]);
  // The lengths of rows 0 and 1 hold the clump's scale. They are kept aside while the axes are
  // worked out as unit vectors and multiplied back in afterwards.
  const float lengthX = KvNormalize(&x, &x);
  const float lengthY = KvNormalize(&y, &y);
  KvV3d cross;
  switch (alignment) {
    case kKvAlignZOrientX:
      // Two products keep z exact and bend x as little as possible. With z (0,0,1) and x
      // (0.6,0,0.8), z cross x gives y (0,1,0) after normalizing, and y cross z gives x (1,0,0).
      KvComputeCrossProduct(&z, &x, &cross);
      // A zero product means x lies along z and fixes no direction for y, so the camera's row 1
      // stands in.
      if (KvNormalize(&y, &cross) == 0.0f) y = row(f[1]);
      KvComputeCrossProduct(&y, &z, &cross);
      KvNormalize(&x, &cross);
      break;
    case kKvAlignZOrientY:
      // The same scheme with the roles swapped: x is derived first and y is then bent to fit, with
      // the camera's row 0 as the fallback when y lies along z.
      KvComputeCrossProduct(&y, &z, &cross);
      if (KvNormalize(&x, &cross) == 0.0f) x = row(f[0]);
      KvComputeCrossProduct(&z, &x, &cross);
      KvNormalize(&y, &cross);
      break;
    default:  // xyz: along the camera's right (the negated row 0) and up
      x = row(f[0]);
      y = row(f[1]);
      // Row 0 is negated along with row 2, and two negated axes keep the handedness of the
      // camera's frame where one would mirror the clump.
      KvScaleVector(&x, -lengthX, &x);
      KvScaleVector(&y, lengthY, &y);
      break;
  }
  // The xyz case has already applied the lengths, and doing so again would turn a scale of 2 into
  // 4.
  if (alignment != kKvAlignXyz) {
    KvScaleVector(&x, lengthX, &x);
    KvScaleVector(&y, lengthY, &y);
  }
  put(w[0], x);
  put(w[1], y);
  put(w[2], z);
  // Without this a root with identity local matrices would still count as identity in
  // KvUpdateClumpTransforms, and its aligned rows would not be reset.
  clump->world.identity = 0;
  // This flag does not trigger a refresh, since transformChanged looks at the modelling and joint
  // matrices only.
  clump->world.changed = 1;
  return clump;
}

// ---------------------------------------------------------------------------
// Copies and merges
// ---------------------------------------------------------------------------

static void pushLightSampling(KvPolygon* polygon, int32_t value) {
  KvSetPolygonLightSampling(polygon, value);
}

static void pushGeometrySampling(KvPolygon* polygon, int32_t value) {
  KvSetPolygonGeometrySampling(polygon, value);
}

// Copies every polygon of source into clump on vertex indices shifted by
// shift, with the draw lists held back meanwhile. 0 when a copy failed.
static int32_t copyPolygons(KvClump* clump, KvClump* source, int32_t shift) {
  // The snapshot fixes what is copied. When a clump is merged into itself, the new polygons join
  // the very lists that would otherwise be walked.
  KvPointerArray* snapshot = KvSnapshotClumpPolygons(source);
  if (!snapshot) return 0;
  int32_t result = 1;
  // A counter rather than a switch, so that holds can nest. A failed copy leaves the loop through
  // its condition and still reaches the matching decrement.
  clump->pendingUpdates++;
  for (int32_t i = 0; i < snapshot->count && result; i++)
    if (!KvCopyPolygonToClump(clump, static_cast<KvPolygon*>(snapshot->items[i]), source->vertices,
                              shift))
      result = 0;
  clump->pendingUpdates--;
  KvDestroyPointerArray(snapshot);
  return result;
}

// The copy of one clump of the tree, with its copied subtree; 0 when any
// part failed (nothing made is left behind).
static KvClump* copyTree(KvClump* source) {
  KvVertexArray* array = KvCreateVertexArray(KvGetVertexCount(source->vertices));
  if (!array) return nullptr;
  KvClump* copy = KvCreateClumpRecord(source->userPolygonCount);
  if (!copy) {
    KvDestroyVertexArray(array);
    return nullptr;
  }
  copy->vertices = array;
  array->owner = copy;

  copy->tag = source->tag;
  KvCopyMatrixRecord(&source->modelling, &copy->modelling);
  KvCopyMatrixRecord(&source->joint, &copy->joint);
  KvCopyMatrixRecord(&source->world, &copy->world);
  // A new record starts with a summary of 1 and a common render index, so a source still at those
  // defaults skips this block.
  if (!copy->renderIndexCommon || copy->lightSamplingSummary != source->lightSamplingSummary) {
    copy->lightStamp = 0;
    copy->lightSamplingSummary = source->lightSamplingSummary;
    copy->renderIndexStale = 1;
    KvForAllPolygonsWithValue(copy, pushLightSampling, int32_t(source->lightSamplingSummary));
  }
  if (!copy->renderIndexCommon || copy->geometrySummary != source->geometrySummary) {
    copy->lightStamp = 0;
    copy->geometrySummary = source->geometrySummary;
    copy->renderIndexStale = 1;
    KvForAllPolygonsWithValue(copy, pushGeometrySampling, int32_t(source->geometrySummary));
  }
  copy->userData = source->userData;
  // These assignments must follow the two blocks above, which mark the copy's render index stale;
  // the source's own state is what should remain.
  copy->renderIndexStale = source->renderIndexStale;
  copy->renderIndexCommon = source->renderIndexCommon;
  copy->commonRenderIndex = source->commonRenderIndex;
  copy->axisAlignment = source->axisAlignment;
  copy->state = source->state;
  copy->lightingInterval = source->lightingInterval;
  copy->lightingCounter = source->lightingCounter;
  copy->forceRelight = source->forceRelight;

  bool ok = kvCopyClumpUserDraws(copy, source) != 0;
  // Each step runs only if those before it succeeded, and a zero index counts as failure.
  const int32_t first = ok ? KvAppendVertices(copy->vertices, source->vertices) : 0;
  // Vertex indices start at 1, so the shift is one less than the first new index. If the vertices
  // land from 11 on, the shift is 10 and index 3 becomes 13.
  ok = ok && first != 0 && copyPolygons(copy, source, first - 1);
  if (ok) {
    // Ordering waits until the polygons exist. The flags then go through setFlags, so a backdrop
    // flag also reaches the copy's scene node.
    KvCopyClumpDrawOrder(copy, source);
    setFlags(copy, source->flags);
  }
  for (KvClump* child = source->firstChild; ok && child; child = child->nextSibling) {
    KvClump* childCopy = copyTree(child);
    if (!childCopy) {
      ok = false;
      break;
    }
    // Linked before the scene move, so that if the move fails, destroying the copy takes this
    // child with it.
    KvAppendChildClump(copy, childCopy);
    ok = kvMoveClumpTreeToSceneOf(childCopy, copy) != 0;
    childCopy->modelling.changed = 1;
  }
  if (!ok) {
    KvDestroyClump(copy);
    return nullptr;
  }
  return copy;
}

KvClump* KvCopyClumpTree(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  return copyTree(clump);
}

KvClump* KvDuplicateClump(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  KvClump* copy = copyTree(clump);
  if (!copy) return nullptr;
  // copyTree builds a tree that is moved to no particular clump's scene; this step brings it into
  // the scene of the original. It is not linked under the original's parent.
  if (!kvMoveClumpTreeToSceneOf(copy, clump)) {
    KvDestroyClump(copy);
    return nullptr;
  }
  return copy;
}

KvClump* KvMergeClumpGeometry(KvClump* destination, KvClump* source) {
  if (!destination || !source || !destination->vertices || !source->vertices) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  // The source's vertices are added in its world coordinates, so its world matrix must be current.
  // The destination's own transform is not applied or undone.
  KvRefreshClumpTransforms(source);
  const KvMatrix world = source->world;
  // The count is fixed before the loop. Read afresh during a merge of a clump into itself, it
  // would grow with each added vertex and the loop would not end.
  const int32_t count = KvGetVertexCount(source->vertices);
  int32_t first = 0;
  for (int32_t index = 1; index <= count; index++) {
    // Looked up afresh each time: adding may move the destination's array,
    // which is the source's own when a clump is merged into itself.
    KvV3d position = KvGetVertex(source->vertices, index)->position;
    KvTransformPoint(&position, &world);
    const int32_t added = KvAddVertex(&destination->vertices, position.x, position.y, position.z);
    if (!added) return nullptr;
    // Only the first new index is kept, so the shift below relies on the added vertices having
    // consecutive indices.
    if (!first) first = added;
    const KvVertex* from = KvGetVertex(source->vertices, index);
    KvVertex* to = KvGetVertex(destination->vertices, added);
    to->u = from->u;
    to->v = from->v;
    to->flags |= from->flags & kKvVertexHasUv;
    // Only explicitly set normals are carried over, turned by the world matrix; for other vertices
    // the new vertex's normal and flag are left alone.
    if (from->flags & kKvVertexExplicitNormal) {
      KvTransformNormal(&to->normal, &from->normal, &world);
      to->flags |= kKvVertexExplicitNormal;
    }
  }
  // A source without vertices added none, so the next free index is used. With 5 vertices in the
  // destination that is 6, which gives a shift of 5.
  if (!first) first = KvGetVertexCount(destination->vertices) + 1;
  const int32_t copied = copyPolygons(destination, source, first - 1);
  // The rebuild stands first in the test so that it runs even after a failed copy, when some
  // polygons may already have been added with the draw lists held back.
  if (!KvRebuildClumpDrawLists(destination) || !copied) return nullptr;
  return destination;
}

// ---------------------------------------------------------------------------
// Iteration and search
// ---------------------------------------------------------------------------

// Runs visit on every polygon of a snapshot, with the pending error taken
// first; stops at the first callback that records an error.
template <typename Visit>
static KvClump* forEachPolygon(KvClump* clump, Visit visit) {
  KvPointerArray* snapshot = KvSnapshotClumpPolygons(clump);
  if (!snapshot) return nullptr;
  // An error already pending would look like a failure of the first callback, so it is set aside
  // here and handed back after the loop.
  const int32_t saved = KvTakeError();
  KvClump* result = clump;
  for (int32_t i = 0; i < snapshot->count; i++) {
    visit(static_cast<KvPolygon*>(snapshot->items[i]));
    if (KvGetError()) {
      result = nullptr;
      break;
    }
  }
  KvDestroyPointerArray(snapshot);
  KvRestoreError(saved);
  return result;
}

KvClump* KvForAllPolygons(KvClump* clump, KvPolygonFn callback) {
  if (!kvPresent(clump, callback)) return nullptr;
  return forEachPolygon(clump, [&](KvPolygon* p) { callback(p); });
}

KvClump* KvForAllPolygonsWithData(KvClump* clump, KvPolygonDataFn callback, void* data) {
  if (!kvPresent(clump, callback)) return nullptr;
  return forEachPolygon(clump, [&](KvPolygon* p) { callback(p, data); });
}

KvClump* KvForAllPolygonsWithValue(KvClump* clump, KvPolygonValueFn callback, int32_t value) {
  if (!kvPresent(clump, callback)) return nullptr;
  return forEachPolygon(clump, [&](KvPolygon* p) { callback(p, value); });
}

// Children's subtrees first, then the clump; false once a callback recorded
// an error. The next sibling is read before a subtree is visited, so a
// callback may destroy the clump it is given.
template <typename Visit>
static bool visitTree(KvClump* clump, Visit& visit) {
  for (KvClump* child = clump->firstChild; child;) {
    KvClump* next = child->nextSibling;
    // False passes straight up through the levels, so neither the remaining siblings nor the
    // parents are visited after an error.
    if (!visitTree(child, visit)) return false;
    child = next;
  }
  visit(clump);
  return KvGetError() == 0;
}

template <typename Visit>
static KvClump* forEachClump(KvClump* clump, Visit visit) {
  const int32_t saved = KvTakeError();
  const bool completed = visitTree(clump, visit);
  KvRestoreError(saved);
  // The pointer serves as a sign of success. If the callback destroyed this clump, it must not be
  // followed.
  return completed ? clump : nullptr;
}

KvClump* KvForAllClumps(KvClump* clump, KvClumpFn callback) {
  if (!kvPresent(clump, callback)) return nullptr;
  return forEachClump(clump, [&](KvClump* c) { callback(c); });
}

KvClump* KvForAllClumpsWithData(KvClump* clump, KvClumpDataFn callback, void* data) {
  if (!kvPresent(clump, callback)) return nullptr;
  return forEachClump(clump, [&](KvClump* c) { callback(c, data); });
}

// Pre-order search; *failed is set when the predicate recorded an error.
static KvClump* findInTree(KvClump* clump, KvClumpPredicate predicate, void* data, bool* failed) {
  const int32_t accepted = predicate(clump, data);
  // Tested before the answer is used, so a predicate that accepts a clump but also records an
  // error finds nothing.
  if (KvGetError()) {
    *failed = true;
    return nullptr;
  }
  if (accepted) return clump;
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling) {
    KvClump* found = findInTree(child, predicate, data, failed);
    // After a failure found is null, so this ends the search at each level and returns null to the
    // top.
    if (found || *failed) return found;
  }
  return nullptr;
}

KvClump* KvFindClump(KvClump* clump, KvClumpPredicate predicate, void* data) {
  if (!kvPresent(clump, predicate)) return nullptr;
  const int32_t saved = KvTakeError();
  bool failed = false;
  KvClump* found = findInTree(clump, predicate, data, &failed);
  KvRestoreError(saved);
  return found;
}

static int32_t KvClumpHasTag(KvClump* clump, void* data) {
  return clump->tag == *static_cast<const int32_t*>(data) ? 1 : 0;
}

KvClump* KvFindClumpWithTag(KvClump* clump, int32_t tag) {
  if (!kvPresent(clump)) return nullptr;
  // The address of the local tag is good for the whole search, which finishes before this function
  // returns.
  return KvFindClump(clump, KvClumpHasTag, &tag);
}

KvPolygon* KvFindPolygonWithTag(KvClump* clump, int32_t tag) {
  if (!kvPresent(clump)) return nullptr;
  KvPolygon* found = nullptr;
  forEachPolygon(clump, [&](KvPolygon* p) {
    // The walk does not stop at a match, so the last one in the snapshot wins: with tags 4, 7, 7 a
    // search for 7 returns the third polygon.
    if (int32_t(p->tag) == tag) found = p;
  });
  return found;
}

// Writes the subtree in children-first order and returns the next free index; the array needs room
// for every clump from index on. A root with two leaf children, started at 0, fills 0 and 1 with
// the children and 2 with itself, and returns 3.
int32_t KvCollectClumpTree(KvClump* clump, int32_t index, KvClump** array) {
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    index = KvCollectClumpTree(child, index, array);
  array[index] = clump;
  return index + 1;
}

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenClumps() {
  kvFreeSplitScratch();
  clumpPool = KvCreateFreeList("clumplist", int32_t(sizeof(KvClump)));
  if (!clumpPool) return 0;
  kvResetClumpRenderState();
  return 1;
}

int32_t KvCloseClumps() {
  kvFreeSplitScratch();
  KvDestroyFreeList(clumpPool);
  // With the pool pointer null, later creation calls are refused instead of drawing on a destroyed
  // pool.
  clumpPool = nullptr;
  return 1;
}
