// The form change of a player, and which record is which player.
#include "world/players.h"

#include "shell/random.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"
#include "world/standins.h"
#include "world/terrain.h"

namespace {

constexpr int32_t kTransformSample = 29;  // "metal1.sb"
constexpr int32_t kTransformImportance = 5;

}  // namespace

PlayerHooks playerHooks = {nullptr, nullptr, nullptr};

GameObject* localPlayer() { return playerRecord(currentLocalPlayerIndex()); }

PlayerObject* localPlayerWithStatus() {
  GameObject* record = localPlayer();
  if (!record || !asPlayer(record)->status) return nullptr;
  return asPlayer(record);
}

int32_t playerIndexOf(const GameObject* object) {
  if (!object) return -1;
  for (int32_t i = 0; i < int32_t(kPlayerRecords); i++)
    if (playerRecord(i) == object) return i;
  return -1;
}

int32_t startPlayerTransform(int32_t toForm2, GameObject* player) {
  if (!player) return 0;
  PlayerObject* p = asPlayer(player);
  if (toForm2 == 0 && (!p->status || p->status->energy < kLeastFlightEnergy)) return 0;
  if (toForm2 == 1 && currentLevel >= kLastLevel) return 0;
  if (player != playerRecord(currentLocalPlayerIndex())) return 1;
  if (player->setState)
    player->setState(player, toForm2 == 1 ? kPlayerMorphToGround : kPlayerMorphToAir);
  startObjectSound(kTransformSample, kTransformImportance, player);
  showPlayerForm(toForm2);
  return 1;
}

void placeAtStartPosition(GameObject* player, int32_t entry) {
  if (!player || !player->frame || entry < 0 || entry >= startPositionCount) return;
  const StartPosition& start = startPositions[entry];
  KvTranslateMatrix(player->frame, start.x, 0.0f, start.z, kKvCombineReplace);
  KvV3d p = objectPosition(player);
  snapToTerrain(&p);
  setObjectPosition(player, p);
  KvRotateMatrix(player->frame, 0.0f, 1.0f, 0.0f, start.angle, kKvCombinePre);
}

void respawnPlayer(GameObject* player) {
  if (!player) return;
  PlayerObject* p = asPlayer(player);
  p->pitch = p->verticalInput = p->turn = p->turnInput = p->trackPhase = 0.0f;
  p->throttle = p->throttleRate = p->throttleMax = p->topSpeed = 0.0f;
  p->thrustInput = p->pickUpHumans = p->onWater = 0;
  p->shakeCount = 0;
  p->velocity = p->spin = KvV3d{0.0f, 0.0f, 0.0f};
  p->frozenUntil = p->protectedUntil = 0.0f;
  p->lockTarget = nullptr;
  p->attackers = 0;
  p->health = 100.0f;
  p->pointerButtons = 2;
  // A level without start positions (refused when it loads) keeps the
  // player where it is rather than dividing by nothing.
  if (startPositionCount > 0) placeAtStartPosition(player, bsdRandom() % startPositionCount);
  if (player->setState) player->setState(player, kPlayerArriving);
}
