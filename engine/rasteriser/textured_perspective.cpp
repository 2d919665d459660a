// Perspective textured triangles: opaque unlit, facet-lit and vertex-lit,
// filtered unlit and facet-lit, and translucent unlit, facet-lit and
// vertex-lit, each as a painter and a depth-tested routine. The set-ups are
// the shared set-up drawing from the nearer end of every span, with the
// perspective edges, and draw through the span groups (opaque and filtered)
// or the translucent perspective span loops (perspective.h).
#include "engine/rasteriser/perspective.h"
#include "engine/rasteriser/textured.h"

namespace {

// Every family's set-up: the texture and the perspective edges, then the
// family's own parts.
template <void (*Span)(KvSpanState*), class... Parts>
inline void setUp(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c, const Parts&... parts) {
  KvSetUpPerspectiveTriangle<Span>(a, b, c, KvTexelPart(p), parts...);
}

}  // namespace

// Opaque.
void KvDrawUnlitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupUnlit>(p, a, b, c);
}
void KvDrawUnlitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupUnlitZ>(p, a, b, c, KvDepthChannel());
}
void KvDrawFacetLitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupFacetLit>(p, a, b, c, KvFacetShadePart(p));
}
void KvDrawFacetLitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupFacetLitZ>(p, a, b, c, KvFacetShadePart(p), KvDepthChannel());
}
void KvDrawVertexLitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupVertexLit>(p, a, b, c, KvVertexShadePart(), KvPerspectiveLightChannel(),
                              KvRowDitherPart());
}
void KvDrawVertexLitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupVertexLitZ>(p, a, b, c, KvVertexShadePart(), KvPerspectiveLightChannel(),
                               KvRowDitherPart(), KvDepthChannel());
}

// Filtered: the unfiltered twins' set-ups with the row dither.
void KvDrawFilteredUnlitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupFilteredUnlit>(p, a, b, c, KvRowDitherPart());
}
void KvDrawFilteredUnlitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b, KvVertex* c) {
  setUp<KvSpanGroupFilteredUnlitZ>(p, a, b, c, KvRowDitherPart(), KvDepthChannel());
}
void KvDrawFilteredFacetLitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b,
                                               KvVertex* c) {
  setUp<KvSpanGroupFilteredFacetLit>(p, a, b, c, KvFacetShadePart(p), KvRowDitherPart());
}
void KvDrawFilteredFacetLitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b,
                                                KvVertex* c) {
  setUp<KvSpanGroupFilteredFacetLitZ>(p, a, b, c, KvFacetShadePart(p), KvRowDitherPart(),
                                      KvDepthChannel());
}

// Translucent: the opaque set-ups with the opacity and the row dither.
void KvDrawTranslucentUnlitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b,
                                               KvVertex* c) {
  setUp<KvSpanTranslucentUnlitPerspective>(p, a, b, c, KvOpacityPart(p->material),
                                           KvRowDitherPart());
}
void KvDrawTranslucentUnlitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b,
                                                KvVertex* c) {
  setUp<KvSpanTranslucentUnlitPerspectiveZ>(p, a, b, c, KvOpacityPart(p->material),
                                            KvRowDitherPart(), KvDepthChannel());
}
void KvDrawTranslucentFacetLitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b,
                                                  KvVertex* c) {
  setUp<KvSpanTranslucentFacetLitPerspective>(p, a, b, c, KvFacetShadePart(p),
                                              KvOpacityPart(p->material), KvRowDitherPart());
}
void KvDrawTranslucentFacetLitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b,
                                                   KvVertex* c) {
  setUp<KvSpanTranslucentFacetLitPerspectiveZ>(p, a, b, c, KvFacetShadePart(p),
                                               KvOpacityPart(p->material), KvRowDitherPart(),
                                               KvDepthChannel());
}
void KvDrawTranslucentVertexLitPerspectiveTriangle(KvPolygon* p, KvVertex* a, KvVertex* b,
                                                   KvVertex* c) {
  setUp<KvSpanTranslucentVertexLitPerspective>(p, a, b, c, KvVertexShadePart(),
                                               KvPerspectiveLightChannel(),
                                               KvOpacityPart(p->material), KvRowDitherPart());
}
void KvDrawTranslucentVertexLitPerspectiveTriangleZ(KvPolygon* p, KvVertex* a, KvVertex* b,
                                                    KvVertex* c) {
  setUp<KvSpanTranslucentVertexLitPerspectiveZ>(
      p, a, b, c, KvVertexShadePart(), KvPerspectiveLightChannel(), KvOpacityPart(p->material),
      KvRowDitherPart(), KvDepthChannel());
}
