// Waypoint arc steering: a creature on a city route that turns each corner
// on a circular arc instead of turning gradually. The plan joins the leg
// into a corner (from the previous route point to the corner node) with the
// leg out of it (toward the next point) by an arc of radius 0.1, and each
// step sets the facing along the straight part, along the arc, and on.
//
// Only x and z are used; y values are carried but never read. The plan
// lives between frames in a 120-byte block that is part of the record and
// of its snapshot part, stored as it lies (little-endian words, in the
// order of the fields below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"

constexpr float kArcRadius = 0.1f;

struct WaypointSteering {
  KvV3d startPoint;  // where the leg into the corner starts
  KvV3d corner;      // the current route node
  KvV3d nextPoint;   // the point after the corner
  float lineX;       // x coefficient of the progress function f (-B)
  float unused40;    // never written by the planner: stays 0
  float lineZ;       // z coefficient of f (A)
  float centreX;     // the arc's centre
  float unused52;
  float centreZ;
  float progressOffset;  // -f(T0)
  float progressScale;   // 1 / (f(T1) - f(T0)); infinite when the points are in line
  float quadA4;          // 4 (A^2 + B^2)
  float quadHalfInv;     // 0.5 / (A^2 + B^2)
  float quadB;           // linear coefficient of the arc-point quadratic
  float quadC0;          // constant part of its constant term
  float quadC1;          // coefficient of the line value in its constant term
  uint32_t solveForX;    // 1: the quadratic is solved for x, 0: for z
  float sideNormalX;     // A
  float unused96;
  float sideNormalZ;  // B
  float sideOffset;   // A centreX + B centreZ
  uint32_t cornerSide;
  uint32_t straight;  // 1: no arc; steer straight at the corner
  uint32_t reached;   // past the middle of the arc; the route code clears it
};
static_assert(sizeof(WaypointSteering) == 120, "the block is saved as it lies");
constexpr size_t kWaypointSteeringBytes = 120;

// Plans the arc for the corner between the two legs and fills the block.
// A next point back along the incoming leg, or a start or next point on
// the corner, gives no arc: straight.
void planWaypointArc(WaypointSteering* steering, const KvV3d& startPoint, const KvV3d& corner,
                     float radius, const KvV3d& nextPoint);
// The point's progress along the plan: 0 at the arc's first tangent point,
// 1 at its last; lineValue (when given) receives f(point). With the points
// in line, every point before the corner is before the arc (-infinity) and
// every point on or past it after the arc (+infinity).
float measureWaypointLine(const WaypointSteering* steering, const KvV3d& point, float* lineValue);
// One movement step of a creature on a route: plans again when the corner
// or the next point changed (keeping the old arc while the creature is still
// on it after the route advanced by one node) and sets facing.x and
// facing.z toward the straight part, along the arc, or on; facing.y is
// kept and the facing stays a unit vector. A direction of zero length
// leaves the facing as it was.
void steerAlongWaypoints(WaypointSteering* steering, const KvV3d& position, KvV3d* facing,
                         const KvV3d& startPoint, const KvV3d& corner, const KvV3d& nextPoint);

// The block as its 120 bytes, and back (a part read from outside: the
// words are taken as they are; see checkWaypointSteering).
void packWaypointSteering(const WaypointSteering& steering, uint8_t out[kWaypointSteeringBytes]);
void unpackWaypointSteering(const uint8_t in[kWaypointSteeringBytes], WaypointSteering* steering);
// The block's flags are 0 or 1 and its points are finite numbers.
bool checkWaypointSteering(const WaypointSteering& steering);
