// Terrain shadows: the models of the objects near the camera are projected
// along one fixed light direction onto the two triangles of every terrain
// cell the projection touches, and each projected polygon is clipped to its
// triangle and painted right after the triangle in the terrain's back to
// front pass (no depth test: a shadow lies on its triangle and under the
// objects standing there).
//
// Locating a shadow walks each model vertex from triangle to triangle
// across the edge planes that contain the light direction; the planes of
// the cells around the object are kept for the object in an 8 by 8 work
// grid, and a test of the model's box against a plane can settle an edge
// for every vertex at once. The triangles a shadow reaches get an entry in
// their cell's record for the frame.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;
struct WorldCell;

// The light direction (not of unit length).
constexpr double kShadowLight[3] = {0.5, -1.0, 0.5};

// Triangle 0 of a cell is the part with frac(z) <= frac(x), triangle 1 the
// rest. A triangle code is (z AND 63) << 8 | triangle << 7 | (x AND 63);
// with this bit set it says that an object's whole shadow lies in it.
constexpr uint16_t kShadowSingleTriangle = 0x8000;
inline uint16_t shadowTriangleCode(int32_t x, int32_t z, int32_t triangle) {
  return uint16_t(((z & 63) << 8) | ((triangle & 1) << 7) | (x & 63));
}

// A triangle's edges as the walk and the clipper number them: bit 1 its
// edge along x, bit 2 the diagonal, bit 4 its edge along z.
enum : uint8_t { kShadowXEdge = 1, kShadowDiagonal = 2, kShadowZEdge = 4, kShadowAllEdges = 7 };

// One object in one triangle's list: the model its shadow was located
// with, where its vertices' triangle codes start (or its single-triangle
// code) and the triangle's edges known to hold the whole shadow.
struct ShadowEntry {
  ShadowEntry* next;
  GameObject* object;
  KvClump* clump;
  uint16_t shadowCode;
  uint8_t edgeFlags;
};

// The pools of a frame. An object whose shadow does not fit in what is
// left casts none this frame, and from then on no other object is entered.
constexpr int32_t kShadowVertexCodes = 16384;
constexpr int32_t kShadowEntries = 300;
extern uint16_t shadowVertexCodes[kShadowVertexCodes];
extern int32_t shadowVertexCodeCount;
extern ShadowEntry shadowEntries[kShadowEntries];
extern int32_t shadowEntryCount;
extern bool shadowPoolsFull;
// The frame number that stamps the cell records (never 0, which a fresh
// record carries).
extern uint32_t shadowFrame;

// Whether the object casts a shadow at all: not bolts, waterfalls,
// lightning or volcanoes, not humans in activity 13, not the plain
// building kinds that stand flat or hang in the air, not an object without
// a model.
bool castsShadow(const GameObject* object);

// Locates the object's shadow on the terrain and enters it into the lists
// of the triangles it reaches. Nothing for an object without a model or
// vertices, or whose model turns to face the camera.
void buildShadows(GameObject* object);
// 1 when this frame's record of the cell has entries for the triangle; a
// record stamped in an earlier frame is empty.
int32_t cellHasShadows(const WorldCell* cell, int32_t triangle);
// Draws every shadow entered for the triangle of the cell whose corner off
// the diagonal is (x, z): (cell x + 1, cell z) for triangle 0, (cell x,
// cell z + 1) for triangle 1. The projection puts a world point on the
// triangle's plane; the template is the shadow's triangle and material.
void drawCellShadows(const WorldCell* cell, int32_t triangle, const KvMatrix* projection,
                     KvImmediatePolygon* shadowTemplate, int32_t x, int32_t z);
// The matrix that projects a point along the light direction onto the
// plane through the point with the normal; a normal nearly parallel to the
// plane of the light (|L . N| below 2^-14) takes the factor 1.
void makeLightProjection(KvMatrix* matrix, const KvV3d& point, const KvV3d& normal);

// The triangle clipper: the three lines of the triangle (z = xEdge, x =
// zEdge, x - z = diagonal; triangle 0 keeps z >= xEdge, x <= zEdge and
// x - z >= diagonal, triangle 1 the other sides) and the template to draw
// with; then polygons of the projected vertices (1-based indices, at most 8)
// are clipped to the lines that the edge flags do not mark and drawn as
// fans. A result of fewer than 3 vertices is dropped.
void setShadowClipTriangle(int32_t triangle, float xEdge, float zEdge, float diagonal,
                           KvImmediatePolygon* shadowTemplate);
void clipAndDrawShadowPolygon(const int32_t* vertexIndices, int32_t count, uint32_t edgeFlags);
// The projected vertices the clipper draws from (index 1 is the first);
// drawCellShadows fills them for each object.
KvV3d* shadowProjectedVertices(int32_t count);

// Pushes the shadow material and makes the template with it (popped by
// the caller).
void makeShadowTemplate(KvImmediatePolygon* shadowTemplate);

// Called with every fan a shadow is drawn as, and whether it was clipped
// (tests and diagnostics; null: nothing).
extern void (*shadowFanTrace)(const KvV3d* points, int32_t count, int32_t clipped);

// The end of a rendered frame: the frame number advances and the pools are
// emptied.
void endShadowFrame();
