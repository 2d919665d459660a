// The hit rules by family, the damage of a player, the debris of a
// destroyed object and the aim of a shot with lead.
#include "world/hits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "shell/random.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"
#include "world/motion.h"
#include "world/netframe.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"
#include "world/view.h"

namespace {

// Decides what a contact does to both sides. applyWeaponHit sends a bolt through hitByProjectile,
// where the owner is told first because some family rules read the lastAttacker it sets; then the
// target's rule runs and aftermath settles the bolt. Other movers go through hitByOther. Most
// targets lose from a counter found through hitFieldsOf and die at 0 or less, while players lose
// health in damagePlayer. explodeObject turns an object into bolts that fly as debris or carry a
// drop, with pieceFor choosing the pieces. aimProjectileAt stands apart from the hit path and
// places and turns a shot.
constexpr int32_t kHitSample = 6;
constexpr int32_t kHitImportance = 24;
// A building's counter at this or above never drops.
constexpr int32_t kIndestructible = 10000;
constexpr float kGrudgeRange = 5.0f;
constexpr float kGrudgeTime = 180.0f;
constexpr float kSeekerTurnRate = 10.0f;
constexpr float kHitFlashTime = 3.0f;
constexpr int32_t kKillsTwiceDamage = 30;
// The player fields of the messages: the delivered tallies, the hit notice.
constexpr uint32_t kDeliveredFields = 0x40;
constexpr int32_t kHitNoticeKind = 4;
constexpr uint32_t kHitNoticeFields = 0x8;
// The bolt field of activity 6's velocity; the common field of the
// referenced object.
constexpr uint32_t kBoltVelocityField = 0x2000;
constexpr uint32_t kReferencedObjectCommon = 0x8;

// Human activities the rules name.
enum : uint32_t {
  kHumanNone = 0,
  kHumanWalk = 2,
  kHumanGlide = 3,
  kHumanCarried = 4,
  kHumanSeized = 9,
  kHumanHeldByBird = 11,
  kHumanDying = 13,
  kHumanBitten = 15,
  kHumanEncased = 16,
};
// Bird behaviours: already turned on an attacker, or fleeing.
constexpr uint32_t kBirdAttacks = 3, kBirdFlees = 2;
constexpr uint32_t kBirdAttackState = 1;
constexpr uint32_t kHumanEncasedState = 16;
// Building states in which a building can be hurt.
constexpr uint32_t kBuildingStanding = 1, kBuildingDamaged = 4;

// explodeObject.
constexpr float kPieceSpeed = 0.1021875f, kPieceLeastSpeed = 0.040875f;
// Life per unit of speed, so faster pieces last longer: speeds from 0.040875 to just under
// 0.1430625 give timers from about 10.3 to just under 36.
constexpr float kPieceLife = 251.63828f;
constexpr float kDropLife = 65535.0f;
constexpr uint32_t kPieceHitMask = 0x4062;  // birds, soldiers, spiders, lizards
constexpr int32_t kChunkKinds = 5;
constexpr int32_t kBossFuelVariant = 1, kBossPowerVariant = 5;
constexpr int32_t kFuelLevel = 5, kPowerLevel = 16;

bool isPlayer(const GameObject* o) { return o && o->typeCode == kTypePlayer; }
bool hostDecides() { return !inNetworkGame() || isNetworkHost(); }

// Converting NaN or a value outside the range to an integer is undefined, hence the two guards.
// Fractions are cut towards zero, so 2.9 gives 2.
int32_t clampedInt(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

// Row 0 is an object's right, row 1 its up and row 2 its facing, as faceAlong writes them.
KvV3d row(const GameObject* o, int32_t r) { return frameRow(o->frame, r); }

// Up straight up, the facing the given direction levelled; a direction
// with no horizontal part leaves the frame as it is.
void faceAlong(GameObject* o, const KvV3d& direction) {
  if (!o->frame) return;
  const KvV3d level{direction.x, 0.0f, direction.z};
  // An upright direction (a shot from straight above, rounding aside)
  // gives no heading.
  if (lengthOf(level) < 1e-6) return;
  const KvV3d facing = unitOf(level);
  const KvV3d up{0.0f, 1.0f, 0.0f};
  setFrameRow(o->frame, 0, crossOf(up, facing));
  setFrameRow(o->frame, 1, up);
  setFrameRow(o->frame, 2, facing);
}

KvV3d reversed(const KvV3d& v) { return KvV3d{-v.x, -v.y, -v.z}; }

void raiseScore(GameObject* owner, const GameObject* victim) {
  if (isPlayer(owner)) asPlayer(owner)->score += victim->scoreValue;
}

// counter -= the damage; at 0 or less the target dies and the owner is
// credited. Returns whether it died (which plays no hit sound).
bool destroyedByCounter(GameObject* target, int32_t* counter, GameObject* bolt) {
  if (!counter) return false;
  applyHitDamage(counter, bolt);
  if (*counter > 0) return false;
  if (target->kill) target->kill(target);
  // The target is read again after its kill, so a kill must leave the record readable. A counter
  // of 3 hit for 5 ends at -2 and counts as dead.
  raiseScore(asBolt(bolt)->owner, target);
  return true;
}

bool birdsRule(GameObject* bird, GameObject* bolt) {
  const HitFields f = hitFieldsOf(bird);
  if (destroyedByCounter(bird, f.counter, bolt)) return true;
  // Only a survivor gets here. tellOwner has just set lastAttacker if a player hit the bird
  // itself; for a hit on the human it carries the mark goes to the human, so the bird then turns
  // only on an attacker marked earlier.
  if (bird->lastAttacker && bird->behaviour != kBirdFlees && bird->behaviour != kBirdAttacks &&
      bird->setBehaviour)
    bird->setBehaviour(bird, kBirdAttacks, kBirdAttackState);
  return false;
}

// The players whose team is the owner's lose one delivered human, and the
// owner one of its own; the host tells each of them.
void loseDelivered(GameObject* owner) {
  // The owner must be a player, which humanRule checks. Each player holds its own copy of the team
  // count, so the loop lowers them one by one.
  PlayerObject* o = asPlayer(owner);
  o->ownDelivered = uint8_t(o->ownDelivered - 1);
  for (int32_t i = 0; i < playerCount; i++) {
    PlayerObject* p = playerObject(i);
    if (!p || p->team != o->team) continue;
    p->teamDelivered = uint8_t(p->teamDelivered - 1);
    if (netSenders.playerState) netSenders.playerState(&p->object, 0, 0, 0, 0, kDeliveredFields);
  }
}

bool keepsNoGrudge(uint32_t activity) {
  return activity == kHumanNone || activity == kHumanCarried || activity == kHumanHeldByBird ||
         activity == kHumanDying || activity == kHumanBitten || activity == kHumanEncased;
}

struct Grudge {
  GameObject* hit;
  GameObject* owner;
};

int32_t bearGrudge(GameObject* human, void* context) {
  const Grudge* g = static_cast<const Grudge*>(context);
  if (keepsNoGrudge(human->activity) || !human->frame || !g->hit->frame) return 1;
  const KvV3d a = objectPosition(human), b = objectPosition(g->hit);
  const double dx = shorterWay(float(double(a.x) - b.x));
  const double dz = shorterWay(float(double(a.z) - b.z));
  // Strictly inside 5 units, height ignored: 3 and 4 apart gives 25 and is out. The wrap makes x =
  // 63 and x = 1 lie 2 apart. Written as a negated test, it also turns away a NaN distance.
  if (!(dx * dx + dz * dz < double(kGrudgeRange) * kGrudgeRange)) return 1;
  const HitFields f = hitFieldsOf(human);
  human->lastAttacker = g->owner;
  if (f.angryUntil) *f.angryUntil = float(gameClock + kGrudgeTime);
  if (isNetworkHost() && f.sendCommon) f.sendCommon(human, kReferencedObjectCommon);
  return 1;
}

// The human rule. Returns false when the call ends here (no aftermath).
bool humanRule(GameObject* human, GameObject* bolt) {
  BoltObject* b = asBolt(bolt);
  const HitFields f = hitFieldsOf(human);
  // A carried human is shielded: a bird carrier takes the hit by its own rule, any other carrier
  // leaves it without effect. The bolt's aftermath still runs.
  if (f.carrier && *f.carrier) {
    GameObject* carrier = *f.carrier;
    if (carrier->typeCode == kTypeBirds) birdsRule(carrier, bolt);
    return true;
  }
  const uint32_t activity = human->activity;
  // For these two a sonic bolt is the cure and does no damage; other kinds fall through to the
  // ordinary rules below. A seized human is left untouched whatever the kind.
  if (activity == kHumanBitten || activity == kHumanEncased) {
    if (b->kind == kBoltSonic) {
      if (hostDecides() && human->setState) human->setState(human, kHumanWalk);
      return true;
    }
  } else if (activity == kHumanSeized) {
    return true;
  }
  if (b->kind == kBoltSnowball) {
    if (human->setState) human->setState(human, kHumanEncasedState);
    return true;
  }
  // A sonic bolt on any other human frees itself, and the false result skips aftermath, which
  // would otherwise work on a released bolt.
  if (b->kind == kBoltSonic) {
    if (bolt->setState) bolt->setState(bolt, kBoltFree);
    return false;
  }
  if (f.counter) {
    applyHitDamage(f.counter, bolt);
    if (*f.counter <= 0) {
      // Tested before the kill, while activity still tells whether this human was already dying;
      // one already dying is not counted again.
      if (isNetworkHost() && !versusGame && isPlayer(b->owner) && human->activity != kHumanDying)
        loseDelivered(b->owner);
      faceAlong(human, reversed(row(bolt, 2)));
      if (human->kill) human->kill(human);
      if (b->damage >= kKillsTwiceDamage && human->kill) human->kill(human);
    }
  }
  if (isPlayer(b->owner)) {
    Grudge g{human, b->owner};
    forEachObject(kTypeHuman, bearGrudge, &g);
  }
  return true;
}

void soldierRule(GameObject* soldier, GameObject* bolt) {
  const HitFields f = hitFieldsOf(soldier);
  if (destroyedByCounter(soldier, f.counter, bolt)) return;
  // A surviving soldier takes the marked attacker as its target and the mark is used up, so a
  // later shot by another kind of owner does not bring the old attacker back.
  if (soldier->lastAttacker && f.ownTarget) {
    *f.ownTarget = soldier->lastAttacker;
    soldier->lastAttacker = nullptr;
  }
}

void playerRule(GameObject* player, GameObject* bolt) {
  const BoltObject* b = asBolt(bolt);
  KvV3d push;
  if (b->kind == kBoltMine) {
    // A mine throws the player along its own up row at full length and adds a quarter of its right
    // row to the spin; other bolts push along their facing at a tenth. For 20 points of damage
    // taken that is 0.2 against 0.02 once damagePlayer has scaled it, for rows of length 1.
    push = row(bolt, 1);
    PlayerObject* p = asPlayer(player);
    p->spin = alongOf(p->spin, row(bolt, 0), 0.25);
  } else {
    const KvV3d facing = row(bolt, 2);
    push = KvV3d{float(facing.x * 0.1), float(facing.y * 0.1), float(facing.z * 0.1)};
  }
  damagePlayer(player, b->owner, float(getHitDamage(bolt)), &push);
}

// The owner learns what its shot hit.
void tellOwner(GameObject* owner, GameObject* target) {
  if (!owner) return;
  switch (owner->typeCode) {
    case kTypeTurret:
    case kTypeYeti: {
      const HitFields f = hitFieldsOf(owner);
      if (f.targetTime) *f.targetTime = float(gameClock);
      break;
    }
    case kTypePlayer:
      target->lastAttacker = owner;
      break;
    case kTypeBoss: {
      const HitFields f = hitFieldsOf(owner);
      if (f.shotVictim) *f.shotVictim = target;
      break;
    }
    default:
      break;
  }
}

// The target survived the hit (the boomerang's bounce).
bool survives(GameObject* target) {
  // The families listed first are judged by their counter, and one without a counter counts as
  // dead; players go by health, the rest by a state other than 0.
  switch (target->typeCode) {
    case kTypeHuman:
    case kTypeTurret:
    case kTypeBuilding:
    case kTypeVolcano:
    case kTypeBridge:
    case kTypeM7met: {
      const HitFields f = hitFieldsOf(target);
      return f.counter && *f.counter > 0;
    }
    case kTypePlayer:
      return asPlayer(target)->health > 0.0f;
    default:
      return getObjectState(target) != 0;
  }
}

void aftermath(GameObject* bolt, GameObject* target) {
  BoltObject* b = asBolt(bolt);
  if (b->kind == kBoltSeeker) {
    // Only a player holds a lock; an owner of any other kind is not read.
    if (!isPlayer(b->owner)) return;
    PlayerObject* owner = asPlayer(b->owner);
    // Copied before the owner's lock is replaced below; the other way round the bolt would follow
    // the new aim target. A seeker does not explode here but goes on to this one.
    b->target = owner->lockTarget;
    if (b->target && b->target->frame && bolt->frame) {
      const KvV3d aim = objectPosition(b->target);
      turnObjectTowards(bolt->frame, &aim, kSeekerTurnRate, 0);
    }
    owner->lockTarget = getAimTarget();
    owner->lockUntil = float(gameClock + kLockDuration);
    return;
  }
  if (b->kind == kBoltBoomerang) {
    if (!survives(target)) return;
    b->motion.velocity = reversed(b->motion.velocity);
    if (isNetworkHost() && boltHooks.sendState)
      boltHooks.sendState(bolt, 0, 0, 0, 0, kBoltVelocityField);
    return;
  }
  // An exploding bolt is not started again. For the rest linkRef is set first, so that it is in
  // place when setState runs.
  if (bolt->activity == kBoltExploding) return;
  b->linkRef = target;
  if (bolt->setState) bolt->setState(bolt, kBoltExploding);
}

bool inHurtableState(const GameObject* building) {
  return building->state == kBuildingStanding || building->state == kBuildingDamaged;
}

// Returns whether the hit sound stays off.
bool hitByProjectile(GameObject* bolt, GameObject* target, bool* endsHere) {
  tellOwner(asBolt(bolt)->owner, target);
  switch (target->typeCode) {
    case kTypePlayer:
      playerRule(target, bolt);
      return false;
    case kTypeBirds:
      return birdsRule(target, bolt);
    case kTypeHuman:
      *endsHere = !humanRule(target, bolt);
      return true;
    case kTypeSoldier:
      soldierRule(target, bolt);
      return false;
    case kTypeSpider:
    case kTypeBoss:
    case kTypeLizard:
    case kTypeFactoryship:
    case kTypeVehicle:
    case kTypeMammoth:
    case kTypeYeti:
    case kTypeScorpion:
    case kTypeTriceratops:
      return destroyedByCounter(target, hitFieldsOf(target).counter, bolt);
    case kTypeTurret:
    case kTypeBuilding:
    case kTypeBridge:
    case kTypeM7met: {
      const HitFields f = hitFieldsOf(target);
      // The hit sound and the bolt's aftermath still follow; only the counter is spared. A counter
      // of 10000 stays, one of 9999 can drop.
      if (!inHurtableState(target) || !f.counter || *f.counter >= kIndestructible) return false;
      return destroyedByCounter(target, f.counter, bolt);
    }
    default:
      return false;
  }
}

// A moving object against a building: each contact point that went into
// the shape it touched this frame is put back on the shape's surface.
void slideOffBuilding(GameObject* source, GameObject* building, const KvV3d* contacts,
                      int32_t count, const KvMatrix* previousFrame) {
  BuildingSolid solid;
  if (!familyQueries.buildingSolid || !familyQueries.buildingSolid(building, &solid)) return;
  if (!solid.touchedShape || !solid.shapes || !solid.inverseFrame || !building->frame) return;
  const uint32_t shapeIndex = *solid.touchedShape;
  if (shapeIndex >= solid.shapeCount) return;
  if (building->typeCode == kTypeBuilding && (building->kind == 0 || building->kind == 70) &&
      shapeIndex == 0)
    return;  // a hoop's opening
  if (!contacts || !previousFrame || !source->frame) return;
  const CollisionShape* shape = &solid.shapes[shapeIndex];
  for (int32_t k = 0; k < count; k++) {
    // a is where the contact point was under the previous frame's matrix, b where it is now. The
    // path between them is what gets cut with the shape, so a point that did not move is passed
    // over.
    KvV3d a = contacts[k], b = contacts[k];
    KvTransformPoint(&a, previousFrame);
    KvTransformPoint(&b, source->frame);
    if (a.x == b.x && a.y == b.y && a.z == b.z) continue;
    // The shapes lie in the building's own space, so the path is taken there and the slide point
    // is brought back to the world afterwards.
    KvTransformPoint(&a, solid.inverseFrame);
    KvTransformPoint(&b, solid.inverseFrame);
    if (!pointInShape(shape, &b, 0.01f)) continue;
    KvV3d hit, slide;
    if (!intersectShape(shape, &a, &b, &hit, &slide, nullptr, nullptr)) continue;
    if (!pointInShape(shape, &slide, 0.01f)) continue;
    KvTransformPoint(&slide, building->frame);
    KvV3d turned = contacts[k];
    KvTransformVector(&turned, source->frame);
    // The contact's offset is only turned, not moved, so taking it from the slide point gives the
    // origin that puts the contact there: slide (10, 0, 5) less (1, 0, 0) is (9, 0, 5).
    KvV3d position = differenceOf(slide, turned);
    wrapPosition(&position);
    setObjectPosition(source, position);
  }
}

void hitByOther(GameObject* source, GameObject* target, const KvV3d* contacts, int32_t count,
                const KvMatrix* previousFrame) {
  if (isPlayer(source) && isPlayer(target)) {
    PlayerObject* s = asPlayer(source);
    // The source is thrown by what it ran into: hit points of 100 at speed 0.2 make 20, or 5 if
    // the source is on the ground, so a shake of 5 and 0.05 of the target's facing added to the
    // velocity.
    double amount = double(target->hitPoints) * target->speed;
    if (source->state == kPlayerGround) amount *= 0.25;
    s->shakeCount = clampedInt(amount);
    s->velocity = alongOf(s->velocity, row(target, 2), amount * 0.01);
  }
  if (isPlayer(target)) {
    // In a network game this path takes no health from the target. The return below keeps players
    // out of the family cases either way.
    if (!inNetworkGame() && !(asPlayer(target)->protectedUntil >= gameClock)) {
      const KvV3d facing = row(source, 2);
      damagePlayer(target, source, float(double(source->speed) * source->hitPoints * 0.125),
                   &facing);
    }
    return;
  }
  switch (target->typeCode) {
    case kTypeHuman:
      faceAlong(target, reversed(row(source, 2)));
      if (target->kill) target->kill(target);
      break;
    case kTypeTurret:
    case kTypeBuilding:
    case kTypeVolcano:
    case kTypeBridge:
      slideOffBuilding(source, target, contacts, count, previousFrame);
      break;
    default:
      break;
  }
}

// Part lists of the object: its list n, or null when it has none such.
KvPolygon** partListOf(GameObject* object, int32_t n) {
  if (!object->parts) return nullptr;
  // parts is one run of polygon pointers cut into lists of kPartListLength, so list 2 starts at 2
  // x kPartListLength. The bound keeps a piece from reading past the lists the object has.
  const int32_t lists = isPlayer(object) ? 4 : hitFieldsOf(object).partLists;
  if (n < 0 || n >= lists) return nullptr;
  return static_cast<KvPolygon**>(object->parts) + n * kPartListLength;
}

// What explodeObject launches as piece i.
struct PieceKind {
  int32_t kind;
  uint32_t drop;  // kind 99: the mask the drop is picked from
  int32_t list;   // kind 100: the part list
  int32_t index;  // kind 100: the polygon drawn, -1 all
};

PieceKind chunk() { return PieceKind{kBoltChunkFirst + bsdRandom() % kChunkKinds, 0, 0, -1}; }
PieceKind drop(uint32_t mask) { return PieceKind{kBoltCarried, mask, 0, -1}; }
PieceKind list(int32_t n) { return PieceKind{kBoltPart, 0, n, -1}; }

bool isHumanInPieces(GameObject* o) {
  return o->activity == kHumanGlide || o->activity == kHumanBitten || o->activity == kHumanEncased;
}

// Small numbers are the special pieces: where a family leaves a drop it is piece 0, body parts
// follow and the rest are chunks. A list named for several numbers is launched several times, as
// spider pieces 2 to 9 all show list 1. For such families a smaller piece count costs the chunks
// first.
PieceKind pieceFor(GameObject* object, int32_t i) {
  switch (object->typeCode) {
    case kTypePlayer:
      return i < 4 ? list(i) : chunk();
    case kTypeBirds:
    case kTypeSoldier:
      if (i == 0) return drop(object->typeCode == kTypeBirds ? kDropAnyUseful : kDropWeapons);
      return i == 1 ? list(0) : i <= 3 ? list(1) : chunk();
    case kTypeSpider:
      if (i == 0) return drop(kDropSerum);
      return i == 1 ? list(0) : i <= 9 ? list(1) : chunk();
    case kTypeHuman:
      if (!object->parts) return chunk();
      if (isHumanInPieces(object)) return PieceKind{kBoltPart, 0, 0, i};
      switch (i) {
        case 0:
          return list(0);
        case 1:
          return list(3);
        case 2:
        case 3:
          return list(1);
        case 4:
        case 5:
          return list(2);
        default:
          return chunk();
      }
    case kTypeBuilding:
    case kTypeM7met:
      return PieceKind{kBoltPart, 0, 0, i};
    case kTypeTurret:
      return i == 0 ? drop(kDropAnything) : chunk();
    case kTypeBoss:
    case kTypeYeti:
    case kTypeTriceratops: {
      if (i == 0) {
        if (object->typeCode != kTypeBoss) return drop(kDropAnything);
        const int32_t variant = hitFieldsOf(object).variant;
        return drop(variant == kBossFuelVariant    ? kDropFuelTank
                    : variant == kBossPowerVariant ? kDropNukePower
                                                   : kDropAnything);
      }
      return i <= 3 ? list(i - 1) : chunk();
    }
    case kTypeScorpion:
      if (i == 0) return drop(kDropSerum);
      return i <= 3 ? list(i - 1) : chunk();
    case kTypeLizard:
      switch (i) {
        case 0:
          return drop(kDropAnything);
        case 1:
          return list(1);
        case 2:
          return list(2);
        case 3:
        case 4:
          return list(0);
        default:
          return chunk();
      }
    case kTypeFactoryship:
      if (i == 0)
        return drop(currentLevel == kFuelLevel    ? kDropFuelTank
                    : currentLevel == kPowerLevel ? kDropNukePower
                                                  : kDropAnything);
      return i == 1 ? list(0) : i <= 7 ? list(1) : i == 8 ? list(2) : chunk();
    case kTypeMammoth:
      switch (i) {
        case 0:
          return drop(kDropAnything);
        case 1:
        case 2:
          return list(2);
        case 3:
          return list(1);
        case 4:
        case 5:
          return list(0);
        default:
          return chunk();
      }
    default:
      return chunk();
  }
}

// A piece of an explosion from slots 40..59; with none free the first piece
// takes back a debris chunk or part piece.
GameObject* takePiece(int32_t i) {
  if (GameObject* piece = allocateBolt(kExplosionBoltsFirst, kExplosionBoltsEnd)) return piece;
  // Later pieces are simply left out, so full slots cost debris, while the first piece, often the
  // drop, still has a chance.
  if (i != 0) return nullptr;
  for (int32_t k = kExplosionBoltsFirst; k < kExplosionBoltsEnd; k++) {
    GameObject* piece = boltRecord(k);
    if (!piece || !isLocalBoltKind(asBolt(piece)->kind)) continue;
    if (piece->setState) piece->setState(piece, kBoltFree);
    return piece;
  }
  return nullptr;
}

// (randomUnit - 0.5) x 40, moved 10 further from zero; raw is before the 10.
float pieceSpin(double* raw) {
  *raw = (double(randomUnit()) - 0.5) * 40.0;
  // Keeps the spin away from rest: a draw of 0.75 gives raw 10 and spin 20, 0.25 gives -10 and
  // -20, and 0.5 gives 0 and 10.
  return float(*raw >= 0.0 ? *raw + 10.0 : *raw - 10.0);
}

void placeTumbling(GameObject* piece, GameObject* object) {
  KvCopyMatrix(object->frame, piece->frame);
  double raw;
  asBolt(piece)->spinAngle = pieceSpin(&raw);
  const float r1 = randomUnit();
  const float r2 = randomUnit();
  const float ax = float(double(r2) - 0.5), ay = float(double(r1) - 0.5);
  // Two draws of exactly 0.5 leave no axis to turn about, so the turn is skipped.
  if (ax != 0.0f || ay != 0.0f)
    KvRotateMatrix(piece->frame, ax, ay, 0.0f, float(raw * 10.0), kKvCombinePre);
}

void placeStanding(GameObject* piece, GameObject* object) {
  double raw;
  asBolt(piece)->spinAngle = pieceSpin(&raw);
  KvMatrix* f = piece->frame;
  // Clears whatever the record's frame held. The rows below then swap y and z, so the piece's own
  // z points up and the full random turn about z is a turn on the ground.
  KvTranslateMatrix(f, 0.0f, 0.0f, 0.0f, kKvCombineReplace);
  setFrameRow(f, 0, KvV3d{1.0f, 0.0f, 0.0f});
  setFrameRow(f, 1, KvV3d{0.0f, 0.0f, 1.0f});
  setFrameRow(f, 2, KvV3d{0.0f, 1.0f, 0.0f});
  KvRotateMatrix(f, 0.0f, 0.0f, 1.0f, float(double(randomUnit()) * 360.0), kKvCombinePre);
  KvRotateMatrix(f, 0.0f, 1.0f, 0.0f, float(double(randomUnit()) * 20.0), kKvCombinePre);
  KvV3d p = objectPosition(object);
  float ground = 0.0f;
  getTerrainHeight(&p, &ground, nullptr, nullptr, nullptr);
  p.y = std::max(float(double(ground) + 0.01), p.y);
  setObjectPosition(piece, p);
}

// The ground texture of the cell under a position, null when there is none.
KvTexture* groundTextureUnder(const KvV3d& p) {
  // Tested before the conversion, since a NaN or a huge float has no int value; what passes is
  // wrapped by worldCellAt.
  if (!std::isfinite(p.x) || !std::isfinite(p.z) || std::fabs(p.x) > 1e6f || std::fabs(p.z) > 1e6f)
    return nullptr;
  return worldCellAt(int32_t(p.x), int32_t(p.z))->texture;
}

// In a network game a drop lives in the creatures' or the humans' slots,
// which the messages carry; the explosion's record stays free.
GameObject* moveDrop(GameObject* piece) {
  // Creature slots are tried first. Only what explodeObject has filled in so far is copied; owner,
  // damage, mask and placement are set on the new record afterwards.
  GameObject* into = allocateBolt(kCreatureBoltsFirst, kCreatureBoltsEnd);
  if (!into) into = allocateBolt(kHumanBoltsFirst, kHumanBoltsEnd);
  if (!into) return nullptr;
  BoltObject* from = asBolt(piece);
  BoltObject* to = asBolt(into);
  into->speed = piece->speed;
  into->clumps = piece->clumps;
  to->timer = from->timer;
  to->kind = from->kind;
  to->item = from->item;
  to->itemIndex = from->itemIndex;
  return into;
}

}  // namespace

int32_t getHitDamage(const GameObject* projectile) {
  if (!projectile) return 0;
  const BoltObject* b = asBolt(projectile);
  // Worked out at each call while the bolt's own damage stays as it was: 15 counts as 30 for a
  // player's shot on difficulty 0.
  if (difficulty == 0 && isPlayer(b->owner)) return clampedInt(double(b->damage) * 2.0);
  return b->damage;
}

int32_t applyHitDamage(int32_t* counter, const GameObject* projectile) {
  const int32_t amount = getHitDamage(projectile);
  if (counter) *counter = clampedInt(double(*counter) - amount);
  return amount;
}

void applyWeaponHit(GameObject* source, GameObject* target, const KvV3d* contacts,
                    int32_t contactCount, const KvMatrix* previousFrame) {
  if (!source || !target) return;
  bool quiet = false;
  if (source->typeCode == kTypeBolt) {
    bool endsHere = false;
    quiet = hitByProjectile(source, target, &endsHere);
    // Set only by a sonic bolt that freed itself on a human; the bolt is released, so neither
    // aftermath nor the sound may use it.
    if (endsHere) return;
    aftermath(source, target);
  } else if (source->typeCode != kTypeWaterfall && source->typeCode != kTypeLightning) {
    hitByOther(source, target, contacts, contactCount, previousFrame);
  }
  // Quiet means a human target or one whose counter ran out. A waterfall or lightning as the
  // source changes nothing on the target here and still gets the sound.
  if (!quiet) startObjectSound(kHitSample, kHitImportance, source);
}

void damagePlayer(GameObject* player, GameObject* attacker, float amount, const KvV3d* push) {
  if (!isPlayer(player)) return;
  PlayerObject* p = asPlayer(player);
  if (p->protectedUntil >= gameClock || player->state == kPlayerDestroyed || p->endSequence) return;
  double taken = amount;
  if (difficulty == 0) taken *= 0.5;
  // The cuts multiply: 40 on difficulty 0 to a player on the ground is 40 x 0.5 x 0.25 = 5, which
  // then gives a shake of 5 >> 2 = 1.
  if (player->state == kPlayerGround) taken *= 0.25;
  p->health = float(p->health - taken);
  p->shakeCount = clampedInt(taken) >> 2;
  const bool local = player == localPlayer();
  if (local) {
    localHitFlag = 1;
    localHitUntil = float(gameClock + kHitFlashTime);
  }
  if (isNetworkHost()) standInCreditKill(player, attacker);
  if (push) {
    // The push is scaled by the damage left after the cuts. It adds to the local player's velocity
    // but replaces that of another player in a network game.
    const double s = taken * 0.01;
    const KvV3d v{float(push->x * s), float(push->y * s), float(push->z * s)};
    if (local)
      p->velocity = alongOf(p->velocity, v, 1.0);
    else if (inNetworkGame())
      p->velocity = v;
  }
  if (p->health <= 0.0f) {
    if (isPlayer(attacker) && attacker != player) raiseScore(attacker, player);
    // In a network game the kill is not made here; the notice below goes out instead if this is
    // the host.
    if (!inNetworkGame()) {
      if (player->kill) player->kill(player);
      return;
    }
  }
  if (isNetworkHost() && netSenders.playerState)
    netSenders.playerState(player, kHitNoticeKind, 0, 0, 0, kHitNoticeFields);
}

void explodeObject(GameObject* object, int32_t pieceCount) {
  if (!object || !object->frame) return;
  const bool isBolt = object->typeCode == kTypeBolt;
  const BoltObject* source = isBolt ? asBolt(object) : nullptr;
  const bool breaksUp = isBolt && (source->kind == kBoltPart || (source->kind >= kBoltChunkFirst &&
                                                                 source->kind <= kBoltChunkLast));
  // Starting at 1 leaves out piece 0, for many families the drop, once the stage has failed.
  // Exploding bolts leave no drop and keep all their pieces.
  for (int32_t i = stageFailState != 0 && !isBolt ? 1 : 0; i < pieceCount; i++) {
    GameObject* piece = takePiece(i);
    if (!piece || !piece->frame) continue;
    BoltObject* b = asBolt(piece);
    bool isDrop = false;
    if (breaksUp) {
      // A part or chunk that breaks up hands on its own look with a quarter of its life and half
      // its speed: a timer of 20 becomes 5.
      b->timer = float(source->timer * 0.25);
      piece->speed = float(object->speed * 0.5);
      piece->clumps = object->clumps;
      b->kind = source->kind;
      b->partList = source->partList;
      b->partIndex = source->partIndex;
      b->partTexture = source->partTexture;
    } else {
      const float s = float(double(randomUnit()) * kPieceSpeed + kPieceLeastSpeed);
      piece->speed = s;
      b->timer = float(double(s) * kPieceLife);
      if (isBolt) {
        b->kind = kBoltChunkFirst;
        piece->clumps = nullptr;
        b->partTexture = groundTextureUnder(objectPosition(object));
      } else {
        piece->clumps = object->clumps;
        const PieceKind k = pieceFor(object, i);
        b->kind = k.kind;
        if (k.kind == kBoltCarried) {
          isDrop = true;
          b->item = pickGeneratedCollectable(k.drop);
          b->itemIndex = -1;
        } else if (k.kind == kBoltPart) {
          b->partList = partListOf(object, k.list);
          b->partIndex = k.index;
        }
      }
    }
    if (b->kind == kBoltPart && (!b->partList || !b->partList[0])) {
      // No polygon to draw: the piece is not launched.
      piece->reset(piece);
      continue;
    }
    if (isDrop) {
      if (b->item == 0) {  // the level drops nothing of the mask
        piece->reset(piece);
        continue;
      }
      if (inNetworkGame()) {
        GameObject* moved = moveDrop(piece);
        // The drop now lives in the other record, so the explosion's slot is given back either way
        // and the steps below fill the new one.
        piece->reset(piece);
        if (!moved) continue;
        piece = moved;
        b = asBolt(piece);
      }
    }
    b->owner = object;
    b->damage = 1;
    uint32_t mode = kBoltMainBehaviour;
    if (isDrop) {
      b->timer = kDropLife;
      mode = kBoltCarrierBehaviour;
      b->hitMask = 0;
    } else {
      b->hitMask = kPieceHitMask;
    }
    if (object->typeCode == kTypeBirds || object->typeCode == kTypeSoldier ||
        object->typeCode == kTypeBoss)
      placeTumbling(piece, object);
    else if (breaksUp)
      KvCopyMatrix(object->frame, piece->frame);
    else
      placeStanding(piece, object);
    // A client's drops come from the host.
    if (isDrop && isNetworkClient())
      piece->reset(piece);
    else if (piece->setBehaviour)
      piece->setBehaviour(piece, mode, kBoltFalling);
  }
}

void aimProjectileAt(GameObject* projectile, GameObject* shooter, GameObject* target,
                     const float offset[3]) {
  if (!projectile || !shooter || !target || !projectile->frame || !shooter->frame || !target->frame)
    return;
  const KvV3d from = objectPosition(shooter);
  const KvV3d to = objectPosition(target);
  const KvV3d d{shorterWay(float(double(to.x) - from.x)), float(double(to.y) - from.y),
                shorterWay(float(double(to.z) - from.z))};
  const double dist = lengthOf(d);
  // Flight time times target speed: 10 away at a shot speed of 0.5 takes 20 steps, and a target
  // moving at 0.1 is then led by 2. A shot without speed gets no lead, which also avoids dividing
  // by zero.
  const double lead =
      projectile->speed > 0.0f ? dist / double(projectile->speed) * target->speed : 0.0;
  KvV3d aim = target->centre;
  KvTransformPoint(&aim, target->frame);
  aim = alongOf(aim, row(target, 2), lead);

  // The offset runs along the shooter's right, up and facing rows; a null one starts the shot at
  // the shooter's own position.
  KvV3d p = alongOf(from, row(shooter, 0), offset ? offset[0] : 0.0f);
  p = alongOf(p, row(shooter, 1), offset ? offset[1] : 0.0f);
  p = alongOf(p, row(shooter, 2), offset ? offset[2] : 0.0f);
  wrapPosition(&p);
  setObjectPosition(projectile, p);

  // The way to the aim point, the shorter way round like the distance.
  const KvV3d toAim{shorterWay(float(double(aim.x) - p.x)), float(double(aim.y) - p.y),
                    shorterWay(float(double(aim.z) - p.z))};
  // Straight up or down, the cross product below would vanish and give no right row, so the shot
  // keeps the turn it had.
  if (toAim.x != 0.0f || toAim.z != 0.0f) {
    const KvV3d facing = unitOf(toAim);
    const KvV3d right = unitOf(crossOf(KvV3d{0.0f, 1.0f, 0.0f}, facing));
    setFrameRow(projectile->frame, 0, right);
    setFrameRow(projectile->frame, 1, crossOf(facing, right));
    setFrameRow(projectile->frame, 2, facing);
  }
  // The music's end is only ever pushed later: one already further off than this shot's timer is
  // kept.
  if (target == localPlayer() && dist < 5.0)
    attackMusicUntil = std::max(attackMusicUntil, float(gameClock + asBolt(projectile)->timer));
}

uint32_t pickGeneratedCollectable(uint32_t mask) {
  const uint32_t m = generatedCollectables & mask;
  if (m == 0) return 0;
  // m is not 0 here, so the remainder is defined. With m = 10110 in binary and a draw of 7, n is 7
  // % 3 = 1: one lowest bit is cleared, leaving 10100, and the lowest bit left, 100, is the pick.
  const int32_t n = (bsdRandom() & 31) % std::popcount(m);
  uint32_t rest = m;
  for (int32_t k = 0; k < n; k++) rest &= rest - 1;
  const uint32_t bit = rest & (~rest + 1);
  // The top bit is given back as 0, the same answer as for an empty mask, and explodeObject then
  // launches no drop.
  return bit == 0x80000000u ? 0 : bit;
}
