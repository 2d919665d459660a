// Untextured polygons: their drivers, triangle set-ups and span loops.
#include "engine/rasteriser/untextured.h"

#include "engine/rasteriser/affine.h"
#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/fill.h"

// Draws untextured polygons in eight kinds, flat or smooth, opaque or translucent, with or without
// a depth test. A driver fans its polygon into triangles, and each triangle's set-up combines
// parts that load colour, depth, opacity and dither into a KvSpanState for its span loop. The loop
// copies that state into a Line, which the shared line walker drives, and a Pen writes the pixels
// of one line. The set-up's parts and the loop's template flags have to agree, since the loop
// reads only what the parts have put in the state.
uint8_t KvFlatRampColour(uint32_t deviceColour, int32_t light) {
  const uint32_t offset = deviceColour & 0xFFFFu;
  // A reversed ramp turns the level round before the shift floors it, so the light itself rounds
  // up. Light 10.25 becomes 20.75 and then entry 20, which holds level 11; an even ramp takes
  // entry 10.
  const int32_t level = (offset & 0x20) ? KvWrappedDifference(31 << 16, light) : light;
  return KvRampEntry(kvColourRampTable, offset, level >> 16);
}

// ---------------------------------------------------------------------------
// Set-up parts
// ---------------------------------------------------------------------------

namespace {

// Flat families: the polygon's one colour.
struct FillColourPart : KvSetUpPart {
  uint32_t colour;
  // Only the polygon's first colour is read, and the ramp lookup is done once per triangle. The
  // polygon must have a material.
  explicit FillColourPart(const KvPolygon* p)
      : colour(KvFlatRampColour(p->material->deviceColour, p->colour[0])) {}
  void begin(KvSpanState& s, const KvOrderedTriangle&) const { s.fillColour = colour; }
};

using RampValue = KvChannel<KvRampRule, &KvSpanState::firstValue, &KvSpanState::firstLineStep,
                            &KvSpanState::firstPixelStep>;

// Smooth families: the ramp value of each vertex, the ramp's page as the
// shade row and the ramp's start for the lookups' bounds.
struct RampChannel : RampValue {
  uint32_t page;
  uint32_t start;
  static KvRampRule ruleOf(uint32_t offset) {
    KvRampRule r;
    // The ramp's start moves into the high byte of an 8.8 value, leaving the low byte as the
    // fraction that the dither is added to. Offset 0x1260 gives base 0x6000, reversed because 0x20
    // is set.
    r.rampBase = (offset & 0xE0u) << 8;
    r.reversed = (offset & 0x20u) != 0;
    return r;
  }
  // The rule is worked out by a static function because the base class needs it before this
  // object's own fields exist.
  explicit RampChannel(const KvMaterial* m)
      : RampValue(ruleOf(m->deviceColour & 0xFFFFu)),
        page(m->deviceColour & 0xFF00u),
        start(m->deviceColour & 0xE0u) {}
  void begin(KvSpanState& s, const KvOrderedTriangle&) const {
    // The row is the page without the ramp's start, because the interpolated value already carries
    // the start in its high byte. Adding it here too would count it twice. The ramp table must be
    // loaded by now.
    s.shadeRow = kvColourRampTable->bytes + page;
    s.rampStart = start;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Set-ups
// ---------------------------------------------------------------------------

void KvDrawFlatTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<KvSpanFlat>(a, b, c, FillColourPart(p));
}

void KvDrawFlatTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<KvSpanFlatZ>(a, b, c, FillColourPart(p), KvDepthChannel());
}

void KvDrawSmoothTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  // The opaque smooth loop needs the row dither as well, to choose between neighbouring ramp
  // entries.
  KvSetUpAffineTriangle<KvSpanSmooth>(a, b, c, RampChannel(p->material), KvRowDitherPart());
}

void KvDrawSmoothTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<KvSpanSmoothZ>(a, b, c, RampChannel(p->material), KvRowDitherPart(),
                                       KvDepthChannel());
}

void KvDrawTranslucentFlatTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  // The stipple compares dither bytes with the opacity, so a translucent set-up needs both parts
  // even when its colour is flat.
  KvSetUpAffineTriangle<KvSpanTranslucentFlat>(a, b, c, FillColourPart(p),
                                               KvOpacityPart(p->material), KvRowDitherPart());
}

void KvDrawTranslucentFlatTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<KvSpanTranslucentFlatZ>(
      a, b, c, FillColourPart(p), KvOpacityPart(p->material), KvRowDitherPart(), KvDepthChannel());
}

void KvDrawTranslucentSmoothTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<KvSpanTranslucentSmooth>(a, b, c, RampChannel(p->material),
                                                 KvOpacityPart(p->material), KvRowDitherPart());
}

void KvDrawTranslucentSmoothTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  KvSetUpAffineTriangle<KvSpanTranslucentSmoothZ>(a, b, c, RampChannel(p->material),
                                                  KvOpacityPart(p->material), KvRowDitherPart(),
                                                  KvDepthChannel());
}

// ---------------------------------------------------------------------------
// Drivers
// ---------------------------------------------------------------------------

template <KvTriangleFn SetUp>
static int32_t fan(KvPolygon* polygon, int32_t backFace) {
  KvFanPolygon(polygon, backFace, SetUp);
  // The result is 0 whatever the fan drew, so it tells a caller nothing about visible pixels.
  return 0;
}

int32_t KvDrawFlatPolygon(KvPolygon* p, int32_t back) { return fan<KvDrawFlatTriangle>(p, back); }
int32_t KvDrawFlatPolygonZ(KvPolygon* p, int32_t back) { return fan<KvDrawFlatTriangleZ>(p, back); }
int32_t KvDrawSmoothPolygon(KvPolygon* p, int32_t back) {
  return fan<KvDrawSmoothTriangle>(p, back);
}
int32_t KvDrawSmoothPolygonZ(KvPolygon* p, int32_t back) {
  return fan<KvDrawSmoothTriangleZ>(p, back);
}
int32_t KvDrawTranslucentFlatPolygon(KvPolygon* p, int32_t back) {
  return fan<KvDrawTranslucentFlatTriangle>(p, back);
}
int32_t KvDrawTranslucentFlatPolygonZ(KvPolygon* p, int32_t back) {
  return fan<KvDrawTranslucentFlatTriangleZ>(p, back);
}
int32_t KvDrawTranslucentSmoothPolygon(KvPolygon* p, int32_t back) {
  return fan<KvDrawTranslucentSmoothTriangle>(p, back);
}
int32_t KvDrawTranslucentSmoothPolygonZ(KvPolygon* p, int32_t back) {
  return fan<KvDrawTranslucentSmoothTriangleZ>(p, back);
}

// ---------------------------------------------------------------------------
// Span loops
// ---------------------------------------------------------------------------

namespace {

// The eight span loops are the shared line walk, specialised by family.
template <bool kSmooth, bool kTranslucent, bool kDepth>
struct UntexturedSpans {
  // Smooth colour adds the dither byte to its value and translucency tests it against the opacity;
  // only opaque flat spans do without it.
  static constexpr bool kDither = kSmooth || kTranslucent;

  // What a line writes: the running value and depth with their pixel steps,
  // and the line's constants.
  template <bool kClamp>
  struct Pen {
    uint8_t* row;
    uint16_t* depthRow;
    uint32_t value, valueStep;
    uint32_t depth, depthStep;
    uint32_t opacity;
    uint8_t colour;
    const uint8_t* page;
    int32_t rampStart;

    // Pixel x with dither byte b. Every visited pixel advances the value and
    // the depth, written or not. With kClamp the ramp position is held to
    // the ramp's 32 entries.
    inline void put(ptrdiff_t x, uint32_t b) {
      bool write = true;
      // Opacity 0 writes no pixel, and opacity 128 writes those whose dither byte is 0 to 127.
      if constexpr (kTranslucent) write = b < opacity;
      if constexpr (kDepth) {
        const uint16_t z = uint16_t(depth >> 16);
        const uint16_t stored = depthRow[x];
        // Larger depths are nearer. The strict test keeps a translucent pixel from overwriting one
        // already stored at the same depth.
        write = write && (kTranslucent ? stored < z : stored <= z);
        // Depth is stored only where the colour is written, so the holes of a stipple keep the old
        // depth and a surface drawn later can still show through them.
        if (write) depthRow[x] = z;
      }
      if (write) {
        if constexpr (!kSmooth) {
          row[x] = colour;
        } else if constexpr (kClamp) {
          // The sum is read as signed so that a value below the ramp clamps to entry 0 instead of
          // wrapping. With start 96, value 0x5FF0 and dither 8 give 95 - 96 = -1, held to 0.
          int32_t position = (int32_t(value + b) >> 8) - rampStart;
          position = position < 0 ? 0 : position > kKvRampLength - 1 ? kKvRampLength - 1 : position;
          row[x] = page[rampStart + position];
        } else {
          // The carry from the low byte does the dithering: value 0x6A80 gives entry 0x6A for
          // dither bytes below 0x80 and 0x6B from there up.
          row[x] = page[((value + b) >> 8) & 0xFF];
        }
      }
      if constexpr (kSmooth) value += valueStep;
      if constexpr (kDepth) depth += depthStep;
    }
  };

