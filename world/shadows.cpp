// Terrain shadows: the walk of a model's vertices over the terrain
// triangles, the frame's pools and cell lists, the light projection and
// the triangle clipper.
#include "world/shadows.h"

#include <cmath>
#include <utility>
#include <vector>

#include "world/grid.h"
#include "world/levels.h"
#include "world/objects.h"

uint16_t shadowVertexCodes[kShadowVertexCodes];
int32_t shadowVertexCodeCount = 0;
ShadowEntry shadowEntries[kShadowEntries];
int32_t shadowEntryCount = 0;
bool shadowPoolsFull = false;
uint32_t shadowFrame = 1;
void (*shadowFanTrace)(const KvV3d* points, int32_t count, int32_t clipped) = nullptr;

namespace {

constexpr uint32_t kHumanInBuilding = 13;
constexpr int32_t kWalkSteps = 21;
constexpr int32_t kGridSize = 8;
constexpr int32_t kGridCentre = 3;
constexpr int32_t kMaxShadowPolygon = 8;
constexpr double kFlatLight = 1.0 / 16384.0;
// The clip lines lie this far outside their triangle, so that neighbouring
// shadows meet without a gap.
constexpr double kClipMargin = 0.008;

// The plain building kinds that cast no shadow.
bool flatBuildingKind(uint32_t kind) {
  switch (kind) {
    case 0:
    case 16:
    case 17:
    case 18:
    case 19:
    case 25:
    case 26:
    case 50:
    case 51:
    case 52:
    case 53:
      return true;
    default:
      return false;
  }
}

// A plane in the model space of the object being walked: inside is
// n . v <= d.
struct Plane {
  double n[3];
  double d;
};

// A triangle of the work grid: its three edge planes (first, second, third
// edge), the edges known to hold the whole shadow, and the edges whose box
// test has been made, for the object frame that computed them.
struct GridTriangle {
  uint32_t objectFrame;
  Plane planes[3];
  uint8_t edgeFlags;
  uint8_t boxTested;
};

GridTriangle workGrid[kGridSize][kGridSize][2];
GridTriangle spareTriangle;
uint32_t objectFrame = 0;

// What the walk of one object needs.
struct Walk {
  double right[3], up[3], at[3], position[3];
  int32_t ownX, ownZ;
  KvV3d boxMin, boxMax;
};

double heightAt(int32_t x, int32_t z) { return worldCellAt(x & 63, z & 63)->height; }

// The plane through the terrain edge from a to b that holds the light
// direction, in model space, inside to the left of a to b as seen from
// above. Each edge is computed from its endpoints in one order whichever
// triangle asks, so the two triangles of an edge get planes that are exact
// negations of each other and no vertex lies outside both.
Plane edgePlane(const Walk& w, const double a[3], const double b[3]) {
  const bool forward = a[0] < b[0] || (a[0] == b[0] && a[2] < b[2]);
  const double* p = forward ? a : b;
  const double* q = forward ? b : a;
  const double e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double* l = kShadowLight;
  double n[3] = {e[1] * l[2] - e[2] * l[1], e[2] * l[0] - e[0] * l[2], e[0] * l[1] - e[1] * l[0]};
  double d = n[0] * p[0] + n[1] * p[1] + n[2] * p[2];
  if (!forward) {
    for (double& c : n) c = -c;
    d = -d;
  }
  Plane m;
  m.n[0] = n[0] * w.right[0] + n[1] * w.right[1] + n[2] * w.right[2];
  m.n[1] = n[0] * w.up[0] + n[1] * w.up[1] + n[2] * w.up[2];
  m.n[2] = n[0] * w.at[0] + n[1] * w.at[1] + n[2] * w.at[2];
  m.d = d - (n[0] * w.position[0] + n[1] * w.position[1] + n[2] * w.position[2]);
  return m;
}

// The planes of a triangle's edges: the x edge, the diagonal and the z
// edge, each taken counter-clockwise round the triangle seen from above.
void triangleEdges(const Walk& w, int32_t x, int32_t z, int32_t triangle, Plane planes[3]) {
  const double p00[3] = {double(x), heightAt(x, z), double(z)};
  const double p10[3] = {double(x + 1), heightAt(x + 1, z), double(z)};
  const double p01[3] = {double(x), heightAt(x, z + 1), double(z + 1)};
  const double p11[3] = {double(x + 1), heightAt(x + 1, z + 1), double(z + 1)};
  if (triangle == 0) {
    planes[0] = edgePlane(w, p00, p10);
    planes[1] = edgePlane(w, p11, p00);
    planes[2] = edgePlane(w, p10, p11);
  } else {
    planes[0] = edgePlane(w, p11, p01);
    planes[1] = edgePlane(w, p00, p11);
    planes[2] = edgePlane(w, p01, p00);
  }
}

// The work grid's record of a triangle, its planes made for this object;
// outside the grid the one spare record, made afresh every time.
GridTriangle& gridTriangle(const Walk& w, int32_t x, int32_t z, int32_t triangle) {
  const int32_t gx = x - w.ownX + kGridCentre, gz = z - w.ownZ + kGridCentre;
  const bool inGrid = gx >= 0 && gx < kGridSize && gz >= 0 && gz < kGridSize;
  GridTriangle& t = inGrid ? workGrid[gz][gx][triangle] : spareTriangle;
  if (!inGrid || t.objectFrame != objectFrame) {
    t.objectFrame = objectFrame;
    triangleEdges(w, x, z, triangle, t.planes);
    t.edgeFlags = 0;
    t.boxTested = 0;
  }
  return t;
}

bool inside(const Plane& p, double x, double y, double z) {
  return p.n[0] * x + p.n[1] * y + p.n[2] * z <= p.d;
}

// The corner of the model's box farthest along the plane's normal: when it
// is inside, the whole model is.
bool boxInside(const Walk& w, const Plane& p) {
  const double x = p.n[0] > 0.0 ? w.boxMax.x : w.boxMin.x;
  const double y = p.n[1] > 0.0 ? w.boxMax.y : w.boxMin.y;
  const double z = p.n[2] > 0.0 ? w.boxMax.z : w.boxMin.z;
  return inside(p, x, y, z);
}

// Where the walk stands.
struct WalkPlace {
  int32_t x, z, triangle;
};

// Across an edge of a triangle into the next one: the diagonal into the
// other triangle of the cell, the x and z edges into the next cell.
WalkPlace across(const WalkPlace& at, int32_t edge) {
  if (edge == 1) return WalkPlace{at.x, at.z, 1 - at.triangle};
  if (at.triangle == 0)
    return edge == 0 ? WalkPlace{at.x, at.z - 1, 1} : WalkPlace{at.x + 1, at.z, 1};
  return edge == 0 ? WalkPlace{at.x, at.z + 1, 0} : WalkPlace{at.x - 1, at.z, 0};
}

// Walks one model vertex from the place the last one ended; whether it
// stayed where it started.
bool walkVertex(const Walk& w, const KvV3d& v, WalkPlace& at) {
  static constexpr int32_t kOrder[3] = {0, 2, 1};  // first, third, second edge
  GridTriangle* t = &gridTriangle(w, at.x, at.z, at.triangle);
  uint32_t state = t->edgeFlags;
  bool stayed = true;
  int32_t steps = 0;
  while (state != kShadowAllEdges) {
    int32_t edge = 0;
    for (int32_t e : kOrder)
      if (!(state & (1u << e))) {
        edge = e;
        break;
      }
    const uint8_t bit = uint8_t(1u << edge);
    const Plane& p = t->planes[edge];
    if (!(t->boxTested & bit)) {
      t->boxTested |= bit;
      if (boxInside(w, p)) {
        t->edgeFlags |= bit;
        state |= bit;
        continue;
      }
    }
    if (inside(p, v.x, v.y, v.z)) {
      state |= bit;
      continue;
    }
    if (steps == kWalkSteps) break;
    steps++;
    stayed = false;
    at = across(at, edge);
    t = &gridTriangle(w, at.x, at.z, at.triangle);
    state = t->edgeFlags;
  }
  return stayed;
}

CellShadow* recordOf(const WorldCell* cell) {
  return cell ? static_cast<CellShadow*>(cell->shadow) : nullptr;
}

// Puts an entry at the head of the triangle's list, the record reset when
// it is from an earlier frame.
void enter(int32_t x, int32_t z, int32_t triangle, GameObject* object, KvClump* clump,
           uint16_t code, uint8_t flags) {
  CellShadow* record = recordOf(worldCellAt(x & 63, z & 63));
  if (!record || shadowEntryCount >= kShadowEntries) return;
  if (record->frame != shadowFrame) {
    record->frame = shadowFrame;
    record->entries[0] = record->entries[1] = nullptr;
    record->codes[0] = shadowTriangleCode(x, z, 0);
    record->codes[1] = shadowTriangleCode(x, z, 1);
  }
  ShadowEntry& e = shadowEntries[shadowEntryCount++];
  e = ShadowEntry{record->entries[triangle], object, clump, code, flags};
  record->entries[triangle] = &e;
}

// The triangles an object's vertices landed in, each once.
struct Landed {
  WalkPlace place;
  uint16_t code;
};

// The clipper's triangle.
struct ClipTriangle {
  int32_t triangle;
  double xEdge, zEdge, diagonal;
  KvImmediatePolygon* shadowTemplate;
};
ClipTriangle clip = {0, 0.0, 0.0, 0.0, nullptr};

std::vector<KvV3d> projected;

void drawFan(const KvV3d* points, int32_t count, bool clipped) {
  if (count < 3) return;
  if (shadowFanTrace) shadowFanTrace(points, count, clipped ? 1 : 0);
  KvImmediatePolygon* t = clip.shadowTemplate;
  if (!t) return;
  for (int32_t k = 2; k < count; k++) {
    t->vertices[0].position = points[0];
    t->vertices[1].position = points[k - 1];
    t->vertices[2].position = points[k];
    for (int32_t i = 0; i < 3; i++) t->vertices[i].flags = 0;
    KvDrawImmediatePolygon(t);
  }
}

// Signed distance inside the clip line of an edge (>= 0 is kept).
double keptBy(int32_t edge, const KvV3d& p) {
  const bool first = clip.triangle == 0;
  switch (edge) {
    case 0:  // the x edge, a line of constant z
      return first ? double(p.z) - clip.xEdge : clip.xEdge - double(p.z);
    case 2:  // the z edge, a line of constant x
      return first ? clip.zEdge - double(p.x) : double(p.x) - clip.zEdge;
    default:  // the diagonal
      return first ? (double(p.x) - p.z) - clip.diagonal : clip.diagonal - (double(p.x) - p.z);
  }
}

// The point where the segment crosses the edge's line, on the line exactly.
KvV3d crossing(int32_t edge, const KvV3d& a, const KvV3d& b) {
  const double da = keptBy(edge, a), db = keptBy(edge, b);
  const double t = da / (da - db);
  KvV3d p{float(a.x + (double(b.x) - a.x) * t), float(a.y + (double(b.y) - a.y) * t),
          float(a.z + (double(b.z) - a.z) * t)};
  if (edge == 0)
    p.z = float(clip.xEdge);
  else if (edge == 2)
    p.x = float(clip.zEdge);
  else
    p.x = float(double(p.z) + clip.diagonal);
  return p;
}

// One polygon of a shadow in the triangle being drawn: whole when all its
// vertices lie in the triangle (or the shadow is all in one), skipped when
// they all lie in one other, else clipped.
struct PolygonWork {
  const ShadowEntry* entry;
  uint16_t own;
  const KvV3d* points;
  bool single;
};

void shadowPolygon(KvPolygon* polygon, void* data) {
  const auto* work = static_cast<const PolygonWork*>(data);
  const int32_t n = KvGetPolygonNumVertices(polygon);
  if (n < 3 || n > kMaxShadowPolygon) return;
  int32_t indices[kKvMaxPolygonVertices];
  if (KvGetPolygonVertexIndices(polygon, indices) != n) return;
  bool whole = work->single;
  if (!work->single) {
    const uint16_t* codes = shadowVertexCodes + work->entry->shadowCode;
    bool allOwn = true, allOne = true;
    for (int32_t i = 0; i < n; i++) {
      const uint16_t c = codes[indices[i] - 1];
      allOwn = allOwn && c == work->own;
      allOne = allOne && c == codes[indices[0] - 1];
    }
    if (!allOwn && allOne) return;
    whole = allOwn;
  }
  if (whole) {
    KvV3d points[kMaxShadowPolygon];
    for (int32_t i = 0; i < n; i++) points[i] = work->points[indices[i]];
    drawFan(points, n, false);
  } else {
    clipAndDrawShadowPolygon(indices, n, work->entry->edgeFlags);
  }
}

}  // namespace

