// Projectile flight, explosions, thrown items and the bolts' drawing.
#include "actors/boltflight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "actors/bolt.h"
#include "actors/particles.h"
#include "actors/steering.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/language.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/motion.h"
#include "world/netframe.h"
#include "world/objectref.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"
#include "world/view.h"
#include "world/weapons.h"

namespace {

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// Particles: the fall of sparks (they float up) and of smoke, each times the
// frame time.
constexpr double kSparkFall = 0.0012773437;
constexpr double kSmokeFall = -0.0025546874;
constexpr double kFallGrowth = 0.01021875;

// A trail lays points back along the facing, spacing apart, rate of them a
// unit of speed and time.
struct Trail {
  double spacing;
  double rate;
  int32_t particles;  // a point
  int32_t mode;
  GameColour colour;
};
constexpr Trail kSparkTrail = {0.0625, 16.0, 3, kParticleBurst, kGameYellow};
constexpr Trail kSlowSparks = {0.125, 8.0, 3, kParticleBurst, kGameYellow};  // homing, returning
constexpr Trail kSmokeTrail = {1.0 / 6.0, 6.0, 5, kParticleDrift, kGameOrange};

constexpr int32_t kFlightSoundImportance = 16;
constexpr int32_t kExplosionSample = 20;  // "exp11.sb"
constexpr int32_t kExplosionImportance = 32;

// Homing.
constexpr float kHomingTopSpeed = 0.5f;
constexpr double kHomingSpeedGrowth = 0.01;
constexpr float kHomingStopDistance = 7.0f;
constexpr float kHomingShotSpeedSquared = 0.25f;
constexpr int32_t kRetargetingKind = 15;

// The boomerang.
constexpr double kReturnPull = -0.01;
constexpr int32_t kCaughtText = 1;
constexpr float kCaughtLineTime = 20.0f;
constexpr int32_t kCaughtSample = 115;
constexpr uint32_t kBoomerangWeapon = 8;
constexpr int32_t kStatusCounts = 6;
constexpr uint32_t kStatusBoomerangRounds = 0x800;

// Mines and explosions.
constexpr float kMineRise = 0.05f;
constexpr float kBlastGrowth = 0.01f;
constexpr uint32_t kHumanFalling = 12;
constexpr int32_t kGroundBlastVariant = 1;
// A piece of debris for each 8 of damage, at least one, at most what the
// explosion slots hold.
constexpr int32_t kDamagePerPiece = 8;
constexpr int32_t kMostPieces = kExplosionBoltsEnd - kExplosionBoltsFirst;

// Objects one step of a bolt can touch, with the null that ends the list.
constexpr size_t kTouchedMost = 32;

// Thrown items.
constexpr float kLandingHeight = 4.0f;
constexpr float kPickUpDelay = 36.0f;
constexpr double kBridgeFlightTime = 60.0;
constexpr uint32_t kItemBridgeKit = 0x800000;
constexpr size_t kRoundsBytes = sizeof(PlayerStatus::ammo);

// The first explosion frame of each blast variant and the frames it has.
constexpr int32_t kVariantFirstFrame[3] = {0, 8, 12};
constexpr int32_t kVariantFrames[3] = {8, 4, 4};

constexpr int32_t kPulseKind = 10, kCannonKind = 16, kBladeKind = 13, kChunkKind = 50;
constexpr int32_t kBladeFrames = 4;
constexpr int32_t kLastAnimationFrame = 3;
constexpr int32_t kAnimatedLevels = 2;
constexpr int32_t kAnimationIndices[kPulseVertices] = {1, 2, 3, 4, 5, 6, 7, 8};

bool hostDecides() { return !inNetworkGame() || isNetworkHost(); }
bool isPlayer(const GameObject* o) { return o && o->typeCode == kTypePlayer; }
bool stopped(const GameObject* bolt) { return bolt->activity == kBoltFree; }
void stop(GameObject* bolt) {
  if (bolt->setState) bolt->setState(bolt, kBoltFree);
}
double frameTime() { return currentFrameDelta(); }

bool laysSparks(int32_t kind) {
  return kind == 11 || kind == 14 || kind == 15 || kind == 18 || kind == 21;
}
bool drawsParticles(int32_t kind) { return laysSparks(kind) || kind == kBoltBoomerang; }

KvClump** modelSet(int32_t model) {
  return boltShared.models[model][0] ? boltShared.models[model] : nullptr;
}

// The fraction of the timer: what is left after its whole units, of its
// sign.
double timerFraction(float timer) {
  double whole;
  const double f = std::modf(double(timer), &whole);
  return std::isfinite(f) ? f : 0.0;
}

// Lays the trail's points from the position back along the facing: as many
// as speed x rate x frame time plus the fraction of the timer, never more
// than the pool can take.
void layTrail(BoltObject* b, const Trail& trail) {
  GameObject* bolt = &b->object;
  const double count = double(bolt->speed) * trail.rate * frameTime() + timerFraction(b->timer);
  if (!(count >= 1.0)) return;
  const int32_t points = int32_t(std::min(count, double(kParticles)));
  const KvV3d at = frameRow(bolt->frame, 2);
  const KvV3d from = objectPosition(bolt);
  const uint32_t colour = uint32_t(gameColours[trail.colour]);
  for (int32_t k = 0; k < points; k++) {
    KvV3d p = alongOf(from, at, -trail.spacing * k);
    spawnParticles(b->particles, &p, trail.particles, trail.mode, colour);
  }
}

void ageSparks(BoltObject* b) { updateParticles(b->particles, float(frameTime() * kSparkFall)); }

void moveAlongFacing(GameObject* bolt) {
  KvV3d p =
      alongOf(objectPosition(bolt), frameRow(bolt->frame, 2), double(bolt->speed) * frameTime());
  wrapPosition(&p);
  setObjectPosition(bolt, p);
}

// Activities 1 and 2: the trail of the kind, then the move.
void trailAndMove(BoltObject* b) {
  GameObject* bolt = &b->object;
  if (laysSparks(b->kind)) {
    layTrail(b, kSparkTrail);
    ageSparks(b);
  } else if (b->kind == kBoltPart && b->partIndex == -1) {
    layTrail(b, kSmokeTrail);
    updateFallingParticles(b->particles, float(frameTime() * kSmokeFall));
  }
  moveAlongFacing(bolt);
}

void fall(BoltObject* b) {
  GameObject* bolt = &b->object;
  const double dt = frameTime();
  b->fallSpeed = float(b->fallSpeed + dt * kFallGrowth);
  KvV3d p = objectPosition(bolt);
  p.y = float(p.y - double(b->fallSpeed) * dt);
  setObjectPosition(bolt, p);
}

// Turns the frame about its z axis through the model's centre.
void spin(BoltObject* b) {
  GameObject* bolt = &b->object;
  const KvV3d c = bolt->centre;
  KvTranslateMatrix(bolt->frame, c.x, c.y, c.z, kKvCombinePre);
  KvRotateMatrix(bolt->frame, 0.0f, 0.0f, 1.0f, b->spinAngle, kKvCombinePre);
  KvTranslateMatrix(bolt->frame, -c.x, -c.y, -c.z, kKvCombinePre);
}

void wrapBolt(GameObject* bolt) {
  KvV3d p = objectPosition(bolt);
  if (wrapPosition(&p)) setObjectPosition(bolt, p);
}

// Below level 18, whether the bolt has gone below the terrain under it.
bool belowTerrain(const GameObject* bolt) {
  if (currentLevel >= kLastLevel) return false;
  const KvV3d p = objectPosition(bolt);
  float ground = 0.0f;
  getTerrainHeight(&p, &ground, nullptr, nullptr, nullptr);
  return p.y < ground;
}

void explodeIntoPieces(GameObject* bolt) {
  const int32_t damage = asBolt(bolt)->damage;
  explodeObject(bolt, damage < kDamagePerPiece ? 1 : std::min(damage / 8, kMostPieces));
}

bool isLyingMine(const GameObject* o) {
  return o->typeCode == kTypeBolt && asBolt(o)->kind == kBoltMine && o->activity == kBoltLying;
}
void setOffMine(GameObject* mine) {
  asBolt(mine)->linkRef = nullptr;
  if (mine->setState) mine->setState(mine, kBoltExploding);
}

// The objects of the families in mask that the bolt touches, null-ended.
void touched(GameObject* bolt, uint32_t mask, GameObject** list) {
  list[0] = nullptr;
  moveObjectWithCollision(bolt, mask, list, kTouchedMost);
}

// Step 5 of the common end: every object touched is hit, every mine set
// off. False when the bolt stopped.
bool hitTouched(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  const uint32_t mask =
      b->kind == kBoltMine ? b->hitMask & ~uint32_t(kTypeBolt) : b->hitMask | uint32_t(kTypeBolt);
  GameObject* list[kTouchedMost];
  touched(bolt, mask, list);
  for (GameObject** o = list; *o; o++) {
    if ((*o)->typeCode != kTypeBolt)
      applyWeaponHit(bolt, *o, nullptr, 0, nullptr);
    else if (isLyingMine(*o))
      setOffMine(*o);
    if (stopped(bolt)) return false;
  }
  return true;
}

// The ground under the bolt, on the machine that decides.
void meetTheGround(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  if (b->kind != kBoltCarried && b->kind != kBoltMine) explodeIntoPieces(bolt);
  if (isLocalBoltKind(b->kind)) {
    stop(bolt);
  } else if (b->kind == kBoltMine) {
    if (bolt->setState) bolt->setState(bolt, kBoltLying);
  } else {
    b->blastVariant = kGroundBlastVariant;
    if (bolt->setState) bolt->setState(bolt, kBoltExploding);
  }
}

void advanceFrameCount(BoltObject* b) {
  b->frameCount = int32_t(uint32_t(b->frameCount) + 1u);
  if ((b->kind == kPulseKind || b->kind == kCannonKind) && b->frameCount == 4)
    b->frameCount = kLastAnimationFrame;
  if (b->kind == kBladeKind) {
    const int32_t frame = (b->frameCount % kBladeFrames + kBladeFrames) % kBladeFrames;
    b->object.clumps = modelSet(kModelBlade0 + frame);
  }
}

// The step that ends activities 1, 2, 4 and 6.
void endStep(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  if (soundEnabled && !b->soundDone) {
    const BoltKind* k = findBoltKind(b->kind);
    if (k && k->sound >= 0) startObjectSound(k->sound, kFlightSoundImportance, bolt);
    b->soundDone = 1;
  }
  if (b->spinAngle != 0.0f) spin(b);
  b->timer = float(b->timer - frameTime());
  const bool ranOut = b->timer < 0.0f;
  if (ranOut && hostDecides()) {
    stop(bolt);
    return;
  }
  wrapBolt(bolt);
  if (hostDecides()) {
    if (!hitTouched(bolt)) return;
    if (belowTerrain(bolt)) meetTheGround(bolt);
  } else if (isLocalBoltKind(b->kind) && ranOut) {
    stop(bolt);
  } else if (belowTerrain(bolt)) {
    // A client breaks up only its own pieces; the rest wait for the host.
    if (b->kind != kBoltCarried && b->kind != kBoltMine) explodeIntoPieces(bolt);
    if (isLocalBoltKind(b->kind)) stop(bolt);
  }
  if (stopped(bolt)) return;
  if (bolt->activity != kBoltExploding) advanceFrameCount(b);
  updateObjectCell(bolt);
}

// Activity 4. False when the bolt lost its target and explodes.
bool homingStep(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  layTrail(b, kSlowSparks);
  ageSparks(b);
  if (hostDecides()) {
    if (!isLiveHomingTarget(b->target))
      b->target = b->kind == kRetargetingKind ? getAimTarget() : nullptr;
    if (!b->target) {
      if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, kBoltExploding);
      return false;
    }
  }
  if (bolt->speed < kHomingTopSpeed)
    bolt->speed = float(bolt->speed + frameTime() * kHomingSpeedGrowth);
  if (bolt->speed > kHomingTopSpeed) bolt->speed = kHomingTopSpeed;
  GameObject* target = b->target;
  if (target && target->frame) {
    const KvV3d point = objectPosition(target);
    const KvV3d zero{0.0f, 0.0f, 0.0f};
    const KvV3d velocity = alongOf(zero, frameRow(target->frame, 2), target->speed);
    // Another machine's player is chased where it is.
    const bool still = inNetworkGame() && isPlayer(target);
    GameObject* hit = nullptr;
    flyTowards(bolt, &hit, &point, still ? nullptr : &velocity, kHomingStopDistance,
               kHomingShotSpeedSquared);
  } else {
    moveAlongFacing(bolt);
  }
  if (target && target == localPlayer())
    attackMusicUntil = std::max(attackMusicUntil, float(gameClock + b->timer));
  return true;
}

