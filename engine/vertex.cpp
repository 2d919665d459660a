// Vertex arrays and vertices: the bounding-box corners, growth, the
// per-vertex polygon lists with the normal and surface averages taken from
// them, and the operations that read and move vertices.
#include "engine/vertex.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/material.h"
#include "engine/matrix.h"
#include "engine/polygon.h"
#include "engine/scene.h"

// A vertex array never holds more slots than this, so that every index fits
// an int32_t.
static constexpr int64_t kMaxSlots = INT32_MAX / 2;
// Given to both u and v of the slots past the corners when allocateArray makes a block.
static constexpr int32_t kDefaultUv = 0x7F00;

// Corner slot s holds in x the maximum when bit 0 is set, in y the minimum
// when bit 1 is set and in z the minimum when bit 2 is set, else the other.
static bool holdsMaxX(int s) { return (s & 1) != 0; }
// Bits 1 and 2 work the opposite way to bit 0: slot 0 holds minimum x with maximum y and z, while
// slot 5 (bits 0 and 2 set) holds maximum x, maximum y and minimum z.
static bool holdsMaxY(int s) { return (s & 2) == 0; }
static bool holdsMaxZ(int s) { return (s & 4) == 0; }

// Turns the box inside out so that the first point replaces every corner coordinate: a point with
// x = 2 is above -FLT_MAX and below FLT_MAX, so both the minimum and the maximum x become 2.
static void invertBounds(KvVertex* corners) {
  for (int s = 0; s < kKvCornerSlots; s++) {
    corners[s].position.x = holdsMaxX(s) ? -FLT_MAX : FLT_MAX;
    corners[s].position.y = holdsMaxY(s) ? -FLT_MAX : FLT_MAX;
    corners[s].position.z = holdsMaxZ(s) ? -FLT_MAX : FLT_MAX;
  }
}

// A NaN fails either comparison, so the held bound stays.
static float widen(float held, float value, bool isMax) {
  if (isMax) return value > held ? value : held;
  return value < held ? value : held;
}

// The box only grows. A vertex that moves inward leaves its old extent behind, so the corners
// bound the positions passed here but need not be tight.
void KvExtendVertexBounds(KvVertexArray* array, const KvV3d* point) {
  KvVertex* corners = KvGetVertexSlots(array);
  for (int s = 0; s < kKvCornerSlots; s++) {
    KvV3d& c = corners[s].position;
    c.x = widen(c.x, point->x, holdsMaxX(s));
    c.y = widen(c.y, point->y, holdsMaxY(s));
    c.z = widen(c.z, point->z, holdsMaxZ(s));
  }
}

// A zero-filled block of `slots` slots with the inverted box and the default
// texture coordinates; 0 with error 3.
static KvVertexArray* allocateArray(int64_t slots) {
  // `slots` already includes the corner slots. Testing it in 64 bits comes before the narrowing to
  // int32_t below.
  if (slots > kMaxSlots) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  const size_t bytes = sizeof(KvVertexArray) + size_t(slots) * sizeof(KvVertex);
  // The zero fill matters: a null list with zero count and capacity is the state from which
  // KvLinkVertexPolygon makes its first allocation.
  auto* array = static_cast<KvVertexArray*>(std::calloc(1, bytes));
  if (!array) {
    KvSetError(kKvErrorNoMemory, bytes);
    return nullptr;
  }
  array->owner = nullptr;
  array->capacity = int32_t(slots);
  // The corners count as used from the start, so the number of real vertices is `used` less
  // kKvCornerSlots.
  array->used = kKvCornerSlots;
  KvVertex* slot = KvGetVertexSlots(array);
  invertBounds(slot);
  for (int64_t i = kKvCornerSlots; i < slots; i++) slot[i].u = slot[i].v = kDefaultUv;
  return array;
}

// A capacity below 1 becomes 16. The corner slots are added in 64 bits, so a request of INT32_MAX
// does not wrap but is turned down by allocateArray.
KvVertexArray* KvCreateVertexArray(int32_t capacity) {
  if (capacity < 1) capacity = 16;
  return allocateArray(int64_t(capacity) + kKvCornerSlots);
}

