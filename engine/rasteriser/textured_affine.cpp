// Affine textured triangles: opaque, translucent (a stipple of the dither
// byte against the material's opacity) and filtered (each texel fetched at a
// point jittered by the dither byte), unlit, facet-lit and vertex-lit, each
// as a painter and a depth-tested routine. The set-ups are the shared affine
// set-up (affine.h) with the packed texture coordinates, the light level and
// the depth as its values.
#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/tables.h"
#include "engine/rasteriser/textured.h"

namespace {

// Every family's set-up: the texture and its coordinates, then the family's
// own parts.
template <void (*Span)(KvSpanState*), class... Parts>
inline void setUp(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c, const Parts&... parts) {
  KvSetUpAffineTriangle<Span>(a, b, c, KvTexelPart(p), KvPackedUvChannel(), parts...);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-ups
// ---------------------------------------------------------------------------

void KvDrawUnlitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanUnlit>(p, a, b, c);
}
void KvDrawUnlitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanUnlitZ>(p, a, b, c, KvDepthChannel());
}
void KvDrawFacetLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFacetLit>(p, a, b, c, KvFacetShadePart(p));
}
void KvDrawFacetLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFacetLitZ>(p, a, b, c, KvFacetShadePart(p), KvDepthChannel());
}
void KvDrawVertexLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanVertexLit>(p, a, b, c, KvVertexShadePart(), KvLightChannel(), KvRowDitherPart());
}
void KvDrawVertexLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanVertexLitZ>(p, a, b, c, KvVertexShadePart(), KvLightChannel(), KvRowDitherPart(),
                          KvDepthChannel());
}

void KvDrawTranslucentUnlitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentUnlit>(p, a, b, c, KvOpacityPart(p->material), KvRowDitherPart());
}
void KvDrawTranslucentUnlitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentUnlitZ>(p, a, b, c, KvOpacityPart(p->material), KvRowDitherPart(),
                                 KvDepthChannel());
}
void KvDrawTranslucentFacetLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentFacetLit>(p, a, b, c, KvFacetShadePart(p), KvOpacityPart(p->material),
                                   KvRowDitherPart());
}
void KvDrawTranslucentFacetLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentFacetLitZ>(p, a, b, c, KvFacetShadePart(p), KvOpacityPart(p->material),
                                    KvRowDitherPart(), KvDepthChannel());
}
void KvDrawTranslucentVertexLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentVertexLit>(p, a, b, c, KvVertexShadePart(), KvLightChannel(),
                                    KvOpacityPart(p->material), KvRowDitherPart());
}
void KvDrawTranslucentVertexLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentVertexLitZ>(p, a, b, c, KvVertexShadePart(), KvLightChannel(),
                                     KvOpacityPart(p->material), KvRowDitherPart(),
                                     KvDepthChannel());
}

void KvDrawFilteredUnlitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFilteredUnlit>(p, a, b, c, KvRowDitherPart());
}
void KvDrawFilteredUnlitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFilteredUnlitZ>(p, a, b, c, KvRowDitherPart(), KvDepthChannel());
}
void KvDrawFilteredFacetLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFilteredFacetLit>(p, a, b, c, KvFacetShadePart(p), KvRowDitherPart());
}
void KvDrawFilteredFacetLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFilteredFacetLitZ>(p, a, b, c, KvFacetShadePart(p), KvRowDitherPart(),
                                 KvDepthChannel());
}

// ---------------------------------------------------------------------------
// Span loops
// ---------------------------------------------------------------------------

namespace {

using L = KvLighting;
using D = KvDepthTest;

// The filtered families' sampling offset of dither byte b, in 1/256 texel,
// as a packed addend: u moves by b read as a signed byte (-128..127), v by
// that value with its low byte XORed with 0xAA (0..255 for b below 128,
// -256..-1 from 128 on). Each offset is reduced to its field's 15 bits; the
// sum of a field and its offset stays below 2^16, so it carries into no
// other field, and the texel offset reads only the sum's integer bits.
constexpr uint32_t FilterJitter(uint32_t b) {
  const uint32_t ju = uint32_t(int32_t(int8_t(uint8_t(b))));
  const uint32_t jv = ju ^ 0xAAu;
  return (ju & 0x7FFFu) | ((jv & 0x7FFFu) << 16);
}

// The sixteen span loops are the shared line walk, specialised by family.
template <L kLight, bool kTranslucent, bool kFiltered, D kDepth>
struct TexturedSpans {
  static constexpr bool kVertexLit = kLight == L::kVertex;
  static constexpr bool kTested = kDepth != D::kNone;
  static constexpr bool kDither = kVertexLit || kTranslucent || kFiltered;
  // Accumulators of the loops without dither.
  static constexpr ptrdiff_t kLanes = 8;

