// STAND-INS. Shell state that the world reads but that is not here yet: the
// session flags kept by the program's entry and the transport. Each is a plain variable that the tests and the callers set;
// the world reads them only through the functions below, so that each goes
// in one place when the real one arrives.
#pragma once

#include <cstdint>

#include "shell/clock.h"

// Stand-ins for the shell's localPlayerIndex, networkGame and isHost.
extern int32_t standInLocalPlayerIndex;
extern int32_t standInNetworkGame;
extern int32_t standInIsHost;
// Stand-in for the transport's sending-enabled flag: while it is 0, object
// creation sends no network messages.
extern int32_t standInSendingEnabled;

// Game time units of this frame, from the frame clock.
inline float currentFrameDelta() { return frameDelta; }
inline int32_t currentLocalPlayerIndex() { return standInLocalPlayerIndex; }
inline bool inNetworkGame() { return standInNetworkGame != 0; }
// The host of a network game decides the behaviour of every object.
inline bool isNetworkHost() { return standInNetworkGame != 0 && standInIsHost != 0; }
// A client follows the host's messages.
inline bool isNetworkClient() { return standInNetworkGame != 0 && standInIsHost == 0; }
inline void setSendingEnabled(int32_t enabled) { standInSendingEnabled = enabled; }
inline bool sendingEnabled() { return standInSendingEnabled != 0; }
