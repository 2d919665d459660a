// Points, lines, outlines and open chains.
#include "engine/rasteriser/lines.h"

#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/spanstate.h"
#include "engine/rasteriser/untextured.h"

namespace {

// A point of a line: written when its depth is nearer than or equal to the
// stored one.
template <bool kDepth>
inline void plotLinePoint(uint8_t* const* rows, uint32_t x, uint32_t y, uint32_t depth,
                          uint8_t colour) {
  const int32_t px = KvFixedInteger(x), py = KvFixedInteger(y);
  if constexpr (kDepth) {
    uint16_t* cell = KvDepthRow(py) + px;
    const uint16_t z = uint16_t(depth >> 16);
    if (*cell > z) return;
    *cell = z;
  }
  rows[py][px] = colour;
}

// The line from a to b, walked by a digital differential analyser from its
// end of smaller x (a on equal x) and omitting the other end.
template <bool kDepth>
void plotLine(const KvVertex* a, const KvVertex* b, uint8_t colour) {
  // Both ends at their pixel corners.
  const uint32_t ax = uint32_t(a->screenX) & 0xFFFF0000u, ay = uint32_t(a->screenY) & 0xFFFF0000u;
  const uint32_t bx = uint32_t(b->screenX) & 0xFFFF0000u, by = uint32_t(b->screenY) & 0xFFFF0000u;
  int32_t x0 = int32_t(ax), y0 = int32_t(ay), x1 = int32_t(bx), y1 = int32_t(by);
  uint32_t z0 = uint32_t(a->depth), z1 = uint32_t(b->depth);
  if (x1 < x0) {
    x0 = int32_t(bx), y0 = int32_t(by), z0 = uint32_t(b->depth);
    x1 = int32_t(ax), y1 = int32_t(ay), z1 = uint32_t(a->depth);
  }
  const int32_t width = kvRasteriserState.clipWidth, height = kvRasteriserState.clipHeight;
  // An end on the right edge: a line along the edge is not drawn, and a steep
  // line into it keeps to the last column.
  int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  if (x1 == width) {
    if (x0 == width) return;
    if ((dy < 0 ? -dy : dy) > dx) x1 -= 1;
  }
  // An end on the bottom edge: likewise for the last row.
  if (y0 == height || y1 == height) {
    if (y0 == y1) return;
    if (y0 == height)
      y0 -= 1;
    else if (int64_t(y1) - y0 < int64_t(x1) - x0)
      y1 -= 1;
  }
  dx = int64_t(x1) - x0;
  dy = int64_t(y1) - y0;
  const int64_t rows = dy >> 16, columns = dx >> 16;
  const int64_t n = (rows < 0 ? -rows : rows) > columns ? (rows < 0 ? -rows : rows) : columns;
  uint8_t* const* rowTable = kvRasteriserState.rowTable;
  if (n <= 0) {
    plotLinePoint<kDepth>(rowTable, uint32_t(x0), uint32_t(y0), z0, colour);
    return;
  }
  const uint32_t stepX = uint32_t(int32_t(dx / n)), stepY = uint32_t(int32_t(dy / n));
  const uint32_t stepZ = uint32_t(int32_t(z1 - z0) / int32_t(n));
  uint32_t x = uint32_t(x0), y = uint32_t(y0), z = z0;
  for (int64_t k = 0; k < n; k++, x += stepX, y += stepY, z += stepZ)
    plotLinePoint<kDepth>(rowTable, x, y, z, colour);
}

bool backFaceHidden(const KvPolygon* p, int32_t backFace) {
  return backFace && !(p->material->modes & kKvMaterialDoubleSided);
}

// The vertices but the last, each in the polygon's colour or its own; a
// vertex made by the clipper is not plotted, and neither is one on the
// right or bottom edge of the clip area, which lies outside the raster.
// A depth-tested point is written only when strictly nearer.
template <bool kVertexLit, bool kDepth>
int32_t drawPoints(KvPolygon* p, int32_t backFace) {
  if (backFaceHidden(p, backFace)) return 0;
  const uint32_t deviceColour = p->material->deviceColour;
  uint8_t colour = kVertexLit ? 0 : KvFlatRampColour(deviceColour, p->colour[0]);
  const int32_t width = KvFixedInteger(uint32_t(kvRasteriserState.clipWidth));
  const int32_t height = KvFixedInteger(uint32_t(kvRasteriserState.clipHeight));
  uint8_t* const* rows = kvRasteriserState.rowTable;
  for (int32_t i = 0; i < int32_t(p->vertexCount) - 1; i++) {
    const KvVertex* v = p->vertices[i];
    if (v->flags & kKvClipMask) continue;
    const int32_t x = KvFixedInteger(uint32_t(v->screenX)),
                  y = KvFixedInteger(uint32_t(v->screenY));
    if (x < 0 || x >= width || y < 0 || y >= height) continue;
    if constexpr (kVertexLit) colour = KvFlatRampColour(deviceColour, v->light[0]);
    if constexpr (kDepth) {
      uint16_t* cell = KvDepthRow(y) + x;
      const uint16_t z = uint16_t(uint32_t(v->depth) >> 16);
      if (*cell >= z) continue;
      *cell = z;
    }
    rows[y][x] = colour;
  }
  return 0;
}

bool outcodesApart(const KvVertex* a, const KvVertex* b) {
  return (a->flags & b->flags & kKvClipMask) == 0;
}

// Every edge of the closed outline whose ends' outcodes share no bit: an
// edge along a clip plane is not drawn.
template <bool kVertexLit, bool kDepth>
int32_t drawOutline(KvPolygon* p, int32_t backFace) {
  if (backFaceHidden(p, backFace)) return 0;
  const int32_t n = p->vertexCount;
  if (n == 0) return 0;
  KvVertex* const* v = p->vertices;
  if constexpr (kVertexLit) p->colour[0] = v[0]->light[0];
  const uint8_t colour = KvFlatRampColour(p->material->deviceColour, p->colour[0]);
  const KvVertex* previous = v[n - 1];
  for (int32_t i = 0; i < n; i++) {
    if (outcodesApart(v[i], previous)) plotLine<kDepth>(v[i], previous, colour);
    previous = v[i];
  }
  return 0;
}

// Every edge of the open chain whose ends' outcodes share no bit, whatever
// the pair that would close it; drawn from the back as from the front.
template <bool kVertexLit, bool kDepth>
int32_t drawChain(KvPolygon* p, int32_t) {
  const int32_t n = p->vertexCount;
  if (n < 2) return 0;
  KvVertex* const* v = p->vertices;
  if constexpr (kVertexLit) p->colour[0] = v[0]->light[0];
  const uint8_t colour = KvFlatRampColour(p->material->deviceColour, p->colour[0]);
  for (int32_t k = 1; k < n; k++)
    if (outcodesApart(v[k - 1], v[k])) plotLine<kDepth>(v[k - 1], v[k], colour);
  return 0;
}

}  // namespace

