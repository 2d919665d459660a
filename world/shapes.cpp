// Collision shapes: making them, the point test and the line crossing.
#include "world/shapes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "world/vectors.h"

namespace {

// Builds solids as a kind plus six floats and answers two questions about them: is a point inside,
// and where does a line meet the surface. The meaning of the floats depends on the kind, so the
// makers, the point test and the face planes have to agree on it. A line is met with a sphere by
// solving for the near root; for the other kinds it is cut with each face plane in the kind's
// mask, and the point test then decides whether the cut lies on the solid. Nothing is kept between
// calls.
int32_t makeCornerShape(CollisionShape* shape, uint32_t kind, const KvV3d* minimum,
                        const KvV3d* maximum) {
  if (!shape || !minimum || !maximum) return 0;
  *shape =
      CollisionShape{kind, minimum->x, minimum->y, minimum->z, maximum->x, maximum->y, maximum->z};
  return 1;
}

// Both bounds are inclusive, and the sums are made in double so that a small margin is not lost
// beside a large coordinate.
bool inGrownBox(const CollisionShape& s, const KvV3d& p, float margin) {
  const double m = margin;
  return s.a - m <= p.x && p.x <= s.d + m && s.b - m <= p.y && p.y <= s.e + m && s.c - m <= p.z &&
         p.z <= s.f + m;
}

// A face of a shape: a plane through onPlane with its outward unit normal.
struct Face {
  KvV3d normal;
  KvV3d onPlane;
};

// The faces each kind tests, in increasing bit order.
constexpr uint32_t kFaceMasks[] = {0x3F, 0, 0x76, 0xBA, 0x11E, 0x22E, 0xC00};

// Corner values are used as stored, so the minimum must not exceed the maximum or the normals no
// longer point outward. A kind's mask picks the bits: 0x76 is the bottom, the minimum x wall, both
// z walls and slope 0x40.
Face faceOf(const CollisionShape& s, uint32_t bit) {
  const double height = double(s.e) - s.b, lengthX = double(s.d) - s.a;
  const double lengthZ = double(s.f) - s.c;
  switch (bit) {
    case 0x1:
      return {{0, 1, 0}, {s.d, s.e, s.f}};
    case 0x2:
      return {{0, -1, 0}, {s.a, s.b, s.c}};
    case 0x4:
      return {{-1, 0, 0}, {s.a, s.b, s.c}};
    case 0x8:
      return {{1, 0, 0}, {s.d, s.e, s.f}};
    case 0x10:
      return {{0, 0, -1}, {s.a, s.b, s.c}};
    case 0x20:
      return {{0, 0, 1}, {s.d, s.e, s.f}};
    case 0x40:
      // The slope runs from (a, e) down to (d, b), and (height, lengthX) is perpendicular to it.
      // The z of the plane point is 0 because the normal has no z part.
      return {unitOf(height, lengthX, 0), {s.d, s.b, 0}};
    case 0x80:
      return {unitOf(-height, lengthX, 0), {s.a, s.b, 0}};
    case 0x100:
      return {unitOf(0, lengthZ, height), {0, s.b, s.f}};
    case 0x200:
      return {unitOf(0, lengthZ, -height), {0, s.b, s.c}};
    case 0x400:
      // For a tube, f is a half length, so its ends lie at c - f and c + f.
      return {{0, 0, -1}, {s.a, s.b, float(double(s.c) - s.f)}};
    default:
      return {{0, 0, 1}, {s.a, s.b, float(double(s.c) + s.f)}};  // 0x800
  }
}

// Signed: positive on the outward side, and a true distance because the normal has unit length.
double planeDistance(const Face& face, const KvV3d& p) {
  return (double(p.x) - face.onPlane.x) * face.normal.x +
         (double(p.y) - face.onPlane.y) * face.normal.y +
         (double(p.z) - face.onPlane.z) * face.normal.z;
}

struct Crossing {
  float t;
  KvV3d point;
  Face face;
};

int32_t intersectSphere(const CollisionShape& s, const KvV3d& from, const KvV3d& to, KvV3d* hitOut,
                        KvV3d* slideOut, float* fractionOut, KvV3d* normalOut) {
  const KvV3d segment = differenceOf(to, from);
  const double length = lengthOf(segment);
  if (length == 0.0) return 0;  // no line to cross with
  const KvV3d dir = unitOf(segment);
  const KvV3d v = differenceOf(KvV3d{s.a, s.b, s.c}, from);
  const float p = float(dotOf(v, dir));
  // q is the squared half chord. With the centre 5 ahead on the line and radius 3, p = 5, q = 9
  // and the near crossing is at 5 - 3 = 2; a negative q means the line misses.
  const float q = float(double(s.d) * s.d - (dotOf(v, v) - double(p) * p));
  if (q < 0.0f) return 0;
  const float reach = float(p - std::sqrt(double(q)));
  const KvV3d hit = alongOf(from, dir, reach);
  const KvV3d out = differenceOf(hit, KvV3d{s.a, s.b, s.c});
  const KvV3d normal = unitOf(out);
  *hitOut = hit;
  // Moves to onto the tangent plane at the hit. hitOut is already written here, so it must not be
  // the same vector as to.
  if (slideOut) *slideOut = alongOf(to, normal, -dotOf(differenceOf(to, hit), normal));
  if (fractionOut) *fractionOut = float(reach / length);
  if (normalOut) *normalOut = normal;
  return 1;
}

}  // namespace

int32_t makeBoxShape(CollisionShape* shape, const KvV3d* minimum, const KvV3d* maximum) {
  return makeCornerShape(shape, kShapeBox, minimum, maximum);
}

