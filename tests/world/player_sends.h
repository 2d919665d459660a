// The players' state messages a test looks at: with netSenders.playerState
// set to keepPlayerState, what would be sent is kept (the last
// kKeptMessages of it) instead of leaving the machine.
#pragma once

#include <cstdint>

#include "world/netframe.h"
#include "world/playstandins.h"

struct KeptPlayerState {
  GameObject* player;
  int32_t type;
  uint32_t state, argument, commonMask, playerMask;
};
inline KeptLog<KeptPlayerState> keptPlayerStates;

inline void keepPlayerState(GameObject* player, int32_t type, uint32_t state, uint32_t argument,
                            uint32_t commonMask, uint32_t playerMask) {
  keptPlayerStates.keep(KeptPlayerState{player, type, state, argument, commonMask, playerMask});
}

// Keeps them from now on, none kept yet.
inline void keepPlayerStates() {
  keptPlayerStates.clear();
  netSenders.playerState = keepPlayerState;
}
