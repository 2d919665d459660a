// Flight steering and intercept aim, shared by everything that flies after
// a point: homing bolts, birds, soldiers, flying humans, the boss. One step
// moves the object along its facing, keeps it above the terrain and off the
// buildings, turns its facing part of the way towards the target point (or
// towards where a moving target will be met) and banks it into the turn by
// a limited angle that changes one step a call.
//
// The object keeps its bank index (-15..15) in the fourth word of its
// frame's first row, which the matrix itself never reads; anything else
// there (a frame rebuilt from scratch writes 0, index 0) means that none
// has been set. The step writes only the first three words of each row.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

constexpr int32_t kBankEntries = 32;
// (sin t, 1 - cos t) of each bank index: entry i (1..15) for the angle
// acos(1 - i / 8) / 3, entry 16 + i the same angle the other way; entries 0
// and 16 are level. Built by the first steering step.
struct BankTable {
  float sine[kBankEntries];
  float versine[kBankEntries];
  bool built;
};
extern BankTable bankTable;
void buildBankTable();

// The time at which a shot of speed^2 shotSpeedSquared, fired now, meets a
// target offset from the shooter and moving at targetVelocity per time unit
// (single precision). 1 with aimOut the meeting point's offset; 0, aimOut
// untouched, without a velocity, without a real solution, or for a time
// below 0 or of 96 units or more.
int32_t solveInterceptTime(const KvV3d* offset, float shotSpeedSquared, const KvV3d* targetVelocity,
                           KvV3d* aimOut);

// One steering step towards targetPoint (with targetVelocity, or null for a
// still point). The object touched (a building or a player), or null, goes
// to hitOut. With stopDistance above 0, a target behind within it leaves the
// facing alone. shotSpeedSquared (when not negative) is the speed squared
// the intercept uses beyond 0.3 units. Returns the distance to the point.
float flyTowards(GameObject* object, GameObject** hitOut, const KvV3d* targetPoint,
                 const KvV3d* targetVelocity, float stopDistance, float shotSpeedSquared);
// flyTowards with a still point, no stop distance and the object's speed.
float flyTowardsPoint(GameObject* object, GameObject** hitOut, const KvV3d* targetPoint);

// The bank index the frame keeps, or kNoBankIndex.
constexpr int32_t kNoBankIndex = 99;
int32_t storedBankIndex(const KvMatrix* frame);
