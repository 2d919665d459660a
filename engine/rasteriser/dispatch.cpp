// Polygon draw dispatch: the rasteriser table, the draw-slot table and its
// fill, and the textured fan drivers.
#include "engine/rasteriser/dispatch.h"

#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/textured.h"

// ---------------------------------------------------------------------------
// The rasteriser table
// ---------------------------------------------------------------------------

// Filtering exists only for opaque unlit and facet-lit triangles: the
// filter entries of the other slices repeat entries 0 to 3. The unlit
// entries are shared by the facet and vertex slices of the same opacity.
const KvRasteriserTable kKvRasteriserTable = {{
    // 0: vertex-lit, opaque
    {KvDrawUnlitTriangle, KvDrawVertexLitTriangle, KvDrawUnlitPerspectiveTriangle,
     KvDrawVertexLitPerspectiveTriangle, KvDrawFilteredUnlitTriangle, KvDrawVertexLitTriangle,
     KvDrawFilteredUnlitPerspectiveTriangle, KvDrawVertexLitPerspectiveTriangle},
    // 1: vertex-lit, opaque, depth-tested
    {KvDrawUnlitTriangleZ, KvDrawVertexLitTriangleZ, KvDrawUnlitPerspectiveTriangleZ,
     KvDrawVertexLitPerspectiveTriangleZ, KvDrawFilteredUnlitTriangleZ, KvDrawVertexLitTriangleZ,
     KvDrawFilteredUnlitPerspectiveTriangleZ, KvDrawVertexLitPerspectiveTriangleZ},
    // 2: vertex-lit, translucent
    {KvDrawTranslucentUnlitTriangle, KvDrawTranslucentVertexLitTriangle,
     KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentVertexLitPerspectiveTriangle,
     KvDrawTranslucentUnlitTriangle, KvDrawTranslucentVertexLitTriangle,
     KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentVertexLitPerspectiveTriangle},
    // 3: vertex-lit, translucent, depth-tested
    {KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentVertexLitTriangleZ,
     KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentVertexLitPerspectiveTriangleZ,
     KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentVertexLitTriangleZ,
     KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentVertexLitPerspectiveTriangleZ},
    // 4: facet-lit, translucent
    {KvDrawTranslucentUnlitTriangle, KvDrawTranslucentFacetLitTriangle,
     KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentFacetLitPerspectiveTriangle,
     KvDrawTranslucentUnlitTriangle, KvDrawTranslucentFacetLitTriangle,
     KvDrawTranslucentUnlitPerspectiveTriangle, KvDrawTranslucentFacetLitPerspectiveTriangle},
    // 5: facet-lit, translucent, depth-tested
    {KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentFacetLitTriangleZ,
     KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentFacetLitPerspectiveTriangleZ,
     KvDrawTranslucentUnlitTriangleZ, KvDrawTranslucentFacetLitTriangleZ,
     KvDrawTranslucentUnlitPerspectiveTriangleZ, KvDrawTranslucentFacetLitPerspectiveTriangleZ},
    // 6: facet-lit, opaque
    {KvDrawUnlitTriangle, KvDrawFacetLitTriangle, KvDrawUnlitPerspectiveTriangle,
     KvDrawFacetLitPerspectiveTriangle, KvDrawFilteredUnlitTriangle, KvDrawFilteredFacetLitTriangle,
     KvDrawFilteredUnlitPerspectiveTriangle, KvDrawFilteredFacetLitPerspectiveTriangle},
    // 7: facet-lit, opaque, depth-tested
    {KvDrawUnlitTriangleZ, KvDrawFacetLitTriangleZ, KvDrawUnlitPerspectiveTriangleZ,
     KvDrawFacetLitPerspectiveTriangleZ, KvDrawFilteredUnlitTriangleZ,
     KvDrawFilteredFacetLitTriangleZ, KvDrawFilteredUnlitPerspectiveTriangleZ,
     KvDrawFilteredFacetLitPerspectiveTriangleZ},
}};

// Read afresh for each textured polygon, so pointing it at another table takes effect from the
// next polygon drawn. It is dereferenced without a null check, and a table put here must outlive
// its use. Its initial value is a constant address, so it is set before any dynamic initialiser
// runs.
const KvRasteriserTable* kvRasteriserTable = &kKvRasteriserTable;

// ---------------------------------------------------------------------------
// Textured drivers
// ---------------------------------------------------------------------------

// The routine is chosen once per polygon from the slice by the material's
// texture modes under the current camera's mask.
static int32_t fanTextured(KvPolygon* polygon, int32_t backFace, int32_t slice) {
  // The mask can only clear mode bits, not add them. A material with all three modes (7) under a
  // parallel camera's mask of 5 gives 5, lit and filtered without perspective. The polygon must
  // have a material.
  const uint32_t entry = polygon->material->modes & kvRasteriserState.textureModeMask;
  // The AND with 7 keeps the index within the eight entries whatever higher bits survive the mask.
  // The slice is not checked, so callers must pass one of the slice constants. Entry 5 of slice 6
  // is KvDrawFilteredFacetLitTriangle, while entry 5 of slice 0 falls back to
  // KvDrawVertexLitTriangle. The fan then calls the one chosen routine for each triangle, three
  // times for a pentagon.
  KvFanPolygon(polygon, backFace, kvRasteriserTable->entry[slice][entry & 7]);
  // Also 0 for a polygon of fewer than three vertices, so the result does not tell whether
  // anything was drawn.
  return 0;
}

