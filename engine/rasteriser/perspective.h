// Perspective-correct textured triangles: the perspective values of their
// set-ups, the span groups that draw them and the drivers of those groups.
//
// A perspective set-up is the shared set-up skeleton (setup.h) drawing from
// the nearer end of every span, with one more part, KvPerspectiveEdges: per
// edge a weight proportional to 1/z and the texture coordinates multiplied
// by it (the numerators), both interpolated linearly down the edge. Per line
// a driver divides them back into the exact texture coordinates at both
// ends of the span, and a span routine steps between the two: linearly when
// the weight hardly changes along the span, else exactly, the denominator of
// the perspective formula by quadratic forward differences and the division
// by the log and exponent tables.
//
// A span group is ten routines: entries 0..7 step exactly, the entry index
// being the direction (1: right to left) + 2 when v falls along the span + 4
// when u falls; entry 8 steps linearly left to right and entry 9 right to
// left. So no pixel loop tests a direction or a sign.
//
// The translucent perspective routines have span loops of their own
// (KvSpanTranslucent...Perspective) on the same routines' skeleton, with
// their own choice of path, their own order of stepping, their own depth
// rule (strictly nearer) and their own reading of a mantissa that lost its
// leading one.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/rasteriser/setup.h"

// ---------------------------------------------------------------------------
// Perspective values of a set-up
// ---------------------------------------------------------------------------

// The edge shift of an edge from P to Q: one more than the bit length of
// the integer parts of their u and v ORed together, which leaves the
// coordinates shifted right by it below 2^15 with a bit to spare. Integer
// parts are counted up to 255; a coordinate that is negative or at or above
// 256.0 (the engine keeps them within 0..32.0) counts as 255.
inline int32_t KvEdgeShift(int32_t up, int32_t vp, int32_t uq, int32_t vq) {
  uint32_t whole = uint32_t(up | vp | uq | vq) >> 16;
  if (whole > 255) whole = 255;
  return std::bit_width(whole) + 1;
}

// The step of a weight difference n over d >= 1 lines, rounded to nearest
// with halves away from zero.
inline int32_t KvWeightStep(int32_t n, int32_t d) {
  return n >= 0 ? (n + (d >> 1)) / d : (n - (d >> 1)) / d;
}

// The perspective weights of an ordered triangle's vertices P0, P1, P2: each
// the single-precision product of the other two vertices' camera-space z,
// its mantissa (with the leading one) aligned to the largest product's
// exponent and shifted left by 7, so that the largest weight lies in
// [2^30, 2^31); every weight is at least 0x10000, so its high half divides.
inline void KvPerspectiveWeights(const KvOrderedTriangle& t, uint32_t weight[3]) {
  const double c0 = t.p0->cameraPosition.z, c1 = t.p1->cameraPosition.z,
               c2 = t.p2->cameraPosition.z;
  const uint32_t product[3] = {std::bit_cast<uint32_t>(float(c1 * c2)),
                               std::bit_cast<uint32_t>(float(c0 * c2)),
                               std::bit_cast<uint32_t>(float(c0 * c1))};
  int32_t largest = int32_t(product[0]);
  for (uint32_t p : product)
    if (int32_t(p) > largest) largest = int32_t(p);
  const uint32_t top = (uint32_t(largest) >> 23) & 0xFF;
  for (int32_t i = 0; i < 3; i++) {
    // A negative difference (a product that is not positive) counts as far.
    const uint32_t below = top - ((product[i] >> 23) & 0xFF);
    const uint32_t w = below >= 24 ? 0 : ((0x800000u | (product[i] & 0x7FFFFFu)) >> below) << 7;
    weight[i] = w < 0x10000u ? 0x10000u : w;
  }
}

// One edge's perspective fields in the span state.
struct KvPerspectiveEdgeFields {
  uint32_t KvSpanState::*weight;
  uint32_t KvSpanState::*weightStep;
  uint32_t KvSpanState::*uNumerator;
  uint32_t KvSpanState::*uNumeratorStep;
  uint32_t KvSpanState::*vNumerator;
  uint32_t KvSpanState::*vNumeratorStep;
  int32_t KvSpanState::*shift;
};
constexpr KvPerspectiveEdgeFields kKvLeftEdgeFields = {
    &KvSpanState::leftWeight,     &KvSpanState::leftWeightStep,
    &KvSpanState::leftUNumerator, &KvSpanState::leftUNumeratorStep,
    &KvSpanState::leftVNumerator, &KvSpanState::leftVNumeratorStep,
    &KvSpanState::leftShift};