// An array that still has an owner is left untouched, so the owner has to be cleared before it can
// be freed. The per-vertex lists go with the block; the polygons they point to do not.
void KvDestroyVertexArray(KvVertexArray* array) {
  if (!array || array->owner) return;
  KvVertex* slot = KvGetVertexSlots(array);
  for (int32_t i = 0; i < array->used; i++) std::free(slot[i].polygons);
  std::free(array);
}

// Every vertex pointer of the owner's polygons, heads and pieces alike, is
// moved from the old block to the same slot of the new one.
static void rebasePolygons(KvClump* clump, KvVertex* oldSlots, KvVertex* newSlots) {
  // The slot number comes from pointer subtraction, so the old block must still be allocated and
  // both blocks must use the same slot order.
  auto rebase = [&](KvPolygon* p) {
    for (uint32_t i = 0; i < p->vertexCount; i++)
      p->vertices[i] = newSlots + (p->vertices[i] - oldSlots);
  };
  if (clump->drawable)
    for (int32_t i = 0; i < clump->drawable->count; i++)
      rebase(static_cast<KvPolygon*>(clump->drawable->items[i]));
  if (clump->split)
    for (int32_t i = 0; i < clump->split->count; i++)
      rebase(static_cast<KvPolygon*>(clump->split->items[i]));
}

// Grows by half plus the corner count: with 8 corner slots and 24 slots used, the new block has 24
// + 12 + 8 = 44. If allocation fails, the old array and its owner are unchanged.
static KvVertexArray* growArray(KvVertexArray* old) {
  const int64_t used = old->used;
  KvVertexArray* grown = allocateArray(used + used / 2 + kKvCornerSlots);
  if (!grown) return nullptr;
  KvVertex* oldSlots = KvGetVertexSlots(old);
  KvVertex* newSlots = KvGetVertexSlots(grown);
  // Merging the old corners into the inverted box reproduces the old box. This relies on the array
  // holding at least one vertex, which a full array does; merging an inverted box would stretch
  // the result to the whole float range.
  for (int s = 0; s < kKvCornerSlots; s++) KvExtendVertexBounds(grown, &oldSlots[s].position);
  for (int64_t i = kKvCornerSlots; i < used; i++) {
    newSlots[i] = oldSlots[i];
    // The polygon list now belongs to the new slot, so just one slot refers to it.
    oldSlots[i].polygons = nullptr;
  }
  grown->used = old->used;
  // The polygons point straight at vertex slots, so they must be moved over before the old block
  // is freed.
  if (KvClump* owner = old->owner) {
    rebasePolygons(owner, oldSlots, newSlots);
    owner->vertices = grown;
    grown->owner = owner;
  }
  std::free(old);
  return grown;
}

// Returns the new vertex's index, counted from 1, or 0 when the array cannot grow. Growth replaces
// the block and updates *arrayRef, so vertex pointers taken earlier must not be used after this
// call.
int32_t KvAddVertex(KvVertexArray** arrayRef, float x, float y, float z) {
  KvVertexArray* array = *arrayRef;
  if (array->used >= array->capacity) {
    array = growArray(array);
    if (!array) return 0;
    *arrayRef = array;
  }
  KvVertex* vertex = KvGetVertexSlots(array) + array->used;
  array->used++;
  vertex->position = {x, y, z};
  vertex->flags = 0;
  // While this is set, the averaging functions leave the vertex alone, even though polygons can
  // already be linked to it.
  vertex->underConstruction = kvEngine->building ? 1 : 0;
  KvExtendVertexBounds(array, &vertex->position);
  // Transforms cached for the owner do not include the new vertex.
  if (array->owner) kvClearClumpTransformCache(array->owner);
  return array->used - kKvCornerSlots;
}

// Copies all the vertices or none, and never grows the destination. The result is the index of the
// first copy: with 8 corner slots and 12 slots used, it is 12 - 8 + 1 = 5. An empty source still
// returns the next index, though nothing is added there.
int32_t KvAppendVertices(KvVertexArray* destination, const KvVertexArray* source) {
  const int32_t count = KvGetVertexCount(source);
  if (destination->capacity - destination->used < count) return 0;
  const int32_t first = destination->used - kKvCornerSlots + 1;
  const KvVertex* from = KvGetVertexSlots(source) + kKvCornerSlots;
  KvVertex* to = KvGetVertexSlots(destination) + destination->used;
  for (int32_t i = 0; i < count; i++) {
    to[i].position = from[i].position;
    to[i].u = from[i].u;
    to[i].v = from[i].v;
    to[i].flags = from[i].flags;
    // Only an explicit normal is worth copying. Others are averaged from linked polygons, and the
    // polygon lists are not copied.
    if (from[i].flags & kKvVertexExplicitNormal) to[i].normal = from[i].normal;
  }
  destination->used += count;
  // An empty source holds the inverted box, which would widen nothing
  // sensibly: its corners are merged only when it has vertices.
  if (count > 0)
    for (int s = 0; s < kKvCornerSlots; s++)
      KvExtendVertexBounds(destination, &KvGetVertexSlots(source)[s].position);
  return first;
}

