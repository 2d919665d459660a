// The 8-bit rasteriser's lookup tables: the engine palette, gamma tables, the
// set of palette entries the nearest-colour search may return, colour ramps
// for untextured polygons, shade tables for textured ones, the ordered-dither
// words, the short-edge division table and the log and exponent tables of the
// perspective spans.
//
// Nothing here computes a colour while a triangle is drawn: every lit,
// fogged or stippled pixel is one table lookup. The tables are process-wide
// and belong to the software device core, which allocates them when it opens
// and frees them when it closes; the span code reads the shade, ramp and
// division tables through the live pointers below, never through a copy, so
// that a caller may swap in a second pair of shade and ramp tables between
// draws.
//
// Light levels run from 0 to 31. Below the knee (0.75 of the range by default,
// levels 0..23) a colour fades from the engine colour (fog or darkness) up to
// itself; above it the colour fades towards white, reaching white at 31.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

constexpr int32_t kKvLightLevels = 32;
constexpr int32_t kKvShadeTableBytes = kKvLightLevels * 256;  // 8192
constexpr int32_t kKvRampLength = 32;
constexpr int32_t kKvRampCount = 144;                                // 36 hues x 4 saturations
constexpr int32_t kKvGreyRampOffset = kKvRampCount * kKvRampLength;  // 4608
constexpr int32_t kKvColourRampTableBytes = kKvGreyRampOffset + kKvRampLength;  // 4640
// A caller's own table pair is carved from blocks of these sizes, each used
// from its first 256-aligned address strictly above the block's start.
constexpr int32_t kKvShadeBlockBytes = 8448;
constexpr int32_t kKvColourRampBlockBytes = 4896;
constexpr int32_t kKvEnginePaletteColours = 221;

// The first 256-aligned address strictly above a block's start.
inline uint8_t* KvAlignTableBlock(void* block) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) & ~uintptr_t(255)) + 256);
}

// ---------------------------------------------------------------------------
// Table records
// ---------------------------------------------------------------------------

// Level x 256 + palette index -> the palette index of that colour at that
// light level. The table starts on a 256-byte boundary, so a row address is
// the table address plus level x 256.
struct KvShadeTable {
  uint8_t bytes[kKvShadeTableBytes];
};

// 144 ramps of 32 palette indices (ramp r = hue class x 4 + saturation class)
// and the grey ramp at 4608. Ramps with an odd saturation class are stored
// reversed (level L at r x 32 + 31 - L), so that running off the end of one
// ramp into the next lands on a colour of similar brightness. 256-aligned.
struct KvColourRampTable {
  uint8_t bytes[kKvColourRampTableBytes];
};

// 8-bit linear component -> display component.
struct KvGammaEncodeTable {
  uint8_t value[256];
};

// 8-bit display component -> linear component.
struct KvGammaDecodeTable {
  uint8_t value[256];
};

// Palette entries the nearest-colour search may return: entry i is bit
// i mod 32 of word i / 32.
struct KvMatchableSet {
  uint32_t word[8];
};

// Entry (n + 32) x 32 + d = (n x 65536) / d truncated toward zero, for
// n = -32..32 and d = 1..31: the 16.16 slope of a short edge. Column 0 holds
// zero and is never read.
constexpr int32_t kKvDivisionRows = 65;
constexpr int32_t kKvDivisionColumns = 32;
struct KvDivisionTable {
  int32_t entry[kKvDivisionRows * kKvDivisionColumns];
};

// The perspective spans' logarithms and exponents.
// log: bytes 256 + m hold the mean base-2 logarithm of the mantissa 1.m over
//   one step in 1/256 units; bytes 0..255 are zero, so a 9-bit index whose
//   top bit is clear reads 0.
// exponent: entry x (x = -8192..7935) is about 2^(24 - (x + 0.5)/256), in
//   unsigned 32-bit arithmetic (entries of x below -2048 have lost their high
//   bits). It points at entry 8192 of a block of 16384 words; the block's
//   last 256 words are zero.
constexpr int32_t kKvExponentFirst = -8192;
constexpr int32_t kKvExponentLast = 7935;
constexpr int32_t kKvExponentBlockWords = 16384;
struct KvLogTables {
  uint8_t log[512];
  // The log as the perspective span groups read it: entries 256 + m as
  // above, entries 0..255 (a mantissa whose leading one has cleared, read
  // as 2^30, an octave down) -256.
  int16_t groupLog[512];
  uint32_t* exponentBlock;  // null until built
  uint32_t* exponent;       // exponentBlock + 8192
};