bool castsShadow(const GameObject* object) {
  if (!object || !object->clumps || !object->frame) return false;
  switch (object->typeCode) {
    case kTypeBolt:
    case kTypeWaterfall:
    case kTypeLightning:
    case kTypeVolcano:
      return false;
    case kTypeHuman:
      return object->activity != kHumanInBuilding;
    case kTypeBuilding:
      return !flatBuildingKind(object->kind);
    default:
      return true;
  }
}

void buildShadows(GameObject* object) {
  if (!object || !object->clumps || !object->frame || shadowPoolsFull) return;
  KvClump* clump = object->clumps[object->lod < 3 ? object->lod : 0];
  if (!clump) return;
  const int32_t count = KvGetClumpNumVertices(clump);
  if (count <= 0 || KvGetClumpAxisAlignment(clump) != kKvAlignNone) return;

  // Everything is tested in the model's own space: the planes go through
  // the transpose of the object's rotation.
  Walk w;
  const KvMatrix& f = *object->frame;
  for (int32_t i = 0; i < 3; i++) {
    w.right[i] = f.m[0][i];
    w.up[i] = f.m[1][i];
    w.at[i] = f.m[2][i];
    w.position[i] = f.m[3][i];
  }
  if (!std::isfinite(w.position[0]) || !std::isfinite(w.position[2]) ||
      std::fabs(w.position[0]) > 1e6 || std::fabs(w.position[2]) > 1e6)
    return;
  KvGetClumpBoundingBox(clump, &w.boxMin, &w.boxMax);
  w.ownX = int32_t(std::floor(w.position[0]));
  w.ownZ = int32_t(std::floor(w.position[2]));
  const double fx = w.position[0] - w.ownX, fz = w.position[2] - w.ownZ;
  WalkPlace at{w.ownX, w.ownZ, fz <= fx ? 0 : 1};
  objectFrame++;

  // The whole shadow in the triangle under the object: one entry.
  const KvV3d* first = KvGetVertexPositionPointer(clump, 1);
  if (!first) return;
  const bool stayed = walkVertex(w, *first, at);
  if (stayed && gridTriangle(w, at.x, at.z, at.triangle).edgeFlags == kShadowAllEdges) {
    if (shadowEntryCount >= kShadowEntries) {
      shadowPoolsFull = true;
      return;
    }
    const uint16_t code =
        uint16_t(kShadowSingleTriangle | shadowTriangleCode(at.x, at.z, at.triangle));
    object->shadowCode = code;
    enter(at.x, at.z, at.triangle, object, clump, code, kShadowAllEdges);
    return;
  }

  // Every vertex's triangle code, and each triangle reached once.
  if (shadowVertexCodeCount + count > kShadowVertexCodes) {
    shadowPoolsFull = true;
    return;
  }
  const int32_t base = shadowVertexCodeCount;
  static Landed landed[kShadowEntries];
  int32_t landedCount = 0;
  for (int32_t i = 1; i <= count; i++) {
    if (i > 1) {
      const KvV3d* v = KvGetVertexPositionPointer(clump, i);
      if (v) walkVertex(w, *v, at);
    }
    const uint16_t code = shadowTriangleCode(at.x, at.z, at.triangle);
    shadowVertexCodes[base + i - 1] = code;
    bool known = false;
    for (int32_t k = landedCount - 1; k >= 0 && !known; k--) known = landed[k].code == code;
    if (known) continue;
    if (landedCount == kShadowEntries || shadowEntryCount + landedCount >= kShadowEntries) {
      shadowPoolsFull = true;
      return;
    }
    landed[landedCount++] = Landed{at, code};
  }
  shadowVertexCodeCount = base + count;
  object->shadowCode = uint16_t(base);
  for (int32_t k = 0; k < landedCount; k++) {
    const WalkPlace& p = landed[k].place;
    const int32_t gx = p.x - w.ownX + kGridCentre, gz = p.z - w.ownZ + kGridCentre;
    const bool inGrid = gx >= 0 && gx < kGridSize && gz >= 0 && gz < kGridSize;
    const uint8_t flags = inGrid ? workGrid[gz][gx][p.triangle].edgeFlags : 0;
    enter(p.x, p.z, p.triangle, object, clump, uint16_t(base), flags);
  }
}

