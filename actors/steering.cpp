// The steering step of flying objects and the intercept solver.
//
// The step's expressions are evaluated in double precision and rounded to
// single precision where a named vector is kept; the solver runs in single
// precision throughout.
#include "actors/steering.h"

#include <algorithm>
#include <cmath>

#include "world/grid.h"
#include "world/motion.h"
#include "world/objects.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

// Moves a flying object one step, turns and banks it towards a point, and solves where a shot
// meets a moving target. flyTowards first moves along the facing left by the previous call, then
// handles ground and buildings, and only then picks a new direction, so a turn shows in the
// movement of the next call. The bank is carried between calls in the frame itself, while the
// sines come from this shared table, built at first use.
BankTable bankTable;

namespace {

constexpr int32_t kMostBank = 15;
constexpr uint32_t kSteeringHits = 0x1391;  // buildings and players
constexpr float kAboveBuilding = 0.075f;
constexpr float kBuildingTurn = 10.0f;
constexpr float kBirdSlowRange = 0.5f;
constexpr float kBirdSlowTargetSpeed2 = 0.0625f;
constexpr float kNearInterceptRange = 0.3f;
constexpr float kLevelBank = 0.001f;

void setRows(KvMatrix* frame, const KvV3d& right, const KvV3d& up, const KvV3d& at) {
  setFrameRow(frame, 0, right);
  setFrameRow(frame, 1, up);
  setFrameRow(frame, 2, at);
}

bool isZero(const KvV3d& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// One step of the stored index towards the wanted one.
int32_t nextBankIndex(KvMatrix* frame, int32_t wanted) {
  // With 2 stored and 5 wanted the result is 3, so a bank builds up over several calls. Without a
  // stored index it jumps straight to the wanted one.
  int32_t index = storedBankIndex(frame);
  if (index == kNoBankIndex)
    index = wanted;
  else if (index < wanted)
    index++;
  else if (index > wanted)
    index--;
  frame->m[0][3] = float(index);
  return index;
}

// The bank the turn calls for: 16 steps for each unit the horizontal facing
// is off the direction (at most 15), negative for a turn to the left.
int32_t wantedBank(const KvV3d& at, const KvV3d& dir) {
  // Facing (0,0,1) with direction (1,0,0) gives 16, clamped to 15; a dot product of 0.9 gives 1.6,
  // cut to 1.
  const double off = (1.0 - (double(at.x) * dir.x + double(at.z) * dir.z)) * 16.0;
  // A value that is not finite would make the integer conversion undefined, so it counts as level.
  int32_t b =
      std::isfinite(off) ? int32_t(std::clamp(off, -double(kMostBank), double(kMostBank))) : 0;
  // A target straight behind makes both sides equal and so takes the negative bank, -15.
  if (!(double(at.x) * dir.z > double(at.z) * dir.x)) b = -b;
  return b;
}

}  // namespace

void buildBankTable() {
  for (int32_t i = 0; i <= kMostBank; i++) {
    // Index 8 gives acos(0) / 3, or 30 degrees, with a sine of 0.5. Index 15 gives acos(-0.875) /
    // 3, about 50 degrees, the steepest bank.
    const double t = i == 0 ? 0.0 : std::acos(1.0 - i * 0.125) / 3.0;
    bankTable.sine[i] = float(std::sin(t));
    bankTable.versine[i] = float(1.0 - std::cos(t));
    bankTable.sine[16 + i] = float(-std::sin(t));
    bankTable.versine[16 + i] = float(1.0 - std::cos(t));
  }
  bankTable.built = true;
}

int32_t storedBankIndex(const KvMatrix* frame) {
  const float word = frame->m[0][3];
  // Written as a negated test so that NaN is refused too. The range check must precede the
  // conversion to int; the comparison after it refuses fractions such as 2.5.
  if (!(word >= -float(kMostBank) && word <= float(kMostBank))) return kNoBankIndex;
  const int32_t index = int32_t(word);
  return float(index) == word ? index : kNoBankIndex;
}

int32_t solveInterceptTime(const KvV3d* offset, float shotSpeedSquared, const KvV3d* targetVelocity,
                           KvV3d* aimOut) {
  if (!offset || !targetVelocity) return 0;
  const KvV3d& o = *offset;
  const KvV3d& v = *targetVelocity;
  const float a = o.x * o.x + o.y * o.y + o.z * o.z;
  const float b = -(o.x * v.x + o.y * v.y + o.z * v.z);
  const float vv = v.x * v.x + v.y * v.y + v.z * v.z;
  // Solves |o + v t| = s t in the form t = a / (b ± r), which avoids dividing by vv - s², zero
  // when both speeds are equal. A still target 10 away and a shot speed squared of 4 give a = 100,
  // b = 0, r = 20 and t = 5.
  const float discriminant = b * b - (vv - shotSpeedSquared) * a;
  if (!(discriminant >= 0.0f)) return 0;
  const float r = std::sqrt(discriminant);
  const float denominator = r < b ? b - r : b + r;
  if (denominator == 0.0f) return 0;
  const float t = a / denominator;
  if (!(t >= 0.0f && t < 96.0f)) return 0;
  // The new vector is complete before it is stored, so aimOut may be the same object as offset;
  // updateTargetTracker calls it that way.
  if (aimOut) *aimOut = KvV3d{o.x + v.x * t, o.y + v.y * t, o.z + v.z * t};
  return 1;
}

float flyTowards(GameObject* object, GameObject** hitOut, const KvV3d* targetPoint,
                 const KvV3d* targetVelocity, float stopDistance, float shotSpeedSquared) {
  if (hitOut) *hitOut = nullptr;
  if (!object || !object->frame || !targetPoint) return 0.0f;
  if (!bankTable.built) buildBankTable();
  KvMatrix* frame = object->frame;
  const float dt = currentFrameDelta();

  KvV3d at = frameRow(frame, 2);
  KvV3d position = alongOf(objectPosition(object), at, double(object->speed) * dt);
  wrapPosition(&position);
  float ground = 0.0f, slopeX = 0.0f, slopeZ = 0.0f;
  getTerrainHeight(&position, &ground, &slopeX, &slopeZ, nullptr);
  // The centre is kept one radius above the ground. grounded is remembered because the slope also
  // limits the facing further down.
  const float lowest = float(double(object->radius) + ground);
  const bool grounded = lowest > position.y;
  if (grounded) position.y = lowest;
  setObjectPosition(object, position);

  GameObject* hit = moveObject(object, kSteeringHits);
  if (hitOut) *hitOut = hit;
  if (hit && (hit->typeCode & kTypeBuildings)) {
    BuildingSolid solid;
    if (familyQueries.buildingSolid && familyQueries.buildingSolid(hit, &solid)) {
      position = objectPosition(object);
      // A box top at 1.2 puts the object at 1.275, just above the building.
      position.y = float(double(solid.boxMax.y) + kAboveBuilding);
      setObjectPosition(object, position);
    }
    KvRotateMatrix(frame, 0.0f, 1.0f, 0.0f, kBuildingTurn, kKvCombinePre);
    position = objectPosition(object);
    wrapPosition(&position);
    setObjectPosition(object, position);
    // The rotation changed the frame, so the facing has to be read again before the turn is worked
    // out from it.
    at = frameRow(frame, 2);
  }

  KvV3d d = differenceOf(*targetPoint, objectPosition(object));
  wrapDelta(&d);
  const float dist = float(lengthOf(d));
  // At the point itself the facing stays as it is.
  KvV3d dir = dist > 0.0f ? KvV3d{float(d.x / double(dist)), float(d.y / double(dist)),
                                  float(d.z / double(dist))}
                          : at;

  // At a distance of 0.2 the speed becomes 0.021, and it never falls below 0.015, so the bird
  // keeps moving. The new speed counts from the next move on.
  if (object->typeCode == kTypeBirds && dist < kBirdSlowRange &&
      (!targetVelocity || dotOf(*targetVelocity, *targetVelocity) < kBirdSlowTargetSpeed2))
    object->speed = float(double(dist) * 0.03 + 0.015);

  if (targetVelocity) {
    const float shot = dist > kNearInterceptRange && shotSpeedSquared >= 0.0f
                           ? shotSpeedSquared
                           : float(double(object->speed) * object->speed);
    KvV3d meet;
    // A meeting point at zero offset has no direction, so the direct line to the target is kept.
    if (solveInterceptTime(&d, shot, targetVelocity, &meet) && !isZero(meet)) dir = unitOf(meet);
  }

  // Returning before nextBankIndex leaves the bank as it is, along with the facing.
  if (stopDistance > 0.0f && dotOf(dir, at) <= 0.0 && stopDistance >= dist) return dist;

  const int32_t index = nextBankIndex(frame, wantedBank(at, dir));
  // Maps index 3 to entry 3 and index -3 to entry 19.
  const int32_t entry = index >= 0 ? index : 16 - index;
  const double p = bankTable.sine[entry], q = bankTable.versine[entry];

  // The rate is the share of the gap closed in this call: at 0.25 the facing moves a quarter of
  // the way towards dir.
  const double rate = double(object->turnRate) * dt;
  KvV3d turned{float(at.x + (double(dir.x) - at.x) * rate),
               float(at.y + (double(dir.y) - at.y) * rate),
               float(at.z + (double(dir.z) - at.z) * rate)};
  if (grounded) {
    // g is the rise of the ground along the new heading; raising y to it keeps a grounded object
    // from facing into the slope.
    const float g = float(double(turned.z) * slopeZ + double(turned.x) * slopeX);
    if (g > turned.y) turned.y = g;
  }
  // Happens, for example, when dir is exactly opposite and the rate is 0.5: the two halves cancel
  // out.
  if (isZero(turned)) return dist;  // no way to face: the rows stay
  dir = unitOf(turned);

  KvV3d up{0.0f, 1.0f, 0.0f};
  // Turns the world's up around the facing by the bank angle. Only index 0 falls below kLevelBank,
  // since index 1 already has a versine of about 0.014.
  if (!(q < kLevelBank)) {
    const double x = dir.x, y = dir.y, z = dir.z;
    up = KvV3d{float(x * y * q - z * p), float((y * y - 1.0) * q + 1.0), float(x * p + y * z * q)};
  }
  const KvV3d across = crossOf(up, dir);
  if (isZero(across)) return dist;  // facing along the banked up: the rows stay
  const KvV3d right = unitOf(across);
  // The banked up need not be at right angles to the facing, so the stored up is worked out again
  // from dir and right.
  setRows(frame, right, unitOf(crossOf(dir, right)), dir);
  return dist;
}

float flyTowardsPoint(GameObject* object, GameObject** hitOut, const KvV3d* targetPoint) {
  return flyTowards(object, hitOut, targetPoint, nullptr, -1.0f, -1.0f);
}
