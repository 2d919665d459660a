// Writes seed inputs for the fuzz targets into a directory:
//   kvseeds chunks DIR
//   kvseeds images DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/chunkwriter.h"
#include "tools/imagewriter.h"

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

static int chunkSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  {
    ChunkWriter w;  // a wanted chunk after two others, one of length 0
    w.chunk("ABCD", "\1\2\3\4\5\6", 6);
    w.chunk("NULL", "", 0);
    w.begin("CLUM");
    w.word(7);
    w.real(1.5f);
    w.end();
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // nested chunks
    w.begin("SCEN");
    w.begin("CLUM");
    w.begin("VLST");
    for (int i = 0; i < 8; i++) w.real(float(i));
    w.end();
    w.end();
    w.end();
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // a length that runs past the end
    w.tag("DATA");
    w.word(0xFFFFFFF0u);
    w.word(1);
    seeds.push_back(w.bytes);
  }
  for (size_t i = 0; i < seeds.size(); i++)
    if (!writeFile(dir + "/chunk" + std::to_string(i), seeds[i])) return 1;
  return 0;
}

static Picture seedPicture(int32_t width, int32_t height, int32_t bits) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  const int32_t channels = bits > 8 ? 3 : 1;
  const int32_t values = bits > 8 ? 256 : 1 << bits;
  for (int32_t i = 0; i < width * height * channels; i++)
    p.pixels.push_back(uint8_t((i * 7 + i / 5) % values));
  if (bits <= 8)
    for (int32_t i = 0; i < values; i++) p.palette.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
  return p;
}

// Each seed is an options byte (bit 0: resample; bits 1 to 3: conversion
// flags dither, gamma, copy indices) and then the file.
static int imageSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> files;
  for (int bits : {1, 4, 8, 24}) {
    Picture p = seedPicture(9, 5, bits);
    files.push_back(writeBitmap(p));
    files.push_back(writeBitmap(p, {.coreHeader = true}));
    files.push_back(writeSunRaster(p));
    files.push_back(writeSunRaster(p, {.type = 2}));
  }
  Picture indexed = seedPicture(16, 8, 8);
  for (auto& v : indexed.pixels) v = uint8_t(v / 40);  // runs to encode
  files.push_back(writeBitmap(indexed, {.runLength = true}));
  files.push_back(writeBitmap(indexed, {.colourCount = 7, .infoSize = 124}));
  files.push_back(writeSunRaster(indexed, {.mapType = 2}));
  files.push_back(writeSunRaster(indexed, {.colourMap = false}));
  Picture colour = seedPicture(6, 4, 24);
  files.push_back(writeSunRaster(colour, {.type = 3, .depth = 32}));
  files.push_back(writeSunRaster(colour, {.depth = 32}));
  files.push_back(writeSunRaster(seedPicture(4, 12, 24)));  // a strip of three frames
  for (size_t i = 0; i < files.size(); i++)
    for (uint8_t options : {0, 1, 2, 6, 8}) {
      std::vector<uint8_t> seed = {options};
      seed.insert(seed.end(), files[i].begin(), files[i].end());
      std::string name = dir + "/image" + std::to_string(i) + "-" + std::to_string(options);
      if (!writeFile(name, seed)) return 1;
    }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "chunks") == 0) return chunkSeeds(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "images") == 0) return imageSeeds(argv[2]);
  std::fprintf(stderr, "usage: kvseeds chunks|images DIR\n");
  return 2;
}
