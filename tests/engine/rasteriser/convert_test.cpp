// Texture conversion: index copies, nearest-colour matching through the
// octree, serpentine error diffusion, gamma decoding, and the refusals.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/rasteriser/convert.h"
#include "engine/rasteriser/octree.h"
#include "tests/engine/rasteriser/softcore_fixture.h"

namespace {

struct Entry {
  int32_t index;
  uint8_t r, g, b;
};

// A source image: 24-bit pixels (red, green, blue) or 8-bit indices with a
// palette, rows stride bytes apart.
struct Image {
  // raster points into these two vectors, so they must not be resized while the raster is in use,
  // and the Image must outlive it.
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  KvRaster raster{};

  Image(int32_t width, int32_t height, int32_t depth) {
    // Rows are padded to a multiple of four bytes: 5 indexed pixels take 5 bytes and get a stride
    // of 8, and 3 pixels of 24 bits take 9 and get 12.
    const int32_t stride = ((width * depth / 8) + 3) & ~3;
    pixels.assign(size_t(stride) * size_t(height), 0);
    raster.pixels = pixels.data();
    raster.width = width;
    raster.height = height;
    raster.depth = depth;
    raster.stride = stride;
    // A 24-bit image keeps a null palette and an empty vector, so setPalette may only be called on
    // 8-bit images.
    if (depth == 8) {
      palette.assign(kKvImagePaletteBytes, 0);
      raster.palette = palette.data();
      raster.paletteSize = kKvImagePaletteBytes;
    }
  }
  // A copy's raster would still point at the pixels and palette of the image it was copied from,
  // so copying is ruled out. That leaves no implicit move either.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // depth / 8 is the pixel size in bytes, 1 or 3, so the same sum serves both layouts. Nothing
  // checks x and y against the size.
  uint8_t* at(int32_t x, int32_t y) {
    return pixels.data() + size_t(y) * size_t(raster.stride) + size_t(x) * size_t(raster.depth / 8);
  }
  void setRgb(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = at(x, y);
    p[0] = r, p[1] = g, p[2] = b;
  }
  void setPalette(int32_t v, uint8_t r, uint8_t g, uint8_t b) {
    palette[size_t(3 * v)] = r, palette[size_t(3 * v + 1)] = g, palette[size_t(3 * v + 2)] = b;
  }
};

class ConvertTest : public SoftCoreTest {
 protected:
  void SetUp() override {
    SoftCoreTest::SetUp();
    // At gamma 1 the tests can state colours without allowing for decoding. A test that needs
    // another gamma sets it before useEntries, because the tables are built there.
    kvDeviceGamma = 1.0f;
  }
  void TearDown() override {
    // Releases whatever the last conversion left in texture. A test that converts several times
    // into it frees the earlier results itself, and may leave it already freed.
    KvSoftFreeRasterPixels(&texture);
    SoftCoreTest::TearDown();
  }

  // Only these entries are matchable; the octree is rebuilt from them.
  static void useEntries(const std::vector<Entry>& entries) {
    // Entries from an earlier call must stop being candidates, so the set is emptied first. Their
    // palette colours stay as they were; only the right to be matched is taken away.
    std::memset(&kvMatchableSet, 0, sizeof kvMatchableSet);
    for (const Entry& e : entries) {
      setEntry(e.index, e.r, e.g, e.b);
      KvSetColorMatchable(e.index, 2);
    }
    // This has to come last: it works from the colours and matchable marks set above and from the
    // current kvDeviceGamma. With an empty list it leaves kvColorOctree.root null.
    KvBuildGammaTables();
  }

  uint8_t out(int32_t x, int32_t y) const {
    // Steps by the texture's own stride, which is padded and can exceed its width.
    return texture.pixels[size_t(y) * size_t(texture.stride) + size_t(x)];
  }

