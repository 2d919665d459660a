// Affine textured triangles: opaque, translucent (a stipple of the dither
// byte against the material's opacity) and filtered (each texel fetched at a
// point jittered by the dither byte), unlit, facet-lit and vertex-lit, each
// as a painter and a depth-tested routine. The set-ups are the shared affine
// set-up (affine.h) with the packed texture coordinates, the light level and
// the depth as its values.
#include "engine/raster/affine.h"
#include "engine/raster/tables.h"
#include "engine/raster/textured.h"

// ---------------------------------------------------------------------------
// Set-up parts
// ---------------------------------------------------------------------------

namespace {

// Every family: the texture's current frame.
struct TexelPart : KvSetUpPart {
  const uint8_t* texels;
  explicit TexelPart(const KvPolygon* p) : texels(p->material->texture->texels) {}
  void begin(KvSpanState& s, int32_t) const { s.texelBase = texels; }
};

// Facet-lit families: the shade row of the polygon's integer light level,
// from the shade table in force now. A level outside 0..31 is held to the
// table's rows rather than reading past them.
struct FacetShadePart : KvSetUpPart {
  int32_t level;
  explicit FacetShadePart(const KvPolygon* p) : level(KvFixedInteger(uint32_t(p->colour[0]))) {}
  void begin(KvSpanState& s, int32_t) const { s.shadeRow = KvShadeRow(kvShadeTable, level); }
};

// Vertex-lit families: the whole shade table in force now; the span picks
// the row per pixel.
struct VertexShadePart : KvSetUpPart {
  void begin(KvSpanState& s, int32_t) const { s.shadeRow = kvShadeTable->bytes; }
};

// Every family's set-up: the texture and its coordinates, then the family's
// own parts.
template <void (*Span)(KvSpanState*), class... Parts>
inline void setUp(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c, const Parts&... parts) {
  KvSetUpAffineTriangle<Span>(a, b, c, TexelPart(p), KvPackedUvChannel(), parts...);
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
  setUp<KvSpanFacetLit>(p, a, b, c, FacetShadePart(p));
}
void KvDrawFacetLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFacetLitZ>(p, a, b, c, FacetShadePart(p), KvDepthChannel());
}
void KvDrawVertexLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanVertexLit>(p, a, b, c, VertexShadePart(), KvLightChannel(), KvRowDitherPart());
}
void KvDrawVertexLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanVertexLitZ>(p, a, b, c, VertexShadePart(), KvLightChannel(), KvRowDitherPart(),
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
  setUp<KvSpanTranslucentFacetLit>(p, a, b, c, FacetShadePart(p), KvOpacityPart(p->material),
                                   KvRowDitherPart());
}
void KvDrawTranslucentFacetLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentFacetLitZ>(p, a, b, c, FacetShadePart(p), KvOpacityPart(p->material),
                                    KvRowDitherPart(), KvDepthChannel());
}
void KvDrawTranslucentVertexLitTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentVertexLit>(p, a, b, c, VertexShadePart(), KvLightChannel(),
                                    KvOpacityPart(p->material), KvRowDitherPart());
}
void KvDrawTranslucentVertexLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanTranslucentVertexLitZ>(p, a, b, c, VertexShadePart(), KvLightChannel(),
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
  setUp<KvSpanFilteredFacetLit>(p, a, b, c, FacetShadePart(p), KvRowDitherPart());
}
void KvDrawFilteredFacetLitTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanFilteredFacetLitZ>(p, a, b, c, FacetShadePart(p), KvRowDitherPart(),
                                 KvDepthChannel());
}

// ---------------------------------------------------------------------------
// Span loops
// ---------------------------------------------------------------------------

