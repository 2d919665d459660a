// Lantern Fjord engine interface: vectors, matrices, vertices, polygons and clumps.
// Included at the end of engine/kv.h; include that header.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Vectors and matrices
// ---------------------------------------------------------------------------

struct KvV3d {
  float x, y, z;
};

// Four rows (right, up, at, position) used with row vectors: a point p maps
// to p.x row 0 + p.y row 1 + p.z row 2 + row 3, so A x B applies A first.
struct KvMatrix {
  float m[4][4];
  uint8_t identity;  // 1 while the contents are known to be the identity
  uint8_t changed;   // set by every write; cleared by whoever derives from it
};

// How a transform combines with a matrix.
enum : int32_t {
  kKvCombineReplace = 1,  // the matrix becomes the transform
  kKvCombinePre = 2,      // matrix := transform x matrix (acts first, in the matrix's frame)
  kKvCombinePost = 3,     // matrix := matrix x transform (acts after, in the parent frame)
};

KvMatrix* KvCreateMatrix();
int32_t KvDestroyMatrix(KvMatrix* matrix);
KvMatrix* KvSetMatrixElements(KvMatrix* matrix, const float* elements);  // 16, row order
float* KvGetMatrixElements(const KvMatrix* matrix, float* elements);
KvMatrix* KvCopyMatrix(const KvMatrix* source, KvMatrix* destination);
KvMatrix* KvTransformMatrix(KvMatrix* matrix, const KvMatrix* transform, int32_t combine);
KvMatrix* KvMultiplyMatrix(const KvMatrix* a, const KvMatrix* b, KvMatrix* out);
KvMatrix* KvOrthoNormalizeMatrix(const KvMatrix* source, KvMatrix* destination);
// The affine inverse, scaled by 1 / determinant.
KvMatrix* KvInvertMatrix(const KvMatrix* source, KvMatrix* destination);
KvMatrix* KvSetMatrixIdentity(KvMatrix* matrix);
KvMatrix* KvTranslateMatrix(KvMatrix* matrix, float x, float y, float z, int32_t combine);
KvMatrix* KvScaleMatrix(KvMatrix* matrix, float x, float y, float z, int32_t combine);
// A right-handed rotation by degrees about any non-zero axis.
KvMatrix* KvRotateMatrix(KvMatrix* matrix, float x, float y, float z, float degrees,
                         int32_t combine);
// In place, no checks: p := p x matrix (with the position row), v := v x the 3 by 3 part.
KvV3d* KvTransformPoint(KvV3d* point, const KvMatrix* matrix);
KvV3d* KvTransformVector(KvV3d* vector, const KvMatrix* matrix);

// The application stack (callers' scratch) and the modelling stack.
KvMatrix* KvPushMatrix();
KvMatrix* KvGetTopMatrix();
KvMatrix* KvPopMatrix();
KvMatrix* KvPushModellingMatrix();
KvMatrix* KvGetModellingMatrix();
KvMatrix* KvPopModellingMatrix();
int32_t KvGetModellingStackDepth();

// Vector operations; no checks.
float KvComputeDotProduct(const KvV3d* a, const KvV3d* b);
// out must be neither a nor b.
KvV3d* KvComputeCrossProduct(const KvV3d* a, const KvV3d* b, KvV3d* out);
KvV3d* KvAddVector(const KvV3d* a, const KvV3d* b, KvV3d* out);
KvV3d* KvSubtractVector(const KvV3d* a, const KvV3d* b, KvV3d* out);
KvV3d* KvScaleVector(const KvV3d* v, float s, KvV3d* out);
KvV3d* KvAddScaledVector(const KvV3d* a, const KvV3d* b, float s, KvV3d* out);
// out := in / length, without overflow or underflow; returns the length (0
// for a zero vector, which is copied unchanged).
float KvNormalize(KvV3d* out, const KvV3d* in);
KvV3d* KvNormalizeInPlace(KvV3d* v);

// ---------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------