  KvRaster texture{};
};

// The midpoint of the two greys is 96: a grey below it matches entry 10, one above it entry 11.
const std::vector<Entry> kTwoGreys = {{10, 64, 64, 64}, {11, 128, 128, 128}};

// ---------------------------------------------------------------------------
// Index copies
// ---------------------------------------------------------------------------

TEST_F(ConvertTest, CopiesTheThirdByte) {
  Image indexed(5, 3, 8);
  // The three channels follow different ramps, so taking the wrong one shows. Pixel (4, 2) holds
  // 162, whose entry is red 162, green 93 and blue 1134 mod 256 = 110; the copy must give 110.
  for (int32_t v = 0; v < 256; v++)
    indexed.setPalette(v, uint8_t(v), uint8_t(255 - v), uint8_t(v * 7));
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 5; x++) *indexed.at(x, y) = uint8_t(x * 40 + y);
  ASSERT_EQ(KvConvertImage8(&indexed.raster, &texture, kKvConvertIndices), &texture);
  EXPECT_EQ(texture.width, 5);
  EXPECT_EQ(texture.height, 3);
  EXPECT_EQ(texture.stride, 8);
  EXPECT_EQ(texture.depth, 8);
  EXPECT_TRUE(texture.flags & kKvRasterModified);
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 5; x++)
      ASSERT_EQ(out(x, y), uint8_t((x * 40 + y) * 7)) << x << "," << y;
  KvSoftFreeRasterPixels(&texture);

  // Without a palette the third byte comes straight from the pixel, here the blue value.
  Image rgb(3, 2, 24);
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 3; x++) rgb.setRgb(x, y, 1, 2, uint8_t(10 * x + y));
  // The index flag wins over the others.
  ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, kKvConvertIndices | kKvConvertDither), &texture);
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 3; x++) ASSERT_EQ(out(x, y), uint8_t(10 * x + y));
}

