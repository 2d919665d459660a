// STAND-INS for the parts of the play screen that other parts of the game
// own and that are not here yet: the heads-up display, the fire effects,
// the map screen, the player names, the terrain shadows, and the player's
// state message with the kill credit. Each keeps what it is given, or does
// the least its callers rely on, and nothing more; each goes when the real
// one arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"

struct GameObject;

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

// The map screen: neither explored cells nor the map are drawn yet.
void revealExploredCells();
void drawMapScreen();

// The player names are not here yet: the short name of a player over the
// shell's name table, as the names will give it (the colour's name for a
// player who kept the default name and has a colour, else its slot; the
// local player's own name for null).
void standInGetPlayerShortName(const GameObject* player, char* out, size_t size);

// The terrain shadows: nothing is cast yet.
void endShadowFrame();

// The kill credit of a network game (the host's): nothing leaves the
// machine yet. What would be sent is kept, the last kKeptMessages, so that
// it can be looked at.
constexpr int32_t kKeptMessages = 16;
struct KeptCredit {
  GameObject* victim;
  GameObject* attacker;
};
template <typename T>
struct KeptLog {
  T entries[kKeptMessages];
  int32_t count;  // ever kept; the newest is entries[(count - 1) % kKeptMessages]
  const T& last() const { return entries[(count + kKeptMessages - 1) % kKeptMessages]; }
  void keep(const T& entry) { entries[count++ % kKeptMessages] = entry; }
  void clear() { count = 0; }
};
extern KeptLog<KeptCredit> keptCredits;
void standInCreditKill(GameObject* victim, GameObject* attacker);
