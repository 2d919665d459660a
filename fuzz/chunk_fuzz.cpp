// Walks any bytes as a chunk stream: finds chunks by tag, steps over bodies and
// reads big-endian words. Every search must end and nothing may read outside
// the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first word picks the tag to look for; the rest is the stream.
  uint32_t tag =
      (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
  KvMemoryBlock block = {data + 4, uint32_t(size - 4)};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!s) return 0;
  while (KvFindChunk(s, tag)) {
    uint32_t length = KvReadBigEndianInt(s);
    uint32_t words[4];
    uint32_t n = length < sizeof words ? length & ~3u : sizeof words;
    if (n) KvReadBigEndianInts(s, words, n);
    KvSkipChunkBody(s);
  }
  KvCloseStream(s, nullptr);
  KvTakeError();
  return 0;
}
