#!/usr/bin/env bash
# Installs what is missing, builds, and then runs the program or every test.
#   scripts/setup.sh run    build the game and the sample world's writer in
#                           Release, write the sample world and run the game
#                           there (words after "run" go to the game)
#   scripts/setup.sh test   everything built; unit tests, the same under
#                           ASan+UBSan, bounded fuzz runs side by side; the
#                           benchmarks built (not run)
# KV_JOBS sets the build and test jobs (the cores by default), KV_FUZZ_SECONDS
# each fuzz target's time (20), KV_FUZZ_JOBS the targets run at once (KV_JOBS).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
what=${1:-}
case "$what" in run|test) ;; *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;; esac

jobs=${KV_JOBS:-$(nproc 2>/dev/null || echo 4)}
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-dev libsdl2-dev libavformat-dev libavcodec-dev libavutil-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}

install_missing

if [ "$what" = run ]; then
  # Only the game and the tools that write its world and its demos: the tests and
  # benchmarks wait for the test command.
  configure build/release -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release -j "$jobs" --target lanternfjord kvworldgen kvdemos
  # The game runs in our own sample world, written by kvworldgen (language
  # files included) on first use and again whenever the tool is newer than
  # it; the game keeps its settings file "lantern.ini" there.
  world=$top/build/sampleworld
  worldgen=$top/build/release/tools/kvworldgen
  if [ ! -f "$world/GEOMETRY.KVB" ] || [ "$worldgen" -nt "$world/GEOMETRY.KVB" ]; then
    echo "== writing the sample world into $world"
    "$worldgen" "$world"
  fi
  # Its demos 1 to 4 are recorded by the game itself (kvdemos), afresh
  # whenever the program, the recorder or the world is newer than them.
  game=$top/build/release/shell/lanternfjord
  recorder=$top/build/release/tools/kvdemos
  demo=$world/demo04.sav
  if [ ! -f "$demo" ] || [ "$game" -nt "$demo" ] || [ "$recorder" -nt "$demo" ] ||
     [ "$world/GEOMETRY.KVB" -nt "$demo" ]; then
    echo "== recording the sample world's demos"
    "$recorder" "$world"
  fi
  cd "$world"
  exec "$game" "${@:2}"
fi

# Sanitizers stop at the first report; leaks count as failures.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== release build (tests and benchmarks)"
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== fuzz targets (clang, libFuzzer)"
configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_TESTS=OFF \
  -DKV_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs"
fuzz_seconds=${KV_FUZZ_SECONDS:-20}
fuzz_jobs=${KV_FUZZ_JOBS:-$jobs}
# One line per target: the target, and the kind of seeds tools/kvseeds
# writes for it.
fuzz_targets="
chunk_fuzz        chunks
image_fuzz        images
readchunk_fuzz    models
language_fuzz     languages
settings_fuzz     settings
movie_fuzz        movies
script_fuzz       scripts
transport_fuzz    datagrams
picture_fuzz      pictures
demo_fuzz         demos
leveldesc_fuzz    levels
datafile_fuzz     datafiles
sample_fuzz       samples
actors_fuzz       actors
highscore_fuzz    highscores
bolt_fuzz         bolts
netmessages_fuzz  netmessages
snapshot_fuzz     snapshots
draw_fuzz         drawings
tracker_fuzz      trackers
maps_fuzz         maps
"
# Each target runs for its bounded time on a core of its own, as many at
# once as there are cores, so the run takes about as long however many
# readers there are; each one's report goes to its own log, shown in the
# table's order when all are done.
logs=build/fuzz/logs
rm -rf "$logs"; mkdir -p "$logs"
fuzz_one() {  # target, kind
  local target=$1 kind=$2
  local seeds=build/fuzz/seeds/$target corpus=build/fuzz/corpus/$target
  rm -rf "$seeds"; mkdir -p "$seeds" "$corpus"
  build/release/tools/kvseeds "$kind" "$seeds" || return 1
  build/fuzz/fuzz/$target -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$seeds"
}
names=()
while read -r target kind; do
  [ -n "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
  echo "-- $target for ${fuzz_seconds}s"
  ( fuzz_one "$target" "$kind" >"$logs/$target.log" 2>&1; echo $? >"$logs/$target.rc" ) &
  names+=("$target")
done <<<"$fuzz_targets"
wait
failed=()
for target in "${names[@]}"; do
  echo "-- $target"
  tail -n 12 "$logs/$target.log"
  [ "$(cat "$logs/$target.rc" 2>/dev/null)" = 0 ] || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]} (their logs are in $logs)" >&2
  exit 1
fi

echo "== unit tests (release)"
ctest --test-dir build/release -j "$jobs" --output-on-failure
