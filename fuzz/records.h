// The records of the fuzz inputs that drive the network: after the input's
// set-up byte, each record is a tag byte, a u16 little-endian length taken
// modulo 601, and that many bytes (fewer where the input ends first).
#pragma once

#include <cstddef>
#include <cstdint>

struct InputRecord {
  uint8_t tag;
  const uint8_t* bytes;
  size_t length;
};

// The record at *at, moving *at past it; false once the input has ended.
inline bool nextInputRecord(const uint8_t* data, size_t size, size_t* at, InputRecord* out) {
  if (*at >= size) return false;
  out->tag = data[(*at)++];
  size_t length = 0;
  if (*at + 2 <= size) length = (size_t(data[*at]) | size_t(data[*at + 1]) << 8) % 601;
  *at += 2;
  if (*at > size) *at = size;
  if (length > size - *at) length = size - *at;
  out->bytes = data + *at;
  out->length = length;
  *at += length;
  return true;
}
