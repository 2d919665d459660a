// STAND-INS: see playstandins.h. Nothing here is the real operation.
#include "world/playstandins.h"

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
