// Texture conversion: 8- and 24-bit images to 8-bit textures of device
// palette indices.
#include "engine/rasteriser/convert.h"

#include <cstdlib>
#include <cstring>

#include "engine/rasteriser/octree.h"
#include "engine/rasteriser/tables.h"

namespace {

// The source's colours, read the same way for both depths.
struct Source {
  const KvRaster* image;
  uint8_t palette[kKvImagePaletteBytes];  // 8-bit sources

  // The red, green, blue bytes of pixel x of row y.
  const uint8_t* colour(int32_t x, int32_t y) const {
    const uint8_t* row = image->pixels + int64_t(y) * image->stride;
    return image->depth == 24 ? row + 3 * int64_t(x) : palette + 3 * row[x];
  }
};

// An 8-bit source is expected to carry 256 palette entries. Entries that a
// shorter palette lacks are black; a source with no palette at all is read
// as grey levels, so that copying its indices keeps them.
void readSourcePalette(const KvRaster* image, uint8_t* out) {
  if (image->palette && image->paletteSize > 0) {
    const int32_t n =
        image->paletteSize < kKvImagePaletteBytes ? image->paletteSize : kKvImagePaletteBytes;
    std::memset(out, 0, kKvImagePaletteBytes);
    std::memcpy(out, image->palette, size_t(n));
  } else {
    for (int32_t v = 0; v < 256; v++) out[3 * v] = out[3 * v + 1] = out[3 * v + 2] = uint8_t(v);
  }
}

// Checks the source and gives the texture its pixels and description; 0 with
// the error recorded when it cannot.
int32_t prepare(const KvRaster* image, KvRaster* texture, Source* source) {
  if (!image || !texture) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (image->depth != 8 && image->depth != 24) {
    KvSetError(kKvErrorPixelSize, image->depth);
    return 0;
  }
  if (image->width < 0 || image->height < 0) {
    KvSetError(kKvErrorNoMemory, image->width, image->height);
    return 0;
  }
  const int64_t stride = KvRasterStride(image->width, 8);
  const int64_t bytes = stride * image->height;
  if (bytes > kKvRasterMaxBytes) {
    KvSetError(kKvErrorNoMemory, bytes);
    return 0;
  }
  if (bytes > 0 && !image->pixels) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  uint8_t* pixels = nullptr;
  if (bytes > 0) {
    // Zeroed, so that the padding at the end of each row is defined.
    pixels = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!pixels) {
      KvSetError(kKvErrorNoMemory, bytes);
      return 0;
    }
  }
  texture->pixels = pixels;
  texture->width = image->width;
  texture->height = image->height;
  texture->stride = int32_t(stride);
  texture->depth = 8;
  texture->flags |= kKvRasterModified;
  source->image = image;
  if (image->depth == 8) readSourcePalette(image, source->palette);
  return 1;
}

// Takes back the pixels of a conversion that cannot finish.
void abandon(KvRaster* texture) {
  std::free(texture->pixels);
  texture->pixels = nullptr;
}

// The stored index of a linear colour: no octree stores 255.
uint8_t nearestStored(const uint8_t* rgb) {
  const int32_t p = KvOctreeNearest(rgb);
  return p < 0 ? 255 : uint8_t(p);
}

inline int32_t clampChannel(int32_t v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

}  // namespace

KvRaster* KvCopyImageIndices8(const KvRaster* image, KvRaster* texture) {
  Source source;
  if (!prepare(image, texture, &source)) return nullptr;
  for (int32_t y = 0; y < image->height; y++) {
    uint8_t* out = texture->pixels + int64_t(y) * texture->stride;
    for (int32_t x = 0; x < image->width; x++) out[x] = source.colour(x, y)[2];
  }
  return texture;
}

