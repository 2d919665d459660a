// STAND-INS: see actors/standins.h.
#include "actors/standins.h"

#include <cmath>

#include "actors/particles.h"
#include "actors/player.h"
#include "actors/playermotion.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/screen.h"
#include "shell/sound.h"
#include "world/camerarig.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveltable.h"
#include "world/players.h"
#include "world/standins.h"
#include "world/terrain.h"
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

bool decidesForItself(const GameObject* player) {
  return !inNetworkGame() || player == localPlayer();
}

// The thrust key: the throttle rises while it is held and drops at once
// when it is let go; the first frame of a press while already moving
// raises the top speed for the whole press.
void thrust(PlayerObject* p, float dt) {
  GameObject* o = &p->object;
  if (p->thrustInput) {
    if (soundEnabled && p->engineSound >= 0 && p->throttleMax > 0.0f)
      setEmitterParam(
          p->engineSound, kEmitterFrequency,
          kEngineBaseFrequency + int32_t(double(p->throttle) / p->throttleMax * 8000.0));
    if (o->state == kPlayerGround) {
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
      if (uint32_t(stepGroundVehicle(o)) == kAllWheels) driveGroundVehicle(o);
      if (p->altInput) {
        const double e = std::exp(-0.3 * dt);
        p->pitch = float(p->verticalInput * (1.0 - e) + p->pitch * e);
      } else {
        p->pitch = float(p->pitch * std::exp(-0.2 * dt));
      }
      o->clumps = playerGroundModel();
      break;
    case kPlayerMorphToGround:
      wheels = stepGroundVehicle(o);
      o->clumps = playerMorphModel();
      break;
    case kPlayerMorphToAir:
      o->clumps = playerMorphModel();
      p->velocity.y = float(p->velocity.y + double(dt) * kLiftOfTheMorph);
      stepFlight(o);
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
  wrapPosition(&position);
  if (position.y > kHeightCeiling) position.y = kHeightCeiling;
  KvV3d below{position.x, float(double(position.y) + 0.05), position.z};
  collideWithGroundBelow(&below);
  const float ground = below.y;
  switch (o->state) {
    case kPlayerMorphToGround:
      if (wheels && decidesForItself(o)) o->setState(o, kPlayerGround);
      break;
    case kPlayerMorphToAir:
      if (position.y > float(double(ground) + kHoverHeight)) {
        if (decidesForItself(o)) o->setState(o, kPlayerAir);
      } else if (position.y < ground) {
        position.y = ground;
      }
      break;
    case kPlayerAir:
      if (position.y < float(double(ground) + kHoverHeight)) {
        const bool struck = position.y < ground;
        position.y = float(double(ground) + kHoverHeight);
        p->velocity.y = float(double(p->velocity.y) * kFloorBounce);
        if (struck) startObjectSound(kFloorSample, kFloorImportance, o);
      }
      break;
    default:
      break;
  }
  setObjectPosition(o, position);
}

}  // namespace

void standInThinkPlayer(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  if (player->state == kPlayerOut) return;
  const float dt = currentFrameDelta();
  if (p->endSequence) {
    stepExitFlight(player);
    player->clumps = playerAirModel();
    updateObjectCell(player);
    return;
  }
  if (inNetworkGame() && player != localPlayer()) {
    updateObjectCell(player);
    return;
  }
  if (player->state == kPlayerDestroyed) {
    // The death sequence: only the end of the wait.
    if (gameClock > p->respawnTime && !inNetworkGame()) player->setState(player, kPlayerOut);
    return;
  }
  if (player->state == kPlayerArriving &&
      squaredDistanceToCamera(player) < kArrivalDistanceSquared) {
    startPlayerTransform(currentLevel < kLastLevel ? 1 : 0, player);
    setViewMode(kViewCockpit);
  }
  if (playerShared.previousFrame) KvCopyMatrix(player->frame, playerShared.previousFrame);
  thrust(p, dt);
  player->speed = float(lengthOf(p->velocity));
  updateFallingParticles(p->particles, float(double(dt) * kDustFall));
  player->groundObject = nullptr;
  const int32_t wheels = move(p, dt);
  holdHeight(p, wheels);
  if (inCockpitView() && player == localPlayer()) player->clumps = nullptr;
  if (p->shakeCount > 0) {
    if (player == localPlayer()) shakeHud();
    PlayerShared& s = playerShared;
    if (KvMatrix* shake = s.shake[s.shakeIndex])
      KvTransformMatrix(player->frame, shake, kKvCombinePre);
    s.shakeIndex = (s.shakeIndex + 1) % kShakeMatrices;
    p->shakeCount--;
  }
  updateObjectCell(player);
}

void standInDropAllCarried(int32_t) {}

int32_t standInRaftRiders = 0;

int32_t standInAddRaftRider(GameObject* raft, GameObject* human) {
  if (!raft || !human) return 0;
  standInRaftRiders++;
  return 1;
}

int32_t standInRemoveRaftRider(GameObject* raft, GameObject* human) {
  if (!raft || !human || standInRaftRiders < 1) return 0;
  standInRaftRiders--;
  return 1;
}

int32_t standInAddVehiclePassenger(GameObject*, GameObject*) { return -1; }
GameObject* standInRemoveVehiclePassenger(GameObject*) { return nullptr; }

void standInRegisterScorpionTargetFilter() {}
