// STAND-INS for the parts of the play screen that other parts of the game
// own and that are not here yet: the heads-up display, the fire effects,
// the text lines, the map screen, the network frame,
// the terrain shadows, and the object messages with the kill credit and
// the player status. Each
// keeps what it is given, or does the least its callers rely on, and
// nothing more; each goes when the real one arrives.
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

// The object state messages: nothing leaves the machine yet. What would be
// sent is kept, the last kKeptMessages of each kind, so that it can be
// looked at: an object's message with its body after the common fields
// (which the message layer writes from the common mask), a player's state,
// and the credit of a kill.
constexpr int32_t kKeptMessages = 16;
constexpr size_t kKeptBodyBytes = 160;
struct KeptObjectMessage {
  int32_t type;
  uint32_t destination;  // player bits
  uint8_t arg1, arg2;
  GameObject* object;
  uint32_t commonMask;
  uint8_t body[kKeptBodyBytes];
  size_t length;
};
struct KeptPlayerState {
  GameObject* player;
  int32_t type;
  uint32_t state, argument, commonMask, playerMask;
};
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
extern KeptLog<KeptObjectMessage> keptObjectMessages;
extern KeptLog<KeptPlayerState> keptPlayerStates;
extern KeptLog<KeptCredit> keptCredits;
// Every player of the game: the destination of most messages.
constexpr uint32_t kAllPlayersMask = 0xFF;
void standInSendObjectMessage(int32_t type, uint32_t destination, uint8_t arg1, uint8_t arg2,
                              GameObject* object, uint32_t commonMask, const uint8_t* body,
                              size_t length);
void standInSendPlayerState(GameObject* player, int32_t type, uint32_t state, uint32_t argument,
                            uint32_t commonMask, uint32_t playerMask);
// The kill credit of a network game (the host's): kept, and nothing more.
void standInCreditKill(GameObject* victim, GameObject* attacker);

// The player status message (a player's items, rounds and health told to the
// other machines): its calls are kept, the last kKeptMessages of them, and
// nothing leaves the machine.
struct KeptPlayerStatus {
  GameObject* player;
  int32_t subCode;
  uint32_t flags;
};
extern KeptLog<KeptPlayerStatus> keptPlayerStatuses;
void standInSendPlayerStatus(GameObject* player, int32_t subCode, uint32_t flags);
