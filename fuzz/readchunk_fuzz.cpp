// Reads any bytes as one object chunk with KvReadChunk, from memory. The
// first byte selects the kind (its low 7 bits, in the order of
// kModelChunkTags) and, in bit 7, flag 8; the rest is the stream, in which
// the first chunk of that kind is read. The engine runs on the null device
// with 128-texel textures and an empty search path. A read must fail
// cleanly or give objects that are then destroyed; either way the record
// pools hold what they held before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/kv.h"
#include "fuzz/gameengine.h"
#include "tools/modelwriter.h"

static uint32_t baseline = 0;

static bool openEngine() {
  if (!openGameEngine()) return false;
  // The material stack keeps a popped material for its next push.
  KvPushMaterial();
  KvPopMaterial();
  KvTakeError();
  baseline = KvCountPoolRecords();
  return true;
}

static uint32_t tagOf(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// Destroys what a successful read of the kind gave.
static void release(uint32_t tag, void* out) {
  void* object = *static_cast<void**>(out);
  if (tag == tagOf("CLUM") || tag == tagOf("ATOM")) {
    KvDestroyClump(static_cast<KvClump*>(object));
  } else if (tag == tagOf("SCEN")) {
    KvDestroyScene(static_cast<KvScene*>(object));
  } else if (tag == tagOf("LITE")) {
    KvDestroyLight(static_cast<KvLight*>(object));
  } else if (tag == tagOf("CAME")) {
    auto* camera = static_cast<KvCamera*>(object);
    KvRaster* backdrop = camera->backdrop;
    KvDestroyCamera(camera);
    if (backdrop) KvDestroyRaster(backdrop);
  } else if (tag == tagOf("MATR")) {
    KvDestroyMaterial(static_cast<KvMaterial*>(object));
  } else if (tag == tagOf("RAST")) {
    KvDestroyRaster(static_cast<KvRaster*>(object));
  } else if (tag == tagOf("MATX")) {
    KvDestroyMatrix(static_cast<KvMatrix*>(object));
  } else if (tag == tagOf("STNG")) {
    std::free(object);
  } else if (tag == tagOf("DATA")) {
    std::free(static_cast<KvChunkData*>(out)->data);
  }
  // Textures stay in the top dictionary, which goes below.
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool engineOpen = openEngine();
  if (!engineOpen || size < 1) return 0;
  const uint32_t tag = tagOf(kModelChunkTags[(data[0] & 0x7F) % kModelChunkKinds]);
  const uint32_t flags = (data[0] & 0x80) ? kKvChunkNoTextureLookup : 0;
  KvMemoryBlock block = {data + 1, uint32_t(size - 1)};
  KvStream* stream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!stream) return 0;
  // Room for any result: words, a palette, or a pointer.
  alignas(8) uint8_t out[1024] = {};
  KvClump* target = nullptr;
  void* where = out;
  if (tag == tagOf("VLST") || tag == tagOf("PLST")) where = target = KvCreateClump(0, 0);
  const uint32_t sizeOrFlags = tag == tagOf("STRT") ? 64 : flags;
  if (where && KvFindChunk(stream, tag) && KvReadChunk(stream, tag, where, sizeOrFlags) &&
      where == out)
    release(tag, out);
  if (target) KvDestroyClump(target);
  KvCloseStream(stream, nullptr);
  // The textures the read built go with the dictionary that holds them.
  KvPopTextureDictionary();
  KvPushTextureDictionary();
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
