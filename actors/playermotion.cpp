// The player vehicle's ground, water, air and exit-flight steps.
//
// Expressions are evaluated in double precision and rounded to single
// precision where a named quantity is kept, so that every build computes
// the same bits.
#include "actors/playermotion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "actors/particles.h"
#include "actors/player.h"
#include "actors/standins.h"
#include "shell/random.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/leveltable.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

namespace {

constexpr float kGravity = 0.0204375f;
constexpr float kWheelDrop = 0.03f, kWheelAhead = 0.04f;  // the wheels' centre
constexpr float kWheelHalfTrack = 0.085f, kWheelHalfBase = 0.1f;
constexpr float kFrontHullAhead = 0.05f, kFrontHullUp = 0.06f;
constexpr float kBackHullAhead = -0.025f, kBackHullUp = 0.12f;
constexpr float kProbeLift = 0.05f;
constexpr float kContactTolerance = -0.0025f;
constexpr float kPenetrationSlop = 0.00125f;
constexpr float kRestitution = -1.2f;
constexpr float kInertia = 380.6476745605469f;
constexpr float kMass = 26112.0f;
constexpr float kFriction = 0.2f, kIceFriction = 0.05f;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr float kLandTurnRate = 5.0f, kWaterTurnRate = 2.5f;
constexpr float kPitchCompensation = 50.0f;
constexpr float kRightingSpeed = 0.002f, kRightingLift = 0.08175f, kRightingSpin = 0.2617994f;
constexpr float kImpactScale = 15.0f, kImpactThreshold = 0.5f;
constexpr int32_t kImpactSample = 10;  // "crftland.sb"
constexpr int32_t kImpactImportance = 32;
constexpr int32_t kGroundEngineSample = 14, kWaterEngineSample = 17;
constexpr float kBuildingShakeSpeed = 0.01f;
constexpr uint32_t kShakingBuildingState = 3;
// Dust of the tracks.
constexpr float kDustRowsPerUnit = 40.0f;
constexpr int32_t kMostDustRows = 64;
constexpr float kDustTrack = 0.1275f, kDustStep = 0.010625f, kDustRowStep = -0.025f;
// The air form.
constexpr float kYawRate = 4.0f, kAttitude = 45.0f, kStrafeBank = 10.0f, kStrafe = 0.3f;
// The exit flight.
constexpr float kRollStart = 300.0f, kClimbEnd = 225.0f, kExitClockEnd = 660.0f;
constexpr float kExitClockRate = 15.0f, kExitPitchRate = 0.1f;

// Vector arithmetic over whole expressions in double precision, for what
// the single steps of world/vectors.h cannot say; a KvV3d holds a rounded
// result.
struct D3 {
  double x, y, z;
};
D3 d3(const KvV3d& v) { return D3{v.x, v.y, v.z}; }
KvV3d f3(const D3& v) { return KvV3d{float(v.x), float(v.y), float(v.z)}; }
D3 operator+(const D3& a, const D3& b) { return D3{a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(const D3& a, const D3& b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(const D3& a, double s) { return D3{a.x * s, a.y * s, a.z * s}; }
D3 operator/(const D3& a, double s) { return D3{a.x / s, a.y / s, a.z / s}; }
double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(const D3& a, const D3& b) {
  return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const D3& a) { return std::sqrt(dot(a, a)); }
// The zero vector stays zero.
D3 unit(const D3& a) {
  const double l = length(a);
  return l == 0.0 ? a : a / l;
}

KvV3d row(const GameObject* o, int32_t r) { return frameRow(o->frame, r); }

// The cell under a position, null for one that is not finite.
WorldCell* cellUnder(const KvV3d& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.z) || std::fabs(p.x) > 1e6f || std::fabs(p.z) > 1e6f)
    return nullptr;
  return worldCellAt(int32_t(p.x), int32_t(p.z));
}
bool overWater(const KvV3d& p) {
  const WorldCell* cell = cellUnder(p);
  return cell && (cell->edgeFlags & kCellSunken);
}

// A rotation about the frame's own axis (pre-multiplied).
void turnFrame(KvMatrix* frame, float x, float y, float z, double degrees) {
  KvRotateMatrix(frame, x, y, z, float(degrees), kKvCombinePre);
}

// The at row levelled into a unit heading. With the nose straight up or
// down the heading comes from the right row (a quarter turn from it).
D3 levelHeading(const GameObject* o) {
  const KvV3d at = row(o, 2);
  D3 level = unit(D3{at.x, 0.0, at.z});
  if (level.x == 0.0 && level.z == 0.0) {
    const KvV3d right = row(o, 0);
    level = unit(D3{-double(right.z), 0.0, right.x});
    if (level.x == 0.0 && level.z == 0.0) level = D3{0.0, 0.0, 1.0};
  }
  return level;
}

void setRows(GameObject* o, const KvV3d& right, const KvV3d& up, const KvV3d& at) {
  setFrameRow(o->frame, 0, right);
  setFrameRow(o->frame, 1, up);
  setFrameRow(o->frame, 2, at);
}

// The four wheel points and the four hull points in the slots of this
// substep.
struct ProbeSlots {
  KvV3d point[8];
  KvV3d backLeft;
};

ProbeSlots placeProbes(const KvV3d& c, const KvV3d& right, const KvV3d& up, const KvV3d& at) {
  const KvV3d base = f3(d3(c) - d3(up) * kWheelDrop + d3(at) * kWheelAhead);
  const KvV3d front = alongOf(base, at, kWheelHalfBase), back = alongOf(base, at, -kWheelHalfBase);
  const KvV3d frontRight = alongOf(front, right, kWheelHalfTrack);
  const KvV3d frontLeft = alongOf(front, right, -kWheelHalfTrack);
  const KvV3d backRight = alongOf(back, right, kWheelHalfTrack);
  const KvV3d backLeft = alongOf(back, right, -kWheelHalfTrack);
  ProbeSlots s;
  const uint32_t r = uint32_t(bsdRandom());
  s.point[(r + 1) & 3] = frontRight;
  s.point[(r + 2) & 3] = frontLeft;
  s.point[(r + 3) & 3] = backRight;
  s.point[(r + 4) & 3] = backLeft;
  const D3 frontHull = d3(at) * kFrontHullAhead + d3(up) * kFrontHullUp;
  const D3 backHull = d3(at) * kBackHullAhead + d3(up) * kBackHullUp;
  s.point[4] = f3(d3(frontRight) + frontHull);
  s.point[5] = f3(d3(frontLeft) + frontHull);
  s.point[6] = f3(d3(backRight) + backHull);
  s.point[7] = f3(d3(backLeft) + backHull);
  s.backLeft = backLeft;
  return s;
}

// What one land step gathers over its substeps.
struct GroundContacts {
  GameObject* under = nullptr;  // the first building found below a probe
  uint32_t wheels = 0;          // bits 0-3
  uint32_t hull = 0;            // bits 4-7
};

// The impulse of one contact of point pt (depth d, contact normal n) on the
// body whose centre is c: the normal part against the restitution, the
// friction part against the sliding, each split between the linear and
// the angular velocity.
void resolveContact(PlayerObject* p, const KvV3d& c, const KvV3d& pt, float d, const KvV3d& n,
                    const KvV3d& right, const KvV3d& up, float mu, float grip,
                    const GroundContacts& contacts) {
  GameObject* o = &p->object;
  const D3 N = d3(n);
  const KvV3d r = f3(d3(c) - d3(pt));
  const KvV3d vp = f3(d3(p->velocity) + cross(d3(r), d3(p->spin)));
  const float vn = float(dotOf(vp, n));
  if (!(vn < 0.0f)) return;
  if (d > kPenetrationSlop)
    setObjectPosition(o, f3(d3(row(o, 3)) + N * ((double(d) - kPenetrationSlop) * n.y)));

  const KvV3d VN = f3(N * vn);
  const KvV3d VT = f3(d3(vp) - d3(VN));
  const KvV3d LN = f3(N * dotOf(n, p->velocity));
  const KvV3d LT = f3(d3(p->velocity) - d3(LN));
  const float nr = float(dotOf(n, r));
  const float q = float(double(nr) * nr);
  const float p2 = float(dotOf(r, r) - q);
  // A lever arm of no length (or one that rounds below it) takes no
  // share of the impulse into the spin.
  const float A = q > 0.0f ? float(double(kInertia) / q) : 0.0f;
  const float B = p2 > 0.0f ? float(double(kInertia) / p2) : 0.0f;

  // Normal.
  const KvV3d J = f3(d3(VN) * kRestitution);
  const KvV3d Z = f3(((d3(LN) + d3(J)) * B + d3(LN) * kMass) / (double(B) + kMass));
  const KvV3d R = f3(d3(J) - (d3(Z) - d3(LN)));
  if (p2 > 0.0f)
    p->spin = f3(d3(p->spin) + unit(cross(d3(r), d3(VN))) * (lengthOf(R) / std::sqrt(double(p2))));
  p->velocity = f3(d3(p->velocity) - d3(LN) + d3(Z));

  // Friction, and the grip across the tracks.
  const float f = float(std::min(double(mu) * lengthOf(VN), lengthOf(VT)));
  KvV3d T = f3(unit(d3(VT)) * -double(f));
  const KvV3d s = f3(unit(d3(right) - N * dotOf(n, right)));
  T = f3(d3(T) + d3(s) * (-dot(d3(s), d3(VT) + d3(T)) * grip));
  const KvV3d Z2 = f3(((d3(T) + d3(LT)) * A + d3(LT) * kMass) / (double(A) + kMass));
  const KvV3d R2 = f3(d3(T) - (d3(Z2) - d3(LT)));
  if (q > 0.0f)
    p->spin = f3(d3(p->spin) + unit(cross(d3(r), d3(VT))) * (lengthOf(R2) / std::sqrt(double(q))));
  p->velocity = f3(d3(p->velocity) - d3(LT) + d3(Z2));

  // With every wheel down the tracks hold the heading.
  if (contacts.wheels == kAllWheels) p->spin = f3(d3(p->spin) - d3(up) * dotOf(up, p->spin));
}

// One substep of h time units.
void groundSubstep(PlayerObject* p, float h, float mu, float grip, GroundContacts& contacts,
                   KvV3d& backLeft) {
  GameObject* o = &p->object;
  KvMatrix* frame = o->frame;
  p->velocity.y = float(double(p->velocity.y) - double(h) * kGravity);
  const KvV3d spin = p->spin;
  if (spin.x != 0.0f || spin.y != 0.0f || spin.z != 0.0f) {
    const KvV3d at = row(o, 3);
    const double degrees = lengthOf(spin) * h * kDegreesPerRadian;
    KvTranslateMatrix(frame, -at.x, -at.y, -at.z, kKvCombinePost);
    KvRotateMatrix(frame, spin.x, spin.y, spin.z, float(degrees), kKvCombinePost);
    KvTranslateMatrix(frame, at.x, at.y, at.z, kKvCombinePost);
  } else {
    p->spin = KvV3d{0.0f, 0.0f, 0.0f};
  }
  const KvV3d c = alongOf(row(o, 3), p->velocity, h);
  setObjectPosition(o, c);
  const KvV3d right = row(o, 0), up = row(o, 1), at = row(o, 2);
  const ProbeSlots slots = placeProbes(c, right, up, at);
  backLeft = slots.backLeft;

  for (int32_t k = 0; k < 8; k++) {
    const KvV3d& pt = slots.point[k];
    KvV3d probe{pt.x, float(double(pt.y) + kProbeLift), pt.z};
    wrapPosition(&probe);
    GroundPlane contact{};
    GameObject* hit = collideWithGround(&probe, pt.y, &contact);
    if (hit && !contacts.under) contacts.under = hit;
    const float depth = float(double(probe.y) - pt.y);
    if (depth > kContactTolerance) (k < 4 ? contacts.wheels : contacts.hull) |= 1u << k;
    if (depth > 0.0f)
      resolveContact(p, c, pt, depth, contact.normal, right, up, mu, grip, contacts);
  }
}

int32_t stepOnWater(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  KvV3d position = alongOf(row(o, 3), p->velocity, dt);
  GroundPlane contact{};
  collideWithGround(&position, position.y, &contact);
  setObjectPosition(o, position);
  const KvV3d up = contact.normal;
  const KvV3d right = f3(unit(cross(d3(up), d3(row(o, 2)))));
  const KvV3d at = crossOf(right, up);
  setRows(o, right, up, at);
  if (!overWater(position)) {
    p->onWater = 0;
    if (soundEnabled) replaceEngineSound(p, kGroundEngineSample);
  }
  return int32_t(kAllWheels);
}

// The landing's thud, louder for a harder change of velocity; h is the
// step's frame time, divided by its substeps.
void impactSound(PlayerObject* p, const KvV3d& oldVelocity, float h) {
  if (!soundEnabled) return;
  const double e = length(d3(p->velocity) - d3(oldVelocity)) * kImpactScale;
  if (!(e > double(h) * kImpactThreshold)) return;
  const int32_t emitter = startObjectSound(kImpactSample, kImpactImportance, &p->object);
  if (emitter >= 0)
    setEmitterParam(emitter, kEmitterVolume, int32_t(double(effectsVolume) * std::min(e, 1.0)));
}

// The dust behind the tracks: rows of the colours of the ground of the
// player's cell, laid back from the back-left wheel, one row for every
// fortieth of a unit driven.
void layDust(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  const WorldCell* cell = o->cell;
  if (!cell || !cell->texture) return;
  const intptr_t slot = reinterpret_cast<intptr_t>(KvGetTextureUserData(cell->texture));
  if (slot < 0 || slot >= kTerrainTextureSlots) return;
  const int32_t* colours = terrainMapColours[slot];
  const double phase = p->trackPhase;
  if (!std::isfinite(phase)) return;
  // The fraction lies in 0..1 whichever way the tracks have turned.
  const double rows = (phase - std::floor(phase)) + double(o->speed) * dt * kDustRowsPerUnit;
  const int32_t m = rows > 0.0 ? int32_t(std::min(rows, double(kMostDustRows))) : 0;
  const KvV3d right = row(o, 0), at = row(o, 2);
  KvV3d start = playerShared.dustCorner;
  for (int32_t j = m - 1; j >= 0; j--) {
    KvV3d P = start, Q = alongOf(start, right, kDustTrack);
    for (int32_t k = 3; k >= 0; k--) {
      const uint32_t colour = uint32_t(colours[(j + k) % 4]);
      spawnParticles(p->particles, &P, 1, kParticleRising, colour);
      spawnParticles(p->particles, &Q, 1, kParticleRising, colour);
      P = alongOf(P, right, kDustStep);
      Q = alongOf(Q, right, kDustStep);
    }
    start = alongOf(start, at, kDustRowStep);
  }
}

// A turn of the frame about its own up axis: the square of the input,
// towards the right for a positive input.
double steer(PlayerObject* p, float rate, float dt) {
  const float a = float(double(p->turnInput) * p->turnInput * rate * dt);
  const float angle = p->turnInput > 0.0f ? -a : a;
  turnFrame(p->object.frame, 0.0f, 1.0f, 0.0f, angle);
  return angle;
}

}  // namespace

void applyThrust(GameObject* player, float dt) {
  PlayerObject* p = asPlayer(player);
  if (!(p->topSpeed > 0.0f)) return;
  const float s = float(dotOf(p->velocity, p->velocity) / (double(p->topSpeed) * p->topSpeed));
  if (!(s < 1.0f)) return;
  p->velocity = alongOf(p->velocity, row(player, 2), (1.0 - s) * p->throttle * dt);
}

int32_t stepGroundVehicle(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  const float dt = currentFrameDelta();
  if (p->onWater) return stepOnWater(p, dt);

  const KvV3d oldVelocity = p->velocity, oldAt = row(player, 2);
  int32_t n = 0;
  if (std::isfinite(dt) && dt > 0.0f)
    n = int32_t(std::min(double(dt) * kGroundSubstepRate, double(kMaxGroundSubsteps)));
  GroundContacts contacts;
  // The step's frame time: divided by the substeps while they run.
  float h = dt;
  if (n > 0) {
    h = float(double(dt) / n);
    const float grip = float(std::pow(0.1, double(h)));
    const float mu = currentLevel >= 15 && currentLevel <= 17 ? kIceFriction : kFriction;
    KvV3d backLeft{};
    for (int32_t i = 0; i < n; i++) groundSubstep(p, h, mu, grip, contacts, backLeft);
    playerShared.dustCorner = backLeft;
  }

  // The aim follows the hull's pitch as it tips over an edge.
  const KvV3d at = row(player, 2), up = row(player, 1);
  const float cosine = float(dotOf(oldAt, at));
  if (!p->altInput && cosine < 1.0f) {
    const double change = (1.0 - cosine) * kPitchCompensation;
    const double pitch = at.y < oldAt.y ? p->pitch + change : p->pitch - change;
    p->pitch = float(std::clamp(pitch, -1.0, 1.0));
  }
  // Upside down and at rest, the vehicle kicks itself over.
  if (contacts.hull && up.y < 0.0f && player->speed < kRightingSpeed) {
    p->velocity.y = float(double(p->velocity.y) + kRightingLift);
    p->spin = alongOf(p->spin, at, kRightingSpin);
  }
  if (contacts.wheels == kAllWheels && !contacts.under && overWater(row(player, 3))) {
    p->onWater = 1;
    if (soundEnabled) replaceEngineSound(p, kWaterEngineSample);
  }
  if (contacts.under) {
    if (contacts.under->state == kShakingBuildingState && player->speed > kBuildingShakeSpeed)
      p->shakeCount = 1;
    player->groundObject = contacts.under;
  }
  if (contacts.wheels || contacts.hull) impactSound(p, oldVelocity, h);
  return int32_t(contacts.wheels);
}

void driveGroundVehicle(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  const float dt = currentFrameDelta();
  applyThrust(player, dt);
  p->trackPhase = float(p->trackPhase + double(player->speed) * dt);
  if (p->onWater) {
    const double damping = std::pow(0.5, double(dt));
    p->velocity = KvV3d{float(p->velocity.x * damping), 0.0f, float(p->velocity.z * damping)};
    p->trackPhase = float(p->trackPhase + steer(p, kWaterTurnRate, dt));
    return;
  }
  p->trackPhase = float(p->trackPhase + steer(p, kLandTurnRate, dt));
  if (!player->groundObject) layDust(p, dt);
}

void stepFlight(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  KvMatrix* frame = player->frame;
  const float dt = currentFrameDelta();
  applyThrust(player, dt);

  // Drag along the vehicle's own axes: into its frame, scaled, and back.
  {
    const KvV3d right = row(player, 0), up = row(player, 1), at = row(player, 2);
    const float inverse[16] = {right.x, up.x, at.x, 0, right.y, up.y, at.y, 0,
                               right.z, up.z, at.z, 0, 0,       0,    0,    1};
    KvMatrix* scratch = KvGetTopMatrix();
    KvSetMatrixElements(scratch, inverse);
    KvScaleMatrix(scratch, float(std::pow(0.1, double(dt))), float(std::pow(0.5, double(dt))),
                  float(std::pow(0.95, double(dt))), kKvCombinePost);
    KvTransformMatrix(scratch, frame, kKvCombinePost);
    KvTransformVector(&p->velocity, scratch);
  }

  const float e1 = float(std::exp(-0.25 * dt));
  p->turn = float(p->turn * double(e1) + (1.0 - e1) * p->turnInput * std::fabs(p->turnInput));
  const float e2 = float(std::exp(-0.1 * dt));
  p->pitch =
      float(p->pitch * double(e2) + (1.0 - e2) * p->verticalInput * std::fabs(p->verticalInput));

  // Level again: the pitch and bank of the last frame go.
  const KvV3d at = f3(levelHeading(player));
  const KvV3d up{0.0f, 1.0f, 0.0f};
  const KvV3d right = crossOf(up, at);
  setRows(player, right, up, at);

  if (!p->altInput) {
    turnFrame(frame, 0.0f, -1.0f, 0.0f, double(p->turn) * kYawRate);
  } else {
    const double push = double(p->turn) * dt * -kStrafe;
    p->velocity.x = float(p->velocity.x + right.x * push);
    p->velocity.z = float(p->velocity.z + right.z * push);
  }
  turnFrame(frame, -1.0f, 0.0f, 0.0f, double(p->pitch) * kAttitude);
  turnFrame(frame, 0.0f, 0.0f, 1.0f, double(p->turn) * (p->altInput ? kStrafeBank : kAttitude));
  setObjectPosition(player, alongOf(row(player, 3), p->velocity, dt));
}

void stepExitFlight(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  const float dt = currentFrameDelta();
  KvV3d position = alongOf(row(player, 3), row(player, 2), double(player->speed) * dt);
  wrapPosition(&position);
  setObjectPosition(player, position);

  D3 level = levelHeading(player);
  level.y = p->pitch;
  const KvV3d at = f3(level * (1.0 / std::sqrt(double(p->pitch) * p->pitch + 1.0)));
  const KvV3d right = f3(unit(cross(D3{0.0, 1.0, 0.0}, d3(at))));
  const KvV3d up = crossOf(at, right);
  setRows(player, right, up, at);
  if (p->turn >= kRollStart)
    turnFrame(player->frame, 0.0f, 0.0f, 1.0f, double(p->turn) - kRollStart);

  p->turn = float(std::min(double(p->turn) + double(dt) * kExitClockRate, double(kExitClockEnd)));
  if (p->turn < kClimbEnd)
    p->pitch = float(p->pitch + double(dt) * kExitPitchRate);
  else
    p->pitch = float(std::max(double(p->pitch) - double(dt) * kExitPitchRate, 0.0));
}
