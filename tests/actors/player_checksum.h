// A checksum of the player's state (its frame, state, speed, handling
// values, velocity, spin, water mode) and of the random sequence, for the
// recorded input streams that must drive the player the same way in every
// build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/random.h"
#include "world/players.h"

inline uint64_t checksumMix(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

inline uint64_t playerStateChecksum(const PlayerObject& p) {
  uint64_t h = 0xCBF29CE484222325ull;
  h = checksumMix(h, p.object.frame->m, sizeof p.object.frame->m);
  h = checksumMix(h, &p.object.state, sizeof p.object.state);
  h = checksumMix(h, &p.object.speed, sizeof p.object.speed);
  for (const float* f : {&p.pitch, &p.turn, &p.throttle, &p.topSpeed, &p.trackPhase})
    h = checksumMix(h, f, sizeof *f);
  h = checksumMix(h, &p.velocity, sizeof p.velocity);
  h = checksumMix(h, &p.spin, sizeof p.spin);
  h = checksumMix(h, &p.onWater, sizeof p.onWater);
  h = checksumMix(h, bsdRandomState.words, sizeof bsdRandomState.words);
  return h;
}