// Vertex flag bits.
enum : uint8_t {
  kKvClipLeft = 0x01,
  kKvClipRight = 0x02,
  kKvClipTop = 0x04,
  kKvClipBottom = 0x08,
  kKvClipNear = 0x10,
  kKvClipFar = 0x20,
  kKvClipMask = 0x3F,
  // Near and far together: a vertex whose camera-space position is not a
  // finite number, outside every plane. The clipper drops its polygons.
  kKvClipNotFinite = kKvClipNear | kKvClipFar,
  kKvVertexExplicitNormal = 0x40,
  kKvVertexHasUv = 0x80,
};

struct KvVertex {
  KvV3d position;            // model space
  KvV3d cameraPosition;      // after the world-to-clip matrix
  int32_t screenX, screenY;  // 16.16 pixels from the viewport's corner
  int32_t depth;             // biased by 2^26, larger nearer
  float ambient, diffuse, specular;
  uint8_t flags;
  uint8_t underConstruction;  // averaging waits until the model is finished
  KvV3d normal;
  int32_t light[3];       // 16.16
  int32_t u, v;           // 16.16 fractions of a texture
  uint32_t polygonCount;  // an immediate polygon in mode 2 keeps a vertex index here
  uint32_t polygonCapacity;
  KvPolygon** polygons;  // the group heads that use the vertex
};

// A clump's vertex array: 8 bounding-box corners (indices -7..0), then the
// vertices 1..count. Defined with the vertex operations.
struct KvVertexArray;

KvVertexArray* KvCreateVertexArray(int32_t capacity);
void KvDestroyVertexArray(KvVertexArray* array);
int32_t KvAddClumpVertex(KvClump* clump, float x, float y, float z);
KvV3d* KvGetVertexPosition(KvClump* clump, int32_t index, KvV3d* out);
// For direct editing of vertex 1..count; nothing is re-averaged.
KvV3d* KvGetVertexPositionPointer(KvClump* clump, int32_t index);
// Vertex indices[i] takes the 3 floats at positions + 3 i, for i below count.
// Indices outside 1..count are skipped.
KvClump* KvSetVertexPositions(KvClump* clump, const int32_t* indices, const float* positions,
                              int32_t count);
KvClump* KvSetVertexPosition(KvClump* clump, int32_t index, const KvV3d* position);
KvClump* KvSetVertexNormal(KvClump* clump, int32_t index, const KvV3d* normal);
// Whole pixels of the vertex's screen position at the clump's last render;
// either out may be null. 1, or 0 when there is none.
int32_t KvGetVertexScreenPosition(KvClump* clump, int32_t index, int32_t* x, int32_t* y);
int32_t KvOpenVertices();
int32_t KvCloseVertices();
void KvSetTraceMode(int32_t mode);
int32_t KvGetTraceMode();

// ---------------------------------------------------------------------------
// Polygons
// ---------------------------------------------------------------------------

// One record type for triangles, quads and larger polygons. Triangles and
// quads come from their own pools, a larger polygon is one heap block: each
// record's vertex pointers follow it in its block, and vertices points at
// them.
struct KvPolygon {
  KvMaterial* material;  // every polygon holds one reference
  int32_t colour[3];     // facet colour, 16.16
  KvV3d normal;          // unit normal of the polygon's plane
  KvV3d centre;          // mean of the vertex positions
  void* userData;
  KvPolygon* head;       // itself, or the head of its split group
  KvPolygon* nextPiece;  // a head's chain of triangles (0 when unsplit)
  KvClump* clump;        // 0 while in no clump
  int16_t tag;
  uint8_t vertexCount;  // 3..255 (2 for an immediate line)
  KvVertex** vertices;  // vertexCount pointers
};

// The bytes of a polygon record followed by room for slots vertex pointers.
constexpr size_t KvPolygonBytes(uint32_t slots) {
  return sizeof(KvPolygon) + size_t(slots) * sizeof(KvVertex*);
}

// A cleared polygon record made in storage of KvPolygonBytes bytes, aligned
// for a KvPolygon; its vertices are the slots after it.
inline KvPolygon* KvPlacePolygon(void* storage) {
  auto* polygon = ::new (storage) KvPolygon{};
  polygon->vertices =
      reinterpret_cast<KvVertex**>(static_cast<unsigned char*>(storage) + sizeof(KvPolygon));
  return polygon;
}

// Polygons with more vertices than this are refused (error 42).
constexpr int32_t kKvMaxPolygonVertices = 255;

