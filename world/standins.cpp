// The stand-ins' values at entry: a single-player game.
#include "world/standins.h"

int32_t standInLocalPlayerIndex = 0;
int32_t standInNetworkGame = 0;
int32_t standInIsHost = 0;
int32_t standInSendingEnabled = 1;
