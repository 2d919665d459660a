// The BaseKeeper (behaviour 8): the tribeless human hidden in the level's
// lab (its home). It fetches the base parts (the bomb's detonator and power
// collectables) one at a time into the lab, and once more than one part is
// in, sets a nuke down beside it.
#pragma once

#include "actors/human.h"
#include "actors/humansteps.h"

// Inside (activity 10): the nuke when more than one part is in, else the
// search for the next part (the host sends it out for one it finds).
bool baseKeeperConcealed(HumanObject* human);
// Walking (activity 2) to its target, or home without one.
bool baseKeeperWalk(HumanObject* human);
// Arrived (activity 21): a part is taken into the trail; at home the parts
// are handed in and the keeper goes inside again.
bool baseKeeperArrive(HumanObject* human);

inline constexpr HumanBehaviourRules kBaseKeeperRules{.walk = baseKeeperWalk,
                                                      .arrive = baseKeeperArrive,
                                                      .concealed = baseKeeperConcealed,
                                                      .untracked = true};