// ---------------------------------------------------------------------------
// Per-vertex polygon lists and averages
// ---------------------------------------------------------------------------

int32_t KvLinkVertexPolygon(KvVertex* vertex, KvPolygon* polygon) {
  // Capacity starts at 6 and then grows by half, rounded up: 6, 9, 14, 21.
  if (vertex->polygonCount >= vertex->polygonCapacity) {
    uint64_t capacity;
    if (vertex->polygonCapacity == 0) {
      // A list with no recorded capacity is an inconsistent vertex, so it is refused rather than
      // reallocated.
      if (vertex->polygons) {
        KvSetError(kKvErrorVertexPolygons);
        return 0;
      }
      capacity = 6;
    } else {
      capacity = uint64_t(vertex->polygonCapacity) + (uint64_t(vertex->polygonCapacity) + 1) / 2;
    }
    void* grown = capacity <= UINT32_MAX
                      ? std::realloc(vertex->polygons, size_t(capacity) * sizeof(KvPolygon*))
                      : nullptr;
    // A failed realloc leaves the old block valid, and the vertex still points to it with its old
    // count and capacity.
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return 0;
    }
    vertex->polygons = static_cast<KvPolygon**>(grown);
    vertex->polygonCapacity = uint32_t(capacity);
  }
  // The averages read the polygon's normal and material at once, so both must be set before
  // linking. Duplicates are not filtered: a polygon linked twice weighs twice.
  vertex->polygons[vertex->polygonCount++] = polygon;
  KvAverageVertexNormal(vertex);
  KvAverageVertexSurface(vertex);
  return 1;
}

// Removes the first match by moving the last entry into its place, so list order is not kept. A
// polygon that is not in the list changes nothing, and the capacity is never reduced.
void KvUnlinkVertexPolygon(KvVertex* vertex, KvPolygon* polygon) {
  for (uint32_t i = 0; i < vertex->polygonCount; i++) {
    if (vertex->polygons[i] != polygon) continue;
    vertex->polygons[i] = vertex->polygons[vertex->polygonCount - 1];
    vertex->polygonCount--;
    KvAverageVertexNormal(vertex);
    KvAverageVertexSurface(vertex);
    return;
  }
}

// Adds up the polygon normals without weighting by area and normalizes the sum.
void KvAverageVertexNormal(KvVertex* vertex) {
  if ((vertex->flags & kKvVertexExplicitNormal) || vertex->underConstruction) return;
  if (vertex->polygonCount == 0) {
    vertex->normal = {0.0f, 0.0f, 0.0f};
    return;
  }
  double x = 0, y = 0, z = 0;
  for (uint32_t i = 0; i < vertex->polygonCount; i++) {
    const KvV3d& n = vertex->polygons[i]->normal;
    x += n.x;
    y += n.y;
    z += n.z;
  }
  const KvV3d sum = {float(x), float(y), float(z)};
  // Opposed normals can cancel, as (0, 0, 1) and (0, 0, -1) do; the first polygon in the list then
  // supplies the normal.
  if (KvNormalize(&vertex->normal, &sum) == 0.0f) vertex->normal = vertex->polygons[0]->normal;
}

void KvAverageVertexSurface(KvVertex* vertex) {
  if (vertex->underConstruction) return;
  const uint32_t n = vertex->polygonCount;
  if (n == 0) {
    vertex->ambient = vertex->diffuse = vertex->specular = 0.0f;
    return;
  }
  double sum[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; i++) {
    const KvMaterial* material = vertex->polygons[i]->material;
    // A polygon without a material adds nothing but still counts in n: one with ambient 0.8 beside
    // one without gives 0.4.
    if (!material) continue;
    float surface[3];
    kvGetMaterialSurface(material, surface);
    for (int k = 0; k < 3; k++) sum[k] += surface[k];
  }
  vertex->ambient = float(sum[0] / n);
  vertex->diffuse = float(sum[1] / n);
  vertex->specular = float(sum[2] / n);
}

