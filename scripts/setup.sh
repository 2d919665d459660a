#!/usr/bin/env bash
# Installs what is missing, builds, and then runs the program or every test.
#   scripts/setup.sh run    build in Release and run the game (in build/run;
#                           words after "run" go to the game)
#   scripts/setup.sh test   unit tests, the same under ASan+UBSan, bounded fuzz
#                           runs, and the benchmarks built (not run)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
what=${1:-}
case "$what" in run|test) ;; *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;; esac

jobs=$(nproc 2>/dev/null || echo 4)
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

configure_build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

install_missing

if [ "$what" = run ]; then
  configure_build build/release -DCMAKE_BUILD_TYPE=Release
  # The game runs in our own sample world, written by kvworldgen (language
  # files included) on first use and again whenever the tool is newer than
  # it; the game keeps its settings file "lantern.ini" there.
  world=$top/build/sampleworld
  worldgen=$top/build/release/tools/kvworldgen
  if [ ! -f "$world/GEOMETRY.KVB" ] || [ "$worldgen" -nt "$world/GEOMETRY.KVB" ]; then
    echo "== writing the sample world into $world"
    "$worldgen" "$world"
  fi
  cd "$world"
  exec "$top/build/release/shell/lanternfjord" "${@:2}"
fi

# Sanitizers stop at the first report; leaks count as failures.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== release build (tests and benchmarks)"
configure_build build/release -DCMAKE_BUILD_TYPE=Release

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_build build/asan -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=OFF
ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== fuzz targets (clang, libFuzzer)"
configure_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_TESTS=OFF \
  -DKV_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fuzz_seconds=${KV_FUZZ_SECONDS:-20}
# target:seed-kind, the kind being what tools/kvseeds writes.
for entry in chunk_fuzz:chunks image_fuzz:images readchunk_fuzz:models \
             language_fuzz:languages settings_fuzz:settings movie_fuzz:movies \
             script_fuzz:scripts transport_fuzz:datagrams picture_fuzz:pictures \
             demo_fuzz:demos leveldesc_fuzz:levels datafile_fuzz:datafiles \
             sample_fuzz:samples actors_fuzz:actors draw_fuzz:drawings; do
  target=${entry%%:*}; kind=${entry#*:}
  seeds=build/fuzz/seeds/$target; corpus=build/fuzz/corpus/$target
  rm -rf "$seeds"; mkdir -p "$seeds" "$corpus"
  build/release/tools/kvseeds "$kind" "$seeds"
  echo "-- $target for ${fuzz_seconds}s"
  build/fuzz/fuzz/$target -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $target failed" >&2; exit 1; }
done

echo "== unit tests (release)"
ctest --test-dir build/release -j "$jobs" --output-on-failure
