// The screen layer's 2D blits (opaque and colour-keyed, 1:1 and scaled) and
// the present of a 640 x 480 8-bit frame through the palette, each against
// memcpy of the bytes it writes, both in the same iteration. The present
// runs on SDL2 under its dummy video driver when SDL2 is built in (the
// conversion through the palette and the upload are SDL's), else on the
// headless back-end (whose present also keeps a capture and a checksum).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/display.h"
#include "shell/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The stack as the program opens it: a window of the given client size, the
// engine on "MSWindows" at 8 bits, the wrapper, and the view of the row in
// the window.
bool openStack(int32_t width, int32_t height, int32_t row) {
  if (screenIsOpen()) {
    destroyViewport();
    controlDisplay(kDisplayOpen, 0, nullptr, 0);
    KvCloseEngine();
    screenClose();
  }
  const bool sdl = platformHasReal() && kSdlScreen;
  platformSetFamily(sdl ? kPlatformReal : kPlatformHeadless);
  if (!screenOpen(width, height, 8, "display bench", sdl ? "sdl" : "headless")) return false;
  mainWindow = &screenGet();
  KvOptionPair pair = {1004, 8};
  if (!KvOpenEngine("MSWindows", 0, 1, &pair)) return false;
  if (!controlDisplay(kDisplayOpen, 1, mainWindow, 4)) return false;
  fillVideoModeRows();
  fullScreen = 0;
  windowedAllowed = 1;
  return setVideoMode(row, 0) && viewportCamera;
}

KvRaster* patternRaster(int32_t w, int32_t h) {
  KvRaster* r = createRaster(w, h);
  if (!r) return nullptr;
  uint8_t* p = lockRaster(r);
  const int32_t stride = KvGetRasterStride(r);
  // A quarter of the pixels are the key colour 0.
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      p[y * stride + x] = uint8_t((x + y) % 4 == 0 ? 0 : 1 + (x ^ y) % 250);
  unlockRaster(r, p);
  return r;
}

void nothingAfter() {}

// Times op against memcpy of bytes, both once per iteration; after (untimed)
// follows each op.
template <typename Op, typename After = void (*)()>
void measure(benchmark::State& state, int64_t bytes, Op op, After after = nothingAfter) {
  std::vector<uint8_t> from(static_cast<size_t>(bytes), 3), to(static_cast<size_t>(bytes));
  double opTime = 0, copyTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), size_t(bytes));
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    op();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    after();
    copyTime += seconds(t0, t1);
    opTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t1, t2));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["vs_memcpy"] = copyTime > 0 ? opTime / copyTime : 0;
}

// Opaque or keyed (range 0); 1:1 from raster to raster at 640 x 480, or
// scaled (range 1): a 320 x 200 picture onto the back buffer of a 640 x 400
// window, stretched twice over. The baseline copies the bytes written.
void BM_Blit(benchmark::State& state) {
  const bool keyed = state.range(0) != 0, scaled = state.range(1) != 0;
  const int32_t width = scaled ? 320 : 640, height = scaled ? 200 : 480;
  if (!openStack(640, scaled ? 400 : 480, scaled ? 0 : 6)) {
    state.SkipWithError("the display stack did not open");
    return;
  }
  KvRaster* source = patternRaster(width, height);
  KvRaster* target = scaled ? nullptr : createRaster(width, height);
  measure(state, scaled ? 640 * 400 : 640 * 480, [&] {
    beginBlit(8, source, target, nullptr, nullptr, scaled ? kBlitToBackBuffer : 0);
    if (keyed)
      blitRectKeyed(0, 0, 0, 0, width, height);
    else
      blitRect(0, 0, 0, 0, width, height);
    endBlit();
  });
  destroyRaster(source);
  if (target) destroyRaster(target);
}
BENCHMARK(BM_Blit)
    ->ArgNames({"keyed", "scaled"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime();

// The viewport of a 640 x 480 view shown in a 640 x 480 window: the blit
// onto the primary and the present through the palette.
void BM_Present(benchmark::State& state) {
  if (!openStack(640, 480, 6)) {
    state.SkipWithError("the display stack did not open");
    return;
  }
  uint8_t* p = lockRaster(viewportRaster);
  for (int32_t i = 0; i < 640 * 480; i++) p[i] = uint8_t(i * 7);
  unlockRaster(viewportRaster, p);
  // The headless back-end keeps a record of every present: it is dropped
  // between iterations.
  const auto present = [] { presentViewport(); };
  const auto dropCaptures = [] { headlessClearCaptures(); };
  measure(state, 640 * 480, present, dropCaptures);
  state.SetLabel(screenBackend()->name);
}
BENCHMARK(BM_Present)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (screenIsOpen()) {
    destroyViewport();
    controlDisplay(kDisplayOpen, 0, nullptr, 0);
    KvCloseEngine();
    screenClose();
  }
  return 0;
}
