// Chunk kinds of models and views: clumps ("CLUM") with their trees of
// "ATOM" chunks, vertex lists ("VLST"), polygon lists ("PLST") and cameras
// ("CAME").
//
// Values from the file pass the checks the engine's setters make, counts
// are checked against the bytes the stream still holds before anything is
// allocated for them, and a read that fails destroys what it made.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/camera.h"
#include "engine/chunkread.h"
#include "engine/clump.h"
#include "engine/matrix.h"
#include "engine/scene.h"
#include "engine/vertex.h"

// ---------------------------------------------------------------------------
// Clumps
// ---------------------------------------------------------------------------

int32_t kvReadClumChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  KvChunkReadContext* context = kvBeginChunkContext();
  if (!context) return 0;
  KvClump* clump = nullptr;
  // The list kinds fill the context and leave out alone.
  const bool ok = kvReadSubChunk(stream, KvTag("RALT"), &clump, flags) &&
                  kvReadSubChunk(stream, KvTag("TELT"), &clump, flags) &&
                  kvReadSubChunk(stream, KvTag("MALT"), &clump, flags) &&
                  kvReadSubChunk(stream, KvTag("ATOM"), &clump, flags);
  kvEndChunkContext(context, !ok);
  if (!ok) return 0;
  *static_cast<KvClump**>(out) = clump;
  return 1;
}

// The "ATOM" values as the clump setters would check them.
static bool atomValuesValid(const uint32_t* w) {
  if (w[0] > 3) {  // light-sampling bits: facet 1, vertex 2
    KvSetError(kKvErrorLightSampling, w[0]);
    return false;
  }
  if (w[1] > uint32_t(kKvSolid)) {  // geometry class 1 to 4 (0 for none)
    KvSetError(kKvErrorGeometrySampling, w[1]);
    return false;
  }
  if (w[9] < 1 || w[9] > 4) {  // axis alignment
    KvSetError(kKvErrorAxisAlignment, w[9]);
    return false;
  }
  if (w[10] != kKvClumpOff && w[10] != kKvClumpOn) {
    KvSetError(kKvErrorSwitch, w[10]);
    return false;
  }
  return true;
}

static KvClump* readAtom(KvStream* stream, uint32_t flags, int32_t depth);

// Reads the next "ATOM" below the parent and attaches it.
static bool readChild(KvStream* stream, KvClump* parent, uint32_t flags, int32_t depth) {
  uint32_t length;
  if (!kvFindSubChunk(stream, KvTag("ATOM")) || !kvReadChunkLength(stream, length)) return false;
  KvClump* child = readAtom(stream, flags, depth);
  if (!child) return false;
  if (KvAddChildClump(parent, child)) return true;
  KvDestroyClump(child);
  return false;
}

static KvClump* readAtom(KvStream* stream, uint32_t flags, int32_t depth) {
  // The tree's depth comes from the file; each level is a call.
  if (depth > kKvMaxClumpNesting) {
    KvSetError(kKvErrorOutOfRange, depth);
    return nullptr;
  }
  uint32_t w[13];
  if (!kvReadRecord(stream, w, sizeof w) || !atomValuesValid(w)) return nullptr;
  KvClump* clump = KvCreateClump(0, 0);
  if (!clump) return nullptr;
  clump->lightSamplingSummary = w[0];
  clump->geometrySummary = w[1];
  clump->tag = int32_t(w[2]);
  clump->axisAlignment = w[9];
  clump->state = w[10];
  clump->flags = 0;
  const float rate = kvWordFloat(w[12]);
  KvSetClumpLightingRate(clump, rate);
  KvMatrix modelling, joint;
  KvMatrixSetIdentity(&modelling);
  KvMatrixSetIdentity(&joint);
  bool ok = kvReadMatrixInto(stream, &modelling) && kvReadMatrixInto(stream, &joint);
  if (ok) {
    KvCopyMatrixRecord(&modelling, &clump->modelling);
    KvCopyMatrixRecord(&joint, &clump->joint);
    ok = kvReadSubChunk(stream, KvTag("VLST"), clump, flags) &&
         kvReadSubChunk(stream, KvTag("PLST"), clump, flags);
  }
  for (uint32_t i = 0; ok && i < w[11]; i++) ok = readChild(stream, clump, flags, depth + 1);
  if (ok) ok = KvSetClumpFlags(clump, w[8]) != nullptr;
  if (!ok) {
    KvDestroyClump(clump);
    return nullptr;
  }
  // A clump lit only when forced keeps the light of its file: the polygons'
  // materials, which force relighting as they are set, do not force it.
  if (rate == 0.0f) clump->forceRelight = 0;
  kvClearClumpTransformCache(clump);
  return clump;
}

