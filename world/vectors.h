// Vector arithmetic of the game: each expression is evaluated in double
// precision and rounded to single precision once, where a KvV3d holds it.
#pragma once

#include <cmath>

#include "engine/kv.h"

inline double dotOf(const KvV3d& a, const KvV3d& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

inline KvV3d crossOf(const KvV3d& a, const KvV3d& b) {
  return KvV3d{float(double(a.y) * b.z - double(a.z) * b.y),
               float(double(a.z) * b.x - double(a.x) * b.z),
               float(double(a.x) * b.y - double(a.y) * b.x)};
}

inline KvV3d differenceOf(const KvV3d& a, const KvV3d& b) {
  return KvV3d{float(double(a.x) - b.x), float(double(a.y) - b.y), float(double(a.z) - b.z)};
}

// a + b * s.
inline KvV3d alongOf(const KvV3d& a, const KvV3d& b, double s) {
  return KvV3d{float(a.x + b.x * s), float(a.y + b.y * s), float(a.z + b.z * s)};
}

inline double lengthOf(const KvV3d& v) { return std::sqrt(dotOf(v, v)); }

// (x, y, z) / its length; the zero vector stays zero.
inline KvV3d unitOf(double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0) return KvV3d{float(x), float(y), float(z)};
  return KvV3d{float(x / length), float(y / length), float(z / length)};
}
inline KvV3d unitOf(const KvV3d& v) { return unitOf(v.x, v.y, v.z); }
