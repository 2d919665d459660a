// Vertex transform and projection: model space to clip space, clip outcodes,
// 16.16 screen positions and biased depths; the screen-orientation test and
// the saturating 16.16 multiply and divide shared with the rasteriser.
//
// Clip space: a perspective camera sees 0 <= x <= z, 0 <= y <= z; a parallel
// camera 0 <= x <= 1, 0 <= y <= 1; both near <= z <= far, with near and far
// the camera's own clipping distances. x grows to the right and y downwards.
// A vertex with a coordinate that is not a finite number is outside every
// plane: it gets all six outcode bits, near and far among them, which no
// other vertex has together.
//
// Numbers: perspective batches compute in float, parallel batches in double
// from the products to the projection.
// Screen coordinates and depths round to nearest, ties to even (the default
// rounding mode, which nothing here changes). Demos and network play replay
// only when these bits are the same everywhere, so the order of every
// operation below is fixed.
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/kv.h"

namespace {

constexpr uint32_t kDepthBias = 0x04000000;  // depth of the far end of the range
constexpr int32_t kIndefinite = INT32_MIN;   // a value with no 32-bit integer

// Round to nearest, ties to even, without a library call: below 2^23 (2^52
// for double) adding and taking away that power of two, with the value's
// sign, leaves the rounded integer under the default rounding mode; above it
// every value is already an integer. NaN, infinities and values outside 32
// bits give 0x80000000, the value the hardware's own conversion produces, so
// no conversion is ever undefined.
int32_t roundToInt(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return kIndefinite;
  if (std::fabs(value) < 0x1p23f) {
    const float shift = std::copysign(0x1p23f, value);
    value = (value + shift) - shift;
  }
  return static_cast<int32_t>(value);
}

int32_t roundToInt(double value) {
  if (!(value >= -2147483648.5 && value < 2147483647.5)) return kIndefinite;
  const double shift = std::copysign(0x1p52, value);
  return static_cast<int32_t>((value + shift) - shift);
}

// The bias is added to the rounded value with 32-bit wrap-around.
int32_t biasDepth(int32_t rounded) {
  return static_cast<int32_t>(static_cast<uint32_t>(rounded) + kDepthBias);
}

// Ordering key of a float's bit pattern: keys compare like the floats, except
// that -0.0 sorts below +0.0 and NaNs sort beyond the infinities on their
// side. The perspective outcodes are decided on these keys, so a sign-bit test
// is a "less than zero" test and -0.0 counts as negative. The raw patterns
// compared as integers would not do: between two negative floats they order
// the magnitudes, which behind the eye turns x > z around, and the near plane
// then makes vertices beyond planes that no later clip stage is chosen for.
uint32_t orderKey(float f) {
  uint32_t bits = std::bit_cast<uint32_t>(f);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

bool signBit(float f) { return (std::bit_cast<uint32_t>(f) & 0x80000000u) != 0; }

// Camera values a batch uses, copied once at its start.
struct Batch {
  float width16, height16;  // viewport size as 16.16 values
  float nearClip, farClip;  // the planes of the outcodes
  float farInForce;         // F of the depth range in force
  float depthScale;         // S of the depth range in force
};

Batch takeBatch(const KvCamera* camera) {
  return Batch{camera->viewportWidth16, camera->viewportHeight16, camera->nearClip,
               camera->farClip,         camera->farInForce,       camera->depthScaleInForce};
}

// Perspective: everything in float. A vertex behind or at the eye (z <= 0)
// has no meaningful projection; what it gets is still defined (an infinite
// or NaN result becomes 0x80000000). One loop for each mode, so that a
// batch wholly inside the view (the usual one) tests nothing per vertex.
template <bool outcodes>
void transformPerspective(KvVertex* v, int32_t count, const KvMatrix* matrix, const Batch& b) {
  // A copy: the vertex stores could otherwise alias the matrix, whose twelve
  // words would then be read again for every vertex.
  float m[4][3];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) m[r][c] = matrix->m[r][c];
  const uint32_t nearKey = orderKey(b.nearClip);
  const uint32_t farKey = orderKey(b.farClip);
  for (int32_t i = 0; i < count; i++, v++) {
    const float X = v->position.x, Y = v->position.y, Z = v->position.z;
    const float x = (X * m[0][0] + Z * m[2][0]) + (Y * m[1][0] + m[3][0]);
    const float y = (X * m[0][1] + Z * m[2][1]) + (Y * m[1][1] + m[3][1]);
    const float z = (X * m[0][2] + Z * m[2][2]) + (Y * m[1][2] + m[3][2]);
    v->cameraPosition = KvV3d{x, y, z};
    uint8_t code = 0;
    if constexpr (outcodes) {
      if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
        code = kKvClipMask;
      } else {
        const uint32_t zKey = orderKey(z);
        if (zKey < nearKey) {
          code |= kKvClipNear;
        } else if (zKey > farKey) {
          code |= kKvClipFar;
        }
        // Both bits of an axis can be set for a vertex behind the eye.
        if (signBit(y)) code |= kKvClipTop;
        if (orderKey(y) > zKey) code |= kKvClipBottom;
        if (signBit(x)) code |= kKvClipLeft;
        if (orderKey(x) > zKey) code |= kKvClipRight;
      }
    }
    v->flags = static_cast<uint8_t>((v->flags & ~kKvClipMask) | code);
    if (code != 0) continue;  // the clipper projects what it needs
    const float q = 1.0f / z;
    v->screenX = roundToInt((x * q) * b.width16);
    v->screenY = roundToInt((y * q) * b.height16);
    v->depth = biasDepth(roundToInt(((b.farInForce - z) * q) * b.depthScale));
  }
}