int32_t kvReadAtomChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  KvClump* clump = readAtom(stream, flags, 0);
  if (!clump) return 0;
  *static_cast<KvClump**>(out) = clump;
  return 1;
}

// ---------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------

enum : uint32_t { kVertexNormal = 1, kVertexUv = 2, kVertexLight = 4 };

// Polygons hold pointers into a clump's vertex array: only a clump without
// polygons can have its array replaced (error 25 otherwise), so that no
// polygon is left on freed vertices.
static bool withoutPolygons(const KvClump* clump) {
  if (clump->drawable->count == 0 && clump->split->count == 0) return true;
  KvSetError(kKvErrorVertexIndex);
  return false;
}

// One vertex record into its slot; false (error 11) when a coordinate of its
// position is not a finite number or its texture coordinates lie outside
// 0..32 (the check of the texture-coordinate setter).
static bool fillVertex(KvVertex* slot, const float* f, uint32_t flags) {
  if (!(std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]))) {
    KvSetError(kKvErrorOutOfRange);
    return false;
  }
  int32_t n = 0;
  slot->flags = 0;
  slot->position = {f[0], f[1], f[2]};
  n = 3;
  if (flags & kVertexNormal) {
    slot->normal = {f[n], f[n + 1], f[n + 2]};
    slot->flags |= kKvVertexExplicitNormal;
    n += 3;
  }
  if (flags & kVertexUv) {
    const float u = f[n], v = f[n + 1];
    if (!(u >= 0.0f && u <= 32.0f && v >= 0.0f && v <= 32.0f)) {
      KvSetError(kKvErrorOutOfRange);
      return false;
    }
    slot->u = int32_t(double(u) * 65536.0);
    slot->v = int32_t(double(v) * 65536.0);
    n += 2;
  }
  if (flags & kVertexLight)
    for (int k = 0; k < 3; k++) slot->light[k] = kvFixedOfFloat(f[n + k]);
  return true;
}

// Vertex slots reserved first for a list from a stream that cannot tell
// its length; the array doubles as records arrive beyond them.
static constexpr uint32_t kFirstVertexSlots = 4096;

// The array of a list being read with room for slots slots, the first used
// of them copied (no slot of it has a polygon list yet); the old array goes.
// 0 (with error 3) leaves the old one as it was.
static KvVertexArray* widenedArray(KvVertexArray* old, uint32_t used, uint32_t slots) {
  KvVertexArray* array = KvCreateVertexArray(int32_t(slots - kKvCornerSlots));
  if (!array) return nullptr;
  std::memcpy(KvGetVertexSlots(array), KvGetVertexSlots(old), size_t(used) * sizeof(KvVertex));
  KvDestroyVertexArray(old);
  return array;
}

