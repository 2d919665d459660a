// A family's snapshot part of a fixed length through the snapshot's file:
// packed into a buffer and written whole, or read whole and then unpacked,
// which checks it before anything changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// pack (bytes, room) gives the bytes packed (0 on failure); unpack (bytes,
// available) the bytes taken or -1. Returns 0, or -1 when the part cannot
// be packed, the file fails or ends first, or the part is refused.
template <size_t Bytes, typename Pack, typename Unpack>
int32_t serializeFixedPart(FILE* file, int32_t writing, Pack pack, Unpack unpack) {
  if (!file) return -1;
  uint8_t bytes[Bytes];
  if (writing) {
    const size_t n = pack(bytes, Bytes);
    return n == Bytes && std::fwrite(bytes, 1, n, file) == n ? 0 : -1;
  }
  if (std::fread(bytes, 1, Bytes, file) != Bytes) return -1;
  return unpack(bytes, Bytes) < 0 ? -1 : 0;
}
