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

inline void putLittle16(uint8_t* out, uint16_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
}
inline void putLittleDouble(uint8_t* out, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  putLittle32(out, uint32_t(bits));
  putLittle32(out + 4, uint32_t(bits >> 32));
}

inline uint16_t getLittle16(const uint8_t* in) { return uint16_t(in[0] | in[1] << 8); }
inline uint32_t getLittle32(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
inline float getLittleFloat(const uint8_t* in) { return std::bit_cast<float>(getLittle32(in)); }
inline double getLittleDouble(const uint8_t* in) {
  return std::bit_cast<double>(uint64_t(getLittle32(in)) | uint64_t(getLittle32(in + 4)) << 32);
}