// The corner slots are the box the clump is drawn by: a clump whose box
// lies inside the view is drawn without clipping. Corners that leave out a
// vertex are widened to hold it; a box that holds every vertex is kept as
// it is.
static void holdVerticesInCorners(KvVertexArray* array) {
  KvVertex* slots = KvGetVertexSlots(array);
  KvV3d low = slots[0].position, high = slots[0].position;
  for (int32_t s = 1; s < kKvCornerSlots; s++) {
    const KvV3d& c = slots[s].position;
    low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
    high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
  }
  bool held = true;
  for (int32_t i = kKvCornerSlots; held && i < array->used; i++) {
    const KvV3d& p = slots[i].position;
    held = p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z &&
           p.z <= high.z;
  }
  if (held) return;
  // The box of the corners and the vertices together, its corners in the
  // slots' order.
  for (int32_t i = kKvCornerSlots; i < array->used; i++) {
    const KvV3d& p = slots[i].position;
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  for (int32_t s = 0; s < kKvCornerSlots; s++) slots[s].position = low;
  KvExtendVertexBounds(array, &high);
}

int32_t kvReadVlstChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  auto* clump = static_cast<KvClump*>(out);
  uint32_t w[3];
  if (!withoutPolygons(clump) || !kvReadRecord(stream, w, sizeof w)) return 0;
  const uint32_t count = w[0], flags = w[2];
  // The first eight records are the corner slots.
  if (count < uint32_t(kKvCornerSlots)) {
    KvSetError(kKvErrorOutOfRange, count);
    return 0;
  }
  const uint32_t known = 12 + ((flags & kVertexNormal) ? 12 : 0) + ((flags & kVertexUv) ? 8 : 0) +
                         ((flags & kVertexLight) ? 12 : 0);
  const uint64_t excess = w[1] > known ? w[1] - known : 0;
  if (!kvStreamHolds(stream, uint64_t(count) * (known + excess))) return 0;
  if (count - kKvCornerSlots > uint32_t(INT32_MAX / 2)) {
    KvSetError(kKvErrorNoMemory, count);
    return 0;
  }
  uint32_t room =
      std::max(kvFirstReservation(stream, count, kFirstVertexSlots), uint32_t(kKvCornerSlots) + 1);
  KvVertexArray* array = KvCreateVertexArray(int32_t(room - kKvCornerSlots));
  if (!array) return 0;
  for (uint32_t i = 0; i < count; i++) {
    if (i == room) {
      room = uint32_t(std::min<uint64_t>(uint64_t(room) * 2, count));
      KvVertexArray* wider = widenedArray(array, i, room);
      if (!wider) {
        KvDestroyVertexArray(array);
        return 0;
      }
      array = wider;
    }
    uint32_t words[11];  // position, normal, u and v, light
    float f[11];
    if (!kvReadWords(stream, words, known / 4) || !kvSkipBytes(stream, excess)) {
      KvDestroyVertexArray(array);
      return 0;
    }
    for (uint32_t k = 0; k < known / 4; k++) f[k] = kvWordFloat(words[k]);
    if (!fillVertex(&KvGetVertexSlots(array)[i], f, flags)) {
      KvDestroyVertexArray(array);
      return 0;
    }
  }
  array->used = int32_t(count);
  holdVerticesInCorners(array);
  if (KvVertexArray* old = clump->vertices) {
    old->owner = nullptr;
    KvDestroyVertexArray(old);
  }
  clump->vertices = array;
  array->owner = clump;
  kvClearClumpTransformCache(clump);
  kvMarkClumpSceneBounds(clump);
  return 1;
}

// ---------------------------------------------------------------------------
// Polygons
// ---------------------------------------------------------------------------

enum : uint32_t { kPolygonNormal = 1, kPolygonColour = 4, kPolygonTag = 16 };

// The most vertex indices a record may carry.
static constexpr uint32_t kIndexBuffer = 256;

// A polygon record after its material index and vertex count.
struct PolygonRecord {
  uint32_t material;
  uint32_t count;
  int32_t indices[kIndexBuffer];
  uint32_t extra[7];  // normal, colour, tag: as the flags have them
};

static bool readPolygonRecord(KvStream* stream, uint32_t extraWords, uint64_t excess,
                              PolygonRecord& r) {
  uint32_t head[2];
  if (!kvReadWords(stream, head, 2)) return false;
  r.material = head[0];
  r.count = head[1];
  if (r.count > kIndexBuffer) {
    KvSetError(kKvErrorTooManyVertices, r.count);
    return false;
  }
  return kvReadWords(stream, reinterpret_cast<uint32_t*>(r.indices), r.count) &&
         kvReadWords(stream, r.extra, extraWords) && kvSkipBytes(stream, excess);
}

