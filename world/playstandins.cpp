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

KvRaster* hudPictureRasters[kHudPictures];
FireEffect fireEffects[kMaxFireEffects];
int32_t fireEffectCount = 0;

void loadHud() {
  releaseHud();
  for (KvRaster*& picture : hudPictureRasters) picture = readImageChunk(dataStream);
}

void releaseHud() {
  for (KvRaster*& picture : hudPictureRasters) {
    if (picture) destroyRaster(picture);
    picture = nullptr;
  }
}

void drawHud(int32_t) {}
void showNetworkScores(int32_t) {}

int32_t shownPlayerForm = 1;
void showPlayerForm(int32_t ground) { shownPlayerForm = ground; }

int32_t addFireEffect(KvRaster* raster) {
  if (!raster || fireEffectCount >= kMaxFireEffects) return 0;
  fireEffects[fireEffectCount++] = FireEffect{raster, false};
  return 1;
}

void stepFireEffect(FireEffect* effect) {
  if (effect) effect->updateRequested = false;
}

int32_t removeFireEffect(KvRaster* raster) {
  for (int32_t i = fireEffectCount - 1; i >= 0; i--) {
    if (fireEffects[i].raster != raster) continue;
    for (int32_t j = i; j + 1 < fireEffectCount; j++) fireEffects[j] = fireEffects[j + 1];
    fireEffects[--fireEffectCount] = FireEffect{nullptr, false};
    return i;
  }
  return -1;
}

void revealExploredCells() {}
void drawMapScreen() {}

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
void endShadowFrame() {}

KeptLog<KeptCredit> keptCredits;

void standInCreditKill(GameObject* victim, GameObject* attacker) {
  keptCredits.keep(KeptCredit{victim, attacker});
}