// Parallel: everything in double. The camera-space position is stored as
// float, but the outcodes and the projection use the double values, so a
// vertex is tested and placed where the sums put it, not where the stored
// float rounds it to.
void transformParallel(KvVertex* v, int32_t count, const KvMatrix* matrix, const Batch& b,
                       bool outcodes) {
  const auto& m = matrix->m;
  const double nearClip = b.nearClip, farClip = b.farClip;
  for (int32_t i = 0; i < count; i++, v++) {
    const double X = v->position.x, Y = v->position.y, Z = v->position.z;
    const double x = (X * m[0][0] + Z * m[2][0]) + (Y * m[1][0] + m[3][0]);
    const double y = (X * m[0][1] + Z * m[2][1]) + (Y * m[1][1] + m[3][1]);
    const double z = (X * m[0][2] + Z * m[2][2]) + (Y * m[1][2] + m[3][2]);
    v->cameraPosition = KvV3d{float(x), float(y), float(z)};
    uint8_t code = 0;
    if (outcodes && !(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
      code = kKvClipMask;
    } else if (outcodes) {
      if (z < nearClip) {
        code |= kKvClipNear;
      } else if (z > farClip) {
        code |= kKvClipFar;
      }
      if (y < 0.0) {
        code |= kKvClipTop;
      } else if (y > 1.0) {
        code |= kKvClipBottom;
      }
      if (x < 0.0) {
        code |= kKvClipLeft;
      } else if (x > 1.0) {
        code |= kKvClipRight;
      }
    }
    v->flags = static_cast<uint8_t>((v->flags & ~kKvClipMask) | code);
    if (code != 0) continue;
    v->screenX = roundToInt(x * b.width16);
    v->screenY = roundToInt(y * b.height16);
    v->depth = biasDepth(roundToInt((double(b.farInForce) - z) * b.depthScale));
  }
}

}  // namespace

void KvTransformVertices(KvVertex* first, int32_t count, const KvMatrix* modelToClip,
                         KvCamera* camera, int32_t mode) {
  if (count < 1) return;
  const Batch batch = takeBatch(camera);
  const bool outcodes = mode == kKvTransformOutcodes;
  if (camera->projection == 1) {
    if (outcodes)
      transformPerspective<true>(first, count, modelToClip, batch);
    else
      transformPerspective<false>(first, count, modelToClip, batch);
  } else {
    transformParallel(first, count, modelToClip, batch, outcodes);
  }
}

int32_t KvTestFrontFacing(const KvPolygon* polygon) {
  const KvVertex* p = polygon->vertices[0];
  const KvVertex* q = polygon->vertices[1];
  const KvVertex* r = polygon->vertices[2];
  // Differences of 16.16 coordinates wrap in 32 bits.
  auto sub = [](int32_t s, int32_t t) {
    return static_cast<int32_t>(static_cast<uint32_t>(s) - static_cast<uint32_t>(t));
  };
  const int32_t a = sub(q->screenX, p->screenX);
  const int32_t b = sub(q->screenY, r->screenY);
  const int32_t c = sub(q->screenX, r->screenX);
  const int32_t d = sub(q->screenY, p->screenY);
  // When a * b and c * d have different signs the sign alone decides.
  const bool abNegative = (a ^ b) < 0;
  const bool cdNegative = (c ^ d) < 0;
  if (abNegative != cdNegative) return cdNegative ? 1 : 0;
  return int64_t(a) * b > int64_t(c) * d ? 1 : 0;
}

int32_t KvMultiplyFixed(int32_t a, int32_t b) {
  const int64_t product = int64_t(a) * int64_t(b);
  // Arithmetic shifts (C++20): the result fits when bits 47 to 63 agree.
  const int64_t high = product >> 47;
  if (high == 0 || high == -1) return static_cast<int32_t>(product >> 16);
  return product > 0 ? INT32_MAX : INT32_MIN;
}

int32_t KvDivideFixed(int32_t a, int32_t b) {
  if (a == 0) return 0;
  // Division by zero leaves the dividend as it is.
  if (b == 0) return a;
  const bool sameSign = (a < 0) == (b < 0);
  // The quotient has no 32-bit value when |a| / |b| >= 32768; the magnitudes
  // are 64-bit so that |0x80000000| is exact.
  const int64_t absA = a < 0 ? -int64_t(a) : int64_t(a);
  const int64_t absB = b < 0 ? -int64_t(b) : int64_t(b);
  if ((absA >> 15) >= absB) return sameSign ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>((int64_t(a) * 65536) / b);
}