// Ordered-dither words, consumed from their low byte. Each table holds eight
// words for x (or y) mod 8 and the same eight again, so that a pointer offset
// by the viewport origin can still be indexed by a span's x mod 8. The four
// pointers are the current camera's: the column tables at (viewport x & 7),
// the row tables at (viewport y & 7).
struct KvDitherTables {
  uint32_t columnLeftToRight[16];
  uint32_t rowLeftToRight[16];
  uint32_t columnRightToLeft[16];
  uint32_t rowRightToLeft[16];
  const uint32_t* column;
  const uint32_t* row;
  const uint32_t* columnReversed;
  const uint32_t* rowReversed;
};

// The device palette: 256 entries of display (gamma-encoded) components held
// as three planes.
struct KvDevicePalette {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
};

// ---------------------------------------------------------------------------
// The tables and the builders' inputs (owned by the software device core)
// ---------------------------------------------------------------------------

// The current shade and ramp tables. Every builder writes through them and
// every triangle set-up reads them anew; a caller may point them at a pair
// of its own (256-aligned, of the sizes above) and back.
extern KvShadeTable* kvShadeTable;
extern KvColourRampTable* kvColourRampTable;
extern KvDivisionTable* kvDivisionTable;
extern KvLogTables kvLogTables;
extern KvDitherTables kvDitherTables;
extern KvGammaEncodeTable kvGammaEncodeTable;
extern KvGammaDecodeTable kvGammaDecodeTable;
extern KvMatchableSet kvMatchableSet;  // entries 10..245 at start
extern KvDevicePalette kvDevicePalette;
extern float kvDeviceGamma;  // 20/9 until a device sets it
extern int32_t kvRampSine;   // the sine-shaped ramp flag, 0 at start
extern float kvRampKnee;     // 0.75 at start

// ---------------------------------------------------------------------------
// Colour conversion, gamma and the engine palette
// ---------------------------------------------------------------------------

// Hue 0..1 (clamped), saturation and value; each component is written as
// trunc(255 x c). A hue of exactly 1.0 writes nothing.
void KvHsvToRgb(float hue, float saturation, float value, uint8_t* red, uint8_t* green,
                uint8_t* blue);
// 23 RGB triplets: a ramp from black to 0.8 at the given saturation, then to
// 0.97 while the saturation falls, each gamma-encoded.
void KvBuildPaletteRamp(uint8_t* out, float hue, float saturation);
// Builds the gamma tables, then writes the 221 RGB triplets of the engine's
// palette into out; returns 221.
int32_t KvBuildEnginePalette(uint8_t* out);

// Stores a positive gamma for the next KvBuildGammaTables; others are ignored.
void KvSetDeviceGamma(float gamma);
// Both gamma tables from the device gamma, then the colour octree from the
// distinct matchable palette colours.
void KvBuildGammaTables();
void KvGammaEncodeRgb(const uint8_t* in, uint8_t* out);  // in and out may be one triplet
void KvGammaDecodeRgb(const uint8_t* in, uint8_t* out);

// Mode 1 removes the entry from the matchable set, mode 2 adds it; returns
// the entry. Another mode: error 46 and -1. Takes effect at the next
// KvBuildGammaTables.
int32_t KvSetColorMatchable(int32_t entry, int32_t mode);
// 2 when matchable, else 1.
int32_t KvIsColorMatchable(int32_t entry);

// ---------------------------------------------------------------------------
// Colour ramps and shade tables
// ---------------------------------------------------------------------------

