// A raster over pixels with guard bytes around them: a block of guard
// bytes before the first row and after the last, and the end of every row
// (the stride is wider than the raster). Tests and fuzz targets draw into
// it and then check that nothing was written outside the raster; a write
// past the whole block is the address sanitizer's to find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kv.h"

class GuardedRaster {
 public:
  static constexpr uint8_t kGuard = 0xA5;
  static constexpr int32_t kBorder = 4096;  // bytes before and after the rows
  static constexpr int32_t kRowGuard = 32;  // bytes after each row

  GuardedRaster(int32_t width, int32_t height)
      : width_(width),
        height_(height),
        stride_(width + kRowGuard),
        block_(2 * size_t(kBorder) + size_t(stride_) * size_t(height), kGuard) {}
  GuardedRaster(const GuardedRaster&) = delete;
  GuardedRaster& operator=(const GuardedRaster&) = delete;

  uint8_t* pixels() { return block_.data() + kBorder; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }

  // An engine raster over the pixels (the engine must be open); the caller
  // destroys it before this goes.
  KvRaster* makeRaster() { return KvCreateRasterOnMemory(width_, height_, stride_, pixels()); }

  // Whether every guard byte still holds kGuard.
  bool guardsHold() const {
    const uint8_t* b = block_.data();
    for (size_t i = 0; i < size_t(kBorder); i++)
      if (b[i] != kGuard || b[block_.size() - 1 - i] != kGuard) return false;
    for (int32_t y = 0; y < height_; y++) {
      const uint8_t* row = b + kBorder + size_t(y) * size_t(stride_);
      for (int32_t x = width_; x < stride_; x++)
        if (row[x] != kGuard) return false;
    }
    return true;
  }

 private:
  int32_t width_, height_, stride_;
  std::vector<uint8_t> block_;
};
