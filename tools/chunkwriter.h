// Writes ".KVB" chunk streams in memory: big-endian tags, lengths and words.
// Tests and fuzz corpora build their fixtures with it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The big-endian word at offset at of written bytes (at + 4 within them).
inline uint32_t bigEndianWordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

struct ChunkWriter {
  std::vector<uint8_t> bytes;
  std::vector<size_t> open;  // offsets of the length words of open chunks

  void u8(uint8_t v) { bytes.push_back(v); }
  void word(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
  }
  void real(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    word(v);
  }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void tag(const char* t) { raw(t, 4); }

  // A chunk whose length is filled in when it ends; chunks nest.
  void begin(const char* t) {
    tag(t);
    open.push_back(bytes.size());
    word(0);
  }
  void end() {
    size_t at = open.back();
    open.pop_back();
    uint32_t length = uint32_t(bytes.size() - at - 4);
    for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  }
  // The same for a tag given as its big-endian word (the game's numbered
  // sections and sub-chunks).
  void begin(uint32_t t) {
    word(t);
    open.push_back(bytes.size());
    word(0);
  }
  // A whole chunk with a raw body.
  void chunk(const char* t, const void* body, size_t n) {
    tag(t);
    word(uint32_t(n));
    raw(body, n);
  }
};