constexpr KvPerspectiveEdgeFields kKvRightEdgeFields = {
    &KvSpanState::rightWeight,     &KvSpanState::rightWeightStep,
    &KvSpanState::rightUNumerator, &KvSpanState::rightUNumeratorStep,
    &KvSpanState::rightVNumerator, &KvSpanState::rightVNumeratorStep,
    &KvSpanState::rightShift};

// The numerator (c >> s) x (weight >> 16) of a coordinate, in wrapping
// 32-bit arithmetic (coordinates outside the engine's range wrap rather
// than overflow).
inline uint32_t KvTextureNumerator(int32_t c, int32_t shift, uint32_t weight) {
  return uint32_t(c >> shift) * (weight >> 16);
}

// The perspective part of every perspective set-up: the vertices' weights,
// the direction flag and, per edge, its weight, numerators and shift with
// their steps per line.
struct KvPerspectiveEdges : KvSetUpPart {
  mutable uint32_t weight[3];

  void begin(KvSpanState& s, const KvOrderedTriangle& t) const {
    KvPerspectiveWeights(t, weight);
    s.direction = t.direction;
  }
  void edge(KvSpanState& s, const KvPerspectiveEdgeFields& f, const KvOrderedTriangle& t,
            int32_t from, int32_t to, int32_t d) const {
    const KvVertex* p = t.vertex(from);
    const KvVertex* q = t.vertex(to);
    const uint32_t wp = weight[from], wq = weight[to];
    const int32_t shift = KvEdgeShift(p->u, p->v, q->u, q->v);
    const uint32_t u = KvTextureNumerator(p->u, shift, wp);
    const uint32_t v = KvTextureNumerator(p->v, shift, wp);
    s.*f.weight = wp;
    s.*f.weightStep = uint32_t(KvWeightStep(KvWrappedDifference(int32_t(wq), int32_t(wp)), d));
    s.*f.uNumerator = u;
    s.*f.uNumeratorStep = uint32_t(int32_t(KvTextureNumerator(q->u, shift, wq) - u) / d);
    s.*f.vNumerator = v;
    s.*f.vNumeratorStep = uint32_t(int32_t(KvTextureNumerator(q->v, shift, wq) - v) / d);
    s.*f.shift = shift;
  }
  void leftEdge(KvSpanState& s, const KvOrderedTriangle& t, int32_t from, int32_t to,
                int32_t d) const {
    edge(s, kKvLeftEdgeFields, t, from, to, d);
  }
  void rightEdge(KvSpanState& s, const KvOrderedTriangle& t, int32_t from, int32_t to,
                 int32_t d) const {
    edge(s, kKvRightEdgeFields, t, from, to, d);
  }
};

// The perspective vertex-lit families' light level, in the first value slot.
struct KvPerspectiveLightChannel
    : KvChannel<KvLightRule, &KvSpanState::firstValue, &KvSpanState::firstLineStep,
                &KvSpanState::firstPixelStep> {
  KvPerspectiveLightChannel() : KvChannel(KvLightRule{}) {}
};

// A perspective set-up: spans from the nearer end, the perspective edges,
// then the family's parts.
template <void (*Span)(KvSpanState*), class... Parts>
inline void KvSetUpPerspectiveTriangle(const KvVertex* a, const KvVertex* b, const KvVertex* c,
                                       const Parts&... parts) {
  KvSetUpTriangle<Span, true>(a, b, c, KvPerspectiveEdges(), parts...);
}

// ---------------------------------------------------------------------------
// Span groups
// ---------------------------------------------------------------------------

