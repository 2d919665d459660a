// STAND-INS: see standins.h. Nothing here is the real operation.
#include "shell/standins.h"

#include <cstdio>
#include <cstring>

#include "platform/input.h"
#include "platform/sound.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/settings.h"

namespace {

char nameSlots[kStandInNameSlots][kPlayerNameSize];
constexpr size_t kNameLength = 16;
constexpr int32_t kTextDefaultName = 184;

}  // namespace

int32_t standInApplyCount;

void standInSetPlayerName(int32_t slot, const char* name) {
  if (slot < 0 || slot >= kStandInNameSlots || !name) return;
  std::strncpy(nameSlots[slot], name, kNameLength);
}

void standInGetLocalPlayerName(char* out, size_t size) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%.*s", int(kNameLength), nameSlots[kLocalNameSlot]);
}

const char* standInPlayerName(int32_t slot) {
  if (slot < 0 || slot >= kStandInNameSlots) return "";
  return nameSlots[slot];
}

void standInApplySettings() { standInApplyCount++; }

void standInResetPlayerNames() {
  for (int32_t slot = 0; slot < kLocalNameSlot; slot++)
    standInSetPlayerName(slot, LanguageStrings[kTextDefaultName]);
}

void standInResetLevelState() {}

int32_t standInRestoreSnapshot(int32_t) { return 0; }

int32_t standInInitPlay(int32_t level, int32_t) {
  std::printf("lanternfjord: levels cannot be loaded yet, so the game ends here, where level %d "
              "would load.\n",
              int(level));
  std::fflush(stdout);
  inputPostQuit(0);
  return kModeNone;
}

int32_t standInStartPlay() { return kModePlay; }

