// The span state: the one record through which every triangle set-up hands a
// triangle to its span code.
//
// A set-up orders its triangle, writes every field its span code reads, and
// calls the span code at most twice: once for the upper part and once for
// the lower part, having rewritten in between only the edge that bends (its
// x and step, and for perspective set-ups its weight, numerators and shift),
// the line steps of the values tracked along that edge, and the line count.
// Everything else carries on from where the first call left it.
//
// Conventions every span loop keeps:
//   1. Before a line it decrements the line count (stopping when exhausted)
//      and adds every per-line step (left x, right x, the first and second
//      values, depth, and for perspective families the weights and
//      numerators). A set-up therefore stores the values of the triangle's
//      top row with that row's address: row y is drawn with the values of
//      row y + 1, and the row of the lowest vertex is never drawn.
//   2. A line covers pixels KvFixedInteger(left x) up to one before
//      KvFixedInteger(right x); a line whose left is not below its right
//      draws nothing and still advances.
//   3. After the line it adds the row pitch to the row address, the depth
//      pitch to the depth row address (depth-tested code) and steps the row
//      dither (dithering code, KvStepDither).
//
// Numeric fields are stored as unsigned 32-bit patterns so that every
// per-line and per-pixel addition wraps as the fixed-point arithmetic
// expects; the comment on each field gives the value it holds, and the
// helpers below read the signed meanings.
#pragma once

#include <cstdint>

struct KvSpanState {
  uint32_t leftX;       // i32 16.16: x of the left edge; its integer part is the first pixel
  uint32_t rightX;      // i32 16.16: x of the right edge; its integer part is one past the last
  uint32_t rightStep;   // i32 16.16: change of right x per line
  uint32_t leftStep;    // i32 16.16: change of left x per line
  int32_t lineCount;    // lines still to draw in the current call
  uint8_t* rowAddress;  // frame-buffer address of pixel 0 of the current line
  int32_t rowPitch;     // bytes from one frame-buffer line to the next
  uint16_t* depthRowAddress;  // depth-buffer address of pixel 0 of the current line
  int32_t depthPitch;         // bytes from one depth-buffer line to the next
  uint32_t rowDither;         // dither word of the current line
  uint32_t opacity;           // stipple threshold 0..255 (translucent families)
  uint32_t fillColour;        // palette index of flat untextured spans
  const uint8_t* texelBase;   // the texture frame: 128 rows of 128 texels, row = v
  // Vertex-lit: the start of the shade table; facet-lit: the shade row of the
  // polygon's level; untextured: the 256-byte colour-ramp page.
  const uint8_t* shadeRow;

  // The first value: packed u,v (affine textured), ramp offset (smooth
  // untextured) or light (perspective vertex-lit; 8.8 at the first pixel of
  // the line in drawing order, steps sign-extended from 16 bits).
  uint32_t firstValue;
  uint32_t firstLineStep;
  uint32_t firstPixelStep;
  // The second value: the affine vertex-lit families' light.
  uint32_t secondValue;
  uint32_t secondLineStep;
  uint32_t secondPixelStep;
  // Screen depth (larger is nearer; its high 16 bits meet the depth buffer)
  // at the first pixel of the line in drawing order, per line along the edge
  // where spans start, and per pixel in the drawing direction.
  uint32_t depth;
  uint32_t depthLineStep;
  uint32_t depthPixelStep;

  // Perspective families: (u >> shift) x (weight >> 16) along each edge, with
  // its change per line; the weight (16.16 in [0x10000, 2^31)) and its step;
  // the edge's shift 0..31.
  uint32_t leftUNumerator;
  uint32_t leftUNumeratorStep;
  uint32_t leftVNumerator;
  uint32_t leftVNumeratorStep;
  uint32_t rightUNumerator;
  uint32_t rightUNumeratorStep;
  uint32_t rightVNumerator;
  uint32_t rightVNumeratorStep;
  uint32_t leftWeight;
  uint32_t leftWeightStep;  // i32
  int32_t leftShift;
  uint32_t rightWeight;
  uint32_t rightWeightStep;  // i32
  int32_t rightShift;
  // 1: every span of the triangle is drawn from its right end leftwards;
  // 0: from its left end rightwards.
  uint32_t direction;

  // Smooth untextured families: the ramp's start within its page (0..0xE0),
  // which bounds the ramp lookups to the ramp's own 32 entries.
  uint32_t rampStart;
};

// The rasteriser's one span state. Nothing initialises it; each set-up
// writes what its span code reads, and nothing survives between triangles.
extern KvSpanState kvSpanState;

// ---------------------------------------------------------------------------
// Fixed-point helpers for set-ups and span code
// ---------------------------------------------------------------------------

// The bit pattern of a signed value, for storing into the state.
constexpr uint32_t KvToPattern(int32_t value) { return uint32_t(value); }
// A stored pattern read as signed.
constexpr int32_t KvToSigned(uint32_t pattern) { return int32_t(pattern); }
// Arithmetic shift right of a pattern read as signed (rounds toward minus
// infinity).
constexpr int32_t KvShiftRightArithmetic(uint32_t pattern, int32_t shift) {
  return int32_t(pattern) >> shift;
}
// The integer part of a 16.16 value (arithmetic shift by 16).
constexpr int32_t KvFixedInteger(uint32_t pattern) { return int32_t(pattern) >> 16; }
// An integer as 16.16.
constexpr uint32_t KvIntegerToFixed(int32_t value) { return uint32_t(value) << 16; }
// The low 16 bits of a value, sign-extended to 32 bits.
constexpr uint32_t KvSignExtend16(uint32_t pattern) {
  return uint32_t(int32_t(int16_t(uint16_t(pattern))));
}

// Whether a value stepped by pixelStep across count >= 1 pixels (the dither
// byte added to each, 0..255) stays within [low, high]: a linear run stays
// inside when both its ends do. Span loops use it once per line to keep a
// table index in range without a test per pixel.
inline bool KvSpanStaysWithin(uint32_t value, uint32_t pixelStep, int32_t count, int32_t low,
                              int32_t high) {
  const int64_t first = int32_t(value);
  const int64_t last = first + int64_t(int32_t(pixelStep)) * (count - 1);
  const int64_t lo = first < last ? first : last;
  const int64_t hi = first < last ? last : first;
  return lo >= low && hi + 255 <= high;
}
