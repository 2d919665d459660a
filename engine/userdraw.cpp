// User-draw overlays. Not in this build yet: no clump has user draws, so no
// camera has any queued.
#include "engine/userdraw_hook.h"

void kvDestroyClumpUserDraws(KvClump*) {}
int32_t kvCopyClumpUserDraws(KvClump*, KvClump*) { return 1; }
KvCamera* KvDrawQueuedUserDraws(KvCamera* camera) { return camera; }
void kvUnqueueCameraUserDraws(KvCamera*) {}
