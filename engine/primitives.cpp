// The primitive generators: boxes, open tubes, cones and discs, hemispheres
// and spheres. Each shape is built as a piece clump in the current modelling
// space and appended to the open clump, which merges it with the rest of its
// geometry when it closes; the finishing pass then averages its normals.
#include <cstdlib>

#include "engine/clump.h"
#include "engine/matrix.h"
#include "engine/modelling.h"

// A piece with room for exactly its vertices and polygons; its draw lists
// wait for the model. Counts past the limits are error 11.
static KvClump* makePiece(int64_t vertices, int64_t polygons) {
  if (vertices > kKvMaxPrimitiveVertices || polygons > kKvMaxPrimitivePolygons) {
    KvSetError(kKvErrorOutOfRange);
    return nullptr;
  }
  KvClump* piece = KvCreateClump(int32_t(vertices), int32_t(polygons));
  if (piece) piece->pendingUpdates++;
  return piece;
}

// The point through the matrix, as the piece's next vertex.
static bool addPoint(KvClump* piece, KvV3d point, const KvMatrix* matrix) {
  KvTransformPoint(&point, matrix);
  const int32_t index = KvAddClumpVertex(piece, point.x, point.y, point.z);
  if (!index) return false;
  KvGetVertex(piece->vertices, index)->underConstruction = 1;
  return true;
}

// Generated polygons never repeat an index, so a polygon that is not made
// is a failure.
static bool addPolygon(KvClump* piece, int32_t a, int32_t b, int32_t c) {
  int32_t indices[3] = {a, b, c};
  return KvAddClumpPolygon(piece, 3, indices) != nullptr;
}

static bool addPolygon(KvClump* piece, int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t indices[4] = {a, b, c, d};
  return KvAddClumpPolygon(piece, 4, indices) != nullptr;
}

// Hands a built piece to the open clump (its vertices carry the modelling
// matrix already), its polygons given the current material again; a piece
// that fails on the way is destroyed.
static int32_t handOver(KvClump* piece, bool built) {
  if (built && KvSetModelPieceMaterial(piece) && kvAppendModelPieceAsIs(piece)) return 1;
  KvDestroyClump(piece);
  return 0;
}

// The modelling matrix in force, as a copy the shape may change.
static void modellingCopy(KvMatrix* matrix) { KvCopyMatrixRecord(KvGetModellingMatrix(), matrix); }

// ---------------------------------------------------------------------------
// Block
// ---------------------------------------------------------------------------

int32_t KvAddModelBlock(float width, float height, float depth) {
  if (!kvCurrentModelClump()) return 0;
  if (width == 0.0f || height == 0.0f || depth == 0.0f) return 0;
  KvClump* piece = makePiece(8, 6);
  if (!piece) return 0;
  KvMatrix matrix;
  modellingCopy(&matrix);
  KvMatrixScale(&matrix, float(double(width) / 2), float(double(height) / 2),
                float(double(depth) / 2), kKvCombinePre);
  bool ok = true;
  // Vertex k + 1 has bit 0 of k for x, bit 1 for y and bit 2 for z.
  for (int32_t k = 0; k < 8 && ok; k++)
    ok = addPoint(piece, {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f},
                  &matrix);
  // The faces z = -1, z = +1, y = +1, y = -1, x = -1, x = +1.
  static const int32_t faces[6][4] = {{2, 1, 3, 4}, {5, 6, 8, 7}, {3, 7, 8, 4},
                                      {1, 2, 6, 5}, {1, 5, 7, 3}, {6, 2, 4, 8}};
  for (const auto& f : faces) ok = ok && addPolygon(piece, f[0], f[1], f[2], f[3]);
  return handOver(piece, ok);
}

// ---------------------------------------------------------------------------
// Cylinder and cone
// ---------------------------------------------------------------------------

static float segmentDegrees(int32_t segments) { return float(360.0 / double(segments)); }

