// The perspective span groups, their drivers and the translucent perspective
// span loops.
//
// Every perspective span is drawn by one routine template: a walk over the
// span's pixels in one direction, stepping the two accumulators linearly or
// exactly (log-stepped), with a family's pixel work (texel, jitter, stipple,
// shading, depth). A driver turns the edges' perspective values into the
// exact coordinates at both ends of each line, picks the path and the entry
// and calls it. The span groups and the translucent loops differ only in the
// driver's rules (which values advance per line, the end division, the
// choice of path, the log set-up) and in two readings of the running
// denominator; each is a policy below.
#include <algorithm>
#include <bit>
#include <cstddef>

#include "engine/rasteriser/perspective.h"
#include "engine/rasteriser/tables.h"
#include "engine/rasteriser/textured.h"

namespace {

// ---------------------------------------------------------------------------
// Pixel work
// ---------------------------------------------------------------------------

using L = KvLighting;
using D = KvDepthTest;

enum class Jitter {
  kNone,
  kDitherToV,  // v moves by the dither byte b, u by b XOR 0xAA
  kDitherToU,  // u moves by b, v by b XOR 0xAA
};

template <L kLight_, bool kTranslucent_, bool kFiltered_, D kDepth_>
struct Family {
  static constexpr L kLight = kLight_;
  static constexpr bool kTranslucent = kTranslucent_;
  static constexpr bool kFiltered = kFiltered_;
  static constexpr D kDepth = kDepth_;
  static constexpr bool kVertexLit = kLight == L::kVertex;
  static constexpr bool kTested = kDepth != D::kNone;
  static constexpr bool kDither = kVertexLit || kTranslucent || kFiltered;
};

// The dither of one pixel: its byte and, for filtered families, the addends
// of its jittered texel position.
struct DitherCell {
  uint32_t b;
  uint32_t u, v;
};

// The texel offset v x 128 + u of two accumulators.
inline uint32_t texelOffset(uint32_t u, uint32_t v) { return ((v >> 25) << 7) | (u >> 25); }

// What a span writes: the family's pixel work at pixel index i of the span
// base, with the light and depth walking on after every pixel.
template <class F, Jitter kJitter, bool kClampShade>
struct Pen {
  uint8_t* base;
  uint16_t* depthBase;
  const uint8_t* texels;
  const uint8_t* shade;
  uint32_t light, lightStep;
  uint32_t depth, depthStep;
  uint32_t opacity;
  // The dither bytes of a span repeat every eight pixels (eight steps of
  // d XOR (d >> 6) give d XOR (d >> 48), d itself in 32 bits): cell[i & 7]
  // is the cell of pixel index i.
  DitherCell cell[8];

  Pen(const KvPerspectiveSpan* s, bool rightToLeft)
      : base(s->base),
        depthBase(s->depthBase),
        texels(s->texels),
        shade(s->shade),
        light(s->light),
        lightStep(s->lightStep),
        depth(s->depth),
        depthStep(s->depthStep),
        opacity(s->opacity) {
    if constexpr (F::kDither) {
      // Pixel k of the drawing order has index k - count (left to right)
      // or count - 1 - k (right to left).
      uint32_t d = s->dither;
      for (int32_t k = 0; k < 8; k++, d = KvStepDither(d)) {
        const uint32_t b = d & 0xFF;
        DitherCell c{b, 0, 0};
        if constexpr (kJitter == Jitter::kDitherToV) c = {b, (b ^ 0xAAu) << 16, b << 16};
        if constexpr (kJitter == Jitter::kDitherToU) c = {b, b << 16, (b ^ 0xAAu) << 16};
        cell[(rightToLeft ? s->count - 1 - k : k - s->count) & 7] = c;
      }
    }
  }