KvV3d shorterWayOf(const KvV3d& v) { return KvV3d{shorterWay(v.x), v.y, shorterWay(v.z)}; }

// The owner catches its boomerang: a player owner gets the round back.
void catchBoomerang(GameObject* bolt, GameObject* owner) {
  if (isPlayer(owner)) {
    PlayerObject* p = asPlayer(owner);
    showTextLine(playerIndexOf(owner), LanguageStrings[kCaughtText], kCaughtLineTime,
                 kCaughtSample);
    if (p->status && p->status->ammo[kBoomerangWeapon] < 0xFFFF)
      p->status->ammo[kBoomerangWeapon]++;
    if (isNetworkHost()) standInSendPlayerStatus(owner, kStatusCounts, kStatusBoomerangRounds);
  }
  stop(bolt);
}

// Activity 6. True when the owner caught the bolt (which then stopped).
bool boomerangStep(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  BoltMotion& m = b->motion;
  layTrail(b, kSlowSparks);
  ageSparks(b);
  const double dt = frameTime();
  m.velocity = alongOf(m.velocity, m.acceleration, dt * 0.5);
  const KvV3d zero{0.0f, 0.0f, 0.0f};
  const KvV3d step = alongOf(zero, m.velocity, dt);
  m.velocity = alongOf(m.velocity, m.acceleration, dt * 0.5);
  const KvV3d old = objectPosition(bolt);
  KvV3d p = alongOf(old, step, 1.0);
  wrapPosition(&p);
  if (currentLevel < kLastLevel) {
    float ground = 0.0f;
    getTerrainHeight(&p, &ground, nullptr, nullptr, nullptr);
    const float lowest = float(double(ground) + bolt->radius);
    if (p.y < lowest) p.y = lowest;
  }
  setObjectPosition(bolt, p);

  GameObject* owner = b->owner;
  if (!owner || !owner->frame) return false;
  const KvV3d ownerNow = objectPosition(owner);
  if (hostDecides()) {
    const KvV3d ownerStep = shorterWayOf(differenceOf(ownerNow, m.ownerPosition));
    const KvV3d offset = shorterWayOf(differenceOf(m.ownerPosition, old));
    if (sweptSphereHit(step, ownerStep, offset, double(bolt->radius) + owner->radius)) {
      catchBoomerang(bolt, owner);
      return true;
    }
  }
  m.ownerPosition = ownerNow;
  m.acceleration = alongOf(zero, shorterWayOf(differenceOf(p, ownerNow)), kReturnPull);
  return false;
}

