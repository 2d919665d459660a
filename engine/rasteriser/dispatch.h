// Polygon draw dispatch at 8 bits per pixel: what the device's draw slots
// hold, how a polygon driver fans its polygon into triangles, and how the
// textured drivers choose a triangle routine.
//
// The pipeline hands every clipped and projected polygon to the slot of its
// material's render index: draw[] (painter's order) or drawDepthTested[].
// The routine choice is two table lookups per polygon, the slot by render
// index and, for textured polygons, the triangle routine by the material's
// texture modes masked by the camera's texture-mode mask, so no triangle
// routine tests a mode bit, an opacity or a depth flag.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// A triangle routine or set-up: the polygon (for its material and facet
// light) and three of its vertices.
using KvTriangleFn = void (*)(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);

// ---------------------------------------------------------------------------
// The fan
// ---------------------------------------------------------------------------

// Emits the polygon's n - 2 triangles from the far end of its outline
// towards its start: (P0, Pn-2, Pn-1), ..., last (P0, P1, P2). A back face
// has the last two vertices of each triangle exchanged, so that it reaches
// the set-up counter-clockwise. Fewer than three vertices emit nothing.
template <class Triangle>
inline void KvFanPolygon(KvPolygon* polygon, int32_t backFace, Triangle triangle) {
  KvVertex* const* p = polygon->vertices;
  const int32_t n = polygon->vertexCount;
  if (backFace) {
    for (int32_t i = n - 2; i >= 1; i--) triangle(polygon, p[0], p[i + 1], p[i]);
  } else {
    for (int32_t i = n - 2; i >= 1; i--) triangle(polygon, p[0], p[i], p[i + 1]);
  }
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// The textured triangle routines, 8 slices of 8. A slice belongs to one
// textured driver; its entry is (material modes) AND (texture-mode mask):
// lit 1, foreshorten 2, filter 4. Under a parallel camera the mask is 5, so
// the perspective entries 2, 3, 6 and 7 are never reached.
constexpr int32_t kKvRasteriserSlices = 8;
constexpr int32_t kKvRasteriserEntries = 8;
struct KvRasteriserTable {
  KvTriangleFn entry[kKvRasteriserSlices][kKvRasteriserEntries];
};

// Slices of the textured drivers.
enum : int32_t {
  kKvSliceTexturedVertex = 0,
  kKvSliceTexturedVertexZ = 1,
  kKvSliceTranslucentTexturedVertex = 2,
  kKvSliceTranslucentTexturedVertexZ = 3,
  kKvSliceTranslucentTexturedFacet = 4,
  kKvSliceTranslucentTexturedFacetZ = 5,
  kKvSliceTexturedFacet = 6,
  kKvSliceTexturedFacetZ = 7,
};

// The constant table, and the one the textured drivers read: it is the
// constant table except while a test watches the drivers' choices.
extern const KvRasteriserTable kKvRasteriserTable;
extern const KvRasteriserTable* kvRasteriserTable;

// One row of the draw slots at 8 bits per pixel: the painter routine and the
// depth-tested routine of a render index that a material produces, row k
// for kKvDrawnRenderIndices[k].
struct KvDrawSlotRow {
  KvDrawFn painter;
  KvDrawFn depthTested;
};
constexpr int32_t kKvDrawSlotRows = kKvDrawnRenderIndexCount;
struct KvDrawSlotTable {
  KvDrawSlotRow row[kKvDrawSlotRows];
};
extern const KvDrawSlotTable kKvDrawSlotTable;

// Fills the device's draw slots for the current render depth and sets its
// depth clear: KvSoftClearDepthRect with depth testing on, an operation that
// does nothing with it off. At depth 8 the painter slots of the table's
// render indices get their painter routines and the depth-tested slots the
// depth-tested routines (depth testing on) or the painter routines again
// (off); other slots are left alone. Depth 1 fills nothing; both return 1.
// Any other depth fills nothing and returns 0.
int32_t KvFillDrawSlots(KvDevice* device, int32_t depthTestOn);

// The depth clear of a device drawing without depth testing.
void KvSoftNoClearDepth(const KvRect* rect);

// ---------------------------------------------------------------------------
// Draw-slot routines: (polygon, back face) -> 0
// ---------------------------------------------------------------------------

// Points, outlines and open chains (lines.cpp).
int32_t KvDrawPointCloud(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawPointCloudZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawVertexLitPointCloud(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawVertexLitPointCloudZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawWireframe(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawWireframeZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawVertexLitWireframe(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawVertexLitWireframeZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawPolyline(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawPolylineZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawVertexLitPolyline(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawVertexLitPolylineZ(KvPolygon* polygon, int32_t backFace);

// Untextured solids (untextured.cpp).
int32_t KvDrawFlatPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawFlatPolygonZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawSmoothPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawSmoothPolygonZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentFlatPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentFlatPolygonZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentSmoothPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentSmoothPolygonZ(KvPolygon* polygon, int32_t backFace);

// Textured solids (dispatch.cpp): the fan with the routine of their slice.
int32_t KvDrawTexturedVertexPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTexturedVertexPolygonZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentTexturedVertexPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentTexturedVertexPolygonZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentTexturedFacetPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTranslucentTexturedFacetPolygonZ(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTexturedFacetPolygon(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawTexturedFacetPolygonZ(KvPolygon* polygon, int32_t backFace);
