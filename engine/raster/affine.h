// The triangle set-up shared by every affine triangle routine: the flat and
// smooth untextured triangles and the textured ones without perspective.
//
// A set-up orders its triangle top first, rejects triangles that are not
// counter-clockwise on the screen (y downwards) or that have no height or
// width, writes the span state and calls its span loop once for the upper
// part of the triangle and, where the edge of one side bends, once more for
// the lower part. Only the integer parts of the vertices' screen positions
// count: a vertex's fraction of a pixel is dropped.
//
// What a family interpolates is given as a list of parts (KvSetUpPart and
// the channels below). The skeleton calls every part at each step of the
// set-up, so a family with more values (texture coordinates, light, depth)
// is the same skeleton with more parts, never a copy of it:
//
//   KvSetUpAffineTriangle<KvSpanSmoothZ>(a, b, c, RampChannel(material),
//                                        KvDepthChannel(), KvRowDitherPart());
//   KvSetUpAffineTriangle<KvSpanVertexLit>(a, b, c, TexelPart(polygon),
//                                          KvPackedUvChannel(), KvLightChannel(), ...);
//
// Part interface (every member optional; KvSetUpPart supplies no-ops):
//   begin(state, y0)               the triangle will be drawn: write fixed
//                                  state for top row y0 (colours, dither,
//                                  depth row)
//   general(state, t, w)           general case: start at P0, line steps
//                                  along P0-P1, pixel steps from the slope
//                                  width w (16.16, > 0)
//   bend(state, t, n)              the left edge bends at P1: line steps
//                                  along P1-P2 over n lines; values carry on
//   flatTopRight(state, t, width)  P2 on the top row: start at P0, line
//                                  steps along P0-P1, pixel steps (P2 - P0)
//                                  over width
//   flatTopLeft(state, t, width, n) P1 on the top row: start at P1, line
//                                  steps along P1-P2 over n, pixel steps
//                                  (P0 - P1) over width
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"
#include "engine/raster/softdevice.h"
#include "engine/raster/spanstate.h"
#include "engine/raster/tables.h"

// ---------------------------------------------------------------------------
// Division rules
// ---------------------------------------------------------------------------

// The step of a difference n over a count d >= 1: n itself over one, an
// arithmetic halving over two (toward minus infinity), else the quotient
// truncated toward zero.
inline int32_t KvDivideStep(int32_t n, int32_t d) {
  if (n == 0) return 0;
  if (d == 1) return n;
  if (d == 2) return n >> 1;
  return n / d;
}

// The 16.16 slope of an edge dx pixels across over dy >= 1 lines. Short
// edges take their slope from the division table; the results are those of
// (dx << 16) / dy truncated, formed in 32 bits.
inline uint32_t KvEdgeSlope(int32_t dx, int32_t dy) {
  if (dy == 1) return uint32_t(dx) << 16;
  if (dy == 2) return uint32_t(dx) << 15;
  if (dy < kKvDivisionColumns && dx > -32 && dx < 32)
    return uint32_t(KvDivisionEntry(kvDivisionTable, dx, dy));
  return uint32_t(int32_t(uint32_t(dx) << 16) / dy);
}

// The difference b - a of two 32-bit values, wrapped, read as signed.
inline int32_t KvWrappedDifference(int32_t b, int32_t a) {
  return int32_t(uint32_t(b) - uint32_t(a));
}

// ---------------------------------------------------------------------------
// Ordering
// ---------------------------------------------------------------------------

// A triangle rotated so that its top vertex comes first, with the integer
// screen positions of its vertices.
struct KvOrderedTriangle {
  const KvVertex* p0;  // top
  const KvVertex* p1;  // next in the received cyclic order: the left side
  const KvVertex* p2;  // the right side
  int32_t x0, y0, x1, y1, x2, y2;
  int32_t dy01, dy02;
};

