// Writes Windows bitmaps and Sun raster files in memory, field by field at
// their stated sizes and byte orders. Tests and fuzz corpora build their image
// fixtures with it; the field offsets below let a test break a file on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using Rgb = std::array<uint8_t, 3>;

// A picture, top row first. Indexed pictures (bits 1, 4, 8) hold one palette
// index per pixel; true-colour pictures (bits 24) hold red, green, blue.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 8;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> palette;

  uint8_t index(int32_t x, int32_t y) const {
    return pixels[size_t(y) * size_t(width) + size_t(x)];
  }
  Rgb rgb(int32_t x, int32_t y) const {
    const uint8_t* p = &pixels[3 * (size_t(y) * size_t(width) + size_t(x))];
    return {p[0], p[1], p[2]};
  }
};

// An 8-bit picture of size x size pixels whose left half is palette entry 0
// and right half entry 1: a texture of one colour when both are the same,
// or a mask.
inline Picture halvesPicture(int32_t size, Rgb left, Rgb right) {
  Picture p;
  p.width = p.height = size;
  p.bits = 8;
  for (int32_t y = 0; y < size; y++)
    for (int32_t x = 0; x < size; x++) p.pixels.push_back(x < size / 2 ? 0 : 1);
  p.palette = {left, right};
  return p;
}

inline void putLittle16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void putLittle32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void putBig32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
inline uint32_t getLittle32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}
inline void appendLittle16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void appendLittle32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
inline void appendBig32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (24 - 8 * i)));
}

// One row of an indexed picture packed at 1, 4 or 8 bits per pixel, most
// significant bits first.
inline std::vector<uint8_t> packIndexRow(const Picture& p, int32_t y) {
  std::vector<uint8_t> row(size_t((int64_t(p.width) * p.bits + 7) / 8), 0);
  for (int32_t x = 0; x < p.width; x++) {
    uint8_t v = p.index(x, y);
    if (p.bits == 8) {
      row[size_t(x)] = v;
    } else if (p.bits == 4) {
      row[size_t(x) / 2] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4));
    } else {
      row[size_t(x) / 8] |= uint8_t((v & 1) << (7 - (x & 7)));
    }
  }
  return row;
}

// ---------------------------------------------------------------------------
// Windows bitmaps
// ---------------------------------------------------------------------------

// Byte offsets of the fields of a bitmap file.
constexpr size_t kBmpPixelOffsetAt = 10;
constexpr size_t kBmpInfoSizeAt = 14;
constexpr size_t kBmpWidthAt = 18;
constexpr size_t kBmpHeightAt = 22;
constexpr size_t kBmpBitsAt = 28;         // info header; 24 in a core header
constexpr size_t kBmpCompressionAt = 30;  // info header only
constexpr size_t kBmpColourCountAt = 46;  // info header only

struct BitmapOptions {
  bool topDown = false;     // negative height, top row first
  bool runLength = false;   // 8-bit run-length encoding (compression 1)
  bool coreHeader = false;  // the 12-byte header with 3-byte colour entries
  bool colourTable = true;  // false: no table is written (and the count is 0)
  // The colour-count field; -1 writes the number of palette entries. The
  // table holds that many entries, or 2^bits when it is 0.
  int32_t colourCount = -1;
  uint32_t infoSize = 0;  // 0: 40 (12 with coreHeader); larger: zero bytes follow
  // With runLength: the rows encoded before the end-of-image mark (-1: all).
  int32_t runLengthRows = -1;
  // With runLength: each row encoded over its padded width, the padding as
  // zero pixels, as many encoders write them.
  bool runLengthPadded = false;
};