// ---------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------

static bool validIndex(const KvClump* clump, int32_t index, int32_t lowest) {
  // Callers pass 1 to accept real vertices only, or -7 to let the bounding-box corners be read as
  // well. A clump without a vertex array fails with the same error.
  if (clump->vertices && index >= lowest && index <= KvGetVertexCount(clump->vertices)) return true;
  KvSetError(kKvErrorVertexIndex);
  return false;
}

int32_t KvAddClumpVertex(KvClump* clump, float x, float y, float z) {
  if (!kvPresent(clump) || !kvPresent(clump->vertices)) return 0;
  kvMarkClumpSceneBounds(clump);
  // Passing the clump's own field lets a growing array replace the pointer there.
  return KvAddVertex(&clump->vertices, x, y, z);
}

KvV3d* KvGetVertexPosition(KvClump* clump, int32_t index, KvV3d* out) {
  if (!kvPresent(clump, out)) return nullptr;
  if (!validIndex(clump, index, -7)) return nullptr;
  *out = KvGetVertex(clump->vertices, index)->position;
  return out;
}

// The pointer leads into the array block and is good only until the array grows. Writing through
// it updates neither the box, the averages nor the transform cache.
KvV3d* KvGetVertexPositionPointer(KvClump* clump, int32_t index) {
  if (!clump) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  if (!validIndex(clump, index, 1)) return nullptr;
  return &KvGetVertex(clump->vertices, index)->position;
}

// Bulk update that stores positions and drops the cached transforms. Unlike KvSetVertexPosition,
// it does not recompute polygon geometry or vertex averages, nor widen the box.
KvClump* KvSetVertexPositions(KvClump* clump, const int32_t* indices, const float* positions,
                              int32_t count) {
  if (!kvPresent(clump, indices, positions)) return nullptr;
  const int32_t vertexCount = KvGetVertexCount(clump->vertices);
  for (int32_t i = 0; i < count; i++) {
    const int32_t index = indices[i];
    if (index < 1 || index > vertexCount) continue;  // counts from data files may not fit
    // Positions are matched by i, so a skipped index still uses up its three floats.
    const float* p = positions + 3 * size_t(i);
    KvGetVertex(clump->vertices, index)->position = {p[0], p[1], p[2]};
  }
  // The vertices moved: they are transformed again at the next render.
  kvClearClumpTransformCache(clump);
  return clump;
}

// Moves one vertex and brings everything derived from it up to date: polygon geometry and splits
// first, then the vertex averages, the box, lighting and cached transforms. The checks, the list
// copy and the flag change come before the move, so a failure there leaves the position as it was.
KvClump* KvSetVertexPosition(KvClump* clump, int32_t index, const KvV3d* position) {
  if (!kvPresent(clump, position)) return nullptr;
  if (!validIndex(clump, index, 1)) return nullptr;
  KvVertex* vertex = KvGetVertex(clump->vertices, index);
  // The resplit below changes the vertex's list, so walk a copy.
  const uint32_t n = vertex->polygonCount;
  KvPolygon** users = nullptr;
  if (n > 0) {
    users = static_cast<KvPolygon**>(std::malloc(size_t(n) * sizeof(KvPolygon*)));
    if (!users) {
      KvSetError(kKvErrorNoMemory);
      return nullptr;
    }
    std::memcpy(users, vertex->polygons, size_t(n) * sizeof(KvPolygon*));
  }
  // The partition tree no longer matches the geometry.
  if (!KvAddClumpFlags(clump, kKvClumpDepthBuffered)) {
    std::free(users);
    return nullptr;
  }
  vertex->position = *position;
  for (uint32_t i = n; i-- > 0;) {
    KvPolygon* polygon = users[i];
    // A triangle stays flat wherever its corners go, but four or more vertices may no longer lie
    // in one plane. A polygon that already has pieces is not resplit; the geometry is recomputed
    // along its chain.
    const bool resplit = !polygon->nextPiece && polygon->vertexCount >= 4;
    if (resplit) KvTakeUnsplitPolygon(polygon);
    for (KvPolygon* p = polygon; p; p = p->nextPiece)
      KvComputePolygonGeometry(p, &p->centre, &p->normal);
    // If the split fails, the polygon is destroyed and null is returned, but the vertex keeps its
    // new position.
    if (resplit && !KvResplitPolygon(polygon)) {
      KvDestroyPolygon(polygon);
      std::free(users);
      return nullptr;
    }
  }
  std::free(users);
  // Has to follow the loop, because the average reads the normals recomputed there.
  KvAverageVertexNormal(vertex);
  KvAverageVertexSurface(vertex);
  KvExtendVertexBounds(clump->vertices, position);
  kvForceClumpRelight(clump);
  kvClearClumpTransformCache(clump);
  return clump;
}

