// The fighters: the hunt, the turret they carry and their shots.
#include "actors/humanfight.h"

#include <cmath>

#include "actors/collectable.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/humanthinks.h"
#include "shell/clock.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/motion.h"
#include "world/objects.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

namespace {

constexpr float kTurretArrival = 0.05f;  // onto the turret it picks up
constexpr float kFightArrival = 1.0f;    // within reach of what it fights
constexpr uint32_t kStanding = 1;        // a building's standing state
constexpr uint32_t kTargetMask = 256;
constexpr int32_t kLostTargetSample = 61;
constexpr int32_t kHumanImportance = 32;
// A boosted fighter aims ahead of a moving target by its distance times
// its speed times these: 100/3 for the fists, 20/3 for the turret.
constexpr float kPunchLead = 33.333336f;
constexpr float kTurretLead = 6.6666665f;
// Closer or farther than these (or out of sight), an unarmed fighter backs
// off and walks again.
constexpr double kPunchNearest = 0.1;
constexpr double kPunchFarthest = 2.0;
constexpr double kEyeHeight = 0.05;
constexpr double kCarryAhead = 0.05;  // the turret it carries, along its facing
constexpr double kShotWait = 8.0;

struct ShotMake {
  int32_t kind;
  int32_t damage;
  double speed;
  double rise;  // the bolt's height changes by its facing's y times this
};
constexpr ShotMake kPunch{kHumanPunchKind, 2, 0.05, 0.01};
constexpr ShotMake kTurretShot{kHumanTurretShotKind, 20, 0.15, 0.1};
constexpr float kTurretShotLife = 60.0f;
constexpr double kBoostedShot = 2.0;   // speed and damage of a boosted human's shots
constexpr double kBoostedReach = 1.5;  // the offset of a boosted human's punch
constexpr double kPunchAhead = 0.07;   // the punch's offset: along the facing,
constexpr double kPunchAside = -0.01;  // along the right,
constexpr double kPunchUp = 0.07;      // and up
constexpr double kTurretAhead = 0.2;   // the turret shot's offset along the facing
constexpr double kTurretUp = 0.06;     // and up

bool decides() { return !isNetworkClient(); }
bool passed(float deadline) { return gameClock > double(deadline); }
bool grudgeLasts(const HumanObject* h) { return double(h->angryUntil) > gameClock; }

bool isFreeLyingTurret(const GameObject* t) {
  const CollectableObject* c = collectablePart(t);
  return c && t->kind == kKindTurret && getObjectState(t) == kCollectableLying &&
         c->holder == kHolderNone;
}

// A turret or plain building that no longer stands is nothing to fight.
bool isFallenBuilding(const GameObject* t) {
  return (t->typeCode == kTypeTurret || t->typeCode == kTypeBuilding) && t->state != kStanding;
}

// The walk keeps its target while it is there (inside the area when the
// human is), a building that stands, a player it has a grudge against or a
// turret lying free.
bool worthWalkingTo(const HumanObject* h, const GameObject* t, int32_t in) {
  if (!t->frame || getObjectState(t) == 0 || isFallenBuilding(t)) return false;
  if (in && !isInTribeBeaconArea(h, objectPosition(t))) return false;
  if (t->typeCode == kTypePlayer && !grudgeLasts(h)) return false;
  if (t->typeCode == kTypeCollectable && !isFreeLyingTurret(t)) return false;
  return true;
}

// At the target the fight lasts while the grudge does.
bool worthFighting(const HumanObject* h, const GameObject* t) {
  return t->frame && getObjectState(t) != 0 && !isFallenBuilding(t) && grudgeLasts(h);
}

// a - b in x and z, the shorter way round; y as is.
KvV3d shorterDelta(const KvV3d& a, const KvV3d& b) {
  return KvV3d{shorterWay(float(double(a.x) - b.x)), float(double(a.y) - b.y),
               shorterWay(float(double(a.z) - b.z))};
}

KvV3d wrapped(KvV3d p) {
  wrapPosition(&p);
  return p;
}

// The target stands within reach and in sight of the fighter's eyes.
bool withinPunch(const HumanObject* h, const GameObject* t, double dist) {
  if (dist < kPunchNearest || dist > kPunchFarthest) return false;
  const KvV3d at = objectPosition(&h->object);
  const KvV3d eye{at.x, float(double(at.y) + kEyeHeight), at.z};
  // The sight line is not taken round the world: it goes to the target's
  // nearer image.
  const KvV3d d = shorterDelta(objectPosition(t), eye);
  const KvV3d to{float(double(eye.x) + d.x), float(double(eye.y) + d.y),
                 float(double(eye.z) + d.z)};
  return hasLineOfSight(&eye, &to, 0, 0) != 0;
}

// The turret it carries goes where it goes, a little ahead; one that no
// longer lies (taken by a player, gone) is no longer its weapon.
void carryWeapon(HumanObject* h) {
  GameObject* w = h->weapon;
  if (!w->frame || getObjectState(w) != kCollectableLying || w->kind != kKindTurret) {
    h->weapon = nullptr;
    return;
  }
  KvCopyMatrix(h->object.frame, w->frame);
  setObjectPosition(w, wrapped(alongOf(objectPosition(w), frameRow(w->frame, 2), kCarryAhead)));
  updateObjectCell(w);
}

void loseTarget(HumanObject* h) {
  GameObject* o = &h->object;
  startObjectSound(kLostTargetSample, kHumanImportance, o);
  endHumanRange(h);
  setHumanAnimation(h, 151, 154, 1, 0.0f);
  setHumanState(o, kHumanWalk);
}

}  // namespace