// Makes the polygon of a record in the clump; false when it fails.
static bool addRecordPolygon(KvClump* clump, uint32_t flags, PolygonRecord& r) {
  // A record of fewer than three distinct vertices makes no polygon and
  // fails the read; polygon creation records no code for it.
  KvPolygon* polygon = KvCreatePolygon(int32_t(r.count), clump->vertices, r.indices);
  if (!polygon) return false;
  if (!KvAddPolygonToClump(clump, polygon)) {
    KvDestroyPolygon(polygon);
    return false;
  }
  const KvObjectList* materials = kvChunkContext ? kvChunkContext->materials : nullptr;
  if (auto* material = static_cast<KvMaterial*>(kvListItem(materials, r.material)))
    KvSetPolygonMaterial(polygon, material);
  const uint32_t* e = r.extra;
  if (flags & kPolygonNormal) {
    polygon->normal = {kvWordFloat(e[0]), kvWordFloat(e[1]), kvWordFloat(e[2])};
    e += 3;
  }
  if (flags & kPolygonColour) {
    for (int k = 0; k < 3; k++) polygon->colour[k] = kvFixedOfFloat(kvWordFloat(e[k]));
    e += 3;
  }
  if (flags & kPolygonTag) polygon->tag = int16_t(uint16_t(e[0]));
  return true;
}

int32_t kvReadPlstChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  auto* clump = static_cast<KvClump*>(out);
  uint32_t w[3];
  if (!kvReadRecord(stream, w, sizeof w)) return 0;
  const uint32_t count = w[0], flags = w[2];
  const uint32_t extraWords = ((flags & kPolygonNormal) ? 3 : 0) +
                              ((flags & kPolygonColour) ? 3 : 0) + ((flags & kPolygonTag) ? 1 : 0);
  const uint32_t known = 8 + 4 * extraWords;
  const uint64_t excess = w[1] > known ? w[1] - known : 0;
  if (!kvStreamHolds(stream, uint64_t(count) * (known + excess))) return 0;
  // The list's polygons join those the clump has: dropping them would leave
  // polygons linked to the clump's vertices and materials but drawn by no
  // one. A clump without polygons gets a list with room for them (up to a
  // bound; the list grows past it as polygons arrive).
  if (count > 0 && clump->drawable->count == 0 && clump->split->count == 0) {
    KvPointerArray* fresh = KvCreatePointerArray(int32_t(kvFirstReservation(stream, count, 65536)));
    if (!fresh) return 0;
    KvDestroyPointerArray(clump->drawable);
    clump->drawable = fresh;
  }
  PolygonRecord record;
  for (uint32_t i = 0; i < count; i++)
    if (!readPolygonRecord(stream, extraWords, excess, record) ||
        !addRecordPolygon(clump, flags, record))
      return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

// The record's values through the camera setters, in the order the camera
// takes them; false when a setter refuses one.
static bool setUpCamera(KvCamera* camera, const uint32_t* w) {
  auto i = [w](int k) { return int32_t(w[k]); };
  auto f = [w](int k) { return kvWordFloat(w[k]); };
  return KvSetCameraProjection(camera, w[0]) && KvSetCameraBackColor(camera, f(20), f(21), f(22)) &&
         KvSetCameraNearClipping(camera, f(14)) && KvSetCameraFarClipping(camera, f(15)) &&
         KvSetCameraBackdropOffset(camera, i(1), i(2)) &&
         KvSetCameraBackdropViewportRect(camera, i(3), i(4), i(5), i(6)) &&
         KvSetCameraViewport(camera, i(7), i(8), i(9), i(10)) &&
         KvSetCameraViewwindow(camera, f(18), f(19));
}

int32_t kvReadCameChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  uint32_t w[23];
  if (!kvReadRecord(stream, w, sizeof w)) return 0;
  KvCamera* camera = KvCreateCamera(int32_t(w[11]), int32_t(w[12]), nullptr);
  if (!camera) return 0;
  KvMatrix frame;
  KvMatrixSetIdentity(&frame);
  uint32_t offset[3];
  KvRaster* backdrop = nullptr;
  bool ok = setUpCamera(camera, w) && kvReadMatrixInto(stream, &frame);
  if (ok) {
    KvCopyMatrixRecord(&frame, &camera->frame);
    kvMarkCameraChanged(camera);
    ok = kvReadSubChunk(stream, KvTag("V3D "), offset, flags) &&
         KvSetCameraViewOffset(camera, kvWordFloat(offset[0]), kvWordFloat(offset[1]));
  }
  if (ok && w[13])
    ok = kvReadSubChunk(stream, KvTag("RAST"), &backdrop, flags) &&
         KvSetCameraBackdrop(camera, backdrop);
  if (!ok) {
    KvDestroyCamera(camera);
    if (backdrop) KvDestroyRaster(backdrop);
    return 0;
  }
  *static_cast<KvCamera**>(out) = camera;
  return 1;
}