  // A texel 0 writes neither the pixel nor its depth.
  inline void put(ptrdiff_t i, uint32_t u, uint32_t v) {
    uint32_t b = 0;
    if constexpr (F::kDither) {
      const DitherCell& c = cell[i & 7];
      b = c.b;
      if constexpr (kJitter != Jitter::kNone) u += c.u, v += c.v;
    }
    const uint8_t t = texels[texelOffset(u, v)];
    bool write = t != 0;
    if constexpr (F::kTranslucent) write = write && b < opacity;
    uint16_t z = 0;
    if constexpr (F::kTested) {
      z = uint16_t(depth >> 16);
      const uint16_t stored = depthBase[i];
      write = write && (F::kDepth == D::kNearer ? stored < z : stored <= z);
    }
    if (write) {
      if constexpr (F::kTested) depthBase[i] = z;
      base[i] = KvTexelColour<F::kLight, kClampShade>(shade, light, t, b);
    }
    if constexpr (F::kVertexLit) light += lightStep;
    if constexpr (F::kTested) depth += depthStep;
  }
};

// Visits the span's pixel indices in drawing order.
template <bool kRightToLeft, class Body>
inline void walkPixels(ptrdiff_t count, Body body) {
  if constexpr (kRightToLeft) {
    for (ptrdiff_t i = count - 1; i >= 0; i--) body(i);
  } else {
    for (ptrdiff_t i = -count; i < 0; i++) body(i);
  }
}

// Runs body<kClampShade>(): clamped when a vertex-lit span's light leaves
// the shade table's rows anywhere along it.
template <class F, class Body>
inline void withShadeClamp(const KvPerspectiveSpan* s, Body body) {
  if (F::kVertexLit &&
      !KvSpanStaysWithin(s->light, s->lightStep, s->count, 0, kKvShadeTableBytes - 1))
    body.template operator()<true>();
  else
    body.template operator()<false>();
}

// ---------------------------------------------------------------------------
// Linear routines
// ---------------------------------------------------------------------------

template <class F, Jitter kJitter, bool kRightToLeft>
void linearRoutine(const KvPerspectiveSpan* s) {
  withShadeClamp<F>(s, [s]<bool kClamp>() {
    Pen<F, kJitter, kClamp> pen(s, kRightToLeft);
    uint32_t u = s->u, v = s->v;
    const uint32_t du = s->uStep, dv = s->vStep;
    walkPixels<kRightToLeft>(s->count, [&](ptrdiff_t i) {
      pen.put(i, u, v);
      u += du;
      v += dv;
    });
  });
}

// ---------------------------------------------------------------------------
// Log-stepped routines
// ---------------------------------------------------------------------------

// The last entry of the exponent block; entries from 7936 on are 0.
constexpr int32_t kExponentBlockLast = kKvExponentBlockWords / 2 - 1;

// The span groups' reading of the running denominator: a mantissa that
// kept bit 31 clear after its doubling is read as 2^30, one octave below
// the exponent (its log is -256), and the doubling happens whenever bit 31
// is clear.
struct GroupMantissa {
  static constexpr int32_t kLowest = -256;  // the smallest log read
  static ptrdiff_t log(uint32_t m) { return kvLogTables.groupLog[m >> 23]; }
  static bool lostLeadingOne(uint32_t m) { return int32_t(m) >= 0; }
};

// The translucent loops' reading: a mantissa below 2^31 reads the log
// table's zero entries, and the doubling happens when the mantissa, read as
// signed, is above 0.
struct TranslucentMantissa {
  static constexpr int32_t kLowest = 0;
  static ptrdiff_t log(uint32_t m) { return kvLogTables.log[m >> 23]; }
  static bool lostLeadingOne(uint32_t m) { return int32_t(m) > 0; }
};

// The two coordinates' positions in the exponent table, each dropping by a
// row of 256 entries when the denominator doubles. A position never drops
// below the row where the smallest log still reads inside the table. The
// read of an entry above the table (a step below the accumulator's unit)
// is 0: the entries from 7936 to the block's end are 0, and a span whose
// positions could reach past the block (kPastTable) reads through a clamp;
// the others read through pointers into the block.
template <class Mantissa, bool kPastTable>
struct Positions {
  static constexpr int32_t kFloor = kKvExponentFirst - Mantissa::kLowest;
  const uint32_t* table = kvLogTables.exponent;
  int32_t u, v;

