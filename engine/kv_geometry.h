// Lantern Fjord engine interface: vectors, matrices, vertices, polygons and clumps.
// Included at the end of engine/kv.h; include that header.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Vectors, matrices and vertices
// ---------------------------------------------------------------------------

struct KvV3d {
  float x, y, z;
};

// Four rows (right, up, at, position) used with row vectors.
struct KvMatrix {
  float m[4][4];
  uint8_t identity;  // 1 while the contents are known to be the identity
  uint8_t changed;   // set by every write; cleared by whoever derives from it
};

// Vertex flag bits.
enum : uint8_t {
  kKvClipLeft = 0x01,
  kKvClipRight = 0x02,
  kKvClipTop = 0x04,
  kKvClipBottom = 0x08,
  kKvClipNear = 0x10,
  kKvClipFar = 0x20,
  kKvClipMask = 0x3F,
  kKvVertexExplicitNormal = 0x40,
  kKvVertexHasUv = 0x80,
};

struct KvVertex {
  KvV3d position;        // model space
  KvV3d cameraPosition;  // after the world-to-clip matrix
  int32_t screenX, screenY;  // 16.16 pixels from the viewport's corner
  int32_t depth;             // biased by 2^26, larger nearer
  float ambient, diffuse, specular;
  uint8_t flags;
  uint8_t underConstruction;
  KvV3d normal;
  int32_t light[3];  // 16.16
  int32_t u, v;      // 16.16 fractions of a texture
  uint16_t polygonCount;
  uint16_t polygonCapacity;
  KvPolygon** polygons;
};

// ---------------------------------------------------------------------------
// Polygons
// ---------------------------------------------------------------------------

struct KvPolygon {
  KvMaterial* material;  // one reference held
  int32_t colour[3];     // facet colour, 16.16
  KvV3d normal;          // unit normal of the plane
  KvV3d centre;          // mean of the vertex positions
  void* userData;
  KvPolygon* groupHead;  // itself, or the head of its split group
  KvPolygon* nextPiece;  // a head's chain of split pieces
  KvClump* clump;        // 0 while in no clump
  int16_t tag;
  uint8_t vertexCount;
  KvVertex** vertices;  // vertexCount records of the clump's vertex array
};

