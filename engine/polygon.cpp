// Polygons: creation and destruction, materials with copy-on-write changes,
// the split into triangles (ear clipping with fixed tolerances), how polygons
// join and leave a clump, the finishing pass of a freshly built model, and
// immediate polygons.
#include "engine/polygon.h"

#include <cstddef>
#include <cstdlib>

#include "engine/arguments.h"
#include "engine/draworder.h"
#include "engine/material.h"
#include "engine/matrix.h"

static KvFreeList* trianglePool = nullptr;
static KvFreeList* quadPool = nullptr;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// A record for vertexCount vertices from its pool or the heap; 0 with error 3.
static KvPolygon* allocatePolygon(uint32_t vertexCount) {
  void* record;
  if (vertexCount == 3) {
    record = KvAllocRecord(trianglePool);
  } else if (vertexCount == 4) {
    record = KvAllocRecord(quadPool);
  } else {
    record = std::malloc(KvPolygonBytes(vertexCount));
    if (!record) KvSetError(kKvErrorNoMemory, KvPolygonBytes(vertexCount));
  }
  if (!record) return nullptr;
  KvPolygon* polygon = KvPlacePolygon(record);
  polygon->vertexCount = uint8_t(vertexCount);
  return polygon;
}

void kvReleasePolygonRecord(KvPolygon* polygon) {
  if (polygon->vertexCount == 3)
    KvFreeRecord(trianglePool, polygon);
  else if (polygon->vertexCount == 4)
    KvFreeRecord(quadPool, polygon);
  else
    std::free(polygon);
}

// Every field but the vertices: a free, unsplit polygon without material.
static void initPolygon(KvPolygon* polygon, KvPolygon* head) {
  polygon->material = nullptr;
  polygon->colour[0] = polygon->colour[1] = polygon->colour[2] = 0;
  polygon->userData = nullptr;
  polygon->head = head;
  polygon->nextPiece = nullptr;
  polygon->clump = nullptr;
  polygon->tag = 0;
}

float KvComputePolygonGeometry(const KvPolygon* polygon, KvV3d* centre, KvV3d* normal) {
  const uint32_t n = polygon->vertexCount;
  if (centre) {
    double x = 0, y = 0, z = 0;
    for (uint32_t i = 0; i < n; i++) {
      const KvV3d& p = polygon->vertices[i]->position;
      x += p.x;
      y += p.y;
      z += p.z;
    }
    const double inverse = 1.0 / n;
    *centre = {float(x * inverse), float(y * inverse), float(z * inverse)};
  }
  if (!normal) return -1.0f;
  // The fan of cross products from vertex 0: right-handed over the vertex order.
  const KvV3d& o = polygon->vertices[0]->position;
  double x = 0, y = 0, z = 0;
  for (uint32_t i = 1; i + 1 < n; i++) {
    const KvV3d& p = polygon->vertices[i]->position;
    const KvV3d& q = polygon->vertices[i + 1]->position;
    const double ax = double(p.x) - o.x, ay = double(p.y) - o.y, az = double(p.z) - o.z;
    const double bx = double(q.x) - o.x, by = double(q.y) - o.y, bz = double(q.z) - o.z;
    x += ay * bz - by * az;
    y += az * bx - ax * bz;
    z += ax * by - ay * bx;
  }
  const KvV3d sum = {float(x), float(y), float(z)};
  return KvNormalize(normal, &sum);
}

KvPolygon* KvCreatePolygon(int32_t count, KvVertexArray* array, int32_t* indices) {
  if (!kvPresent(array, indices)) return nullptr;
  if (!trianglePool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  // Runs of one index become one, and a last index equal to the first goes.
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++)
    if (n == 0 || indices[i] != indices[n - 1]) indices[n++] = indices[i];
  if (n > 1 && indices[n - 1] == indices[0]) n--;
  if (n < 3) return nullptr;
  if (n > kKvMaxPolygonVertices) {
    KvSetError(kKvErrorTooManyVertices);
    return nullptr;
  }
  KvPolygon* polygon = allocatePolygon(uint32_t(n));
  if (!polygon) return nullptr;
  const int32_t vertexCount = KvGetVertexCount(array);
  for (int32_t i = 0; i < n; i++) {
    if (indices[i] < -7 || indices[i] > vertexCount) {
      KvSetError(kKvErrorVertexIndex);
      kvReleasePolygonRecord(polygon);
      return nullptr;
    }
    polygon->vertices[i] = KvGetVertex(array, indices[i]);
  }
  initPolygon(polygon, polygon);
  KvComputePolygonGeometry(polygon, &polygon->centre, &polygon->normal);
  if (KvMaterial* current = KvGetCurrentMaterial()) kvGivePolygonMaterial(polygon, current);
  return polygon;
}

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

