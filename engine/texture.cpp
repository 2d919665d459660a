// Textures. Not in this build yet: no texture can own a raster, so there is
// no frame address to follow when a raster's memory moves.
#include "engine/texture_hook.h"

void kvTextureRasterMoved(KvRaster*) {}