bool fireHumanShot(HumanObject* h, GameObject* target) {
  GameObject* o = &h->object;
  GameObject* bolt = allocateBolt(kHumanBoltsFirst, kHumanBoltsEnd);
  if (!bolt || !bolt->frame || !target || !target->frame) return false;
  const bool armed = h->weapon != nullptr;
  const ShotMake& make = armed ? kTurretShot : kPunch;
  const double boost = h->boosted ? kBoostedShot : 1.0;
  BoltObject* b = asBolt(bolt);
  b->kind = make.kind;
  b->damage = int32_t(double(make.damage) * boost);
  bolt->speed = float(make.speed * boost);
  if (armed) b->timer = kTurretShotLife;
  b->hitMask = kHumanShotHitMask;
  b->owner = o;
  // From the fist, or from the turret's muzzle ahead of the human.
  const KvV3d facing = frameRow(o->frame, 2);
  const KvV3d right = frameRow(o->frame, 0);
  KvV3d offset;
  if (armed) {
    offset =
        KvV3d{float(facing.x * kTurretAhead), float(kTurretUp), float(facing.z * kTurretAhead)};
  } else {
    const double reach = h->boosted ? kBoostedReach : 1.0;
    offset = KvV3d{float((right.x * kPunchAside + facing.x * kPunchAhead) * reach),
                   float(kPunchUp * reach),
                   float((right.z * kPunchAside + facing.z * kPunchAhead) * reach)};
  }
  const KvV3d at = objectPosition(o);
  KvV3d p{float(double(at.x) + offset.x), float(double(at.y) + offset.y),
          float(double(at.z) + offset.z)};
  wrapPosition(&p);
  // The human's own heading, tilted up or down to the aim point.
  const KvV3d d = shorterDelta(boxCentreOf(target), p);
  const double flat = double(d.x) * d.x + double(d.z) * d.z;
  const double own = double(facing.x) * facing.x + double(facing.z) * facing.z;
  // Straight above or below there is no heading to tilt: the shot goes
  // level.
  const double tilt = flat > 0.0 ? double(d.y) * std::sqrt(own / flat) : 0.0;
  const KvV3d ahead = unitOf(facing.x, tilt, facing.z);
  const KvV3d side = unitOf(crossOf(KvV3d{0.0f, 1.0f, 0.0f}, ahead));
  const KvV3d up = unitOf(crossOf(ahead, side));
  setFrameRow(bolt->frame, 0, side);
  setFrameRow(bolt->frame, 1, up);
  setFrameRow(bolt->frame, 2, ahead);
  p.y = float(double(p.y) + double(ahead.y) * make.rise);
  setObjectPosition(bolt, p);
  if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, kBoltStraight);
  return true;
}

