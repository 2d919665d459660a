// The player's think, step by step in the order it runs.
#include "actors/playerthink.h"

#include <algorithm>
#include <cmath>

#include "actors/human.h"
#include "actors/humanmessages.h"
#include "actors/particles.h"
#include "actors/player.h"
#include "actors/playermotion.h"
#include "actors/standins.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/bolts.h"
#include "world/camerarig.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/motion.h"
#include "world/netframe.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/textlines.h"
#include "world/vectors.h"

namespace {

constexpr float kArrivalDistanceSquared = 0.36f;  // the camera within 0.6
constexpr float kHeightCeiling = 5.0f;
constexpr float kHoverHeight = 0.15f;
constexpr float kFloorBounce = -0.2f;
constexpr int32_t kFloorSample = 45;  // "shiphit.sb"
constexpr int32_t kFloorImportance = 32;
constexpr float kLiftOfTheMorph = 0.0204375f;
constexpr int32_t kEngineBaseFrequency = 8000;
constexpr double kDustFall = -0.0025546874;
constexpr int32_t kPiecesFromCount = 8;  // pieces while the count was above this
constexpr double kPieceScatter = 0.25;
constexpr uint32_t kExplosionActivity = 7;
constexpr uint32_t kCollisionMask = 0x1395;
constexpr double kVolcanoClearance = 0.2;
constexpr float kVolcanoDamage = 5.0f;
constexpr float kHoopEnergy = 0.05f;
constexpr float kLineTime = 24.0f;
constexpr double kTimedMessageAfter = 120.0;
constexpr int32_t kWarningSample = 20;
constexpr int32_t kWarningImportance = 8;
constexpr float kGroundRefillBelow = 0.125f;
constexpr double kGroundRefillRate = 1.0 / 5760.0;
constexpr double kDrainRate = 1.0 / 180.0;
constexpr double kSpeedDrain = 0.05;
constexpr uint32_t kComeToPlayerActivity = 2;

enum : int32_t {
  kTextDrainWarning = 39,
  kTextPickUpWarning = 40,
  kTextItemDelivered = 41,
  kTextNoItem = 42,
  kTextInfectedRider = 43,
  kTextDelivered = 44,
  kTextOneHuman = 45,
  kTextHumans = 46,
  kTextLastWorldDelivery = 203,
};
constexpr int32_t kDrainSample = 125, kPickUpSample = 126;
constexpr int32_t kItemSample = 127, kNoItemSample = 128;
constexpr int32_t kInfectedSample = 98;
// The delivery's voice by the count of humans delivered, 0..5.
constexpr int32_t kDeliverySamples[6] = {98, 77, 78, 79, 80, 81};

// Hoop states that decide a run's end.
enum : uint32_t {
  kHoopDelivery = 1,
  kHoopItem = 4,
  kHoopExit = 5,
};
constexpr uint32_t kHoopKind = 0, kShipHoopKind = 70;

// Outside a network game this holds for whichever player is asked about; inside one it holds for
// the local player alone. Form changes by height and the turning of hoops go through it, so this
// machine does not switch another machine's player.
bool decidesForItself(const GameObject* player) {
  return !inNetworkGame() || player == localPlayer();
}

const char* text(int32_t number) { return LanguageStrings[number]; }

// ---------------------------------------------------------------------------
// Death and arrival
// ---------------------------------------------------------------------------

// One explosion piece of the death sequence, from the player's own slice of
// the bolt pool, scattered a little about its position.
void deathPiece(GameObject* player) {
  // The piece may only come from the bolt range that belongs to this player's index. When no piece
  // or no frame is to be had, the piece is skipped and the death sequence goes on without it.
  int32_t first = 0, last = 0;
  playerBoltSlice(playerIndexOf(player), &first, &last);
  GameObject* piece = allocateBolt(first, last);
  if (!piece || !piece->frame) return;
  const KvV3d at = objectPosition(player);
  // Centres the random value on zero before scaling: 0.9 gives an offset of +0.1, 0.1 gives -0.1.
  const double dx = (double(randomUnit()) - 0.5) * kPieceScatter;
  const double dy = (double(randomUnit()) - 0.5) * kPieceScatter;
  const double dz = (double(randomUnit()) - 0.5) * kPieceScatter;
  KvV3d p{float(at.x + dx), float(at.y + dy), float(at.z + dz)};
  // The scatter can carry the piece over the edge of the world, so its position is wrapped before
  // it goes into the frame.
  wrapPosition(&p);
  KvTranslateMatrix(piece->frame, p.x, p.y, p.z, kKvCombineReplace);
  asBolt(piece)->owner = player;
  if (piece->setBehaviour) piece->setBehaviour(piece, 0, kExplosionActivity);
}

// Whether the whole part of the clock changed during this frame.
bool clockCrossedUnit(float dt) {
  // Compares the clock's whole part now with that of one frame ago: with the clock at 11.1 and dt
  // 0.2 the parts are 11 and 10, so a unit was crossed. A long frame that spans several units
  // still counts once. A clock that is not finite never ticks.
  const double now = gameClock;
  const double before = now - double(dt);
  if (!std::isfinite(now) || !std::isfinite(before)) return false;
  return std::trunc(now) != std::trunc(before);
}

// Counts deathCount down once per whole clock unit, throwing off pieces early on, and then waits
// for respawnTime to end the state. The count and the respawn time are independent, so the respawn
// does not wait for the count to reach 0.
void deathSequence(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  if (clockCrossedUnit(dt) && p->deathCount != 0) {
    const int32_t old = p->deathCount--;
    // Tests the count from before the decrement: starting at 10, the ticks from 10 and from 9 each
    // make a piece, and the tick from 8 makes none.
    if (old > kPiecesFromCount) deathPiece(o);
    // The fade lasts for what is left until the respawn time, so the screen is dark when the state
    // changes below. A network game has no fade.
    if (p->deathCount == 0 && !inNetworkGame())
      fadePaletteToColour(float(double(p->respawnTime) - gameClock), 0.0f, 0.0f, 0.0f);
  }
  if (gameClock <= double(p->respawnTime)) return;
  if (!inNetworkGame()) {
    // In the out state thinkPlayer returns at once, so this sequence does not run again.
    if (o->setState) o->setState(o, kPlayerOut);
  } else {
    respawnPlayer(o);
  }
}

// ---------------------------------------------------------------------------
// Pick-up, towing, lock
// ---------------------------------------------------------------------------

void pickUp(PlayerObject* p) {
  // Clearing the request here, each frame, keeps the lock in force however often the pick-up mode
  // is set again.
  if (p->pickUpLocked) p->pickUpHumans = 0;
  if (!nearestHuman || !p->pickUpHumans) return;
  GameObject* human = nearestHuman;
  if (!isNetworkClient()) {
    // The type is checked before the cast because target exists only in a human's object; the
    // behaviour call goes through the common part and needs no such check.
    if (human->typeCode == kTypeHuman) reinterpret_cast<HumanObject*>(human)->target = &p->object;
    if (human->setBehaviour) human->setBehaviour(human, kHumanComeToPlayer, kComeToPlayerActivity);
  } else {
    // A client asks the host to send the human to it.
    if (const HumanObject* called = humanOf(human))
      queueHumanState(human, kHumanCall, 0, 0, int32_t(called - humans), playerIndexOf(&p->object));
  }
  // Consumed once it has been acted on, so one human is not called again from the same pointer in
  // the next frame.
  nearestHuman = nullptr;
}

// Puts each towed object exactly at the player's position. It runs before this frame's motion, so
// towed objects trail the player by one step.
void tow(PlayerObject* p) {
  const PlayerStatus* s = p->status;
  const int32_t n = carriedCount(s, kCarriedTowed);
  const KvV3d at = objectPosition(&p->object);
  for (int32_t i = 0; i < n; i++)
    if (GameObject* towed = carriedAt(s, kCarriedTowed, i); towed && towed->frame)
      setObjectPosition(towed, at);
}

// The families a lock may stay on, with the live field each is judged by.
bool lockable(const GameObject* target) {
  // The type codes are single bits, so one mask test covers a whole group of families. The groups
  // differ in the field that falls to 0 when the object is gone: activity here, state in the
  // second mask.
  constexpr uint32_t kLiveByActivity = kTypeBirds | kTypeHuman | kTypeBolt | kTypeSoldier |
                                       kTypeSpider | kTypeLizard | kTypeFactoryship | kTypeMammoth |
                                       kTypeYeti | kTypeScorpion | kTypeTriceratops | kTypeBoss;
  constexpr uint32_t kLiveByState = kTypeBuilding | kTypeVolcano | kTypeBridge | kTypeCollectable |
                                    kTypeRaft | kTypeWaterfall | kTypeLightning;
  const uint32_t type = target->typeCode;
  // Another player can be held only while it flies; changing form, landing or being destroyed
  // breaks the lock.
  if (type == kTypePlayer) return target->state == kPlayerAir;
  if (type & kLiveByActivity) return target->activity != 0;
  if (type & kLiveByState) return target->state != 0;
  return false;  // turrets, m7met pieces, vehicles and anything else
}

void keepLock(PlayerObject* p) {
  if (!p->lockTarget) return;
  // A negative lockUntil means no time limit; such a lock ends only when the target stops being
  // lockable.
  const bool expired = p->lockUntil >= 0.0f && double(p->lockUntil) < gameClock;
  if (expired || !lockable(p->lockTarget)) p->lockTarget = nullptr;
}

// ---------------------------------------------------------------------------
// Timed messages and energy
// ---------------------------------------------------------------------------

void timedWarning(int32_t index, uint8_t* once, int32_t textNumber, int32_t sample) {
  // The flag passed in is both the mark that the warning was shown and the switch for its effect:
  // setting drainStarted begins the drain in energyBudget, and setting pickUpLocked makes pickUp
  // refuse requests. Warning and effect therefore start together, once more than 120 clock units
  // have passed since the level start.
  if (*once || gameClock - double(levelStartTime) <= kTimedMessageAfter) return;
  *once = 1;
  if (soundEnabled) playSample(kWarningSample, -1, kWarningImportance);
  showTextLine(index, text(textNumber), kLineTime, sample);
}

void energyBudget(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  const int32_t index = playerIndexOf(o);
  // The warnings come before the early return below, so protection or a running end sequence
  // delays the drain but not the message.
  if (currentLevel == 3) timedWarning(index, &p->drainStarted, kTextDrainWarning, kDrainSample);
  if (currentLevel == 12) timedWarning(index, &p->pickUpLocked, kTextPickUpWarning, kPickUpSample);
  PlayerStatus* s = p->status;
  // Written as a negated comparison so that a player is still protected when the clock stands
  // exactly at protectedUntil.
  if (!s || !(double(p->protectedUntil) < gameClock) || p->endSequence ||
      currentLevel >= kLastLevel)
    return;
  // At difficulty 0 all consumption runs at a fifth of the normal rate. The refill on the ground
  // uses dt itself and is not slowed.
  const double k = difficulty >= 1 ? double(dt) : double(dt) / 5.0;
  double energy = s->energy;
  // A full budget of 1.0 lasts 180 clock units from this drain alone, or 900 at difficulty 0.
  if (p->drainStarted && energy > 0.0) energy -= k * kDrainRate;
  if (o->state == kPlayerGround) {
    // Refilling stops at an eighth of the full budget; from empty that takes 720 clock units. Once
    // the drain has started it outweighs this gain at either rate, so standing on the ground no
    // longer restores energy.
    if (energy < kGroundRefillBelow) energy += double(dt) * kGroundRefillRate;
  } else {
    // The cost grows with the square of the speed: 0.3 costs 0.0045 per clock unit, and 0.15 a
    // quarter of that. The speed is still the one left by the previous frame.
    energy -= double(o->speed) * o->speed * kSpeedDrain * k;
  }
  s->energy = float(std::max(0.0, energy));
}

// ---------------------------------------------------------------------------
// Thrust, motion and height
// ---------------------------------------------------------------------------

// The thrust key: the throttle rises while it is held and drops at once
// when it is let go; the first frame of a press while already moving
// raises the top speed for the whole press.
void thrust(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  if (p->thrustInput) {
    // The pitch runs from 8000 at no throttle to 16000 at the ceiling, so half throttle gives
    // 12000. The test of throttleMax also guards the division.
    if (soundEnabled && p->engineSound >= 0 && p->throttleMax > 0.0f)
      setEmitterParam(
          p->engineSound, kEmitterFrequency,
          kEngineBaseFrequency + int32_t(double(p->throttle) / p->throttleMax * 8000.0));
    if (o->state == kPlayerGround) {
      // A zero throttle marks the first frame of a press, because letting go resets it. Starting
      // at speed 0.05 on the ground sets the top speed to 0.15; in later frames neither branch
      // matches and it stays. Pressing from a standstill gives 0.05, and the higher value needs a
      // release and a new press while moving.
      if (o->speed <= 0.005f)
        p->topSpeed = 0.05f;
      else if (p->throttle == 0.0f)
        p->topSpeed = 0.15f;
    } else if (o->state == kPlayerAir) {
      if (o->speed <= 0.15f)
        p->topSpeed = 0.3f;
      else if (p->throttle == 0.0f)
        p->topSpeed = 0.45f;
    }
    p->throttle = std::fmin(float(p->throttle + double(p->throttleRate) * dt), p->throttleMax);
  } else {
    if (soundEnabled && p->engineSound >= 0)
      setEmitterParam(p->engineSound, kEmitterFrequency, kEngineBaseFrequency);
    p->throttle = 0.0f;
  }
}

// The motion of each form. Returns the wheel mask of the morph's ground step.
int32_t move(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  int32_t wheels = 0;
  switch (o->state) {
    case kPlayerGround:
      // The wheel step runs every frame, but the drive is applied only when it reports the full
      // wheel mask, so a vehicle with a wheel off the ground cannot accelerate or steer through
      // it.
      if (uint32_t(stepGroundVehicle(o)) == kAllWheels) driveGroundVehicle(o);
      if (p->altInput) {
        // Exponential smoothing towards the input, independent of the frame rate: dt 1 closes
        // about 26 percent of the gap, and two steps of 0.5 close the same amount. Without the
        // alternative control the pitch decays to level in the same way, more slowly.
        const double e = std::exp(-0.3 * dt);
        p->pitch = float(p->verticalInput * (1.0 - e) + p->pitch * e);
      } else {
        p->pitch = float(p->pitch * std::exp(-0.2 * dt));
      }
      o->clumps = playerGroundModel();
      break;
    case kPlayerMorphToGround:
      // The only state that hands a wheel mask on; holdHeight uses it to finish the landing.
      wheels = stepGroundVehicle(o);
      o->clumps = playerMorphModel();
      break;
    case kPlayerMorphToAir:
      o->clumps = playerMorphModel();
      // The lift goes into the velocity before the flight step so that the step already moves with
      // it; it is what carries the player up to the hover height where the change of form
      // completes.
      p->velocity.y = float(p->velocity.y + double(dt) * kLiftOfTheMorph);
      stepFlight(o);
      // The state is read again after the step, and the air model is set only if the player is in
      // the air by then.
      if (o->state == kPlayerAir) o->clumps = playerAirModel();
      break;
    case kPlayerAir:
      stepFlight(o);
      if (o->state == kPlayerAir) o->clumps = playerAirModel();
      break;
    default:
      break;
  }
  return wheels;
}

// The height between the ground (with the hover height in the air) and the
// ceiling, the position on the world, and the form changes they bring.
void holdHeight(PlayerObject* p, int32_t wheels) {
  GameObject* o = &p->object;
  KvV3d position = objectPosition(o);
  // Wrapping and the ceiling come before the ground look-up, so the ground is taken at the place
  // where the player will really be put.
  wrapPosition(&position);
  if (position.y > kHeightCeiling) position.y = kHeightCeiling;
  // The look-up starts 0.05 above the player, which still finds the surface when the last step
  // sank slightly into it. The height comes back in below.y.
  KvV3d below{position.x, float(double(position.y) + 0.05), position.z};
  collideWithGroundBelow(&below);
  const float ground = below.y;
  switch (o->state) {
    case kPlayerMorphToGround:
      // A single wheel on the ground is enough to finish the landing, unlike driving, which needs
      // them all.
      if (wheels && decidesForItself(o)) o->setState(o, kPlayerGround);
      break;
    case kPlayerMorphToAir:
      // Until the hover height is reached the player may be anywhere above the ground, and is
      // merely kept from sinking below it. Switching earlier would make the air case push it up at
      // once.
      if (position.y > float(double(ground) + kHoverHeight)) {
        if (decidesForItself(o)) o->setState(o, kPlayerAir);
      } else if (position.y < ground) {
        position.y = ground;
      }
      break;
    case kPlayerAir:
      if (position.y < float(double(ground) + kHoverHeight)) {
        // Sinking into the hover band only lifts the player back silently; the hit sound is for a
        // step that went below the ground itself. Either way a fall of -0.1 becomes a rise of
        // 0.02.
        const bool struck = position.y < ground;
        position.y = float(double(ground) + kHoverHeight);
        p->velocity.y = float(double(p->velocity.y) * kFloorBounce);
        if (struck) startObjectSound(kFloorSample, kFloorImportance, o);
      }
      break;
    default:
      break;
  }
  // Written back for every state, so wrapping and the ceiling hold even for states without a case
  // above.
  setObjectPosition(o, position);
}

void hitShake(PlayerObject* p) {
  GameObject* o = &p->object;
  if (p->shakeCount <= 0) return;
  if (o == localPlayer()) shakeHud();
  PlayerShared& s = playerShared;
  // The matrices are used in turn, one per shaken frame, and the index is shared by all players. A
  // missing matrix is passed over, but the index and the count still move on, so the shake keeps
  // its length.
  if (KvMatrix* shake = s.shake[s.shakeIndex]) KvTransformMatrix(o->frame, shake, kKvCombinePre);
  s.shakeIndex = (s.shakeIndex + 1) % kShakeMatrices;
  p->shakeCount--;
}

// ---------------------------------------------------------------------------
// Collisions and hoops
// ---------------------------------------------------------------------------

// The hoop of the list with the order number, null outside 1..hoopCount.
GameObject* hoopOfOrder(int32_t order) {
  // Orders start at 1 while the list starts at 0. The test against kMaxHoops keeps the index
  // inside the array even if hoopCount is larger.
  if (order < 1 || order > hoopCount || order > kMaxHoops) return nullptr;
  return hoopList[order - 1];
}

// With nothing touched during a run, the hoops the player may have flown
// through: the one expected, then the first and the last.
GameObject* sweptHoop(PlayerObject* p) {
  if (p->hoopStep == 0 || hoopCount <= 0) return nullptr;
  // The expected hoop goes first, so that it wins when several are crossed in one step. The first
  // and last are tried too, since passing either can start a new run.
  for (int32_t order : {int32_t(p->nextHoop), 1, hoopCount})
    if (GameObject* hoop = hoopOfOrder(order))
      if (GameObject* hit = sweepThroughHoop(&p->object, hoop)) return hit;
  return nullptr;
}

uint32_t touchedShapeOf(GameObject* building) {
  BuildingSolid solid{};
  if (!familyQueries.buildingSolid || !familyQueries.buildingSolid(building, &solid) ||
      !solid.touchedShape)
    return ~0u;
  return *solid.touchedShape;
}

void collisionResponse(GameObject* player, GameObject* other) {
  applyWeaponHit(player, other, kPlayerProbePoints, kProbePoints, playerShared.previousFrame);
}

void touchVolcano(GameObject* player, GameObject* volcano) {
  BuildingSolid solid{};
  const bool known =
      familyQueries.buildingSolid && familyQueries.buildingSolid(volcano, &solid) != 0;
  // More than 0.2 above the bottom of the volcano's box the touch costs fixed damage; lower down,
  // or when the box is unknown, it is an ordinary collision.
  if (known && double(objectPosition(player).y) > double(solid.boxMin.y) + kVolcanoClearance)
    damagePlayer(player, volcano, kVolcanoDamage, nullptr);
  else
    collisionResponse(player, volcano);
}

void handleTouch(GameObject* player, GameObject* other) {
  const uint32_t type = other->typeCode;
  if (type == kTypePlayer) {
    collisionResponse(player, other);
  } else if (type == kTypeVolcano) {
    touchVolcano(player, other);
  } else if (type == kTypeBuilding && (other->kind == kHoopKind || other->kind == kShipHoopKind) &&
             touchedShapeOf(other) == 0) {
    passHoop(player, other);
  } else if (type != kTypeHuman) {
    collisionResponse(player, other);
  }
}

// The end of a run at an item hoop: the last delivery item is handed in
// and every hoop of the list turns into a delivery hoop.
void handInItem(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  PlayerStatus* s = p->status;
  const int32_t index = playerIndexOf(player);
  const int32_t n = carriedCount(s, kCarriedDelivery);
  // Nothing to hand in leaves the hoops as they are, but endRun still ends the run, so the player
  // must fly the course again.
  if (n <= 0) {
    showTextLine(index, text(kTextNoItem), kLineTime, kNoItemSample);
    return;
  }
  GameObject* item = carriedAt(s, kCarriedDelivery, n - 1);
  // The item is released while its slot still counts; lowering the count then takes the slot out
  // of use.
  if (item && item->setState) item->setState(item, 0);
  s->carriedCount[kCarriedDelivery] = uint16_t(n - 1);
  if (decidesForItself(player))
    for (int32_t i = 0; i < hoopCount && i < kMaxHoops; i++)
      if (GameObject* hoop = hoopList[i]; hoop && hoop->setState) hoop->setState(hoop, 1);
  showTextLine(index, text(kTextItemDelivered), kLineTime, kItemSample);
}

void endRun(GameObject* player, GameObject* hoop) {
  PlayerObject* p = asPlayer(player);
  const uint32_t state = hoop->state;
  const bool carrying = carriedCount(p->status, kCarriedHumans) > 0;
  if (state == kHoopItem)
    handInItem(player);
  else if (state == kHoopDelivery || (state == kHoopExit && !inNetworkGame() && carrying))
    deliverHumans(player);
  else if (state == kHoopExit)
    p->endSequence = 1;
  // Cleared whatever the outcome. If the same end hoop is still touched in the next frame,
  // passHoop therefore opens a new run in the opposite direction.
  p->nextHoop = 0;
  p->hoopStep = 0;
}

}  // namespace

