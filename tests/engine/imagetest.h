// Shared set-up of the image tests: the engine open on the test device, a
// temporary directory as the whole search path, and pictures to write.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "tests/engine/testdevice.h"
#include "tests/support/tempdir.h"
#include "tools/imagewriter.h"

// Decodes the bytes from memory, without the search path.
inline KvRaster* decodeImage(std::vector<uint8_t> bytes, int32_t options = 0) {
  bytes.push_back(0);  // fmemopen wants a buffer; the extra byte is not part of the file
  FILE* f = fmemopen(bytes.data(), bytes.size() - 1, "rb");
  if (!f) return nullptr;
  KvRaster* r = KvDecodeImageFile(f, options);
  std::fclose(f);
  return r;
}

class ImageTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    KvTakeError();
    testDevice = TestDevice{};
    ASSERT_EQ(openTestEngine(), 1);
    KvSetShapePath(dir.path.c_str(), 1);
  }
  void TearDown() override {
    KvSetShapePath("", 1);
    closeTestEngine();
    KvTakeError();
  }

  void put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Writes the bytes as "image" and reads them back.
  KvRaster* read(const std::vector<uint8_t>& bytes, int32_t options = 0) const {
    put("image", bytes);
    return KvReadImageFile("image", options);
  }
};

// A picture whose pixels follow a pattern that tells rows and columns apart.
inline Picture indexedPicture(int32_t width, int32_t height, int32_t bits) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  const int32_t colours = 1 << bits;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      p.pixels.push_back(uint8_t((x * 3 + y * 5 + x * y) % colours));
  for (int32_t i = 0; i < colours; i++)
    p.palette.push_back({uint8_t(i * 7 + 1), uint8_t(255 - i), uint8_t(i * 13 + 5)});
  return p;
}

inline Picture truePicture(int32_t width, int32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = 24;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      p.pixels.insert(p.pixels.end(),
                      {uint8_t(x * 9 + y), uint8_t(y * 11 + 3), uint8_t(x * y + 77)});
  return p;
}

// The pending error as recorded (codes above 95 are read back as 95), taken.
inline int32_t takeError() {
  int32_t code = KvTakeError();
  return code == 95 ? kvRawError : code;
}

inline const uint8_t* rasterRow(const KvRaster* r, int32_t y) {
  return r->pixels + int64_t(y) * r->stride;
}
