// The textured triangle routines of the rasteriser table (dispatch.h): affine
// and perspective, opaque and translucent, unlit, facet-lit and vertex-lit,
// filtered, each as a painter and a depth-tested routine. All take
// (polygon, a, b, c) and draw the triangle only when it runs
// counter-clockwise on the screen in the order received.
//
// Every routine addresses the texture's current frame (128 rows of 128
// texels, row = v) by the integer parts of u and v, which repeat every 1.0;
// a texel 0 is transparent and writes neither pixel nor depth. Lit routines
// look the texel up in the shade table's row of the light level.
//
// The affine routines (textured_affine.cpp) interpolate u and v linearly.
// Depth tests: the opaque unlit and facet-lit routines write a pixel nearer
// than or as near as the stored one; the vertex-lit, translucent and
// filtered ones only a strictly nearer one.
//
// The perspective routines (textured_perspective.cpp, perspective.h) take
// the exact coordinates at both ends of every line and step between them
// linearly or exactly; they draw every span from its nearer end. Depth
// tests: the opaque and filtered routines write a pixel nearer than or as
// near as the stored one, the translucent ones only a strictly nearer one.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "engine/rasteriser/spanstate.h"
#include "engine/rasteriser/tables.h"

// ---------------------------------------------------------------------------
// Pixel work shared by the affine and perspective span loops
// ---------------------------------------------------------------------------

// What a family's pixels show, and its depth rule.
enum class KvLighting { kUnlit, kFacet, kVertex };
enum class KvDepthTest { kNone, kNearerOrEqual, kNearer };

// The colour of texel t with dither byte b: the texel itself (unlit), its
// entry in the shade row (facet-lit), or its entry in the row of the integer
// part of the 8.8 level plus b/256 (vertex-lit, shade the whole table); with
// kClamp that row is held to the table's 32 rows.
template <KvLighting kLight, bool kClamp>
inline uint8_t KvTexelColour(const uint8_t* shade, uint32_t light, uint8_t t, uint32_t b) {
  if constexpr (kLight == KvLighting::kUnlit) {
    return t;
  } else if constexpr (kLight == KvLighting::kFacet) {
    return shade[t];
  } else if constexpr (kClamp) {
    int32_t level = int32_t(light + b) >> 8;
    level = level < 0 ? 0 : level > kKvLightLevels - 1 ? kKvLightLevels - 1 : level;
    return shade[uint32_t(level) * 256 + t];
  } else {
    return shade[((light + b) & 0xFF00u) + t];
  }
}

// Affine, opaque.
void KvDrawUnlitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawUnlitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFacetLitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFacetLitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawVertexLitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawVertexLitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);

// Affine, translucent.
void KvDrawTranslucentUnlitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentUnlitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentFacetLitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentFacetLitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentVertexLitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentVertexLitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);

// Affine, filtered (opaque unlit and facet-lit only).
void KvDrawFilteredUnlitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFilteredUnlitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFilteredFacetLitTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFilteredFacetLitTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);

// Span loops of the affine routines: draw line count lines from the row
// address down and leave the edges, values, rows and row dither advanced in
// the state.
void KvSpanUnlit(KvSpanState* state);
void KvSpanUnlitZ(KvSpanState* state);
void KvSpanFacetLit(KvSpanState* state);
void KvSpanFacetLitZ(KvSpanState* state);
void KvSpanVertexLit(KvSpanState* state);
void KvSpanVertexLitZ(KvSpanState* state);
void KvSpanTranslucentUnlit(KvSpanState* state);
void KvSpanTranslucentUnlitZ(KvSpanState* state);
void KvSpanTranslucentFacetLit(KvSpanState* state);
void KvSpanTranslucentFacetLitZ(KvSpanState* state);
void KvSpanTranslucentVertexLit(KvSpanState* state);
void KvSpanTranslucentVertexLitZ(KvSpanState* state);
void KvSpanFilteredUnlit(KvSpanState* state);
void KvSpanFilteredUnlitZ(KvSpanState* state);
void KvSpanFilteredFacetLit(KvSpanState* state);
void KvSpanFilteredFacetLitZ(KvSpanState* state);

// Perspective, opaque.
void KvDrawUnlitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawUnlitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFacetLitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFacetLitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawVertexLitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawVertexLitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);

// Perspective, translucent.
void KvDrawTranslucentUnlitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                               KvVertex* c);
void KvDrawTranslucentUnlitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                                KvVertex* c);
void KvDrawTranslucentFacetLitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                                  KvVertex* c);
void KvDrawTranslucentFacetLitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                                   KvVertex* c);
void KvDrawTranslucentVertexLitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                                   KvVertex* c);
void KvDrawTranslucentVertexLitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                                    KvVertex* c);

// Perspective, filtered.
void KvDrawFilteredUnlitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                            KvVertex* c);
void KvDrawFilteredUnlitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                             KvVertex* c);
void KvDrawFilteredFacetLitPerspectiveTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                               KvVertex* c);
void KvDrawFilteredFacetLitPerspectiveTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b,
                                                KvVertex* c);
