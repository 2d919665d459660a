// The triangle set-up shared by every triangle routine: the flat and smooth
// untextured triangles, the affine textured ones and the perspective ones.
//
// A set-up orders its triangle top first, rejects triangles that are not
// counter-clockwise on the screen (y downwards) or that have no height or
// width, writes the span state and calls its span code once for the upper
// part of the triangle and, where the edge of one side bends, once more for
// the lower part. Only the integer parts of the vertices' screen positions
// count: a vertex's fraction of a pixel is dropped. They are held to the
// raster first, the last bound on what a triangle may write.
//
// What a family interpolates is given as a list of parts (KvSetUpPart and
// the channels below). The skeleton calls every part at each step of the
// set-up, so a family with more values (texture coordinates, light, depth,
// perspective weights) is the same skeleton with more parts, never a copy:
//
//   KvSetUpTriangle<KvSpanSmoothZ, false>(a, b, c, RampChannel(material),
//                                         KvDepthChannel(), KvRowDitherPart());
//
// Span direction. Affine families draw every span left to right. The
// perspective families draw every span of a triangle from its nearer end
// (kNearerEnd): the skeleton then decides the triangle's direction by the
// depth gradient, and values that a span starts with (light, depth) are
// tracked down the edge where spans start, the right one for a triangle
// drawn right to left.
//
// Part interface (every member optional; KvSetUpPart supplies no-ops):
//   begin(state, t)                the triangle will be drawn: write fixed
//                                  state (colours, dither, depth row) for
//                                  its top row t.y0 and its direction
//   leftEdge(state, t, p, q, d)    the left (rightEdge: right) edge now runs
//   rightEdge(state, t, p, q, d)   from vertex p to vertex q (0..2 of t) over
//                                  d >= 1 lines
//   general(state, t, w)           general case: start at P0, line steps
//                                  along the start edge (P0-P1 left, P0-P2
//                                  right), pixel steps from the slope width
//                                  w (16.16, > 0)
//   bendLeft(state, t, n)          the left edge bends at P1 (bendRight: the
//   bendRight(state, t, n)         right edge at P2) for n more lines;
//                                  values carry on
//   flatTopRight(state, t, width)  P2 on the top row, right of P0
//   flatTopLeft(state, t, width, n) P1 on the top row, left of P0
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/spanstate.h"
#include "engine/rasteriser/tables.h"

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
// screen positions of its vertices and the direction of its spans.
struct KvOrderedTriangle {
  const KvVertex* p0;  // top
  const KvVertex* p1;  // next in the received cyclic order: the left side
  const KvVertex* p2;  // the right side
  int32_t x0, y0, x1, y1, x2, y2;
  int32_t dy01, dy02;
  // 1: every span is drawn from its right end leftwards; 0: rightwards.
  uint32_t direction;

  const KvVertex* vertex(int32_t i) const { return i == 0 ? p0 : i == 1 ? p1 : p2; }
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
  t.direction = 0;
  return t;
}

// Holds the triangle's integer positions to the viewport of the raster
// (0..width across, 0..height down). The clipper leaves every vertex there;
// one that is not (data the clipper was never asked about, or damaged) is
// moved to the edge, so that no row and no span of the triangle leaves the
// raster: each span lies between two edges, and every edge between two of
// these positions. A triangle inside the viewport is unchanged.
inline void KvHoldTriangleToRaster(KvOrderedTriangle& t) {
  const int32_t w = KvFixedInteger(uint32_t(kvRasteriserState.clipWidth));
  const int32_t h = KvFixedInteger(uint32_t(kvRasteriserState.clipHeight));
  // One unsigned comparison a value: a negative one is as large as any.
  const auto in = [](int32_t v, int32_t limit) { return uint32_t(v) <= uint32_t(limit); };
  const bool inside = in(t.x0, w) & in(t.x1, w) & in(t.x2, w) & in(t.y0, h) & in(t.y1, h) &
                      in(t.y2, h);
  if (inside) [[likely]]
    return;
  const auto hold = [](int32_t v, int32_t limit) { return v < 0 ? 0 : v > limit ? limit : v; };
  t.x0 = hold(t.x0, w), t.x1 = hold(t.x1, w), t.x2 = hold(t.x2, w);
  t.y0 = hold(t.y0, h), t.y1 = hold(t.y1, h), t.y2 = hold(t.y2, h);
  t.dy01 = t.y1 - t.y0;
  t.dy02 = t.y2 - t.y0;
}