  // One call's values: the ramp value and depth with their steps, and the
  // line's constants.
  struct Line {
    uint32_t value, valueLineStep, valuePixelStep;
    uint32_t depth, depthLineStep, depthPixelStep;
    uint32_t opacity;
    uint8_t colour;
    const uint8_t* page;
    int32_t rampStart;
    // The 8.8 values, dither included, whose lookups stay in the ramp.
    int32_t low, high;

    // The bounds are computed from rampStart, so it must stay declared before them. A start of
    // 0x60 gives 0x6000 to 0x7FFF, the last value that still looks up entry 0x7F.
    explicit Line(const KvSpanState* s)
        : value(s->firstValue),
          valueLineStep(s->firstLineStep),
          valuePixelStep(s->firstPixelStep),
          depth(s->depth),
          depthLineStep(s->depthLineStep),
          depthPixelStep(s->depthPixelStep),
          opacity(s->opacity),
          colour(uint8_t(s->fillColour)),
          page(s->shadeRow),
          rampStart(int32_t(s->rampStart)),
          low(rampStart << 8),
          high(((rampStart + kKvRampLength) << 8) - 1) {}

    void advance() {
      if constexpr (kSmooth) value += valueLineStep;
      if constexpr (kDepth) depth += depthLineStep;
    }

    template <bool kClamp>
    void pixels(uint8_t* row, uint16_t* depthRow, int32_t xl, int32_t xr, uint32_t dither) const {
      // The pen steps its own copies of value and depth, so the line's starting values stay intact
      // for advance.
      Pen<kClamp> pen{row,     depthRow, value, valuePixelStep, depth, depthPixelStep,
                      opacity, colour,   page,  rampStart};
      if constexpr (kDither)
        KvDitheredRun(
            xl, xr, dither, [](uint32_t b) { return b; },
            [&](ptrdiff_t x, uint32_t b) { pen.put(x, b); });
      else
        for (ptrdiff_t x = xl; x < xr; x++) pen.put(x, 0);
    }

    void draw(uint8_t* row, uint16_t* depthRow, int32_t xl, int32_t xr, uint32_t dither) const {
      // A flat opaque line without depth is one colour throughout and goes to the row fill. For
      // smooth lines a single range check per line picks the clamping pen only when some lookup
      // could leave the ramp, which spares the other lines a clamp at every pixel.
      if constexpr (!kSmooth && !kTranslucent && !kDepth)
        KvFillRow8(row + xl, xr - xl, colour);
      else if (kSmooth && !KvSpanStaysWithin(value, valuePixelStep, xr - xl, low, high))
        pixels<true>(row, depthRow, xl, xr, dither);
      else
        pixels<false>(row, depthRow, xl, xr, dither);
    }

    // Puts the advanced value and depth back in the state, so that a later call on the same state
    // carries on from the next line. Constants such as the opacity never change and are not
    // written back.
    void finish(KvSpanState* s) const {
      if constexpr (kSmooth) s->firstValue = value;
      if constexpr (kDepth) s->depth = depth;
    }
  };

  static void walk(KvSpanState* s) {
    Line line(s);
    KvWalkSpanLines<kDepth, kDither>(s, line);
  }
};

}  // namespace

// The flags are smooth, translucent and depth, in that order. A loop with the depth flag must be
// paired with a set-up that passes KvDepthChannel.
void KvSpanFlat(KvSpanState* s) { UntexturedSpans<false, false, false>::walk(s); }
void KvSpanFlatZ(KvSpanState* s) { UntexturedSpans<false, false, true>::walk(s); }
void KvSpanSmooth(KvSpanState* s) { UntexturedSpans<true, false, false>::walk(s); }
void KvSpanSmoothZ(KvSpanState* s) { UntexturedSpans<true, false, true>::walk(s); }
void KvSpanTranslucentFlat(KvSpanState* s) { UntexturedSpans<false, true, false>::walk(s); }
void KvSpanTranslucentFlatZ(KvSpanState* s) { UntexturedSpans<false, true, true>::walk(s); }
void KvSpanTranslucentSmooth(KvSpanState* s) { UntexturedSpans<true, true, false>::walk(s); }
void KvSpanTranslucentSmoothZ(KvSpanState* s) { UntexturedSpans<true, true, true>::walk(s); }