namespace {

enum class Lighting { kUnlit, kFacet, kVertex };
enum class DepthTest { kNone, kNearerOrEqual, kNearer };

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

// The sixteen span loops are one walk over the lines, specialised by
// family. Fields are copied into locals for the walk: the pixel stores go
// through a byte pointer, which could otherwise alias the state and force
// reloads.
template <Lighting kLight, bool kTranslucent, bool kFiltered, DepthTest kDepth>
struct TexturedSpans {
  static constexpr bool kVertexLit = kLight == Lighting::kVertex;
  static constexpr bool kTested = kDepth != DepthTest::kNone;
  static constexpr bool kDither = kVertexLit || kTranslucent || kFiltered;

  // What a line writes: the running coordinates, light and depth with their
  // pixel steps, and the line's constants.
  template <bool kClamp>
  struct Pen {
    uint8_t* row;
    uint16_t* depthRow;
    const uint8_t* texels;
    const uint8_t* shade;
    uint32_t uv, uvStep;
    uint32_t light, lightStep;
    uint32_t depth, depthStep;
    uint32_t opacity;

    // The colour of texel t with dither byte b. Vertex-lit: the shade row of
    // the integer part of the level plus b/256; with kClamp the row is held
    // to the table's 32 rows.
    inline uint8_t colour(uint8_t t, uint32_t b) const {
      if constexpr (kLight == Lighting::kUnlit) {
        return t;
      } else if constexpr (kLight == Lighting::kFacet) {
        return shade[t];
      } else if constexpr (kClamp) {
        int32_t level = int32_t(light + b) >> 8;
        level = level < 0 ? 0 : level > kKvLightLevels - 1 ? kKvLightLevels - 1 : level;
        return shade[uint32_t(level) * 256 + t];
      } else {
        return shade[((light + b) & 0xFF00u) + t];
      }
    }

    // Pixel x with dither byte b and its filter offset. Every visited pixel
    // advances the coordinates, light and depth, written or not; a texel 0
    // writes neither the pixel nor its depth.
    inline void put(int32_t x, uint32_t b, uint32_t jitter) {
      bool write = true;
      if constexpr (kTranslucent) write = b < opacity;
      uint16_t z = 0;
      if constexpr (kTested) {
        z = uint16_t(depth >> 16);
        const uint16_t stored = depthRow[x];
        write = write && (kDepth == DepthTest::kNearer ? stored < z : stored <= z);
      }
      const uint8_t t = texels[KvPackedTexelOffset(kFiltered ? uv + jitter : uv)];
      if (write && t != 0) {
        if constexpr (kTested) depthRow[x] = z;
        row[x] = colour(t, b);
      }
      uv = KvAddPacked(uv, uvStep);
      if constexpr (kVertexLit) light += lightStep;
      if constexpr (kTested) depth += depthStep;
    }
  };

  // The pixels xl .. xr - 1 of one line, left to right, the first with the
  // dither word given. The dither step is d XOR (d >> 6); eight steps give
  // d XOR (d >> 48), which is d in 32 bits, so the bytes of a line repeat
  // every eight pixels: a longer line works them and their filter offsets
  // out once.
  template <bool kClamp>
  static void pixels(Pen<kClamp> pen, int32_t xl, int32_t xr, uint32_t dither) {
    if constexpr (kDither) {
      if (xr - xl < 8) {
        for (int32_t x = xl; x < xr; x++, dither = KvStepDither(dither)) {
          const uint32_t b = dither & 0xFF;
          pen.put(x, b, kFiltered ? FilterJitter(b) : 0);
        }
        return;
      }
      uint32_t bytes[8];
      uint32_t jitters[8] = {};
      for (int32_t k = 0; k < 8; k++) {
        bytes[k] = dither & 0xFF;
        if constexpr (kFiltered) jitters[k] = FilterJitter(bytes[k]);
        dither = KvStepDither(dither);
      }
      int32_t x = xl;
      for (; xr - x >= 8; x += 8)
        for (int32_t k = 0; k < 8; k++) pen.put(x + k, bytes[k], jitters[k]);
      for (int32_t k = 0; x < xr; x++, k++) pen.put(x, bytes[k], jitters[k]);
    } else {
      // Unrolled, so that the loop's own branch does not take the ports
      // that the texel offset's shift and the transparency test need.
#pragma GCC unroll 4
      for (int32_t x = xl; x < xr; x++) pen.put(x, 0, 0);
    }
  }

