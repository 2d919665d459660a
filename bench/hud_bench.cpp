// The heads-up display of the sample level at 320 x 200 and 640 x 400,
// through the program's own display stack on the headless back-ends, the
// vehicle in its cockpit view with every panel in place. Reported time is
// drawHud's. In the same iteration, over the same panels:
//
//   vs_copy   drawHud over copying the pixels of the panels it draws (each
//             panel's rectangle of its picture onto the viewport raster,
//             opaque or keyed as the panel is drawn)
//
//   BM_DrawHud/WIDTH/FULL/CHANGED: FULL 1 a frame of the 3D view (every
//   instrument composed and every panel drawn), 0 the map screen's (only
//   the instruments whose values changed composed, nothing drawn); CHANGED
//   1 every instrument's value changes each iteration, 0 none does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "actors/registration.h"
#include "bench/benchplay.h"
#include "platform/headless.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "tools/sampleworld.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/play.h"
#include "world/players.h"

namespace {

using Clock = BenchClock;

// The sample level 0 at the width, the vehicle in its cockpit with every
// panel in place.
struct Play : BenchPlay {
  bool at(int32_t width) {
    if (!enter("hud_bench", width, 0)) return false;
    PlayerObject* p = localPlayerWithStatus();
    if (!p) return false;
    // In the cockpit of the ground form, the panels all in place.
    p->object.state = kPlayerGround;
    viewMode = kViewCockpit;
    hudForm = HudForm{3, 3, 0.0f, 0.0f};
    showNetworkScores(0);
    for (int32_t i = 0; i < 4 * 12; i++) drawHud(1);
    return true;
  }
};

Play& play() {
  static Play p;
  return p;
}

// Every instrument a new value: weapon and rounds, energy, hit points,
// item and count, pick-up lamp, humans, score and speed.
void changeEverything(int64_t k) {
  PlayerObject* p = localPlayerWithStatus();
  const int32_t step = int32_t(k % 7);
  p->weapon = uint32_t(1 + step % 4);
  p->status->ammo[p->weapon] = uint16_t(10 + step);
  p->status->energy = float(0.2 + 0.1 * step);
  p->health = float(30 + 9 * step);
  p->itemSlot = uint32_t(step % 3);
  p->status->carriedCount[p->itemSlot] = uint16_t(1 + step % 2);
  p->pickUpHumans = uint8_t(step & 1);
  humansSaved = step;
  p->score = uint32_t(1000 + k);
  p->object.speed = float(0.01 * (1 + step));
  p->topSpeed = 0.1f;
}

// The same panels' pixels copied onto the view, as drawHud draws them.
void copyPanels() {
  for (const HudPanel& panel : hudPanels) {
    const HudOverlayElement& b = panel.background;
    if (b.mode == kHudHidden || !b.raster) continue;
    if (!beginBlit(8, b.raster, viewportRaster, nullptr, nullptr, 0)) continue;
    if (b.mode == kHudKeyed)
      blitRectKeyed(b.sourceX, b.sourceY, b.x + panel.offsetX, b.y + panel.offsetY, b.width,
                    b.height);
    else
      blitRect(b.sourceX, b.sourceY, b.x + panel.offsetX, b.y + panel.offsetY, b.width, b.height);
    endBlit();
  }
}

void BM_DrawHud(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  const int32_t full = int32_t(state.range(1));
  const bool changed = state.range(2) != 0;
  if (!play().at(width)) {
    state.SkipWithError("the sample level does not load");
    return;
  }
  humansTotal = humansTotal > 0 ? humansTotal : 10;
  double hudTime = 0, copyTime = 0;
  int64_t k = 0;
  for (auto _ : state) {
    if (changed) changeEverything(k);
    k++;
    const auto t0 = Clock::now();
    drawHud(full);
    const auto t1 = Clock::now();
    copyPanels();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    hudTime += seconds(t0, t1);
    copyTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  state.counters["vs_copy"] = copyTime > 0 ? hudTime / copyTime : 0;
  state.counters["pixels"] = double(width) * viewHeight;
}
BENCHMARK(BM_DrawHud)
    ->ArgsProduct({{320, 640}, {1, 0}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (play().ready) {
    releaseplay();
    shutDown();
    std::error_code ignored;
    if (chdir("/") == 0 && !play().directory.empty())
      std::filesystem::remove_all(play().directory, ignored);
  }
  return 0;
}
