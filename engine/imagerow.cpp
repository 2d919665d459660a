// The two row stages every image decoder shares: a file row is expanded in
// place to one byte per pixel (palette indices) or three (red, green, blue),
// then stored into the image raster, either copied or area-averaged down (or
// up) to the device's texture size.
#include <cstdlib>
#include <cstring>

#include "engine/kv.h"

static bool handledBits(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// Pixel i of a 1-, 4- or 8-bit row; the most significant bits come first.
static uint8_t indexAt(const uint8_t* row, size_t i, int32_t bits) {
  switch (bits) {
    case 1:
      return uint8_t((row[i >> 3] >> (7 - (i & 7))) & 1);
    case 4:
      return uint8_t((i & 1) ? row[i >> 1] & 0x0F : row[i >> 1] >> 4);
    default:
      return row[i];
  }
}

int32_t KvExpandImageRow(uint8_t* row, int32_t width, int32_t bits, KvRaster* raster,
                         int32_t readMode) {
  if (!row || !raster) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (!handledBits(bits) || width < 0) {
    KvSetError(kKvErrorPixelSize, bits);
    return 0;
  }
  if (raster->depth == 0) raster->depth = (!(readMode & kKvReadResample) && bits <= 8) ? 8 : 24;
  const size_t n = size_t(width);
  if (raster->depth == 8) {
    if (bits > 8) {
      KvSetError(kKvErrorPixelSize, bits);
      return 0;
    }
    // Backwards, so that every source byte is read before its place is
    // written: pixel i lands at byte i, at or after the byte it came from.
    if (bits < 8)
      for (size_t i = n; i-- > 0;) row[i] = indexAt(row, i, bits);
    return 1;
  }
  if (raster->depth != 24) {
    KvSetError(kKvErrorPixelSize, raster->depth);
    return 0;
  }
  if (bits <= 8) {
    static const uint8_t black[3] = {0, 0, 0};
    for (size_t i = n; i-- > 0;) {
      size_t index = indexAt(row, i, bits);
      const uint8_t* entry = raster->palette && size_t(raster->paletteSize) >= 3 * index + 3
                                 ? raster->palette + 3 * index
                                 : black;
      row[3 * i] = entry[0];
      row[3 * i + 1] = entry[1];
      row[3 * i + 2] = entry[2];
    }
    return 1;
  }
  if (bits == 32) {
    // Forwards: byte 3i + k comes from 4i + 1 + k, which is never behind it.
    for (size_t i = 0; i < n; i++) {
      row[3 * i] = row[4 * i + 1];
      row[3 * i + 1] = row[4 * i + 2];
      row[3 * i + 2] = row[4 * i + 3];
    }
  }
  if (readMode & kKvReadSwapRedBlue)
    for (size_t i = 0; i < n; i++) {
      uint8_t first = row[3 * i];
      row[3 * i] = row[3 * i + 2];
      row[3 * i + 2] = first;
    }
  return 1;
}

// Gives an image raster its pixels: width x height, zero-filled.
static bool allocateImagePixels(KvRaster* raster, int32_t width, int32_t height) {
  int64_t stride = KvRasterStride(width, raster->depth);
  int64_t bytes = stride * height;
  if (width < 1 || height < 1 || width > kKvImageMaxSide || height > kKvImageMaxSide ||
      bytes > kKvRasterMaxBytes) {
    KvSetError(kKvErrorNoMemory, bytes);
    return false;
  }
  raster->pixels = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
  if (!raster->pixels) {
    KvSetError(kKvErrorNoMemory, bytes);
    return false;
  }
  raster->width = width;
  raster->height = height;
  raster->stride = int32_t(stride);
  return true;
}

// ---------------------------------------------------------------------------
// Area averaging. Source pixel i covers [i, i + 1) in 16.16 units, target
// column j covers [j x across, (j + 1) x across), and likewise for rows with
// down. A target pixel sums every source pixel it covers, weighted by the
// covered fraction in each direction, and is divided by its area.
// ---------------------------------------------------------------------------

constexpr int32_t kMaxTargetColumns = 256;

struct Resampler {
  int32_t sourceWidth;
  int32_t targetWidth;
  int32_t targetRows;
  uint64_t across;    // 16.16 source columns per target column
  uint64_t down;      // 16.16 source rows per target row
  uint64_t scale;     // 16.16 reciprocal of a target pixel's area
  int32_t targetRow;  // the target row being gathered
  // This source row, per target column: value x horizontal weight (16.16).
  uint64_t column[kMaxTargetColumns][3];
  // The target row so far: value x area, with 16 fraction bits.
  uint64_t sum[kMaxTargetColumns][3];
};

// One image is decoded at a time; the first row sets this up.
static Resampler resampler;

static bool startResample(KvRaster* raster, int32_t width, int32_t height) {
  Resampler& rs = resampler;
  const int64_t textureWidth = kvEngine->device.textureWidth;
  const int64_t textureHeight = kvEngine->device.textureHeight;
  if (width < 1 || height < 1 || width > kKvImageMaxSide || height > kKvImageMaxSide ||
      textureWidth < 1 || textureWidth > kMaxTargetColumns || textureHeight < 1) {
    KvSetError(kKvErrorNoMemory, width, height);
    return false;
  }
  // A source k >= 2 times as tall as wide is an animation strip of k frames.
  int64_t frames = 1, scaleHeight = height;
  if (height % width == 0 && height / width >= 2) {
    frames = height / width;
    scaleHeight = width;
  }
  const int64_t rows = frames * textureHeight;
  if (rows > kKvImageMaxSide) {
    KvSetError(kKvErrorNoMemory, rows);
    return false;
  }
  rs.sourceWidth = width;
  rs.targetWidth = int32_t(textureWidth);
  rs.targetRows = int32_t(rows);
  rs.across = (uint64_t(width) << 16) / uint64_t(textureWidth);
  rs.down = (uint64_t(height) << 16) / uint64_t(rows);
  if (rs.down == 0) {
    KvSetError(kKvErrorNoMemory, rows);
    return false;
  }
  rs.scale = ((((uint64_t(textureWidth) << 16) / uint64_t(width)) + 128) >> 8) *
             ((((uint64_t(textureHeight) << 16) / uint64_t(scaleHeight)) + 128) >> 8);
  rs.targetRow = 0;
  std::memset(rs.sum, 0, sizeof rs.sum[0] * size_t(rs.targetWidth));
  raster->depth = 24;
  return allocateImagePixels(raster, rs.targetWidth, rs.targetRows);
}

// Each channel of the gathered row divided by the area: ((sum + 128) >> 8) x
// scale >> 16 with the sum in 8.8 area units, at most 255.
static void KvWriteAveragedRow(KvRaster* raster, int32_t targetRow) {
  const Resampler& rs = resampler;
  uint8_t* out = raster->pixels + int64_t(targetRow) * raster->stride;
  for (int32_t j = 0; j < rs.targetWidth; j++)
    for (int c = 0; c < 3; c++) {
      uint64_t sum = rs.sum[j][c] >> 8;
      uint64_t value = (((sum + 128) >> 8) * rs.scale) >> 16;
      out[3 * j + c] = uint8_t(value > 255 ? 255 : value);
    }
}

static void resampleRow(const uint8_t* row, int32_t rowIndex, KvRaster* raster, bool bottomUp) {
  Resampler& rs = resampler;
  // Columns: every target column gathers the source pixels it covers.
  const uint64_t sourceEnd = uint64_t(rs.sourceWidth) << 16;
  for (int32_t j = 0; j < rs.targetWidth; j++) {
    const uint64_t x0 = uint64_t(j) * rs.across, x1 = x0 + rs.across;
    uint64_t r = 0, g = 0, b = 0;
    for (uint64_t i = x0 >> 16; (i << 16) < x1 && (i << 16) < sourceEnd; i++) {
      const uint64_t lo = x0 > (i << 16) ? x0 : (i << 16);
      const uint64_t hi = x1 < ((i + 1) << 16) ? x1 : ((i + 1) << 16);
      const uint64_t weight = hi - lo;
      r += row[3 * i] * weight;
      g += row[3 * i + 1] * weight;
      b += row[3 * i + 2] * weight;
    }
    rs.column[j][0] = r;
    rs.column[j][1] = g;
    rs.column[j][2] = b;
  }
  // Rows: the source row feeds every target row it overlaps; a target row is
  // written as soon as it is covered.
  const uint64_t y0 = uint64_t(rowIndex) << 16, y1 = y0 + 0x10000;
  while (rs.targetRow < rs.targetRows) {
    const uint64_t t0 = uint64_t(rs.targetRow) * rs.down, t1 = t0 + rs.down;
    const uint64_t lo = y0 > t0 ? y0 : t0;
    const uint64_t hi = y1 < t1 ? y1 : t1;
    if (hi > lo) {
      const uint64_t weight = hi - lo;
      for (int32_t j = 0; j < rs.targetWidth; j++)
        for (int c = 0; c < 3; c++) rs.sum[j][c] += (rs.column[j][c] * weight) >> 16;
    }
    if (t1 > y1) break;  // the rest of this target row lies in later rows
    KvWriteAveragedRow(raster, bottomUp ? rs.targetRows - 1 - rs.targetRow : rs.targetRow);
    std::memset(rs.sum, 0, sizeof rs.sum[0] * size_t(rs.targetWidth));
    rs.targetRow++;
  }
}

int32_t KvStoreImageRow(const uint8_t* row, int32_t width, int32_t height, int32_t rowIndex,
                        KvRaster* raster, int32_t readMode) {
  if (!row || !raster) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  const bool bottomUp = (readMode & kKvReadBottomUp) != 0;
  if (readMode & kKvReadResample) {
    if (!raster->pixels && !startResample(raster, width, height)) return 0;
    if (raster->depth != 24 || width != resampler.sourceWidth) {
      KvSetError(kKvErrorPixelSize, raster->depth);
      return 0;
    }
    if (rowIndex >= 0 && rowIndex < height) resampleRow(row, rowIndex, raster, bottomUp);
    return 1;
  }
  if (raster->depth != 8 && raster->depth != 24) {
    KvSetError(kKvErrorPixelSize, raster->depth);
    return 0;
  }
  if (!raster->pixels && !allocateImagePixels(raster, width, height)) return 0;
  // Rows outside the raster are not stored.
  if (rowIndex < 0 || rowIndex >= raster->height) return 1;
  const int32_t y = bottomUp ? raster->height - 1 - rowIndex : rowIndex;
  const int32_t columns = width < raster->width ? width : raster->width;
  const size_t bytes = size_t(columns > 0 ? columns : 0) * size_t(raster->depth / 8);
  std::memcpy(raster->pixels + int64_t(y) * raster->stride, row, bytes);
  return 1;
}
