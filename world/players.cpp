// The player family's hooks as the world reaches them.
#include "world/players.h"

#include "world/standins.h"

PlayerHooks playerHooks = {nullptr, nullptr, nullptr, nullptr};

bool playerFieldsOf(GameObject* player, PlayerFields* out) {
  *out = PlayerFields{};
  return player && playerHooks.fields && playerHooks.fields(player, out);
}

GameObject* localPlayer() { return playerRecord(currentLocalPlayerIndex()); }
