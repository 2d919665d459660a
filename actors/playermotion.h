// The player vehicle's motion. On the ground (states 1 and 2) the vehicle is
// a rigid body with a linear and an angular velocity, resting on four wheel
// points and four hull points that collide with the terrain and the
// buildings; thrust and steering act only while all four wheels touch, and
// on flat water it floats instead. In the air (states 3 and 4) it hovers
// without gravity, its velocity damped along each axis of its own frame and
// its attitude rebuilt every frame from the smoothed turn and pitch. The
// exit flight at the end of a stage is a scripted climb and roll.
//
// Every quantity is per game time unit; the frame time is the frame
// clock's delta.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// Substeps of the ground step per time unit: a frame shorter than 0.12
// runs none.
constexpr float kGroundSubstepRate = 8.333333f;
constexpr int32_t kMaxGroundSubsteps = 66;  // the frame time is at most 8.0
constexpr uint32_t kAllWheels = 15;

// The ground step (water mode or land). Returns the wheel mask: bit k set
// when wheel slot k touched during any substep (15, all four, on water).
// Each land substep draws one number of the generator, which decides the
// slots the four wheels take.
int32_t stepGroundVehicle(GameObject* player);
// Thrust, the track phase, steering and the dust of the ground form, while
// all four wheels are down.
void driveGroundVehicle(GameObject* player);
// The air form's step.
void stepFlight(GameObject* player);
// The exit flight, while endSequence is set.
void stepExitFlight(GameObject* player);

// The thrust rule of the drive and the air step: with s the squared speed
// over the squared top speed, below 1 the velocity gains the at row times
// (1 - s) times the throttle and the frame time.
void applyThrust(GameObject* player, float dt);
