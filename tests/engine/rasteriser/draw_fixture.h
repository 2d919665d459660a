// A fixture for tests that draw polygons, lines and points through the
// software core into a memory raster.
//
// The core is open at 8 bits per pixel with a camera over a W x H raster as
// the current target, and the colour-ramp table is the test's own: every
// byte holds its offset within its 256-byte page, so a pixel tells which
// ramp entry was read (ramp start + storage position). A depth buffer of the
// raster's size is allocated and zeroed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/spanstate.h"
#include "engine/rasteriser/tables.h"
#include "tests/engine/rasteriser/softcore_fixture.h"

// A vertex at pixel (x, y) (its fraction given apart, in 1/65536 pixel),
// with a light level and a depth.
inline KvVertex vertexAt(int32_t x, int32_t y, int32_t light = 0, int32_t depth = 0x04000000,
                         uint8_t flags = 0) {
  KvVertex v{};
  v.screenX = int32_t(uint32_t(x) << 16);
  v.screenY = int32_t(uint32_t(y) << 16);
  v.light[0] = light;
  v.depth = depth;
  v.flags = flags;
  return v;
}

constexpr int32_t levelOf(double level) { return int32_t(level * 65536.0); }

// A polygon over vertices it owns, with room for up to 16 of them.
class Shape {
 public:
  Shape(KvMaterial* material, std::initializer_list<KvVertex> corners, int32_t light = 0)
      : vertices(corners), storage(KvPolygonBytes(16)) {
    polygon = KvPlacePolygon(storage.data());
    polygon->material = material;
    polygon->colour[0] = light;
    polygon->vertexCount = uint8_t(vertices.size());
    KvVertex** slots = polygon->vertices;
    for (size_t i = 0; i < vertices.size(); i++) slots[i] = &vertices[i];
  }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  KvVertex& vertex(size_t i) { return vertices[i]; }

  std::vector<KvVertex> vertices;
  std::vector<unsigned char> storage;  // the heap's alignment suits the record
  KvPolygon* polygon;
};

class DrawTest : public SoftCoreTest {
 protected:
  static constexpr int32_t kWidth = 32;
  static constexpr int32_t kHeight = 24;
  static constexpr uint8_t kBackground = 0;

  void SetUp() override {
    SoftCoreTest::SetUp();
    savedRamps = kvColourRampTable;
    rampBlock.assign(size_t(kKvColourRampBlockBytes), 0);
    auto* ramps = reinterpret_cast<KvColourRampTable*>(KvAlignTableBlock(rampBlock.data()));
    for (int32_t i = 0; i < kKvColourRampTableBytes; i++) ramps->bytes[i] = uint8_t(i & 0xFF);
    kvColourRampTable = ramps;
    ASSERT_NE(KvAllocZBuffer(kWidth, kHeight), nullptr);
    std::memset(kvRasteriserState.zBuffer.cells, 0, size_t(kWidth) * kHeight * 2);
    KvSoftBeginUpdate(&camera.camera, 0);
    material.opacity = 255;
    material.deviceColour = 0x0140;  // page 0x100, ramp start 0x40, even
  }

  void TearDown() override {
    kvColourRampTable = savedRamps;
    SoftCoreTest::TearDown();
  }

  // The raster as lines of '.' (background) and '#' (anything else).
  std::string picture(int32_t width = kWidth, int32_t height = kHeight) const {
    std::string out;
    for (int32_t y = 0; y < height; y++) {
      for (int32_t x = 0; x < width; x++) out += camera.at(x, y) == kBackground ? '.' : '#';
      out += '\n';
    }
    return out;
  }

  // Pixels written outside the top-left width x height corner.
  int32_t writtenOutside(int32_t width, int32_t height) const {
    int32_t n = 0;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++)
        if ((x >= width || y >= height) && camera.at(x, y) != kBackground) n++;
    return n;
  }

  // The written pixels, as (x, y) pairs in row order.
  std::vector<std::pair<int32_t, int32_t>> written() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++)
        if (camera.at(x, y) != kBackground) out.push_back({x, y});
    return out;
  }

  void clearRaster() { std::fill(camera.memory.begin(), camera.memory.end(), kBackground); }

  static uint16_t& depthAt(int32_t x, int32_t y) {
    return kvRasteriserState.zBuffer.cells[size_t(y) * kWidth + size_t(x)];
  }
  static void fillDepth(uint16_t value) {
    for (int32_t i = 0; i < kWidth * kHeight; i++) kvRasteriserState.zBuffer.cells[i] = value;
  }

  // The dither byte of pixel x on row y, for a triangle whose top row is
  // top and whose span on row y starts at column first: the row word walks
  // down from the top row's word, the pixel word across from the span's
  // first column.
  static uint32_t ditherByte(int32_t x, int32_t y, int32_t top, int32_t first) {
    uint32_t row = kvDitherTables.row[top & 7];
    for (int32_t j = top; j < y; j++) row ^= row >> 6;
    uint32_t d = kvDitherTables.column[first & 7] ^ (row & 0xFF);
    for (int32_t i = first; i < x; i++) d ^= d >> 6;
    return d & 0xFF;
  }

  MemoryCamera camera{kWidth, kHeight, kWidth, kBackground};
  KvMaterial material{};
  KvColourRampTable* savedRamps = nullptr;
  std::vector<uint8_t> rampBlock;
};

// Joins picture rows.
inline std::string rows(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) (out += l) += '\n';
  return out;
}