// Whether the screen depth of a counter-clockwise triangle's plane does not
// grow towards the right: 1 when it falls or stays, 0 when the right side is
// nearer. The term dy12 x dz01 - dz12 x dy01 (16.16 y, 32-bit depth) is the
// numerator of the depth gradient along x, whose denominator is negative
// for such a triangle; its sign comes from the signs of the two products
// where they differ (a product with a zero factor counts as non-negative),
// else from the term in double precision.
inline uint32_t KvTestDepthGradient(const KvVertex* p0, const KvVertex* p1, const KvVertex* p2) {
  const int32_t dy01 = KvWrappedDifference(p1->screenY, p0->screenY);
  const int32_t dz01 = KvWrappedDifference(p1->depth, p0->depth);
  const int32_t dy12 = KvWrappedDifference(p2->screenY, p1->screenY);
  const int32_t dz12 = KvWrappedDifference(p2->depth, p1->depth);
  const auto negative = [](int32_t a, int32_t b) { return a != 0 && b != 0 && (a ^ b) < 0; };
  const bool first = negative(dy12, dz01), second = negative(dz12, dy01);
  if (first != second) return first ? 0 : 1;
  const double t = double(dy12) * double(dz01) - double(dz12) * double(dy01);
  return t >= 0.0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Parts
// ---------------------------------------------------------------------------

struct KvSetUpPart {
  void begin(KvSpanState&, const KvOrderedTriangle&) const {}
  void leftEdge(KvSpanState&, const KvOrderedTriangle&, int32_t, int32_t, int32_t) const {}
  void rightEdge(KvSpanState&, const KvOrderedTriangle&, int32_t, int32_t, int32_t) const {}
  void general(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void bendLeft(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void bendRight(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void flatTopRight(KvSpanState&, const KvOrderedTriangle&, int32_t) const {}
  void flatTopLeft(KvSpanState&, const KvOrderedTriangle&, int32_t, int32_t) const {}
};

// One value interpolated across the triangle into a value field with its
// line and pixel steps, tracked down the edge where spans start. Rule
// supplies:
//   Raw value(const KvVertex*) const       the vertex's value, as computed
//   Raw step(Raw to, Raw from, int32_t count) const
//       the div() step of the difference to - from over count
//   uint32_t start(Raw value) const        a value as stored
//   uint32_t reduce(Raw step) const        a step as stored
//   uint32_t pixelStep(Raw across, Raw line, int32_t w) const
//       the general case's pixel step from the steps along the other edge
//       and the start edge from P0, and the slope width w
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
    const auto left = step(t.p0, t.p1, t.dy01);
    const auto right = step(t.p0, t.p2, t.dy02);
    s.*Value = rule.start(rule.value(t.p0));
    if (t.direction) {
      s.*LineStep = rule.reduce(right);
      s.*PixelStep = rule.pixelStep(left, right, w);
    } else {
      s.*LineStep = rule.reduce(left);
      s.*PixelStep = rule.pixelStep(right, left, w);
    }
  }
  void bendLeft(KvSpanState& s, const KvOrderedTriangle& t, int32_t n) const {
    if (!t.direction) s.*LineStep = rule.reduce(step(t.p1, t.p2, n));
  }
  void bendRight(KvSpanState& s, const KvOrderedTriangle& t, int32_t n) const {
    if (t.direction) s.*LineStep = rule.reduce(step(t.p2, t.p1, n));
  }
  // Flat tops start at the top vertex of the start side and step across
  // towards the other top vertex.
  void flatTopRight(KvSpanState& s, const KvOrderedTriangle& t, int32_t width) const {
    const KvVertex* start = t.direction ? t.p2 : t.p0;
    const KvVertex* other = t.direction ? t.p0 : t.p2;
    s.*Value = rule.start(rule.value(start));
    s.*LineStep = rule.reduce(step(start, t.p1, t.dy01));
    s.*PixelStep = rule.reduce(step(start, other, width));
  }
  void flatTopLeft(KvSpanState& s, const KvOrderedTriangle& t, int32_t width, int32_t n) const {
    const KvVertex* start = t.direction ? t.p0 : t.p1;
    const KvVertex* other = t.direction ? t.p1 : t.p0;
    s.*Value = rule.start(rule.value(start));
    s.*LineStep = rule.reduce(step(start, t.p2, n));
    s.*PixelStep = rule.reduce(step(start, other, width));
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
  void begin(KvSpanState& s, const KvOrderedTriangle& t) const {
    s.depthPitch = kvRasteriserState.zBuffer.pitch;
    s.depthRowAddress = KvDepthRow(t.y0);
  }
};

// Dithering families: the row dither word of the top line. The table paired
// with right-to-left spans holds the same words as the other one.
struct KvRowDitherPart : KvSetUpPart {
  void begin(KvSpanState& s, const KvOrderedTriangle& t) const {
    s.rowDither = (t.direction ? kvDitherTables.rowReversed : kvDitherTables.row)[t.y0 & 7];
  }
};

// Translucent families: the stipple threshold.
struct KvOpacityPart : KvSetUpPart {
  uint32_t opacity;
  explicit KvOpacityPart(const KvMaterial* m) : opacity(m->opacity) {}
  void begin(KvSpanState& s, const KvOrderedTriangle&) const { s.opacity = opacity; }
};

// Textured families: the texture's current frame.
struct KvTexelPart : KvSetUpPart {
  const uint8_t* texels;
  explicit KvTexelPart(const KvPolygon* p) : texels(p->material->texture->texels) {}
  void begin(KvSpanState& s, const KvOrderedTriangle&) const { s.texelBase = texels; }
};

// Facet-lit families: the shade row of the polygon's integer light level,
// from the shade table in force now. A level outside 0..31 is held to the
// table's rows rather than reading past them.
struct KvFacetShadePart : KvSetUpPart {
  int32_t level;
  explicit KvFacetShadePart(const KvPolygon* p) : level(KvFixedInteger(uint32_t(p->colour[0]))) {}
  void begin(KvSpanState& s, const KvOrderedTriangle&) const {
    s.shadeRow = KvShadeRow(kvShadeTable, level);
  }
};

// Vertex-lit families: the whole shade table in force now; the span picks
// the row per pixel.
struct KvVertexShadePart : KvSetUpPart {
  void begin(KvSpanState& s, const KvOrderedTriangle&) const { s.shadeRow = kvShadeTable->bytes; }
};

// ---------------------------------------------------------------------------
// The skeleton
// ---------------------------------------------------------------------------

template <bool kNearerEnd, class... Parts>
inline void KvBeginParts(KvSpanState& s, KvOrderedTriangle& t, const Parts&... parts) {
  if constexpr (kNearerEnd) t.direction = KvTestDepthGradient(t.p0, t.p1, t.p2) ? 0 : 1;
  // The row table is read only now: a degenerate triangle on the bottom edge
  // has its top row one past the last.
  s.rowPitch = kvRasteriserState.rowPitch;
  s.rowAddress = kvRasteriserState.rowTable[t.y0];
  (parts.begin(s, t), ...);
}

template <void (*Span)(KvSpanState*), bool kNearerEnd, class... Parts>
inline void KvSetUpTriangle(const KvVertex* a, const KvVertex* b, const KvVertex* c,
                            const Parts&... parts) {
  KvOrderedTriangle t = KvOrderTriangle(a, b, c);
  KvHoldTriangleToRaster(t);
  KvSpanState& s = kvSpanState;
  if (t.dy01 > 0 && t.dy02 > 0) {
    // General case: P0-P1 is the left edge, P0-P2 the right edge.
    const uint32_t leftStep = KvEdgeSlope(t.x1 - t.x0, t.dy01);
    const uint32_t rightStep = KvEdgeSlope(t.x2 - t.x0, t.dy02);
    const int32_t w = int32_t(rightStep - leftStep);
    if (w <= 0) return;  // clockwise, or no width
    KvBeginParts<kNearerEnd>(s, t, parts...);
    s.leftStep = leftStep;
    s.rightStep = rightStep;
    s.leftX = s.rightX = KvIntegerToFixed(t.x0);
    (parts.leftEdge(s, t, 0, 1, t.dy01), ...);
    (parts.rightEdge(s, t, 0, 2, t.dy02), ...);
    (parts.general(s, t, w), ...);
    if (t.dy02 > t.dy01) {
      // The left edge bends at P1.
      s.lineCount = t.dy01;
      Span(&s);
      const int32_t n = t.dy02 - t.dy01;
      s.leftX = KvIntegerToFixed(t.x1);
      s.leftStep = KvEdgeSlope(t.x2 - t.x1, n);
      (parts.leftEdge(s, t, 1, 2, n), ...);
      (parts.bendLeft(s, t, n), ...);
      s.lineCount = n;
      Span(&s);
    } else {
      s.lineCount = t.dy02;
      Span(&s);
      if (t.dy01 > t.dy02) {
        // The right edge bends at P2.
        const int32_t n = t.dy01 - t.dy02;
        s.rightX = KvIntegerToFixed(t.x2);
        s.rightStep = KvEdgeSlope(t.x1 - t.x2, n);
        (parts.rightEdge(s, t, 2, 1, n), ...);
        (parts.bendRight(s, t, n), ...);
        s.lineCount = n;
        Span(&s);
      }
    }
  } else if (t.dy01 > 0) {
    // Flat top with P2 on the top row, right of P0.
    const int32_t width = t.x2 - t.x0;
    if (width <= 0) return;
    KvBeginParts<kNearerEnd>(s, t, parts...);
    s.leftStep = KvEdgeSlope(t.x1 - t.x0, t.dy01);
    s.rightStep = KvEdgeSlope(t.x1 - t.x2, t.dy01);
    (parts.leftEdge(s, t, 0, 1, t.dy01), ...);
    (parts.rightEdge(s, t, 2, 1, t.dy01), ...);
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
    KvBeginParts<kNearerEnd>(s, t, parts...);
    s.leftStep = KvEdgeSlope(t.x2 - t.x1, n);
    s.rightStep = KvEdgeSlope(t.x2 - t.x0, n);
    (parts.leftEdge(s, t, 1, 2, n), ...);
    (parts.rightEdge(s, t, 0, 2, n), ...);
    (parts.flatTopLeft(s, t, width, n), ...);
    s.leftX = KvIntegerToFixed(t.x1);
    s.rightX = KvIntegerToFixed(t.x0);
    s.lineCount = n;
    Span(&s);
  }
}
