// The chunk reader: KvReadChunk and its table of chunk kinds, the read
// context with its object lists, the steps every kind is made of, and the
// kinds that give plain values (records, strings, data blocks, matrices,
// vectors, rectangles and palettes).
//
// Every length and count comes from outside data. Sizes are computed in 64
// bits, and a block is only allocated for bytes the stream can still hold.
#include "engine/chunkread.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"

KvChunkReadContext* kvChunkContext = nullptr;

static KvFreeList* contextPool = nullptr;
static KvFreeList* listPool = nullptr;

static constexpr int32_t kFirstListCapacity = 10;
static constexpr int32_t kListGrowth = 40;

// ---------------------------------------------------------------------------
// Object lists
// ---------------------------------------------------------------------------

KvObjectList* KvCreateObjectList() {
  if (!listPool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  auto* list = static_cast<KvObjectList*>(KvAllocRecord(listPool));
  if (!list) return nullptr;
  list->items = static_cast<void**>(std::malloc(kFirstListCapacity * sizeof(void*)));
  if (!list->items) {
    KvFreeRecord(listPool, list);
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  list->capacity = kFirstListCapacity;
  list->count = 0;
  return list;
}

int32_t KvDestroyObjectList(KvObjectList* list) {
  if (!kvPresent(list)) return 0;
  std::free(list->items);
  KvFreeRecord(listPool, list);
  return 1;
}

bool kvAppendObject(KvObjectList* list, void* object, bool search) {
  if (search)
    for (int32_t i = list->count - 1; i >= 0; i--)
      if (list->items[i] == object) return true;
  if (list->count == list->capacity) {
    const int64_t capacity = int64_t(list->capacity) + kListGrowth;
    void* grown = capacity <= INT32_MAX
                      ? std::realloc(list->items, size_t(capacity) * sizeof(void*))
                      : nullptr;
    // The object is not dropped silently: the read fails instead, so that
    // no later index refers to the wrong object.
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return false;
    }
    list->items = static_cast<void**>(grown);
    list->capacity = int32_t(capacity);
  }
  list->items[list->count++] = object;
  return true;
}

void* kvListItem(const KvObjectList* list, uint32_t index) {
  if (!list || index == 0 || index > uint32_t(list->count)) return nullptr;
  return list->items[index - 1];
}

// ---------------------------------------------------------------------------
// The read context
// ---------------------------------------------------------------------------

KvChunkReadContext* kvBeginChunkContext() {
  if (!contextPool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  auto* context = static_cast<KvChunkReadContext*>(KvAllocRecord(contextPool));
  if (!context) return nullptr;
  *context = KvChunkReadContext{};
  KvObjectList** lists[] = {&context->rasters,  &context->textures, &context->materials,
                            &context->spare[0], &context->spare[1], &context->madeTextures};
  for (KvObjectList** list : lists) {
    *list = KvCreateObjectList();
    if (!*list) {
      for (KvObjectList** made : lists)
        if (*made) KvDestroyObjectList(*made);
      KvFreeRecord(contextPool, context);
      return nullptr;
    }
  }
  context->previous = kvChunkContext;
  kvChunkContext = context;
  return context;
}

// The lists and the record, the objects in the lists untouched.
static void freeContext(KvChunkReadContext* context) {
  KvObjectList* lists[] = {context->rasters,  context->textures, context->materials,
                           context->spare[0], context->spare[1], context->madeTextures};
  for (KvObjectList* list : lists) KvDestroyObjectList(list);
  KvFreeRecord(contextPool, context);
}

void kvEndChunkContext(KvChunkReadContext* context, bool failed) {
  if (kvChunkContext == context) kvChunkContext = context->previous;
  // Every material of the list came with the reference its creation gave;
  // dropping it leaves each material to the polygons that use it. This is
  // done also after a "MALT" that failed part of the way, whose materials
  // would otherwise never go.
  KvObjectList* materials = context->materials;
  for (int32_t i = 0; i < materials->count; i++)
    KvDestroyMaterial(static_cast<KvMaterial*>(materials->items[i]));
  // Rasters that no texture took belong to nothing else.
  KvObjectList* rasters = context->rasters;
  for (int32_t i = 0; i < rasters->count; i++) {
    auto* raster = static_cast<KvRaster*>(rasters->items[i]);
    if (!raster->texture) KvDestroyRaster(raster);
  }
  if (failed) {
    KvObjectList* made = context->madeTextures;
    for (int32_t i = made->count - 1; i >= 0; i--)
      KvDestroyTexture(static_cast<KvTexture*>(made->items[i]));
  }
  freeContext(context);
}

int32_t KvEndChunkRead() {
  if (kvChunkContext) kvEndChunkContext(kvChunkContext, false);
  return 1;
}

int32_t KvOpenChunkReader() {
  kvChunkContext = nullptr;
  contextPool = KvCreateFreeList("binaryobjectslist", int32_t(sizeof(KvChunkReadContext)));
  listPool = KvCreateFreeList("objectlistlist", int32_t(sizeof(KvObjectList)));
  return contextPool && listPool ? 1 : 0;
}

int32_t KvCloseChunkReader() {
  // The objects' own subsystems have closed before this step: only the
  // lists of a context still current go.
  while (KvChunkReadContext* context = kvChunkContext) {
    kvChunkContext = context->previous;
    freeContext(context);
  }
  KvDestroyFreeList(contextPool);
  KvDestroyFreeList(listPool);
  contextPool = listPool = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

float kvWordFloat(uint32_t word) { return std::bit_cast<float>(word); }

int32_t kvFixedOfFloat(float value) {
  const double fixed = double(value) * 65536.0;
  if (std::isnan(fixed)) return 0;
  if (fixed >= 2147483647.0) return INT32_MAX;
  if (fixed <= -2147483648.0) return INT32_MIN;
  return int32_t(fixed);
}

// The bytes left in the stream, or -1 when that cannot be told (a file
// that cannot seek).
static int64_t streamRemaining(KvStream* stream) {
  if (stream->kind == kKvStreamMemory) return int64_t(stream->length) - stream->position;
  if (stream->kind != kKvStreamFile && stream->kind != kKvStreamNamedFile) return -1;
  FILE* file = stream->file;
  const off_t here = ::ftello(file);
  if (here < 0 || ::fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(file);
  ::fseeko(file, here, SEEK_SET);
  return end >= here ? int64_t(end - here) : 0;
}

bool kvStreamHolds(KvStream* stream, uint64_t count) {
  const int64_t remaining = streamRemaining(stream);
  if (remaining < 0 || count <= uint64_t(remaining)) return true;
  KvSetError(kKvErrorEndOfData, count);
  return false;
}

bool kvSkipBytes(KvStream* stream, uint64_t count) {
  while (count > 0) {
    const uint32_t piece = count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
    if (!KvSkipStream(stream, piece)) return false;
    count -= piece;
  }
  return true;
}

bool kvReadWords(KvStream* stream, uint32_t* words, uint32_t count) {
  return count == 0 || KvReadBigEndianInts(stream, words, count * 4) != 0;
}

bool kvReadChunkLength(KvStream* stream, uint32_t& length) {
  uint32_t word;
  if (!kvReadWords(stream, &word, 1)) return false;
  length = word;
  return true;
}

bool kvFindSubChunk(KvStream* stream, uint32_t tag) {
  const bool clean = KvGetError() == 0;
  if (KvFindChunk(stream, tag)) return true;
  // The search ran into the end of the data: the chunk is missing.
  if (clean && KvGetError() == kKvErrorEndOfData) KvTakeError();
  KvSetError(kKvErrorMissingChunk, tag);
  return false;
}

uint32_t kvFirstReservation(KvStream* stream, uint32_t count, uint32_t cap) {
  return streamRemaining(stream) >= 0 || count <= cap ? count : cap;
}

bool kvReadSubChunk(KvStream* stream, uint32_t tag, void* out, uint32_t size) {
  return kvFindSubChunk(stream, tag) && KvReadChunk(stream, tag, out, size);
}

// Reads a body of length bytes into a heap block with extra bytes after it.
// A stream that cannot tell how much it holds gets a block that grows with
// the bytes that really arrive.
static uint8_t* readBlock(KvStream* stream, uint32_t length, uint32_t extra) {
  const int64_t remaining = streamRemaining(stream);
  if (remaining >= 0 && int64_t(length) > remaining) {
    KvSetError(kKvErrorEndOfData, length);
    return nullptr;
  }
  const uint64_t step = remaining >= 0 ? uint64_t(length) : uint64_t(1) << 20;
  uint8_t* block = nullptr;
  uint64_t have = 0;
  do {
    const uint64_t piece = std::min<uint64_t>(step, length - have);
    void* grown = std::realloc(block, size_t(have + piece + extra));
    if (!grown) {
      std::free(block);
      KvSetError(kKvErrorNoMemory, have + piece + extra);
      return nullptr;
    }
    block = static_cast<uint8_t*>(grown);
    if (piece > 0 && !KvReadStream(stream, block + have, uint32_t(piece))) {
      std::free(block);
      return nullptr;
    }
    have += piece;
  } while (have < length);
  return block;
}

// Reads min(length, size) bytes of a "STRT" body and steps over the rest.
static bool readRecordBody(KvStream* stream, uint32_t length, void* out, uint32_t size) {
  const uint32_t n = length < size ? length : size;
  if (n > 0 && !KvReadStream(stream, out, n)) return false;
  return length <= size || KvSkipStream(stream, length - size);
}

bool kvReadRecord(KvStream* stream, uint32_t* words, uint32_t bytes) {
  std::memset(words, 0, bytes);
  uint32_t length;
  if (!kvFindSubChunk(stream, KvTag("STRT")) || !kvReadChunkLength(stream, length) ||
      !readRecordBody(stream, length, words, bytes))
    return false;
  for (uint32_t i = 0; i < bytes / 4; i++) {
    const auto* b = reinterpret_cast<const uint8_t*>(words + i);
    words[i] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  }
  return true;
}

bool kvReadNameChunk(KvStream* stream, char** name) {
  *name = nullptr;
  uint32_t length;
  return kvFindSubChunk(stream, KvTag("STNG")) && kvReadChunkLength(stream, length) &&
         kvReadStngChunk(stream, length, name, 0);
}

// ---------------------------------------------------------------------------
// Values and blocks
// ---------------------------------------------------------------------------

int32_t kvReadStrtChunk(KvStream* stream, uint32_t length, void* out, uint32_t size) {
  return readRecordBody(stream, length, out, size) ? 1 : 0;
}

// The string is terminated here: the file does not store a terminator.
int32_t kvReadStngChunk(KvStream* stream, uint32_t length, void* out, uint32_t) {
  auto* name = static_cast<char**>(out);
  *name = nullptr;
  if (length == 0) return 1;
  uint8_t* block = readBlock(stream, length, 1);
  if (!block) return 0;
  block[length] = 0;
  *name = reinterpret_cast<char*>(block);
  return 1;
}

int32_t kvReadDataChunk(KvStream* stream, uint32_t length, void* out, uint32_t) {
  auto* data = static_cast<KvChunkData*>(out);
  *data = KvChunkData{nullptr, 0};
  if (length == 0) return 1;
  uint8_t* block = readBlock(stream, length, 0);
  if (!block) return 0;
  *data = KvChunkData{block, length};
  return 1;
}

bool kvReadMatrixInto(KvStream* stream, KvMatrix* matrix) {
  uint32_t words[16];
  uint32_t length;
  if (!kvFindSubChunk(stream, KvTag("MATX")) || !kvReadChunkLength(stream, length) ||
      !kvReadRecord(stream, words, sizeof words))
    return false;
  float elements[16];
  for (int i = 0; i < 16; i++) elements[i] = kvWordFloat(words[i]);
  return KvSetMatrixElements(matrix, elements) != nullptr;
}

int32_t kvReadMatxChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  uint32_t words[16];
  if (!kvReadRecord(stream, words, sizeof words)) return 0;
  KvMatrix* matrix = KvCreateMatrix();
  if (!matrix) return 0;
  float elements[16];
  for (int i = 0; i < 16; i++) elements[i] = kvWordFloat(words[i]);
  KvSetMatrixElements(matrix, elements);
  *static_cast<KvMatrix**>(out) = matrix;
  return 1;
}

int32_t kvReadV3dChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  return kvReadRecord(stream, static_cast<uint32_t*>(out), 12) ? 1 : 0;
}

int32_t kvReadRectChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  return kvReadRecord(stream, static_cast<uint32_t*>(out), 16) ? 1 : 0;
}

// 256 entries of length / 256 bytes each; the first three bytes of an entry
// are red, green and blue (missing ones read as 0), the rest is stepped
// over, and so are the bytes after the last entry.
int32_t kvReadPallChunk(KvStream* stream, uint32_t length, void* out, uint32_t) {
  if (!kvStreamHolds(stream, length)) return 0;
  auto* entries = static_cast<uint8_t*>(out);
  const uint32_t entrySize = length / kKvChunkPaletteEntries;
  const uint32_t kept = entrySize < 3 ? entrySize : 3;
  for (int32_t i = 0; i < kKvChunkPaletteEntries; i++) {
    uint8_t rgb[3] = {0, 0, 0};
    if (kept > 0 && !KvReadStream(stream, rgb, kept)) return 0;
    if (entrySize > kept && !KvSkipStream(stream, entrySize - kept)) return 0;
    std::memcpy(entries + 4 * i, rgb, 3);
  }
  const uint32_t rest = length % kKvChunkPaletteEntries;
  return rest == 0 || KvSkipStream(stream, rest) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The reader
// ---------------------------------------------------------------------------

struct ChunkKind {
  uint32_t tag;
  KvChunkBodyReader read;
};

static constexpr ChunkKind kChunkKinds[] = {
    {KvTag("CLUM"), kvReadClumChunk}, {KvTag("SCEN"), kvReadScenChunk},
    {KvTag("ATOM"), kvReadAtomChunk}, {KvTag("LITE"), kvReadLiteChunk},
    {KvTag("VLST"), kvReadVlstChunk}, {KvTag("PLST"), kvReadPlstChunk},
    {KvTag("CAME"), kvReadCameChunk}, {KvTag("MATR"), kvReadMatrChunk},
    {KvTag("MALT"), kvReadMaltChunk}, {KvTag("TEXU"), kvReadTexuChunk},
    {KvTag("TELT"), kvReadTeltChunk}, {KvTag("RAST"), kvReadRastChunk},
    {KvTag("RALT"), kvReadRaltChunk}, {KvTag("MATX"), kvReadMatxChunk},
    {KvTag("V3D "), kvReadV3dChunk},  {KvTag("RECT"), kvReadRectChunk},
    {KvTag("STRT"), kvReadStrtChunk}, {KvTag("STNG"), kvReadStngChunk},
    {KvTag("DATA"), kvReadDataChunk}, {KvTag("PALL"), kvReadPallChunk},
};

int32_t KvReadChunk(KvStream* stream, uint32_t tag, void* out, uint32_t size) {
  if (!kvPresent(out)) return 0;
  uint32_t length;
  if (!kvReadChunkLength(stream, length)) return 0;
  for (const ChunkKind& kind : kChunkKinds)
    if (kind.tag == tag) return kind.read(stream, length, out, size);
  // Not a kind of ours: stepped over whole.
  const bool clean = KvGetError() == 0;
  if (length > 0 && !KvSkipStream(stream, length)) {
    if (clean) KvTakeError();
    KvSetError(kKvErrorUnknownChunk, tag);
  }
  return 0;
}