TEST_F(ConvertTest, SizesAndStrides) {
  struct Case {
    int32_t width, height, stride;
    bool pixels;
  };
  // A texture has one byte per pixel, so its stride is the width rounded up to four: 130 gives
  // 132, whatever the source's 392. A size with a zero side still converts and reports its
  // dimensions, but gets no pixels.
  const Case cases[] = {
      {130, 2, 132, true}, {4, 1, 4, true}, {1, 1, 4, true}, {0, 5, 0, false}, {7, 0, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    for (int32_t flags : {kKvConvertIndices, 0, kKvConvertDither}) {
      // For the empty sizes the source vector is empty and its data() may be null, so the
      // conversion has to succeed without relying on a source pointer.
      Image image(c.width, c.height, 24);
      KvRaster t{};
      ASSERT_EQ(KvConvertImage8(&image.raster, &t, flags), &t);
      EXPECT_EQ(t.width, c.width);
      EXPECT_EQ(t.height, c.height);
      EXPECT_EQ(t.stride, c.stride);
      EXPECT_EQ(t.pixels != nullptr, c.pixels);
      // t is local to the loop and TearDown only knows texture, so each result is freed here.
      KvSoftFreeRasterPixels(&t);
    }
  }
}

TEST_F(ConvertTest, ShortOrMissingPalettes) {
  Image image(4, 1, 8);
  // The four pixels hold the indices 0, 2, 4 and 6.
  for (int32_t x = 0; x < 4; x++) *image.at(x, 0) = uint8_t(x * 2);
  for (int32_t v = 0; v < 256; v++) image.setPalette(v, 0, 0, uint8_t(100 + v));
  // The buffer still holds blue 104 and 106 for the indices 4 and 6. Reading 0 for them shows that
  // paletteSize sets the limit, at three bytes an entry.
  image.raster.paletteSize = 9;  // entries 0..2 only
  ASSERT_EQ(KvConvertImage8(&image.raster, &texture, kKvConvertIndices), &texture);
  EXPECT_EQ(out(0, 0), 100);
  EXPECT_EQ(out(1, 0), 102);
  EXPECT_EQ(out(2, 0), 0);  // missing entries are black
  EXPECT_EQ(out(3, 0), 0);
  KvSoftFreeRasterPixels(&texture);

  image.raster.palette = nullptr;
  image.raster.paletteSize = 0;
  ASSERT_EQ(KvConvertImage8(&image.raster, &texture, kKvConvertIndices), &texture);
  for (int32_t x = 0; x < 4; x++) EXPECT_EQ(out(x, 0), x * 2);  // read as grey levels
}

// ---------------------------------------------------------------------------
// Matching
// ---------------------------------------------------------------------------

TEST_F(ConvertTest, NearestEntriesOfAnIndexedImage) {
  // Nearness is the squared distance over the three channels. For (128, 60, 60) entry 21 is 784 +
  // 1600 + 1600 = 3984 away and the red entry 23 is 22084 away, so 21 wins although the colour is
  // reddish.
  useEntries({{20, 0, 0, 0}, {21, 100, 100, 100}, {22, 200, 200, 200}, {23, 250, 0, 0}});
  struct Case {
    uint8_t r, g, b;
    uint8_t entry;
  };
  const Case cases[] = {
      {0, 0, 0, 20},     {49, 49, 49, 20},    {50, 50, 50, 20},  // halfway: the first listed
      {51, 51, 51, 21},  {150, 150, 150, 21}, {255, 255, 255, 22},
      {240, 10, 10, 23}, {128, 60, 60, 21},
  };
  const int32_t n = int32_t(sizeof cases / sizeof cases[0]);
  Image image(n, 2, 8);
  // The colours sit at source indices from 30 up, clear of the expected entries 20 to 23, so an
  // index copied unmatched would fail. The second row mirrors the first, so each colour is met at
  // two places.
  for (int32_t i = 0; i < n; i++) {
    image.setPalette(i + 30, cases[i].r, cases[i].g, cases[i].b);
    *image.at(i, 0) = uint8_t(i + 30);
    *image.at(n - 1 - i, 1) = uint8_t(i + 30);
  }
  ASSERT_EQ(KvConvertImage8(&image.raster, &texture, 0), &texture);
  for (int32_t i = 0; i < n; i++) {
    EXPECT_EQ(out(i, 0), cases[i].entry) << i;
    EXPECT_EQ(out(n - 1 - i, 1), cases[i].entry) << i;
  }
  // A 24-bit image of the same colours matches pixel by pixel to the same
  // entries.
  Image rgb(n, 1, 24);
  for (int32_t i = 0; i < n; i++) rgb.setRgb(i, 0, cases[i].r, cases[i].g, cases[i].b);
  KvSoftFreeRasterPixels(&texture);
  ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, 0), &texture);
  for (int32_t i = 0; i < n; i++) EXPECT_EQ(out(i, 0), cases[i].entry) << i;
}

TEST_F(ConvertTest, ManyEntriesMatchExactly) {
  // More than a leaf's worth of candidates, so that lookups divide the tree.
  std::vector<Entry> entries;
  // A fixed seed and wrapping unsigned arithmetic give the same sequence of values on every run.
  // The top byte of the state is the one used.
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  // 118 entries, on even indices only. The braces evaluate the three calls from left to right, so
  // the colours do not depend on the compiler.
  for (int32_t e = 10; e < 246; e += 2) entries.push_back({e, next(), next(), next()});
  useEntries(entries);
  Image rgb(64, 16, 24);
  // The order in which function arguments are evaluated is left to the compiler, so the channels
  // may be swapped between builds. The check reads the stored pixels back, so it holds either way.
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 64; x++) rgb.setRgb(x, y, next(), next(), next());
  ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, 0), &texture);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 64; x++) {
      const uint8_t* c = rgb.at(x, y);
      // Starts above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry
      // always replaces it.
      int32_t best = 1 << 30;
      for (const Entry& e : entries) {
        const int32_t d =
            (c[0] - e.r) * (c[0] - e.r) + (c[1] - e.g) * (c[1] - e.g) + (c[2] - e.b) * (c[2] - e.b);
        best = std::min(best, d);
      }
      const int32_t p = out(x, y);
      const int32_t got = (c[0] - kvDevicePalette.red[p]) * (c[0] - kvDevicePalette.red[p]) +
                          (c[1] - kvDevicePalette.green[p]) * (c[1] - kvDevicePalette.green[p]) +
                          (c[2] - kvDevicePalette.blue[p]) * (c[2] - kvDevicePalette.blue[p]);
      // Distances are compared rather than indices, because two entries may be equally near and
      // either is a right answer.
      ASSERT_EQ(got, best) << x << "," << y;
      // An entry outside the list could have an equally near colour by chance, so the match must
      // also be one of those marked with 2.
      ASSERT_EQ(KvIsColorMatchable(p), 2);
    }
  EXPECT_EQ(kvColorOctree.root->count, 0);  // divided by the lookups
}

