// Lantern Fjord engine interface: models built in code, the primitive
// generators and the model-script reader. Included at the end of engine/kv.h;
// include that header.
//
// A model is built inside KvBeginModel / KvEndModel (or as a bare clump): each
// KvBeginClump opens a clump that the vertices, polygons and primitives added
// until its KvEndClump go to; a clump begun inside another becomes its child,
// placed by the modelling matrix in force when it was begun. Closing the
// outermost clump finishes the whole tree (polygons linked and split, vertex
// normals and surfaces averaged) and returns it.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// The modelling interface
// ---------------------------------------------------------------------------

int32_t KvBeginModel();
int32_t KvEndModel();
int32_t KvBeginClump();
// The finished clump (also stored through out when given), or 0.
KvClump* KvEndClump(KvClump** out);

// The modelling matrix: a copy pushed or popped, a scale or translation
// applied before it.
int32_t KvBeginTransform();
int32_t KvEndTransform();
int32_t KvScale(float x, float y, float z);
int32_t KvTranslate(float x, float y, float z);

// The 1-based index of the new vertex of the open clump, or 0. uv (two
// floats, 0..32) and normal (three floats) may be null. A normal that has no
// length is error 32; the vertex stays added.
int32_t KvAddModelVertex(float x, float y, float z);
int32_t KvAddModelVertexExt(float x, float y, float z, const float* uv, const float* normal);
// 1, or 0 (without an error when the polygon collapses to fewer than three
// distinct vertices).
int32_t KvAddModelTriangle(int32_t a, int32_t b, int32_t c);
int32_t KvAddModelQuad(int32_t a, int32_t b, int32_t c, int32_t d);

// The current material, first given a copy of its own when polygons use it.
int32_t KvSetColor(float red, float green, float blue);
int32_t KvSetSurface(float ambient, float diffuse, float specular);
int32_t KvSetGeometrySampling(int32_t sampling);
int32_t KvSetLightSampling(int32_t sampling);
int32_t KvSetTextureModes(int32_t bits);

// Hints of the open clump: its render flags (container 1, hs 2, editable 4).
enum : uint32_t { kKvHintContainer = 1, kKvHintHs = 2, kKvHintEditable = 4 };
int32_t KvSetHints(uint32_t bits);

int32_t KvOpenModelling();
int32_t KvCloseModelling();

// ---------------------------------------------------------------------------
// Primitive generators
// ---------------------------------------------------------------------------

// Each adds its shape to the open clump in the current modelling space; 1 or
// 0. Subdivisions and segments are bounded so that no shape has more than
// kKvMaxPrimitiveVertices vertices or kKvMaxPrimitivePolygons polygons
// (error 11 past them).
constexpr int32_t kKvMaxPrimitiveVertices = 65536;
constexpr int32_t kKvMaxPrimitivePolygons = 65536;

// A box centred on the origin; a size of 0 makes nothing (0, no error).
int32_t KvAddModelBlock(float width, float height, float depth);
// An open tube from y = 0 (bottom radius) to y = height (top radius).
int32_t KvAddModelCylinder(float height, float bottomRadius, float topRadius, int32_t segments);
// The side of a cone with its apex at y = height; height 0 is a disc.
int32_t KvAddModelCone(float height, float radius, int32_t segments);
// Subdivided octahedra: the upper half, or all of a sphere (n = 0: a cube).
int32_t KvAddModelHemisphere(float radius, int32_t subdivisions);
int32_t KvAddModelSphere(float radius, int32_t subdivisions);

// ---------------------------------------------------------------------------
// Model scripts
// ---------------------------------------------------------------------------

// Scripts read inside one another ("include") nest at most this deep; a
// script that includes itself, directly or through others, is refused
// (error 11 for both).
constexpr int32_t kKvMaxScriptNesting = 16;

// Reads one ".kvx" script from an open text stream: the clump it builds, or 0.
// KvLoadScriptFile finds and opens the file along the search path.
KvClump* KvReadModelScript(FILE* stream);
