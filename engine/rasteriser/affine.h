// The affine triangle routines' own pieces: the packed texture coordinates
// that the affine textured families step, the set-up without perspective
// (every span drawn left to right) and the line walk of their span loops.
// The set-up skeleton itself is shared with the perspective families
// (setup.h):
//
//   KvSetUpAffineTriangle<KvSpanVertexLit>(a, b, c, KvTexelPart(polygon),
//                                          KvPackedUvChannel(), KvLightChannel(), ...);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rasteriser/setup.h"

// ---------------------------------------------------------------------------
// Packed texture coordinates
// ---------------------------------------------------------------------------

// The affine textured families step u and v together in one word: u in bits
// 0-14 and v in bits 16-30, each 7.8 (texel 0..127 and 8 fraction bits),
// bits 15 and 31 clear. Every addition is followed by the mask, so each
// coordinate wraps at 128 texels and no carry passes from u into v.
constexpr uint32_t kKvPackedUvMask = 0x7FFF7FFFu;

// A 16.16 coordinate pair, or a pair of steps (1.0 = 128 texels), packed:
// the fraction of a texture width of each with its lowest bit dropped, so
// that a negative step becomes a 15-bit two's complement value.
constexpr uint32_t KvPackTextureCoordinates(int32_t u, int32_t v) {
  return ((uint32_t(u) & 0xFFFEu) >> 1) | (((uint32_t(v) & 0xFFFEu) >> 1) << 16);
}
// A packed word advanced by a packed step.
constexpr uint32_t KvAddPacked(uint32_t packed, uint32_t step) {
  return (packed + step) & kKvPackedUvMask;
}
// The texel offset v x 128 + u of a packed word (integer parts only):
// ((packed >> 17) & 0x3F80) | ((packed >> 8) & 0x7F), formed with one mask,
// one multiplication and one shift. Of the multiplier's terms, 2^9 adds a
// copy of u's integer bits (8..14) at bits 17..23, just below v's (24..30);
// 1 keeps v in place (the original u falls away in the shift); 2^24 adds
// nothing below bit 32 and only makes the compiler keep a multiplication
// rather than a shift and an addition. Shifts and branches compete for the
// same ports, so the span loops' one shift a pixel matters.
constexpr uint32_t KvPackedTexelOffset(uint32_t packed) {
  return ((packed & 0x7F007F00u) * 0x01000201u) >> 17;
}

// A vertex's texture coordinates, or their steps, in 16.16.
struct KvTexturePair {
  int32_t u, v;
};

// KvDivideFixed(a, w) for a slope width w > 0. No change across the
// triangle (one coordinate of a texture laid along an axis) needs no
// division; a difference of less than 0.5 in 16.16 (the usual one) cannot
// saturate and is divided in 32 bits; others go through the saturating
// 64-bit division.
inline int32_t KvDivideFixedByWidth(int32_t a, int32_t w) {
  if (a == 0) return 0;
  if (a >= -32768 && a < 32768) return int32_t(uint32_t(a) << 16) / w;
  return KvDivideFixed(a, w);
}

// Texture coordinates step per coordinate by the division rules and are
// packed only to be stored; the general pixel step of each is the
// saturating 16.16 quotient of the step difference over the slope width.
struct KvPackedUvRule {
  static KvTexturePair value(const KvVertex* v) { return {v->u, v->v}; }
  static KvTexturePair step(KvTexturePair to, KvTexturePair from, int32_t count) {
    return {KvDivideStep(KvWrappedDifference(to.u, from.u), count),
            KvDivideStep(KvWrappedDifference(to.v, from.v), count)};
  }
  static uint32_t start(KvTexturePair p) { return KvPackTextureCoordinates(p.u, p.v); }
  static uint32_t reduce(KvTexturePair p) { return KvPackTextureCoordinates(p.u, p.v); }
  static uint32_t pixelStep(KvTexturePair across, KvTexturePair line, int32_t w) {
    return KvPackTextureCoordinates(KvDivideFixedByWidth(KvWrappedDifference(across.u, line.u), w),
                                    KvDivideFixedByWidth(KvWrappedDifference(across.v, line.v), w));
  }
};

// The affine textured families' packed u,v in the first value slot.
struct KvPackedUvChannel : KvChannel<KvPackedUvRule, &KvSpanState::firstValue,
                                     &KvSpanState::firstLineStep, &KvSpanState::firstPixelStep> {
  KvPackedUvChannel() : KvChannel(KvPackedUvRule{}) {}
};