  Positions(int32_t uPosition, int32_t vPosition)
      : u(std::max(uPosition, kFloor)), v(std::max(vPosition, kFloor)) {}
  uint32_t read(int32_t position, ptrdiff_t k) const {
    const ptrdiff_t at = position + k;
    return at > kExponentBlockLast ? 0 : table[at];
  }
  uint32_t uStep(ptrdiff_t k) const { return read(u, k); }
  uint32_t vStep(ptrdiff_t k) const { return read(v, k); }
  void drop() {
    u = std::max(u - 256, kFloor);
    v = std::max(v - 256, kFloor);
  }
};
template <class Mantissa>
struct Positions<Mantissa, false> {
  static constexpr int32_t kFloor = kKvExponentFirst - Mantissa::kLowest;
  const uint32_t* floor = kvLogTables.exponent + kFloor;
  const uint32_t* u;
  const uint32_t* v;

  Positions(int32_t uPosition, int32_t vPosition)
      : u(kvLogTables.exponent + std::max(uPosition, kFloor)),
        v(kvLogTables.exponent + std::max(vPosition, kFloor)) {}
  uint32_t uStep(ptrdiff_t k) const { return u[k]; }
  uint32_t vStep(ptrdiff_t k) const { return v[k]; }
  void drop() {
    u = u - floor >= 256 ? u - 256 : floor;
    v = v - floor >= 256 ? v - 256 : floor;
  }
};

// Whether a span's positions stay within the block: they only drop along a
// span.
inline bool staysInTable(const KvPerspectiveSpan* s) {
  return std::max(s->uPosition, s->vPosition) <= kExponentBlockLast - 255;
}

template <class F, class Mantissa, bool kRightToLeft, bool kUFalls, bool kVFalls>
void logRoutine(const KvPerspectiveSpan* s) {
  withShadeClamp<F>(s, [s]<bool kClamp>() {
    const auto run = [s]<bool kPastTable>() {
      Pen<F, F::kFiltered ? Jitter::kDitherToV : Jitter::kNone, kClamp> pen(s, kRightToLeft);
      Positions<Mantissa, kPastTable> at(s->uPosition, s->vPosition);
      uint32_t u = s->u, v = s->v;
      uint32_t m = s->denominator, d1 = s->firstDifference, d2 = s->secondDifference;
      walkPixels<kRightToLeft>(s->count, [&](ptrdiff_t i) {
        // The exact change to the next pixel position, 2^16 x K / F.
        const ptrdiff_t k = Mantissa::log(m);
        const uint32_t du = at.uStep(k), dv = at.vStep(k);
        u = kUFalls ? u - du : u + du;
        v = kVFalls ? v - dv : v + dv;
        m -= d1;
        if (Mantissa::lostLeadingOne(m)) [[unlikely]] {
          m <<= 1;
          d1 <<= 1;
          d2 <<= 1;
          at.drop();
        }
        d1 -= d2;
        pen.put(i, u, v);
      });
    };
    if (staysInTable(s))
      run.template operator()<false>();
    else
      run.template operator()<true>();
  });
}

// The ten entries of a group: log-stepped entries by direction + 2 (v
// falls) + 4 (u falls), then the two linear ones.
template <class F, class Mantissa, Jitter kLinearJitter>
constexpr KvSpanGroup groupOf() {
  return {{
      logRoutine<F, Mantissa, false, false, false>,
      logRoutine<F, Mantissa, true, false, false>,
      logRoutine<F, Mantissa, false, false, true>,
      logRoutine<F, Mantissa, true, false, true>,
      logRoutine<F, Mantissa, false, true, false>,
      logRoutine<F, Mantissa, true, true, false>,
      logRoutine<F, Mantissa, false, true, true>,
      logRoutine<F, Mantissa, true, true, true>,
      linearRoutine<F, kLinearJitter, false>,
      linearRoutine<F, kLinearJitter, true>,
  }};
}

// The jitter of the filtered groups' linear entries: the painter groups
// give the dither byte to u, the depth-tested ones (like every log-stepped
// entry) to v.
template <class F>
constexpr Jitter linearJitter() {
  if constexpr (!F::kFiltered)
    return Jitter::kNone;
  else if constexpr (F::kTested)
    return Jitter::kDitherToV;
  else
    return Jitter::kDitherToU;
}

template <class F>
constexpr KvSpanGroup spanGroup() {
  return groupOf<F, GroupMantissa, linearJitter<F>()>();
}
template <class F>
constexpr KvSpanGroup translucentGroup() {
  return groupOf<F, TranslucentMantissa, Jitter::kNone>();
}

// ---------------------------------------------------------------------------
// Drivers
// ---------------------------------------------------------------------------

// The log-stepped set-up's single-precision values: the denominator at the
// first pixel, its first difference (as a positive value) and its second
// difference, and each coordinate's numerator of the step K / F.
struct LogValues {
  float denominator, firstDifference, secondDifference;
  float u, v;
};

// A positive single-precision value's base-2 logarithm in 8.8: its unbiased
// exponent and the log table's entry for the top 8 bits of its mantissa.
inline int32_t logOf(uint32_t bits, const uint8_t* table) {
  return 256 * (int32_t((bits >> 23) & 0xFF) - 127) + table[256 + ((bits & 0x7FFFFFu) >> 15)];
}
inline int32_t exponentOf(uint32_t bits) { return int32_t((bits >> 23) & 0xFF) - 127; }
// A value's mantissa with its leading one at bit 31.
inline uint32_t mantissaOf(uint32_t bits) { return (bits | 0xFF800000u) << 8; }

// The log state of a span from its values; exponents are relative to the
// denominator's, which kMaskExponent reduces to its low 8 bits.
template <bool kMaskExponent>
inline void startLog(KvPerspectiveSpan& span, const LogValues& values) {
  const uint32_t f = std::bit_cast<uint32_t>(values.denominator);
  int32_t e = exponentOf(f);
  if constexpr (kMaskExponent) e &= 0xFF;
  const auto aligned = [e](float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t shift = uint32_t(e - exponentOf(bits));
    return shift > 31 ? 0u : mantissaOf(bits) >> shift;
  };
  const uint8_t* table = kvLogTables.log;
  span.denominator = mantissaOf(f);
  span.firstDifference = aligned(values.firstDifference);
  span.secondDifference = aligned(values.secondDifference);
  span.uPosition = 2048 - logOf(std::bit_cast<uint32_t>(values.u), table) + 256 * e;
  span.vPosition = 2048 - logOf(std::bit_cast<uint32_t>(values.v), table) + 256 * e;
}

// The span groups' rules (one policy per driver: which values advance).
template <bool kLight, bool kDepth, bool kDither>
struct GroupRules {
  static constexpr bool kAdvanceLight = kLight;
  static constexpr bool kAdvanceDepth = kDepth;  // and the depth row
  static constexpr bool kAdvanceDither = kDither;
  // Linear entries take the texel of the next pixel position.
  static constexpr bool kStepBeforePixel = true;

