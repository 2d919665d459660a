/*
 * Checks how image rows become raster pixels, first stage by stage and then through whole files.
 * The early tests pass packed rows to KvExpandImageRow and KvStoreImageRow with a hand-made raster
 * and compare bytes. The later ones write a generated picture, read it back with kKvImageResample
 * and compare the raster with averages worked out from the picture itself.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/imagetest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An empty image raster with a palette copy whose entry i is (3i + 1, 3i + 2, 3i + 3).
KvRaster* imageRaster(int32_t depth) {
  KvRaster* r = KvCreateRaster(0, 0, 0);
  r->depth = depth;
  r->palette = static_cast<uint8_t*>(std::malloc(kKvImagePaletteBytes));
  // The bytes wrap at 256, so entry 255 holds 766, 767 and 768 reduced to 254, 255 and 0.
  for (int32_t i = 0; i < kKvImagePaletteBytes; i++) r->palette[i] = uint8_t(i + 1);
  r->paletteSize = kKvImagePaletteBytes;
  return r;
}

using RowStageTest = ImageTest;

TEST_F(RowStageTest, Expansion) {
  struct Case {
    std::string what;
    int32_t bits, width, presetDepth, readMode;
    Bytes row, expect;
    int32_t depth;
  };
  const int32_t swap = kKvReadSwapRedBlue, resample = kKvReadResample;
  // Packed indices widen to one byte per pixel: 0xB1 is 10110001, and the ninth pixel is the top
  // bit of 0x80. With the resample flag or a preset depth of 24 they go through the palette
  // instead: 0x21 holds indices 2 and 1, giving 7, 8, 9 and 4, 5, 6. Swapping leaves palette
  // colours alone.
  const Case cases[] = {
      {"1-bit indices, most significant first",
       1,
       9,
       0,
       0,
       {0xB1, 0x80},
       {1, 0, 1, 1, 0, 0, 0, 1, 1},
       8},
      {"4-bit indices, high nibble first", 4, 3, 0, 0, {0xAB, 0xC0}, {0xA, 0xB, 0xC}, 8},
      {"8-bit indices stay", 8, 3, 0, swap, {7, 8, 9}, {7, 8, 9}, 8},
      {"1-bit colours", 1, 2, 0, resample, {0x80}, {4, 5, 6, 1, 2, 3}, 24},
      {"4-bit colours", 4, 2, 0, resample, {0x21}, {7, 8, 9, 4, 5, 6}, 24},
      {"8-bit colours", 8, 2, 24, swap, {0, 255}, {1, 2, 3, 254, 255, 0}, 24},
      {"24-bit swapped", 24, 2, 0, swap, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}, 24},
      {"24-bit as it is", 24, 2, 0, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 24},
      {"32-bit drops byte 0, swapped",
       32,
       2,
       0,
       swap,
       {0, 1, 2, 3, 9, 4, 5, 6},
       {3, 2, 1, 6, 5, 4},
       24},
      {"32-bit drops byte 0", 32, 2, 0, 0, {0, 1, 2, 3, 9, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 24},
  };
  for (const auto& c : cases) {
    KvRaster* r = imageRaster(c.presetDepth);
    Bytes row = c.row;
    // Expansion is done in place, so the buffer needs three bytes per pixel however tightly the
    // input is packed. The spare bytes cover 32-bit input up to a width of 8.
    row.resize(3 * size_t(c.width) + 8, 0);
    ASSERT_EQ(KvExpandImageRow(row.data(), c.width, c.bits, r, c.readMode), 1) << c.what;
    EXPECT_EQ(r->depth, c.depth) << c.what;
    EXPECT_EQ(Bytes(row.begin(), row.begin() + ptrdiff_t(c.expect.size())), c.expect) << c.what;
    KvDestroyRaster(r);
  }
}

TEST_F(RowStageTest, ExpansionErrors) {
  uint8_t row[64] = {};
  struct Case {
    int32_t bits, presetDepth, error;
  };
  // Depths of 16, 2 and 0 are refused, and so is a preset raster depth that cannot take the row,
  // such as direct colour into 8-bit indices.
  const Case cases[] = {{16, 0, 105}, {2, 0, 105},  {0, 0, 105},
                        {24, 8, 105}, {32, 8, 105}, {8, 16, 105}};
  for (const auto& c : cases) {
    KvRaster* r = imageRaster(c.presetDepth);
    EXPECT_EQ(KvExpandImageRow(row, 4, c.bits, r, 0), 0) << c.bits;
    EXPECT_EQ(takeError(), c.error) << c.bits;
    KvDestroyRaster(r);
  }
  EXPECT_EQ(KvExpandImageRow(nullptr, 4, 8, nullptr, 0), 0);
  EXPECT_EQ(takeError(), 1);
}

// The raster starts at zero size, and storing a row gives it its dimensions and pixels. Row 0 of
// three lands at y = 2 in bottom-up mode.
TEST_F(RowStageTest, StoredRowsBottomUpOrTopDown) {
  for (int32_t mode : {0, int32_t(kKvReadBottomUp)}) {
    KvRaster* r = imageRaster(24);
    const uint8_t first[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(KvStoreImageRow(first, 5, 3, 0, r, mode), 1);
    EXPECT_EQ(r->width, 5);
    EXPECT_EQ(r->height, 3);
    // Five pixels take 15 bytes, padded to 16 with a byte that must be zero.
    EXPECT_EQ(r->stride, 16);
    const int32_t y = mode ? 2 : 0;
    EXPECT_EQ(std::memcmp(rasterRow(r, y), first, 15), 0);
    EXPECT_EQ(rasterRow(r, y)[15], 0);
    EXPECT_EQ(rasterRow(r, 1)[0], 0);  // not stored yet: zero
    KvDestroyRaster(r);
  }
  KvRaster* r = imageRaster(8);
  const uint8_t row[4] = {1, 2, 3, 4};
  EXPECT_EQ(KvStoreImageRow(row, 0, 3, 0, r, 0), 0);
  EXPECT_EQ(takeError(), 3);
  EXPECT_EQ(KvStoreImageRow(row, 40000, 3, 0, r, 0), 0);
  EXPECT_EQ(takeError(), 3);
  KvDestroyRaster(r);
}

// ---------------------------------------------------------------------------
// Resampling to the texture size (128 on the test device)
// ---------------------------------------------------------------------------

Picture noisyPicture(int32_t width, int32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = 24;
  // The fixed seed makes failures repeatable. The high bits are used because the low bits of such
  // a generator repeat after short periods.
  uint32_t seed = 12345;
  for (int32_t i = 0; i < 3 * width * height; i++) {
    seed = seed * 1103515245u + 12345u;
    p.pixels.push_back(uint8_t(seed >> 23));
  }
  return p;
}

// The mean of each 2 x 2 block, truncated.
void expectHalved(const KvRaster* r, const Picture& p, const std::string& what) {
  ASSERT_NE(r, nullptr) << what;
  ASSERT_EQ(r->depth, 24) << what;
  ASSERT_EQ(r->width, p.width / 2) << what;
  ASSERT_EQ(r->height, p.height / 2) << what;
  for (int32_t y = 0; y < r->height; y++)
    for (int32_t x = 0; x < r->width; x++)
      for (int c = 0; c < 3; c++) {
        // The division truncates: 10, 11, 12 and 14 make 47, which must come out as 11 and not 12.
        int sum = p.rgb(2 * x, 2 * y)[size_t(c)] + p.rgb(2 * x + 1, 2 * y)[size_t(c)] +
                  p.rgb(2 * x, 2 * y + 1)[size_t(c)] + p.rgb(2 * x + 1, 2 * y + 1)[size_t(c)];
        ASSERT_EQ(rasterRow(r, y)[3 * x + c], sum / 4) << what << " at " << x << "," << y;
      }
}

TEST_F(RowStageTest, HalvingAveragesEachBlockInEitherRowOrder) {
  Picture p = noisyPicture(256, 256);
  KvRaster* r = read(writeBitmap(p), kKvImageResample);
  expectHalved(r, p, "bitmap");
  KvDestroyRaster(r);
  r = read(writeSunRaster(p, {.type = 2}), kKvImageResample);
  expectHalved(r, p, "sun");
  KvDestroyRaster(r);
}

// The height is twice the width, so the image counts as two square frames and must become 128 x
// 256, not one squashed square.
TEST_F(RowStageTest, AnimationStripKeepsItsFrames) {
  Picture p = noisyPicture(256, 512);  // two frames
  KvRaster* r = read(writeSunRaster(p), kKvImageResample);
  expectHalved(r, p, "strip");
  KvDestroyRaster(r);
}

// The area average computed in doubles.
double referenceAverage(const Picture& p, int32_t tw, int32_t th, int32_t x, int32_t y, int c) {
  // An output pixel covers ax by ay source pixels, from x * ax up to (x + 1) * ax. With 192 onto
  // 128, ax is 1.5 and output 1 covers 1.5 to 3: source pixel 1 with weight 0.5 and pixel 2 with
  // weight 1.
  const double ax = double(p.width) / tw, ay = double(p.height) / th;
  double sum = 0;
  for (int32_t sy = int32_t(y * ay); sy < p.height && sy < (y + 1) * ay; sy++)
    for (int32_t sx = int32_t(x * ax); sx < p.width && sx < (x + 1) * ax; sx++) {
      double wx = std::fmin(sx + 1, (x + 1) * ax) - std::fmax(sx, x * ax);
      double wy = std::fmin(sy + 1, (y + 1) * ay) - std::fmax(sy, y * ay);
      sum += p.rgb(sx, sy)[size_t(c)] * wx * wy;
    }
  return sum / (ax * ay);
}

TEST_F(RowStageTest, FractionalStepsWeighPartlyCoveredPixels) {
  // No height here is a multiple of its width, so none is taken for a strip and both sides become
  // 128.
  for (auto [w, h] : {std::pair{192, 160}, std::pair{200, 300}, std::pair{131, 129}}) {
    Picture p = noisyPicture(w, h);
    KvRaster* r = read(writeBitmap(p), kKvImageResample);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->width, 128);
    ASSERT_EQ(r->height, 128);
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 0; x < 128; x++)
        for (int c = 0; c < 3; c++)
          ASSERT_NEAR(rasterRow(r, y)[3 * x + c], referenceAverage(p, 128, 128, x, y, c), 2.0)
              << w << "x" << h << " at " << x << "," << y;
    KvDestroyRaster(r);
  }
}

TEST_F(RowStageTest, TextureShapedIndexedImagesAreNotResampled) {
  struct Case {
    std::string what;
    Bytes bytes;
    int32_t depth, width, height;
  };
  // 8-bit images as wide as the texture and a whole number of frames high keep their indices and
  // size. The others are resampled to 24-bit colour, which also enlarges small ones.
  const Case cases[] = {
      {"8-bit 128 x 256 bitmap", writeBitmap(indexedPicture(128, 256, 8)), 8, 128, 256},
      {"8-bit 128 x 128 sun raster", writeSunRaster(indexedPicture(128, 128, 8)), 8, 128, 128},
      {"8-bit 128 x 200", writeBitmap(indexedPicture(128, 200, 8)), 24, 128, 128},
      {"4-bit 128 x 128", writeBitmap(indexedPicture(128, 128, 4)), 24, 128, 128},
      {"8-bit 64 x 64", writeBitmap(indexedPicture(64, 64, 8)), 24, 128, 128},
  };
  for (const auto& c : cases) {
    KvRaster* r = read(c.bytes, kKvImageResample);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->depth, c.depth) << c.what;
    EXPECT_EQ(r->width, c.width) << c.what;
    EXPECT_EQ(r->height, c.height) << c.what;
    KvDestroyRaster(r);
  }
}

// Height over width gives the number of frames, so a column one pixel wide counts as 300 of them.
TEST_F(RowStageTest, StripOfTooManyFramesIsRefused) {
  // 300 frames of 128 rows each would be 38400 rows.
  Picture p = indexedPicture(1, 300, 1);
  EXPECT_EQ(read(writeSunRaster(p), kKvImageResample), nullptr);
  EXPECT_EQ(takeError(), 3);
  // Without resampling it is an ordinary 1 x 300 image.
  KvRaster* r = read(writeSunRaster(p), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->height, 300);
  KvDestroyRaster(r);
}

TEST_F(RowStageTest, OneTexelTexturesAverageTheWholeImage) {
  closeTestEngine();
  testDevice.textureSize = 1;
  ASSERT_EQ(openTestEngine(), 1);
  KvSetShapePath(dir.path.c_str(), 1);
  Picture p = noisyPicture(4, 4);
  KvRaster* r = read(writeBitmap(p), kKvImageResample);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->width, 1);
  ASSERT_EQ(r->height, 1);
  for (int c = 0; c < 3; c++) {
    int sum = 0;
    for (int32_t y = 0; y < 4; y++)
      for (int32_t x = 0; x < 4; x++) sum += p.rgb(x, y)[size_t(c)];
    // The step is 4 both ways, so all 16 pixels weigh the same.
    EXPECT_EQ(r->pixels[c], sum / 16) << c;
  }
  KvDestroyRaster(r);
}

}  // namespace
