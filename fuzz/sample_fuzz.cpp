// Reads any bytes as a sound data file: every slot is loaded in turn from
// the one stream, as the level loader does, then unloaded. A sample loads
// whole or not at all, a failed load counts no reference, and every voice a
// load made is given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "shell/sound.h"

static bool openDevice() {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  return openSound(11025, 8, 0, 136, 8, nullptr) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool open = openDevice();
  if (!open) std::abort();
  KvMemoryBlock block = {data, uint32_t(size)};
  sampleDataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!sampleDataStream) return 0;
  sampleLevel = size ? data[0] % 19 : 0;
  for (int32_t slot = 0; slot < soundSampleCount; slot++) {
    const char* name = slot % 2 ? "shot.raw" : "shot.sb";
    const int32_t loaded = loadSampleBuffer(name, slot);
    if (loaded != isSampleLoaded(slot) || soundSamples[slot].references != loaded) std::abort();
    if (loaded && playSample(slot, -1, 0) < 0) std::abort();
  }
  KvCloseStream(sampleDataStream, nullptr);
  sampleDataStream = nullptr;
  for (int32_t slot = 0; slot < soundSampleCount; slot++) unloadSample(slot);
  KvTakeError();
  if (soundLiveVoices() != 0) std::abort();
  return 0;
}