void KvDrawLine(const KvVertex* a, const KvVertex* b, const KvMaterial* material, int32_t light) {
  plotLine<false>(a, b, KvFlatRampColour(material->deviceColour, light));
}

void KvDrawLineZ(const KvVertex* a, const KvVertex* b, const KvMaterial* material, int32_t light) {
  plotLine<true>(a, b, KvFlatRampColour(material->deviceColour, light));
}

int32_t KvDrawPointCloud(KvPolygon* p, int32_t back) { return drawPoints<false, false>(p, back); }
int32_t KvDrawPointCloudZ(KvPolygon* p, int32_t back) { return drawPoints<false, true>(p, back); }
int32_t KvDrawVertexLitPointCloud(KvPolygon* p, int32_t back) {
  return drawPoints<true, false>(p, back);
}
int32_t KvDrawVertexLitPointCloudZ(KvPolygon* p, int32_t back) {
  return drawPoints<true, true>(p, back);
}
int32_t KvDrawWireframe(KvPolygon* p, int32_t back) { return drawOutline<false, false>(p, back); }
int32_t KvDrawWireframeZ(KvPolygon* p, int32_t back) { return drawOutline<false, true>(p, back); }
int32_t KvDrawVertexLitWireframe(KvPolygon* p, int32_t back) {
  return drawOutline<true, false>(p, back);
}
int32_t KvDrawVertexLitWireframeZ(KvPolygon* p, int32_t back) {
  return drawOutline<true, true>(p, back);
}
int32_t KvDrawPolyline(KvPolygon* p, int32_t back) { return drawChain<false, false>(p, back); }
int32_t KvDrawPolylineZ(KvPolygon* p, int32_t back) { return drawChain<false, true>(p, back); }
int32_t KvDrawVertexLitPolyline(KvPolygon* p, int32_t back) {
  return drawChain<true, false>(p, back);
}
int32_t KvDrawVertexLitPolylineZ(KvPolygon* p, int32_t back) {
  return drawChain<true, true>(p, back);
}
