// Polygon picking: which polygon of a clump covers a pixel of the camera's
// viewport. The clump is transformed as for drawing and its polygons go
// through the same clipper and back-face culling, but instead of being drawn
// each projected polygon is clipped to the closed one-pixel square in screen
// space, rows first, then columns; whatever remains is a hit.
//
// Everything works on the projected 16.16 screen coordinates and depths with
// fixed-point interpolation only.
#include <algorithm>
#include <cmath>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/clumprender.h"
#include "engine/draworder.h"
#include "engine/matrix.h"

namespace {

// A corner of a polygon being clipped to the pick square.
struct PickPoint {
  int32_t x, y, depth;
};

// A polygon counts at most 255 corners; each clipping step at most doubles
// them.
constexpr uint32_t kMaxCorners = kKvMaxPolygonVertices;

// The pick square (both edges inside) and the last hit.
struct PickState {
  int32_t x0, x1, y0, y1;
  KvPolygon* hit;
  int32_t hitDepth;
};
PickState pick;

int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// One axis of the square: the low and high edges, the outcode bits of a
// point beyond them, and which coordinate the axis is.
struct Axis {
  int32_t low, high;
  uint8_t lowBit, highBit;
  bool rows;  // y (else x)
};

int32_t along(const PickPoint& p, const Axis& a) { return a.rows ? p.y : p.x; }

uint8_t outcode(const PickPoint& p, const Axis& a) {
  const int32_t c = along(p, a);
  if (c < a.low) return a.lowBit;
  if (c > a.high) return a.highBit;
  return 0;
}

// The point on the edge between the inside point i and the outside point o.
PickPoint madePoint(const PickPoint& i, const PickPoint& o, bool lowEdge, const Axis& a) {
  auto d = [&](const PickPoint& p) {
    return lowEdge ? wrapSub(along(p, a), a.low) : wrapSub(a.high, along(p, a));
  };
  const int32_t di = d(i);
  const int32_t t = KvDivideFixed(di, wrapSub(di, d(o)));
  PickPoint m;
  const int32_t edge = lowEdge ? a.low : a.high;
  if (a.rows) {
    m.y = edge;
    m.x = wrapAdd(i.x, KvMultiplyFixed(t, wrapSub(o.x, i.x)));
  } else {
    m.x = edge;
    m.y = wrapAdd(i.y, KvMultiplyFixed(t, wrapSub(o.y, i.y)));
  }
  m.depth = wrapAdd(i.depth, KvMultiplyFixed(t, wrapSub(o.depth, i.depth)));
  return m;
}

// Clips against both edges of the axis in one pass, with the edge rules of
// the clipper's pair stages; the count of points written to out (room for
// 2 n).
uint32_t clipAxis(const PickPoint* in, uint32_t n, const Axis& a, PickPoint* out) {
  uint32_t m = 0;
  const PickPoint* previous = &in[n - 1];
  for (uint32_t k = 0; k < n; k++) {
    const PickPoint* current = &in[k];
    const uint8_t pf = outcode(*previous, a), cf = outcode(*current, a);
    if (pf && cf) {
      if ((pf & cf) == 0) {
        out[m++] = madePoint(*current, *previous, (pf & a.lowBit) != 0, a);
        out[m++] = madePoint(*previous, *current, (cf & a.lowBit) != 0, a);
      }
    } else if (pf) {
      out[m++] = madePoint(*current, *previous, (pf & a.lowBit) != 0, a);
      out[m++] = *current;
    } else if (cf) {
      out[m++] = madePoint(*previous, *current, (cf & a.lowBit) != 0, a);
    } else {
      out[m++] = *current;
    }
    previous = current;
  }
  return m;
}

Axis rowsAxis() { return Axis{pick.y0, pick.y1, 0x04, 0x08, true}; }
Axis columnsAxis() { return Axis{pick.x0, pick.x1, 0x01, 0x02, false}; }

// The AND and OR of the points' outcodes on the axis.
void outcodesOf(const PickPoint* in, uint32_t n, const Axis& a, uint8_t* all, uint8_t* any) {
  *all = 0x0F;
  *any = 0;
  for (uint32_t k = 0; k < n; k++) {
    const uint8_t c = outcode(in[k], a);
    *all &= c;
    *any |= c;
  }
}

// The column step: a polygon that is not wholly beside the square is hit.
int32_t pickColumns(KvPolygon* head, const PickPoint* in, uint32_t n) {
  if (n == 0) return 0;
  const Axis a = columnsAxis();
  uint8_t all, any;
  outcodesOf(in, n, a, &all, &any);
  if (all) return int32_t(uint32_t(all) << kKvWhollyOutsideShift);
  PickPoint clipped[2 * 2 * kMaxCorners];
  const PickPoint* left = in;
  if (any) {
    clipAxis(in, n, a, clipped);
    left = clipped;
  }
  pick.hit = head;
  pick.hitDepth = left[0].depth;
  return any | 1;
}

// The row step, then the column step on what is left.
int32_t pickRows(KvPolygon* head, const PickPoint* in, uint32_t n) {
  if (n == 0) return 0;
  const Axis a = rowsAxis();
  uint8_t all, any;
  outcodesOf(in, n, a, &all, &any);
  if (all) return int32_t(uint32_t(all) << kKvWhollyOutsideShift);
  if (!any) return pickColumns(head, in, n);
  PickPoint clipped[2 * kMaxCorners];
  const uint32_t m = clipAxis(in, n, a, clipped);
  return any | pickColumns(head, clipped, m);
}

uint32_t pointsOf(const KvPolygon* polygon, PickPoint* out) {
  const uint32_t n = std::min<uint32_t>(polygon->vertexCount, kMaxCorners);
  for (uint32_t k = 0; k < n; k++) {
    const KvVertex* v = polygon->vertices[k];
    out[k] = PickPoint{v->screenX, v->screenY, v->depth};
  }
  return n;
}

bool doubleSided(const KvPolygon* polygon) {
  return polygon->material && (polygon->material->modes & kKvMaterialDoubleSided) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pick test
// ---------------------------------------------------------------------------

int32_t KvPickClipRows(KvPolygon* polygon, int32_t) {
  PickPoint points[kMaxCorners];
  const uint32_t n = pointsOf(polygon, points);
  return pickRows(polygon->head, points, n);
}

int32_t KvPickClipColumns(KvPolygon* polygon, int32_t) {
  PickPoint points[kMaxCorners];
  const uint32_t n = pointsOf(polygon, points);
  return pickColumns(polygon->head, points, n);
}

int32_t KvPickPolygon(KvPolygon* polygon) {
  int32_t backFace = kKvBackFace;  // a line or a point has no front
  if (polygon->vertexCount >= 3 && KvTestFrontFacing(polygon)) backFace = 0;
  if (backFace && !doubleSided(polygon)) return kKvBackFace;
  return backFace | KvPickClipRows(polygon, backFace);
}

KvPolygon* KvPickClumpPolygons(uint32_t outcodes, KvClump* clump, int32_t x, int32_t y) {
  pick.x0 = x;
  pick.x1 = wrapAdd(x, 0x10000);
  pick.y0 = y;
  pick.y1 = wrapAdd(y, 0x10000);
  pick.hit = nullptr;
  const bool inDepthGroup = KvGetNodeDepthRangeFlag() != 0;
  const int32_t mode = inDepthGroup ? 2 : kvClumpDrawMode(clump);
  KvClipStage stage = nullptr;
  if (outcodes != 0) {
    KvSetDrawFunction(KvPickClipRows);
    stage = KvSelectClipper(KvGetProjectionFinalStage(kvEngine->currentCamera), outcodes);
  }
  auto test = [stage](KvPolygon* polygon) {
    if (stage) {
      stage(polygon);
    } else {
      KvPickPolygon(polygon);
    }
  };
  const KvPointerArray* drawable = clump->drawable;
  if (mode == 0) {
    // Painter's order: the last polygon drawn is the one on top.
    for (int32_t i = drawable->count - 1; i >= 0; i--) {
      test(static_cast<KvPolygon*>(drawable->items[i]));
      if (pick.hit) return pick.hit;
    }
    return nullptr;
  }
  // Depth-tested and static orders: the nearest hit, the later of equal
  // depths. Scene depth groups keep the depth across their clumps.
  if (!inDepthGroup) kvEngine->pickDepth = 0;
  KvPolygon* result = nullptr;
  for (int32_t i = 0; i < drawable->count; i++) {
    test(static_cast<KvPolygon*>(drawable->items[i]));
    if (!pick.hit) continue;
    if (kvEngine->pickDepth <= pick.hitDepth) {
      kvEngine->pickDepth = pick.hitDepth;
      result = pick.hit;
    }
    pick.hit = nullptr;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Clump picking
// ---------------------------------------------------------------------------

int32_t KvFindNearestPolygonVertex(const KvPolygon* polygon, int32_t x, int32_t y,
                                   int32_t* distance) {
  if (!kvPresent(polygon)) return 0;
  const uint32_t n = polygon->vertexCount;
  auto squared = [&](uint32_t k) {
    const KvVertex* v = polygon->vertices[k];
    const int64_t dx = int64_t(v->screenX >> 16) - x;
    const int64_t dy = int64_t(v->screenY >> 16) - y;
    return uint64_t(dx * dx) + uint64_t(dy * dy);
  };
  uint32_t best = 0;
  uint64_t bestDistance = n > 0 ? squared(0) : 0;
  for (uint32_t k = n; k-- > 1;) {
    const uint64_t d = squared(k);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  if (distance) *distance = int32_t(std::min<uint64_t>(bestDistance, INT32_MAX));
  if (n == 0 || !polygon->clump || !polygon->clump->vertices) return 0;
  return KvGetVertexIndex(polygon->clump->vertices, polygon->vertices[best]);
}

KvV3d* KvGetCameraPickRay(const KvCamera* camera, int32_t x, int32_t y, KvV3d* origin,
                          KvV3d* direction) {
  if (!kvPresent(camera, origin, direction)) return nullptr;
  const auto& f = camera->frame.m;
  const double ox = camera->viewOffset[0], oy = camera->viewOffset[1];
  double o[3], d[3], offset[3];
  const double W = camera->viewportWidth, H = camera->viewportHeight;
  const double iw = camera->viewWindowInvWidth, ih = camera->viewWindowInvHeight;
  double fy = H * ih;
  if (fy > 0.0) fy = (H - 2.0 * y - 1.0) / (H * ih);
  double fx = W * iw;
  if (fx > 0.0) fx = (2.0 * x - W + 1.0) / (W * iw);
  for (int i = 0; i < 3; i++) {
    o[i] = double(f[3][i]) - ox * f[0][i] + oy * f[1][i];
    d[i] = (double(f[3][i]) + f[2][i]) - o[i];
    offset[i] = fy * f[1][i] - fx * f[0][i];
  }
  switch (camera->projection) {
    case kKvPerspective:
      for (int i = 0; i < 3; i++) d[i] += offset[i];
      break;
    case kKvParallel:
      for (int i = 0; i < 3; i++) o[i] += offset[i];
      break;
    default:
      KvSetError(kKvErrorRenderIndex, camera->projection);
      return nullptr;
  }
  *origin = KvV3d{float(o[0]), float(o[1]), float(o[2])};
  *direction = KvV3d{float(d[0]), float(d[1]), float(d[2])};
  return direction;
}

KvPickRecord* KvPickClump(KvClump* clump, int32_t x, int32_t y, KvCamera* camera,
                          KvPickRecord* record) {
  if (!kvPresent(clump, camera, record)) return nullptr;
  record->hit = 0;
  if (x < 0 || x >= camera->viewportWidth || y < 0 || y >= camera->viewportHeight ||
      clump->state == kKvClumpOff)
    return record;
  // The clipper and the transform work for the current camera.
  KvCamera* previous = kvEngine->currentCamera;
  kvEngine->currentCamera = camera;
  KvRefreshClumpTransforms(clump);
  KvClumpView view;
  kvBeginClumpView(clump, camera, &view);
  const KvRect& r = view.rect;
  const bool canHit = (view.code & kKvWhollyOutside) == 0 && r.width != 0 && r.height != 0 &&
                      x >= r.x && int64_t(x) <= int64_t(r.x) + r.width && y >= r.y &&
                      int64_t(y) <= int64_t(r.y) + r.height;
  KvPolygon* polygon = nullptr;
  if (canHit) {
    kvTransformClumpForView(clump, camera, &view);
    polygon = KvPickClumpPolygons(view.code, clump, int32_t(uint32_t(x) << 16),
                                  int32_t(uint32_t(y) << 16));
  }
  if (polygon) {
    KvPolygon* head = polygon->head;
    record->hit = 1;
    record->clump = clump;
    record->polygon = head;
    record->vertex = KvFindNearestPolygonVertex(head, x, y, &record->distance);
    // The point where the ray through the pixel meets the polygon's plane;
    // a plane seen edge-on, or from behind, gives the nearest corner.
    float plane[4];
    KvGetPolygonWorldPlane(head, plane);
    KvV3d o, &d = record->point;
    KvGetCameraPickRay(camera, x, y, &o, &d);
    KvNormalizeInPlace(&d);
    const KvV3d n = {plane[0], plane[1], plane[2]};
    const double den = KvComputeDotProduct(&d, &n);
    const double num = double(KvComputeDotProduct(&o, &n)) + plane[3];
    if (den < 0.0 && num > 0.0) {
      const double s = num / den;
      record->point = KvV3d{float(o.x - d.x * s), float(o.y - d.y * s), float(o.z - d.z * s)};
    } else {
      KvV3d corner = KvGetVertex(clump->vertices, record->vertex)->position;
      KvTransformPoint(&corner, &clump->world);
      record->point = corner;
    }
  }
  kvEndClumpView(clump, &view);
  kvEngine->currentCamera = previous;
  return record;
}