GameObject* sweepThroughHoop(GameObject* player, GameObject* hoop) {
  if (!player || !hoop || !hoop->frame) return nullptr;
  const KvV3d at = objectPosition(player);
  const KvV3d d = differenceOf(at, objectPosition(hoop));
  // Cheap rejection: only a hoop whose centre is less than 1 away is worth the segment test.
  if (!(dotOf(d, d) < 1.0)) return nullptr;
  // Rebuilds where the player was one step ago by going back along the frame's third row by the
  // speed. At speed 0.3 the segment is 0.3 long, which catches a hoop that was jumped over between
  // two frames.
  const KvV3d from = alongOf(at, frameRow(player->frame, 2), -double(player->speed));
  return segmentCrossesBuilding(hoop, from, at) ? hoop : nullptr;
}

// Tracks a run through the hoops in order, in either direction. With 4 hoops, hoop 1 sets next 2
// and step 1; hoops 2 and 3 move next to 3 and 4; hoop 4 matches and ends the run. Starting at
// hoop 4 sets next 3 and step -1. A hoop without a place in the order changes nothing.
void passHoop(GameObject* player, GameObject* hoop) {
  PlayerObject* p = asPlayer(player);
  const int32_t order = standInHoopOrder(hoop);
  const int32_t n = hoopCount;
  if (order <= 0) return;
  if (p->hoopStep != 0 && order == p->nextHoop) {
    p->throttle = p->throttleMax;
    p->nextHoop = int8_t(p->nextHoop + p->hoopStep);
    // Raises the energy to the minimum but never lowers it, so a nearly empty player can finish
    // the course.
    if (p->status) p->status->energy = std::max(p->status->energy, kHoopEnergy);
    if (order == 1 || order == n) endRun(player, hoop);
    return;
  }
  // A hoop can be touched for several frames; without this test the second frame would count as a
  // wrong hoop and cancel the run.
  if (order == p->nextHoop - p->hoopStep) return;  // the hoop just passed
  if (order == 1) {
    p->nextHoop = 2;
    p->hoopStep = 1;
  } else if (order == n) {
    p->nextHoop = int8_t(n - 1);
    p->hoopStep = -1;
  } else {
    // A middle hoop out of turn cancels the run; the player must begin again at one of the two
    // ends.
    p->nextHoop = 0;
    p->hoopStep = 0;
  }
}

