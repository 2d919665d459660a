// The program started on the headless back-ends for a benchmark, in a
// directory of its own that holds the sample world, the families plugged in
// as the program plugs them; a level loaded and in play at a render width.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "actors/registration.h"
#include "platform/headless.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "tools/sampleworld.h"
#include "world/levels.h"
#include "world/play.h"

using BenchClock = std::chrono::steady_clock;
inline double seconds(BenchClock::time_point a, BenchClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct BenchPlay {
  bool ready = false;
  std::string directory;

  // name: the benchmark's, for its directory and its messages.
  bool start(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    directory = pattern;
    std::string error;
    if (!writeSampleWorld(directory, error)) {
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      return false;
    }
    if (chdir(directory.c_str()) != 0) return false;
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    surfacesSetOfferedModes(surfacesDefaultModes());
    readSettings();
    fullScreen = 0;
    soundEnabled = 0;
    if (!startUp(1, 5)) return false;
    if (!registerActorFamilies()) return false;
    resetPaletteFader();
    ready = true;
    return true;
  }

  // The level loaded and in play at the width, its fade-in done.
  bool enter(const char* name, int32_t width, int32_t level) {
    if (!ready && !start(name)) return false;
    renderWidth = width;
    if (!applyRenderResolution()) return false;
    if (initPlay(level, 12) != kModeLevelReady) return false;
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
    return true;
  }
};
