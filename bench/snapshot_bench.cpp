// Saving and loading the sample level (level 0 in play, its eight player
// records) as a numbered slot of 192,000 bytes, through the program's own
// start-up on the headless back-ends. Reported time is the save's or the
// load's. In the same iteration, over the same file:
//
//   BM_SaveSnapshot
//     vs_replace   the save over writing its 192,000 bytes the way a save
//                  writes them (a temporary file made durable, then renamed
//                  over the slot)
//     vs_write     the save over a plain write of those bytes (no sync)
//   BM_LoadSnapshot
//     vs_read      the full load (the level loaded again, the world taken
//                  from the file) over reading the file's bytes
//     preview_vs_read  the preview (the whole file read and checked, the
//                  slot's name, thumbnail and level taken) over that read
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "actors/registration.h"
#include "bench/benchplay.h"
#include "platform/headless.h"
#include "platform/hostfile.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "tools/sampleworld.h"
#include "world/levels.h"
#include "world/snapshot.h"

namespace {

using Clock = BenchClock;

bool startLevel() {
  static BenchPlay play;
  if (!play.start("snapshot_bench")) return false;
  if (initPlay(0, kInitPlayBriefing) != kModeLevelReady) return false;
  enterScreenMode(startPlay());
  return saveSnapshot(0) == 1;
}

bool ready() {
  static const bool started = startLevel();
  return started;
}

std::vector<uint8_t> slotBytes() {
  std::vector<uint8_t> bytes(kSlotFileBytes);
  FILE* f = std::fopen("lf00.sav", "rb");
  if (!f) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

bool writeAll(FILE* file, void* context) {
  const auto* bytes = static_cast<const std::vector<uint8_t>*>(context);
  return std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
}

void BM_SaveSnapshot(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the sample level does not start");
    return;
  }
  std::vector<uint8_t> bytes = slotBytes();
  double saveTime = 0, replaceTime = 0, writeTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int32_t saved = saveSnapshot(0);
    const auto t1 = Clock::now();
    hostWriteReplacing("copy.sav", ".new", "wb", writeAll, &bytes);
    const auto t2 = Clock::now();
    FILE* f = std::fopen("plain.sav", "wb");
    if (f) {
      writeAll(f, &bytes);
      std::fclose(f);
    }
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(saved);
    saveTime += seconds(t0, t1);
    replaceTime += seconds(t1, t2);
    writeTime += seconds(t2, t3);
    state.SetIterationTime(seconds(t0, t1));
  }
  state.counters["vs_replace"] = replaceTime > 0 ? saveTime / replaceTime : 0;
  state.counters["vs_write"] = writeTime > 0 ? saveTime / writeTime : 0;
  state.counters["bytes"] = double(bytes.size());
}

void BM_LoadSnapshot(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the sample level does not start");
    return;
  }
  double loadTime = 0, previewTime = 0, readTime = 0;
  std::vector<uint8_t> bytes(kSlotFileBytes);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int32_t loaded = loadSnapshot(0, 0);
    const auto t1 = Clock::now();
    const int32_t previewed = loadSnapshot(0, 1);
    const auto t2 = Clock::now();
    FILE* f = std::fopen("lf00.sav", "rb");
    size_t read = 0;
    if (f) {
      read = std::fread(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(loaded + previewed + int32_t(read));
    loadTime += seconds(t0, t1);
    previewTime += seconds(t1, t2);
    readTime += seconds(t2, t3);
    state.SetIterationTime(seconds(t0, t1));
    enterScreenMode(startPlay());
  }
  state.counters["vs_read"] = readTime > 0 ? loadTime / readTime : 0;
  state.counters["preview_vs_read"] = readTime > 0 ? previewTime / readTime : 0;
}

}  // namespace

BENCHMARK(BM_SaveSnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
