// The engine as the fuzz targets of the families open it: the game's
// engine (fuzz/gameengine.h) with sound off and the families that are here
// plugged in, their pools initialised and reset, and the world grid's
// cells marked with their edges as a level load leaves them (the moves
// step across the world's edge by those marks). The count of engine
// records afterwards is the baseline a target's loads must come back to.
#pragma once

#include <cstdint>

#include "actors/registration.h"
#include "engine/kv.h"
#include "fuzz/gameengine.h"
#include "shell/entry.h"
#include "world/grid.h"
#include "world/objects.h"

inline bool openFamilyEngine(uint32_t* baseline) {
  if (!openGameEngine()) return false;
  soundEnabled = 0;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  resetWorldGrid();
  KvTakeError();
  *baseline = KvCountPoolRecords();
  return true;
}
