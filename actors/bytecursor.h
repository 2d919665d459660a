// A bounded cursor over a byte buffer for the families' messages and
// snapshot parts: little-endian words written or read field by field. A
// write or read that does not fit sets failed and does nothing (a read
// gives 0), so that a whole part is checked once at its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/kv.h"
#include "world/littleendian.h"

struct Bytes {
  uint8_t* out;
  const uint8_t* in;
  size_t size, at;
  bool failed;
  bool room(size_t n) {
    if (failed || size - at < n) failed = true;
    return !failed;
  }
  void u8(uint32_t v) {
    if (room(1)) out[at++] = uint8_t(v);
  }
  void u32(uint32_t v) {
    if (room(4)) {
      putLittle32(out + at, v);
      at += 4;
    }
  }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void v3(const KvV3d& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  uint32_t getU8() { return room(1) ? in[at++] : 0; }
  uint32_t getU32() {
    if (!room(4)) return 0;
    const uint32_t v = getLittle32(in + at);
    at += 4;
    return v;
  }
  float getF32() { return std::bit_cast<float>(getU32()); }
  KvV3d getV3() {
    const float x = getF32(), y = getF32(), z = getF32();
    return KvV3d{x, y, z};
  }
};
inline Bytes writer(uint8_t* out, size_t size) { return Bytes{out, nullptr, size, 0, false}; }
inline Bytes reader(const uint8_t* in, size_t size) { return Bytes{nullptr, in, size, 0, false}; }