TEST_F(ConvertTest, GammaDecodingBeforeMatching) {
  // Must precede useEntries, which builds the decode table and the octree from this gamma.
  kvDeviceGamma = 2.2f;
  // Display values; linear 0, about 56 and 255.
  useEntries({{10, 0, 0, 0}, {11, 128, 128, 128}, {12, 255, 255, 255}});
  // Makes sure the table really decodes: with an identity table both flag settings would pick the
  // same entry and the cases below would mean nothing.
  ASSERT_LT(kvGammaDecodeTable.value[170], 128);
  struct Case {
    int32_t flags;
    uint8_t entry;
  };
  // Display 170 decodes to about 105, nearest to linear 56; taken as linear
  // it is nearer white.
  const Case cases[] = {{0, 12}, {kKvConvertGamma, 11}};
  // In linear values 105 is 49 from 56 and 150 from 255, giving entry 11. Undecoded, 170 is 114
  // from 56 and 85 from 255, giving entry 12. Palette colours and direct pixels must agree on
  // this.
  for (const Case& c : cases) {
    Image indexed(1, 1, 8);
    indexed.setPalette(0, 170, 170, 170);
    ASSERT_EQ(KvConvertImage8(&indexed.raster, &texture, c.flags), &texture);
    EXPECT_EQ(out(0, 0), c.entry) << c.flags;
    KvSoftFreeRasterPixels(&texture);
    Image rgb(1, 1, 24);
    rgb.setRgb(0, 0, 170, 170, 170);
    ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, c.flags), &texture);
    EXPECT_EQ(out(0, 0), c.entry) << c.flags;
    KvSoftFreeRasterPixels(&texture);
  }
}

TEST_F(ConvertTest, NoOctreeStores255) {
  useEntries({});
  ASSERT_EQ(kvColorOctree.root, nullptr);
  // Gives entry 255 a colour without marking it matchable or rebuilding the tree, so the root
  // stays null. The stored 255 is thus a fixed fallback and not a match.
  setEntry(255, 1, 2, 3);
  for (int32_t depth : {8, 24}) {
    for (int32_t flags : {0, kKvConvertDither, kKvConvertDither | kKvConvertGamma}) {
      SCOPED_TRACE(testing::Message() << depth << " " << flags);
      Image image(6, 3, depth);
      // The pixels vary, in colour or in index, so the result is shown not to depend on the
      // source.
      for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 6; x++)
          if (depth == 24)
            image.setRgb(x, y, uint8_t(40 * x), 90, uint8_t(70 * y));
          else
            *image.at(x, y) = uint8_t(x + y);
      ASSERT_EQ(KvConvertImage8(&image.raster, &texture, flags), &texture);
      for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 6; x++) ASSERT_EQ(out(x, y), 255);
      KvSoftFreeRasterPixels(&texture);
    }
  }
}

// ---------------------------------------------------------------------------
// Error diffusion
// ---------------------------------------------------------------------------

