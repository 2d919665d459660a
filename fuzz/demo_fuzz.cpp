// Any bytes as the input stream of a demo that the main loop plays: the loop
// reads no further than the stream goes, and ends on a recorded Escape, a
// damaged record or a limit of frames, giving its timer back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/headless.h"
#include "platform/input.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/modes.h"
#include "shell/screen.h"

namespace {

constexpr int kFrameLimit = 16;
int frames = 0;

void countFrame() {
  if (++frames >= kFrameLimit) quitFlag = 1;
}

// Where the start-up videos would lead after a recorded Escape.
int32_t noLevel(int32_t, int32_t) {
  inputPostQuit(0);
  return kModeNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    worldServices.initPlay = noLevel;
    screenModeHandlers[kModePlay] = {};
    screenModeHandlers[kModePlay].frame = countFrame;
    return true;
  }();
  if (!ready || size == 0) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  inputReset();
  resetClock();
  resetDemoState();
  frames = 0;
  quitFlag = 0;
  ScreenMode = kModePlay;
  demoStream = stream;
  demoStartPending = 1;
  runMainLoop();
  stopDemoPlayback();
  resetDemoState();
  inputReset();
  return 0;
}
