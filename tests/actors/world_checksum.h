// A checksum of the whole world: every record of every family that is here
// serialised in memory as a snapshot holds it, with the world's globals and
// cells, and the random generator's state. A demo must give the same value
// after every frame it plays as after the frame it recorded.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "shell/random.h"
#include "tests/actors/player_checksum.h"
#include "world/snapshot.h"

inline uint64_t worldChecksum() {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&bytes, &size);
  if (!memory) return 0;
  const int32_t written = writeSnapshot(memory, 0);
  std::fclose(memory);
  uint64_t h = 0xCBF29CE484222325ull;
  h = checksumMix(h, &written, sizeof written);
  h = checksumMix(h, bytes, size);
  std::free(bytes);
  return checksumMix(h, &bsdRandomState, sizeof bsdRandomState);
}