// Rotates (a, b, c), keeping the cyclic order, so that the vertex with the
// smallest 16.16 screen y leads; ties go as the comparisons below fall.
inline KvOrderedTriangle KvOrderTriangle(const KvVertex* a, const KvVertex* b, const KvVertex* c) {
  const int32_t ay = a->screenY, by = b->screenY, cy = c->screenY;
  KvOrderedTriangle t;
  if (by < ay && by < cy) {
    t.p0 = b, t.p1 = c, t.p2 = a;
  } else if ((cy <= by && by < ay) || (ay <= by && cy < ay)) {
    t.p0 = c, t.p1 = a, t.p2 = b;
  } else {
    t.p0 = a, t.p1 = b, t.p2 = c;
  }
  t.x0 = KvFixedInteger(uint32_t(t.p0->screenX)), t.y0 = KvFixedInteger(uint32_t(t.p0->screenY));
  t.x1 = KvFixedInteger(uint32_t(t.p1->screenX)), t.y1 = KvFixedInteger(uint32_t(t.p1->screenY));
  t.x2 = KvFixedInteger(uint32_t(t.p2->screenX)), t.y2 = KvFixedInteger(uint32_t(t.p2->screenY));
  t.dy01 = t.y1 - t.y0;
  t.dy02 = t.y2 - t.y0;
  return t;
}

// ---------------------------------------------------------------------------
// Parts
// ---------------------------------------------------------------------------