KvClump* KvSetVertexNormal(KvClump* clump, int32_t index, const KvV3d* normal) {
  if (!kvPresent(clump, normal)) return nullptr;
  if (!validIndex(clump, index, 1)) return nullptr;
  KvV3d unit;
  KvNormalize(&unit, normal);
  // A zero vector has no direction; it is rejected before the vertex is touched.
  if (unit.x == 0.0f && unit.y == 0.0f && unit.z == 0.0f) {
    KvSetError(kKvErrorZeroVector);
    return nullptr;
  }
  KvVertex* vertex = KvGetVertex(clump->vertices, index);
  vertex->normal = unit;
  // From here on KvAverageVertexNormal skips this vertex, so linking or unlinking polygons no
  // longer changes its normal.
  vertex->flags |= kKvVertexExplicitNormal;
  kvForceClumpRelight(clump);
  return clump;
}

// Whole pixels from a 16.16 value, rounding toward minus infinity.
static int32_t wholePixels(int32_t fixed) { return fixed >> 16; }

// Takes the screen position stored by the last transform when no clip bit is set for the clump,
// and otherwise projects the stored camera-space position itself. It returns 0 and leaves x and y
// unwritten when there is no position.
int32_t KvGetVertexScreenPosition(KvClump* clump, int32_t index, int32_t* x, int32_t* y) {
  if (!clump) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (!validIndex(clump, index, -7)) return 0;
  const uint32_t code = clump->renderOutcodes;
  if (code & kKvWhollyOutside) return 0;  // the whole clump lay outside a plane
  const KvVertex* vertex = KvGetVertex(clump->vertices, index);
  int32_t sx, sy;
  if ((code & kKvClipMask) == 0) {
    sx = wholePixels(vertex->screenX);
    sy = wholePixels(vertex->screenY);
  } else {
    const KvCamera* camera = clump->cacheCamera;
    if (!camera) return 0;
    const KvV3d& c = vertex->cameraPosition;
    // The camera's clipping planes: the range the vertices were transformed
    // with is the clump's own, on which its farthest vertices lie.
    if ((code & (kKvClipNear | kKvClipFar)) && (c.z < camera->nearClip || !(c.z < camera->farClip)))
      return 0;
    // The result is in 16.16 form: c.x = 1, c.z = 4 and a viewportWidth16 of 41943040 give
    // 10485760, which is pixel 160. A zero c.z yields an infinity or NaN, which the negated range
    // test below rejects before the conversion to int32_t.
    const double px = double(c.x) / c.z * camera->viewportWidth16;
    const double py = double(c.y) / c.z * camera->viewportHeight16;
    // Behind the eye or far off the screen there is no position to give.
    if (!(px > -2147483648.0 && px < 2147483648.0 && py > -2147483648.0 && py < 2147483648.0))
      return 0;
    // The cast drops the fraction toward zero and the shift then rounds down, so -98304.5 becomes
    // -98304 and then pixel -2.
    sx = wholePixels(int32_t(px));
    sy = wholePixels(int32_t(py));
  }
  // Either output may be null when the caller wants only one coordinate.
  if (x) *x = sx;
  if (y) *y = sy;
  return 1;
}

// Vertices keep no module-wide state, so opening and closing have nothing to do and report
// success.
int32_t KvOpenVertices() { return 1; }
int32_t KvCloseVertices() { return 1; }

// The mode is stored in the engine as given, with no range check; kvEngine must already exist.
void KvSetTraceMode(int32_t mode) { kvEngine->trace = mode; }
int32_t KvGetTraceMode() { return kvEngine->trace; }
