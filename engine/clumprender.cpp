// Clump rendering: the box test and the clump's screen rectangle, the render
// of one clump into the current camera, and immediate triangles and lines.
//
// A render brings the clump's world matrix up to date, turns an aligned
// clump toward the camera for the duration of the render, tests its box
// against the view volume and finds its screen rectangle and depth range,
// transforms its vertices unless they still hold this camera's view, marks
// the damage, relights it, and then either calls its render callback or
// draws its polygons in their draw order, through the clipper when the box
// crosses a plane. The clump's own depth range goes in force for its
// transform, so the 16-bit depth buffer's resolution is spent on it alone.
//
// Clip space (see the vertex transform): a perspective camera sees
// 0 <= x <= z and 0 <= y <= z, a parallel one 0 <= x <= 1 and 0 <= y <= 1,
// both near <= z <= far with the camera's own clipping distances.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/clumprender.h"
#include "engine/draworder.h"
#include "engine/matrix.h"
#include "engine/userdraw.h"

KvRenderState kvRenderState;
void (*kvClumpLighting)(KvClump* clump) = KvLightClump;

namespace {

// The depth range in force while bounds are projected: the whole range a
// clump may have.
constexpr float kFullNear = 0.015f;
constexpr float kFullFar = 2147483648.0f;
constexpr double kNoExtent = 3.402823466e38;

// The faces of the box as corner slots; each is a 4-vertex polygon.
constexpr int32_t kBoxFaces[6][4] = {
    {0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {0, 4, 6, 2}, {2, 6, 7, 3}, {1, 3, 7, 5},
};

// What the bounds projection's final stage gathers: the smallest and
// largest projected x and y and depth (axes 0, 1, 2) of what the clipper
// leaves of the box's faces.
struct FaceExtents {
  double min[3], max[3];

  static FaceExtents none() {
    return FaceExtents{{kNoExtent, kNoExtent, kNoExtent}, {-kNoExtent, -kNoExtent, -kNoExtent}};
  }
  void widen(const double* low, const double* high) {
    for (int a = 0; a < 3; a++) {
      min[a] = std::min(min[a], low[a]);
      max[a] = std::max(max[a], high[a]);
    }
  }
};
FaceExtents faceExtents;

void resetFaceExtents() { faceExtents = FaceExtents::none(); }

// A face's summary on one screen axis: wholly before 0 or beyond 1 (the
// bit shifted by kKvWhollyOutsideShift), or across.
uint32_t axisSummary(double low, double high, uint32_t lowBit, uint32_t highBit) {
  uint32_t r = 0;
  if (high < 0.0) {
    r |= lowBit << kKvWhollyOutsideShift;
  } else if (low < 0.0) {
    r |= lowBit;
  }
  if (low > 1.0) {
    r |= highBit << kKvWhollyOutsideShift;
  } else if (high > 1.0) {
    r |= highBit;
  }
  return r;
}

// A 16.16 value from a product that may be out of range or not a number;
// toward zero.
int32_t toFixed(double value) {
  if (!(value == value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// The camera's depth range in force, kept while another is put in force.
struct RangeInForce {
  float nearZ, farZ, scale;
};

RangeInForce keepRange(const KvCamera* camera) {
  return RangeInForce{camera->nearInForce, camera->farInForce, camera->depthScaleInForce};
}

void putRangeBack(KvCamera* camera, const RangeInForce& kept) {
  camera->nearInForce = kept.nearZ;
  camera->farInForce = kept.farZ;
  camera->depthScaleInForce = kept.scale;
}

void putFullRange(KvCamera* camera) {
  const float full[2] = {kFullNear, kFullFar};
  KvSetCameraDepthRange(camera, full);
}

// The interval of c . p + t over the box lo..hi: for each coefficient the
// bound that makes its term smallest (largest). -0 counts as not negative.
KvClipInterval intervalOver(const double c[3], double t, const double lo[3], const double hi[3]) {
  double mn = t, mx = t;
  for (int i = 0; i < 3; i++) {
    if (c[i] < 0.0) {
      mn += c[i] * hi[i];
      mx += c[i] * lo[i];
    } else {
      mn += c[i] * lo[i];
      mx += c[i] * hi[i];
    }
  }
  return KvClipInterval{mn, mx};
}

// The clipped box faces of a clump that crosses planes: the extents are
// widened by what the clipper leaves of them. False when every face is
// wholly outside some plane; else *code becomes the summary of the faces.
bool clipBoxFaces(KvClump* clump, KvVertex* corners, uint32_t* code) {
  alignas(KvPolygon) unsigned char storage[KvPolygonBytes(4)];
  const KvClipStage savedFinal = KvGetClipFinalStage();
  const KvClipStage first = KvSelectClipper(KvAccumulateFaceExtents, *code);
  resetFaceExtents();
  uint32_t all = 0;
  bool anyInside = false;
  for (const auto& face : kBoxFaces) {
    KvPolygon* polygon = KvPlacePolygon(storage);
    polygon->head = polygon;
    polygon->clump = clump;
    polygon->vertexCount = 4;
    KvVertex** slots = polygon->vertices;
    for (int k = 0; k < 4; k++) slots[k] = &corners[face[k]];
    const auto result = uint32_t(first ? first(polygon) : int32_t(kKvWhollyOutside));
    all |= result;
    if ((result & kKvWhollyOutside) == 0) anyInside = true;
  }
  KvSetClipFinalStage(savedFinal);
  if (anyInside) *code = (all | (all >> 8)) & kKvClipMask;
  return anyInside;
}

// Every face is wholly outside some plane: the box lies outside the view,
// or encloses it (and then keeps code).
uint32_t outsideOrEnclosing(const KvCamera* camera, const KvBoxRanges& r, uint32_t code) {
  uint32_t outside = 0;
  if (r.x.min > 0.0) outside |= 0x200;
  if (r.right.min > 0.0) outside |= 0x100;
  if (r.y.min > 0.0) outside |= 0x800;
  if (r.top.min > 0.0) outside |= 0x400;
  if (r.depth.min > camera->nearClip) outside |= 0x2000;
  if (r.depth.max < camera->farClip) outside |= 0x1000;
  return code | outside;
}

// The bounds projection, the clump already aligned.
uint32_t projectBounds(KvClump* clump, KvMatrix* modelToClip, KvCamera* camera, KvRect* rect,
                       float* depthRange) {
  *rect = KvRect{0, 0, 0, 0};
  KvMatrixMultiply(&clump->world, &camera->clipMatrix, modelToClip);
  if (!clump->vertices) return 0x1000;  // a record without vertices shows nothing
  KvCamera* previous = kvEngine->currentCamera;
  kvEngine->currentCamera = camera;
  KvVertex* corners = KvGetVertexSlots(clump->vertices);
  KvBoxRanges ranges;
  uint32_t code = KvClassifyClumpBox(camera, modelToClip, corners, &ranges);
  KvClipInterval depth = ranges.depth;
  int32_t minX, maxX, minY, maxY;
  if (code == 0) {
    kvEngine->device.transformVertices(corners, kKvCornerSlots, modelToClip, camera,
                                       kKvTransformProject);
    minX = maxX = corners[0].screenX;
    minY = maxY = corners[0].screenY;
    for (int32_t s = 1; s < kKvCornerSlots; s++) {
      minX = std::min(minX, corners[s].screenX);
      maxX = std::max(maxX, corners[s].screenX);
      minY = std::min(minY, corners[s].screenY);
      maxY = std::max(maxY, corners[s].screenY);
    }
  } else if (code & kKvWhollyOutside) {
    kvEngine->currentCamera = previous;
    return code;
  } else {
    if (code & kKvClipNear) depth.min = std::max(depth.min, double(camera->nearClip));
    if (code & kKvClipFar) depth.max = std::min(depth.max, double(camera->farClip));
    kvEngine->device.transformVertices(corners, kKvCornerSlots, modelToClip, camera,
                                       kKvTransformOutcodes);
    if (!clipBoxFaces(clump, corners, &code)) code = outsideOrEnclosing(camera, ranges, code);
    if (code & kKvWhollyOutside) {
      kvEngine->currentCamera = previous;
      return code;
    }
    FaceExtents e = faceExtents;
    if (code & kKvClipLeft) e.min[0] = 0.0;
    if (code & kKvClipRight) e.max[0] = 1.0;
    if (code & kKvClipTop) e.min[1] = 0.0;
    if (code & kKvClipBottom) e.max[1] = 1.0;
    minX = toFixed(e.min[0] * camera->viewportWidth16);
    maxX = toFixed(e.max[0] * camera->viewportWidth16);
    minY = toFixed(e.min[1] * camera->viewportHeight16);
    maxY = toFixed(e.max[1] * camera->viewportHeight16);
  }
  kvEngine->currentCamera = previous;
  rect->x = minX >> 16;
  rect->y = minY >> 16;
  rect->width = std::max((maxX >> 16) - rect->x, 0);
  rect->height = std::max((maxY >> 16) - rect->y, 0);
  if (depthRange) {
    depthRange[0] = float(depth.min);
    depthRange[1] = float(depth.max);
  }
  return code;
}

bool aligns(const KvClump* clump) { return clump->axisAlignment != kKvAlignNone; }

// ---------------------------------------------------------------------------
// Immediate drawing
// ---------------------------------------------------------------------------

KvMaterial* immediateMaterial(KvImmediatePolygon* record) {
  if (!record->polygon.material) record->polygon.material = KvGetCurrentMaterial();
  return record->polygon.material;
}

bool doubleSided(const KvMaterial* material) {
  return (material->modes & kKvMaterialDoubleSided) != 0;
}

void drawFacing(KvDrawFn draw, KvPolygon* polygon) {
  if (KvTestFrontFacing(polygon)) {
    draw(polygon, 0);
  } else if (doubleSided(polygon->material)) {
    draw(polygon, kKvBackFace);
  }
}

// Through the clipper when a vertex is outside a plane (nothing when all
// are outside one), else drawn directly.
template <typename Direct>
void clipOrDraw(KvDrawFn draw, KvPolygon* polygon, Direct direct) {
  const KvRenderState& rs = kvRenderState;
  if (rs.clipOutcodes != 0) {
    uint8_t all = kKvClipMask, any = 0;
    for (uint32_t i = 0; i < polygon->vertexCount; i++) {
      all &= polygon->vertices[i]->flags & kKvClipMask;
      any |= polygon->vertices[i]->flags & kKvClipMask;
    }
    if (all != 0) return;
    if (any != 0) {
      if (rs.firstClipStage) {
        KvSetDrawFunction(draw);
        rs.firstClipStage(polygon);
      }
      return;
    }
  }
  direct(polygon);
}

// Points the record's polygon at its vertices for its mode; false when it
// has none to draw: a mode-2 record outside a render callback, or one
// naming a vertex the clump does not have.
bool pointAtVertices(KvImmediatePolygon* record, uint8_t count) {
  KvPolygon* p = &record->polygon;
  p->vertices = record->polygonVertices;
  p->head = p;
  p->nextPiece = nullptr;
  p->vertexCount = count;
  switch (record->mode) {
    case kKvImmediateModelSpace:
    case kKvImmediateScreenSpace:
      p->clump = nullptr;
      for (uint8_t i = 0; i < count; i++) p->vertices[i] = &record->vertices[i];
      return true;
    case kKvImmediateClumpVertices: {
      KvClump* clump = kvRenderState.currentClump;
      if (!clump || !clump->vertices) return false;
      const int32_t n = KvGetVertexCount(clump->vertices);
      for (uint8_t i = 0; i < count; i++) {
        const uint32_t index = record->vertices[i].polygonCount;
        if (index < 1 || index > uint32_t(n)) return false;
        p->vertices[i] = KvGetVertex(clump->vertices, int32_t(index));
      }
      p->clump = clump;
      return true;
    }
    default:
      return false;
  }
}

// A mode-0 record's vertices through the transform in force: outcodes when
// the state asks for clipping, else projected.
void transformRecord(KvImmediatePolygon* record, uint8_t count, KvCamera* camera) {
  kvEngine->device.transformVertices(
      record->vertices, count, &kvRenderState.currentTransform, camera,
      kvRenderState.clipOutcodes != 0 ? kKvTransformOutcodes : kKvTransformProject);
}

void clearVertexFlags(KvImmediatePolygon* record, uint8_t count) {
  for (uint8_t i = 0; i < count; i++) record->vertices[i].flags = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The box test and the screen rectangle
// ---------------------------------------------------------------------------

uint32_t KvClassifyClumpBox(const KvCamera* camera, const KvMatrix* modelToClip,
                            const KvVertex* corners, KvBoxRanges* out) {
  double lo[3] = {corners[0].position.x, corners[0].position.y, corners[0].position.z};
  double hi[3] = {lo[0], lo[1], lo[2]};
  for (int32_t s = 1; s < kKvCornerSlots; s++) {
    const KvV3d& p = corners[s].position;
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; i++) {
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
  }
  const auto& m = modelToClip->m;
  const bool perspective = camera->projection == kKvPerspective;
  double cx[3], cy[3], cz[3], cr[3], ct[3];
  for (int i = 0; i < 3; i++) {
    cx[i] = m[i][0];
    cy[i] = m[i][1];
    cz[i] = m[i][2];
    cr[i] = (perspective ? double(m[i][2]) : 0.0) - m[i][0];
    ct[i] = (perspective ? double(m[i][2]) : 0.0) - m[i][1];
  }
  const double tz = m[3][2];
  const double far1 = perspective ? tz : 1.0;
  KvBoxRanges r;
  r.x = intervalOver(cx, m[3][0], lo, hi);
  r.y = intervalOver(cy, m[3][1], lo, hi);
  r.depth = intervalOver(cz, tz, lo, hi);
  r.right = intervalOver(cr, far1 - m[3][0], lo, hi);
  r.top = intervalOver(ct, far1 - m[3][1], lo, hi);
  if (out) *out = r;

  uint32_t code = 0;
  if (r.depth.max < camera->nearClip) return 0x1000;
  if (r.depth.min < camera->nearClip) code |= kKvClipNear;
  if (r.depth.min > camera->farClip) return 0x2000;
  if (r.depth.max > camera->farClip) code |= kKvClipFar;
  if (r.x.max < 0.0) return 0x100;
  if (r.x.min < 0.0) code |= kKvClipLeft;
  if (r.y.max < 0.0) return 0x400;
  if (r.y.min < 0.0) code |= kKvClipTop;
  if (r.right.max < 0.0) return 0x200;
  if (r.right.min < 0.0) code |= kKvClipRight;
  if (r.top.max < 0.0) return 0x800;
  if (r.top.min < 0.0) code |= kKvClipBottom;
  return code;
}

int32_t KvAccumulateFaceExtents(KvPolygon* polygon) {
  const uint32_t n = polygon->vertexCount;
  const KvCamera* camera = kvEngine->currentCamera;
  if (n == 0 || !camera) return int32_t(kKvWhollyOutside);
  const bool perspective = camera->projection == kKvPerspective;
  FaceExtents f = FaceExtents::none();
  for (uint32_t i = 0; i < n; i++) {
    const KvV3d& c = polygon->vertices[i]->cameraPosition;
    const double z = c.z;
    const double p[3] = {perspective ? double(c.x) / z : double(c.x),
                         perspective ? double(c.y) / z : double(c.y), z};
    f.widen(p, p);
  }
  faceExtents.widen(f.min, f.max);

  uint32_t result = axisSummary(f.min[0], f.max[0], kKvClipLeft, kKvClipRight) |
                    axisSummary(f.min[1], f.max[1], kKvClipTop, kKvClipBottom);
  const double nearZ = camera->nearClip, farZ = camera->farClip;
  const double minZ = f.min[2], maxZ = f.max[2];
  if (nearZ > maxZ) result |= 0x1000;
  if (nearZ <= minZ) {
    if (farZ < minZ) {
      result |= 0x2000;
    } else if (farZ < maxZ) {
      result |= kKvClipFar;
    }
  } else if (farZ < minZ) {
    result |= 0x2010;
  } else if (farZ >= maxZ) {
    result |= kKvClipNear;
  } else {
    result |= kKvClipNear | kKvClipFar;
  }
  return int32_t(result);
}

uint32_t KvProjectClumpBounds(KvClump* clump, KvMatrix* modelToClip, KvCamera* camera, KvRect* rect,
                              float* depthRange) {
  if (aligns(clump)) {
    KvSaveMatrix(&clump->world);
    KvAlignClumpToCamera(clump, camera);
  }
  return projectBounds(clump, modelToClip, camera, rect, depthRange);
}

uint32_t KvProjectClumpBoundsFullRange(KvClump* clump, KvMatrix* modelToClip, KvCamera* camera,
                                       KvRect* rect, float* depthRange) {
  const RangeInForce kept = keepRange(camera);
  if (!KvGetNodeDepthRangeFlag()) putFullRange(camera);
  const uint32_t code = KvProjectClumpBounds(clump, modelToClip, camera, rect, depthRange);
  putRangeBack(camera, kept);
  return code;
}

void KvUndoClumpAlignment(KvClump* clump) {
  if (aligns(clump)) KvRestoreMatrix(&clump->world);
}

KvClump* KvGetClumpScreenRect(KvClump* clump, KvCamera* camera, int32_t* x, int32_t* y,
                              int32_t* width, int32_t* height) {
  if (!kvPresent(clump, camera, x, y, width, height)) return nullptr;
  KvUpdateCameraClipMatrix(camera);
  KvRefreshClumpTransforms(clump);
  KvMatrix modelToClip;
  KvRect rect;
  KvProjectClumpBoundsFullRange(clump, &modelToClip, camera, &rect, nullptr);
  *x = rect.x;
  *y = rect.y;
  *width = rect.width;
  *height = rect.height;
  KvUndoClumpAlignment(clump);
  return clump;
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

void kvResetClumpRenderState() {
  kvRenderState = KvRenderState{};
  KvMatrixSetIdentity(&kvRenderState.currentTransform);
}

void kvBeginClumpView(KvClump* clump, KvCamera* camera, KvClumpView* view) {
  KvUpdateCameraClipMatrix(camera);
  const RangeInForce kept = keepRange(camera);
  if (!KvGetNodeDepthRangeFlag()) putFullRange(camera);
  view->aligned = aligns(clump);
  if (view->aligned) {
    // A copy of its own rather than the saved-matrix slot, so that nothing
    // a render callback does can change what the alignment is undone to.
    view->unalignedWorld = clump->world;
    KvAlignClumpToCamera(clump, camera);
  }
  view->code = projectBounds(clump, &view->modelToClip, camera, &view->rect, view->depthRange);
  putRangeBack(camera, kept);
  clump->renderOutcodes = view->code;
}

void kvTransformClumpForView(KvClump* clump, KvCamera* camera, const KvClumpView* view) {
  if (!KvGetNodeDepthRangeFlag()) KvSetCameraDepthRange(camera, view->depthRange);
  // The vertices still hold this view when they were last transformed for
  // this camera, at this version of its view, with this depth range.
  if (clump->cacheValid && clump->cacheCamera == camera &&
      clump->cacheChangeCounter == camera->changeCounter &&
      clump->cacheNear == camera->nearInForce && clump->cacheFar == camera->farInForce)
    return;
  const int32_t n = KvGetVertexCount(clump->vertices);
  if (n > 0)
    kvEngine->device.transformVertices(KvGetVertex(clump->vertices, 1), n, &view->modelToClip,
                                       camera,
                                       view->code ? kKvTransformOutcodes : kKvTransformProject);
  clump->cacheValid = 1;
  clump->cacheCamera = camera;
  clump->cacheChangeCounter = camera->changeCounter;
  clump->cacheNear = camera->nearInForce;
  clump->cacheFar = camera->farInForce;
}

void kvEndClumpView(KvClump* clump, const KvClumpView* view) {
  if (view->aligned) clump->world = view->unalignedWorld;
}

int32_t KvRenderClumpGeometry(KvClump* clump) {
  KvCamera* camera = kvEngine->currentCamera;
  if (clump->state == kKvClumpOff || !camera) return 0;
  KvClumpView view;
  kvBeginClumpView(clump, camera, &view);
  const KvRect& rect = view.rect;
  if ((view.code & kKvWhollyOutside) || rect.width == 0 || rect.height == 0) {
    kvEndClumpView(clump, &view);
    return 0;
  }
  kvTransformClumpForView(clump, camera, &view);
  KvInvalidateCameraRect(camera, rect.x, rect.y, rect.width + 1, rect.height + 1);
  if (clump->renderIndexStale) KvUpdateClumpRenderIndex(clump);
  kvClumpLighting(clump);
  KvDevice& device = kvEngine->device;
  if (device.clumpHook) device.clumpHook(clump);

  // A build may find the clump too large for its static order and make it
  // depth-buffered: it runs before the order is read.
  kvRefreshClumpDrawLists(clump);
  const bool inDepthGroup = KvGetNodeDepthRangeFlag() != 0;
  const int32_t mode = inDepthGroup ? 2 : kvClumpDrawMode(clump);
  if (mode == 2 && !inDepthGroup && device.clearDepthRect) device.clearDepthRect(&rect);
  const KvClipStage finalStage = KvGetProjectionFinalStage(camera);
  const uint32_t code = view.code;
  if (clump->renderCallback) {
    KvRenderState& rs = kvRenderState;
    rs.immediateDepthTest = mode == 2 ? 1 : 0;
    rs.currentTransform = view.modelToClip;
    rs.currentClump = clump;
    rs.currentRect = rect;
    if (code != 0) {
      KvSetDrawFunction(nullptr);
      rs.firstClipStage = KvSelectClipper(finalStage, code);
    }
    rs.clipOutcodes = code;
    clump->renderCallback(clump);
    // Mode-2 immediate polygons draw on the clump of the running callback
    // only; afterwards there is none.
    rs.currentClump = nullptr;
  } else {
    KvDrawFn draw;
    if (clump->renderIndexCommon) {
      const uint32_t r = clump->commonRenderIndex & 63;
      draw = mode == 2 ? device.drawDepthTested[r] : device.draw[r];
    } else {
      draw = mode == 2 ? KvDrawDepthTestedByRenderIndex : KvDrawByRenderIndex;
    }
    if (code != 0) {
      KvSetDrawFunction(draw);
      KvDrawClumpPolygonsClipped(KvSelectClipper(finalStage, code), clump, &rect);
    } else {
      KvDrawClumpPolygons(draw, clump, &rect);
    }
  }
  if (clump->userDraws) KvPlaceClumpUserDraws(clump, &rect, camera);
  kvEndClumpView(clump, &view);
  return 1;
}

KvClump* KvRenderClump(KvClump* clump) {
  if (!kvPresent(clump)) return nullptr;
  KvRefreshClumpTransforms(clump);
  KvRenderClumpGeometry(clump);
  return clump;
}

// ---------------------------------------------------------------------------
// Immediate drawing
// ---------------------------------------------------------------------------

void KvBeginImmediateDraw(KvRect* rect) {
  KvCamera* camera = kvEngine->currentCamera;
  if (!camera) return;
  KvRenderState& rs = kvRenderState;
  KvUpdateCameraClipMatrix(camera);
  camera->nearInForce = camera->nearClip;
  camera->farInForce = camera->farClip;
  camera->depthScaleInForce = camera->depthScale;
  rs.immediateDepthTest = 0;
  if (rect) {
    int64_t x = rect->x, y = rect->y, w = rect->width, h = rect->height;
    if (x < 0) {
      w += x;
      x = 0;
    }
    if (y < 0) {
      h += y;
      y = 0;
    }
    const int64_t rasterWidth = camera->raster ? camera->raster->width : 0;
    const int64_t rasterHeight = camera->raster ? camera->raster->height : 0;
    if (x + w > rasterWidth) w = rasterWidth - x;
    if (y + h > rasterHeight) h = rasterHeight - y;
    auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *rect = KvRect{narrow(x), narrow(y), narrow(w), narrow(h)};
    if (w > 0 && h > 0) {
      if (kvEngine->device.clearDepthRect) kvEngine->device.clearDepthRect(rect);
      rs.immediateDepthTest = 1;
    }
  }
  rs.firstClipStage = KvSelectClipper(KvGetProjectionFinalStage(camera), kKvClipMask);
  rs.currentTransform = camera->clipMatrix;
  rs.clipOutcodes = kKvClipMask;
}

void KvEndImmediateDraw() {}

void KvDrawImmediatePolygon(KvImmediatePolygon* record) {
  if (!kvPresent(record)) return;
  KvCamera* camera = kvEngine->currentCamera;
  KvMaterial* material = immediateMaterial(record);
  if (!camera || !material) return;
  const uint32_t r = material->renderIndex & 63;
  const KvDevice& device = kvEngine->device;
  const KvDrawFn draw = kvRenderState.immediateDepthTest && record->depthTest
                            ? device.drawDepthTested[r]
                            : device.draw[r];
  if (!pointAtVertices(record, 3)) return;
  KvPolygon* triangle = &record->polygon;
  auto direct = [draw](KvPolygon* p) { drawFacing(draw, p); };
  switch (record->mode) {
    case kKvImmediateScreenSpace:
      clearVertexFlags(record, 3);
      direct(triangle);
      break;
    case kKvImmediateClumpVertices:
      clipOrDraw(draw, triangle, direct);
      break;
    default:  // model space, through the transform in force
      transformRecord(record, 3, camera);
      if (kvRenderState.clipOutcodes == 0) {
        direct(triangle);
      } else {
        clipOrDraw(draw, triangle, direct);
      }
      break;
  }
}

void KvDrawImmediateLine(KvImmediatePolygon* record) {
  if (!kvPresent(record)) return;
  KvCamera* camera = kvEngine->currentCamera;
  KvMaterial* material = immediateMaterial(record);
  if (!camera || !material) return;
  const uint32_t r = material->renderIndex & 63;
  // A point-cloud material draws its points; any other the line of its
  // light sampling.
  const uint32_t slot = r < 4 ? (r & 1) : 8 + (r & 1);
  const KvDevice& device = kvEngine->device;
  const KvDrawFn draw = kvRenderState.immediateDepthTest && record->depthTest
                            ? device.drawDepthTested[slot]
                            : device.draw[slot];
  if (!pointAtVertices(record, 2)) return;
  // A line has no side: what the clipper makes of it is drawn whichever
  // way it turns.
  const uint8_t modes = material->modes;
  material->modes = uint8_t(modes | kKvMaterialDoubleSided);
  KvPolygon* line = &record->polygon;
  auto clipOrDrawLine = [draw, line]() {
    if (kvRenderState.clipOutcodes == 0) {
      draw(line, 0);
    } else if (kvRenderState.firstClipStage) {
      KvSetDrawFunction(draw);
      kvRenderState.firstClipStage(line);
    }
  };
  switch (record->mode) {
    case kKvImmediateScreenSpace:
      clearVertexFlags(record, 2);
      draw(line, 0);
      break;
    case kKvImmediateClumpVertices:
      clipOrDrawLine();
      break;
    default:
      transformRecord(record, 2, camera);
      clipOrDrawLine();
      break;
  }
  material->modes = modes;
}
