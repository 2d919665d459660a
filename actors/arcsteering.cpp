// Waypoint arc steering.
#include "actors/arcsteering.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "world/littleendian.h"

namespace {

struct Flat {
  double x, z;
};

// The unit vector from a toward b in x and z; false when the two coincide
// there (no direction).
bool unitToward(const KvV3d& a, const KvV3d& b, Flat* out) {
  const double dx = double(b.x) - a.x, dz = double(b.z) - a.z;
  const double length = std::sqrt(dx * dx + dz * dz);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  *out = Flat{dx / length, dz / length};
  return true;
}

bool same(const KvV3d& a, const KvV3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

double lineValueAt(const WaypointSteering& s, double x, double z) {
  return double(s.lineX) * x + double(s.lineZ) * z;
}

// The point of the circle where f = v on the corner's side; false when the
// line misses the circle (only rounding can make it).
bool arcPoint(const WaypointSteering& s, double v, Flat* q) {
  const double lineX = s.lineX, lineZ = s.lineZ;
  const double p = 2.0 * (s.solveForX ? lineX : lineZ) * v - double(s.quadB);
  const double discriminant =
      p * p - ((v - double(s.quadC1)) * v + double(s.quadC0)) * double(s.quadA4);
  if (!(discriminant >= 0.0)) return false;
  const double root = std::sqrt(discriminant);
  Flat candidates[2];
  for (int32_t i = 0; i < 2; i++) {
    const double first = (p + (i == 0 ? root : -root)) * double(s.quadHalfInv);
    candidates[i] = s.solveForX ? Flat{first, (v - first * lineX) / lineZ}
                                : Flat{(v - first * lineZ) / lineX, first};
  }
  const auto onCornerSide = [&s](const Flat& c) {
    return (double(s.sideNormalX) * c.x + double(s.sideNormalZ) * c.z < double(s.sideOffset)) ==
           (s.cornerSide != 0);
  };
  *q = onCornerSide(candidates[0]) ? candidates[0] : candidates[1];
  return true;
}

// The arc's tangent point on the side of the middle the progress lies on.
Flat nearerTangentPoint(const WaypointSteering& s, double m) {
  const KvV3d& from = m <= 0.5 ? s.startPoint : s.nextPoint;
  Flat along{0.0, 0.0};
  unitToward(s.corner, from, &along);
  // The centre is corner + t u + s u', so t is the offset's part along u.
  Flat u{0.0, 0.0};
  unitToward(s.corner, s.startPoint, &u);
  const double t = double(s.sideNormalX) * u.x + double(s.sideNormalZ) * u.z;
  return Flat{double(s.corner.x) + t * along.x, double(s.corner.z) + t * along.z};
}

}  // namespace

void planWaypointArc(WaypointSteering* steering, const KvV3d& startPoint, const KvV3d& corner,
                     float radius, const KvV3d& nextPoint) {
  if (!steering) return;
  WaypointSteering& s = *steering;
  s.startPoint = startPoint;
  s.corner = corner;
  s.nextPoint = nextPoint;
  Flat u, w;
  // A start or next point on the corner has no direction: steer at the
  // corner, and past it at the next point once the route moves on.
  if (!unitToward(corner, startPoint, &u) || !unitToward(corner, nextPoint, &w)) {
    s.straight = 1;
    return;
  }
  const double dz = w.z - u.z, dx = u.x - w.x;
  const bool byZ = std::fabs(dz) >= std::fabs(dx);
  if (byZ && dz == 0.0) {
    // u = w: the next point lies back along the incoming leg.
    s.straight = 1;
    return;
  }
  const double r = radius;
  const double k = byZ ? (w.x + u.x) / dz : (w.z + u.z) / dx;
  double t = k * r, side = r;
  if (t < 0.0) {
    t = -t;
    side = -r;
  }
  const double a = t * u.x + side * -u.z, b = t * u.z + side * u.x;
  s.straight = 0;
  s.lineZ = s.sideNormalX = float(a);
  s.centreX = float(a + corner.x);
  s.lineX = float(-b);
  s.sideNormalZ = float(b);
  s.centreZ = float(b + corner.z);
  s.sideOffset = float(a * double(s.centreX) + b * double(s.centreZ));
  s.cornerSide = a * corner.x + b * corner.z < double(s.sideOffset) ? 1 : 0;
  const double f0 = lineValueAt(s, corner.x + t * u.x, corner.z + t * u.z);
  const double f1 = lineValueAt(s, corner.x + t * w.x, corner.z + t * w.z);
  s.progressOffset = float(-f0);
  // In line (t = 0) the two tangent points meet at the corner. f grows
  // along the outgoing leg then, so the scale is +infinity, given without
  // the division.
  s.progressScale = f1 != f0 ? float(1.0 / (f1 - f0)) : std::numeric_limits<float>::infinity();
  const double norm = a * a + b * b;
  s.quadA4 = float(4.0 * norm);
  s.quadHalfInv = float(0.5 / norm);
  const double cx = s.centreX, cz = s.centreZ, lineX = s.lineX, lineZ = s.lineZ;
  const double r2 = cx * cx + cz * cz - side * side;
  if (std::fabs(a) <= std::fabs(b)) {
    s.solveForX = 0;
    s.quadB = float(2.0 * lineX * (a * cx - lineX * cz));
    s.quadC0 = float(r2 * lineX * lineX);
    s.quadC1 = float(2.0 * lineX * cx);
  } else {
    s.solveForX = 1;
    s.quadB = float(2.0 * lineZ * (lineX * cz - a * cx));
    s.quadC0 = float(r2 * lineZ * lineZ);
    s.quadC1 = float(2.0 * cz * lineZ);
  }
}

float measureWaypointLine(const WaypointSteering* steering, const KvV3d& point, float* lineValue) {
  const WaypointSteering& s = *steering;
  const float v = float(lineValueAt(s, point.x, point.z));
  if (lineValue) *lineValue = v;
  const double along = double(v) + s.progressOffset;
  // Infinite scale: the sign alone says before or past; on the corner
  // itself the creature counts as past the arc.
  if (std::isinf(s.progressScale) && along == 0.0)
    return std::copysign(std::numeric_limits<float>::infinity(), s.progressScale);
  return float(along * double(s.progressScale));
}

void steerAlongWaypoints(WaypointSteering* steering, const KvV3d& position, KvV3d* facing,
                         const KvV3d& startPoint, const KvV3d& corner, const KvV3d& nextPoint) {
  if (!steering || !facing) return;
  WaypointSteering& s = *steering;
  bool changed, keep;
  float m = 0.0f, v = 0.0f;
  if (same(corner, s.corner)) {
    changed = false;
    keep = same(nextPoint, s.nextPoint);
  } else {
    changed = true;
    keep = !s.straight && same(startPoint, s.corner) && same(corner, s.nextPoint);
    if (keep) {
      m = measureWaypointLine(&s, position, &v);
      keep = m <= 1.0f;
    }
  }
  if (!keep) {
    changed = false;
    planWaypointArc(&s, startPoint, corner, kArcRadius, nextPoint);
  }
  double dx = 0.0, dz = 0.0;
  if (s.straight) {
    dx = double(corner.x) - position.x;
    dz = double(corner.z) - position.z;
  } else {
    if (!changed) {
      m = measureWaypointLine(&s, position, &v);
      if (m > 0.5f) s.reached = 1;
    }
    if (std::isnan(m) || m < 0.0f) {
      dx = double(s.corner.x) - position.x;
      dz = double(s.corner.z) - position.z;
    } else if (m > 1.0f) {
      dx = double(s.nextPoint.x) - position.x;
      dz = double(s.nextPoint.z) - position.z;
    } else {
      Flat q;
      if (!arcPoint(s, v, &q)) q = nearerTangentPoint(s, m);
      double tx = q.z - double(s.centreZ), tz = -(q.x - double(s.centreX));
      if ((double(s.lineX) * tx + double(s.lineZ) * tz) * double(s.progressScale) < 0.0) {
        tx = -tx;
        tz = -tz;
      }
      const double pull = 0.1 * std::sqrt(tx * tx + tz * tz);
      dx = tx + pull * (q.x - position.x);
      dz = tz + pull * (q.z - position.z);
    }
  }
  const double length2 = dx * dx + dz * dz;
  if (!(length2 > 0.0) || !std::isfinite(length2)) return;
  const double level = 1.0 - double(facing->y) * facing->y;
  const double g = std::sqrt((level > 0.0 ? level : 0.0) / length2);
  facing->x = float(dx * g);
  facing->z = float(dz * g);
}

void packWaypointSteering(const WaypointSteering& steering, uint8_t out[kWaypointSteeringBytes]) {
  uint32_t words[kWaypointSteeringBytes / 4];
  std::memcpy(words, &steering, sizeof words);
  for (size_t i = 0; i < std::size(words); i++) putLittle32(out + 4 * i, words[i]);
}

void unpackWaypointSteering(const uint8_t in[kWaypointSteeringBytes], WaypointSteering* steering) {
  uint32_t words[kWaypointSteeringBytes / 4];
  for (size_t i = 0; i < std::size(words); i++) words[i] = getLittle32(in + 4 * i);
  std::memcpy(steering, words, sizeof words);
}

bool checkWaypointSteering(const WaypointSteering& s) {
  if (s.solveForX > 1 || s.cornerSide > 1 || s.straight > 1 || s.reached > 1) return false;
  const KvV3d points[3] = {s.startPoint, s.corner, s.nextPoint};
  for (const KvV3d& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}
