// Texture conversion: an image (a raster of 8 or 24 bits per pixel; an 8-bit
// image carries a palette of 256 red, green, blue triplets) becomes an 8-bit
// texture of device palette indices, by copying indices, by nearest-colour
// matching through the colour octree, or by matching with serpentine error
// diffusion, optionally decoding the source's gamma first.
//
// The texture gets new heap pixels (stride = width rounded up to a multiple
// of 4), width, height, depth 8 and the modified flag; KvSoftFreeRasterPixels
// frees them. No octree (no matchable entry) matches every colour to 255.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// Conversion flags, as the image loader chooses them.
constexpr int32_t kKvConvertDither = 1;   // error diffusion
constexpr int32_t kKvConvertGamma = 2;    // decode the source colours before matching
constexpr int32_t kKvConvertIndices = 4;  // copy the third byte of each source colour

// With kKvConvertIndices KvCopyImageIndices8, otherwise KvMatchImage8. The
// texture raster, or null: error 3 when the pixels cannot be had (or the
// size is beyond kKvRasterMaxBytes), 1 for a missing image or pixels, 105 for
// a source depth other than 8 or 24.
KvRaster* KvConvertImage8(const KvRaster* image, KvRaster* texture, int32_t flags);
// Every pixel gets the third byte of its colour: blue of a 24-bit pixel, or
// of the palette entry an 8-bit pixel indexes.
KvRaster* KvCopyImageIndices8(const KvRaster* image, KvRaster* texture);
KvRaster* KvMatchImage8(const KvRaster* image, KvRaster* texture, int32_t flags);