  // What a line writes: the running coordinates, light and depth with their
  // pixel steps, and the line's constants.
  template <bool kClamp>
  struct Pen {
    uint8_t* row;
    uint16_t* depthRow;
    const uint8_t* texels;
    const uint8_t* shade;
    uint32_t light, lightStep;
    uint32_t depth, depthStep;
    uint32_t opacity;

    // Pixel x at the packed coordinates uv with dither byte b and its filter
    // offset. Every visited pixel advances the light and depth, written or
    // not (the caller steps the coordinates); a texel 0 writes neither the
    // pixel nor its depth.
    inline void put(ptrdiff_t x, uint32_t uv, uint32_t b, uint32_t jitter) {
      bool write = true;
      if constexpr (kTranslucent) write = b < opacity;
      uint16_t z = 0;
      if constexpr (kTested) {
        z = uint16_t(depth >> 16);
        const uint16_t stored = depthRow[x];
        write = write && (kDepth == D::kNearer ? stored < z : stored <= z);
      }
      const uint8_t t = texels[KvPackedTexelOffset(kFiltered ? uv + jitter : uv)];
      if (write && t != 0) {
        if constexpr (kTested) depthRow[x] = z;
        row[x] = KvTexelColour<kLight, kClamp>(shade, light, t, b);
      }
      if constexpr (kVertexLit) light += lightStep;
      if constexpr (kTested) depth += depthStep;
    }
  };

  // One call's values: the packed coordinates, light and depth with their
  // steps, and the triangle's constants.
  struct Line {
    uint32_t uv, uvLineStep, uvPixelStep;
    uint32_t light, lightLineStep, lightPixelStep;
    uint32_t depth, depthLineStep, depthPixelStep;
    uint32_t opacity;
    const uint8_t* texels;
    const uint8_t* shade;

    explicit Line(const KvSpanState* s)
        : uv(s->firstValue),
          uvLineStep(s->firstLineStep),
          uvPixelStep(s->firstPixelStep),
          light(s->secondValue),
          lightLineStep(s->secondLineStep),
          lightPixelStep(s->secondPixelStep),
          depth(s->depth),
          depthLineStep(s->depthLineStep),
          depthPixelStep(s->depthPixelStep),
          opacity(s->opacity),
          texels(s->texelBase),
          shade(s->shadeRow) {}

    void advance() {
      uv = KvAddPacked(uv, uvLineStep);
      if constexpr (kVertexLit) light += lightLineStep;
      if constexpr (kTested) depth += depthLineStep;
    }

    // A long span without dither: eight accumulators a pixel apart, each
    // stepping eight pixels at a time, so that no pixel's add and mask waits
    // for the previous pixel's. Packed addition is addition of each field
    // modulo 2^15, so eight steps at once land where eight single steps do.
    // Kept out of line: its accumulators would crowd the line walk's
    // registers. The pen is its own copy, so that the pixel stores cannot
    // alias what it holds.
    template <class P>
    [[gnu::noinline]] static void longRun(P pen, ptrdiff_t x, ptrdiff_t end, uint32_t at,
                                          uint32_t step) {
      const uint32_t step2 = KvAddPacked(step, step), step4 = KvAddPacked(step2, step2);
      const uint32_t stride = KvAddPacked(step4, step4);
      uint32_t lane[kLanes];
      lane[0] = at;
      lane[1] = KvAddPacked(at, step);
      lane[2] = KvAddPacked(at, step2);
      lane[3] = KvAddPacked(lane[1], step2);
      for (ptrdiff_t i = 4; i < kLanes; i++) lane[i] = KvAddPacked(lane[i - 4], step4);
      for (; end - x >= kLanes; x += kLanes) {
#pragma GCC unroll 8
        for (ptrdiff_t i = 0; i < kLanes; i++) pen.put(x + i, lane[i], 0, 0);
#pragma GCC unroll 8
        for (ptrdiff_t i = 0; i < kLanes; i++) lane[i] = KvAddPacked(lane[i], stride);
      }
      for (at = lane[0]; x < end; x++, at = KvAddPacked(at, step)) pen.put(x, at, 0, 0);
    }