// 32 linear-light RGB triplets of one colour from level 0 to 31 with the
// current engine colour, knee and sine flag.
void KvBuildIntensityRamp(uint8_t* out, float hue, float saturation);
// At 8 bits per pixel: rebuilds the colour ramps and the shade table through
// the current pointers from the palette, engine colour, gamma, knee and sine
// flag. Does nothing at other depths or while either pointer is null.
void KvBuildShadeTables();

// Allocates the engine's own shade and ramp blocks and points the public
// pointers at them; 0 when an allocation fails (blocks already allocated
// stay until KvFreeShadeTables). Contents are built by KvBuildShadeTables.
int32_t KvAllocShadeTables();
// Frees the engine's own blocks (never a caller's pair) and clears both
// public pointers.
void KvFreeShadeTables();

// The shade row of a light level, the level clamped to 0..31.
inline const uint8_t* KvShadeRow(const KvShadeTable* table, int32_t level) {
  if (level < 0) level = 0;
  if (level > kKvLightLevels - 1) level = kKvLightLevels - 1;
  return table->bytes + level * 256;
}
inline uint8_t KvShadeEntry(const KvShadeTable* table, int32_t level, uint32_t colour) {
  return KvShadeRow(table, level)[colour & 255];
}
// The byte at storage position 0..31 (clamped) of the ramp that starts at
// rampStart. For an odd ramp the storage position of level L is 31 - L.
inline uint8_t KvRampEntry(const KvColourRampTable* table, uint32_t rampStart, int32_t position) {
  if (position < 0) position = 0;
  if (position > kKvRampLength - 1) position = kKvRampLength - 1;
  uint32_t offset = (rampStart & ~uint32_t(kKvRampLength - 1)) + uint32_t(position);
  return offset < uint32_t(kKvColourRampTableBytes) ? table->bytes[offset] : 0;
}
// The smooth spans' lookup: pageValue is an 8.8 byte offset within the
// ramp's 256-byte page (the ramp's start in the page << 8, plus the level and
// the dither byte); its integer part selects the ramp byte, clamped to the
// ramp that starts at rampStart.
inline uint8_t KvSmoothRampEntry(const KvColourRampTable* table, uint32_t rampStart,
                                 int32_t pageValue) {
  return KvRampEntry(table, rampStart, (pageValue >> 8) - int32_t(rampStart & 0xE0));
}

// ---------------------------------------------------------------------------
// Dither, division and log tables
// ---------------------------------------------------------------------------

// Points the four dither pointers at the entries for a viewport origin.
void KvSetDitherOrigin(int32_t viewportX, int32_t viewportY);

// A span's first pixel dither word: the column word for its start x (from a
// pointer already offset by the viewport origin) with its low byte XORed
// with the row word's low byte.
inline uint32_t KvStartSpanDither(const uint32_t* column, int32_t x, uint32_t rowDither) {
  return column[x & 7] ^ (rowDither & 0xFF);
}
// The next pixel's (or the next row's) dither word; the logical shift walks
// the pattern one column (or row) on.
inline uint32_t KvStepDither(uint32_t word) { return word ^ (word >> 6); }

// Allocates and fills the division table; 0 when the allocation fails.
int32_t KvInitDivisionTable();
void KvFreeDivisionTable();
// The division table's entry for n = -32..32, d = 1..31.
inline int32_t KvDivisionEntry(const KvDivisionTable* table, int32_t n, int32_t d) {
  return table->entry[(n + 32) * kKvDivisionColumns + d];
}

// Builds the log table and allocates and fills the exponent block; 0 (and a
// null exponent pointer) when the block cannot be allocated.
int32_t KvBuildLogTables();
// Frees the exponent block; returns 1.
int32_t KvFreeLogTables();
// The exponent entry of any index: indices above 7935 read 0 (the increment
// is below the accumulator's resolution), indices below -8192 read entry
// -8192.
inline uint32_t KvExponentEntry(const KvLogTables* tables, int32_t index) {
  if (index > kKvExponentLast) return 0;
  if (index < kKvExponentFirst) index = kKvExponentFirst;
  return tables->exponent[index];
}
