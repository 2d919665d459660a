// Weapon fire: the state the fire of the local player keeps for the machine
// (only the local player fires here).
#pragma once

// The game time before which the next shot waits.
extern float nextFireTime;