void kvGivePolygonMaterial(KvPolygon* polygon, KvMaterial* material) {
  for (KvPolygon* p = polygon; p; p = p->nextPiece) {
    if (p->material == material) continue;
    KvMaterial* old = p->material;
    const bool isHead = p->head == p;
    p->material = material;
    kvAddMaterialReference(material);
    if (old) {
      if (isHead) kvRemoveMaterialUser(old, p);
      KvDestroyMaterial(old);
    }
    if (isHead) kvAddMaterialUser(material, p);
  }
  if (KvClump* clump = polygon->clump) {
    if (clump->commonRenderIndex != kvGetMaterialRenderIndex(material)) clump->renderIndexStale = 1;
    for (uint32_t i = 0; i < polygon->vertexCount; i++)
      KvAverageVertexSurface(polygon->vertices[i]);
    kvForceClumpRelight(clump);
  }
}

KvMaterial* KvGetPolygonMaterial(const KvPolygon* polygon) {
  if (!polygon) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  return polygon->material;
}

KvPolygon* KvSetPolygonMaterial(KvPolygon* polygon, KvMaterial* material) {
  if (!kvPresent(polygon, material)) return nullptr;
  kvGivePolygonMaterial(polygon, material);
  return polygon;
}

KvTexture* KvGetPolygonTexture(const KvPolygon* polygon) {
  if (!polygon) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  return polygon->material ? KvGetMaterialTexture(polygon->material) : nullptr;
}

// The polygon's material, first replaced by a copy of its own when others
// use it too; 0 when no copy can be made.
static KvMaterial* unshareMaterial(KvPolygon* polygon) {
  if (!kvPresent(polygon) || !kvPresent(polygon->material)) return nullptr;
  KvMaterial* material = polygon->material;
  if (kvGetMaterialReferences(material) == 1) return material;
  KvMaterial* copy = KvCloneMaterial(material);
  if (!copy) return nullptr;
  // The polygon and its pieces take their references first; only then may
  // the copy's creation reference go, or the copy would be freed.
  kvGivePolygonMaterial(polygon, copy);
  KvDestroyMaterial(copy);
  return copy;
}

KvPolygon* KvSetPolygonTexture(KvPolygon* polygon, KvTexture* texture) {
  KvMaterial* material = unshareMaterial(polygon);
  return material && KvSetMaterialTexture(material, texture) ? polygon : nullptr;
}

KvPolygon* KvSetPolygonGeometrySampling(KvPolygon* polygon, int32_t sampling) {
  KvMaterial* material = unshareMaterial(polygon);
  return material && KvSetMaterialGeometrySampling(material, sampling) ? polygon : nullptr;
}

