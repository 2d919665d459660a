/*
 * Exercises the engine's texture calls on a test device that records what it was asked to do. Most
 * tests attach a device raster to a texture, act on it and compare the fields; the reading tests
 * write small bitmaps into a temporary search path and load them through the device's conversion
 * into the top dictionary. Error numbers stay recorded until taken, so a test that provokes one
 * takes it before it checks the next. A texture owns its raster and a dictionary destroys its
 * textures when popped, which is why many tests never destroy what they named. Search mode and
 * loading options are shared between tests and are reset after them.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/clump.h"
#include "tests/engine/imagetest.h"

namespace {

// Must agree with the textureSize default in TestDevice. The fixture never changes that setting,
// and strip() relies on the match to make rasters the device accepts.
constexpr int32_t kSize = 128;  // the test device's texture size
// Counts texels, not bytes: 128 x 128 = 16384. It can be used as a byte offset at 8 bits per pixel
// only; deeper rasters need it multiplied by the bytes of a pixel.
constexpr int64_t kFrameTexels = int64_t(kSize) * kSize;

// The buffer holds 31 characters, and snprintf cuts off what is longer, so prefixes have to stay
// short or numbered names could collide.
std::string numbered(const char* prefix, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", prefix, i);
  return name;
}

// The engine open on the test device with a temporary directory as the
// search path; the texture settings, which outlive the engine, go back to
// their program-start values afterwards.
class TextureTest : public ImageTest {
 protected:
  // Runs even when an ASSERT ends a test early. Tests may therefore finish with the search mode or
  // the options changed, as ReadingAKnownNameGivesTheSameTexture does with the top-only mode.
  void TearDown() override {
    KvSetTextureSearchMode(kKvTextureSearchAll);
    KvSetTextureOptions(kKvImageDefaultOptions);
    ImageTest::TearDown();
  }

  // Reopens the engine on the test device at another depth.
  static void reopenAtDepth(uint32_t depth) {
    // The settings are read when the device is installed, so the engine is closed first, the
    // settings are replaced next and the open comes last. Assigning a fresh TestDevice also clears
    // the counters, so conversions seen before are forgotten.
    closeTestEngine();
    testDevice = TestDevice{};
    testDevice.depth = depth;
    // A failed ASSERT returns from this helper only; the calling test goes on and has to notice
    // the failure by itself.
    ASSERT_EQ(openTestEngine(), 1);
  }

  // Frames lie one below another, so the raster is one texture wide and as many texture heights
  // tall as there are frames. The raster takes the device's depth and belongs to the texture
  // afterwards: destroying the texture is enough.
  static KvTexture* strip(int32_t frames) {
    return KvCreateTexture(KvCreateDeviceRaster(kSize, kSize * frames));
  }

  // A one-colour 8-bit picture whose palette entry has the given blue, which
  // the test device's conversion turns into the texel value.
  static std::vector<uint8_t> plainBitmap(int32_t width, int32_t height, uint8_t blue) {
    Picture p;
    p.width = width;
    p.height = height;
    p.bits = 8;
    // The pixels hold index 1, not the blue value. A texel equal to blue thus proves that the
    // conversion looked the colour up, while a plain copy of the index would leave 1.
    p.pixels.assign(size_t(width) * size_t(height), 1);
    p.palette = {{0, 0, 0}, {10, 20, blue}};
    return writeBitmap(p);
  }
};

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

TEST_F(TextureTest, FramesAdvanceByTheirStepAndWrapBothWays) {
  struct Case {
    int32_t frames, start, step, advances, expected;
  };
  // The new frame is frame + step, wrapped into 0 to frames - 1. With 4 frames, 0 - 1 wraps to 3;
  // from 1 by 3, two advances give 4, wrapped to 0, and then 3; from 2 by -3 gives -1, which wraps
  // to 3. A single frame allows only step 0 and stays put.
  const Case cases[] = {
      {4, 0, -1, 1, 3}, {4, 3, 1, 1, 0}, {4, 1, 3, 2, 3}, {4, 2, -3, 1, 3},
      {4, 0, 1, 4, 0},  {3, 2, 2, 1, 1}, {1, 0, 0, 5, 0},
  };
  for (const Case& c : cases) {
    KvTexture* t = strip(c.frames);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(KvGetTextureNumFrames(t), c.frames);
    // A new texture steps forward by one until told otherwise.
    EXPECT_EQ(t->frameStep, 1);
    ASSERT_EQ(KvSetTextureFrame(t, c.start), t);
    ASSERT_EQ(KvSetTextureFrameStep(t, c.step), t);
    for (int32_t i = 0; i < c.advances; i++) ASSERT_EQ(KvAdvanceTextureFrame(t), t);
    EXPECT_EQ(t->frame, c.expected) << c.frames << " frames from " << c.start << " by " << c.step;
    // The texel pointer moves along with the frame number. At 8 bits a texel is one byte, so frame
    // 3 starts 3 x 16384 = 49152 bytes into the raster.
    EXPECT_EQ(t->texels, t->raster->pixels + kFrameTexels * c.expected);
    EXPECT_EQ(KvDestroyTexture(t), 1);
  }
  EXPECT_EQ(KvGetError(), 0);

  // Frames are whole frame heights; the rest of the raster is not a frame.
  KvTexture* t = KvCreateTexture(KvCreateDeviceRaster(kSize, 300));
  // 300 / 128 gives 2 whole frames; the last 44 rows cannot be selected.
  EXPECT_EQ(KvGetTextureNumFrames(t), 2);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

TEST_F(TextureTest, FrameAndStepErrors) {
  KvTexture* t = strip(4);
  KvTexture* bare = KvCreateTextureRecord();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->frameStep, 1);
  EXPECT_EQ(bare->raster, nullptr);
  // A frame other than the initial 0, so that the check after the loop can tell a refused call
  // that changed nothing from one that reset the frame.
  KvSetTextureFrame(t, 2);
  struct Case {
    const char* what;
    std::function<void*()> call;
    int32_t error;
  };
  // Frames run from 0 to frames - 1, and a step must be smaller in size than the number of frames,
  // so 4 and -4 fail for four frames. A texture without a raster fails that rule even for step 0,
  // hence error 21 there instead of the 107 that the frame calls give.
  const Case cases[] = {
      {"frame = frames", [&] { return KvSetTextureFrame(t, 4); }, 20},
      {"frame -1", [&] { return KvSetTextureFrame(t, -1); }, 20},
      {"step = frames", [&] { return KvSetTextureFrameStep(t, 4); }, 21},
      {"step = -frames", [&] { return KvSetTextureFrameStep(t, -4); }, 21},
      {"frame without raster", [&] { return KvSetTextureFrame(bare, 0); }, 107},
      {"advance without raster", [&] { return KvAdvanceTextureFrame(bare); }, 107},
      {"step without frames", [&] { return KvSetTextureFrameStep(bare, 0); }, 21},
      {"null frame", [&] { return KvSetTextureFrame(nullptr, 0); }, 1},
      {"null advance", [&] { return KvAdvanceTextureFrame(nullptr); }, 1},
      {"null raster", [&] { return KvGetTextureRaster(nullptr); }, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), nullptr) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
  }
  EXPECT_EQ(t->frame, 2);
  EXPECT_EQ(t->frameStep, 1);
  // A count cannot return a null pointer, so -1 marks the failure.
  EXPECT_EQ(KvGetTextureNumFrames(nullptr), -1);
  EXPECT_EQ(KvTakeError(), 1);
  // The largest steps allowed for four frames, one in either direction.
  EXPECT_EQ(KvSetTextureFrameStep(t, -3), t);
  EXPECT_EQ(KvSetTextureFrameStep(t, 3), t);
  EXPECT_EQ(KvDestroyTexture(t), 1);
  EXPECT_EQ(KvDestroyTexture(bare), 1);
}

TEST_F(TextureTest, FrameAddressCountsBytesPerPixelOfTheDepth) {
  const struct {
    uint32_t depth;
    // Bytes in one pixel; 15-bit pixels take two whole bytes, like 16-bit ones.
    int64_t bytes;
  } cases[] = {{8, 1}, {15, 2}, {16, 2}, {24, 3}, {32, 4}};
  for (const auto& c : cases) {
    reopenAtDepth(c.depth);
    KvTexture* t = strip(3);
    ASSERT_NE(t, nullptr) << c.depth;
    ASSERT_EQ(KvSetTextureFrame(t, 2), t);
    // Frame 2 lies two full frames in: at 24 bits that is 2 x 16384 x 3 = 98304 bytes. The
    // difference of the two pointers is in bytes because they point to uint8_t.
    EXPECT_EQ(t->texels - t->raster->pixels, 2 * kFrameTexels * c.bytes) << c.depth;
    EXPECT_EQ(KvDestroyTexture(t), 1);
  }
}

TEST_F(TextureTest, RastersMustFitTheDevice) {
  KvTexture* owner = strip(1);
  struct Case {
    const char* what;
    KvRaster* raster;
    int32_t error;
  };
  // The width must match exactly, as being wider by 4 fails just like being narrower. The height
  // needs at least one full frame, so 127 rows are too few. The depth must be the device's 8 bits,
  // and a raster that already belongs to a texture cannot be given to another.
  const Case cases[] = {
      {"narrow", KvCreateRaster(64, kSize, 8), 22},
      {"wide", KvCreateRaster(kSize + 4, kSize, 8), 22},
      {"short", KvCreateRaster(kSize, kSize - 1, 8), 23},
      {"deep", KvCreateRaster(kSize, kSize, 16), 24},
      {"owned", owner->raster, 67},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.raster, nullptr) << c.what;
    EXPECT_EQ(KvCreateTexture(c.raster), nullptr) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
    // The same rasters are tried on an existing record, because creating a texture and setting its
    // raster have to apply the same rules with the same error numbers.
    KvTexture* t = KvCreateTextureRecord();
    EXPECT_EQ(KvSetTextureRaster(t, c.raster), nullptr) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
    EXPECT_EQ(t->raster, nullptr) << c.what;
    EXPECT_EQ(KvDestroyTexture(t), 1);
    // The owned raster is left out: it goes with its texture at the end of the test, and the
    // checks after the loop need it alive.
    if (c.raster != owner->raster) {
      // The refused raster is still the caller's.
      EXPECT_EQ(c.raster->texture, nullptr) << c.what;
      EXPECT_EQ(KvDestroyRaster(c.raster), 1) << c.what;
    }
  }
  // The refusals must not have taken the raster away from its first owner.
  EXPECT_EQ(owner->raster->texture, owner);
  EXPECT_EQ(KvDestroyTexture(owner), 1);
}

TEST_F(TextureTest, ItsOwnRasterAgainIsKeptAndANewOneReplacesTheOld) {
  KvTexture* t = strip(4);
  KvRaster* own = t->raster;
  // A marker in the pixels; it shows later whether the memory survived and whether the duplicate
  // copied its contents.
  own->pixels[0] = 77;
  KvSetTextureFrame(t, 3);
  // Setting the raster a texture already has must not release it first, or the texture would be
  // left with freed memory. The call still starts over at frame 0, which is why frame 3 was
  // selected before.
  ASSERT_EQ(KvSetTextureRaster(t, own), t);
  EXPECT_EQ(t->raster, own);
  EXPECT_EQ(own->texture, t);
  EXPECT_EQ(own->pixels[0], 77);  // still alive
  EXPECT_EQ(t->frame, 0);
  EXPECT_EQ(t->frameCount, 4);
  EXPECT_EQ(t->texels, own->pixels);

  // A fresh copy of its raster, as a panel that draws into its texture takes.
  KvRaster* copy = KvDuplicateRaster(own);
  ASSERT_EQ(KvSetTextureRaster(t, copy), t);
  EXPECT_EQ(t->raster, copy);
  EXPECT_EQ(copy->texture, t);
  EXPECT_EQ(copy->pixels[0], 77);
  EXPECT_EQ(KvDestroyRaster(copy), 0);  // a texture's raster is not the caller's to destroy
  EXPECT_EQ(KvTakeError(), 67);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

TEST_F(TextureTest, TheFrameFollowsTheRasterWhenItsMemoryMoves) {
  // The raster uses this memory without owning it, so both vectors are declared before the texture
  // and outlive it.
  std::vector<uint8_t> first(size_t(kFrameTexels) * 2), second(size_t(kFrameTexels) * 2);
  KvRaster* r = KvCreateRasterOnMemory(kSize, 2 * kSize, kSize, first.data());
  KvTexture* t = KvCreateTexture(r);
  ASSERT_NE(t, nullptr);
  KvSetTextureFrame(t, 1);
  // The texel pointer was worked out from the old memory and would go stale. The frame number must
  // stay 1 and the pointer must become the new start plus one frame, 16384 bytes.
  ASSERT_EQ(KvSetRasterMemory(r, kSize, second.data()), 1);
  EXPECT_EQ(t->frame, 1);
  EXPECT_EQ(t->texels, second.data() + kFrameTexels);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

TEST_F(TextureTest, UserData) {
  KvTexture* t = KvCreateTextureRecord();
  int word = 0;
  EXPECT_EQ(KvSetTextureUserData(t, &word), t);
  EXPECT_EQ(KvGetTextureUserData(t), &word);
  EXPECT_EQ(KvSetTextureUserData(nullptr, &word), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

// ---------------------------------------------------------------------------
// Masks and texture coordinates
// ---------------------------------------------------------------------------

TEST_F(TextureTest, DarkMaskPixelsMakeTexelsTransparent) {
  struct Case {
    int32_t depth;
    std::vector<uint8_t> pixel;  // the mask pixel's bytes
    bool cleared;
  };
  // One channel decides, with the limit at half its range. At 8 bits 127 clears and 128 keeps. At
  // 15 and 16 bits the results follow the low five bits of the first byte: 0xEF gives 15 and
  // clears, 0xF0 gives 16 and keeps. At 24 and 32 bits they follow the second byte. In the 16- and
  // 24-bit cases the other bytes point the opposite way, so testing the wrong one would fail.
  const Case cases[] = {
      {8, {127}, true},
      {8, {128}, false},
      {8, {0}, true},
      {16, {0xEF, 0xFF}, true},
      {16, {0xF0, 0x00}, false},
      {15, {0x0F, 0xFF}, true},
      {24, {255, 127, 255}, true},
      {24, {0, 128, 0}, false},
      {32, {0, 100, 0, 0}, true},
  };
  for (const Case& c : cases) {
    KvTexture* t = strip(1);
    KvRaster* r = t->raster;
    // A value other than 0, so that a cleared texel can be told from an untouched one.
    std::fill(r->pixels, r->pixels + kFrameTexels, uint8_t(9));
    // Cleared by hand so that a modified flag found later can only come from applying the mask.
    r->flags = 0;
    KvRaster* mask = KvCreateRaster(kSize, kSize, c.depth);
    const int32_t bytes = int32_t(c.pixel.size());
    // Every mask pixel bright but the one at (5, 3).
    for (int32_t y = 0; y < kSize; y++)
      for (int32_t x = 0; x < kSize; x++)
        std::fill_n(mask->pixels + int64_t(y) * mask->stride + x * bytes, bytes, uint8_t(0xFF));
    // The pixel at (5, 3) is three strides down and five pixels in; the column is scaled by the
    // mask's pixel size, not by the texture's.
    std::copy(c.pixel.begin(), c.pixel.end(), mask->pixels + 3 * mask->stride + 5 * bytes);
    ASSERT_EQ(KvApplyTextureMask(t, mask), t) << c.depth;
    EXPECT_EQ(r->pixels[3 * r->stride + 5], c.cleared ? 0 : 9) << c.depth << " " << int(c.pixel[0]);
    // The right-hand neighbour must survive, which catches a column offset scaled by the wrong
    // pixel size.
    EXPECT_EQ(r->pixels[3 * r->stride + 6], 9);
    // Expected even in the cases where no texel was cleared: applying a mask marks the raster as
    // modified whatever the result.
    EXPECT_NE(r->flags & kKvRasterModified, 0u);
    EXPECT_EQ(KvDestroyRaster(mask), 1);
    EXPECT_EQ(KvDestroyTexture(t), 1);
  }
}

TEST_F(TextureTest, MasksClearEveryByteOfADeepTexel) {
  reopenAtDepth(24);
  KvTexture* t = strip(1);
  std::fill(t->raster->pixels, t->raster->pixels + 3 * kFrameTexels, uint8_t(9));
  // Nothing is drawn into the mask; the test relies on a new raster starting out as zeros.
  KvRaster* mask = KvCreateRaster(kSize, kSize, 8);  // all dark
  ASSERT_EQ(KvApplyTextureMask(t, mask), t);
  // The bottom right texel, 127 rows down and 381 bytes in. A loop that counted bytes as texels
  // would stop before it.
  const uint8_t* last = t->raster->pixels + (kSize - 1) * t->raster->stride + 3 * (kSize - 1);
  // The OR is 0 only when the three bytes are all 0.
  EXPECT_EQ(last[0] | last[1] | last[2], 0);
  EXPECT_EQ(KvDestroyRaster(mask), 1);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

TEST_F(TextureTest, MasksMustHaveTheTextureSize) {
  KvTexture* t = strip(2);
  KvTexture* bare = KvCreateTextureRecord();
  KvRaster* small = KvCreateRaster(kSize, kSize, 8);
  // The texture has two frames, 128 x 256, so a mask of one frame is refused: it has to cover the
  // whole raster, not the current frame.
  EXPECT_EQ(KvApplyTextureMask(t, small), nullptr);
  EXPECT_EQ(takeError(), 63);
  // A texture without a raster reports the size error 63 here, not the 107 of the frame calls.
  EXPECT_EQ(KvApplyTextureMask(bare, small), nullptr);
  EXPECT_EQ(takeError(), 63);
  EXPECT_EQ(KvApplyTextureMask(t, nullptr), nullptr);
  EXPECT_EQ(takeError(), 1);
  EXPECT_EQ(KvDestroyRaster(small), 1);
  EXPECT_EQ(KvDestroyTexture(t), 1);
  EXPECT_EQ(KvDestroyTexture(bare), 1);
}

TEST_F(TextureTest, VertexTextureCoordinatesMoveTowardsTheTexelInterior) {
  KvClump* clump = KvCreateClump(2, 0);
  KvAddClumpVertex(clump, 0, 0, 0);
  KvAddClumpVertex(clump, 1, 0, 0);
  struct Case {
    int32_t index;
    float u, v;
    int32_t error;
    int32_t storedU, storedV;
  };
  // NaN compares false with everything, so a range check written as below 0 or above 32 would let
  // it through.
  const float nan = std::nanf("");
  // Stored coordinates are 16.16, so one of 128 texels is 65536 / 128 = 512 units and the shift of
  // 256 is half a texel. In these cases values below 1.0 move up and values from 1.0 on move down:
  // 0.5 becomes 32768 + 256, 1.5 becomes 98304 - 256. Both 0 and 32 are still accepted. Vertex
  // numbers start at 1, so 0 and 3 are outside a clump of two.
  const Case cases[] = {
      {1, 0.0f, 0.5f, 0, 256, 32768 + 256},
      {2, 1.0f, 32.0f, 0, 65536 - 256, 32 * 65536 - 256},
      {1, 0.999f, 1.5f, 0, int32_t(0.999 * 65536) + 256, 98304 - 256},
      {1, -0.01f, 0.0f, 11, 0, 0},
      {1, 0.0f, 32.01f, 11, 0, 0},
      {1, nan, 0.0f, 11, 0, 0},
      {0, 0.0f, 0.0f, 25, 0, 0},
      {3, 0.0f, 0.0f, 25, 0, 0},
  };
  for (const Case& c : cases) {
    // For a bad index vertex 1 is watched instead, so the lookup itself stays in range and there
    // is still a vertex to check for unwanted changes.
    KvVertex* vertex = KvGetVertex(clump->vertices, c.index < 1 || c.index > 2 ? 1 : c.index);
    vertex->flags = 0;
    // No accepted case stores -1, so finding it afterwards means the coordinates were not written.
    vertex->u = vertex->v = -1;
    KvClump* result = KvSetVertexTextureCoordinates(clump, c.index, c.u, c.v);
    EXPECT_EQ(takeError(), c.error) << c.index << " " << c.u << " " << c.v;
    if (c.error) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(vertex->u, -1);
      EXPECT_EQ(vertex->flags, 0);
      continue;
    }
    EXPECT_EQ(result, clump);
    EXPECT_EQ(vertex->u, c.storedU) << c.u;
    EXPECT_EQ(vertex->v, c.storedV) << c.v;
    EXPECT_EQ(vertex->flags, kKvVertexHasUv);
  }
  EXPECT_EQ(KvSetVertexTextureCoordinates(nullptr, 1, 0, 0), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Dictionaries
// ---------------------------------------------------------------------------

TEST_F(TextureTest, TheDeviceDictionaryLiesOnTheBaseAndPopsDestroyTheirTextures) {
  // The base dictionary and, above it, the one that opening the device added.
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 2);
  KvTextureDictionary* device = KvGetTopTextureDictionary();
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  KvTextureDictionary* level = KvGetTopTextureDictionary();
  EXPECT_NE(level, device);
  KvTexture* t = strip(1);
  ASSERT_EQ(KvNameTexture("flame", t), t);
  EXPECT_EQ(t->dictionary, level);
  EXPECT_EQ(KvFindNamedTexture("flame"), t);

  // The pop destroys the texture along with its dictionary, so t must not be used from here on;
  // the test only looks its name up.
  EXPECT_EQ(KvPopTextureDictionary(), 1);
  EXPECT_EQ(KvGetTopTextureDictionary(), device);
  EXPECT_EQ(KvFindNamedTexture("flame"), nullptr);
  EXPECT_EQ(KvGetError(), 0);

  EXPECT_EQ(KvPopTextureDictionary(), 1);
  // The base dictionary cannot be popped: the call fails with error 34 and the depth stays at 1.
  EXPECT_EQ(KvPopTextureDictionary(), 0);
  EXPECT_EQ(KvTakeError(), 34);
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 1);
  // Closing the device pops a dictionary and records error 34 when only the base is left, so a
  // second one is put back before the fixture closes the engine.
  EXPECT_EQ(KvPushTextureDictionary(), 1);
}

TEST_F(TextureTest, TheStackOfDictionariesGrows) {
  for (int i = 0; i < 20; i++) {
    ASSERT_EQ(KvPushTextureDictionary(), 1);
    KvNameTexture(numbered("t", i).c_str(), strip(1));
  }
  // 20 pushed on top of the base and the device's dictionary.
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 22);
  // t0 sits in the lowest of the 20, so finding it shows that growing the stack kept the earlier
  // dictionaries.
  EXPECT_NE(KvFindNamedTexture("T0"), nullptr);
  for (int i = 0; i < 20; i++) ASSERT_EQ(KvPopTextureDictionary(), 1);
  EXPECT_EQ(KvFindNamedTexture("t0"), nullptr);
}

TEST_F(TextureTest, NamesCompareByBaseNameIgnoringCase) {
  KvTexture* t = strip(1);
  ASSERT_EQ(KvNameTexture("Stone", t), t);
  // Folders, with either kind of slash, and the extension are dropped before comparing. What
  // remains must match in full apart from case: a shorter or longer name is not found.
  const struct {
    const char* name;
    bool found;
  } cases[] = {
      {"Stone", true},     {"stone", true},
      {"STONE.bmp", true}, {"textures\\tex8\\stone.ras", true},
      {"a/b/sToNe", true}, {"ston", false},
      {"stones", false},   {"stone_", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KvFindNamedTexture(c.name), c.found ? t : nullptr) << c.name;
    EXPECT_EQ(KvFindNamedTextureInTop(c.name), c.found ? t : nullptr) << c.name;
  }
  // A name that is not found is an ordinary answer and records no error.
  EXPECT_EQ(KvGetError(), 0);
  const std::string longName(300, 'x');
  EXPECT_EQ(KvFindNamedTexture(longName.c_str()), nullptr);
  EXPECT_EQ(takeError(), 44);
  EXPECT_EQ(KvFindNamedTexture(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  // Unlike the general search, the search in the top dictionary takes a null name without
  // recording an error.
  EXPECT_EQ(KvFindNamedTextureInTop(nullptr), nullptr);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(TextureTest, SearchModeOneLooksInTheTopDictionaryOnly) {
  KvTexture* lower = strip(1);
  KvNameTexture("rock", lower);
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  EXPECT_EQ(KvGetTextureSearchMode(), kKvTextureSearchAll);
  EXPECT_EQ(KvFindNamedTexture("rock"), lower);
  EXPECT_EQ(KvFindNamedTextureInTop("rock"), nullptr);
  ASSERT_EQ(KvSetTextureSearchMode(kKvTextureSearchTop), 1);
  EXPECT_EQ(KvFindNamedTexture("rock"), nullptr);

  // A texture of the same name above hides the lower one in either mode.
  KvTexture* upper = strip(1);
  // Names have to be unique within one dictionary only, so the name can be entered again above the
  // lower texture.
  KvNameTexture("ROCK", upper);
  EXPECT_EQ(KvFindNamedTexture("rock"), upper);
  KvSetTextureSearchMode(kKvTextureSearchAll);
  EXPECT_EQ(KvFindNamedTexture("rock"), upper);

  for (int32_t mode : {0, 3, -1}) {
    EXPECT_EQ(KvSetTextureSearchMode(mode), 0);
    EXPECT_EQ(KvTakeError(), 47);
  }
  // The refused modes must leave the one in force unchanged.
  EXPECT_EQ(KvGetTextureSearchMode(), kKvTextureSearchAll);
  EXPECT_EQ(KvPopTextureDictionary(), 1);
}

TEST_F(TextureTest, NamingEntersOrRenames) {
  KvTexture* a = strip(1);
  KvTexture* b = strip(1);
  KvTexture* c = strip(1);
  ASSERT_EQ(KvNameTexture("grass", a), a);
  // The top dictionary already holds the name.
  EXPECT_EQ(KvNameTexture("GRASS", b), nullptr);
  EXPECT_EQ(takeError(), 102);
  // A refused name leaves the texture outside any dictionary, so it can still be entered
  // afterwards.
  EXPECT_EQ(b->dictionary, nullptr);
  // Without a name, then renamed: an entry without a name cannot be renamed.
  ASSERT_EQ(KvNameTexture(nullptr, b), b);
  EXPECT_EQ(b->dictionary, KvGetTopTextureDictionary());
  EXPECT_EQ(KvNameTexture("other", b), nullptr);
  EXPECT_EQ(takeError(), 102);
  // A named entry takes the new name.
  EXPECT_EQ(KvNameTexture("meadow", a), a);
  EXPECT_EQ(KvFindNamedTexture("grass"), nullptr);
  EXPECT_EQ(KvFindNamedTexture("meadow"), a);
  ASSERT_EQ(KvNameTexture("grass", c), c);
  // Entries keep the order in which they were added: a is 0, b is 1 and c is 2. Renaming a did not
  // move it.
  EXPECT_EQ(KvFindTextureEntry(c), 2);
  KvTexture* loose = KvCreateTextureRecord();
  EXPECT_EQ(KvFindTextureEntry(loose), -1);
  EXPECT_EQ(KvDestroyTexture(loose), 1);
  // Destroying a texture takes its entry out; the others close up.
  EXPECT_EQ(KvDestroyTexture(a), 1);
  // With entry 0 gone, b moves from 1 to 0 and c from 2 to 1, so an entry number must not be kept
  // across the destruction of a texture.
  EXPECT_EQ(KvFindTextureEntry(b), 0);
  EXPECT_EQ(KvFindTextureEntry(c), 1);
  EXPECT_EQ(KvFindNamedTexture("meadow"), nullptr);
  EXPECT_EQ(KvNameTexture("x", nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(TextureTest, AddingUnderATakenNameReplacesThatTexture) {
  KvTextureDictionary* top = KvGetTopTextureDictionary();
  KvTexture* first = strip(1);
  KvTexture* second = strip(2);
  KvTexture* other = strip(1);
  ASSERT_EQ(KvAddTextureToDictionary(top, "sky", first), first);
  ASSERT_EQ(KvAddTextureToDictionary(top, "sea", other), other);
  // The new texture takes over the slot of the one it replaces. The count stays 2, and the entry
  // keeps the spelling it was first given, sky and not SKY.
  ASSERT_EQ(KvAddTextureToDictionary(top, "SKY", second), second);
  EXPECT_EQ(top->count, 2);
  EXPECT_EQ(KvFindTextureEntry(second), 0);  // the entry and its name
  EXPECT_STREQ(top->entries[0].name, "sky");
  EXPECT_EQ(KvFindNamedTexture("sky"), second);
  // A texture can be in one dictionary only.
  EXPECT_EQ(KvAddTextureToDictionary(top, "more", other), nullptr);
  EXPECT_EQ(takeError(), 102);
  // Removing an entry does not destroy its texture: it comes back without a dictionary, and the
  // caller has to destroy it.
  EXPECT_EQ(KvRemoveTextureEntry(top, 1), other);
  EXPECT_EQ(other->dictionary, nullptr);
  EXPECT_EQ(KvRemoveTextureEntry(top, 5), nullptr);
  EXPECT_EQ(KvDestroyTexture(other), 1);
}

TEST_F(TextureTest, DictionariesGrowPastTheirFirstEntries) {
  std::vector<KvTexture*> textures;
  for (int i = 0; i < 30; i++) {
    textures.push_back(strip(1));
    ASSERT_EQ(KvNameTexture(numbered("n", i).c_str(), textures.back()), textures.back());
  }
  // Looked up only after the last one was added, so that entries lost or damaged while the
  // dictionary grew would show.
  for (int i = 0; i < 30; i++)
    EXPECT_EQ(KvFindNamedTexture(numbered("N", i).c_str()), textures[size_t(i)]);
}

// ---------------------------------------------------------------------------
// Reading textures
// ---------------------------------------------------------------------------

TEST_F(TextureTest, ExtensionsAreTriedInOrder) {
  const std::vector<std::string> order = {"", ".ras", ".tex", ".env", ".bmp", ".rle"};
  struct Case {
    std::string name;
    std::vector<std::string> files;  // name + extension, each with its own texel value
    std::string expected;            // the file that must be read; empty: none
  };
  // The cases from a to f each leave out one more file from the front of the order, so the next
  // extension has to win. For g the less preferred file is written first, which shows that the
  // order of writing does not matter. H finds h.TEX although the case differs in both name and
  // extension.
  const std::vector<Case> cases = {
      {"a", {"a", "a.ras", "a.tex", "a.env", "a.bmp", "a.rle"}, "a"},
      {"b", {"b.ras", "b.tex", "b.env", "b.bmp", "b.rle"}, "b.ras"},
      {"c", {"c.tex", "c.env", "c.bmp", "c.rle"}, "c.tex"},
      {"d", {"d.env", "d.bmp", "d.rle"}, "d.env"},
      {"e", {"e.bmp", "e.rle"}, "e.bmp"},
      {"f", {"f.rle"}, "f.rle"},
      {"g", {"g.rle", "g.ras"}, "g.ras"},
      {"H", {"h.TEX", "h.bmp"}, "h.TEX"},
      // A name with an extension is tried as it is only.
      {"i.bmp", {"i.bmp", "i.bmp.ras"}, "i.bmp"},
      {"j.rle", {"j.rle.ras"}, ""},
      {"k", {}, ""},
  };
  for (const Case& c : cases) {
    // Files get 40, 41 and so on as their blue, in the order listed, so the texel read tells which
    // file was opened. For g, g.rle holds 40 and g.ras 41, and 41 is expected.
    uint8_t value = 40;
    for (const std::string& file : c.files) put(file, plainBitmap(kSize, kSize, value++));
    KvTexture* t = KvReadTexture(c.name.c_str());
    if (c.expected.empty()) {
      EXPECT_EQ(t, nullptr) << c.name;
      EXPECT_EQ(takeError(), 43) << c.name;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.name;
    size_t at = 0;
    while (c.files[at] != c.expected) at++;
    EXPECT_EQ(t->raster->pixels[0], 40 + at) << c.name << " read " << c.expected;
    EXPECT_EQ(t->dictionary, KvGetTopTextureDictionary());
  }
}

TEST_F(TextureTest, ImagesAreResampledToTextureFrames) {
  struct Case {
    int32_t width, height, bits;
    int32_t frames;
    int32_t convertedDepth;  // what the device was handed
  };
  // A frame is as tall as the picture is wide, so 32 x 96 gives 96 / 32 = 3 frames, and a picture
  // wider than it is tall still gets one. Resampling hands the device a 24-bit image even when the
  // file had 8 bits; only the 8-bit picture of 128 x 256, which already fits, arrives as 8 bits.
  const Case cases[] = {
      {64, 64, 8, 1, 24},    {32, 96, 8, 3, 24},  {200, 100, 8, 1, 24},
      {256, 512, 24, 2, 24}, {128, 256, 8, 2, 8}, {130, 128, 24, 1, 24},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = numbered("pic", n++);
    Picture p;
    p.width = c.width;
    p.height = c.height;
    p.bits = c.bits;
    if (c.bits == 8) {
      p.pixels.assign(size_t(c.width) * size_t(c.height), 1);
      p.palette = {{0, 0, 0}, {1, 2, 90}};
    } else {
      // Blue comes third, as in the palette entry above, so both kinds of picture should end up
      // near 90.
      for (int32_t i = 0; i < c.width * c.height; i++) p.pixels.insert(p.pixels.end(), {1, 2, 90});
    }
    put(name + ".bmp", writeBitmap(p));
    KvTexture* t = KvReadTexture(name.c_str());
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->raster->width, kSize) << name;
    EXPECT_EQ(t->raster->height, kSize * c.frames) << name;
    EXPECT_EQ(KvGetTextureNumFrames(t), c.frames) << name;
    EXPECT_EQ(testDevice.lastImageDepth, c.convertedDepth) << name;
    // An even colour stays even, give or take the rounding of the area sums
    // when an image is enlarged.
    const uint8_t* last = t->raster->pixels + int64_t(t->raster->height - 1) * t->raster->stride;
    EXPECT_NEAR(last[kSize - 1], 90, 8) << name;
    EXPECT_NEAR(t->raster->pixels[0], 90, 8) << name;
  }
}

TEST_F(TextureTest, ReadingAKnownNameGivesTheSameTexture) {
  put("moss.bmp", plainBitmap(kSize, kSize, 5));
  KvTexture* t = KvReadTexture("moss");
  ASSERT_NE(t, nullptr);
  // Names are looked up in the dictionaries by base name before any file is opened, so the folder
  // given next does not have to exist.
  EXPECT_EQ(KvReadTexture("MOSS.bmp"), t);
  EXPECT_EQ(KvReadTexture("somewhere\\Moss"), t);
  EXPECT_STREQ(t->dictionary->entries[KvFindTextureEntry(t)].name, "moss");
  // One conversion for three calls proves that the file was read only once.
  EXPECT_EQ(testDevice.converts, 1);

  // In search mode 1 a texture that only a lower dictionary holds is read
  // again into the top one; in mode 2 the lower one serves.
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  EXPECT_EQ(KvReadTexture("moss"), t);
  KvSetTextureSearchMode(kKvTextureSearchTop);
  KvTexture* again = KvReadTexture("moss");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, t);
  EXPECT_EQ(again->dictionary, KvGetTopTextureDictionary());
  EXPECT_EQ(testDevice.converts, 2);
  EXPECT_EQ(KvPopTextureDictionary(), 1);
  // The top-only mode is still in force, but the pop has made t's dictionary the top one again, so
  // t is found there.
  EXPECT_EQ(KvFindNamedTexture("moss"), t);
}

TEST_F(TextureTest, ImagesThatDoNotFitLeaveNothingBehind) {
  // Without conversion the picture is not resampled, so its own size has to meet the device's
  // rules: 64 wide gives error 22 and 64 high gives 23.
  KvSetTextureConversion(1);  // the file's own size and indices
  put("thin.bmp", plainBitmap(64, kSize, 5));
  put("flat.bmp", plainBitmap(kSize, 64, 5));
  const int32_t count = KvGetTopTextureDictionary()->count;
  EXPECT_EQ(KvReadTexture("thin"), nullptr);
  EXPECT_EQ(takeError(), 22);
  EXPECT_EQ(KvReadTexture("flat"), nullptr);
  EXPECT_EQ(takeError(), 23);
  // The failed reads must not leave an entry without a usable texture in the dictionary.
  EXPECT_EQ(KvGetTopTextureDictionary()->count, count);
  KvSetTextureConversion(2);
  EXPECT_NE(KvReadTexture("thin"), nullptr);  // resampled, it fits
  testDevice.failConvert = true;
  put("lost.bmp", plainBitmap(kSize, kSize, 5));
  EXPECT_EQ(KvReadTexture("lost"), nullptr);
  EXPECT_EQ(KvFindNamedTexture("lost"), nullptr);
  // Clears whatever error the failed conversion left, without checking its number, so that the
  // next check sees only the error of the null name.
  KvTakeError();
  EXPECT_EQ(KvReadTexture(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(TextureTest, NamesThatLeaveTheSearchPathAreRefused) {
  // The file really exists one folder above the search path, so the failures below come from
  // refusing the name and not from a missing file.
  put("secret.bmp", plainBitmap(kSize, kSize, 5));
  put("inside/x.bmp", plainBitmap(kSize, kSize, 5));
  KvSetShapePath((dir.path + "/inside").c_str(), 1);
  ASSERT_NE(KvReadTexture("x"), nullptr);
  // Steps to the parent with either slash, a way down and then up past the start, full paths and a
  // drive letter. They give error 43, the same as a file that is not found.
  const std::string names[] = {"..\\secret",       "../secret.bmp",
                               "sub/../../secret", dir.path + "/secret.bmp",
                               "\\secret",         "C:\\secret"};
  for (const std::string& name : names) {
    EXPECT_EQ(KvReadTexture(name.c_str()), nullptr) << name;
    EXPECT_EQ(takeError(), 43) << name;
  }
  // Only x was converted, so no image behind the refused names got as far as the device.
  EXPECT_EQ(testDevice.converts, 1);
  EXPECT_EQ(KvFindNamedTexture("secret"), nullptr);
}

// ---------------------------------------------------------------------------
// Loading options
// ---------------------------------------------------------------------------

TEST_F(TextureTest, LoadingOptions) {
  struct Case {
    const char* what;
    int32_t start;
    std::function<int32_t()> call;
    int32_t result, options, error;
  };
  // The options are a sum of bits. The default 21 is 16 + 4 + 1: gamma off takes away 16 and
  // leaves 5, dithering swaps the low bits for 1, 2 or 0, and 8 keeps the indices, with 32 added
  // for the offset. The settings exclude each other: turning gamma or dithering on over 8 goes
  // back to conversion, while turning them off leaves 8 alone. Turning the offset on replaces 21
  // by 32 + 8 = 40.
  const Case cases[] = {
      {"keep indices", 21, [] { return KvSetTextureConversion(1); }, 1, 8, 0},
      {"convert", 8, [] { return KvSetTextureConversion(2); }, 1, 21, 0},
      {"gamma off", 21, [] { return KvSetTextureGammaCorrection(1); }, 1, 5, 0},
      {"gamma on", 5, [] { return KvSetTextureGammaCorrection(2); }, 1, 21, 0},
      {"gamma on over indices", 8, [] { return KvSetTextureGammaCorrection(2); }, 1, 21, 0},
      {"gamma off over indices", 8, [] { return KvSetTextureGammaCorrection(1); }, 1, 8, 0},
      {"offset on", 21, [] { return KvSetTextureIndexOffset(2); }, 1, 40, 0},
      {"offset on over indices", 8, [] { return KvSetTextureIndexOffset(2); }, 1, 40, 0},
      {"offset off", 40, [] { return KvSetTextureIndexOffset(1); }, 1, 8, 0},
      {"dither all", 21, [] { return KvSetTextureDithering(1); }, 1, 22, 0},
      {"dither none", 21, [] { return KvSetTextureDithering(2); }, 1, 20, 0},
      {"dither true colour", 22, [] { return KvSetTextureDithering(3); }, 1, 21, 0},
      {"dither over indices", 8, [] { return KvSetTextureDithering(3); }, 1, 21, 0},
      {"dither all over indices", 8, [] { return KvSetTextureDithering(1); }, 1, 22, 0},
      {"no dither over indices", 8, [] { return KvSetTextureDithering(2); }, 1, 8, 0},
      {"conversion 0", 21, [] { return KvSetTextureConversion(0); }, 0, 21, 46},
      {"gamma 3", 21, [] { return KvSetTextureGammaCorrection(3); }, 0, 21, 46},
      {"offset 0", 21, [] { return KvSetTextureIndexOffset(0); }, 0, 21, 46},
      {"dithering 4", 21, [] { return KvSetTextureDithering(4); }, 0, 21, 62},
      {"dithering 0", 21, [] { return KvSetTextureDithering(0); }, 0, 21, 62},
  };
  for (const Case& c : cases) {
    // Sets the starting value afresh, so no case depends on the one before it.
    KvSetTextureOptions(c.start);
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(KvGetTextureOptions(), c.options) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
  }

  // The setters' numbers read back from the bits. In 23 both low bits are set, which matches no
  // dithering setting, so the getter gives 0.
  const struct {
    int32_t options, conversion, gamma, offset, dithering;
  } getters[] = {
      {21, 2, 2, 1, 3}, {8, 1, 1, 1, 2}, {40, 1, 1, 2, 2}, {22, 2, 2, 1, 1}, {23, 2, 2, 1, 0},
  };
  for (const auto& g : getters) {
    KvSetTextureOptions(g.options);
    EXPECT_EQ(KvGetTextureConversion(), g.conversion) << g.options;
    EXPECT_EQ(KvGetTextureGammaCorrection(), g.gamma) << g.options;
    EXPECT_EQ(KvGetTextureIndexOffset(), g.offset) << g.options;
    EXPECT_EQ(KvGetTextureDithering(), g.dithering) << g.options;
  }
}

TEST_F(TextureTest, TexturesAreReadWithTheLoadingOptions) {
  put("opt.bmp", plainBitmap(64, 64, 5));
  // From the default 21, gamma off gives 5 and dithering everything then gives 6, which reaches
  // the device as mode 1.
  KvSetTextureGammaCorrection(1);
  KvSetTextureDithering(1);
  ASSERT_NE(KvReadTexture("opt"), nullptr);
  EXPECT_EQ(testDevice.lastMode, 1);  // dithered, no gamma
}

// ---------------------------------------------------------------------------
// The device's dictionary
// ---------------------------------------------------------------------------

TEST_F(TextureTest, OnlyADeviceThatAcceptsEveryPairGetsItsDictionary) {
  closeTestEngine();
  // closeTestEngine has taken the entry away, so it is installed again by hand; openTestEngine
  // could not be used because it gives no way to pass option pairs.
  KvSetPlatformDeviceEntry("MSWindows", testDeviceEntry);
  KvOptionPair pairs[2] = {{1, 0}, {7, 0}};  // the test device refuses pair 7
  EXPECT_EQ(KvOpenEngine("MSWindows", 0, 2, pairs), 0);
  EXPECT_EQ(KvTakeError(), 66);
  // The failed open leaves the base dictionary alone on the stack, without one for the device.
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 1);
  closeTestEngine();
  // The failure must not stand in the way of a later open, and the fixture closes this engine at
  // the end.
  ASSERT_EQ(openTestEngine(), 1);
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 2);
}

TEST_F(TextureTest, ClosingWithOnlyTheBaseDictionaryRecordsTheRefusedPop) {
  ASSERT_EQ(KvPopTextureDictionary(), 1);
  // Gives the close something to clear away after the dictionary, so that the last check can tell
  // whether it carried on.
  KvPushMaterial();
  // The refused pop is recorded as error 34 but does not make the close fail.
  EXPECT_EQ(KvCloseDevice(&kvEngine->device), 1);
  EXPECT_EQ(KvTakeError(), 34);
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 1);
  EXPECT_EQ(KvGetMaterialStackDepth(), 0);  // the close went on
}

}  // namespace
