// STAND-INS for the parts of the play screen that other parts of the game
// own and that are not here yet: the player names, the player's state
// message with the kill credit, and the player status message. Each keeps
// what it is given, or does the least its callers rely on, and nothing
// more; each goes when the real one arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The player names are not here yet: the short name of a player over the
// shell's name table, as the names will give it (the colour's name for a
// player who kept the default name and has a colour, else its slot; the
// local player's own name for null).
void standInGetPlayerShortName(const GameObject* player, char* out, size_t size);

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
