// Game instances on the shell's harness of machines: what each machine
// keeps above the transport (its message queues, lines, counters, local
// player and network flag), swapped in while it runs on the hub, where the
// machines share one process; and the start of a machine's game.
#pragma once

#include <functional>
#include <utility>

#include "shell/entry.h"
#include "tests/shell/transport_net.h"
#include "world/netframe.h"
#include "world/netmessages.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/textlines.h"

// What each machine keeps above the transport.
struct GameSide {
  NetQueues queues;
  uint8_t destMask = kNetAllPlayers;
  NetFrameState frame{};
  char status[kStatusLineBytes] = {};
  float statusEnd = 0.0f;
  char centred[kCentredLineBytes] = {};
  float centredEnd = 0.0f;
  int32_t chat[2] = {};
  int32_t counters[2] = {};
  int32_t local = 0;
  int32_t network = 0;
  int32_t redraws = 0;
};
inline GameSide gameSides[3];

inline void swapSide(int machine) {
  GameSide& s = gameSides[machine];
  std::swap(netQueues, s.queues);
  std::swap(netDestMask, s.destMask);
  std::swap(netFrameState, s.frame);
  std::swap(statusLineText, s.status);
  std::swap(statusLineEnd, s.statusEnd);
  std::swap(centredLineText, s.centred);
  std::swap(centredLineEnd, s.centredEnd);
  std::swap(chatX, s.chat[0]);
  std::swap(chatY, s.chat[1]);
  std::swap(humansSaved, s.counters[0]);
  std::swap(humansLost, s.counters[1]);
  std::swap(localPlayerIndex, s.local);
  std::swap(networkGame, s.network);
  std::swap(fullRedrawFrames, s.redraws);
}

inline void resetGameSides() {
  for (GameSide& side : gameSides) side = GameSide{};
}

// This machine's game in its session: the player of the machine's place
// (the host is player 0), a network game from the start of its level.
inline void startGame(Net& net, int me) {
  joinSession(net, me);
  resetNetQueues();
  resetNetFrameState();
  clearTextLines();
  networkGame = 1;
  localPlayerIndex = me;
  humansSaved = humansLost = 0;
  GameObject* own = playerRecord(me);
  if (own && own->setState) own->setState(own, 1);
}

// Dispatches until done holds.
inline bool dispatchUntil(Net& net, const std::function<bool()>& done, int64_t ms = 3000) {
  return pumpUntil(
      net,
      [&] {
        dispatchNetMessages(1);
        return done();
      },
      ms);
}

// The machines' own copies fresh, and swapped in on the hub from now on.
inline void beginGames() {
  resetGameSides();
  setMachineSwap(swapSide);
}

// After the machines: no swapping, and this process out of any session.
inline void endGames() {
  setMachineSwap(nullptr);
  resetNetQueues();
  resetNetFrameState();
  clearTextLines();
  networkGame = 0;
  localPlayerIndex = 0;
  sessionState = kSessionIdle;
  isHost = 0;
  playerCount = 1;
  joinedMask = 0;
  ipx.sendingEnabled = 0;
  humansSaved = humansLost = 0;
}
