// STAND-INS. Small versions of what other parts of the game own, so that the
// player family can be built, driven and tested before those parts are
// here. Each keeps the values it is given, or does the least the family
// needs, and nothing more; each goes when the real one arrives.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The player's think: the arrival at a level, the thrust and its top speed,
// the dust's ageing, the motion of each form, the height limits and the
// form changes they bring, and the cell, in the order the full think runs
// them. The death
// sequence only waits for the respawn time; energy, pick-ups, hoops,
// collisions and the hit shake come with the full think.
void standInThinkPlayer(GameObject* player);

// The carried items: a drop of everything carried is not made yet.
void standInDropAllCarried(int32_t playerIndex);

// The rafts' seats: a rider is counted on and off, nothing is carried.
int32_t standInAddRaftRider(GameObject* raft, GameObject* human);
int32_t standInRemoveRaftRider(GameObject* raft, GameObject* human);
extern int32_t standInRaftRiders;

// The vehicles' seats: no vehicle is made yet, so nobody boards one (-1)
// and nobody is set down (none).
int32_t standInAddVehiclePassenger(GameObject* vehicle, GameObject* human);
GameObject* standInRemoveVehiclePassenger(GameObject* vehicle);

// The scorpions register their target filter after the one that accepts
// any target; until they are here nothing more is registered.
void standInRegisterScorpionTargetFilter();
