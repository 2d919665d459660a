// Writes Smacker videos (".smk", version 2) in memory: a palette and 8-bit
// frames, each frame coded in 4 x 4 blocks as unchanged (skip), one colour
// (fill) or sixteen pixels (full). It writes only what it needs of the
// format: no sound, no two-colour blocks, whole palettes. Tests decode its
// files with the platform's video decoder, and the sample world's videos
// are made with it.
//
// The format's Huffman trees are written as balanced trees over the values
// that occur. Bits are packed least significant first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

struct SmackerFrame {
  std::vector<uint8_t> pixels;   // width x height, top row first
  bool newPalette = false;       // the first frame always brings one
  uint8_t palette[256][3] = {};  // 6-bit components (0..63)
};

struct SmackerVideo {
  int32_t width = 0;  // multiples of 4
  int32_t height = 0;
  int32_t msPerFrame = 100;
  std::vector<SmackerFrame> frames;
};

namespace smacker {

constexpr uint32_t kBlockFull = 1, kBlockSkip = 2, kBlockFill = 3;

// The block counts a run can have, by run code.
inline const int32_t* runLengths() {
  static const int32_t runs[64] = {
      1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,   20,  21, 22,
      23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,   42,  43, 44,
      45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};
  return runs;
}

struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t used = 0;  // bits used in the last byte
  void bit(uint32_t b) {
    if (used == 0) bytes.push_back(0);
    if (b) bytes.back() |= uint8_t(1u << used);
    used = (used + 1) & 7;
  }
  void bits(uint32_t value, int count) {
    for (int i = 0; i < count; i++) bit((value >> i) & 1);
  }
  void code(const std::vector<uint8_t>& path) {
    for (uint8_t b : path) bit(b);
  }
};

// A balanced tree over sorted values: each value's path from the root
// (0 left, 1 right). A single value gets a partner so that the tree has a
// node, as decoders expect.
struct Tree {
  std::vector<uint32_t> values;
  std::map<uint32_t, std::vector<uint8_t>> paths;

  explicit Tree(std::vector<uint32_t> v) : values(std::move(v)) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() == 1) values.push_back(values[0] == 0 ? 1 : 0);
    std::vector<uint8_t> path;
    assign(0, values.size(), path);
  }
  void assign(size_t from, size_t to, std::vector<uint8_t>& path) {
    if (to - from == 1) {
      paths[values[from]] = path;
      return;
    }
    size_t middle = from + (to - from) / 2;
    path.push_back(0);
    assign(from, middle, path);
    path.back() = 1;
    assign(middle, to, path);
    path.pop_back();
  }
  // Nodes and leaves: node bit 1 then both sides, leaf bit 0 then its value
  // in valueBits bits (or, with the byte trees given, its two byte codes).
  void write(BitWriter& w, size_t from, size_t to, int valueBits, const Tree* low,
             const Tree* high) const {
    if (to - from == 1) {
      w.bit(0);
      if (low) {
        w.code(low->paths.at(values[from] & 0xFF));
        w.code(high->paths.at(values[from] >> 8));
      } else {
        w.bits(values[from], valueBits);
      }
      return;
    }
    size_t middle = from + (to - from) / 2;
    w.bit(1);
    write(w, from, middle, valueBits, low, high);
    write(w, middle, to, valueBits, low, high);
  }
  size_t entries() const { return 2 * values.size() - 1; }
};

// One of the four header trees over 16-bit values: present, its low-byte
// and high-byte trees, three cache values that never occur, the tree
// itself, and the closing bit.
inline void writeBigTree(BitWriter& w, const Tree& big) {
  std::vector<uint32_t> lows, highs;
  for (uint32_t v : big.values) {
    lows.push_back(v & 0xFF);
    highs.push_back(v >> 8);
  }
  Tree low(lows), high(highs);
  w.bit(1);
  for (const Tree* t : {&low, &high}) {
    w.bit(1);
    t->write(w, 0, t->values.size(), 8, nullptr, nullptr);
    w.bit(0);
  }
  int escapes = 0;
  for (uint32_t v = 0xFFFF; escapes < 3; v--) {
    if (std::binary_search(big.values.begin(), big.values.end(), v)) continue;
    // The cache values must also be codable by the byte trees' sizes: any
    // 16-bit value is, as they are only compared.
    w.bits(v, 16);
    escapes++;
  }
  big.write(w, 0, big.values.size(), 16, &low, &high);
  w.bit(0);
}

struct Block {
  uint32_t kind;
  uint8_t colour;  // fill
  uint8_t pixels[16];
};

inline std::vector<Block> blocksOf(const SmackerVideo& v, size_t frame) {
  std::vector<Block> blocks;
  const auto& now = v.frames[frame].pixels;
  for (int32_t by = 0; by < v.height; by += 4)
    for (int32_t bx = 0; bx < v.width; bx += 4) {
      Block b{};
      bool same = frame > 0;
      bool solid = true;
      for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++) {
          size_t at = size_t(by + y) * size_t(v.width) + size_t(bx + x);
          b.pixels[y * 4 + x] = now[at];
          if (frame > 0 && v.frames[frame - 1].pixels[at] != now[at]) same = false;
          if (now[at] != b.pixels[0]) solid = false;
        }
      b.kind = same ? kBlockSkip : solid ? kBlockFill : kBlockFull;
      b.colour = b.pixels[0];
      blocks.push_back(b);
    }
  return blocks;
}