struct KvSetUpPart {
  void begin(KvSpanState&, int32_t) const {}
  void general(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void bend(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void flatTopRight(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void flatTopLeft(KvSpanState&, const KvOrderedTriangle&, int32_t, int32_t) const {}
};

// One value interpolated across the triangle into a value field with its
// line and pixel steps. Rule supplies:
//   Raw value(const KvVertex*) const       the vertex's value, as computed
//   Raw step(Raw to, Raw from, int32_t count) const
//       the div() step of the difference to - from over count
//   uint32_t start(Raw value) const        a value as stored
//   uint32_t reduce(Raw step) const        a step as stored
//   uint32_t pixelStep(Raw across, Raw line, int32_t w) const
//       the general case's pixel step from the steps along P0-P2 and P0-P1
//       and the slope width w
// Raw is int32_t for one value (KvScalarSteps) and a pair for the packed
// texture coordinates.
template <class Rule, uint32_t KvSpanState::*Value, uint32_t KvSpanState::*LineStep,
          uint32_t KvSpanState::*PixelStep>
struct KvChannel : KvSetUpPart {
  Rule rule;

  explicit KvChannel(const Rule& r) : rule(r) {}

  auto step(const KvVertex* from, const KvVertex* to, int32_t count) const {
    return rule.step(rule.value(to), rule.value(from), count);
  }
  void general(KvSpanState& s, const KvOrderedTriangle& t, int32_t w) const {
    const auto line = step(t.p0, t.p1, t.dy01);
    s.*Value = rule.start(rule.value(t.p0));
    s.*LineStep = rule.reduce(line);
    s.*PixelStep = rule.pixelStep(step(t.p0, t.p2, t.dy02), line, w);
  }
  void bend(KvSpanState& s, const KvOrderedTriangle& t, int32_t n) const {
    s.*LineStep = rule.reduce(step(t.p1, t.p2, n));
  }
  void flatTopRight(KvSpanState& s, const KvOrderedTriangle& t, int32_t width) const {
    s.*Value = rule.start(rule.value(t.p0));
    s.*LineStep = rule.reduce(step(t.p0, t.p1, t.dy01));
    s.*PixelStep = rule.reduce(step(t.p0, t.p2, width));
  }
  void flatTopLeft(KvSpanState& s, const KvOrderedTriangle& t, int32_t width, int32_t n) const {
    s.*Value = rule.start(rule.value(t.p1));
    s.*LineStep = rule.reduce(step(t.p1, t.p2, n));
    s.*PixelStep = rule.reduce(step(t.p1, t.p0, width));
  }
};

// Rules over one 32-bit value per vertex: differences wrap, a value is
// stored as it is.
struct KvScalarSteps {
  static int32_t step(int32_t to, int32_t from, int32_t count) {
    return KvDivideStep(KvWrappedDifference(to, from), count);
  }
  static uint32_t start(int32_t value) { return uint32_t(value); }
};

// Values kept as 16-bit signed steps (8.8 ramp offsets and light levels):
// every step is reduced to its low 16 bits, sign-extended, and the general
// pixel step is ((across - line) << 16) / w on the reduced steps.
struct KvSixteenBitRule : KvScalarSteps {
  static uint32_t reduce(int32_t step) { return KvSignExtend16(uint32_t(step)); }
  static uint32_t pixelStep(int32_t acrossStep, int32_t lineStep, int32_t w) {
    const uint32_t across = reduce(acrossStep), line = reduce(lineStep);
    if (across == line) return 0;
    return KvSignExtend16(uint32_t(int32_t((across - line) << 16) / w));
  }
};

// The smooth untextured value of a vertex: the byte offset within the ramp
// page in 8.8, ((ramp start in the page) << 8) + (effective level >> 8),
// where a reversed ramp's effective level is 31.0 - level.
struct KvRampRule : KvSixteenBitRule {
  uint32_t rampBase;  // ramp start in the page, << 8
  bool reversed;
  int32_t value(const KvVertex* v) const {
    const int32_t level = reversed ? KvWrappedDifference(31 << 16, v->light[0]) : v->light[0];
    return int32_t(rampBase + uint32_t(level >> 8));
  }
};

// A vertex's light level in 8.8 (its 16.16 level shifted arithmetically).
struct KvLightRule : KvSixteenBitRule {
  static int32_t value(const KvVertex* v) { return v->light[0] >> 8; }
};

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

// KvDivideFixed(a, w) for a slope width w > 0. A difference of less than
// 0.5 in 16.16 (the usual one) cannot saturate and is divided in 32 bits;
// others go through the saturating 64-bit division.
inline int32_t KvDivideFixedByWidth(int32_t a, int32_t w) {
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
    return KvPackTextureCoordinates(
        KvDivideFixedByWidth(KvWrappedDifference(across.u, line.u), w),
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

// The screen depth (32 bits), with its general pixel step formed from the
// step difference e over the slope width: (e / (w >> 6)) << 10, or e itself
// when w is below 64.
struct KvDepthRule : KvScalarSteps {
  static int32_t value(const KvVertex* v) { return v->depth; }
  static uint32_t reduce(int32_t step) { return uint32_t(step); }
  static uint32_t pixelStep(int32_t across, int32_t line, int32_t w) {
    const int32_t e = KvWrappedDifference(across, line);
    if (e == 0) return 0;
    const int32_t s = w >> 6;
    if (s == 0) return uint32_t(e);
    return uint32_t(e / s) << 10;
  }
};

// Depth-tested families: the depth with its steps, and the depth buffer's
// row of the top line with its pitch.
struct KvDepthChannel : KvChannel<KvDepthRule, &KvSpanState::depth, &KvSpanState::depthLineStep,
                                  &KvSpanState::depthPixelStep> {
  KvDepthChannel() : KvChannel(KvDepthRule{}) {}
  void begin(KvSpanState& s, int32_t y0) const {
    const KvZBuffer& z = kvRasteriserState.zBuffer;
    s.depthPitch = z.pitch;
    s.depthRowAddress =
        reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(z.cells) + int64_t(y0) * z.pitch);
  }
};

// Dithering families: the row dither word of the top line.
struct KvRowDitherPart : KvSetUpPart {
  void begin(KvSpanState& s, int32_t y0) const { s.rowDither = kvDitherTables.row[y0 & 7]; }
};

// Translucent families: the stipple threshold.
struct KvOpacityPart : KvSetUpPart {
  uint32_t opacity;
  explicit KvOpacityPart(const KvMaterial* m) : opacity(m->opacity) {}
  void begin(KvSpanState& s, int32_t) const { s.opacity = opacity; }
};

// ---------------------------------------------------------------------------
// The skeleton
// ---------------------------------------------------------------------------

template <class... Parts>
inline void KvBeginParts(KvSpanState& s, int32_t y0, const Parts&... parts) {
  // The row table is read only now: a degenerate triangle on the bottom edge
  // has its top row one past the last.
  s.rowPitch = kvRasteriserState.rowPitch;
  s.rowAddress = kvRasteriserState.rowTable[y0];
  (parts.begin(s, y0), ...);
}

template <void (*Span)(KvSpanState*), class... Parts>
inline void KvSetUpAffineTriangle(const KvVertex* a, const KvVertex* b, const KvVertex* c,
                                  const Parts&... parts) {
  const KvOrderedTriangle t = KvOrderTriangle(a, b, c);
  KvSpanState& s = kvSpanState;
  if (t.dy01 > 0 && t.dy02 > 0) {
    // General case: P0-P1 is the left edge, P0-P2 the right edge.
    const uint32_t leftStep = KvEdgeSlope(t.x1 - t.x0, t.dy01);
    const uint32_t rightStep = KvEdgeSlope(t.x2 - t.x0, t.dy02);
    const int32_t w = int32_t(rightStep - leftStep);
    if (w <= 0) return;  // clockwise, or no width
    KvBeginParts(s, t.y0, parts...);
    s.leftStep = leftStep;
    s.rightStep = rightStep;
    s.leftX = s.rightX = KvIntegerToFixed(t.x0);
    (parts.general(s, t, w), ...);
    if (t.dy02 > t.dy01) {
      // The left edge bends at P1.
      s.lineCount = t.dy01;
      Span(&s);
      const int32_t n = t.dy02 - t.dy01;
      s.leftX = KvIntegerToFixed(t.x1);
      s.leftStep = KvEdgeSlope(t.x2 - t.x1, n);
      (parts.bend(s, t, n), ...);
      s.lineCount = n;
      Span(&s);
    } else {
      s.lineCount = t.dy02;
      Span(&s);
      if (t.dy01 > t.dy02) {
        // The right edge bends at P2; the values follow the left edge on.
        const int32_t n = t.dy01 - t.dy02;
        s.rightX = KvIntegerToFixed(t.x2);
        s.rightStep = KvEdgeSlope(t.x1 - t.x2, n);
        s.lineCount = n;
        Span(&s);
      }
    }
  } else if (t.dy01 > 0) {
    // Flat top with P2 on the top row, right of P0.
    const int32_t width = t.x2 - t.x0;
    if (width <= 0) return;
    KvBeginParts(s, t.y0, parts...);
    s.leftStep = KvEdgeSlope(t.x1 - t.x0, t.dy01);
    s.rightStep = KvEdgeSlope(t.x1 - t.x2, t.dy01);
    (parts.flatTopRight(s, t, width), ...);
    s.leftX = KvIntegerToFixed(t.x0);
    s.rightX = KvIntegerToFixed(t.x2);
    s.lineCount = t.dy01;
    Span(&s);
  } else {
    // Flat top with P1 on the top row, left of P0.
    const int32_t width = t.x0 - t.x1;
    if (width <= 0) return;
    const int32_t n = t.y2 - t.y1;
    if (n == 0) return;
    KvBeginParts(s, t.y0, parts...);
    s.leftStep = KvEdgeSlope(t.x2 - t.x1, n);
    s.rightStep = KvEdgeSlope(t.x2 - t.x0, n);
    (parts.flatTopLeft(s, t, width, n), ...);
    s.leftX = KvIntegerToFixed(t.x1);
    s.rightX = KvIntegerToFixed(t.x0);
    s.lineCount = n;
    Span(&s);
  }
}

// ---------------------------------------------------------------------------
// Span-loop helpers
// ---------------------------------------------------------------------------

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
    for (ptrdiff_t x = xl; x < end; x++, dither = KvStepDither(dither))
      put(x, make(dither & 0xFF));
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
