// Engine-internal texture operations.
#pragma once

#include "engine/kv.h"

// The memory of a raster that a texture owns has moved: the texture selects
// its current frame again so that its frame address follows.
void kvTextureRasterMoved(KvRaster* raster);
