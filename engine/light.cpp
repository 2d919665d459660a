// Lights. Not in this build yet: clumps keep the light levels they have.
#include "engine/kv.h"

void KvLightClump(KvClump*) {}