// Activity 5: a mine on the ground.
void lyingStep(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  GameObject* hit = moveObject(bolt, b->hitMask);
  if (hit && hostDecides()) applyWeaponHit(bolt, hit, nullptr, 0, nullptr);
  KvV3d p = objectPosition(bolt);
  p.y = float(double(p.y) + kMineRise);
  bolt->groundObject = collideWithGroundBelow(&p);
  setObjectPosition(bolt, p);
}

// Activity 7.
void explosionStep(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  if (soundEnabled && !b->soundDone) {
    startObjectSound(kExplosionSample, kExplosionImportance, bolt);
    b->soundDone = 1;
  }
  b->timer = float(b->timer - frameTime());
  if (b->timer > 0.0f) {
    bolt->clumps = modelSet(kModelExplosion0 + explosionFrame(b->blastVariant, b->timer));
    if (b->blastVariant == 0) bolt->radius = float(double(bolt->radius) + kBlastGrowth);
    if (hostDecides() && b->damage > 0) {
      GameObject* list[kTouchedMost];
      touched(bolt, b->hitMask, list);
      for (GameObject** o = list; *o; o++) {
        if ((*o)->typeCode == kTypeHuman && (*o)->activity == kHumanFalling) continue;
        applyWeaponHit(bolt, *o, nullptr, 0, nullptr);
        if (stopped(bolt)) return;
      }
    }
  } else if (hostDecides()) {
    if (b->damage > 0) {
      GameObject* list[kTouchedMost];
      touched(bolt, kTypeBolt, list);
      for (GameObject** o = list; *o; o++)
        if (isLyingMine(*o)) setOffMine(*o);
    }
    stop(bolt);
    return;
  }
  if (isNetworkClient()) updateObjectCell(bolt);
}

