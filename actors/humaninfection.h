// The rules of the infected humans (behaviour 4) and of the ones that make
// for a serum (behaviour 6), which the thinks of actors/humansteps.h run:
// an infected human walks to a healthy one and infects it on touching it,
// turns to a serum within 1 unit of it and is cured there, and dies when
// its infection runs out.
#pragma once

#include "actors/human.h"

// Each walk returns false when it changed the activity in the walk's first
// step.
bool infectedWalk(HumanObject* human);
bool infectedArrive(HumanObject* human);
// The host kills a human whose infection has run out; false then (nothing
// else is done that frame).
bool infectionEnds(HumanObject* human);
bool seekSerumEveryFrame(HumanObject* human);
bool seekSerumWalk(HumanObject* human);
bool seekSerumArrive(HumanObject* human);
// The same kill, after which the frame goes on.
bool seekSerumInfectionEnds(HumanObject* human);

// The last 120 units of an infection: the frame turned about a random axis
// by a random angle, stretched along its x by 1 up to 2, and turned back.
// The walk's turn makes the frame square again on the next frame.
void wobbleHuman(HumanObject* human);
