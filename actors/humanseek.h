// The seekers' rules (behaviour 2), which seekThink runs in its walking
// (activity 2) and arrived (activity 21) activities: a human without work
// wanders in search of a partner of its tribe who seeks too; when the two
// meet, both rest a while and the seeker goes back to the work of its kind.
#pragma once

#include "actors/human.h"

// Each returns false when it changed the activity in the walk's first step.
bool seekWalk(HumanObject* human);
bool seekArrive(HumanObject* human);
