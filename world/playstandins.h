// STAND-INS for the parts of the play screen that other parts of the game
// own and that are not here yet: the heads-up display, the fire effects,
// the text lines, the map screen, the network frame and the terrain
// shadows. Each keeps what it is given, or does the least its callers rely
// on, and nothing more; each goes when the real one arrives.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// The heads-up display: its 19 pictures are read from the open overlay
// file (so that the play screen's font after them is found) and kept until
// the overlays are released; nothing is drawn.
constexpr int32_t kHudPictures = 19;
extern KvRaster* hudPictureRasters[kHudPictures];
void loadHud();
void releaseHud();
void drawHud(int32_t full);
void showNetworkScores(int32_t on);
// The form the heads-up display shows for the local player (1 the ground
// form, 0 the air form): kept, nothing drawn.
void showPlayerForm(int32_t ground);
extern int32_t shownPlayerForm;

// The fire effects: the list the families add theirs to (none is made
// yet); each has a raster it draws into and a request to update it.
struct FireEffect {
  KvRaster* raster;
  bool updateRequested;
};
constexpr int32_t kMaxFireEffects = 8;
extern FireEffect fireEffects[kMaxFireEffects];
extern int32_t fireEffectCount;
int32_t addFireEffect(KvRaster* raster);
// One step of the flames and the blit into the raster: nothing yet.
void stepFireEffect(FireEffect* effect);
// Finds, from the end, the effect that draws into the raster, destroys it
// and closes the gap; its index, or -1.
int32_t removeFireEffect(KvRaster* raster);

// The text lines: the last line shown is kept (its text number, duration
// and sample) and its sample played; nothing is drawn.
struct ShownLine {
  int32_t text;
  float duration;
  int32_t sample;
  int32_t count;  // lines shown since the level started
};
extern ShownLine lastShownLine;
void showTextLine(int32_t text, uint32_t players, float duration, int32_t sample);
void clearTextLines();

// The map screen: neither explored cells nor the map are drawn yet.
void revealExploredCells();
void drawMapScreen();

// The network frame and the end of a network game: nothing yet.
void netFrame();
void sendGameOver();

// The terrain shadows: nothing is cast yet.
void endShadowFrame();
