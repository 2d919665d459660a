// Little-endian words in byte buffers: saved games, demos and network
// messages are written field by field in this order, never as copied records.
#pragma once

#include <bit>
#include <cstdint>

inline void putLittle32(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
  out[3] = uint8_t(v >> 24);
}
inline void putLittleFloat(uint8_t* out, float v) { putLittle32(out, std::bit_cast<uint32_t>(v)); }

inline uint32_t getLittle32(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
inline float getLittleFloat(const uint8_t* in) { return std::bit_cast<float>(getLittle32(in)); }
