// The chunk reader's internals, shared by its files: the read context, the
// object lists, the steps every chunk kind is made of, and the readers of
// each kind.
#pragma once

#include "engine/kv.h"

// The lists that 1-based indices of a clump or scene read refer to. One
// context at most is current; "CLUM" and "SCEN" make it and end it.
struct KvChunkReadContext {
  KvObjectList* rasters;
  KvObjectList* textures;
  KvObjectList* materials;
  KvObjectList* spare[2];  // filled by nothing
  uint32_t materialsHeld;  // a "MALT" was read in full
  // The textures this read built from its own rasters: a failing read
  // destroys them again.
  KvObjectList* madeTextures;
  KvChunkReadContext* previous;  // current again when this one ends
};

extern KvChunkReadContext* kvChunkContext;

// A new context with its lists, made current; 0 with the error recorded.
KvChunkReadContext* kvBeginChunkContext();
// Ends the context: the lists' references to their materials are dropped,
// rasters of the list that no texture took are destroyed, and when the read
// failed the textures it built are destroyed too. The context that was
// current before it becomes current again.
void kvEndChunkContext(KvChunkReadContext* context, bool failed);

// Appends the object; when search is set an object already in the list is
// not appended again. false with error 3 when the list cannot grow.
bool kvAppendObject(KvObjectList* list, void* object, bool search);
// The item of a 1-based index, or 0 for 0, an index past the list or no list.
void* kvListItem(const KvObjectList* list, uint32_t index);

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

// Finds the next chunk of the tag, stepping over chunks of other tags; a
// chunk that is not there before the data ends is error 90.
bool kvFindSubChunk(KvStream* stream, uint32_t tag);
// Reads a chunk's big-endian length word.
bool kvReadChunkLength(KvStream* stream, uint32_t& length);
// Finds the sub-chunk and reads it as KvReadChunk would.
bool kvReadSubChunk(KvStream* stream, uint32_t tag, void* out, uint32_t size);
// Finds the chunk's "STRT" and reads its words into words (bytes / 4 of
// them, cleared first, so that a short record reads as zeros), in host order.
bool kvReadRecord(KvStream* stream, uint32_t* words, uint32_t bytes);
// Finds the next "STNG" and reads it: *name is a terminated heap copy, or 0
// for an empty string.
bool kvReadNameChunk(KvStream* stream, char** name);
// Big-endian words (or floats) straight from the stream, in host order.
bool kvReadWords(KvStream* stream, uint32_t* words, uint32_t count);
bool kvSkipBytes(KvStream* stream, uint64_t count);
// true when count more bytes can be there; false with error 88 when the
// stream is known to hold fewer.
bool kvStreamHolds(KvStream* stream, uint64_t count);
// How many of the count records a list claims to make room for before any
// is read: all of them when the stream can tell that it holds them (after
// kvStreamHolds), at most cap when it cannot (a pipe), the list then
// growing as the records arrive.
uint32_t kvFirstReservation(KvStream* stream, uint32_t count, uint32_t cap);

float kvWordFloat(uint32_t word);
// A float times 65536 as a 16.16 value, truncated; saturated outside the
// 32-bit range, and 0 for NaN.
int32_t kvFixedOfFloat(float value);

// Runs a look-up whose failure is no failure of the read: an error it
// records is taken again, unless an error was pending before it.
template <typename Lookup>
auto kvQuietly(Lookup lookup) {
  const bool clean = KvGetError() == 0;
  auto result = lookup();
  if (!result && clean) KvTakeError();
  return result;
}

// ---------------------------------------------------------------------------
// Readers: the stream stands after the chunk's length word.
// ---------------------------------------------------------------------------

using KvChunkBodyReader = int32_t (*)(KvStream* stream, uint32_t length, void* out, uint32_t size);

// Values and blocks.
int32_t kvReadStrtChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadStngChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadDataChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadMatxChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadV3dChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadRectChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadPallChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
// Rasters, textures and materials.
int32_t kvReadRastChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadRaltChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadTexuChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadTeltChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadMatrChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadMaltChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
// Clumps and cameras.
int32_t kvReadClumChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadAtomChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadVlstChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadPlstChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadCameChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
// Scenes and lights.
int32_t kvReadScenChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);
int32_t kvReadLiteChunk(KvStream* stream, uint32_t length, void* out, uint32_t size);

// The matrix of a "MATX" read into matrix (its 16 floats, the record's flags
// as a written matrix has them).
bool kvReadMatrixInto(KvStream* stream, KvMatrix* matrix);
// A "RAST" body; 0 when it fails.
KvRaster* kvReadRasterBody(KvStream* stream);
// A "TEXU" body; *made tells whether the texture was built here (and is the
// caller's to destroy should its read fail later) or found by name.
KvTexture* kvReadTextureBody(KvStream* stream, uint32_t flags, bool* made);