// ---------------------------------------------------------------------------
// Thrown items
// ---------------------------------------------------------------------------

// Activity 3 of a bridge kit: on its way into place for 60 units, then the
// piece is complete and the kit and its collectable leave play.
void layBridgeKit(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  BoltMotion& m = b->motion;
  const BoltOperations& ops = boltOperations;
  const double elapsed = gameClock - double(m.startTime);
  if (elapsed < kBridgeFlightTime) {
    if (m.anchor) {
      if (ops.bridgePieceModel) bolt->clumps = ops.bridgePieceModel(bolt, m.anchor);
      if (ops.moveBridgePieceIntoPlace)
        ops.moveBridgePieceIntoPlace(bolt, m.anchor, &m.anchorPoint, m.heading,
                                     float(elapsed / kBridgeFlightTime));
    }
    updateObjectCell(bolt);
    return;
  }
  if (!hostDecides()) return;
  if (m.anchor && ops.completeBridgePiece) ops.completeBridgePiece(bolt, m.anchor);
  if (b->itemIndex >= 0)
    if (GameObject* item = getObjectByType(kTypeCollectable, b->itemIndex); item && item->setState)
      item->setState(item, 0);
  stop(bolt);
}

// A bridge kit that fell into reach of a rope piece starts on its way.
void findAnchor(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  if (!boltOperations.findBridgeAnchor) return;
  GameObject* anchor = boltOperations.findBridgeAnchor(bolt);
  if (!anchor) return;
  const KvV3d at = frameRow(bolt->frame, 2);
  b->motion.anchor = anchor;
  b->motion.anchorPoint = objectPosition(bolt);
  b->motion.heading = float(std::atan2(-double(at.x), double(at.z)) * kRadiansToDegrees);
  if (bolt->setState) bolt->setState(bolt, kBoltPlaced);
}

