// The player's think: once a frame for the player records in the game,
// before every other family. In order: the exit flight, the death sequence
// and the network respawn, the arrival at a level, the pick-up of humans,
// the towed object, the lock, the timed level messages and the energy
// budget, the thrust and its top speed, the motion of each form, the
// height limits and the form changes they bring, the hit shake, and the
// collisions with the hoop runs and the delivery of humans and items.
#pragma once

#include <cstdint>

struct GameObject;

void thinkPlayer(GameObject* player);

// The swept test of a hoop the player may have flown through this frame
// without touching it: the hoop when the segment from one frame's travel
// back along the facing to the position crosses one of its shapes (its
// touched shape is then that one), null when the player is 1.0 or more
// from it.
GameObject* sweepThroughHoop(GameObject* player, GameObject* hoop);

// The hoop rules of touching a hoop (a run's start, its next hoop, its end
// by the hoop's state), and the delivery of the carried humans at the end
// of a run.
void passHoop(GameObject* player, GameObject* hoop);
void deliverHumans(GameObject* player);
