// Core services: the error state, copies of text, record pools, pointer
// arrays, lists and the table-driven square root.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Error state. It lives for the whole process: engine open and close never
// reset it.
// ---------------------------------------------------------------------------

int32_t kvRawError = 0;
static int32_t pendingError = 0;

static int32_t clampError(int32_t code) {
  return code > kKvErrorReadBackLimit ? kKvErrorReadBackLimit : code;
}

static void storeError(int32_t code) {
  if (pendingError != 0) return;  // the first error wins
  kvRawError = code;
  pendingError = clampError(code);
}

int32_t KvSetError(int32_t code, ...) {
  storeError(code);
  return code;
}

int32_t KvRestoreError(int32_t code) {
  storeError(code);
  return clampError(code);
}

int32_t KvGetError() { return pendingError; }

int32_t KvTakeError() {
  int32_t code = pendingError;
  pendingError = 0;
  return code;
}

char* kvCopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  if (!copy) {
    KvSetError(kKvErrorNoMemory, n);
    return nullptr;
  }
  std::memcpy(copy, text, n);
  return copy;
}

// ---------------------------------------------------------------------------
// Record pools
// ---------------------------------------------------------------------------

static KvList poolRegistry;

// A block's link to the next block of its pool sits in its last word.
static void*& blockLink(void* block) {
  return *reinterpret_cast<void**>(static_cast<uint8_t*>(block) + kKvPoolBlockPayload);
}

static void*& recordLink(void* record) { return *static_cast<void**>(record); }

KvFreeList* KvCreateFreeList(const char* name, int32_t recordSize) {
  if (recordSize < 1 || recordSize > 4084) return nullptr;
  // Free records are chained through their first word, so a record holds at
  // least a pointer and stays pointer-aligned.
  uint32_t size = uint32_t(recordSize);
  size = (size + sizeof(void*) - 1) & ~uint32_t(sizeof(void*) - 1);
  if (size > kKvPoolBlockPayload) size = kKvPoolBlockPayload;
  auto* list = static_cast<KvFreeList*>(std::malloc(sizeof(KvFreeList)));
  if (!list) return nullptr;
  list->next = nullptr;
  list->name = name;
  list->recordSize = size;
  list->perBlock = kKvPoolBlockPayload / size;
  list->freeHead = nullptr;
  list->inUse = 0;
  list->blockHead = nullptr;
  list->blockCount = 0;
  KvAppendListNode(&poolRegistry, list);
  return list;
}

void* KvAllocRecord(KvFreeList* list) {
  if (!list->freeHead) {
    void* block = std::malloc(kKvPoolBlockBytes);
    if (!block) {
      KvSetError(kKvErrorNoMemory, kKvPoolBlockBytes);
      return nullptr;
    }
    blockLink(block) = list->blockHead;
    list->blockHead = block;
    list->blockCount++;
    // Chain the block's records in address order, the last with link 0.
    auto* base = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < list->perBlock; i++) {
      void* record = base + size_t(i) * list->recordSize;
      recordLink(record) =
          (i + 1 < list->perBlock) ? base + size_t(i + 1) * list->recordSize : nullptr;
    }
    list->freeHead = block;
  }
  void* record = list->freeHead;
  list->freeHead = recordLink(record);
  list->inUse++;
  return record;
}

void KvFreeRecord(KvFreeList* list, void* record) {
  if (list->inUse == 0) return;
  recordLink(record) = list->freeHead;
  list->freeHead = record;
  list->inUse--;
}

void KvDestroyFreeList(KvFreeList*) {}

uint32_t KvCountPoolRecords() {
  uint32_t count = 0;
  for (auto* list = static_cast<KvFreeList*>(poolRegistry.first); list; list = list->next)
    count += list->inUse;
  return count;
}

void KvFreeAllRecordBlocks() {
  for (auto* list = static_cast<KvFreeList*>(poolRegistry.first); list; list = list->next) {
    void* block = list->blockHead;
    while (block) {
      void* next = blockLink(block);
      std::free(block);
      block = next;
    }
    list->blockHead = nullptr;
    list->blockCount = 0;
    list->freeHead = nullptr;
  }
  auto* list = static_cast<KvFreeList*>(poolRegistry.first);
  while (list) {
    auto* next = list->next;
    std::free(list);
    list = next;
  }
  KvClearList(&poolRegistry);
}

// ---------------------------------------------------------------------------
// Pointer arrays
// ---------------------------------------------------------------------------

static size_t pointerArrayBytes(int32_t capacity) {
  // The header, the items and one spare word at the end.
  return offsetof(KvPointerArray, items) + (size_t(capacity) + 1) * sizeof(void*);
}