  // The exact coordinate at an edge: unsigned 32-by-16 division by the
  // weight's high half (1 when that is 0).
  static uint32_t edgeCoordinate(uint32_t numerator, uint32_t weight, int32_t shift) {
    uint32_t divisor = weight >> 16;
    if (divisor == 0) divisor = 1;
    return (numerator / divisor) << (shift & 31);
  }
  // Log-stepped when the weight falls by 2^23 or more along the span.
  static bool logStepped(uint32_t start, uint32_t end) { return int32_t(start - end) >= (1 << 23); }

  // F_0 = nS (nS - D), G_0 = 2D (nS - D) and H = 2D^2 for the denominator
  // F_k = (nS - Dk)(nS - D(k + 1)) of the weight falling linearly from S to
  // E over n pixels; K = dc n S E for each coordinate.
  static void startLog(KvPerspectiveSpan& span, int32_t n, uint32_t s, uint32_t e, uint32_t du,
                       uint32_t dv) {
    const double ns = double(n) * double(s), d = double(int32_t(s - e));
    LogValues values;
    values.denominator = float(ns * ns - d * ns);
    values.firstDifference = float(2.0 * d * ns - 2.0 * d * d);
    values.secondDifference = float(2.0 * d * d);
    values.u = float(double(du) * double(n) * double(s) * double(e));
    values.v = float(double(dv) * double(n) * double(s) * double(e));
    ::startLog<false>(span, values);
  }
};

// The translucent loops' rules.
template <bool kLight, bool kDepth>
struct TranslucentRules {
  static constexpr bool kAdvanceLight = kLight;
  static constexpr bool kAdvanceDepth = kDepth;
  static constexpr bool kAdvanceDither = true;
  // Linear spans start at the start values.
  static constexpr bool kStepBeforePixel = false;