// One 8-bit row encoded as runs (count, value) and literal runs (0, n, bytes,
// padding to an even length).
inline void encodeRunLengthRow(const uint8_t* row, int32_t width, std::vector<uint8_t>& out) {
  int32_t i = 0;
  while (i < width) {
    int32_t run = 1;
    while (i + run < width && run < 255 && row[i + run] == row[i]) run++;
    if (run >= 2) {
      out.push_back(uint8_t(run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    int32_t n = 1;  // bytes up to the next pair of equal bytes
    while (i + n < width && n < 255 && !(i + n + 1 < width && row[i + n] == row[i + n + 1])) n++;
    if (n < 3) {
      for (int32_t k = 0; k < n; k++) {
        out.push_back(1);
        out.push_back(row[i + k]);
      }
    } else {
      out.push_back(0);
      out.push_back(uint8_t(n));
      out.insert(out.end(), row + i, row + i + n);
      if (n & 1) out.push_back(0);
    }
    i += n;
  }
}

inline std::vector<uint8_t> writeBitmap(const Picture& p, const BitmapOptions& o = {}) {
  const bool indexed = p.bits <= 8;
  const uint32_t infoSize = o.infoSize ? o.infoSize : (o.coreHeader ? 12u : 40u);
  uint32_t entries = 0;
  int64_t countField = 0;
  if (indexed && o.colourTable) {
    countField = o.colourCount >= 0 ? o.colourCount : int64_t(p.palette.size());
    entries = countField > 0 ? uint32_t(countField) : (1u << p.bits);
    if (o.coreHeader) entries = 1u << p.bits;
  }
  const uint32_t entryBytes = o.coreHeader ? 3 : 4;
  const uint32_t pixelOffset = 14 + infoSize + entries * entryBytes;

  std::vector<uint8_t> pixels;
  const size_t rowBytes = size_t(((int64_t(p.width) * p.bits + 7) / 8 + 3) & ~int64_t(3));
  for (int32_t i = 0; i < p.height; i++) {
    // Bottom row first unless the file is top-down.
    const int32_t y = o.topDown ? i : p.height - 1 - i;
    std::vector<uint8_t> row;
    if (indexed) {
      row = packIndexRow(p, y);
    } else {
      for (int32_t x = 0; x < p.width; x++) {
        Rgb c = p.rgb(x, y);
        row.insert(row.end(), {c[2], c[1], c[0]});
      }
    }
    if (o.runLength) {
      if (o.runLengthRows >= 0 && i == o.runLengthRows) break;
      if (o.runLengthPadded) row.resize(rowBytes, 0);
      encodeRunLengthRow(row.data(), int32_t(row.size()), pixels);
      pixels.push_back(0);
      pixels.push_back(0);
    } else {
      row.resize(rowBytes, 0);
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }
  if (o.runLength) {
    pixels.push_back(0);
    pixels.push_back(1);
  }

  std::vector<uint8_t> b = {'B', 'M'};
  appendLittle32(b, uint32_t(pixelOffset + pixels.size()));
  appendLittle32(b, 0);
  appendLittle32(b, pixelOffset);
  appendLittle32(b, infoSize);
  const int32_t height = o.topDown ? -p.height : p.height;
  if (o.coreHeader) {
    appendLittle16(b, uint32_t(p.width));
    appendLittle16(b, uint32_t(height));
    appendLittle16(b, 1);
    appendLittle16(b, uint32_t(p.bits));
  } else {
    appendLittle32(b, uint32_t(p.width));
    appendLittle32(b, uint32_t(height));
    appendLittle16(b, 1);
    appendLittle16(b, uint32_t(p.bits));
    appendLittle32(b, o.runLength ? 1 : 0);
    appendLittle32(b, uint32_t(pixels.size()));
    appendLittle32(b, 2835);
    appendLittle32(b, 2835);
    appendLittle32(b, uint32_t(countField));
    appendLittle32(b, 0);
    b.resize(14 + size_t(infoSize), 0);
  }
  for (uint32_t i = 0; i < entries; i++) {
    Rgb c = i < p.palette.size() ? p.palette[i] : Rgb{0, 0, 0};
    b.insert(b.end(), {c[2], c[1], c[0]});
    if (entryBytes == 4) b.push_back(0);
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// ---------------------------------------------------------------------------
// Sun raster files
// ---------------------------------------------------------------------------

// Byte offsets of the header words of a Sun raster file.
constexpr size_t kSunWidthAt = 4;
constexpr size_t kSunHeightAt = 8;
constexpr size_t kSunDepthAt = 12;
constexpr size_t kSunLengthAt = 16;
constexpr size_t kSunTypeAt = 20;
constexpr size_t kSunMapTypeAt = 24;
constexpr size_t kSunMapLengthAt = 28;
constexpr size_t kSunHeaderBytes = 32;

struct SunOptions {
  uint32_t type = 1;      // 0 old, 1 standard, 2 byte-encoded, 3 red-green-blue order
  uint32_t mapType = 1;   // 1 three planes (red, green, blue), 2 one grey byte per entry
  bool colourMap = true;  // false: map length 0
  int32_t depth = 0;      // 0: the picture's bits; 32 pads true colour to 4 bytes
};

// The byte encoding: 0x80 is written 0x80 0; a run of n + 1 equal bytes (n
// at most 255) is 0x80 n v; runs of 3 or more are encoded, shorter ones kept.
inline std::vector<uint8_t> encodeSunRuns(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 256 && data[i + run] == data[i]) run++;
    if (run >= 3 || (data[i] == 0x80 && run >= 2)) {
      out.insert(out.end(), {0x80, uint8_t(run - 1), data[i]});
    } else {
      for (size_t k = 0; k < run; k++) {
        if (data[i] == 0x80)
          out.insert(out.end(), {0x80, 0});
        else
          out.push_back(data[i]);
      }
    }
    i += run;
  }
  return out;
}

inline std::vector<uint8_t> writeSunRaster(const Picture& p, const SunOptions& o = {}) {
  const int32_t depth = o.depth ? o.depth : p.bits;
  const bool indexed = p.bits <= 8;
  std::vector<uint8_t> data;
  const size_t rowBytes = size_t(((int64_t(p.width) * depth + 7) / 8 + 1) & ~int64_t(1));
  for (int32_t y = 0; y < p.height; y++) {
    std::vector<uint8_t> row;
    if (indexed) {
      row = packIndexRow(p, y);
    } else {
      for (int32_t x = 0; x < p.width; x++) {
        Rgb c = p.rgb(x, y);
        if (depth == 32) row.push_back(0);
        if (o.type == 3)
          row.insert(row.end(), {c[0], c[1], c[2]});
        else
          row.insert(row.end(), {c[2], c[1], c[0]});
      }
    }
    row.resize(rowBytes, 0);
    data.insert(data.end(), row.begin(), row.end());
  }
  if (o.type == 2) data = encodeSunRuns(data);

  std::vector<uint8_t> map;
  if (indexed && o.colourMap) {
    if (o.mapType == 2) {
      for (const Rgb& c : p.palette) map.push_back(c[0]);
    } else {
      for (int ch = 0; ch < 3; ch++)
        for (const Rgb& c : p.palette) map.push_back(c[size_t(ch)]);
    }
  }
  std::vector<uint8_t> b = {0x59, 0xA6, 0x6A, 0x95};
  appendBig32(b, uint32_t(p.width));
  appendBig32(b, uint32_t(p.height));
  appendBig32(b, uint32_t(depth));
  appendBig32(b, uint32_t(data.size()));
  appendBig32(b, o.type);
  appendBig32(b, map.empty() ? 0 : o.mapType);
  appendBig32(b, uint32_t(map.size()));
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
