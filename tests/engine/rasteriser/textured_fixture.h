// A fixture for tests of the textured triangle routines: the drawing fixture
// with a 128 x 128 texture of the test's own texels on the material and a
// shade table whose entries tell their row and the low bits of their texel.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/tables.h"
#include "tests/engine/rasteriser/draw_fixture.h"

// What a textured routine's pixels show, and its depth rule.
enum class Lit { kUnlit, kFacet, kVertex };
enum class Depth { kNone, kNearerOrEqual, kNearer };

// A textured triangle routine with what its pixels show.
struct Routine {
  const char* name;
  KvTriangleFn setUp;
  Lit lit;
  bool translucent;
  bool filtered;
  Depth depth;
};

constexpr int32_t kTexels = 128;

// Texture coordinates in texels (1.0 = 128 texels = 65536).
constexpr int32_t texels(double n) { return int32_t(n * 512.0); }

// A vertex at pixel (x, y) with texture coordinates in texels.
inline KvVertex texturedAt(int32_t x, int32_t y, double u, double v, double level = 0,
                           int32_t depth = 0x04000000) {
  KvVertex out = vertexAt(x, y, levelOf(level), depth);
  out.u = texels(u);
  out.v = texels(v);
  return out;
}

// The shade table of these tests: entry (row r, texel t) is r x 8 + (t & 7),
// so a lit pixel tells its row and the low bits of its texel.
constexpr uint8_t shadeOf(int32_t row, int32_t texel) { return uint8_t(row * 8 + (texel & 7)); }

class TexturedTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    texture.texels = texelStore.data();
    material.texture = &texture;
    savedShade = kvShadeTable;
    kvShadeTable = makeShadeTable(shadeBlock, 0);
  }

  void TearDown() override {
    kvShadeTable = savedShade;
    DrawTest::TearDown();
  }

  // A shade table in block whose entry (r, t) is shadeOf(r, t) + offset.
  static KvShadeTable* makeShadeTable(std::vector<uint8_t>& block, int32_t offset) {
    block.assign(size_t(kKvShadeBlockBytes), 0);
    auto* table = reinterpret_cast<KvShadeTable*>(KvAlignTableBlock(block.data()));
    for (int32_t r = 0; r < kKvLightLevels; r++)
      for (int32_t t = 0; t < 256; t++) table->bytes[r * 256 + t] = uint8_t(shadeOf(r, t) + offset);
    return table;
  }

  template <typename Texel>
  void fillTexture(Texel texel) {
    for (int32_t v = 0; v < kTexels; v++)
      for (int32_t u = 0; u < kTexels; u++) texelStore[size_t(v * kTexels + u)] = texel(u, v);
  }
  // Distinct texels for u < 16 and v < 15, none of them 0.
  static uint8_t gridTexel(int32_t u, int32_t v) { return uint8_t(1 + u % 16 + 16 * (v % 15)); }
  void useGridTexture() { fillTexture(gridTexel); }
  void useColumnTexture() {
    fillTexture([](int32_t u, int32_t) { return uint8_t(u + 1); });
  }
  void useRowTexture() {
    fillTexture([](int32_t, int32_t v) { return uint8_t(v + 1); });
  }
  // Texels 1..7, for lit pixels (shadeOf keeps the texel's low 3 bits).
  static uint8_t smallTexel(int32_t u, int32_t) { return uint8_t(1 + u % 7); }
  void useSmallTexture() { fillTexture(smallTexel); }

  // Every dither byte 0: translucent pixels are all written (opacity above
  // 0), vertex levels round down and filtered samples move only in v.
  void useZeroDither() {
    zeroDither.fill(0);
    kvDitherTables.column = zeroDither.data();
    kvDitherTables.row = zeroDither.data();
  }

  void draw(KvTriangleFn setUp, std::initializer_list<KvVertex> corners, double facet = 0) {
    Shape s(&material, corners, levelOf(facet));
    KvFanPolygon(s.polygon, 0, setUp);
  }

  // The right triangle (0, 0), (0, size), (size, size) whose row y covers
  // columns 0 .. y, with u = x + u0 and v = y + v0 texels at its corners.
  void staircase(KvTriangleFn setUp, int32_t size, double u0 = 0, double v0 = 0,
                 std::array<double, 3> levels = {0, 0, 0}, int32_t depth = 0x04000000,
                 double facet = 0) {
    draw(setUp,
         {texturedAt(0, 0, u0, v0, levels[0], depth),
          texturedAt(0, size, u0, v0 + size, levels[1], depth),
          texturedAt(size, size, u0 + size, v0 + size, levels[2], depth)},
         facet);
  }

  std::vector<uint8_t> texelStore = std::vector<uint8_t>(size_t(kTexels) * kTexels, 1);
  KvTexture texture{};
  std::vector<uint8_t> shadeBlock;
  KvShadeTable* savedShade = nullptr;
  std::array<uint32_t, 16> zeroDither{};
};

// The textured fixture with the perspective spans' log tables built (and
// freed again when the test built them).
class PerspectiveTexturedTest : public TexturedTest {
 protected:
  void SetUp() override {
    TexturedTest::SetUp();
    ownTables = kvLogTables.exponent == nullptr;
    ASSERT_EQ(KvBuildLogTables(), 1);
  }
  void TearDown() override {
    if (ownTables) KvFreeLogTables();
    TexturedTest::TearDown();
  }

  bool ownTables = false;
};