int32_t KvAddModelCylinder(float height, float bottomRadius, float topRadius, int32_t segments) {
  if (!kvCurrentModelClump()) return 0;
  const bool sameSign =
      (bottomRadius > 0.0f && topRadius > 0.0f) || (bottomRadius < 0.0f && topRadius < 0.0f);
  if (segments < 3 || !sameSign) {
    KvSetError(kKvErrorOutOfRange);
    return 0;
  }
  KvClump* piece = makePiece(2 * int64_t(segments), segments);
  if (!piece) return 0;
  KvMatrix matrix;
  modellingCopy(&matrix);
  // About (0, bottom radius, 0) normalised: +y, or -y for negative radii.
  const float axis = bottomRadius > 0.0f ? 1.0f : -1.0f;
  const float degrees = segmentDegrees(segments);
  bool ok = true;
  for (int32_t i = 0; i < segments && ok; i++) {
    ok = addPoint(piece, {bottomRadius, 0.0f, 0.0f}, &matrix) &&
         addPoint(piece, {topRadius, height, 0.0f}, &matrix);
    KvMatrixRotate(&matrix, 0.0f, axis, 0.0f, degrees, kKvCombinePre);
  }
  // Bottom vertex of segment i is 2i + 1, its top vertex 2i + 2.
  for (int32_t i = 0; i < segments && ok; i++) {
    const int32_t next = (i + 1) % segments;
    ok = addPolygon(piece, 2 * i + 1, 2 * next + 1, 2 * next + 2, 2 * i + 2);
  }
  return handOver(piece, ok);
}

int32_t KvAddModelCone(float height, float radius, int32_t segments) {
  if (!kvCurrentModelClump()) return 0;
  if (segments < 3 || !(radius > 0.0f)) {
    KvSetError(kKvErrorOutOfRange);
    return 0;
  }
  KvClump* piece = makePiece(int64_t(segments) + 1, segments);
  if (!piece) return 0;
  KvMatrix matrix;
  modellingCopy(&matrix);
  bool ok = addPoint(piece, {0.0f, height, 0.0f}, &matrix);
  const float degrees = segmentDegrees(segments);
  for (int32_t i = 0; i < segments && ok; i++) {
    ok = addPoint(piece, {radius, 0.0f, 0.0f}, &matrix);
    KvMatrixRotate(&matrix, 0.0f, 1.0f, 0.0f, degrees, kKvCombinePre);
  }
  // The apex is vertex 1, rim vertex i is i + 2.
  for (int32_t i = 0; i < segments && ok; i++)
    ok = addPolygon(piece, 1, i + 2, (i + 1) % segments + 2);
  return handOver(piece, ok);
}

// ---------------------------------------------------------------------------
// Hemisphere and sphere: subdivided octahedra
// ---------------------------------------------------------------------------

// The rings of points in vertex order: ring 0 is the apex, ring k (k = 1 to
// n) lies at y = (n - k) / n with k points in each quadrant, so ring n is the
// equator; a sphere goes on below it to the bottom point, ring 2n.
struct Rings {
  int32_t n;
  int32_t* start;  // the first vertex index of each ring
};

static int32_t pointsPerQuadrant(const Rings& r, int32_t ring) {
  return ring <= r.n ? ring : 2 * r.n - ring;
}

static int32_t ringSize(const Rings& r, int32_t ring) {
  const int32_t m = pointsPerQuadrant(r, ring);
  return m == 0 ? 1 : 4 * m;
}

// Point i of the ring, wrapping round past its end.
static int32_t ringPoint(const Rings& r, int32_t ring, int32_t i) {
  return r.start[ring] + i % ringSize(r, ring);
}

static bool addRingPoints(KvClump* piece, const Rings& r, int32_t ring, const KvMatrix* matrix) {
  const int32_t m = pointsPerQuadrant(r, ring);
  const double y = double(r.n - ring) / r.n;
  if (m == 0) return addPoint(piece, {0.0f, float(y), 0.0f}, matrix);
  const double s = 1.0 / r.n;
  const double e = 1.0 - (y < 0 ? -y : y);
  for (int32_t quadrant = 0; quadrant < 4; quadrant++)
    for (int32_t j = 0; j < m; j++) {
      // Each quadrant walks from one point of the ring on an axis towards
      // the next: from -x to +z, +z to +x, +x to -z, -z to -x.
      const double js = j * s;
      const double x[4] = {-e + js, js, e - js, -js};
      const double z[4] = {js, e - js, -js, -e + js};
      KvV3d point = {float(x[quadrant]), float(y), float(z[quadrant])};
      KvNormalize(&point, &point);
      if (!addPoint(piece, point, matrix)) return false;
    }
  return true;
}

