// Writes the screen layer's picture sections into a chunk stream: the chunk
// 0x5A5A5E42 holding width, height and colour key as little-endian 32-bit
// words, then the rows of 8-bit pixels, top row first, each padded with
// zeros to a multiple of 4 bytes. Tests and fuzz seeds build pictures with it.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/screen.h"
#include "tools/chunkwriter.h"

constexpr uint32_t kPictureSectionTag = kPictureChunkTag;

struct PictureSection {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t key = 0;
  std::vector<uint8_t> pixels;  // width x height, top row first

  uint8_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// A picture whose pixel (x, y) is f(x, y).
template <typename F>
PictureSection makePictureSection(uint32_t width, uint32_t height, uint32_t key, F f) {
  PictureSection p;
  p.width = width;
  p.height = height;
  p.key = key;
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) p.pixels.push_back(uint8_t(f(x, y)));
  return p;
}

inline uint32_t pictureRowBytes(uint32_t width) { return (width + 3) & ~3u; }

// Appends the section; lengthChange adds to (or takes from) the length word
// written, to make a chunk whose length does not match its body.
inline void writePictureSection(ChunkWriter& w, const PictureSection& p, int64_t lengthChange = 0) {
  const uint32_t rowBytes = pictureRowBytes(p.width);
  const uint64_t body = 12 + uint64_t(rowBytes) * p.height;
  w.word(kPictureSectionTag);
  w.word(uint32_t(int64_t(body) + lengthChange));
  for (uint32_t v : {p.width, p.height, p.key})
    for (int i = 0; i < 4; i++) w.u8(uint8_t(v >> (8 * i)));
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < rowBytes; x++) w.u8(x < p.width ? p.at(x, y) : 0);
}
