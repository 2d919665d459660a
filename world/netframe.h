// The network frame of play and the world's own messages: text lines sent
// by the host, chat relayed by the host, the humans counters, game over,
// the watch for silent players, the players' states and the rotating
// synchronisation of the creatures.
#pragma once

#include <cstdint>

#include "world/netmessages.h"

struct GameObject;

// An actor family's state sender: (object, sub-kind, state, argument,
// common mask, type mask), as every family's send function takes them.
using ObjectStateSender = void (*)(GameObject* object, int32_t subKind, uint32_t state,
                                   uint32_t argument, uint32_t commonMask, uint32_t typeMask);

// The creature groups the synchronisation walks, in its order; each
// family's record count is its pool's.
enum : int32_t {
  kSyncBirds,
  kSyncHumans,
  kSyncSoldiers,
  kSyncSpiders,
  kSyncBoss,
  kSyncLizards,
  kSyncFactoryships,
  kSyncMammoths,
  kSyncYetis,
  kSyncScorpions,
  kSyncTriceratops,
  kSyncGroups,
};
// The pool row of each group.
extern const uint32_t kSyncGroupRows[kSyncGroups];

// What the world sends through the families: each fills its entry when it
// lands (the players' is also how the hits tell of a hit and of the
// deliveries). An empty entry sends nothing (the walk moves on the same).
struct NetSenders {
  ObjectStateSender playerState;
  ObjectStateSender creatureState[kSyncGroups];
};
extern NetSenders netSenders;
void resetNetSenders();

// The frame's own state: the host's rotation of full frames, the count of
// calls that paces the synchronisation and the synchronisation's cursor.
struct NetFrameState {
  int32_t rotation;
  int32_t calls;
  int32_t syncGroup;
  int32_t syncIndex;
};
extern NetFrameState netFrameState;
void resetNetFrameState();

// Common masks of the players' states: a full frame, or the position alone.
constexpr uint32_t kCommonFullFrame = 0x10;
constexpr uint32_t kCommonPosition = 0x20;
// Player state masks of the network frame: the position, and with the
// energy drain's flag.
constexpr uint32_t kPlayerMaskFrame = 0x100;
constexpr uint32_t kPlayerMaskDrain = 0x110;
// The line shown for a player who fell silent, and for how long.
constexpr int32_t kTextPlayerLeft = 219;
constexpr float kPlayerLeftLineTime = 24.0f;
constexpr int32_t kSyncEvery = 5;

// Once per play frame of a network game: dispatch, the silent players, the
// players' states, every 5th call one creature's state, and the flush.
void netFrame();
// One step of the host's rotating synchronisation of the creatures.
void syncNextObject();

// A line for one player (-1: everyone). On the host of a network game a
// line for another player is sent; it is shown here when it is for the
// local player or for everyone. Null text shows an empty line.
void showTextLine(int32_t player, const char* text, float duration, int32_t sample);
// Message 24 to the player (255: all), queued with the batch.
void sendTextLine(uint8_t player, const char* text, float duration, int32_t sample);
void onTextLine(const NetMessage& message);
// Message 46 from the player to every other one, queued with the batch.
void sendChatLine(uint8_t player, const char* text);
void onChatLine(const NetMessage& message);
// Message 34 to all, at once; the host's session is then over.
void sendGameOver();
void onGameOver(const NetMessage& message);
// Message 40 with the two humans counters, queued with the batch.
void sendCounters();
void onCounters(const NetMessage& message);