int32_t makeRampShapeX(CollisionShape* shape, const KvV3d* minimum, const KvV3d* maximum,
                       int32_t direction) {
  // The two kinds of an axis are neighbouring numbers, and a nonzero direction of whatever value
  // selects the second.
  return makeCornerShape(shape, kShapeRampXHighAtMin + (direction ? 1 : 0), minimum, maximum);
}

int32_t makeRampShapeZ(CollisionShape* shape, const KvV3d* minimum, const KvV3d* maximum,
                       int32_t direction) {
  return makeCornerShape(shape, kShapeRampZHighAtMin + (direction ? 1 : 0), minimum, maximum);
}

int32_t makeCylinderShape(CollisionShape* shape, const KvV3d* centre, float outerRadius,
                          float wallThickness, float length) {
  // The wall is capped at the outer radius: outer 5 with wall 2 gives inner 3, with wall 8 gives
  // 0.
  if (!shape || !centre) return 0;
  *shape = CollisionShape{
      kShapeTube,         centre->x,
      centre->y,          centre->z,
      outerRadius,        float(double(outerRadius) - std::min(outerRadius, wallThickness)),
      float(length * 0.5)};
  return 1;
}

int32_t pointInShape(const CollisionShape* shape, const KvV3d* point, float margin) {
  if (!shape || !point) return 0;
  const CollisionShape& s = *shape;
  const KvV3d& p = *point;
  switch (s.kind) {
    case kShapeBox:
      return inGrownBox(s, p, margin);
    case kShapeSphere: {
      const KvV3d d = differenceOf(p, KvV3d{s.a, s.b, s.c});
      const double reach = double(s.d) + margin;
      return dotOf(d, d) < reach * reach;
    }
    case kShapeRampXHighAtMin:
    case kShapeRampXHighAtMax:
    case kShapeRampZHighAtMin:
    case kShapeRampZHighAtMax: {
      if (!inGrownBox(s, p, margin)) return 0;
      // The height of the sloping top at the point, as a fraction of the ramp's full height. The
      // ramp needs a nonzero length along its axis for the division.
      float t;
      if (s.kind == kShapeRampXHighAtMin)
        t = float((double(s.d) - p.x) / (double(s.d) - s.a));
      else if (s.kind == kShapeRampXHighAtMax)
        t = float((double(p.x) - s.a) / (double(s.d) - s.a));
      else if (s.kind == kShapeRampZHighAtMin)
        t = float((double(s.f) - p.z) / (double(s.f) - s.c));
      else
        t = float((double(p.z) - s.c) / (double(s.f) - s.c));
      // The margin raises the slope straight up. At t = 0.5 on a ramp 4 high, points up to 2 +
      // margin above the base are inside.
      return (double(p.y) - s.b - margin) / (double(s.e) - s.b) <= t;
    }
    case kShapeTube: {
      const KvV3d d = differenceOf(p, KvV3d{s.a, s.b, s.c});
      const double halfLength = double(s.f) + margin;
      if (d.z < -halfLength || d.z > halfLength) return 0;
      const float r2 = float(double(d.x) * d.x + double(d.y) * d.y);
      const double outer = double(s.d) + margin;
      if (r2 >= outer * outer) return 0;
      // The margin thickens the wall inward too, so the hole shrinks. Once it has closed, the
      // early return keeps a negative radius from being squared into a hole again.
      const double inner = double(s.e) - margin;
      if (inner <= 0.0) return 1;
      return r2 > inner * inner;
    }
    default:
      return 0;
  }
}

int32_t intersectShape(const CollisionShape* shape, const KvV3d* from, const KvV3d* to,
                       KvV3d* hitOut, KvV3d* slideOut, float* fractionOut, KvV3d* normalOut) {
  if (!shape || !from || !to || !hitOut) return 0;
  const CollisionShape& s = *shape;
  if (s.kind == kShapeSphere)
    return intersectSphere(s, *from, *to, hitOut, slideOut, fractionOut, normalOut);
  // Must come before the mask table is indexed with the kind.
  if (s.kind >= std::size(kFaceMasks)) return 0;

  const KvV3d segment = differenceOf(*to, *from);
  Crossing crossings[2];
  int32_t found = 0;
  // Stops at two crossings, the size of the array; where a line grazes an edge, the lower bits win
  // the places.
  for (uint32_t bit = 1; bit <= 0x800 && found < 2; bit <<= 1) {
    if (!(kFaceMasks[s.kind] & bit)) continue;
    const Face face = faceOf(s, bit);
    const double start = planeDistance(face, *from);
    const double change = planeDistance(face, *to) - start;
    if (change == 0.0) continue;  // parallel to the face
    // A start 6 outside and an end 2 inside give change -8 and t = 0.75.
    const float t = float(-start / change);
    const KvV3d point = alongOf(*from, segment, t);
    // The plane is endless, so this keeps only cuts that lie on the solid; the small margin allows
    // for rounding that leaves the point just off the face.
    if (pointInShape(shape, &point, 0.01f)) crossings[found++] = Crossing{t, point, face};
  }
  if (found == 0) return 0;
  // Compares sizes without sign, so a crossing behind from at t = -0.2 beats one at 0.9; on a tie
  // the later face is taken.
  const Crossing& c = found == 2 && std::fabs(crossings[1].t) <= std::fabs(crossings[0].t)
                          ? crossings[1]
                          : crossings[0];
  *hitOut = c.point;
  if (slideOut) *slideOut = alongOf(*to, c.face.normal, -planeDistance(c.face, *to));
  if (fractionOut) *fractionOut = c.t;
  if (normalOut) *normalOut = c.face.normal;
  return 1;
}
