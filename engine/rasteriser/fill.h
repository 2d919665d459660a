// Row fills of one palette index, shared by the display device's rectangle
// fill and the flat span loop.
#pragma once

#include <cstdint>
#include <cstring>

// A row of 1..16 bytes of one colour, with at most two overlapping stores of
// the colour repeated in every byte of pattern.
inline void KvFillShortRow8(uint8_t* row, int32_t width, uint64_t pattern) {
  if (width >= 8) {
    std::memcpy(row, &pattern, 8);
    std::memcpy(row + width - 8, &pattern, 8);
  } else if (width >= 4) {
    std::memcpy(row, &pattern, 4);
    std::memcpy(row + width - 4, &pattern, 4);
  } else {
    row[0] = uint8_t(pattern);
    row[width >> 1] = uint8_t(pattern);
    row[width - 1] = uint8_t(pattern);
  }
}

// A row of width >= 1 bytes of one colour: short rows by overlapping stores,
// longer ones by the library's block fill, which stores whole aligned words.
inline void KvFillRow8(uint8_t* row, int32_t width, uint8_t colour) {
  if (width <= 16)
    KvFillShortRow8(row, width, colour * 0x0101010101010101ull);
  else
    std::memset(row, colour, size_t(width));
}