KvPointerArray* KvCreatePointerArray(int32_t capacity) {
  if (capacity < 9) capacity = 8;
  auto* array = static_cast<KvPointerArray*>(std::malloc(pointerArrayBytes(capacity)));
  if (!array) {
    KvSetError(kKvErrorNoMemory, pointerArrayBytes(capacity));
    return nullptr;
  }
  array->count = 0;
  array->capacity = capacity;
  return array;
}

KvPointerArray* KvAppendPointer(KvPointerArray* array, void* item) {
  if (array->count == array->capacity) {
    int32_t capacity = array->capacity + (array->capacity + 1) / 4;
    auto* grown = static_cast<KvPointerArray*>(std::realloc(array, pointerArrayBytes(capacity)));
    if (!grown) {
      KvSetError(kKvErrorNoMemory, pointerArrayBytes(capacity));
      return nullptr;
    }
    array = grown;
    array->capacity = capacity;
  }
  array->items[array->count++] = item;
  return array;
}

static int32_t findPointer(const KvPointerArray* array, void* item) {
  for (int32_t i = 0; i < array->count; i++)
    if (array->items[i] == item) return i;
  return -1;
}

void KvRemovePointer(KvPointerArray* array, void* item) {
  int32_t i = findPointer(array, item);
  if (i < 0) return;
  array->items[i] = array->items[array->count - 1];
  array->count--;
}

void KvRemovePointerOrdered(KvPointerArray* array, void* item) {
  int32_t i = findPointer(array, item);
  if (i < 0) return;
  std::memmove(&array->items[i], &array->items[i + 1],
               size_t(array->count - i - 1) * sizeof(void*));
  array->count--;
}

int32_t KvDestroyPointerArray(KvPointerArray* array) {
  std::free(array);
  return 0;
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

void KvClearList(KvList* list) {
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
}

void KvAppendListNode(KvList* list, void* node) {
  recordLink(node) = nullptr;
  if (list->last)
    recordLink(list->last) = node;
  else
    list->first = node;
  list->last = node;
  list->count++;
}

void* KvTakeListHead(KvList* list) {
  void* node = list->first;
  if (!node) return nullptr;
  list->first = recordLink(node);
  if (!list->first) list->last = nullptr;
  list->count--;
  return node;
}

// ---------------------------------------------------------------------------
// Square root and angles
// ---------------------------------------------------------------------------

// Table A covers mantissas of [1, 2) (odd exponents once halved), table B
// [2, 4); each entry is the root's bits less the exponent part that the
// halved input exponent supplies.
// Built when the engine opens; a static block, so a call before that reads
// zeros rather than a missing table.
static uint32_t sqrtTables[4096];

int32_t KvOpenSqrtTables() {
  for (uint32_t i = 0; i < 2048; i++) {
    float a = std::bit_cast<float>(0x3F800000u + 4096u * i);
    float b = std::bit_cast<float>(0x40000000u + 4096u * i);
    sqrtTables[i] = std::bit_cast<uint32_t>(std::sqrt(a)) - 0x1FC00000u;
    sqrtTables[2048 + i] = std::bit_cast<uint32_t>(std::sqrt(b)) - 0x20000000u;
  }
  return 1;
}

int32_t KvCloseSqrtTables() { return 1; }

float KvSqrt(const float* value) {
  uint32_t b = std::bit_cast<uint32_t>(*value);
  if (b == 0) return 0.0f;
  uint32_t v = b + 2048;  // round the mantissa to its top 11 bits
  uint32_t index = (v & 0x7FF000u) >> 12;
  const uint32_t* table = (v & 0x800000u) ? sqrtTables : sqrtTables + 2048;
  return std::bit_cast<float>(((v & 0x7F800000u) >> 1) + table[index]);
}

// The angle is scaled by the single-precision constant for pi / 180, the
// product formed at double precision.
static constexpr float kDegreesToRadians = 0.017453292f;

double KvSinDegrees(float degrees) { return std::sin(double(degrees) * double(kDegreesToRadians)); }

double KvCosDegrees(float degrees) { return std::cos(double(degrees) * double(kDegreesToRadians)); }

// ---------------------------------------------------------------------------
// The "singlelist" pool
// ---------------------------------------------------------------------------

static KvFreeList* singleList = nullptr;

int32_t KvOpenListPool() {
  singleList = KvCreateFreeList("singlelist", 8);
  return singleList ? 1 : 0;
}

int32_t KvCloseListPool() {
  KvDestroyFreeList(singleList);
  singleList = nullptr;
  return 1;
}