void deliverHumans(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  PlayerStatus* s = p->status;
  if (!s) return;
  const int32_t index = playerIndexOf(player);
  const int32_t m = carriedCount(s, kCarriedHumans);
  const GameObject* first = m > 0 ? carriedAt(s, kCarriedHumans, 0) : nullptr;
  const LanguageArgument args[2] = {languageNumber(m),
                                    languageText(text(m == 1 ? kTextOneHuman : kTextHumans))};
  char line[kStatusLineBytes];
  // Only the first carried human is examined. If it is infected the whole delivery is refused, and
  // everyone stays on board because the count is not cleared.
  if (first && first->typeCode == kTypeHuman &&
      reinterpret_cast<const HumanObject*>(first)->humanKind == kHumanInfected) {
    formatLanguageText(line, sizeof line, text(kTextInfectedRider), args, 2);
    showTextLine(index, line, kLineTime, kInfectedSample);
    return;
  }
  if (currentLevel >= kLastLevel) {
    showTextLine(index, text(kTextLastWorldDelivery), kLineTime, -1);
    return;
  }
  formatLanguageText(line, sizeof line, text(kTextDelivered), args, 2);
  // The table ends at 5, so larger deliveries show the line without a voice.
  showTextLine(index, line, kLineTime, m <= 5 ? kDeliverySamples[m] : -1);
  if (inNetworkGame()) standInSendHumansDelivered(localPlayer());
  // The humans carried before the send are the ones saved; the count goes
  // to 0 last.
  if (!isNetworkClient()) {
    for (int32_t i = 0; i < m; i++) {
      GameObject* human = carriedAt(s, kCarriedHumans, i);
      if (!human) continue;
      if (human->setState) human->setState(human, 0);
      humansSaved++;
    }
  }
  s->carriedCount[kCarriedHumans] = 0;
}