bool fightWalk(HumanObject* h) {
  GameObject* o = &h->object;
  const float arrival =
      h->target && h->target->typeCode == kTypeCollectable && h->target->kind == kKindTurret
          ? kTurretArrival
          : kFightArrival;
  const int32_t in = humanWalkStep(h, arrival);
  if (o->activity != kHumanWalk) return false;
  walkAnimationOfKind(h);
  if (h->target && !worthWalkingTo(h, h->target, in)) h->target = nullptr;
  if (!h->target) {
    if (!decides()) return true;
    if (holdsGrudge(h)) {
      h->target = o->lastAttacker;
      sendHumanFields(h, kTargetMask);
    }
    const bool atHome = in && beaconState(h->tribe) == kCollectableHidden;
    if (!atHome) {
      if (!h->target) findFightTarget(h, in);
      // Armed, it shoots from where it stands.
      if (h->target && h->weapon) setHumanState(o, kHumanArrived);
    }
    if (!h->target) {
      setHumanBehaviour(o, in && !atHome ? kHumanReturnHome : kHumanSeek, kHumanWalk);
      return true;
    }
  }
  if (!h->weapon) findWeaponNearTarget(h, in);
  if (decides() && !in && beaconState(h->tribe) == kCollectableCarried)
    setHumanBehaviour(o, kHumanReturnHome, kHumanWalk);
  return true;
}

bool fightArrive(HumanObject* h) {
  GameObject* o = &h->object;
  if (h->target && !worthFighting(h, h->target)) h->target = nullptr;
  GameObject* t = h->target;
  if (!t) {
    if (decides()) loseTarget(h);
    return true;
  }
  // The turret: picked up unless someone holds it already (and only by an
  // unarmed fighter, so that a turret it carries is never lost).
  if (t->typeCode == kTypeCollectable) {
    CollectableObject* c = asCollectable(t);
    if (c->holder == kHolderNone && !h->weapon) {
      c->recyclable = 0;
      c->holder = kHolderMarked;
      h->weapon = t;
    }
    h->target = nullptr;
    if (decides()) setHumanState(o, kHumanWalk);
    return true;
  }
  // Face the target, a boosted fighter where it is going to be.
  h->targetPoint = objectPosition(t);
  if (h->boosted) {
    const double d = std::sqrt(flatSquare(objectPosition(t), objectPosition(o)));
    const double k = double(h->weapon ? kTurretLead : kPunchLead);
    h->targetPoint = wrapped(alongOf(h->targetPoint, frameRow(t->frame, 2), d * k * t->speed));
  }
  const double dist = turnObjectTowards(o->frame, &h->targetPoint, o->turnRate, 1);
  if (!h->weapon) {
    if (decides() && !withinPunch(h, t, dist)) {
      if (setHumanAnimation(h, 26, 31, -1, 0.0f)) setHumanState(o, kHumanWalk);
      return true;
    }
  } else {
    carryWeapon(h);
  }
  const bool armed = h->weapon != nullptr;
  switch (h->animStep) {
    case 0:
      if (armed)
        requestHumanRange(h, 0, 113, 114, 1, 0.0f);
      else
        requestHumanRange(h, 0, 26, 31, 1, 0.0f);
      break;
    case 1:
      if (armed)
        requestHumanRange(h, 1, 115, 115, 0, 0.0f);
      else
        requestHumanRange(h, 1, 32, 32, 0, 0.0f);
      break;
    default:
      if (decides() && passed(h->timer)) {
        if (!armed) {
          setHumanAnimation(h, 33, 33, 1, 0.0f);
          h->animStep = 1;
        }
        // With no bolt free there is no shot, but the wait is the same.
        fireHumanShot(h, t);
        h->timer = float(gameClock + kShotWait);
      }
      break;
  }
  return true;
}
