// Reads any bytes as a data file of picture sections, picture after picture,
// on the headless display stack: a picture is whole or refused, and every
// surface a refused one took is given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/display.h"
#include "shell/screen.h"

static bool openStack() {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  if (!screenOpen(640, 400, 8, "picture fuzz", "headless")) return false;
  mainWindow = &screenGet();
  KvOptionPair pair = {1004, 8};
  if (!KvOpenEngine("MSWindows", 0, 1, &pair)) return false;
  if (!controlDisplay(kDisplayOpen, 1, mainWindow, 4)) return false;
  return controlDisplay(kDisplaySetMode, 0, mainWindow, 4) == 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool open = openStack();
  if (!open) std::abort();
  const int32_t live = surfacesLiveObjects();
  KvMemoryBlock block = {data, uint32_t(size)};
  KvStream* stream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!stream) return 0;
  for (int i = 0; i < 16; i++) {
    KvRaster* picture = readImageChunk(stream);
    if (!picture) break;
    if (KvGetRasterWidth(picture) <= 0 || KvGetRasterHeight(picture) <= 0) std::abort();
    destroyRaster(picture);
  }
  KvCloseStream(stream, nullptr);
  KvTakeError();
  if (surfacesLiveObjects() != live) std::abort();
  return 0;
}