  // Signed division by the weight's high half, at least 1.
  static uint32_t edgeCoordinate(uint32_t numerator, uint32_t weight, int32_t shift) {
    const int32_t divisor = std::max(int32_t(weight >> 16), 1);
    return uint32_t(int32_t(numerator) / divisor) << (shift & 31);
  }
  // Linear when the weight rises along the span or its two ends agree in
  // their top ten bits.
  static bool logStepped(uint32_t start, uint32_t end) {
    return !(int32_t(end - start) > 0 || ((start ^ end) & 0xFFC00000u) == 0);
  }

  // With W(k) = Ws - Dk/n: C0 = n^2 W(0) W(1) = A^2 + B, its first
  // difference E = 2B + T and second difference T, each stored in single
  // precision; G = dc x We x A for each coordinate.
  static void startLog(KvPerspectiveSpan& span, int32_t n, uint32_t s, uint32_t e, uint32_t du,
                       uint32_t dv) {
    const int32_t d = int32_t(s - e);
    const float a = float(double(n) * double(s));
    const float b = float(-double(d) * double(a));
    const float t = float(2.0 * double(d) * double(float(d)));
    const float c0 = float(double(a) * double(a) + double(b));
    const float first = float(2.0 * double(b) + double(t));
    const float f = float(double(e) * double(a));
    LogValues values;
    values.denominator = c0;
    values.firstDifference = -first;
    values.secondDifference = t;
    values.u = float(double(float(du)) * double(f));
    values.v = float(double(float(dv)) * double(f));
    ::startLog<true>(span, values);
  }
};

// One edge's perspective values, walked in locals.
struct Edge {
  uint32_t weight, weightStep;
  uint32_t u, uStep, v, vStep;
  int32_t shift;