WorldCell* cellUnder(const KvV3d& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.z) || std::fabs(p.x) > 1e6f || std::fabs(p.z) > 1e6f)
    return nullptr;
  return worldCellAt(int32_t(std::floor(p.x)), int32_t(std::floor(p.z)));
}

// The record the thrown item lands as: the one it carries, or a new one.
GameObject* landingRecord(const BoltObject* b) {
  if (b->itemIndex >= 0) return getObjectByType(kTypeCollectable, b->itemIndex);
  return levelHooks.allocateCollectable ? levelHooks.allocateCollectable() : nullptr;
}

// Activity 7 of a thrown item, on the machine that decides: it lands as a
// collectable, or explodes when none can be had or it falls onto a surface
// (water and the like) with no building under it.
void landThrownItem(GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  GameObject* item = landingRecord(b);
  // Only a player's rounds go into a pack.
  PlayerStatus* ownerStatus = isPlayer(b->owner) ? asPlayer(b->owner)->status : nullptr;
  const bool pack = b->item == kItemAmmunitionPack;
  if (item && item->frame) {
    KvV3d p = objectPosition(bolt);
    p.y = kLandingHeight;
    bolt->groundObject = collideWithGroundBelow(&p);
    setObjectPosition(item, p);
    const WorldCell* cell = cellUnder(p);
    if (!bolt->groundObject && b->item != kDropFuelTank && cell && cellSurfaceKind(cell) != 0) {
      if (item->setState) item->setState(item, 0);
      item = nullptr;
    }
  } else {
    item = nullptr;
  }
  if (!item) {
    if (pack && ownerStatus) std::memset(ownerStatus->ammo, 0, kRoundsBytes);
    if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, kBoltExploding);
    return;
  }
  LandingFields f{};
  const bool fields = boltOperations.landingFields && boltOperations.landingFields(item, &f);
  if (pack && fields && f.bundle) {
    if (ownerStatus)
      std::memcpy(f.bundle, ownerStatus->ammo, kRoundsBytes);
    else
      std::memset(f.bundle, 0, kRoundsBytes);
  }
  if (pack && ownerStatus) std::memset(ownerStatus->ammo, 0, kRoundsBytes);
  item->kind = b->item;
  // A player's own item waits a while for anyone to pick it up and stays;
  // a pack, or what a destroyed player or anything else drops, is free at
  // once and may be taken back.
  const bool kept = isPlayer(b->owner) && b->owner->state != kPlayerDestroyed && !pack;
  if (fields) {
    if (f.respawnDelay) *f.respawnDelay = -1.0f;
    if (f.respawnTime) *f.respawnTime = 0.0f;
    if (f.recyclable) *f.recyclable = kept ? 0 : 1;
    if (f.silent) *f.silent = kept ? 0 : 1;
    if (f.pickUpTime) *f.pickUpTime = kept ? float(gameClock + kPickUpDelay) : 0.0f;
  }
  if (item->setState) item->setState(item, 3);
  stop(bolt);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// The user data of the clump a part piece borrows while it is drawn.
