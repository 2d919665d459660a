// How the world reads the shell's frame clock and session state: the local
// player's index and the network-game flag kept by the program's entry, and
// the transport's host flag. The world reads them only through the functions
// below, so that each changes in one place when the session layer arrives.
#pragma once

#include <cstdint>

#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/transport.h"

// Game time units of this frame, from the frame clock.
inline float currentFrameDelta() { return frameDelta; }
// Whether trunc(gameClock) has any of the bits of mask (what blinks and
// what is sent every few units); false for a clock past the integers.
inline bool gameClockHasBits(int64_t mask) {
  const double clock = gameClock;
  if (!(clock > -9.0e18 && clock < 9.0e18)) return false;
  return (int64_t(clock) & mask) != 0;
}
inline int32_t currentLocalPlayerIndex() { return localPlayerIndex; }
inline bool inNetworkGame() { return networkGame != 0; }
// The host of a network game decides the behaviour of every object.
inline bool isNetworkHost() { return networkGame != 0 && isHost != 0; }
// A client follows the host's messages.
inline bool isNetworkClient() { return networkGame != 0 && isHost == 0; }
// While the transport's sending is disabled, object creation sends no
// network messages.
inline void setSendingEnabled(int32_t enabled) { ipx.sendingEnabled = enabled; }
inline bool sendingEnabled() { return ipx.sendingEnabled != 0; }
