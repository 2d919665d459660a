// What the span benchmarks share: a 640 x 480 8-bit raster made the
// rasteriser's target with a shade table and a texture, the checksum that
// proves a benchmark's work, and the plain affine lookup loop that textured
// span code is measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/memset_baseline.h"
#include "engine/kv.h"
#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"

constexpr int32_t kRasterWidth = 640;
constexpr int32_t kRasterHeight = 480;

// The raster, its row table, a shade table whose entry (level, index) is
// index + level, and a texture of a pattern without zeros but for one
// transparent 16 x 16 block, made the rasteriser's target with the division
// table and the dither origin at 0.
struct RasterTarget {
  std::vector<uint8_t> raster = std::vector<uint8_t>(size_t(kRasterWidth) * kRasterHeight, 0);
  std::vector<uint8_t*> rows = std::vector<uint8_t*>(kRasterHeight);
  std::vector<uint8_t> shadeBlock = std::vector<uint8_t>(kKvShadeBlockBytes, 0);
  std::vector<uint8_t> texels = std::vector<uint8_t>(128 * 128, 0);
  KvTexture texture{};

  RasterTarget() {
    for (int32_t y = 0; y < kRasterHeight; y++)
      rows[size_t(y)] = raster.data() + size_t(y) * kRasterWidth;
    auto* shade = reinterpret_cast<KvShadeTable*>(KvAlignTableBlock(shadeBlock.data()));
    for (int32_t i = 0; i < kKvShadeTableBytes; i++)
      shade->bytes[i] = uint8_t((i & 255) + (i >> 8));
    kvShadeTable = shade;
    for (int32_t v = 0; v < 128; v++)
      for (int32_t u = 0; u < 128; u++) {
        const bool hole = u >= 40 && u < 56 && v >= 70 && v < 86;
        texels[size_t(v * 128 + u)] = hole ? 0 : uint8_t(1 + (u * 7 + (u ^ v) * 3) % 250);
      }
    texture.texels = texels.data();
    KvInitDivisionTable();
    kvRasteriserState.rowTable = rows.data();
    kvRasteriserState.rowPitch = kRasterWidth;
    kvRasteriserState.clipWidth = kRasterWidth << 16;
    kvRasteriserState.clipHeight = kRasterHeight << 16;
    KvSetDitherOrigin(0, 0);
  }
};

// FNV-1a over the raster.
inline uint64_t rasterChecksum(const std::vector<uint8_t>& raster) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : raster) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// A span with the packed texture coordinates of its first pixel and their
// pixel step.
struct TexturedSpan {
  Span span;
  uint32_t uv, uvStep;
};

inline std::vector<Span> untextured(const std::vector<TexturedSpan>& textured) {
  std::vector<Span> spans;
  for (const TexturedSpan& t : textured) spans.push_back(t.span);
  return spans;
}

// The baseline of the textured spans: each span's texels fetched at its
// coordinates and stored, nothing else.
inline void plainAffine(uint8_t* base, const uint8_t* texels,
                        const std::vector<TexturedSpan>& spans) {
  for (const TexturedSpan& t : spans) {
    // Locals: the byte stores could otherwise alias the span record.
    uint8_t* out = base + t.span.offset;
    const ptrdiff_t width = t.span.width;
    const uint32_t step = t.uvStep;
    uint32_t uv = t.uv;
    for (ptrdiff_t i = 0; i < width; i++) {
      out[i] = texels[KvPackedTexelOffset(uv)];
      uv = KvAddPacked(uv, step);
    }
  }
}
