// What the clump and polygon code asks of the draw-order code, which keeps a
// clump's draw lists in step with render flag bits 1 and 2.
#pragma once

#include "engine/kv.h"

// The flags to store for a request (bit 2 is added to a static-order request
// on a clump with more polygons than that order handles).
uint32_t KvApplyClumpDrawOrder(KvClump* clump, uint32_t flags);
// At creation: puts flag bits 1 and 2 into the render flags.
int32_t KvInitClumpDrawOrder(KvClump* clump, uint32_t flags);
void KvFreeClumpDrawLists(KvClump* clump);
// 0 only when building the lists failed.
int32_t KvRebuildClumpDrawLists(KvClump* clump);
int32_t KvCopyClumpDrawOrder(KvClump* clump, KvClump* source);
void KvNotePolygonAdded(KvClump* clump, KvPolygon* polygon);
void KvNotePolygonRemoved(KvClump* clump, KvPolygon* polygon);