// The affine vertex-lit families' light level in the second value slot.
struct KvLightChannel : KvChannel<KvLightRule, &KvSpanState::secondValue,
                                  &KvSpanState::secondLineStep, &KvSpanState::secondPixelStep> {
  KvLightChannel() : KvChannel(KvLightRule{}) {}
};

// ---------------------------------------------------------------------------
// The set-up
// ---------------------------------------------------------------------------

template <void (*Span)(KvSpanState*), class... Parts>
inline void KvSetUpAffineTriangle(const KvVertex* a, const KvVertex* b, const KvVertex* c,
                                  const Parts&... parts) {
  KvSetUpTriangle<Span, false>(a, b, c, parts...);
}

// ---------------------------------------------------------------------------
// Span-loop helpers
// ---------------------------------------------------------------------------

// Visits the pixels xl .. xr - 1 of a line from left to right, each with the
// cell that make builds from its dither byte: put(x, cell). The first pixel
// takes the dither word given, and each next one d XOR (d >> 6). Eight steps
// give d XOR (d >> 48), which is d in 32 bits, so the bytes of a line repeat
// every eight pixels: a line of eight or more builds its eight cells once.
template <class Make, class Put>
inline void KvDitheredRun(int32_t xl, int32_t xr, uint32_t dither, Make make, Put put) {
  // Pixel positions are pointer-sized, so that the stores need no
  // sign-extension of a sum.
  const ptrdiff_t end = xr;
  if (xr - xl < 8) {
    for (ptrdiff_t x = xl; x < end; x++, dither = KvStepDither(dither)) put(x, make(dither & 0xFF));
    return;
  }
  decltype(make(0u)) cells[8];
  for (auto& cell : cells) {
    cell = make(dither & 0xFF);
    dither = KvStepDither(dither);
  }
  ptrdiff_t x = xl;
  for (; end - x >= 8; x += 8)
    for (ptrdiff_t k = 0; k < 8; k++) put(x + k, cells[k]);
  for (ptrdiff_t k = 0; x < end; x++, k++) put(x, cells[k]);
}

// The line walk of every affine span loop, with the conventions of the span
// state: before each line the edges advance and then the family's values
// (line.advance()); a line whose integer left x is below its integer right
// x is drawn (line.draw(row, depth row, xl, xr, dither word of pixel xl));
// after it the row, the depth row (kDepth) and the row dither (kDither)
// step on. At the end the edges, rows and row dither go back into the state
// and line.finish(state) stores the family's values.
//
// The edges and rows are walked in locals and the family keeps its values
// in the line object, a local of its caller: the pixel stores go through a
// byte pointer, which could otherwise alias the state and force reloads.
template <bool kDepth, bool kDither, class Line>
inline void KvWalkSpanLines(KvSpanState* s, Line& line) {
  uint32_t leftX = s->leftX, rightX = s->rightX;
  const uint32_t leftStep = s->leftStep, rightStep = s->rightStep;
  uint8_t* row = s->rowAddress;
  const int32_t pitch = s->rowPitch;
  uint8_t* depthRow = reinterpret_cast<uint8_t*>(s->depthRowAddress);
  const int32_t depthPitch = s->depthPitch;
  uint32_t rowDither = s->rowDither;
  const uint32_t* column = kvDitherTables.column;

  for (int32_t n = s->lineCount; n > 0; n--) {
    leftX += leftStep;
    rightX += rightStep;
    line.advance();
    const int32_t xl = KvFixedInteger(leftX), xr = KvFixedInteger(rightX);
    if (xl < xr)
      line.draw(row, reinterpret_cast<uint16_t*>(depthRow), xl, xr,
                kDither ? KvStartSpanDither(column, xl, rowDither) : 0);
    row += pitch;
    if constexpr (kDepth) depthRow += depthPitch;
    if constexpr (kDither) rowDither = KvStepDither(rowDither);
  }

  s->leftX = leftX;
  s->rightX = rightX;
  s->lineCount = 0;
  s->rowAddress = row;
  if constexpr (kDither) s->rowDither = rowDither;
  if constexpr (kDepth) s->depthRowAddress = reinterpret_cast<uint16_t*>(depthRow);
  line.finish(s);
}
