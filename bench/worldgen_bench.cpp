// The sample world's whole directory made from nothing (every level's
// terrain, description and briefing, the sets' pictures, models, sounds,
// videos and languages) against writing the same files' bytes, each with one
// write, timed in the same iterations.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/filewriter.h"
#include "tools/sampleworld.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  // A duration of double counts fractional seconds, the unit SetIterationTime expects.
  return std::chrono::duration<double>(b - a).count();
}

// Every file under a directory, by its path below it.
std::vector<std::pair<std::string, std::vector<uint8_t>>> filesUnder(
    const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  // Contents are held in memory, so the timed copy loop reads nothing from the source tree. The
  // order is whatever the directory iterator gives.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The path is kept relative so that it can be joined to another root.
    files.push_back({std::filesystem::relative(entry.path(), root).string(),
                     std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
  }
  return files;
}

void BM_WriteSampleWorld(benchmark::State& state) {
  // The process id keeps simultaneous runs out of each other's directories.
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("kvworldgen-bench-" + std::to_string(::getpid()));
  const std::filesystem::path made = base / "made", copied = base / "copied";
  std::string error;
  // This first making is untimed; it supplies the file list and the byte total.
  if (!writeSampleWorld(made.string(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto files = filesUnder(made);
  size_t bytes = 0;
  for (const auto& [name, content] : files) bytes += content.size();
  double makeTime = 0, writeTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const auto& [name, content] : files)
      if (!writeWholeFile((copied / name).string(), content, error))
        state.SkipWithError(error.c_str());
    const auto t1 = Clock::now();
    // Runs inside the timed part, so its cost counts towards the making.
    forgetSampleWorld();
    if (!writeSampleWorld(made.string(), error)) state.SkipWithError(error.c_str());
    const auto t2 = Clock::now();
    writeTime += seconds(t0, t1);
    makeTime += seconds(t1, t2);
    // Only the making is reported; the copying reaches the counters alone.
    state.SetIterationTime(seconds(t1, t2));
  }
  // The library may call this function repeatedly while choosing an iteration count, so each
  // completed call clears its tree.
  std::filesystem::remove_all(base);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["files"] = double(files.size());
  // Making for 3 s against writing for 1.5 s gives 2; a zero write time gives 0.
  state.counters["vs_writing_the_bytes"] = writeTime > 0 ? makeTime / writeTime : 0;
  state.counters["write_ms"] = 1000.0 * writeTime / double(state.iterations());
}
// With manual time, the two-second minimum is measured on the making, not on the copying.
BENCHMARK(BM_WriteSampleWorld)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
