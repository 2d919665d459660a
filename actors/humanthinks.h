// The rules of the behaviours that are here, which the thinks of
// actors/humansteps.h run in their walking (activity 2) and arrived
// (activity 21) activities: workers gather collectables into a trail and
// carry it home; humans return to their tribe's beacon and set down what
// they carry there.
#pragma once

#include "actors/human.h"

// Each returns false when it changed the activity in the walk's first step.
bool gatherWalk(HumanObject* human);
bool gatherArrive(HumanObject* human);
bool returnHomeWalk(HumanObject* human);
bool returnHomeArrive(HumanObject* human);

// The host sends a human home (behaviour 3) when it is outside its beacon
// area (in 0) while its beacon is away (state 5).
void homeWhenBeaconAway(HumanObject* human, int32_t in);

// The behaviour of the human's kind: 0 a worker, 1 a fighter, 4 infected.
uint32_t behaviourOfKind(const HumanObject* human);
// The walk animation of the human's kind: 96-98 then 99-106 at 0.01, or
// for an infected human 113-115 at 0.005 then 116-129 at 0.02.
void walkAnimationOfKind(HumanObject* human);

// The rules of every behaviour that has them, put back into humanRules.
void installHumanRules();