// Cuts a run of equal blocks into the run lengths the format has, longest
// first: the run codes in order.
inline std::vector<uint32_t> runCodes(int32_t count) {
  std::vector<uint32_t> codes;
  const int32_t* runs = runLengths();
  while (count > 0) {
    uint32_t c = 63;
    while (runs[c] > count) c--;
    codes.push_back(c);
    count -= runs[c];
  }
  return codes;
}

// Calls emit(typeValue, first block, block count) for each run of a frame.
template <typename Emit>
void forEachRun(const std::vector<Block>& blocks, Emit emit) {
  size_t i = 0;
  while (i < blocks.size()) {
    size_t j = i + 1;
    while (j < blocks.size() && blocks[j].kind == blocks[i].kind &&
           (blocks[i].kind != kBlockFill || blocks[j].colour == blocks[i].colour))
      j++;
    size_t at = i;
    for (uint32_t code : runCodes(int32_t(j - i))) {
      uint32_t type = blocks[i].kind | (code << 2);
      if (blocks[i].kind == kBlockFill) type |= uint32_t(blocks[i].colour) << 8;
      emit(type, at, size_t(runLengths()[code]));
      at += size_t(runLengths()[code]);
    }
    i = j;
  }
}

// Full blocks code each row as two pixel pairs, the right pair first.
inline void pairsOf(const Block& b, uint32_t out[8]) {
  for (int y = 0; y < 4; y++) {
    const uint8_t* row = b.pixels + y * 4;
    out[2 * y] = uint32_t(row[2]) | (uint32_t(row[3]) << 8);
    out[2 * y + 1] = uint32_t(row[0]) | (uint32_t(row[1]) << 8);
  }
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace smacker

// The video as a ".smk" file; empty when its size is not a multiple of 4 or
// a frame's pixels are missing.
inline std::vector<uint8_t> writeSmacker(const SmackerVideo& v) {
  using namespace smacker;
  if (v.width <= 0 || v.height <= 0 || v.width % 4 || v.height % 4 || v.frames.empty()) return {};
  for (const auto& f : v.frames)
    if (f.pixels.size() != size_t(v.width) * size_t(v.height)) return {};

  std::vector<std::vector<Block>> frames;
  std::vector<uint32_t> types, pairs;
  for (size_t f = 0; f < v.frames.size(); f++) {
    frames.push_back(blocksOf(v, f));
    forEachRun(frames.back(), [&](uint32_t type, size_t at, size_t count) {
      types.push_back(type);
      if ((type & 3) != kBlockFull) return;
      for (size_t k = at; k < at + count; k++) {
        uint32_t p[8];
        pairsOf(frames.back()[k], p);
        pairs.insert(pairs.end(), p, p + 8);
      }
    });
  }
  Tree typeTree(types);
  Tree fullTree(pairs.empty() ? std::vector<uint32_t>{0} : pairs);

  BitWriter trees;
  trees.bit(0);  // no two-colour block maps
  trees.bit(0);  // no two-colour block colours
  if (pairs.empty())
    trees.bit(0);
  else
    writeBigTree(trees, fullTree);
  writeBigTree(trees, typeTree);

  std::vector<std::vector<uint8_t>> chunks;
  for (size_t f = 0; f < v.frames.size(); f++) {
    std::vector<uint8_t> chunk;
    if (f == 0 || v.frames[f].newPalette) {
      chunk.push_back(193);  // the palette record's length in 4-byte units: 1 + 768, padded
      for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) chunk.push_back(uint8_t(v.frames[f].palette[i][c] & 63));
      while (chunk.size() % 4) chunk.push_back(0);
    }
    BitWriter w;
    forEachRun(frames[f], [&](uint32_t type, size_t at, size_t count) {
      w.code(typeTree.paths.at(type));
      if ((type & 3) != kBlockFull) return;
      for (size_t k = at; k < at + count; k++) {
        uint32_t p[8];
        pairsOf(frames[f][k], p);
        for (uint32_t pair : p) w.code(fullTree.paths.at(pair));
      }
    });
    w.bytes.push_back(0);  // the decoder needs at least one byte
    chunk.insert(chunk.end(), w.bytes.begin(), w.bytes.end());
    while (chunk.size() % 4) chunk.push_back(0);
    chunks.push_back(chunk);
  }

  std::vector<uint8_t> out = {'S', 'M', 'K', '2'};
  put32(out, uint32_t(v.width));
  put32(out, uint32_t(v.height));
  put32(out, uint32_t(v.frames.size()));
  put32(out, uint32_t(v.msPerFrame));         // positive: milliseconds a frame
  put32(out, 0);                              // flags
  for (int i = 0; i < 7; i++) put32(out, 0);  // sound buffer sizes
  put32(out, uint32_t(trees.bytes.size()));
  // Unpacked sizes of the four trees: 4 bytes an entry, and room for the
  // three cache entries.
  put32(out, 0);
  put32(out, 0);
  put32(out, pairs.empty() ? 0 : uint32_t(4 * (fullTree.entries() + 3)));
  put32(out, uint32_t(4 * (typeTree.entries() + 3)));
  for (int i = 0; i < 7; i++) put32(out, 0);  // sound rates: no tracks
  put32(out, 0);
  for (size_t f = 0; f < chunks.size(); f++)
    put32(out, uint32_t(chunks[f].size()) | (f == 0 ? 1u : 0u));  // bit 0: key frame
  for (size_t f = 0; f < chunks.size(); f++)
    out.push_back(f == 0 || v.frames[f].newPalette ? 1 : 0);  // bit 0: a palette record
  out.insert(out.end(), trees.bytes.begin(), trees.bytes.end());
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}
