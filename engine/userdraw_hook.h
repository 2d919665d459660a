// What the clump code asks of the user-draw code: a clump's user draws are
// destroyed with it and duplicated with it.
#pragma once

#include "engine/kv.h"

// Cuts every user draw loose from the clump and destroys it.
void kvDestroyClumpUserDraws(KvClump* clump);
// Gives the copy a duplicate of each of the source's user draws; 1 or 0.
int32_t kvCopyClumpUserDraws(KvClump* copy, KvClump* source);