// A caller-held triangle or line, drawn from render callbacks.
enum : uint32_t {
  kKvImmediateModelSpace = 0,     // transformed by the current clump's world matrix
  kKvImmediateScreenSpace = 1,    // drawn as given
  kKvImmediateClumpVertices = 2,  // polygonCount of each vertex holds a clump vertex index
};

struct KvImmediatePolygon {
  uint32_t mode;
  uint32_t depthTest;  // non-zero: depth-tested inside an immediate bracket
  KvVertex vertices[3];
  KvPolygon polygon;             // material (0: the current one), colour, vertex count
  KvVertex* polygonVertices[3];  // the polygon's vertex pointers, set as it is drawn
};

KvPolygon* KvCreatePolygon(int32_t count, KvVertexArray* array, int32_t* indices);
int32_t KvDestroyPolygon(KvPolygon* polygon);
KvMaterial* KvGetPolygonMaterial(const KvPolygon* polygon);
KvPolygon* KvSetPolygonMaterial(KvPolygon* polygon, KvMaterial* material);
KvTexture* KvGetPolygonTexture(const KvPolygon* polygon);
// These give the polygon a material of its own first when it shares one.
KvPolygon* KvSetPolygonTexture(KvPolygon* polygon, KvTexture* texture);
KvPolygon* KvSetPolygonGeometrySampling(KvPolygon* polygon, int32_t sampling);
KvPolygon* KvSetPolygonLightSampling(KvPolygon* polygon, int32_t sampling);
int32_t KvGetPolygonTag(const KvPolygon* polygon);
KvPolygon* KvSetPolygonTag(KvPolygon* polygon, int32_t tag);
void* KvGetPolygonUserData(const KvPolygon* polygon);
KvPolygon* KvSetPolygonUserData(KvPolygon* polygon, void* data);
KvClump* KvGetPolygonClump(const KvPolygon* polygon);
int32_t KvGetPolygonNumVertices(const KvPolygon* polygon);
// The 1-based clump vertex index of each corner, in order; the count, or -1.
int32_t KvGetPolygonVertexIndices(const KvPolygon* polygon, int32_t* out);
// Centre and unit normal (either may be null); the normal's length before
// normalising, or -1 when no normal was asked for.
float KvComputePolygonGeometry(const KvPolygon* polygon, KvV3d* centre, KvV3d* normal);
// World-space plane: normal x, y, z and -(centre . normal).
float* KvGetPolygonWorldPlane(const KvPolygon* polygon, float* plane);
KvPolygon* KvAddClumpPolygon(KvClump* clump, int32_t count, int32_t* indices);
int32_t KvAddPolygonToClump(KvClump* clump, KvPolygon* polygon);
KvPolygon* KvUnlinkPolygon(KvPolygon* polygon);
KvPolygon* KvSplitPolygon(KvPolygon* polygon);
KvClump* KvFinishClumpGeometry(KvClump* clump);
KvPointerArray* KvSnapshotClumpPolygons(KvClump* clump);
void KvInitImmediateTriangle(KvImmediatePolygon* record);
void KvInitImmediateLine(KvImmediatePolygon* record);
int32_t KvOpenPolygons();
int32_t KvClosePolygons();

// ---------------------------------------------------------------------------
// Clumps
// ---------------------------------------------------------------------------

// Render flags.
enum : uint32_t {
  kKvClumpBackdrop = 1,       // drawn first in its scene, overlapping clumps after it
  kKvClumpBspOrder = 2,       // polygons in their static back-to-front order
  kKvClumpDepthBuffered = 4,  // polygons depth-tested in drawable-list order
  kKvClumpFlagMask = 7,
};

// Clump states.
enum : uint32_t { kKvClumpOff = 1, kKvClumpOn = 2 };

using KvClumpRenderFn = void (*)(KvClump* clump);
using KvPolygonFn = void (*)(KvPolygon* polygon);
using KvPolygonDataFn = void (*)(KvPolygon* polygon, void* data);
using KvPolygonValueFn = void (*)(KvPolygon* polygon, int32_t value);
using KvClumpFn = void (*)(KvClump* clump);
using KvClumpDataFn = void (*)(KvClump* clump, void* data);
using KvClumpPredicate = int32_t (*)(KvClump* clump, void* data);

