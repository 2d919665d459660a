// What every family's loader does with its part of the geometry file: the
// common rule for a group of models, and the model sets it reads and drops.
// A model set names the one clump of a model three times, once for each
// level of detail.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "world/datafile.h"
#include "world/levels.h"

void setModelSet(KvClump* set[3], KvClump* clump);
// The next "CLUM" of the geometry stream into the set, without render
// flags, and in the level's scene when inScene; the set is empty when the
// model is missing or cannot be read.
void readModelSet(KvClump* set[3], bool inScene);
// Takes the model out of the level's scene (when it is there), destroys it
// and empties the set.
void dropModelSet(KvClump* set[3]);

// One group of content word (0 or 1) under the common loader rule: loaded (on the loading pass)
// when it is wanted and not loaded, unloaded when it is loaded and no longer
// wanted; a group it loads counts steps on the loading bar on both passes.
// skippedSteps are counted instead when the family's loader runs and the
// group stays as it is.
template <typename Load, typename Unload>
void runWordContentGroup(const uint32_t wanted[2], int32_t pass, int32_t word, uint32_t bit,
                         int32_t steps, Load load, Unload unload, int32_t skippedSteps = 0) {
  switch (contentChange(wanted, word, bit)) {
    case kGroupToLoad:
      if (pass == 1) {
        load();
        markContentLoaded(word, bit, true);
      }
      advanceLoadingBar(steps, pass);
      break;
    case kGroupToUnload:
      if (pass == 1) {
        unload();
        markContentLoaded(word, bit, false);
      }
      break;
    case kGroupKept:
      if (skippedSteps) advanceLoadingBar(skippedSteps, pass);
      break;
  }
}
// The same for a group of content word 0.
template <typename Load, typename Unload>
void runContentGroup(const uint32_t wanted[2], int32_t pass, uint32_t bit, int32_t steps, Load load,
                     Unload unload, int32_t skippedSteps = 0) {
  runWordContentGroup(wanted, pass, 0, bit, steps, load, unload, skippedSteps);
}
