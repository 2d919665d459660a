// STAND-INS: see playstandins.h. Nothing here is the real operation.
#include "world/playstandins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/input.h"
#include "shell/entry.h"
#include "shell/screen.h"
#include "shell/sound.h"
#include "world/datafile.h"

KvRaster* hudPictureRasters[kHudPictures];
FireEffect fireEffects[kMaxFireEffects];
int32_t fireEffectCount = 0;
ShownLine lastShownLine = {-1, 0.0f, -1, 0};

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

void showTextLine(int32_t text, uint32_t, float duration, int32_t sample) {
  lastShownLine = ShownLine{text, duration, sample, lastShownLine.count + 1};
  if (soundEnabled && sample >= 0) startEmitter(sample, 8, nullptr);
}

void clearTextLines() { lastShownLine = ShownLine{-1, 0.0f, -1, 0}; }

void revealExploredCells() {}
void drawMapScreen() {}

void netFrame() {}
void sendGameOver() {}
void endShadowFrame() {}

KeptLog<KeptObjectMessage> keptObjectMessages;
KeptLog<KeptPlayerState> keptPlayerStates;
KeptLog<KeptCredit> keptCredits;
KeptLog<KeptPlayerStatus> keptPlayerStatuses;

void standInSendObjectMessage(int32_t type, uint32_t destination, uint8_t arg1, uint8_t arg2,
                              GameObject* object, uint32_t commonMask, const uint8_t* body,
                              size_t length) {
  KeptObjectMessage m{};
  m.type = type;
  m.destination = destination;
  m.arg1 = arg1;
  m.arg2 = arg2;
  m.object = object;
  m.commonMask = commonMask;
  m.length = std::min(length, kKeptBodyBytes);
  if (body) std::memcpy(m.body, body, m.length);
  keptObjectMessages.keep(m);
}

void standInSendPlayerState(GameObject* player, int32_t type, uint32_t state, uint32_t argument,
                            uint32_t commonMask, uint32_t playerMask) {
  keptPlayerStates.keep(KeptPlayerState{player, type, state, argument, commonMask, playerMask});
}

void standInCreditKill(GameObject* victim, GameObject* attacker) {
  keptCredits.keep(KeptCredit{victim, attacker});
}

void standInSendPlayerStatus(GameObject* player, int32_t subCode, uint32_t flags) {
  keptPlayerStatuses.keep(KeptPlayerStatus{player, subCode, flags});
}
