// The particle pool: sparks, smoke and dust, single-coloured points of one
// to nine pixels, 256 of them shared by every owner. An owner (a bolt, a
// player's vehicle) keeps the allocation mask of the particles it spawned,
// moves and expires them once a frame and draws them by handing its mask to
// the pool's clump, whose render callback plots them straight into the
// camera's 8-bit raster. The bolt family builds the pool with its first
// record and frees it with its last.
//
// Particle j is bit j mod 32 of word j / 32 of a mask; its position is
// vertex j + 1 of the pool's clump, so that the engine transforms all of
// them when the clump is drawn. Every random draw comes from the one
// generator, in the order given, so spawning is part of the reproducible
// sequence of demos and network games.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"

constexpr int32_t kParticles = 256;
constexpr int32_t kParticleWords = kParticles / 32;

struct Particle {
  KvV3d velocity;   // world units per time unit
  float life;       // time units left
  uint32_t colour;  // device colour; its low byte is the pixel
};

struct ParticlePool {
  Particle particles[kParticles];
  uint32_t mask[kParticleWords];  // the union of every owner's mask
  KvClump* clump;                 // null while the pool is not built
};
extern ParticlePool particlePool;

// The spawning modes.
enum : int32_t {
  kParticleBurst = 0,   // a random velocity, about 6 to 9 units
  kParticleDrift = 1,   // still, each from a point moved a little from the last
  kParticleRising = 2,  // rising slowly, about 1 to 3 units
};

// Builds the clump (256 vertices spanning the world, one triangle, the
// drawer as its render callback) and empties the pool: 1, or 0 when the
// clump cannot be made.
int32_t buildParticlePool();
void freeParticlePool();

// Spawns up to count particles at position in the mode, in the colour;
// stops early when the pool is full. Drift moves position itself.
void spawnParticles(uint32_t* ownerMask, KvV3d* position, int32_t count, int32_t mode,
                    uint32_t colour);
// Frees every particle of the owner's mask and clears the mask.
void releaseParticles(uint32_t* ownerMask);
// Moves and ages the owner's particles by the frame time; fall (already
// times the frame time) is added to each vertical velocity. A particle whose
// life goes below 0 is freed.
void updateFallingParticles(uint32_t* ownerMask, float fall);
// The same, and a particle turns orange below 7 units of life and dark grey
// below 5.
void updateParticles(uint32_t* ownerMask, float fall);
// Draws the owner's particles into the viewport camera's raster.
void drawParticles(uint32_t* ownerMask);

// The drawer's plot: each particle of the mask whose vertex (vertices[j]
// for particle j) lies inside the view is plotted into pixels (rows of
// stride bytes, width x height): one pixel far away, a 2 x 2 block nearer,
// 3 x 3 nearest. Rows 0, 1 and the last two are never written, and blocks
// are cut at the sides.
void plotParticles(const KvVertex* vertices, const uint32_t* mask, uint8_t* pixels, int32_t stride,
                   int32_t width, int32_t height);

// Particles in use by the mask.
int32_t countParticles(const uint32_t* mask);
