// Engine-internal user-draw operations: a clump's user draws are destroyed
// with it and duplicated with it; a camera draws its queued user draws when
// its update ends and drops them when it goes.
#pragma once

#include "engine/kv.h"

// Cuts every user draw loose from the clump and destroys it.
void kvDestroyClumpUserDraws(KvClump* clump);
// Gives the copy a duplicate of each of the source's user draws; 1 or 0.
int32_t kvCopyClumpUserDraws(KvClump* copy, KvClump* source);
// Calls every user draw queued on the camera, marks its rectangle damaged
// and empties the queue; the camera.
KvCamera* KvDrawQueuedUserDraws(KvCamera* camera);
// The camera is being destroyed: every user draw queued on it leaves the
// queue undrawn, so that none keeps pointing at the camera.
void kvUnqueueCameraUserDraws(KvCamera* camera);
