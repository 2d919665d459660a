// The vertex array record and the engine-internal vertex operations.
#pragma once

#include "engine/kv.h"

// One heap block: this header, then the slots. The slot of index k (k = -7
// to the vertex count) is slot k + 7; slots 0 to 7 hold the bounding-box
// corners, then come the vertices.
struct KvVertexArray {
  KvClump* owner;    // 0 while no clump owns the array
  int32_t capacity;  // slots: vertex capacity + 8
  int32_t used;      // slots in use: 8 when empty
};

static_assert(sizeof(KvVertexArray) % alignof(KvVertex) == 0);

constexpr int32_t kKvCornerSlots = 8;

inline KvVertex* KvGetVertexSlots(KvVertexArray* array) {
  return reinterpret_cast<KvVertex*>(array + 1);
}
inline const KvVertex* KvGetVertexSlots(const KvVertexArray* array) {
  return reinterpret_cast<const KvVertex*>(array + 1);
}
// No checks: pure address arithmetic on the block.
inline KvVertex* KvGetVertex(KvVertexArray* array, int32_t index) {
  return KvGetVertexSlots(array) + (index + 7);
}
inline int32_t KvGetVertexIndex(const KvVertexArray* array, const KvVertex* vertex) {
  return int32_t(vertex - KvGetVertexSlots(array)) - 7;
}
inline int32_t KvGetVertexCount(const KvVertexArray* array) {
  return array ? array->used - kKvCornerSlots : 0;
}

// Adds a vertex, growing the array (which then moves: *array and the owner
// clump are pointed at the new block). The new index, or 0.
int32_t KvAddVertex(KvVertexArray** array, float x, float y, float z);
// Copies the source's vertices into the destination's free slots; the index
// of the first one, or 0 when they do not fit.
int32_t KvAppendVertices(KvVertexArray* destination, const KvVertexArray* source);
void KvExtendVertexBounds(KvVertexArray* array, const KvV3d* point);
int32_t KvLinkVertexPolygon(KvVertex* vertex, KvPolygon* polygon);
void KvUnlinkVertexPolygon(KvVertex* vertex, KvPolygon* polygon);
void KvAverageVertexNormal(KvVertex* vertex);
void KvAverageVertexSurface(KvVertex* vertex);