int32_t cellHasShadows(const WorldCell* cell, int32_t triangle) {
  const CellShadow* record = recordOf(cell);
  if (!record || record->frame != shadowFrame || triangle < 0 || triangle > 1) return 0;
  return record->entries[triangle] ? 1 : 0;
}

void makeLightProjection(KvMatrix* matrix, const KvV3d& point, const KvV3d& normal) {
  if (!matrix) return;
  const double* l = kShadowLight;
  const double n[3] = {normal.x, normal.y, normal.z};
  const double k = -(l[0] * n[0] + l[1] * n[1] + l[2] * n[2]);
  const double f = std::fabs(k) < kFlatLight ? 1.0 : 1.0 / k;
  const double pn = double(point.x) * n[0] + double(point.y) * n[1] + double(point.z) * n[2];
  float e[16];
  for (int32_t row = 0; row < 3; row++) {
    for (int32_t c = 0; c < 3; c++)
      e[row * 4 + c] = float(l[c] * (n[row] * f) + (row == c ? 1.0 : 0.0));
    e[row * 4 + 3] = 0.0f;
  }
  for (int32_t c = 0; c < 3; c++) e[12 + c] = float(l[c] * (-pn * f));
  e[15] = 1.0f;
  KvSetMatrixElements(matrix, e);
}