// What a driver hands a span routine for one line. Spans are at least one
// pixel long.
struct KvPerspectiveSpan {
  int32_t count;  // pixels
  // The span base: a left-to-right routine draws base[-count] .. base[-1]
  // (the base is the span's exclusive right end), a right-to-left routine
  // base[count - 1] down to base[0] (the base is its left end). depthBase
  // is the same column of the depth row.
  uint8_t* base;
  uint16_t* depthBase;
  // The accumulators: each coordinate shifted left by 16, so that the top
  // 7 bits are the texel column (u) or row (v); arithmetic wraps.
  uint32_t u, v;
  // Linear entries: the accumulators' change per pixel, added after each
  // pixel is drawn (a driver whose pixels take the next position adds one
  // step before).
  uint32_t uStep, vStep;
  // Log-stepped entries: the running denominator and its first and second
  // differences (mantissas with the leading one at bit 31, one running
  // exponent), and each coordinate's position in the exponent table (the
  // entry read is the position plus the denominator's log).
  uint32_t denominator, firstDifference, secondDifference;
  int32_t uPosition, vPosition;
  // At the first pixel in drawing order, with their steps per pixel.
  uint32_t light, lightStep;  // 8.8
  uint32_t depth, depthStep;
  uint32_t dither;  // the first pixel's dither word
  // The triangle's constants.
  const uint8_t* texels;
  const uint8_t* shade;
  uint32_t opacity;
};

using KvSpanRoutine = void (*)(const KvPerspectiveSpan* span);

constexpr int32_t kKvSpanGroupEntries = 10;
enum : int32_t {
  kKvSpanRightToLeft = 1,  // entry bits of the log-stepped entries
  kKvSpanVFalls = 2,
  kKvSpanUFalls = 4,
  kKvSpanLinearLeftToRight = 8,
  kKvSpanLinearRightToLeft = 9,
};
struct KvSpanGroup {
  KvSpanRoutine entry[kKvSpanGroupEntries];
};

// The groups: the first table's are driven by KvRunSpanGroup, the second's
// by KvRunPlainSpanGroup (painter) or KvRunPlainSpanGroupZ (depth-tested).
enum : int32_t {
  kKvGroupVertexLitZ = 0,
  kKvGroupVertexLit = 1,
  kKvGroupFilteredFacetLit = 2,
  kKvGroupFilteredUnlit = 3,
  kKvGroupFilteredFacetLitZ = 4,
  kKvGroupFilteredUnlitZ = 5,
};
enum : int32_t {
  kKvGroupUnlit = 0,
  kKvGroupUnlitZ = 1,
  kKvGroupFacetLit = 2,
  kKvGroupFacetLitZ = 3,
};
struct KvSpanGroupTable {
  KvSpanGroup first[6];
  KvSpanGroup second[4];
};
extern const KvSpanGroupTable kKvSpanGroupTable;

// The drivers: draw line count lines of the state's triangle part with the
// group's routines. On return the line count is -1, and the edges, weights
// and numerators hold their values of the last line, as do the values each
// driver advances: KvRunSpanGroup the light, depth, depth row and row
// dither, KvRunPlainSpanGroupZ the depth and depth row; every driver the
// row address.
void KvRunSpanGroup(KvSpanState* state, const KvSpanGroup* group);
void KvRunPlainSpanGroup(KvSpanState* state, const KvSpanGroup* group);
void KvRunPlainSpanGroupZ(KvSpanState* state, const KvSpanGroup* group);

// The group entries: each runs its group's driver on its group.
void KvSpanGroupVertexLitZ(KvSpanState* state);
void KvSpanGroupVertexLit(KvSpanState* state);
void KvSpanGroupFilteredFacetLit(KvSpanState* state);
void KvSpanGroupFilteredUnlit(KvSpanState* state);
void KvSpanGroupFilteredFacetLitZ(KvSpanState* state);
void KvSpanGroupFilteredUnlitZ(KvSpanState* state);
void KvSpanGroupUnlit(KvSpanState* state);
void KvSpanGroupUnlitZ(KvSpanState* state);
void KvSpanGroupFacetLit(KvSpanState* state);
void KvSpanGroupFacetLitZ(KvSpanState* state);

// The translucent perspective span loops: as a driver and its group in one,
// with the stipple of the material's opacity. They leave the edges, light
// and depth advanced in the state as the drivers do.
void KvSpanTranslucentVertexLitPerspective(KvSpanState* state);
void KvSpanTranslucentVertexLitPerspectiveZ(KvSpanState* state);
void KvSpanTranslucentUnlitPerspective(KvSpanState* state);
void KvSpanTranslucentUnlitPerspectiveZ(KvSpanState* state);
void KvSpanTranslucentFacetLitPerspective(KvSpanState* state);
void KvSpanTranslucentFacetLitPerspectiveZ(KvSpanState* state);
