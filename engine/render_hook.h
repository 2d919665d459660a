// What the clump code asks of the clump-rendering code.
#pragma once

#include "engine/kv.h"

// Clears the render state words (clip outcodes, clip stage, immediate depth
// test) when the clump subsystem opens.
void kvResetClumpRenderState();
