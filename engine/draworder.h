// Engine-internal draw-order operations, which keep a clump's draw lists in
// step with render flag bits 1 and 2 for the clump and polygon code.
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
// A polygon joined or left the clump: its static lists are dropped and
// built again when the clump is next drawn.
void KvNotePolygonAdded(KvClump* clump, KvPolygon* polygon);
void KvNotePolygonRemoved(KvClump* clump, KvPolygon* polygon);
// Builds the lists of a static-order clump whose polygons changed, unless a
// batch update is still open.
void kvRefreshClumpDrawLists(KvClump* clump);
// The order of the render flags: 0 unsorted, 1 static, 2 depth-buffered.
int32_t kvClumpDrawMode(const KvClump* clump);