  Edge(const KvSpanState* s, const KvPerspectiveEdgeFields& f)
      : weight(s->*f.weight),
        weightStep(s->*f.weightStep),
        u(s->*f.uNumerator),
        uStep(s->*f.uNumeratorStep),
        v(s->*f.vNumerator),
        vStep(s->*f.vNumeratorStep),
        shift(s->*f.shift) {}
  void advance() {
    weight += weightStep;
    u += uStep;
    v += vStep;
  }
  void store(KvSpanState* s, const KvPerspectiveEdgeFields& f) const {
    s->*f.weight = weight;
    s->*f.uNumerator = u;
    s->*f.vNumerator = v;
  }
};

// The coordinate change from one end of a span to the other, as the log
// path takes it: its size (at least 1) and whether it falls.
inline uint32_t changeOf(uint32_t from, uint32_t to, bool& falls) {
  const int32_t d = int32_t(to - from);
  falls = d < 0;
  return d == 0 ? 1u : falls ? uint32_t(0) - uint32_t(d) : uint32_t(d);
}

// The linear step of an accumulator over n pixels.
inline uint32_t linearStep(uint32_t from, uint32_t to, int32_t n) {
  return uint32_t(int32_t((to - from) << 8) / n) << 8;
}

// Draws the state's lines with the routines of group: per line the exact
// coordinates at both ends, the path and the entry.
template <class Rules>
void runLines(KvSpanState* s, const KvSpanGroup& group) {
  KvPerspectiveSpan span;
  span.texels = s->texelBase;
  span.shade = s->shadeRow;
  span.opacity = s->opacity;
  span.lightStep = s->firstPixelStep;
  span.depthStep = s->depthPixelStep;
  const uint32_t direction = s->direction;
  const uint32_t* column = direction ? kvDitherTables.columnReversed : kvDitherTables.column;
  // Without the exponent table every span is interpolated linearly.
  const bool logTables = kvLogTables.exponent != nullptr;

  Edge left(s, kKvLeftEdgeFields), right(s, kKvRightEdgeFields);
  uint32_t leftX = s->leftX, rightX = s->rightX;
  const uint32_t leftStep = s->leftStep, rightStep = s->rightStep;
  uint8_t* row = s->rowAddress;
  const int32_t pitch = s->rowPitch;
  // An address only: a painter group's depth row is advanced, never read.
  uintptr_t depthRow = reinterpret_cast<uintptr_t>(s->depthRowAddress);
  const intptr_t depthPitch = s->depthPitch;
  uint32_t rowDither = s->rowDither;
  uint32_t light = s->firstValue, depth = s->depth;
  const uint32_t lightStep = s->firstLineStep, depthStep = s->depthLineStep;

  int32_t lines = s->lineCount;
  while (lines-- > 0) {
    if constexpr (Rules::kAdvanceLight) light += lightStep;
    if constexpr (Rules::kAdvanceDepth) depth += depthStep;
    right.advance();
    left.advance();
    const uint32_t ur = Rules::edgeCoordinate(right.u, right.weight, right.shift);
    const uint32_t vr = Rules::edgeCoordinate(right.v, right.weight, right.shift);
    const uint32_t ul = Rules::edgeCoordinate(left.u, left.weight, left.shift);
    const uint32_t vl = Rules::edgeCoordinate(left.v, left.weight, left.shift);
    rightX += rightStep;
    leftX += leftStep;
    const int32_t xl = KvFixedInteger(leftX), xr = KvFixedInteger(rightX);
    const int32_t n = xr - xl;
    if (n > 0) {
      const uint32_t su = direction ? ur : ul, sv = direction ? vr : vl;
      const uint32_t eu = direction ? ul : ur, ev = direction ? vl : vr;
      const uint32_t sw = direction ? right.weight : left.weight;
      const uint32_t ew = direction ? left.weight : right.weight;
      span.u = su << 16;
      span.v = sv << 16;
      int32_t entry;
      if (logTables && Rules::logStepped(sw, ew)) {
        bool uFalls, vFalls;
        const uint32_t du = changeOf(su, eu, uFalls), dv = changeOf(sv, ev, vFalls);
        Rules::startLog(span, n, sw, ew, du, dv);
        entry = int32_t(direction) + (vFalls ? kKvSpanVFalls : 0) + (uFalls ? kKvSpanUFalls : 0);
      } else {
        span.uStep = linearStep(su, eu, n);
        span.vStep = linearStep(sv, ev, n);
        if constexpr (Rules::kStepBeforePixel) span.u += span.uStep, span.v += span.vStep;
        entry = direction ? kKvSpanLinearRightToLeft : kKvSpanLinearLeftToRight;
      }
      const int32_t at = direction ? xl : xr;
      span.count = n;
      span.base = row + at;
      span.depthBase = reinterpret_cast<uint16_t*>(depthRow + uintptr_t(intptr_t(at) * 2));
      span.dither = KvStartSpanDither(column, direction ? xr : xl, rowDither);
      span.light = light;
      span.depth = depth;
      group.entry[entry](&span);
    }
    row += pitch;
    if constexpr (Rules::kAdvanceDepth) depthRow += uintptr_t(depthPitch);
    if constexpr (Rules::kAdvanceDither) rowDither = KvStepDither(rowDither);
  }

  s->lineCount = lines;
  s->leftX = leftX;
  s->rightX = rightX;
  left.store(s, kKvLeftEdgeFields);
  right.store(s, kKvRightEdgeFields);
  s->rowAddress = row;
  if constexpr (Rules::kAdvanceLight) s->firstValue = light;
  if constexpr (Rules::kAdvanceDepth) {
    s->depth = depth;
    s->depthRowAddress = reinterpret_cast<uint16_t*>(depthRow);
  }
  if constexpr (Rules::kAdvanceDither) s->rowDither = rowDither;
}

}  // namespace

// ---------------------------------------------------------------------------
// The group table and its entries
// ---------------------------------------------------------------------------

const KvSpanGroupTable kKvSpanGroupTable = {
    {
        spanGroup<Family<L::kVertex, false, false, D::kNearerOrEqual>>(),
        spanGroup<Family<L::kVertex, false, false, D::kNone>>(),
        spanGroup<Family<L::kFacet, false, true, D::kNone>>(),
        spanGroup<Family<L::kUnlit, false, true, D::kNone>>(),
        spanGroup<Family<L::kFacet, false, true, D::kNearerOrEqual>>(),
        spanGroup<Family<L::kUnlit, false, true, D::kNearerOrEqual>>(),
    },
    {
        spanGroup<Family<L::kUnlit, false, false, D::kNone>>(),
        spanGroup<Family<L::kUnlit, false, false, D::kNearerOrEqual>>(),
        spanGroup<Family<L::kFacet, false, false, D::kNone>>(),
        spanGroup<Family<L::kFacet, false, false, D::kNearerOrEqual>>(),
    },
};