void* borrowedUserData = nullptr;

void animateVertices(KvClump* clump, const float* table, const VertexAnimationShape& shape,
                     int32_t frameCount) {
  if (shape.frames == 0 || shape.vertices == 0 || shape.vertices > kPulseVertices) return;
  if (KvGetClumpNumVertices(clump) < int32_t(shape.vertices)) return;
  const int32_t frame = std::clamp(frameCount, 0, int32_t(shape.frames) - 1);
  KvSetVertexPositions(clump, kAnimationIndices, table + size_t(frame) * shape.vertices * 3,
                       int32_t(shape.vertices));
}

// The polygons a part piece draws: its whole list, or the one entry; null
// when the entry lies at or beyond the end of the list.
KvPolygon** debrisPolygons(BoltObject* b) {
  KvPolygon** list = b->partList;
  if (!list) return nullptr;
  if (b->partIndex == -1) return list;
  int32_t length = 0;
  while (length < kPartListLength && list[length]) length++;
  if (b->partIndex < 0 || b->partIndex >= length) return nullptr;
  boltShared.debrisList[0] = list[b->partIndex];
  boltShared.debrisList[1] = nullptr;
  return boltShared.debrisList;
}

void setChunkTexture(KvTexture* texture) {
  for (int32_t i = 0; i < kPartListLength && boltShared.chunkPolygons[i]; i++)
    KvSetPolygonTexture(boltShared.chunkPolygons[i], texture);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

bool isLiveHomingTarget(const GameObject* target) {
  if (!target || !target->frame) return false;
  switch (target->typeCode) {
    case kTypePlayer:
      return target->state != kPlayerOut && target->state != kPlayerDestroyed;
    case kTypeTurret:
    case kTypeM7met:
    case kTypeVehicle:
      return false;
    default:
      return getObjectState(target) != 0;
  }
}

int32_t explosionFrame(int32_t blastVariant, float timer) {
  const int32_t v = std::clamp(blastVariant, 0, 2);
  const double shown = double(kVariantFirstFrame[v] + kVariantFrames[v]) - timer;
  const double first = kVariantFirstFrame[v], last = first + kVariantFrames[v] - 1;
  if (!(shown >= first)) return int32_t(first);
  return int32_t(std::min(shown, last));
}

bool sweptSphereHit(const KvV3d& boltStep, const KvV3d& ownerStep, const KvV3d& offset,
                    double reach) {
  const KvV3d d = differenceOf(boltStep, ownerStep);
  const double s = dotOf(d, offset), e = dotOf(d, d);
  if (!(s > 0.0) || !(e > 0.0)) return false;
  const double m = std::min(s, e);
  return (m - 2.0 * s) * m < (reach * reach - dotOf(offset, offset)) * e;
}

void thinkBolt(GameObject* bolt) {
  if (!bolt || !bolt->frame) return;
  BoltObject* b = asBolt(bolt);
  switch (bolt->activity) {
    case kBoltStraight:
      trailAndMove(b);
      endStep(bolt);
      break;
    case kBoltFalling:
      trailAndMove(b);
      fall(b);
      endStep(bolt);
      break;
    case kBoltHoming:
      if (homingStep(bolt)) endStep(bolt);
      break;
    case kBoltLying:
      lyingStep(bolt);
      break;
    case kBoltReturning:
      if (!boomerangStep(bolt)) endStep(bolt);
      break;
    case kBoltExploding:
      explosionStep(bolt);
      break;
    default:
      break;
  }
}

void thinkCarrier(GameObject* bolt) {
  if (!bolt || !bolt->frame) return;
  switch (bolt->activity) {
    case kBoltStraight:
    case kBoltHoming:
    case kBoltLying:
    case kBoltReturning:
      thinkBolt(bolt);
      break;
    case kBoltFalling:
      thinkBolt(bolt);
      if (bolt->activity == kBoltFalling && asBolt(bolt)->item == kItemBridgeKit && hostDecides())
        findAnchor(bolt);
      break;
    case kBoltPlaced:
      layBridgeKit(bolt);
      break;
    case kBoltExploding:
      if (hostDecides()) landThrownItem(bolt);
      break;
    default:
      break;
  }
}

int32_t preRenderBolt(GameObject* bolt, int32_t) {
  if (!bolt || !bolt->clumps) return 1;
  BoltObject* b = asBolt(bolt);
  const uint32_t lod = bolt->lod < 3 ? bolt->lod : 0;
  KvClump* clump = bolt->clumps[lod];
  if (!clump) return 1;
  if (lod < kAnimatedLevels) {
    const BoltShared& s = boltShared;
    if (b->kind == kPulseKind)
      animateVertices(clump, s.pulseTable, s.pulseShape, b->frameCount);
    else if (b->kind == kCannonKind)
      animateVertices(clump, s.cannonTable, s.cannonShape, b->frameCount);
  }
  const double turn = double(b->frameCount) * b->spinRate;
  if (turn != 0.0 && std::isfinite(turn)) {
    KvMatrix* m = KvGetTopMatrix();
    KvRotateMatrix(m, 0.0f, 1.0f, 0.0f, float(turn), kKvCombineReplace);
    KvTransformClump(clump, m, kKvCombinePre);
  }
  if (b->kind == kBoltPart) {
    KvPolygon** list = debrisPolygons(b);
    if (!list) return 0;
    borrowedUserData = KvGetClumpUserData(clump);
    KvSetClumpUserData(clump, list);
    KvSetClumpRenderCallback(clump, drawDebris);
  } else if (b->kind == kChunkKind && b->partTexture) {
    setChunkTexture(b->partTexture);
  } else if (drawsParticles(b->kind)) {
    drawParticles(b->particles);
  }
  return 1;
}

void postRenderBolt(GameObject* bolt) {
  if (!bolt || !bolt->clumps) return;
  BoltObject* b = asBolt(bolt);
  KvClump* clump = bolt->clumps[bolt->lod < 3 ? bolt->lod : 0];
  if (b->kind == kBoltPart && clump) {
    KvSetClumpRenderCallback(clump, nullptr);
    KvSetClumpUserData(clump, borrowedUserData);
    borrowedUserData = nullptr;
  } else if (b->kind == kChunkKind && b->partTexture) {
    setChunkTexture(nullptr);
  }
}

void drawDebris(KvClump* clump) {
  auto* const* list = static_cast<KvPolygon* const*>(KvGetClumpUserData(clump));
  if (!list) return;
  int32_t corners[kKvMaxPolygonVertices];
  for (int32_t i = 0; i < kPartListLength && list[i]; i++) {
    if (KvGetPolygonVertexIndices(list[i], corners) < 3) continue;
    KvImmediatePolygon t;
    KvInitImmediateTriangle(&t);
    t.mode = kKvImmediateClumpVertices;
    t.polygon.material = KvGetPolygonMaterial(list[i]);
    for (int32_t& c : t.polygon.colour) c = boltShared.debrisLight;
    for (int32_t k = 0; k < 3; k++) t.vertices[k].polygonCount = uint32_t(corners[k]);
    KvDrawImmediatePolygon(&t);
  }
}
