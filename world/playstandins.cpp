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
constexpr int32_t kTextFirstTeamName = 56;
constexpr uint8_t kNoTeam = 8;

const char* text(int32_t number) {
  const char* t = number >= 0 && number < kLanguageStringCount ? LanguageStrings[number] : nullptr;
  return t ? t : "";
}

bool keptDefaultName(const char* slot) {
  const char* standard = text(kTextDefaultName);
  return std::strncmp(slot, standard, std::strlen(standard)) == 0;
}

}  // namespace


void standInGetPlayerShortName(const GameObject* player, char* out, size_t size) {
  if (!out || size == 0) return;
  const int32_t index = playerIndexOf(player);
  if (index < 0) {
    std::snprintf(out, size, "%s", standInPlayerName(kLocalNameSlot));
    return;
  }
  const char* slot = standInPlayerName(index);
  const char* standard = LanguageStrings[kTextDefaultName] ? LanguageStrings[kTextDefaultName] : "";
  const uint8_t colour = asPlayer(player)->colour;
  const bool kept = std::strncmp(slot, standard, std::strlen(standard)) == 0;
  if (kept && colour != 255 && colour < 8) {
    const char* name = LanguageStrings[kTextFirstColourName + colour];
    std::snprintf(out, size, "%s", name ? name : "");
  } else {
    std::snprintf(out, size, "%s", slot);
  }
}
void standInGetPlayerDisplayName(const GameObject* player, char* out, size_t size) {
  if (!out || size == 0) return;
  const int32_t index = playerIndexOf(player);
  const int8_t colour = index < 0 ? 8 : int8_t(asPlayer(player)->colour);
  if (colour >= 8) {
    std::snprintf(out, size, "%s", standInPlayerName(kLocalNameSlot));
    return;
  }
  const char* slot = standInPlayerName(index);
  const uint8_t team = asPlayer(player)->team;
  const char* teamName = team < kNoTeam ? text(kTextFirstTeamName + team) : "";
  if (keptDefaultName(slot) && colour != -1) {
    bool shared = false;
    for (int32_t i = 0; i < playerCount && i < int32_t(kPlayerRecords); i++) {
      const GameObject* other = playerRecord(i);
      if (i != colour && other && asPlayer(other)->team == team) shared = true;
    }
    std::snprintf(out, size, "%s%s", text(kTextFirstColourName + colour), shared ? teamName : "");
  } else {
    std::snprintf(out, size, "%s%s", slot, teamName);
  }
}


KeptLog<KeptCredit> keptCredits;
KeptLog<KeptPlayerStatus> keptPlayerStatuses;

void standInCreditKill(GameObject* victim, GameObject* attacker) {
  keptCredits.keep(KeptCredit{victim, attacker});
}

void standInSendPlayerStatus(GameObject* player, int32_t subCode, uint32_t flags) {
  keptPlayerStatuses.keep(KeptPlayerStatus{player, subCode, flags});
}

KeptLog<GameObject*> keptDeliveries;

void standInSendHumansDelivered(GameObject* player) { keptDeliveries.keep(player); }