// In this slice the filter bit matters only without the lit bit: entries 5 and 7 repeat 1 and 3.
int32_t KvDrawTexturedVertexPolygon(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTexturedVertex);
}
// Entered in the depth-tested slot of index 21 only when the slots are filled with depth testing
// on; otherwise that slot holds the painter driver above.
int32_t KvDrawTexturedVertexPolygonZ(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTexturedVertexZ);
}
// The filter bit changes nothing here: modes 5 and modes 1 both reach
// KvDrawTranslucentVertexLitTriangle.
int32_t KvDrawTranslucentTexturedVertexPolygon(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTranslucentTexturedVertex);
}
// Unlit materials get the same routines here as in the translucent facet slice with depth testing;
// only the lit entries differ.
int32_t KvDrawTranslucentTexturedVertexPolygonZ(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTranslucentTexturedVertexZ);
}
// The translucent facet slices (4 and 5) come before the opaque ones (6 and 7), the reverse of the
// vertex slices, so a slice number cannot be worked out from opacity alone.
int32_t KvDrawTranslucentTexturedFacetPolygon(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTranslucentTexturedFacet);
}
// As in the other translucent slices, entries 4 to 7 repeat 0 to 3, so a filtered material draws
// unfiltered.
int32_t KvDrawTranslucentTexturedFacetPolygonZ(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTranslucentTexturedFacetZ);
}
// All eight entries of this slice differ, since filtering exists for both unlit and facet-lit
// opaque triangles.
int32_t KvDrawTexturedFacetPolygon(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTexturedFacet);
}
// The depth-tested counterpart, with eight distinct entries too.
int32_t KvDrawTexturedFacetPolygonZ(KvPolygon* p, int32_t back) {
  return fanTextured(p, back, kKvSliceTexturedFacetZ);
}

// ---------------------------------------------------------------------------
// Draw slots
// ---------------------------------------------------------------------------

// Row k holds the routines of render index kKvDrawnRenderIndices[k].
const KvDrawSlotTable kKvDrawSlotTable = {{
    {KvDrawPointCloud, KvDrawPointCloudZ},                                              // 0
    {KvDrawVertexLitPointCloud, KvDrawVertexLitPointCloudZ},                            // 1
    {KvDrawWireframe, KvDrawWireframeZ},                                                // 4
    {KvDrawVertexLitWireframe, KvDrawVertexLitWireframeZ},                              // 5
    {KvDrawPolyline, KvDrawPolylineZ},                                                  // 8
    {KvDrawVertexLitPolyline, KvDrawVertexLitPolylineZ},                                // 9
    {KvDrawFlatPolygon, KvDrawFlatPolygonZ},                                            // 12
    {KvDrawSmoothPolygon, KvDrawSmoothPolygonZ},                                        // 13
    {KvDrawTranslucentFlatPolygon, KvDrawTranslucentFlatPolygonZ},                      // 14
    {KvDrawTranslucentSmoothPolygon, KvDrawTranslucentSmoothPolygonZ},                  // 15
    {KvDrawTexturedFacetPolygon, KvDrawTexturedFacetPolygonZ},                          // 20
    {KvDrawTexturedVertexPolygon, KvDrawTexturedVertexPolygonZ},                        // 21
    {KvDrawTranslucentTexturedFacetPolygon, KvDrawTranslucentTexturedFacetPolygonZ},    // 22
    {KvDrawTranslucentTexturedVertexPolygon, KvDrawTranslucentTexturedVertexPolygonZ},  // 23
}};

// Gives the device a callable depth clear, so the slot need not be null when depth testing is off.
// The rectangle is never read.
void KvSoftNoClearDepth(const KvRect*) {}

// The depth clear is set before the render depth is looked at, so it changes even when the call
// returns 0. The slot table and kKvDrawnRenderIndices are walked in step and must keep the same
// order: row 10 goes to index 20, and with depth testing off both draw[20] and drawDepthTested[20]
// become KvDrawTexturedFacetPolygon. The slots hold plain pointers, so a later change of depth
// testing needs another call.
int32_t KvFillDrawSlots(KvDevice* device, int32_t depthTestOn) {
  device->clearDepthRect = depthTestOn ? KvSoftClearDepthRect : KvSoftNoClearDepth;
  switch (kvRasteriserState.renderDepth) {
    case 1:
      return 1;
    case 8:
      for (int32_t k = 0; k < kKvDrawSlotRows; k++) {
        const KvDrawSlotRow& r = kKvDrawSlotTable.row[k];
        const int32_t index = kKvDrawnRenderIndices[k];
        device->draw[index] = r.painter;
        device->drawDepthTested[index] = depthTestOn ? r.depthTested : r.painter;
      }
      // Depth 1 returns the same value without touching a slot, so 1 means that the depth is
      // accepted, not that routines were stored.
      return 1;
    default:
      // The draw slots still hold whatever they held before the call.
      return 0;
  }
}