void KvRunSpanGroup(KvSpanState* s, const KvSpanGroup* group) {
  runLines<GroupRules<true, true, true>>(s, *group);
}
void KvRunPlainSpanGroup(KvSpanState* s, const KvSpanGroup* group) {
  runLines<GroupRules<false, false, false>>(s, *group);
}
void KvRunPlainSpanGroupZ(KvSpanState* s, const KvSpanGroup* group) {
  runLines<GroupRules<false, true, false>>(s, *group);
}

void KvSpanGroupVertexLitZ(KvSpanState* s) {
  KvRunSpanGroup(s, &kKvSpanGroupTable.first[kKvGroupVertexLitZ]);
}
void KvSpanGroupVertexLit(KvSpanState* s) {
  KvRunSpanGroup(s, &kKvSpanGroupTable.first[kKvGroupVertexLit]);
}
void KvSpanGroupFilteredFacetLit(KvSpanState* s) {
  KvRunSpanGroup(s, &kKvSpanGroupTable.first[kKvGroupFilteredFacetLit]);
}
void KvSpanGroupFilteredUnlit(KvSpanState* s) {
  KvRunSpanGroup(s, &kKvSpanGroupTable.first[kKvGroupFilteredUnlit]);
}
void KvSpanGroupFilteredFacetLitZ(KvSpanState* s) {
  KvRunSpanGroup(s, &kKvSpanGroupTable.first[kKvGroupFilteredFacetLitZ]);
}
void KvSpanGroupFilteredUnlitZ(KvSpanState* s) {
  KvRunSpanGroup(s, &kKvSpanGroupTable.first[kKvGroupFilteredUnlitZ]);
}
void KvSpanGroupUnlit(KvSpanState* s) {
  KvRunPlainSpanGroup(s, &kKvSpanGroupTable.second[kKvGroupUnlit]);
}
void KvSpanGroupUnlitZ(KvSpanState* s) {
  KvRunPlainSpanGroupZ(s, &kKvSpanGroupTable.second[kKvGroupUnlitZ]);
}
void KvSpanGroupFacetLit(KvSpanState* s) {
  KvRunPlainSpanGroup(s, &kKvSpanGroupTable.second[kKvGroupFacetLit]);
}
void KvSpanGroupFacetLitZ(KvSpanState* s) {
  KvRunPlainSpanGroupZ(s, &kKvSpanGroupTable.second[kKvGroupFacetLitZ]);
}

// ---------------------------------------------------------------------------
// Translucent perspective loops
// ---------------------------------------------------------------------------

namespace {

template <L kLight, D kDepth>
void translucentLoop(KvSpanState* s) {
  using F = Family<kLight, true, false, kDepth>;
  static constexpr KvSpanGroup kRoutines = translucentGroup<F>();
  runLines<TranslucentRules<kLight == L::kVertex, kDepth != D::kNone>>(s, kRoutines);
}

}  // namespace

void KvSpanTranslucentVertexLitPerspective(KvSpanState* s) {
  translucentLoop<L::kVertex, D::kNone>(s);
}
void KvSpanTranslucentVertexLitPerspectiveZ(KvSpanState* s) {
  translucentLoop<L::kVertex, D::kNearer>(s);
}
void KvSpanTranslucentUnlitPerspective(KvSpanState* s) { translucentLoop<L::kUnlit, D::kNone>(s); }
void KvSpanTranslucentUnlitPerspectiveZ(KvSpanState* s) {
  translucentLoop<L::kUnlit, D::kNearer>(s);
}
void KvSpanTranslucentFacetLitPerspective(KvSpanState* s) {
  translucentLoop<L::kFacet, D::kNone>(s);
}
void KvSpanTranslucentFacetLitPerspectiveZ(KvSpanState* s) {
  translucentLoop<L::kFacet, D::kNearer>(s);
}