void setShadowClipTriangle(int32_t triangle, float xEdge, float zEdge, float diagonal,
                           KvImmediatePolygon* shadowTemplate) {
  clip = ClipTriangle{triangle & 1, xEdge, zEdge, diagonal, shadowTemplate};
}

KvV3d* shadowProjectedVertices(int32_t count) {
  if (count < 0) return nullptr;
  if (projected.size() < size_t(count) + 1) projected.resize(size_t(count) + 1);
  return projected.data();
}

void clipAndDrawShadowPolygon(const int32_t* vertexIndices, int32_t count, uint32_t edgeFlags) {
  if (!vertexIndices || count < 3 || count > kMaxShadowPolygon) return;
  // Each clip line adds at most one vertex.
  KvV3d a[kMaxShadowPolygon + 4], b[kMaxShadowPolygon + 4];
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    const int32_t index = vertexIndices[i];
    if (index < 1 || size_t(index) >= projected.size()) return;
    a[n++] = projected[size_t(index)];
  }
  KvV3d* in = a;
  KvV3d* out = b;
  static constexpr int32_t kEdges[3] = {0, 2, 1};
  bool clipped = false;
  for (int32_t edge : kEdges) {
    if (edgeFlags & (1u << edge)) continue;
    clipped = true;
    int32_t m = 0;
    for (int32_t i = 0; i < n; i++) {
      const KvV3d& p = in[i];
      const KvV3d& q = in[(i + 1) % n];
      const bool pIn = keptBy(edge, p) >= 0.0, qIn = keptBy(edge, q) >= 0.0;
      if (pIn) out[m++] = p;
      if (pIn != qIn) out[m++] = crossing(edge, p, q);
    }
    n = m;
    std::swap(in, out);
    if (n < 3) return;
  }
  drawFan(in, n, clipped);
}

