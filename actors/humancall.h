// The answer to the player's call (behaviour 5), which the think of
// actors/humansteps.h runs: the called human walks to the player (its
// target) and boards its vehicle into the carried-human group, says its
// line, and, aboard, an infected one infects the others; it gives up when
// the player stops calling or when it holds a grudge against the player,
// and goes back to work when the group is full.
#pragma once

#include "actors/human.h"

// At most this many humans aboard; fewer in a network game.
constexpr int32_t kHumansAboard = 5;
constexpr int32_t kHumansAboardNetwork = 3;

// The walk returns false when it changed the activity in the walk's first
// step, the arrival when the human went aboard (hidden, in no cell).
bool comeToPlayerWalk(HumanObject* human);
bool comeToPlayerArrive(HumanObject* human);
// Aboard (activity 4): an infected human infects every other one carried.
bool comeToPlayerAboard(HumanObject* human);