KvPolygon* KvSetPolygonLightSampling(KvPolygon* polygon, int32_t sampling) {
  KvMaterial* material = unshareMaterial(polygon);
  return material && KvSetMaterialLightSampling(material, sampling) ? polygon : nullptr;
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

int32_t KvGetPolygonTag(const KvPolygon* polygon) { return kvPresent(polygon) ? polygon->tag : 0; }

KvPolygon* KvSetPolygonTag(KvPolygon* polygon, int32_t tag) {
  if (!kvPresent(polygon)) return nullptr;
  polygon->tag = int16_t(tag);
  return polygon;
}

void* KvGetPolygonUserData(const KvPolygon* polygon) {
  return kvPresent(polygon) ? polygon->userData : nullptr;
}

KvPolygon* KvSetPolygonUserData(KvPolygon* polygon, void* data) {
  if (!kvPresent(polygon)) return nullptr;
  polygon->userData = data;
  return polygon;
}

KvClump* KvGetPolygonClump(const KvPolygon* polygon) {
  return kvPresent(polygon) ? polygon->clump : nullptr;
}

int32_t KvGetPolygonNumVertices(const KvPolygon* polygon) {
  return kvPresent(polygon) ? polygon->vertexCount : 0;
}

int32_t KvGetPolygonVertexIndices(const KvPolygon* polygon, int32_t* out) {
  if (!polygon || !out || !polygon->clump) {
    KvSetError(kKvErrorNullArgument);
    return -1;
  }
  const KvVertexArray* array = polygon->clump->vertices;
  for (uint32_t i = 0; i < polygon->vertexCount; i++)
    out[i] = KvGetVertexIndex(array, polygon->vertices[i]);
  return polygon->vertexCount;
}

float* KvGetPolygonWorldPlane(const KvPolygon* polygon, float* plane) {
  if (!kvPresent(polygon, plane)) return nullptr;
  KvV3d normal = polygon->normal, centre = polygon->centre;
  if (KvClump* clump = polygon->clump) {
    KvRefreshClumpTransforms(clump);
    if (!clump->world.identity) {
      KvTransformNormal(&normal, &polygon->normal, &clump->world);
      KvTransformPoint(&centre, &clump->world);
    }
  }
  plane[0] = normal.x;
  plane[1] = normal.y;
  plane[2] = normal.z;
  plane[3] = -KvComputeDotProduct(&centre, &normal);
  return plane;
}

// ---------------------------------------------------------------------------
// The split
// ---------------------------------------------------------------------------

// A plane through the corner's middle vertex: value(X) = normal . X - offset.
struct EdgePlane {
  KvV3d normal;
  float offset;
};

// One vertex of the ring. Its measures describe the corner at the next
// vertex: P is its vertex, Q the next and R the one after.
struct RingEntry {
  int32_t next, previous;
  KvVertex* vertex;
  float corner;   // sine of the turn at Q: positive where convex
  float quality;  // the smallest sine of the triangle (P, Q, R)
  EdgePlane a;    // 0 on the line QR, 1 at P
  EdgePlane b;    // 0 on the line PQ, 1 at R
  bool dropped;
};

// Engine-wide scratch, reused by every split.
static RingEntry* ring = nullptr;
static uint32_t ringCapacity = 0;

void kvFreeSplitScratch() {
  std::free(ring);
  ring = nullptr;
  ringCapacity = 0;
}

static bool reserveRing(uint32_t n) {
  if (n <= ringCapacity) return true;
  void* grown = std::realloc(ring, size_t(n) * sizeof(RingEntry));
  if (!grown) {
    KvSetError(kKvErrorNoMemory);
    return false;
  }
  ring = static_cast<RingEntry*>(grown);
  ringCapacity = n;
  return true;
}

struct Split {
  KvPolygon* polygon;
  KvV3d normal;
  bool planar;
  int32_t count;  // entries left in the ring
};

// Planar polygons lie within this distance of their centre's plane.
static constexpr float kPlanarTolerance = 0.001f;
// A vertex with a corner value up to this may lie inside an ear.
static constexpr float kReflexTolerance = 0.001f;
// Corners at least this convex let a device draw the polygon whole.
static constexpr float kConvexTolerance = 0.01f;

static void dropEntry(Split& s, int32_t e) {
  RingEntry& entry = ring[e];
  ring[entry.previous].next = entry.next;
  ring[entry.next].previous = entry.previous;
  entry.dropped = true;
  s.count--;
}

// The unit vector from `to` to `from`, in the polygon's plane when it is not
// planar; the length before normalising.
static float unitDifference(const Split& s, const KvVertex* from, const KvVertex* to, KvV3d* out) {
  KvV3d d;
  KvSubtractVector(&from->position, &to->position, &d);
  if (!s.planar) {
    const float along = KvComputeDotProduct(&d, &s.normal);
    KvAddScaledVector(&d, &s.normal, -along, &d);
  }
  return KvNormalize(out, &d);
}

static float planeValue(const EdgePlane& plane, const KvV3d& x) {
  return KvComputeDotProduct(&plane.normal, &x) - plane.offset;
}

// The plane of normal n through `through`, scaled to 1 at `unit` when it is
// positive there.
static EdgePlane edgePlane(const KvV3d& n, const KvV3d& through, const KvV3d& unit) {
  EdgePlane plane = {n, KvComputeDotProduct(&n, &through)};
  const float at = planeValue(plane, unit);
  if (at > 0.0f) {
    const float inverse = float(1.0 / double(at));
    KvScaleVector(&plane.normal, inverse, &plane.normal);
    plane.offset = float(double(plane.offset) * inverse);
  }
  return plane;
}

// Measures the corner of entry e, first dropping vertices that coincide with
// their predecessor. false when fewer than 3 entries are left.
static bool measureCorner(Split& s, int32_t e) {
  RingEntry& entry = ring[e];
  KvV3d u1, u2, u3, cross;
  for (;;) {
    if (s.count < 3) return false;
    if (unitDifference(s, entry.vertex, ring[entry.next].vertex, &u1) != 0.0f) break;
    dropEntry(s, entry.next);
  }
  for (;;) {
    if (s.count < 3) return false;
    const RingEntry& q = ring[entry.next];
    if (unitDifference(s, q.vertex, ring[q.next].vertex, &u2) != 0.0f) break;
    dropEntry(s, q.next);
  }
  const KvV3d& p = entry.vertex->position;
  const KvV3d& q = ring[entry.next].vertex->position;
  const KvVertex* r = ring[ring[entry.next].next].vertex;
  unitDifference(s, r, entry.vertex, &u3);

  KvV3d u2xN, u1xN;
  KvComputeCrossProduct(&u2, &s.normal, &u2xN);
  KvComputeCrossProduct(&u1, &s.normal, &u1xN);
  entry.corner = KvComputeDotProduct(&u1, &u2xN);
  const float atP = KvComputeDotProduct(&u3, &u1xN);
  KvComputeCrossProduct(&u2, &u3, &cross);
  const float atR = KvComputeDotProduct(&cross, &s.normal);
  float quality = entry.corner;
  if (atP < quality) quality = atP;
  if (atR < quality) quality = atR;
  entry.quality = quality;
  entry.a = edgePlane(u2xN, q, p);
  entry.b = edgePlane(u1xN, q, r->position);
  return true;
}

// No other vertex that is not clearly convex lies in the ear of entry e.
// The corner at a vertex is measured by the entry before it.
static bool earIsEmpty(int32_t e) {
  const RingEntry& ear = ring[e];
  const int32_t q = ear.next, r = ring[q].next;
  for (int32_t x = ring[r].next; x != e; x = ring[x].next) {
    if (ring[ring[x].previous].corner > kReflexTolerance) continue;
    const KvV3d& point = ring[x].vertex->position;
    const float a = planeValue(ear.a, point), b = planeValue(ear.b, point);
    if (a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f && a + b <= 1.0f) return false;
  }
  return true;
}

// One walk round the ring from start: the passing candidate of the best
// quality, or -1. Later candidates are tested only when strictly better.
static int32_t findSplitEar(int32_t start) {
  int32_t best = -1;
  float bestQuality = 0.0f;
  int32_t e = start;
  do {
    const RingEntry& entry = ring[e];
    if (!(entry.corner < 0.0f) && (best < 0 || entry.quality > bestQuality) && earIsEmpty(e)) {
      best = e;
      bestQuality = entry.quality;
    }
    e = entry.next;
  } while (e != start);
  return best;
}

// A triangle piece of head's group, with the current material.
static KvPolygon* createSplitTriangle(KvPolygon* head, KvVertex* p, KvVertex* q, KvVertex* r,
                                      const KvV3d* normal) {
  KvPolygon* triangle = allocatePolygon(3);
  if (!triangle) return nullptr;
  triangle->vertices[0] = p;
  triangle->vertices[1] = q;
  triangle->vertices[2] = r;
  initPolygon(triangle, head);
  KvComputePolygonGeometry(triangle, &triangle->centre, &triangle->normal);
  if (normal) triangle->normal = *normal;
  if (KvMaterial* current = KvGetCurrentMaterial()) kvGivePolygonMaterial(triangle, current);
  return triangle;
}

KvPolygon* kvSplitPolygonFor(KvPolygon* polygon, uint32_t maxVertices) {
  const uint32_t n = polygon->vertexCount;
  if (n < 4 || !reserveRing(n)) return polygon;
  for (uint32_t i = 0; i < n; i++) {
    ring[i].next = int32_t((i + 1) % n);
    ring[i].previous = int32_t((i + n - 1) % n);
    ring[i].vertex = polygon->vertices[i];
    ring[i].dropped = false;
  }
  Split s = {polygon, polygon->normal, true, int32_t(n)};
  const float centreHeight = KvComputeDotProduct(&s.normal, &polygon->centre);
  for (uint32_t i = 0; i < n; i++) {
    const float d = KvComputeDotProduct(&s.normal, &polygon->vertices[i]->position) - centreHeight;
    if (!(d >= -kPlanarTolerance && d < kPlanarTolerance)) s.planar = false;
  }

  int32_t last = -1;
  for (uint32_t i = 0; i < n; i++) {
    if (ring[i].dropped) continue;
    if (!measureCorner(s, int32_t(i))) return polygon;  // too few distinct vertices
    last = int32_t(i);
  }
  if (maxVertices >= n && s.planar) {
    bool convex = true;
    for (uint32_t i = 0; i < n; i++)
      if (!ring[i].dropped && !(ring[i].corner >= kConvexTolerance)) convex = false;
    if (convex) return polygon;
  }

  // Cut ears; each new triangle goes right after the head, so the chain
  // holds the most recently cut first.
  int32_t start = last;
  for (;;) {
    const int32_t ear = findSplitEar(start);
    if (ear < 0) break;
    const int32_t q = ring[ear].next, r = ring[q].next;
    KvPolygon* triangle = createSplitTriangle(polygon, ring[ear].vertex, ring[q].vertex,
                                              ring[r].vertex, s.planar ? &s.normal : nullptr);
    if (!triangle) break;
    triangle->nextPiece = polygon->nextPiece;
    polygon->nextPiece = triangle;
    dropEntry(s, q);
    if (s.count <= 2) break;
    if (!measureCorner(s, ear)) break;
    const int32_t previous = ring[ear].previous;
    if (!measureCorner(s, previous)) break;
    start = previous;
  }
  return polygon;
}

KvPolygon* KvSplitPolygon(KvPolygon* polygon) {
  if (!kvPresent(polygon)) return nullptr;
  return kvSplitPolygonFor(polygon, kvEngine->device.maxPolygonVertices);
}

// ---------------------------------------------------------------------------
// Polygons in clumps
// ---------------------------------------------------------------------------

static int32_t linkToVertices(KvPolygon* polygon) {
  for (uint32_t i = 0; i < polygon->vertexCount; i++) {
    if (!KvLinkVertexPolygon(polygon->vertices[i], polygon)) {
      while (i-- > 0) KvUnlinkVertexPolygon(polygon->vertices[i], polygon);
      return 0;
    }
  }
  return 1;
}

static bool appendTo(KvPointerArray*& array, void* item) {
  KvPointerArray* grown = KvAppendPointer(array, item);
  if (!grown) return false;
  array = grown;
  return true;
}

// Enters a polygon, or its head and pieces, into the clump's lists; each
// drawable polygon goes to the draw order too when noteOrder is set.
static int32_t enterClumpLists(KvClump* clump, KvPolygon* polygon, bool noteOrder) {
  polygon->clump = clump;
  if (!polygon->nextPiece) {
    if (!appendTo(clump->drawable, polygon)) return 0;
    if (noteOrder) KvNotePolygonAdded(clump, polygon);
    return 1;
  }
  if (!appendTo(clump->split, polygon)) return 0;
  if (polygon->material) kvGivePolygonMaterial(polygon, polygon->material);  // to the pieces
  for (KvPolygon* piece = polygon->nextPiece; piece; piece = piece->nextPiece) {
    piece->clump = clump;
    if (!appendTo(clump->drawable, piece)) return 0;
    if (noteOrder) KvNotePolygonAdded(clump, piece);
  }
  return 1;
}

// Unlinks the polygon and gives back its material and record.
static void destroyPolygonRecord(KvPolygon* polygon) {
  KvMaterial* material = polygon->material;
  if (polygon->head == polygon) {
    const KvClump* clump = polygon->clump;
    const bool leftAlready = clump && clump->beingDestroyed && clump->materialUsersDropped;
    KvUnlinkPolygon(polygon);
    if (material && !leftAlready) kvRemoveMaterialUser(material, polygon);
  }
  if (material) KvDestroyMaterial(material);
  kvReleasePolygonRecord(polygon);
}

int32_t KvDestroyPolygon(KvPolygon* polygon) {
  if (!kvPresent(polygon)) return 0;
  KvClump* clump = polygon->clump;
  // The clump's partition tree no longer fits its polygons.
  if (clump && !clump->beingDestroyed && !(clump->flags & kKvClumpDepthBuffered))
    if (!KvAddClumpFlags(clump, kKvClumpDepthBuffered)) return 0;
  destroyPolygonRecord(polygon);
  return 1;
}

int32_t KvAddPolygonToClump(KvClump* clump, KvPolygon* polygon) {
  if (!kvPresent(clump, polygon)) return 0;
  const bool building = kvEngine->building != 0;
  polygon->head = polygon;
  if (!building && !linkToVertices(polygon)) {
    polygon->clump = nullptr;
    return 0;
  }
  clump->userPolygonCount++;
  if (!building) kvSplitPolygonFor(polygon, kvEngine->device.maxPolygonVertices);
  if (!enterClumpLists(clump, polygon, !building)) {
    KvUnlinkPolygon(polygon);
    return 0;
  }
  return 1;
}

KvPolygon* KvAddClumpPolygon(KvClump* clump, int32_t count, int32_t* indices) {
  if (!kvPresent(clump) || !kvPresent(clump->vertices)) return nullptr;
  KvPolygon* polygon = KvCreatePolygon(count, clump->vertices, indices);
  if (!polygon) return nullptr;
  if (!KvAddPolygonToClump(clump, polygon)) {
    destroyPolygonRecord(polygon);
    return nullptr;
  }
  return polygon;
}

KvPolygon* KvUnlinkPolygon(KvPolygon* polygon) {
  if (!kvPresent(polygon)) return nullptr;
  KvClump* clump = polygon->clump;
  if (!clump) return polygon;
  const bool upkeep = !clump->beingDestroyed;
  if (upkeep) {
    if (polygon->nextPiece) KvRemovePointerOrdered(clump->split, polygon);
    KvRemovePointerOrdered(clump->drawable, polygon);
    KvNotePolygonRemoved(clump, polygon);
  }
  KvPolygon* piece = polygon->nextPiece;
  polygon->nextPiece = nullptr;
  while (piece) {
    KvPolygon* next = piece->nextPiece;
    piece->nextPiece = nullptr;
    KvUnlinkPolygon(piece);
    destroyPolygonRecord(piece);
    piece = next;
  }
  if (polygon->head == polygon) {
    if (upkeep)
      for (uint32_t i = 0; i < polygon->vertexCount; i++)
        KvUnlinkVertexPolygon(polygon->vertices[i], polygon);
    clump->userPolygonCount--;
  }
  polygon->clump = nullptr;
  return polygon;
}

void KvTakeUnsplitPolygon(KvPolygon* polygon) {
  KvClump* clump = polygon->clump;
  KvRemovePointerOrdered(clump->drawable, polygon);
  KvNotePolygonRemoved(clump, polygon);
}

int32_t KvResplitPolygon(KvPolygon* polygon) {
  kvSplitPolygonFor(polygon, 3);
  return enterClumpLists(polygon->clump, polygon, true);
}

KvPolygon* KvCopyPolygonToClump(KvClump* clump, const KvPolygon* source,
                                const KvVertexArray* sourceArray, int32_t shift) {
  int32_t indices[kKvMaxPolygonVertices];
  const uint32_t n = source->vertexCount;
  for (uint32_t i = 0; i < n; i++)
    indices[i] = KvGetVertexIndex(sourceArray, source->vertices[i]) + shift;
  KvPolygon* copy = KvAddClumpPolygon(clump, int32_t(n), indices);
  if (!copy) return nullptr;
  if (source->material) kvGivePolygonMaterial(copy, source->material);
  copy->userData = source->userData;
  copy->tag = source->tag;
  return copy;
}

KvClump* KvFinishClumpGeometry(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  KvPointerArray* built = clump->drawable;
  KvPointerArray* fresh = KvCreatePointerArray(built->count);
  if (!fresh) return nullptr;
  clump->drawable = fresh;
  clump->userPolygonCount = 0;
  for (int32_t i = 0; i < built->count; i++) {
    auto* polygon = static_cast<KvPolygon*>(built->items[i]);
    polygon->head = polygon;
    if (!linkToVertices(polygon)) {
      polygon->clump = nullptr;
      destroyPolygonRecord(polygon);
      continue;
    }
    clump->userPolygonCount++;
    kvSplitPolygonFor(polygon, kvEngine->device.maxPolygonVertices);
    if (!enterClumpLists(clump, polygon, true)) destroyPolygonRecord(polygon);
  }
  KvDestroyPointerArray(built);
  for (int32_t index = KvGetVertexCount(clump->vertices); index >= 1; index--) {
    KvVertex* vertex = KvGetVertex(clump->vertices, index);
    vertex->underConstruction = 0;
    KvAverageVertexNormal(vertex);
    KvAverageVertexSurface(vertex);
  }
  return clump;
}

KvPointerArray* KvSnapshotClumpPolygons(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  KvPointerArray* snapshot = KvCreatePointerArray(clump->userPolygonCount);
  if (!snapshot) return nullptr;
  const KvPointerArray* drawable = clump->drawable;
  for (int32_t i = 0; i < drawable->count; i++) {
    auto* polygon = static_cast<KvPolygon*>(drawable->items[i]);
    // A split group is reported once, by its head, at its last piece.
    if (polygon->nextPiece) continue;
    if (!appendTo(snapshot, polygon->head)) {
      KvDestroyPointerArray(snapshot);
      return nullptr;
    }
  }
  if (snapshot->count != clump->userPolygonCount) {
    KvDestroyPointerArray(snapshot);
    KvSetError(kKvErrorPolygonSnapshot);
    return nullptr;
  }
  return snapshot;
}

// ---------------------------------------------------------------------------
// Immediate polygons
// ---------------------------------------------------------------------------

static void initImmediate(KvImmediatePolygon* record, uint8_t count, bool uv) {
  record->mode = kKvImmediateModelSpace;
  record->depthTest = 0;
  record->polygon.material = nullptr;
  record->polygon.colour[0] = record->polygon.colour[1] = record->polygon.colour[2] = 0;
  record->polygon.vertexCount = count;
  record->polygon.vertices = record->polygonVertices;
  for (uint8_t i = 0; i < count; i++) {
    KvVertex& v = record->vertices[i];
    v.position = {0.0f, 0.0f, 0.0f};
    v.screenX = v.screenY = 0;
    v.light[0] = v.light[1] = v.light[2] = 0;
    if (uv) v.u = v.v = 0;
  }
}

void KvInitImmediateTriangle(KvImmediatePolygon* record) { initImmediate(record, 3, true); }
void KvInitImmediateLine(KvImmediatePolygon* record) { initImmediate(record, 2, false); }

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenPolygons() {
  trianglePool = KvCreateFreeList("trianglelist", int32_t(KvPolygonBytes(3)));
  quadPool = KvCreateFreeList("quadlist", int32_t(KvPolygonBytes(4)));
  return trianglePool && quadPool ? 1 : 0;
}

int32_t KvClosePolygons() {
  KvDestroyFreeList(trianglePool);
  KvDestroyFreeList(quadPool);
  trianglePool = quadPool = nullptr;
  return 1;
}
