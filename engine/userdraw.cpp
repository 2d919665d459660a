// User-draw overlays. Not in this build yet: no clump has user draws.
#include "engine/userdraw_hook.h"

void kvDestroyClumpUserDraws(KvClump*) {}
int32_t kvCopyClumpUserDraws(KvClump*, KvClump*) { return 1; }
