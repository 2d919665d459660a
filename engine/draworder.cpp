// Draw order. Not in this build yet beyond the choice of order: the flags
// are kept, and no static draw lists are built, so every clump draws its
// drawable list in order.
#include "engine/clump.h"
#include "engine/draworder_hook.h"

// Static order handles clumps of at most this many polygons.
static constexpr int32_t kStaticOrderLimit = 1000;

static uint32_t orderBits(uint32_t flags) { return flags & (kKvClumpBspOrder | kKvClumpDepthBuffered); }

uint32_t KvApplyClumpDrawOrder(KvClump* clump, uint32_t flags) {
  const bool wantsStatic = (flags & kKvClumpDepthBuffered) == 0 && (flags & kKvClumpBspOrder);
  if (wantsStatic && clump->drawable && clump->drawable->count > kStaticOrderLimit)
    flags |= kKvClumpDepthBuffered;
  clump->flags = (clump->flags & ~orderBits(~0u)) | orderBits(flags);
  return flags;
}

int32_t KvInitClumpDrawOrder(KvClump* clump, uint32_t flags) {
  clump->flags = (clump->flags & ~orderBits(~0u)) | orderBits(flags);
  clump->runLengths = nullptr;
  clump->orderedPolygons = nullptr;
  return 1;
}

void KvFreeClumpDrawLists(KvClump*) {}
int32_t KvRebuildClumpDrawLists(KvClump*) { return 1; }

int32_t KvCopyClumpDrawOrder(KvClump* clump, KvClump* source) {
  clump->flags = (clump->flags & ~orderBits(~0u)) | orderBits(source->flags);
  clump->pendingUpdates = source->pendingUpdates;
  return 1;
}

void KvNotePolygonAdded(KvClump*, KvPolygon*) {}
void KvNotePolygonRemoved(KvClump*, KvPolygon*) {}
