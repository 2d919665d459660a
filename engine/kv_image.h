// Lantern Fjord engine interface: rasters, image files, textures and materials.
// Included at the end of engine/kv.h; include that header.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Rasters
// ---------------------------------------------------------------------------

struct KvRaster {
  uint8_t* pixels;  // row 0
  int32_t width;
  int32_t height;
  int32_t depth;   // bits per pixel
  int32_t stride;  // bytes from one row to the next (may be negative)
  void* backEnd;   // the display device's record for a camera raster
  void* userData;
  uint8_t* palette;  // heap copy of an image file's palette, or 0
  int32_t paletteSize;
  KvTexture* texture;  // owning texture, or 0
  uint32_t flags;
};