    template <bool kClamp>
    void pixels(uint8_t* row, uint16_t* depthRow, int32_t xl, int32_t xr, uint32_t dither) const {
      Pen<kClamp> pen{row,   depthRow,       texels, shade, light, lightPixelStep,
                      depth, depthPixelStep, opacity};
      uint32_t at = uv;
      const uint32_t step = uvPixelStep;
      if constexpr (kDither) {
        // The cell of a dither byte: the filtered families' sampling offset
        // (they read nothing else of it), the others' byte itself.
        KvDitheredRun(
            xl, xr, dither, [](uint32_t b) { return kFiltered ? FilterJitter(b) : b; },
            [&](ptrdiff_t x, uint32_t cell) {
              pen.put(x, at, kFiltered ? 0 : cell, kFiltered ? cell : 0);
              at = KvAddPacked(at, step);
            });
      } else {
        const ptrdiff_t end = xr;
        ptrdiff_t x = xl;
        if (end - x < 4 * kLanes) {
          // Too short to repay the accumulators' set-up. Unrolled, so that
          // the loop's own branch does not take the ports that the texel
          // offset's shift and the transparency test need.
#pragma GCC unroll 4
          for (; x < end; x++, at = KvAddPacked(at, step)) pen.put(x, at, 0, 0);
          return;
        }
        longRun(pen, x, end, at, step);
      }
    }

    // A level interpolated past 0..31 at a span's end would address a row
    // outside the shade table: such a span holds its rows to the table,
    // pixel by pixel; every other span keeps the plain lookup.
    void draw(uint8_t* row, uint16_t* depthRow, int32_t xl, int32_t xr, uint32_t dither) const {
      if (kVertexLit &&
          !KvSpanStaysWithin(light, lightPixelStep, xr - xl, 0, kKvShadeTableBytes - 1))
        pixels<true>(row, depthRow, xl, xr, dither);
      else
        pixels<false>(row, depthRow, xl, xr, dither);
    }

    void finish(KvSpanState* s) const {
      s->firstValue = uv;
      if constexpr (kVertexLit) s->secondValue = light;
      if constexpr (kTested) s->depth = depth;
    }
  };

  static void walk(KvSpanState* s) {
    Line line(s);
    KvWalkSpanLines<kTested, kDither>(s, line);
  }
};

}  // namespace

void KvSpanUnlit(KvSpanState* s) { TexturedSpans<L::kUnlit, false, false, D::kNone>::walk(s); }
void KvSpanUnlitZ(KvSpanState* s) {
  TexturedSpans<L::kUnlit, false, false, D::kNearerOrEqual>::walk(s);
}
void KvSpanFacetLit(KvSpanState* s) { TexturedSpans<L::kFacet, false, false, D::kNone>::walk(s); }
void KvSpanFacetLitZ(KvSpanState* s) {
  TexturedSpans<L::kFacet, false, false, D::kNearerOrEqual>::walk(s);
}
void KvSpanVertexLit(KvSpanState* s) { TexturedSpans<L::kVertex, false, false, D::kNone>::walk(s); }
void KvSpanVertexLitZ(KvSpanState* s) {
  TexturedSpans<L::kVertex, false, false, D::kNearer>::walk(s);
}

void KvSpanTranslucentUnlit(KvSpanState* s) {
  TexturedSpans<L::kUnlit, true, false, D::kNone>::walk(s);
}
void KvSpanTranslucentUnlitZ(KvSpanState* s) {
  TexturedSpans<L::kUnlit, true, false, D::kNearer>::walk(s);
}
void KvSpanTranslucentFacetLit(KvSpanState* s) {
  TexturedSpans<L::kFacet, true, false, D::kNone>::walk(s);
}
void KvSpanTranslucentFacetLitZ(KvSpanState* s) {
  TexturedSpans<L::kFacet, true, false, D::kNearer>::walk(s);
}
void KvSpanTranslucentVertexLit(KvSpanState* s) {
  TexturedSpans<L::kVertex, true, false, D::kNone>::walk(s);
}
void KvSpanTranslucentVertexLitZ(KvSpanState* s) {
  TexturedSpans<L::kVertex, true, false, D::kNearer>::walk(s);
}

void KvSpanFilteredUnlit(KvSpanState* s) {
  TexturedSpans<L::kUnlit, false, true, D::kNone>::walk(s);
}
void KvSpanFilteredUnlitZ(KvSpanState* s) {
  TexturedSpans<L::kUnlit, false, true, D::kNearer>::walk(s);
}
void KvSpanFilteredFacetLit(KvSpanState* s) {
  TexturedSpans<L::kFacet, false, true, D::kNone>::walk(s);
}
void KvSpanFilteredFacetLitZ(KvSpanState* s) {
  TexturedSpans<L::kFacet, false, true, D::kNearer>::walk(s);
}