TEST_F(ConvertTest, DitheredGreyMixesBothGreysInSerpentineRows) {
  useEntries(kTwoGreys);
  // Grey 100 lies between 64 and 128. Even rows run left to right, odd rows
  // right to left; the errors carry into the next row.
  const uint8_t expected[4][6] = {{11, 10, 11, 10, 11, 10},
                                  {10, 11, 10, 11, 10, 11},
                                  {11, 10, 11, 11, 10, 11},
                                  {10, 11, 10, 11, 10, 11}};
  Image rgb(6, 4, 24);
  Image indexed(6, 4, 8);
  indexed.setPalette(7, 100, 100, 100);
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 6; x++) {
      rgb.setRgb(x, y, 100, 100, 100);
      *indexed.at(x, y) = 7;
    }
  // Both sources describe the same grey, one directly and one through palette entry 7, and must
  // dither to the same pattern.
  for (KvRaster* source : {&rgb.raster, &indexed.raster}) {
    SCOPED_TRACE(source->depth);
    ASSERT_EQ(KvConvertImage8(source, &texture, kKvConvertDither), &texture);
    for (int32_t y = 0; y < 4; y++)
      for (int32_t x = 0; x < 6; x++) ASSERT_EQ(out(x, y), expected[y][x]) << x << "," << y;
    KvSoftFreeRasterPixels(&texture);
  }
  // Without dithering every pixel is the nearer grey.
  ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, 0), &texture);
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 6; x++) ASSERT_EQ(out(x, y), 11);
}

TEST_F(ConvertTest, DitheredColours) {
  useEntries(
      {{20, 0, 0, 0}, {21, 255, 0, 0}, {22, 0, 255, 0}, {23, 0, 0, 255}, {24, 255, 255, 255}});
  // The table fixes the exact result, so a change to the weights, the row direction or the
  // rounding can show up here. The last pixel is (194, 152, 170), by itself nearest to white,
  // entry 24; the errors carried into it make it 21.
  const uint8_t expected[3][5] = {{20, 20, 20, 21, 23}, {20, 20, 21, 20, 24}, {22, 23, 22, 24, 21}};
  Image rgb(5, 3, 24);
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 5; x++)
      rgb.setRgb(x, y, uint8_t((x * 40 + y * 17) % 256), uint8_t((x * 13 + y * 50) % 256),
                 uint8_t((x * x * 7 + y * 29) % 256));
  ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, kKvConvertDither), &texture);
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 5; x++) ASSERT_EQ(out(x, y), expected[y][x]) << x << "," << y;
}

// The mean colour of a dithered uniform grey stays near the grey in the
// space the source is read in, with or without gamma decoding and whatever
// the display gamma: the error is measured in the source's own space.
TEST_F(ConvertTest, DitheringKeepsTheMeanAtAnyGamma) {
  for (float gamma : {1.0f, 2.2f}) {
    // Set before useEntries, so that each round gets tables and an octree for its own gamma.
    kvDeviceGamma = gamma;
    std::vector<Entry> greys;
    for (int32_t i = 0; i < 9; i++) {
      // The ninth step would be 256, which wraps to 0 in a byte; the cap makes it 255, so the ramp
      // ends in white.
      const uint8_t v = uint8_t(std::min(255, i * 32));
      greys.push_back({10 + i, v, v, v});
    }
    useEntries(greys);
    for (int32_t flags : {kKvConvertDither, kKvConvertDither | kKvConvertGamma}) {
      SCOPED_TRACE(testing::Message() << "gamma " << gamma << " flags " << flags);
      Image rgb(32, 8, 24);
      for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 32; x++) rgb.setRgb(x, y, 150, 150, 150);
      ASSERT_EQ(KvConvertImage8(&rgb.raster, &texture, flags), &texture);
      double sum = 0;
      for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 32; x++) {
          // All entries are greys, so the red channel stands for the whole colour.
          const uint8_t display = kvDevicePalette.red[out(x, y)];
          // With the gamma flag the source 150 is a display value and the palette value counts as
          // it is. Without it 150 is linear, so the palette value is decoded before it is
          // averaged.
          sum += (flags & kKvConvertGamma) ? display : kvGammaDecodeTable.value[display];
        }
      // The mean cannot be exact: the entries are steps apart, and the errors carried out of the
      // last row have no pixels to go to.
      EXPECT_NEAR(sum / (32 * 8), 150.0, 6.0);
      KvSoftFreeRasterPixels(&texture);
    }
  }
}

