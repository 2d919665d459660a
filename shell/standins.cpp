// STAND-INS: see standins.h. Nothing here is the real operation.
#include "shell/standins.h"

#include <cstdio>
#include <cstring>

#include "shell/language.h"
#include "shell/settings.h"

namespace {

// Keeps player names in fixed in-memory slots, empty at start, that the setter, getters and reset
// share, and counts settings applications.
char nameSlots[kStandInNameSlots][kPlayerNameSize];
constexpr size_t kNameLength = 16;
constexpr int32_t kTextDefaultName = 184;

}  // namespace

int32_t standInApplyCount;

void standInSetPlayerName(int32_t slot, const char* name) {
  if (slot < 0 || slot >= kStandInNameSlots || !name) return;
  // Zero-fills after a shorter name, so no tail of a longer earlier one remains.
  std::strncpy(nameSlots[slot], name, kNameLength);
}

void standInGetLocalPlayerName(char* out, size_t size) {
  if (!out || size == 0) return;
  // The precision ends the read at 16 characters, terminator or not.
  std::snprintf(out, size, "%.*s", int(kNameLength), nameSlots[kLocalNameSlot]);
}

const char* standInPlayerName(int32_t slot) {
  if (slot < 0 || slot >= kStandInNameSlots) return "";
  return nameSlots[slot];
}

void standInApplySettings() { standInApplyCount++; }

// Stops before kLocalNameSlot, so the local player's name survives.
void standInResetPlayerNames() {
  for (int32_t slot = 0; slot < kLocalNameSlot; slot++)
    standInSetPlayerName(slot, LanguageStrings[kTextDefaultName]);
}
