// Lantern Fjord engine interface: the object chunks of ".KVB" files.
// Included at the end of engine/kv.h; include that header.
//
// KvReadChunk reads one chunk whose tag has just been read (where
// KvFindChunk leaves the stream) and builds the engine object it describes:
//
//   tag     out                              tag     out
//   "SCEN"  KvScene**                        "LITE"  KvLight**
//   "CLUM"  KvClump**                        "TEXU"  KvTexture**
//   "ATOM"  KvClump**                        "RAST"  KvRaster**
//   "VLST"  KvClump* (the clump to fill)     "MATX"  KvMatrix**
//   "PLST"  KvClump* (the clump to fill)     "V3D "  uint32_t[3] (words)
//   "CAME"  KvCamera**                       "RECT"  uint32_t[4] (words)
//   "MATR"  KvMaterial**                     "STRT"  bytes, as stored (big-endian)
//   "MALT", "TELT", "RALT": fill the         "STNG"  char** (heap, terminated; 0 when empty)
//           lists of the clump being read    "DATA"  KvChunkData*
//                                            "PALL"  uint8_t[1024]
//
// The caller owns what it is given: destroy objects with their own
// operations and free strings and data blocks with free(). A texture is
// held by the top texture dictionary; a material comes with the creator's
// reference. Any other tag is stepped over with the result 0.
#pragma once

#include "engine/kv.h"

// Flags of a read, handed down to every nested read.
enum : uint32_t {
  // Textures are never looked up by name: each is built from its own raster.
  kKvChunkNoTextureLookup = 8,
};

// What a "DATA" chunk gives: a heap block of its body and the body length.
struct KvChunkData {
  uint8_t* data;  // 0 for an empty body
  uint32_t length;
};

// A "PALL" chunk fills 256 entries of 4 bytes: red, green and blue; the
// fourth byte of each entry is left as it was.
constexpr int32_t kKvChunkPaletteEntries = 256;

// Deepest nesting of child clumps below the root of an "ATOM" (the root is
// depth 0); deeper trees are refused with error 11.
constexpr int32_t kKvMaxClumpNesting = 64;

// The lists of a chunk read (rasters, textures, materials): the objects
// that 1-based indices in later chunks refer to.
struct KvObjectList {
  void** items;
  int32_t capacity;  // 10 at creation, 40 more whenever it is full
  int32_t count;
};

// size is the expected byte count for "STRT" and otherwise the flags word.
// 1, or 0 (a failing nested read fails the whole read; the stream is then
// somewhere inside the chunk, and what the read made is destroyed again).
int32_t KvReadChunk(KvStream* stream, uint32_t tag, void* out, uint32_t size);
// Ends the current read context, when there is one.
int32_t KvEndChunkRead();

KvObjectList* KvCreateObjectList();
int32_t KvDestroyObjectList(KvObjectList* list);

int32_t KvOpenChunkReader();
int32_t KvCloseChunkReader();
