// STAND-INS: see standins.h. Nothing here is the real operation.
#include "frontend/standins.h"

#include <cstdint>
#include <cstdio>

#include "shell/standins.h"
#include "world/players.h"

void standInGetPlayerDisplayName(const GameObject* player, char* out, size_t size) {
  if (!out || size == 0) return;
  int32_t slot = kLocalNameSlot;
  // The colour is compared as a signed byte: 8 to 127 keep the local slot, but 0xFF becomes -1 and
  // goes on to the index lookup.
  if (player && int8_t(asPlayer(player)->colour) < 8) {
    const int32_t index = playerIndexOf(player);
    if (index >= 0) slot = index;
  }
  // A smaller buffer cuts the name further, to size - 1 characters.
  std::snprintf(out, size, "%.16s", standInPlayerName(slot));
}
