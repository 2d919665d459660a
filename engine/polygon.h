// Engine-internal polygon operations.
#pragma once

#include "engine/clump.h"

// Gives the polygon and the pieces of its chain the material (which must not
// be 0), moving references and user-list entries, and marks what depends on
// it in the polygon's clump.
void kvGivePolygonMaterial(KvPolygon* polygon, KvMaterial* material);
// The split with the device's vertex limit taken as maxVertices.
KvPolygon* kvSplitPolygonFor(KvPolygon* polygon, uint32_t maxVertices);
// Takes an unsplit polygon out of its clump's drawable list and draw order.
void KvTakeUnsplitPolygon(KvPolygon* polygon);
// Splits a polygon taken out with KvTakeUnsplitPolygon into triangles and
// enters it into its clump's lists again; 0 when a list cannot grow.
int32_t KvResplitPolygon(KvPolygon* polygon);
// Adds a polygon to the clump on the same vertex indices shifted by shift,
// with the source's material, user data and tag.
KvPolygon* KvCopyPolygonToClump(KvClump* clump, const KvPolygon* source,
                                const KvVertexArray* sourceArray, int32_t shift);
// Releases the record to its pool or the heap.
void kvReleasePolygonRecord(KvPolygon* polygon);