  static void walk(KvSpanState* s) {
    uint32_t leftX = s->leftX, rightX = s->rightX;
    const uint32_t leftStep = s->leftStep, rightStep = s->rightStep;
    uint8_t* row = s->rowAddress;
    const int32_t pitch = s->rowPitch;
    const uint8_t* texels = s->texelBase;
    const uint8_t* shade = s->shadeRow;
    uint32_t uv = s->firstValue;
    const uint32_t uvLineStep = s->firstLineStep, uvPixelStep = s->firstPixelStep;
    uint32_t light = s->secondValue;
    const uint32_t lightLineStep = s->secondLineStep, lightPixelStep = s->secondPixelStep;
    const uint32_t opacity = s->opacity;
    uint32_t rowDither = s->rowDither;
    const uint32_t* column = kvDitherTables.column;
    uint32_t depth = s->depth;
    const uint32_t depthLineStep = s->depthLineStep, depthPixelStep = s->depthPixelStep;
    uint8_t* depthRow = reinterpret_cast<uint8_t*>(s->depthRowAddress);
    const int32_t depthPitch = s->depthPitch;

    for (int32_t n = s->lineCount; n > 0; n--) {
      leftX += leftStep;
      rightX += rightStep;
      uv = KvAddPacked(uv, uvLineStep);
      if constexpr (kVertexLit) light += lightLineStep;
      if constexpr (kTested) depth += depthLineStep;
      const int32_t xl = KvFixedInteger(leftX), xr = KvFixedInteger(rightX);
      if (xl < xr) {
        const uint32_t dither = kDither ? KvStartSpanDither(column, xl, rowDither) : 0;
        auto* cells = reinterpret_cast<uint16_t*>(depthRow);
        // A level interpolated past 0..31 at a span's end would address a
        // row outside the shade table: such a span holds its rows to the
        // table, pixel by pixel; every other span keeps the plain lookup.
        if (kVertexLit &&
            !KvSpanStaysWithin(light, lightPixelStep, xr - xl, 0, kKvShadeTableBytes - 1))
          pixels(Pen<true>{row, cells, texels, shade, uv, uvPixelStep, light, lightPixelStep, depth,
                           depthPixelStep, opacity},
                 xl, xr, dither);
        else
          pixels(Pen<false>{row, cells, texels, shade, uv, uvPixelStep, light, lightPixelStep,
                            depth, depthPixelStep, opacity},
                 xl, xr, dither);
      }
      row += pitch;
      if constexpr (kTested) depthRow += depthPitch;
      if constexpr (kDither) rowDither = KvStepDither(rowDither);
    }

    s->leftX = leftX;
    s->rightX = rightX;
    s->lineCount = 0;
    s->rowAddress = row;
    s->firstValue = uv;
    if constexpr (kVertexLit) s->secondValue = light;
    if constexpr (kDither) s->rowDither = rowDither;
    if constexpr (kTested) {
      s->depth = depth;
      s->depthRowAddress = reinterpret_cast<uint16_t*>(depthRow);
    }
  }
};

using L = Lighting;
using D = DepthTest;

}  // namespace

void KvSpanUnlit(KvSpanState* s) { TexturedSpans<L::kUnlit, false, false, D::kNone>::walk(s); }
void KvSpanUnlitZ(KvSpanState* s) {
  TexturedSpans<L::kUnlit, false, false, D::kNearerOrEqual>::walk(s);
}
void KvSpanFacetLit(KvSpanState* s) { TexturedSpans<L::kFacet, false, false, D::kNone>::walk(s); }
void KvSpanFacetLitZ(KvSpanState* s) {
  TexturedSpans<L::kFacet, false, false, D::kNearerOrEqual>::walk(s);
}
void KvSpanVertexLit(KvSpanState* s) {
  TexturedSpans<L::kVertex, false, false, D::kNone>::walk(s);
}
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
