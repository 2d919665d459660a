// STAND-INS. Small versions of what other parts of the game own, so that the
// player family can be built, driven and tested before those parts are
// here. Each keeps the values it is given, or does the least the family
// needs, and nothing more; each goes when the real one arrives.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The buildings are not here yet: a hoop's order number (1 for the first)
// is its place in the level's hoop list, 0 for a building not in it.
int32_t standInHoopOrder(const GameObject* hoop);

// The rafts' seats: a rider is counted on and off, nothing is carried.
int32_t standInAddRaftRider(GameObject* raft, GameObject* human);
int32_t standInRemoveRaftRider(GameObject* raft, GameObject* human);
extern int32_t standInRaftRiders;

// The vehicles' seats: no vehicle is made yet, so nobody boards one (-1)
// and nobody is set down (none).
int32_t standInAddVehiclePassenger(GameObject* vehicle, GameObject* human);
GameObject* standInRemoveVehiclePassenger(GameObject* vehicle);

// The turrets' aim and fire: a placed turret holds its gun arms at rest on
// its own frame, and neither turns nor fires.
void standInThinkTurret(GameObject* turret);

// The scorpions register their target filter after the one that accepts
// any target; until they are here nothing more is registered.
void standInRegisterScorpionTargetFilter();
