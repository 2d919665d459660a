// Fixtures for the chunk reader tests: the engine open on the test device
// (8 bits, 128-texel textures, or 4 for the prefix sweeps) with a temporary
// directory as the search path, or on the recording device for cameras; and
// helpers that read chunk files written by tools/modelwriter.h.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/chunkread.h"
#include "engine/clump.h"
#include "engine/kv.h"
#include "tests/engine/imagetest.h"
#include "tests/engine/view_fixture.h"
#include "tools/modelwriter.h"
#include "tools/sampleclumps.h"

constexpr int32_t kTexture = kSampleTextureSize;  // the test device's texture size

// The tag word of four characters.
inline uint32_t tagWord(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// Reads the first chunk of the tag from the bytes with KvReadChunk.
inline int32_t readChunk(const std::vector<uint8_t>& bytes, const char* tag, void* out,
                         uint32_t flags = 0) {
  KvMemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
  KvStream* stream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!stream) return -1;
  int32_t result = 0;
  if (KvFindChunk(stream, tagWord(tag))) result = KvReadChunk(stream, tagWord(tag), out, flags);
  KvCloseStream(stream, nullptr);
  return result;
}

// The material stack keeps a popped material for its next push: one push
// and pop first, so that reads whose setters push (camera colours) leave
// the pools as they found them.
inline void warmMaterialStack() {
  KvPushMaterial();
  KvPopMaterial();
}

class ChunkTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    warmMaterialStack();
  }
  void TearDown() override {
    KvSetTextureSearchMode(kKvTextureSearchAll);
    ImageTest::TearDown();
  }

  static KvClump* readClump(const ClumpModel& model, uint32_t flags = 0) {
    KvClump* clump = nullptr;
    return readChunk(modelBytes(model, writeClum), "CLUM", &clump, flags) == 1 ? clump : nullptr;
  }

  // A one-colour 8-bit bitmap of the texture size whose texels read back as
  // the given value through the test device's conversion.
  static std::vector<uint8_t> plainBitmap(uint8_t value, int32_t height = kTexture) {
    Picture p;
    p.width = kTexture;
    p.height = height;
    p.bits = 8;
    p.pixels.assign(size_t(kTexture) * size_t(height), 1);
    p.palette = {{0, 0, 0}, {10, 20, value}};
    return writeBitmap(p);
  }

  // The texels of a texture's current frame as a raster of the texture
  // size: one row per texture row.
  static std::vector<uint8_t> frameTexels(const KvTexture* texture) {
    std::vector<uint8_t> out;
    const KvRaster* r = texture->raster;
    const int64_t offset = texture->texels - r->pixels;
    for (int32_t y = 0; y < kTexture; y++) {
      const uint8_t* row = r->pixels + offset + int64_t(y) * r->stride;
      out.insert(out.end(), row, row + kTexture);
    }
    return out;
  }

  static std::vector<int32_t> indicesOf(const KvPolygon* polygon) {
    std::vector<int32_t> out(polygon->vertexCount);
    KvGetPolygonVertexIndices(polygon, out.data());
    return out;
  }

  static KvPolygon* polygonOf(KvClump* clump, int32_t i) {
    return static_cast<KvPolygon*>(clump->drawable->items[i]);
  }
};

// Small textures keep the files, and so the prefix sweeps, short.
class ChunkSmallTextureTest : public ChunkTest {
 protected:
  void SetUp() override {
    KvTakeError();
    testDevice = TestDevice{};
    testDevice.textureSize = 4;
    ASSERT_EQ(openTestEngine(), 1);
    KvSetShapePath(dir.path.c_str(), 1);
    warmMaterialStack();
  }
};

// Cameras need a device that makes camera rasters.
class ChunkViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    warmMaterialStack();
  }
};

// The state a failing read must leave as it found it: the pool records,
// the top texture dictionary and the read context.
struct Leftovers {
  uint32_t records = KvCountPoolRecords();
  int32_t entries = KvGetTopTextureDictionary() ? KvGetTopTextureDictionary()->count : 0;
  bool same() const {
    return records == KvCountPoolRecords() && entries == KvGetTopTextureDictionary()->count &&
           kvChunkContext == nullptr;
  }
};

// Reads every prefix of the bytes, which must all fail with 88 or 90 and
// leave nothing behind; the whole must succeed. read gives 1 or 0 and
// destroys what a successful read gave it.
inline void sweepPrefixes(const std::vector<uint8_t>& bytes,
                          const std::function<int32_t(const std::vector<uint8_t>&)>& read) {
  for (size_t n = 0; n < bytes.size(); n++) {
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    const Leftovers before;
    ASSERT_EQ(read(prefix), 0) << n << " of " << bytes.size();
    const int32_t error = KvTakeError();
    ASSERT_TRUE(error == 88 || error == 90) << n << ": error " << error;
    ASSERT_TRUE(before.same()) << n;
  }
  const Leftovers before;
  ASSERT_EQ(read(bytes), 1) << KvGetError();
  EXPECT_TRUE(before.same());
}
