// The form change of a player, and which record is which player.
#include "world/players.h"

#include "world/hud.h"
#include "world/leveltable.h"
#include "world/standins.h"

namespace {

constexpr int32_t kTransformSample = 29;  // "metal1.sb"
constexpr int32_t kTransformImportance = 5;

}  // namespace

PlayerHooks playerHooks = {nullptr, nullptr, nullptr};

GameObject* localPlayer() { return playerRecord(currentLocalPlayerIndex()); }

PlayerObject* localPlayerWithStatus() {
  GameObject* record = localPlayer();
  // Both tests are needed because a record can exist while its status block is still null; callers
  // may then use status without checking it.
  if (!record || !asPlayer(record)->status) return nullptr;
  return asPlayer(record);
}

int32_t playerIndexOf(const GameObject* object) {
  if (!object) return -1;
  for (int32_t i = 0; i < int32_t(kPlayerRecords); i++)
    if (playerRecord(i) == object) return i;
  return -1;
}

// The refusals come before the test for the local player, so they apply to every record. A result
// of 1 therefore means only that the change was not refused: for another player nothing is
// changed, sounded or shown.
int32_t startPlayerTransform(int32_t toForm2, GameObject* player) {
  if (!player) return 0;
  PlayerObject* p = asPlayer(player);
  // A missing status block refuses the air form just as too little energy does.
  if (toForm2 == 0 && (!p->status || p->status->energy < kLeastFlightEnergy)) return 0;
  if (toForm2 == 1 && currentLevel >= kLastLevel) return 0;
  if (player != playerRecord(currentLocalPlayerIndex())) return 1;
  if (player->setState)
    player->setState(player, toForm2 == 1 ? kPlayerMorphToGround : kPlayerMorphToAir);
  startObjectSound(kTransformSample, kTransformImportance, player);
  showPlayerForm(toForm2);
  return 1;
}
