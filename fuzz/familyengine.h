// The engine as the fuzz targets of the families open it: the game's
// engine (fuzz/gameengine.h) with sound off and the families that are here
// plugged in, their pools initialised and reset. The count of engine
// records afterwards is the baseline a target's loads must come back to.
#pragma once

#include <cstdint>

#include "actors/registration.h"
#include "engine/kv.h"
#include "fuzz/gameengine.h"
#include "shell/entry.h"
#include "world/objects.h"

inline bool openFamilyEngine(uint32_t* baseline) {
  if (!openGameEngine()) return false;
  soundEnabled = 0;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  KvTakeError();
  *baseline = KvCountPoolRecords();
  return true;
}