KvClump* KvCreateClump(int32_t vertexCapacity, int32_t polygonCapacity);
KvClump* KvCreateClumpRecord(int32_t polygonCapacity);
// Destroys the clump with its whole subtree.
int32_t KvDestroyClump(KvClump* clump);
void KvFreeClump(KvClump* clump);
// A copy of the tree, in the source's scene; it has no render callback.
KvClump* KvDuplicateClump(KvClump* clump);
KvClump* KvCopyClumpTree(KvClump* clump);
// Adds the source's geometry, taken through its world matrix, to the destination.
KvClump* KvMergeClumpGeometry(KvClump* destination, KvClump* source);

KvClump* KvAddChildClump(KvClump* parent, KvClump* child);
KvClump* KvDetachClump(KvClump* clump);
void KvAppendChildClump(KvClump* parent, KvClump* child);
KvClump* KvGetClumpRoot(KvClump* clump);
KvClump* KvGetClumpFirstChild(KvClump* clump);
KvClump* KvGetClumpNextSibling(KvClump* clump);

KvClump* KvTransformClump(KvClump* clump, const KvMatrix* matrix, int32_t combine);
KvClump* KvTransformClumpJoint(KvClump* clump, const KvMatrix* matrix, int32_t combine);
void KvUpdateClumpTransforms(KvClump* clump);
void KvUpdateChangedTransforms(KvClump* clump);
KvMatrix* KvGetClumpWorldMatrix(KvClump* clump, KvMatrix* matrix);
KvV3d* KvGetClumpPosition(KvClump* clump, KvV3d* out);
KvClump* KvGetClumpBoundingBox(KvClump* clump, KvV3d* min, KvV3d* max);
KvClump* KvGetClumpWorldBoundingBox(KvClump* clump, KvV3d* min, KvV3d* max);

KvClump* KvSetClumpFlags(KvClump* clump, uint32_t flags);
KvClump* KvAddClumpFlags(KvClump* clump, uint32_t flags);
KvClump* KvRemoveClumpFlags(KvClump* clump, uint32_t flags);
uint32_t KvGetClumpFlags(const KvClump* clump);
KvClump* KvSetClumpState(KvClump* clump, uint32_t state);
// Fraction of frames on which the clump is relit; 0 relights only when forced.
void KvSetClumpLightingRate(KvClump* clump, float rate);
KvClump* KvSetClumpUserData(KvClump* clump, void* data);
void* KvGetClumpUserData(const KvClump* clump);
KvClump* KvSetClumpTag(KvClump* clump, int32_t tag);
int32_t KvGetClumpTag(const KvClump* clump);
void KvSetClumpRenderCallback(KvClump* clump, KvClumpRenderFn callback);
int32_t KvGetClumpNumPolygons(const KvClump* clump);
int32_t KvGetClumpNumVertices(const KvClump* clump);
KvPolygon* KvGetClumpPolygon(KvClump* clump, int32_t index);

// Iterators work on a snapshot, so a callback may destroy what it is given. A
// callback stops the walk by recording an engine error, which then stays
// pending and the iterator returns 0; otherwise an error pending before the
// walk is put back.
KvClump* KvForAllPolygons(KvClump* clump, KvPolygonFn callback);
KvClump* KvForAllPolygonsWithData(KvClump* clump, KvPolygonDataFn callback, void* data);
KvClump* KvForAllPolygonsWithValue(KvClump* clump, KvPolygonValueFn callback, int32_t value);
// Children's subtrees first, then the clump.
KvClump* KvForAllClumps(KvClump* clump, KvClumpFn callback);
KvClump* KvForAllClumpsWithData(KvClump* clump, KvClumpDataFn callback, void* data);
// Pre-order, depth first: the first clump the predicate accepts.
KvClump* KvFindClump(KvClump* clump, KvClumpPredicate predicate, void* data);
KvClump* KvFindClumpWithTag(KvClump* clump, int32_t tag);
// The last polygon, in drawable order, whose tag equals tag.
KvPolygon* KvFindPolygonWithTag(KvClump* clump, int32_t tag);
// Stores the subtree in post-order from array[index]; returns the next index.
int32_t KvCollectClumpTree(KvClump* clump, int32_t index, KvClump** array);
int32_t KvOpenClumps();
int32_t KvCloseClumps();