void thinkPlayer(GameObject* player) {
  if (!player || player->state == kPlayerOut) return;
  PlayerObject* p = asPlayer(player);
  const float dt = currentFrameDelta();
  // Cleared at the start of each think, before the early returns, so the flag cannot stay set from
  // an earlier frame.
  if (inNetworkGame() && p->link) p->link->newSample = 0;
  // The exit flight replaces the whole of the normal think: no input, energy, collision or height
  // rule applies once it has begun.
  if (p->endSequence) {
    stepExitFlight(player);
    player->clumps = playerAirModel();
    updateObjectCell(player);
    return;
  }
  // Players of other machines are not simulated here; only their grid cell is kept in step with
  // their position.
  if (inNetworkGame() && player != localPlayer()) {
    updateObjectCell(player);
    return;
  }
  if (player->state == kPlayerDestroyed) {
    deathSequence(p, dt);
    return;
  }
  if (player->state == kPlayerArriving &&
      squaredDistanceToCamera(player) < kArrivalDistanceSquared) {
    startPlayerTransform(currentLevel < kLastLevel ? 1 : 0, player);
    setViewMode(kViewCockpit);
  }
  pickUp(p);
  tow(p);
  keepLock(p);
  // Must come before any motion: collisionResponse hands this frame to the hit code as the
  // player's place before the step.
  if (playerShared.previousFrame) KvCopyMatrix(player->frame, playerShared.previousFrame);
  // Skipping the budget in a versus network game also skips the timed warnings, and with them the
  // drain and the pick-up lock.
  if (!inNetworkGame() || !versusGame) energyBudget(p, dt);
  thrust(p, dt);
  // The speed is refreshed only after the energy and thrust steps, which work with the previous
  // value; the motion and the hoop sweep below use the new one.
  player->speed = float(lengthOf(p->velocity));
  updateFallingParticles(p->particles, float(double(dt) * kDustFall));
  player->groundObject = nullptr;
  const int32_t wheels = move(p, dt);
  holdHeight(p, wheels);
  // Has to follow move, which sets the model again in most states; the local player's own model
  // would otherwise be drawn around the cockpit camera.
  if (inCockpitView() && player == localPlayer()) player->clumps = nullptr;
  hitShake(p);
  GameObject* touched = moveObject(player, kCollisionMask);
  // The sweep is only a fallback: a touch found by the motion itself takes precedence, so at most
  // one object is handled per frame.
  if (!touched) touched = sweptHoop(p);
  if (touched) handleTouch(player, touched);
  // Comes last so that the grid cell matches the position after motion, height and collision.
  updateObjectCell(player);
}