// ---------------------------------------------------------------------------
// Refusals and the device slot
// ---------------------------------------------------------------------------

TEST_F(ConvertTest, Refusals) {
  Image image(4, 4, 24);
  EXPECT_EQ(KvConvertImage8(nullptr, &texture, 0), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvConvertImage8(&image.raster, nullptr, 0), nullptr);
  EXPECT_EQ(KvTakeError(), 1);

  struct Case {
    int32_t width, height, depth;
    bool pixels;
    int32_t error;
  };
  // Depths other than 8 and 24 give 105, bad sizes 3 and null pixels 1. 32767 x 32767 is about
  // 1.07 billion pixels, which still fits an int32_t, yet it is refused like a negative size.
  const Case cases[] = {
      {4, 4, 16, true, 105}, {4, 4, 32, true, 105},      {4, 4, 4, true, 105}, {-1, 4, 24, true, 3},
      {4, -1, 8, true, 3},   {32767, 32767, 8, true, 3}, {4, 4, 24, false, 1},
  };
  for (const Case& c : cases) {
    for (int32_t flags : {0, kKvConvertDither, kKvConvertIndices}) {
      SCOPED_TRACE(testing::Message()
                   << c.width << "x" << c.height << " depth " << c.depth << " flags " << flags);
      // Only the description is copied; the pixels remain the small 4 x 4 buffer. A refusal
      // therefore has to come before pixels are read at the claimed size.
      KvRaster source = image.raster;
      source.width = c.width;
      source.height = c.height;
      source.depth = c.depth;
      if (!c.pixels) source.pixels = nullptr;
      KvRaster t{};
      EXPECT_EQ(KvConvertImage8(&source, &t, flags), nullptr);
      const int32_t code = KvTakeError();
      // An expected 105 reads back as 95, so the exact code is taken from kvRawError in that case.
      EXPECT_EQ(code == 95 ? kvRawError : code, c.error);  // codes above 95 read back as 95
      // A refused conversion leaves the zeroed target without pixels or size, so there is nothing
      // to free.
      EXPECT_EQ(t.pixels, nullptr);
      EXPECT_EQ(t.width, 0);
    }
  }
}

TEST_F(ConvertTest, DeviceSlotMarksDevicePixels) {
  useEntries(kTwoGreys);
  Image rgb(2, 2, 24);
  ASSERT_EQ(KvSoftConvertImage(&rgb.raster, &texture, 0), &texture);
  EXPECT_TRUE(texture.flags & kKvRasterDevicePixels);
  // The source is all black, and of the two greys 64 is the nearer to 0, hence entry 10.
  EXPECT_EQ(out(1, 1), 10);
  KvSoftFreeRasterPixels(&texture);
  // The pointer is cleared by the free, which lets TearDown free the same raster again.
  EXPECT_EQ(texture.pixels, nullptr);

  kvRasteriserState.renderDepth = 16;
  KvRaster t{};
  // With a render depth of 16 the slot refuses, but the target has already been marked as holding
  // device pixels; callers see the flag even though there are no pixels.
  EXPECT_EQ(KvSoftConvertImage(&rgb.raster, &t, 0), nullptr);
  EXPECT_TRUE(t.flags & kKvRasterDevicePixels);
  EXPECT_EQ(t.pixels, nullptr);
}

}  // namespace
