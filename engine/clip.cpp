// Polygon clipping and projection. A polygon whose clump crosses planes of
// the view volume runs down a chain of stages: at most one near/far stage,
// one y stage and one x stage, in that order, then the final stage, which
// projects the vertices the clipper made, culls back faces and calls the
// current draw function. Each stage clips against one plane, or a pair of
// parallel planes in one pass, and picks its successor from the outcodes of
// the polygon it was given: a made vertex lies between two input vertices,
// so it has no outcode bit that neither of them had.
//
// Surviving vertices are passed on by pointer. A stage's working polygon and
// the vertices it made live in its own storage until the rest of the chain
// has run: on the stack for the usual small polygons, on the heap for the
// large ones.
//
// Numbers: plane distances and interpolation run in double from the float
// coordinates; the clipper's projections truncate toward zero (the vertex
// transform rounds).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/kv.h"

namespace {

// The planes, each with its signed distance d (inside when d >= 0).
enum Plane : uint8_t {
  kPlaneLeft,    // x = 0: d = x
  kPlaneRight,   // x = 1 (parallel) or x = z: d = 1 - x or z - x
  kPlaneTop,     // y = 0: d = y
  kPlaneBottom,  // y = 1 (parallel) or y = z: d = 1 - y or z - y
  kPlaneNear,    // z = near: d = z - near
  kPlaneFar,     // z = far: d = far - z
};

constexpr uint8_t kOutcodes = kKvClipMask;
constexpr int32_t kNearDepth = 0x7FFFFC00;
constexpr uint32_t kFarDepth = 0x04000000;

// Which projection a stage's far planes of x and y (x = 1 or x = z, y = 1 or
// y = z) and its outcode recomputation follow: the stages that serve both
// projections take the table in use.
enum Projection : uint8_t { kFromTable, kPerspectiveStage, kParallelStage };

// What a stage clips. A vertex is outside when it has one of the stage's
// clip bits; the stage reports the family's bits that its input had. A pair
// stage clips both planes of its family, and an outside vertex's lower bit
// picks the plane it is clipped against.
struct Stage {
  uint8_t familyBits;  // the family's bits: 0x03 x, 0x0C y, 0x30 near and far
  uint8_t clipBits;    // the bits of the planes this stage clips
  uint8_t lowBit;      // the family's lower bit, of lowPlane
  Plane lowPlane;
  Plane highPlane;
  uint8_t successorIndexMask;  // 15 near/far, 3 y, 0 x: indexes the current table
  Projection projection;
};

constexpr Stage kLeft = {0x03, 0x01, 0x01, kPlaneLeft, kPlaneRight, 0, kFromTable};
constexpr Stage kRightParallel = {0x03, 0x02, 0x01, kPlaneLeft, kPlaneRight, 0, kParallelStage};
constexpr Stage kRightPerspective = {
    0x03, 0x02, 0x01, kPlaneLeft, kPlaneRight, 0, kPerspectiveStage};
constexpr Stage kLeftRightParallel = {0x03, 0x03, 0x01, kPlaneLeft, kPlaneRight, 0, kParallelStage};
constexpr Stage kLeftRightPerspective = {
    0x03, 0x03, 0x01, kPlaneLeft, kPlaneRight, 0, kPerspectiveStage};
constexpr Stage kTop = {0x0C, 0x04, 0x04, kPlaneTop, kPlaneBottom, 3, kFromTable};
constexpr Stage kBottomParallel = {0x0C, 0x08, 0x04, kPlaneTop, kPlaneBottom, 3, kParallelStage};
constexpr Stage kBottomPerspective = {
    0x0C, 0x08, 0x04, kPlaneTop, kPlaneBottom, 3, kPerspectiveStage};
constexpr Stage kTopBottomParallel = {0x0C, 0x0C, 0x04, kPlaneTop, kPlaneBottom, 3, kParallelStage};
constexpr Stage kTopBottomPerspective = {
    0x0C, 0x0C, 0x04, kPlaneTop, kPlaneBottom, 3, kPerspectiveStage};
constexpr Stage kNear = {0x30, 0x10, 0x10, kPlaneNear, kPlaneFar, 15, kFromTable};
constexpr Stage kFar = {0x30, 0x20, 0x10, kPlaneNear, kPlaneFar, 15, kFromTable};
constexpr Stage kNearFar = {0x30, 0x30, 0x10, kPlaneNear, kPlaneFar, 15, kFromTable};

KvClipStage parallelTable[16] = {
    nullptr,
    KvClipLeft,
    KvClipRightParallel,
    KvClipLeftRightParallel,
    KvClipTop,
    KvClipTop,
    KvClipTop,
    KvClipTop,
    KvClipBottomParallel,
    KvClipBottomParallel,
    KvClipBottomParallel,
    KvClipBottomParallel,
    KvClipTopBottomParallel,
    KvClipTopBottomParallel,
    KvClipTopBottomParallel,
    KvClipTopBottomParallel,
};

KvClipStage perspectiveTable[16] = {
    nullptr,
    KvClipLeft,
    KvClipRightPerspective,
    KvClipLeftRightPerspective,
    KvClipTop,
    KvClipTop,
    KvClipTop,
    KvClipTop,
    KvClipBottomPerspective,
    KvClipBottomPerspective,
    KvClipBottomPerspective,
    KvClipBottomPerspective,
    KvClipTopBottomPerspective,
    KvClipTopBottomPerspective,
    KvClipTopBottomPerspective,
    KvClipTopBottomPerspective,
};

// The table the last selection chose (0 before the first) and the draw
// function the final stages call.
KvClipStage* currentTable = nullptr;
KvDrawFn drawFunction = nullptr;

// The camera values the stages read.
struct View {
  bool perspective;
  float nearClip, farClip;
};

View viewOf(const KvCamera* camera, const Stage& stage) {
  const bool perspective = stage.projection == kFromTable ? currentTable == perspectiveTable
                                                          : stage.projection == kPerspectiveStage;
  return View{perspective, camera->nearClip, camera->farClip};
}

double distance(const KvVertex* v, Plane plane, const View& view) {
  const double x = v->cameraPosition.x, y = v->cameraPosition.y, z = v->cameraPosition.z;
  switch (plane) {
    case kPlaneLeft:
      return x;
    case kPlaneRight:
      return (view.perspective ? z : 1.0) - x;
    case kPlaneTop:
      return y;
    case kPlaneBottom:
      return (view.perspective ? z : 1.0) - y;
    case kPlaneNear:
      return z - double(view.nearClip);
    case kPlaneFar:
      return double(view.farClip) - z;
  }
  return 0.0;
}

int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// a + t16 (b - a) in 16.16.
int32_t interpolateFixed(int32_t a, int32_t b, int32_t t16) {
  return wrapAdd(a, KvMultiplyFixed(t16, wrapSub(b, a)));
}

float interpolate(float a, float b, double t) { return float(double(a) + (double(b) - a) * t); }

uint8_t axisBits(float value, float limit, uint8_t low, uint8_t high) {
  if (value < 0.0f) return low;  // strictly: -0.0 is inside
  return value > limit ? high : 0;
}

// Fills made with the point between the inside vertex in and the outside
// vertex out that lies on the plane.
void makeVertex(KvVertex* made, const KvVertex* in, const KvVertex* out, Plane plane,
                const View& view, bool textured) {
  const double dIn = distance(in, plane, view);
  const double dOut = distance(out, plane, view);
  // Both distances zero (+0.0 inside, -0.0 outside) is the inside vertex
  // itself. The fraction is kept in 0..1 so that its 16.16 form exists even
  // for coordinates that are not numbers.
  const double denominator = dIn - dOut;
  double t = denominator != 0.0 ? dIn / denominator : 0.0;
  if (!(t >= 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  const auto t16 = static_cast<int32_t>(t * 65536.0);
  const double tf = static_cast<float>(t);

  const KvV3d& a = in->cameraPosition;
  const KvV3d& b = out->cameraPosition;
  KvV3d p = {interpolate(a.x, b.x, tf), interpolate(a.y, b.y, tf), interpolate(a.z, b.z, tf)};
  const uint8_t o = out->flags;
  uint8_t flags = 0;
  bool recomputeX = false, recomputeY = false;
  switch (plane) {
    case kPlaneLeft:
      p.x = 0.0f;
      flags = uint8_t((o & 0xFD) | kKvClipLeft);
      break;
    case kPlaneRight:
      p.x = view.perspective ? p.z : 1.0f;
      flags = uint8_t((o & 0xFE) | kKvClipRight);
      break;
    case kPlaneTop:
      p.y = 0.0f;
      flags = uint8_t((o & 0xF4) | kKvClipTop);
      recomputeX = true;
      break;
    case kPlaneBottom:
      p.y = view.perspective ? p.z : 1.0f;
      flags = uint8_t((o & 0xF8) | kKvClipBottom);
      recomputeX = true;
      break;
    case kPlaneNear:
      p.z = view.nearClip;
      flags = uint8_t((o & 0xD0) | kKvClipNear);
      recomputeX = recomputeY = true;
      break;
    case kPlaneFar:
      p.z = view.farClip;
      flags = uint8_t((o & 0xE0) | kKvClipFar);
      recomputeX = recomputeY = true;
      break;
  }
  const float limit = view.perspective ? p.z : 1.0f;
  if (recomputeY) flags |= axisBits(p.y, limit, kKvClipTop, kKvClipBottom);
  if (recomputeX) flags |= axisBits(p.x, limit, kKvClipLeft, kKvClipRight);
  made->cameraPosition = p;
  made->flags = flags;
  for (int k = 0; k < 3; k++) made->light[k] = interpolateFixed(in->light[k], out->light[k], t16);
  if (textured) {
    made->u = interpolateFixed(in->u, out->u, t16);
    made->v = interpolateFixed(in->v, out->v, t16);
  }
}

// A stage's working storage: the emitted vertex pointers and the vertices
// it made. An edge emits at most two vertices, so 2n slots hold the output
// for any polygon of n vertices, convex or not. A polygon record counts at
// most 255 vertices; a longer output goes on as consecutive pieces of one
// fan (the first vertex, then runs of the others), which cover what the
// whole polygon's fan covers.
constexpr uint32_t kInlineSlots = 40;
constexpr uint32_t kPieceSlots = kKvMaxPolygonVertices;

class WorkingStorage {
 public:
  explicit WorkingStorage(uint32_t inputCount) : capacity_(2 * inputCount) {
    if (capacity_ <= kInlineSlots) {
      made_ = inlineMade_;
      emitted_ = inlineEmitted_;
      return;
    }
    // Vertices first: the block's alignment suits them and every part after
    // them holds pointers.
    const size_t vertexBytes = size_t(capacity_) * sizeof(KvVertex);
    const size_t pointerBytes = size_t(capacity_) * sizeof(KvVertex*);
    heap_ = std::malloc(vertexBytes + pointerBytes + KvPolygonBytes(kPieceSlots));
    if (!heap_) return;
    made_ = static_cast<KvVertex*>(heap_);
    emitted_ = reinterpret_cast<KvVertex**>(static_cast<char*>(heap_) + vertexBytes);
    pieceStorage_ = static_cast<char*>(heap_) + vertexBytes + pointerBytes;
  }
  ~WorkingStorage() { std::free(heap_); }
  WorkingStorage(const WorkingStorage&) = delete;
  WorkingStorage& operator=(const WorkingStorage&) = delete;

  bool usable() const { return emitted_ != nullptr; }
  void emit(KvVertex* vertex) { emitted_[count_++] = vertex; }
  KvVertex* newVertex() { return &made_[madeCount_++]; }

  // Hands what was emitted to the stage next as polygons with the input's
  // material, colour, plane, group and clump; their results ORed.
  int32_t handOn(const KvPolygon* input, KvClipStage next) {
    if (!next) return 0;
    if (count_ <= kPieceSlots) {
      void* storage = heap_ ? pieceStorage_ : static_cast<void*>(inlinePolygon_);
      KvPolygon* piece = startPiece(storage, input);
      for (uint32_t i = 0; i < count_; i++) piece->vertices[i] = emitted_[i];
      piece->vertexCount = uint8_t(count_);
      return next(piece);
    }
    int32_t result = 0;
    for (uint32_t first = 1; first + 1 < count_;) {
      const uint32_t last = std::min(first + kPieceSlots - 2, count_ - 1);
      KvPolygon* piece = startPiece(pieceStorage_, input);
      piece->vertices[0] = emitted_[0];
      for (uint32_t i = first; i <= last; i++) piece->vertices[i - first + 1] = emitted_[i];
      piece->vertexCount = uint8_t(last - first + 2);
      result |= next(piece);
      first = last;
    }
    return result;
  }

 private:
  static KvPolygon* startPiece(void* storage, const KvPolygon* input) {
    KvPolygon* p = KvPlacePolygon(storage);
    p->material = input->material;
    for (int k = 0; k < 3; k++) p->colour[k] = input->colour[k];
    p->normal = input->normal;
    p->centre = input->centre;
    p->userData = input->userData;
    p->head = input->head;
    p->nextPiece = nullptr;
    p->clump = input->clump;
    p->tag = input->tag;
    return p;
  }

  uint32_t capacity_;
  uint32_t count_ = 0;
  uint32_t madeCount_ = 0;
  void* heap_ = nullptr;
  KvVertex* made_ = nullptr;
  KvVertex** emitted_ = nullptr;
  void* pieceStorage_ = nullptr;
  KvVertex* inlineEmitted_[kInlineSlots];
  alignas(KvPolygon) unsigned char inlinePolygon_[KvPolygonBytes(kInlineSlots)];
  KvVertex inlineMade_[kInlineSlots];
};

int32_t runStage(KvPolygon* polygon, const Stage& stage) {
  const uint32_t n = polygon->vertexCount;
  uint8_t all = kOutcodes, any = 0;
  bool notFinite = false;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t f = polygon->vertices[i]->flags & kOutcodes;
    all &= f;
    any |= f;
    notFinite |= (f & kKvClipNotFinite) == kKvClipNotFinite;
  }
  const int32_t own = any & stage.familyBits;
  // A vertex that is not a finite number lies outside every plane; no edge
  // to it crosses one at a point that can be drawn.
  if (notFinite) return int32_t(kKvWhollyOutside) | own;
  // Wholly outside one plane: nothing is drawn.
  if (all != 0) return int32_t(uint32_t(all) << kKvWhollyOutsideShift) | own;
  if (!currentTable) return own;
  const KvClipStage next = currentTable[any & stage.successorIndexMask];
  if ((any & stage.clipBits) == 0) return own | (next ? next(polygon) : 0);

  const KvCamera* camera = kvEngine->currentCamera;
  if (!camera) return own;
  const View view = viewOf(camera, stage);
  const bool textured = polygon->material && polygon->material->texture;
  auto planeOf = [&stage](uint8_t flags) {
    return (flags & stage.lowBit) ? stage.lowPlane : stage.highPlane;
  };
  WorkingStorage work(n);
  if (!work.usable()) return own;
  auto emitMade = [&](const KvVertex* in, const KvVertex* out, Plane plane) {
    KvVertex* made = work.newVertex();
    makeVertex(made, in, out, plane, view, textured);
    work.emit(made);
  };
  KvVertex* previous = polygon->vertices[n - 1];
  for (uint32_t i = 0; i < n; i++) {
    KvVertex* current = polygon->vertices[i];
    const uint8_t pf = previous->flags & stage.clipBits;
    const uint8_t cf = current->flags & stage.clipBits;
    if (pf && cf) {
      // Both outside: nothing, unless they lie beyond different planes of
      // the pair and the edge crosses the whole slab.
      if ((pf & cf) == 0) {
        emitMade(current, previous, planeOf(pf));
        emitMade(previous, current, planeOf(cf));
      }
    } else if (pf) {
      emitMade(current, previous, planeOf(pf));
      work.emit(current);
    } else if (cf) {
      emitMade(previous, current, planeOf(cf));
    } else {
      work.emit(current);
    }
    previous = current;
  }
  return own | work.handOn(polygon, next);
}

// Conversions of the final stages: toward zero; a value with no 32-bit
// integer (not a number, infinite, out of range) gives 0x80000000.
int32_t truncate(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t biasDepth(int32_t scaled) { return int32_t(uint32_t(scaled) + kFarDepth); }

// A made vertex's 16.16 screen coordinate along one axis: a vertex on the
// axis's low plane lies exactly on the viewport's edge at 0, one on its high
// plane at the viewport's size; any other is projected.
int32_t screenCoordinate(uint8_t bits, uint8_t low, uint8_t high, double c, double z, double size,
                         bool perspective) {
  if (bits == low) return 0;
  if (bits == high) return truncate(size);
  return truncate(perspective ? (c / z) * size : c * size);
}

int32_t projectAndDraw(KvPolygon* polygon, bool perspective) {
  const KvCamera* camera = kvEngine->currentCamera;
  if (!camera) return 0;
  const double W = camera->viewportWidth16, H = camera->viewportHeight16;
  const double F = camera->farInForce, S = camera->depthScaleInForce;
  const uint32_t n = polygon->vertexCount;
  for (uint32_t i = 0; i < n; i++) {
    KvVertex* v = polygon->vertices[i];
    const uint8_t f = v->flags & kOutcodes;
    if (f == 0) continue;  // projected by the transform
    if ((f & kKvClipNotFinite) == kKvClipNotFinite) return int32_t(kKvWhollyOutside);
    const double x = v->cameraPosition.x, y = v->cameraPosition.y, z = v->cameraPosition.z;
    v->screenX = screenCoordinate(f & 0x03, kKvClipLeft, kKvClipRight, x, z, W, perspective);
    v->screenY = screenCoordinate(f & 0x0F, kKvClipTop, kKvClipBottom, y, z, H, perspective);
    switch (f) {
      case kKvClipNear:
        v->depth = kNearDepth;
        break;
      case kKvClipFar:
        v->depth = int32_t(kFarDepth);
        break;
      default:
        v->depth = biasDepth(truncate(perspective ? ((F - z) / z) * S : (F - z) * S));
        break;
    }
  }
  const KvDrawFn draw = drawFunction;
  if (n < 3) {
    if (draw) draw(polygon, 0);
    return 0;
  }
  if (KvTestFrontFacing(polygon)) {
    if (draw) draw(polygon, 0);
    return 0;
  }
  const bool doubleSided =
      polygon->material && (polygon->material->modes & kKvMaterialDoubleSided) != 0;
  if (doubleSided && draw) draw(polygon, kKvBackFace);
  return kKvBackFace;
}

}  // namespace

// ---------------------------------------------------------------------------
// Selection and state
// ---------------------------------------------------------------------------

KvClipStage KvSelectClipper(KvClipStage finalStage, uint32_t outcodes) {
  const KvCamera* camera = kvEngine->currentCamera;
  currentTable = camera && camera->projection == kKvPerspective ? perspectiveTable : parallelTable;
  currentTable[0] = finalStage;
  switch (outcodes & 0x30) {
    case 0x10:
      return KvClipNear;
    case 0x20:
      return KvClipFar;
    case 0x30:
      return KvClipNearFar;
    default:
      return currentTable[outcodes & 15];
  }
}

KvDrawFn KvSetDrawFunction(KvDrawFn function) {
  drawFunction = function;
  return function;
}

KvDrawFn KvGetDrawFunction() { return drawFunction; }

void KvSetClipFinalStage(KvClipStage stage) {
  if (currentTable) currentTable[0] = stage;
}

KvClipStage KvGetClipFinalStage() { return currentTable ? currentTable[0] : nullptr; }

// ---------------------------------------------------------------------------
// Stages
// ---------------------------------------------------------------------------

int32_t KvClipLeft(KvPolygon* polygon) { return runStage(polygon, kLeft); }
int32_t KvClipRightParallel(KvPolygon* polygon) { return runStage(polygon, kRightParallel); }
int32_t KvClipRightPerspective(KvPolygon* polygon) { return runStage(polygon, kRightPerspective); }
int32_t KvClipLeftRightParallel(KvPolygon* polygon) {
  return runStage(polygon, kLeftRightParallel);
}
int32_t KvClipLeftRightPerspective(KvPolygon* polygon) {
  return runStage(polygon, kLeftRightPerspective);
}
int32_t KvClipTop(KvPolygon* polygon) { return runStage(polygon, kTop); }
int32_t KvClipBottomParallel(KvPolygon* polygon) { return runStage(polygon, kBottomParallel); }
int32_t KvClipBottomPerspective(KvPolygon* polygon) {
  return runStage(polygon, kBottomPerspective);
}
int32_t KvClipTopBottomParallel(KvPolygon* polygon) {
  return runStage(polygon, kTopBottomParallel);
}
int32_t KvClipTopBottomPerspective(KvPolygon* polygon) {
  return runStage(polygon, kTopBottomPerspective);
}
int32_t KvClipNear(KvPolygon* polygon) { return runStage(polygon, kNear); }
int32_t KvClipFar(KvPolygon* polygon) { return runStage(polygon, kFar); }
int32_t KvClipNearFar(KvPolygon* polygon) { return runStage(polygon, kNearFar); }

int32_t KvProjectAndDrawParallel(KvPolygon* polygon) { return projectAndDraw(polygon, false); }
int32_t KvProjectAndDrawPerspective(KvPolygon* polygon) { return projectAndDraw(polygon, true); }

// ---------------------------------------------------------------------------
// Dispatch by render index
// ---------------------------------------------------------------------------

int32_t KvDrawByRenderIndex(KvPolygon* polygon, int32_t backFace) {
  if (polygon->material)
    kvEngine->device.draw[polygon->material->renderIndex & 63](polygon, backFace);
  return 0;
}

int32_t KvDrawDepthTestedByRenderIndex(KvPolygon* polygon, int32_t backFace) {
  if (polygon->material)
    kvEngine->device.drawDepthTested[polygon->material->renderIndex & 63](polygon, backFace);
  return 0;
}
