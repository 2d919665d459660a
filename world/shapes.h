// Collision shapes: the solid parts of a building, each in the building's
// own local frame, and the two tests the motion and ground code make of
// them (is a point inside, where does a line cross the surface).
#pragma once

#include <cstdint>

#include "engine/kv.h"

enum : uint32_t {
  kShapeBox = 0,
  kShapeSphere = 1,
  kShapeRampXHighAtMin = 2,  // the top falls from maximum y at minimum x
  kShapeRampXHighAtMax = 3,  // the top rises towards maximum x
  kShapeRampZHighAtMin = 4,
  kShapeRampZHighAtMax = 5,
  kShapeTube = 6,  // around the z axis
};

// Box and ramps: a, b, c the minimum x, y, z and d, e, f the maximum.
// Sphere: a, b, c the centre, d the radius.
// Tube: a, b, c the centre, d the outer radius, e the inner radius (0 solid),
// f the half length along z.
struct CollisionShape {
  uint32_t kind;
  float a, b, c, d, e, f;
};

// Each returns 0 for a null shape or corner, else 1.
int32_t makeBoxShape(CollisionShape* shape, const KvV3d* minimum, const KvV3d* maximum);
// direction 0: high side at minimum (kind 2 or 4); 1: at maximum (3 or 5).
int32_t makeRampShapeX(CollisionShape* shape, const KvV3d* minimum, const KvV3d* maximum,
                       int32_t direction);
int32_t makeRampShapeZ(CollisionShape* shape, const KvV3d* minimum, const KvV3d* maximum,
                       int32_t direction);
// Inner radius = outer - min(outer, wall thickness); half length = length / 2.
int32_t makeCylinderShape(CollisionShape* shape, const KvV3d* centre, float outerRadius,
                          float wallThickness, float length);

// Whether point lies inside the shape grown by margin.
int32_t pointInShape(const CollisionShape* shape, const KvV3d* point, float margin);
// 1 when the line through from and to crosses the shape's surface: the
// crossing nearest from (by its parameter t along from..to, which is not
// limited to the segment) with its point, the slide point (to moved onto
// the crossed face), t and the face's normal. shape, from, to and hitOut
// must be given, else 0; the other outputs may be null.
int32_t intersectShape(const CollisionShape* shape, const KvV3d* from, const KvV3d* to,
                       KvV3d* hitOut, KvV3d* slideOut, float* fractionOut, KvV3d* normalOut);

// What a building gives the collision and ground tests.
struct BuildingSolid {
  KvV3d boxMin, boxMax;          // axis-aligned world box
  const CollisionShape* shapes;  // in the building's local frame
  uint32_t shapeCount;
  uint32_t* touchedShape;        // receives the index of the shape last hit
  const KvMatrix* inverseFrame;  // world to the building's local frame
};
