// The stand-ins' values at entry: a frame of one unit, a single-player game.
#include "world/standins.h"

float standInFrameDelta = 1.0f;
int32_t standInLocalPlayerIndex = 0;
int32_t standInNetworkGame = 0;
int32_t standInIsHost = 0;