void drawCellShadows(const WorldCell* cell, int32_t triangle, const KvMatrix* projection,
                     KvImmediatePolygon* shadowTemplate, int32_t x, int32_t z) {
  const CellShadow* record = recordOf(cell);
  if (!record || record->frame != shadowFrame || !projection || triangle < 0 || triangle > 1)
    return;
  // The cell's corner, and the clip lines just outside the triangle.
  const int32_t cx = triangle == 0 ? x - 1 : x, cz = triangle == 0 ? z : z - 1;
  if (triangle == 0)
    setShadowClipTriangle(0, float(cz - kClipMargin), float(cx + 1 + kClipMargin),
                          float(double(cx - cz) - kClipMargin), shadowTemplate);
  else
    setShadowClipTriangle(1, float(cz + 1 + kClipMargin), float(cx - kClipMargin),
                          float(double(cx - cz) + kClipMargin), shadowTemplate);
  const uint16_t own = shadowTriangleCode(cx, cz, triangle);
  const KvMatrix& pm = *projection;

  for (const ShadowEntry* e = record->entries[triangle]; e; e = e->next) {
    GameObject* o = e->object;
    KvClump* clump = e->clump;
    if (!o || !o->frame || !clump) continue;
    const int32_t count = KvGetClumpNumVertices(clump);
    if (count <= 0) continue;
    const bool single = (e->shadowCode & kShadowSingleTriangle) != 0;
    if (!single && int32_t(e->shadowCode) + count > shadowVertexCodeCount) continue;
    // The object's image nearest the cell.
    const KvMatrix& f = *o->frame;
    auto nearest = [](double p, int32_t c) {
      const double d = p - (double(c) + 0.5);
      return std::isfinite(d) && std::fabs(d) < 1e6 ? p - 64.0 * std::floor((d + 32.0) / 64.0) : p;
    };
    const double px = nearest(f.m[3][0], cx), py = f.m[3][1], pz = nearest(f.m[3][2], cz);
    KvV3d* out = shadowProjectedVertices(count);
    for (int32_t i = 1; i <= count; i++) {
      const KvV3d* v = KvGetVertexPositionPointer(clump, i);
      if (!v) {
        out[i] = KvV3d{0, 0, 0};
        continue;
      }
      const double wx =
          v->x * double(f.m[0][0]) + v->y * double(f.m[1][0]) + v->z * double(f.m[2][0]) + px;
      const double wy =
          v->x * double(f.m[0][1]) + v->y * double(f.m[1][1]) + v->z * double(f.m[2][1]) + py;
      const double wz =
          v->x * double(f.m[0][2]) + v->y * double(f.m[1][2]) + v->z * double(f.m[2][2]) + pz;
      out[i] = KvV3d{float(wx * pm.m[0][0] + wy * pm.m[1][0] + wz * pm.m[2][0] + pm.m[3][0]),
                     float(wx * pm.m[0][1] + wy * pm.m[1][1] + wz * pm.m[2][1] + pm.m[3][1]),
                     float(wx * pm.m[0][2] + wy * pm.m[1][2] + wz * pm.m[2][2] + pm.m[3][2])};
    }
    PolygonWork work{e, own, out, single};
    KvForAllPolygonsWithData(clump, shadowPolygon, &work);
  }
}

void makeShadowTemplate(KvImmediatePolygon* shadowTemplate) {
  if (!shadowTemplate) return;
  KvPushMaterial();
  KvMaterial* m = KvUnshareCurrentMaterial();
  KvSetMaterialTexture(m, nullptr);
  KvSetMaterialColor(m, 0.0f, 0.0f, 0.0f);
  KvSetMaterialSurface(m, 1.0f, 0.0f, 0.0f);
  KvSetMaterialGeometrySampling(m, kKvSolid);
  KvSetMaterialLightSampling(m, kKvFacetLit);
  KvSetMaterialOpacity(m, 0.5f);
  KvSetMaterialModes(m, kKvMaterialDoubleSided);
  KvInitImmediateTriangle(shadowTemplate);
  shadowTemplate->mode = kKvImmediateModelSpace;
  shadowTemplate->polygon.material = m;
}

void endShadowFrame() {
  shadowFrame++;
  if (shadowFrame == 0) shadowFrame = 1;
  shadowVertexCodeCount = 0;
  shadowEntryCount = 0;
  shadowPoolsFull = false;
}
