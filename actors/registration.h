// The one place where the families plug into the world: each family's
// records into its row of the pool registry (or the players), its loader
// into the geometry scheme and what the level reader asks of it into the
// level hooks. The program calls it once at start-up, before any level is
// prepared.
#pragma once

#include <cstdint>

// 1 when every family that is here is plugged in.
int32_t registerActorFamilies();
// Takes them all out again: the pools empty, no loaders, no hooks.
void unregisterActorFamilies();
