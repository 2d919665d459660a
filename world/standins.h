// STAND-INS. Shell state that the world reads but that is not here yet: the
// local player's index and the network-game flag kept by the program's entry.
// Each is a plain variable that the tests and the callers set; the world reads
// them only through the functions below, so that each goes in one place when
// the real one arrives.
#pragma once

#include <cstdint>

#include "shell/clock.h"
#include "shell/transport.h"

// Stand-ins for the shell's localPlayerIndex and networkGame; isHost is the
// transport's.
extern int32_t standInLocalPlayerIndex;
extern int32_t standInNetworkGame;

// Game time units of this frame, from the frame clock.
inline float currentFrameDelta() { return frameDelta; }
inline int32_t currentLocalPlayerIndex() { return standInLocalPlayerIndex; }
inline bool inNetworkGame() { return standInNetworkGame != 0; }
// The host of a network game decides the behaviour of every object.
inline bool isNetworkHost() { return standInNetworkGame != 0 && isHost != 0; }
// A client follows the host's messages.
inline bool isNetworkClient() { return standInNetworkGame != 0 && isHost == 0; }
