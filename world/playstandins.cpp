// STAND-INS: see playstandins.h. Nothing here is the real operation.
#include "world/playstandins.h"

#include <cstdio>
#include <cstring>

#include "shell/entry.h"
#include "shell/language.h"
#include "shell/screen.h"
#include "shell/standins.h"
#include "world/datafile.h"
#include "world/players.h"

namespace {

constexpr int32_t kTextDefaultName = 184;
constexpr int32_t kTextFirstColourName = 47;

}  // namespace

void standInGetPlayerShortName(const GameObject* player, char* out, size_t size) {
  if (!out || size == 0) return;
  // A negative index, the header's null case among them, takes the local player's own name and
  // returns before colour is read through the pointer.
  const int32_t index = playerIndexOf(player);
  if (index < 0) {
    std::snprintf(out, size, "%s", standInPlayerName(kLocalNameSlot));
    return;
  }
  const char* slot = standInPlayerName(index);
  const char* standard = LanguageStrings[kTextDefaultName] ? LanguageStrings[kTextDefaultName] : "";
  const uint8_t colour = asPlayer(player)->colour;
  // Only the default's own length is compared, so a slot that merely begins with it counts as kept
  // too. A missing default string has length zero and matches every slot.
  const bool kept = std::strncmp(slot, standard, std::strlen(standard)) == 0;
  // Colour 3 picks string 47 + 3 = 50; a colour of 8 or more keeps the slot's name.
  if (kept && colour != 255 && colour < 8) {
    const char* name = LanguageStrings[kTextFirstColourName + colour];
    std::snprintf(out, size, "%s", name ? name : "");
  } else {
    std::snprintf(out, size, "%s", slot);
  }
}

KeptLog<KeptCredit> keptCredits;
KeptLog<KeptPlayerStatus> keptPlayerStatuses;

void standInCreditKill(GameObject* victim, GameObject* attacker) {
  // The seventeenth credit overwrites entries[0], the oldest.
  keptCredits.keep(KeptCredit{victim, attacker});
}

void standInSendPlayerStatus(GameObject* player, int32_t subCode, uint32_t flags) {
  keptPlayerStatuses.keep(KeptPlayerStatus{player, subCode, flags});
}