KvRaster* KvMatchImage8(const KvRaster* image, KvRaster* texture, int32_t flags) {
  Source source;
  if (!prepare(image, texture, &source)) return nullptr;
  const bool gamma = (flags & kKvConvertGamma) != 0;
  const bool dither = (flags & kKvConvertDither) != 0;
  const int32_t width = image->width;

  if (!dither && image->depth == 8) {
    // 256 lookups, whatever the size of the image.
    uint8_t map[256];
    for (int32_t v = 0; v < 256; v++) {
      uint8_t rgb[3];
      std::memcpy(rgb, source.palette + 3 * v, 3);
      if (gamma) KvGammaDecodeRgb(rgb, rgb);
      map[v] = nearestStored(rgb);
    }
    for (int32_t y = 0; y < image->height; y++) {
      const uint8_t* in = image->pixels + int64_t(y) * image->stride;
      uint8_t* out = texture->pixels + int64_t(y) * texture->stride;
      for (int32_t x = 0; x < width; x++) out[x] = map[in[x]];
    }
    return texture;
  }

  // Two error rows of width + 2 entries of three channels: entry x + 1 is
  // column x, with a spare entry at each end for the neighbours of the
  // edge columns. Errors are 8.8 values, sixteenths of the colour error.
  int32_t* rows = nullptr;
  const int64_t rowEntries = (int64_t(width) + 2) * 3;
  if (dither && width > 0) {
    rows = static_cast<int32_t*>(std::calloc(size_t(2 * rowEntries), sizeof(int32_t)));
    if (!rows) {
      abandon(texture);
      KvSetError(kKvErrorNoMemory, 2 * rowEntries * int64_t(sizeof(int32_t)));
      return nullptr;
    }
  }
  int32_t* current = rows;
  int32_t* next = rows ? rows + rowEntries : nullptr;

  for (int32_t y = 0; y < image->height; y++) {
    int32_t carried[3] = {0, 0, 0};
    if (next) std::memset(next, 0, size_t(rowEntries) * sizeof(int32_t));
    // Serpentine: even rows left to right, odd rows right to left.
    const int32_t step = (y & 1) ? -1 : 1;
    int32_t x = (y & 1) ? width - 1 : 0;
    uint8_t* out = texture->pixels + int64_t(y) * texture->stride;
    for (int32_t n = 0; n < width; n++, x += step) {
      const uint8_t* s = source.colour(x, y);
      const int32_t at = (x + 1) * 3;
      int32_t c[3];
      uint8_t q[3];
      for (int32_t ch = 0; ch < 3; ch++) {
        c[ch] = int32_t(s[ch]) << 8;
        if (dither) c[ch] = clampChannel(c[ch] + carried[ch] + current[at + ch]);
        q[ch] = uint8_t(c[ch] >> 8);
      }
      if (gamma) KvGammaDecodeRgb(q, q);
      const uint8_t p = nearestStored(q);
      out[x] = p;
      if (!dither) continue;
      // The error is measured in the space the source colour is in: display
      // components when the source is decoded for matching, linear ones when
      // it is matched as it is. (Measuring a display colour against a linear
      // palette colour would add a bias that grows along every row.)
      uint8_t chosen[3] = {kvDevicePalette.red[p], kvDevicePalette.green[p],
                           kvDevicePalette.blue[p]};
      if (!gamma) KvGammaDecodeRgb(chosen, chosen);
      for (int32_t ch = 0; ch < 3; ch++) {
        const int32_t e = (c[ch] - (int32_t(chosen[ch]) << 8)) >> 4;  // arithmetic
        next[at + step * 3 + ch] += 3 * e;
        next[at + ch] += 5 * e;
        next[at - step * 3 + ch] += e;
        carried[ch] = 7 * e;
      }
    }
    int32_t* swap = current;
    current = next;
    next = swap;
  }
  std::free(rows);
  return texture;
}

KvRaster* KvConvertImage8(const KvRaster* image, KvRaster* texture, int32_t flags) {
  if (flags & kKvConvertIndices) return KvCopyImageIndices8(image, texture);
  return KvMatchImage8(image, texture, flags);
}
