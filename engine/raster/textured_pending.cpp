// Textured triangle routines that are not written yet: each draws nothing.
// The rasteriser table and the textured drivers already reach them, so a
// textured polygon goes through its driver and its chosen routine and leaves
// the raster as it was. Each group goes from here when its routines are
// written.
#include "engine/raster/textured.h"

// Perspective, translucent.
void KvDrawTranslucentUnlitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawTranslucentUnlitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawTranslucentFacetLitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawTranslucentFacetLitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawTranslucentVertexLitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawTranslucentVertexLitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}

// Perspective, opaque: unlit, facet-lit and vertex-lit.
void KvDrawUnlitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawUnlitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawFacetLitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawFacetLitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawVertexLitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawVertexLitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}

// Perspective, filtered.
void KvDrawFilteredUnlitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawFilteredUnlitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawFilteredFacetLitPerspectiveTriangle(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
void KvDrawFilteredFacetLitPerspectiveTriangleZ(KvPolygon*, KvVertex*, KvVertex*, KvVertex*) {}