// The band between ring u and the ring below it, which has one more point
// per quadrant (upper half) or one fewer (lower half).
static bool addBand(KvClump* piece, const Rings& r, int32_t u) {
  const int32_t l = u + 1;
  const auto U = [&](int32_t i) { return ringPoint(r, u, i); };
  const auto L = [&](int32_t i) { return ringPoint(r, l, i); };
  int32_t p = 0, c = 0;
  if (u < r.n) {
    const int32_t t = pointsPerQuadrant(r, u);
    for (int32_t quadrant = 0; quadrant < 4; quadrant++) {
      for (int32_t i = 0; i < t; i++, p++, c++)
        if (!addPolygon(piece, U(p), L(c), L(c + 1)) ||
            !addPolygon(piece, U(p + 1), U(p), L(c + 1)))
          return false;
      if (!addPolygon(piece, U(p), L(c), L(c + 1))) return false;
      c++;
    }
  } else {
    const int32_t t = pointsPerQuadrant(r, l);
    for (int32_t quadrant = 0; quadrant < 4; quadrant++) {
      for (int32_t i = 0; i < t; i++, p++, c++)
        if (!addPolygon(piece, U(p), L(c), U(p + 1)) ||
            !addPolygon(piece, U(p + 1), L(c), L(c + 1)))
          return false;
      if (!addPolygon(piece, U(p), L(c), U(p + 1))) return false;
      p++;
    }
  }
  return true;
}

static int32_t addOctahedron(float radius, int32_t n, bool whole) {
  // n beyond the polygon limit would overflow the counts below.
  if (n > kKvMaxPrimitivePolygons) {
    KvSetError(kKvErrorOutOfRange);
    return 0;
  }
  const int64_t nn = int64_t(n) * n;
  KvClump* piece = whole ? makePiece(4 * nn + 2, 8 * nn) : makePiece(2 * nn + 2 * n + 1, 4 * nn);
  if (!piece) return 0;
  const int32_t rings = whole ? 2 * n + 1 : n + 1;
  Rings r = {n, static_cast<int32_t*>(std::malloc(size_t(rings) * sizeof(int32_t)))};
  if (!r.start) {
    KvSetError(kKvErrorNoMemory);
    return handOver(piece, false);
  }
  r.start[0] = 1;
  for (int32_t k = 1; k < rings; k++) r.start[k] = r.start[k - 1] + ringSize(r, k - 1);
  KvMatrix matrix;
  modellingCopy(&matrix);
  KvMatrixScale(&matrix, radius, radius, radius, kKvCombinePre);
  bool ok = true;
  for (int32_t k = 0; k < rings && ok; k++) ok = addRingPoints(piece, r, k, &matrix);
  for (int32_t k = 0; k + 1 < rings && ok; k++) ok = addBand(piece, r, k);
  std::free(r.start);
  return handOver(piece, ok);
}

int32_t KvAddModelHemisphere(float radius, int32_t subdivisions) {
  if (!kvCurrentModelClump()) return 0;
  if (subdivisions < 1 || !(radius > 0.0f)) {
    KvSetError(kKvErrorOutOfRange);
    return 0;
  }
  return addOctahedron(radius, subdivisions, false);
}

int32_t KvAddModelSphere(float radius, int32_t subdivisions) {
  if (!kvCurrentModelClump()) return 0;
  if (subdivisions < 0 || !(radius > 0.0f || radius < 0.0f)) {
    KvSetError(kKvErrorOutOfRange);
    return 0;
  }
  if (subdivisions == 0) return KvAddModelBlock(radius, radius, radius);
  return addOctahedron(radius, subdivisions, true);
}
