/*
 * Checks how rasters are created, pointed at memory, duplicated and destroyed, with the engine
 * running on a test device. Much of it concerns who owns the pixels and the palette: the raster,
 * the caller or the device. Tests put plain stack arrays or malloc blocks behind a raster, so that
 * a wrong free or a missing copy shows up. Refused calls are checked by their result and then by
 * KvTakeError, which must come before the next call that can fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/kv.h"
#include "tests/engine/testdevice.h"

namespace {

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    // The device record is renewed before the engine opens, so counters such as freedPixels do not
    // carry over from an earlier test.
    testDevice = TestDevice{};
    ASSERT_EQ(openTestEngine(), 1);
  }
  void TearDown() override {
    closeTestEngine();
    // Taken after closing, so that an error raised by the shutdown does not reach the next test
    // either.
    KvTakeError();
  }
};

TEST_F(RasterTest, StrideRule) {
  struct Case {
    int32_t width, depth, stride;
  };
  // A row is rounded up to whole bytes and then to a multiple of 4. 33 pixels of 1 bit need 5
  // bytes and get 8; 10 pixels of 24 bits need 30 and get 32.
  const Case cases[] = {
      {320, 8, 320}, {3, 8, 4},  {10, 15, 20}, {10, 16, 20}, {10, 24, 32},
      {1, 1, 4},     {33, 1, 8}, {10, 32, 40}, {0, 8, 0},    {5, 4, 4},
  };
  for (const auto& c : cases) {
    KvRaster* r = KvCreateRaster(c.width, 2, c.depth);
    ASSERT_NE(r, nullptr) << c.width << "x" << c.depth;
    EXPECT_EQ(KvGetRasterStride(r), c.stride) << c.width << "x" << c.depth;
    EXPECT_EQ(KvGetRasterWidth(r), c.width);
    EXPECT_EQ(KvGetRasterHeight(r), 2);
    EXPECT_EQ(KvGetRasterDepth(r), c.depth);
    EXPECT_EQ(r->flags, kKvRasterModified | kKvRasterRowsChanged);
    // Width 0 gives stride 0, and then there must be no pixel block, even though the height is 2.
    EXPECT_EQ(r->pixels == nullptr, c.stride == 0);
    EXPECT_EQ(KvDestroyRaster(r), 1);
  }
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(RasterTest, EmptyRasterHasNoPixels) {
  KvRaster* r = KvCreateRaster(0, 0, 8);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->stride, 0);
  EXPECT_EQ(r->pixels, nullptr);
  EXPECT_EQ(r->texture, nullptr);
  EXPECT_EQ(r->palette, nullptr);
  EXPECT_EQ(KvDestroyRaster(r), 1);
}

TEST_F(RasterTest, NegativeAndAbsurdSizesAreRefused) {
  struct Case {
    int32_t width, height, depth;
  };
  // The large cases each break 32-bit sizes differently. 32767 x 32767 at 32 bits needs about
  // 4.29e9 bytes, rounding 0x7FFFFFFF up to a multiple of 4 gives 2^31, and 2^20 x 2^20 is 2^40,
  // which would wrap to 0.
  const Case cases[] = {
      {-1, 4, 8},         {4, -1, 8},         {4, 4, -8},
      {32767, 32767, 32}, {0x7FFFFFFF, 1, 8}, {1 << 20, 1 << 20, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KvCreateRaster(c.width, c.height, c.depth), nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(KvTakeError(), 3);
  }
}

TEST_F(RasterTest, DeviceRastersTakeTheDeviceDepth) {
  KvRaster* r = KvCreateDeviceRaster(5, 3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->depth, 8);
  EXPECT_EQ(r->stride, 8);
  KvDestroyRaster(r);
}

TEST_F(RasterTest, CallerMemoryIsRepointedAndNeverFreed) {
  // The raster starts with no memory at all, yet already carries the caller-memory flag that
  // allows it to be repointed later.
  KvRaster* r = KvCreateRasterOnMemory(4, 3, 0, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->depth, 8);
  EXPECT_EQ(r->flags, kKvRasterModified | kKvRasterCallerMemory | kKvRasterRowsChanged);
  int wrapperRecord = 0;
  KvSetRasterUserData(r, &wrapperRecord);

  // A surface whose rows run upwards: row 0 is the last block of the memory.
  uint8_t surface[3][8] = {};
  // Cleared because creation had set it; otherwise the check below could not show that it was
  // raised again.
  r->flags &= ~kKvRasterRowsChanged;
  // With stride -8 from surface[2], row 1 is surface[1] and row 2 is surface[0]. The stride may
  // also exceed the 4 bytes a row uses.
  ASSERT_EQ(KvSetRasterMemory(r, -8, surface[2]), 1);
  EXPECT_EQ(KvGetRasterStride(r), -8);
  EXPECT_EQ(KvLockRasterPixels(r), surface[2]);
  EXPECT_TRUE(r->flags & kKvRasterModified);
  EXPECT_TRUE(r->flags & kKvRasterRowsChanged);
  EXPECT_EQ(KvUnlockRasterPixels(r, surface[2]), r);
  EXPECT_EQ(KvGetRasterUserData(r), &wrapperRecord);

  // Any stride and address, each time the surface is locked.
  ASSERT_EQ(KvSetRasterMemory(r, 8, surface[0]), 1);
  EXPECT_EQ(KvGetRasterStride(r), 8);
  EXPECT_EQ(KvDestroyRaster(r), 1);  // the surface is on the stack: freeing it would fail
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(RasterTest, RepointingRules) {
  KvRaster* owned = KvCreateRaster(4, 4, 8);
  uint8_t memory[64];
  // The raster allocated these pixels itself, so repointing is refused. Accepting would lose that
  // block and leave a stack address to be freed.
  EXPECT_EQ(KvSetRasterMemory(owned, 4, memory), 0);
  EXPECT_EQ(KvTakeError(), 91);
  EXPECT_NE(owned->pixels, memory);

  EXPECT_EQ(KvSetRasterMemory(nullptr, 4, memory), 0);
  EXPECT_EQ(KvTakeError(), 1);

  // A texture's raster may move, but not change its stride.
  KvRaster* wrapped = KvCreateRasterOnMemory(4, 4, 4, memory);
  // Only a non-null owner matters here. No texture is built at this address, so the calls under
  // test must not read through it.
  KvTexture* owner = reinterpret_cast<KvTexture*>(&memory[32]);
  wrapped->texture = owner;
  EXPECT_EQ(KvSetRasterMemory(wrapped, 8, memory), 0);
  EXPECT_EQ(KvTakeError(), 22);
  EXPECT_EQ(wrapped->stride, 4);
  // A raster held by a texture cannot be destroyed. The refusal must leave it whole, as the pixels
  // check shows, and clearing the link makes destruction possible again.
  EXPECT_EQ(KvDestroyRaster(wrapped), 0);
  EXPECT_EQ(KvTakeError(), 67);
  EXPECT_EQ(wrapped->pixels, memory);
  wrapped->texture = nullptr;
  EXPECT_EQ(KvDestroyRaster(wrapped), 1);
  EXPECT_EQ(KvDestroyRaster(owned), 1);
}

TEST_F(RasterTest, NullArguments) {
  EXPECT_EQ(KvDestroyRaster(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvLockRasterPixels(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvDuplicateRaster(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvGetRasterUserData(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSetRasterUserData(nullptr, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  int32_t (*getters[])(const KvRaster*) = {KvGetRasterWidth, KvGetRasterHeight, KvGetRasterDepth,
                                           KvGetRasterStride};
  // The getters report null as -1 because 0 is a valid width, height or stride of an empty raster.
  for (auto get : getters) {
    EXPECT_EQ(get(nullptr), -1);
    EXPECT_EQ(KvTakeError(), 1);
  }
}

TEST_F(RasterTest, DuplicateCopiesPixelsPaletteAndUserData) {
  KvRaster* r = KvCreateRaster(5, 3, 8);
  // The loop fills the 3 padding bytes of each 8-byte row too, and the comparison of 24 bytes
  // below covers them. The largest value is 23 * 7 = 161, so no two bytes are equal.
  for (int32_t i = 0; i < r->stride * r->height; i++) r->pixels[i] = uint8_t(i * 7);
  // Allocated with malloc because a palette with a non-zero size is freed along with its raster.
  r->palette = static_cast<uint8_t*>(std::malloc(6));
  std::memcpy(r->palette, "\1\2\3\4\5\6", 6);
  r->paletteSize = 6;
  r->userData = reinterpret_cast<void*>(7);
  // Any non-null value would do: the copy must start without a back end. The flags are likewise
  // reduced so that the copy's full set cannot have been copied.
  r->backEnd = r;
  r->flags = kKvRasterModified;

  KvRaster* d = KvDuplicateRaster(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->width, 5);
  EXPECT_EQ(d->height, 3);
  EXPECT_EQ(d->depth, 8);
  EXPECT_EQ(d->stride, 8);
  EXPECT_NE(d->pixels, r->pixels);
  EXPECT_EQ(std::memcmp(d->pixels, r->pixels, 24), 0);
  ASSERT_NE(d->palette, r->palette);
  EXPECT_EQ(d->paletteSize, 6);
  EXPECT_EQ(std::memcmp(d->palette, r->palette, 6), 0);
  EXPECT_EQ(d->userData, reinterpret_cast<void*>(7));
  EXPECT_EQ(d->texture, nullptr);
  EXPECT_EQ(d->backEnd, nullptr);
  EXPECT_EQ(d->flags, kKvRasterModified | kKvRasterRowsChanged);
  KvDestroyRaster(d);
  KvDestroyRaster(r);
}

TEST_F(RasterTest, DuplicateOfUpwardRowsReadsEveryRowWhereItIs) {
  // Three rows of 4 bytes with row 0 at the end of the block.
  uint8_t block[12];
  for (int i = 0; i < 12; i++) block[i] = uint8_t(100 + i);
  // Row 0 is at block + 8 and holds 100 + 8 to 100 + 11; row 2 is at the start of the block.
  KvRaster* r = KvCreateRasterOnMemory(4, 3, -4, block + 8);
  KvRaster* d = KvDuplicateRaster(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->stride, 4);
  // The copy runs downwards with stride 4, so the two blocks differ byte for byte and must be
  // compared row by row through each raster's own stride.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++)
      EXPECT_EQ(d->pixels[y * d->stride + x], r->pixels[y * r->stride + x]) << y << "," << x;
  EXPECT_FALSE(d->flags & kKvRasterCallerMemory);
  KvDestroyRaster(d);  // the copy's pixels are its own
  KvDestroyRaster(r);
}

TEST_F(RasterTest, DuplicateWithoutPixelsAndWithUncountedPalette) {
  uint8_t shared[3] = {1, 2, 3};
  KvRaster* r = KvCreateRasterOnMemory(9, 9, 0, nullptr);
  r->userData = reinterpret_cast<void*>(7);
  KvRaster* d = KvDuplicateRaster(r);
  ASSERT_NE(d, nullptr);
  // Without pixels the copy is an empty raster: the 9 x 9 size and the user data are both dropped,
  // unlike in a copy that has pixels.
  EXPECT_EQ(d->pixels, nullptr);
  EXPECT_EQ(d->width, 0);
  EXPECT_EQ(d->height, 0);
  EXPECT_EQ(d->userData, nullptr);
  EXPECT_EQ(d->flags, kKvRasterModified | kKvRasterRowsChanged);
  KvDestroyRaster(d);
  KvDestroyRaster(r);

  // A palette of size 0 is not the raster's to copy or free: it is shared.
  KvRaster* p = KvCreateRaster(2, 2, 8);
  // paletteSize stays 0 and the array is on the stack, so destroying either raster must not free
  // it.
  p->palette = shared;
  KvRaster* q = KvDuplicateRaster(p);
  EXPECT_EQ(q->palette, shared);
  KvDestroyRaster(q);
  KvDestroyRaster(p);
}

TEST_F(RasterTest, DevicePixelsGoBackToTheDevice) {
  KvRaster* r = KvCreateRaster(0, 0, 8);
  // A 0 x 0 raster has no block of its own, so attaching one loses nothing. The flag then sends it
  // to the device's release call, which the counter records.
  r->pixels = static_cast<uint8_t*>(std::malloc(16));
  r->flags |= kKvRasterDevicePixels;
  EXPECT_EQ(KvDestroyRaster(r), 1);
  EXPECT_EQ(testDevice.freedPixels, 1);
}

}  // namespace
