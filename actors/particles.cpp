// The particle pool: spawning and freeing are bit operations on eight
// words; the drawer writes pixels without the polygon pipeline.
#include "actors/particles.h"

#include <bit>
#include <cstring>

#include "shell/screen.h"
#include "world/grid.h"
#include "world/lighting.h"
#include "world/standins.h"

// Static storage starts zeroed, so the clump is null and spawning and drawing do nothing until
// buildParticlePool succeeds.
ParticlePool particlePool;

namespace {

constexpr float kNear = -32.0f, kFar = 96.0f;  // the clump's box spans the world
// Multiplies the camera depth to choose the block size in plotParticles.
constexpr double kDepthScale = 3.75;
// Rows kept clear at the top and the bottom of the raster.
constexpr int32_t kClearRows = 2;

// The clump's vertex records, 256 in a row from vertex 1: a particle's
// position is the first field of its own. Found once when the pool is
// built; the clump never gains or loses a vertex.
KvVertex* vertexRecords = nullptr;

KvV3d* positionOf(int32_t j) { return vertexRecords ? &vertexRecords[j].position : nullptr; }

// A draw from 0 to 1 maps to -0.01 to 0.01; 0.75 gives 0.005.
float spread() { return float(double(randomUnit()) * 0.02 - 0.01); }

// Calls visit(j) for every particle of the mask, in index order.
template <typename Visit>
void forEachParticle(const uint32_t* mask, Visit visit) {
  for (int32_t w = 0; w < kParticleWords; w++) {
    // The word is copied before its bits are visited, so visit may free the particle it is given
    // without disturbing the walk. Each pass clears the lowest set bit: 1010 in binary visits bit
    // 1, then bit 3.
    uint32_t bits = mask[w];
    while (bits) {
      const int32_t bit = std::countr_zero(bits);
      bits &= bits - 1;
      visit(w * 32 + bit);
    }
  }
}

// Both masks must lose the bit: the pool's so the slot can be reused, the owner's so it stops
// moving and drawing a slot that may pass to another. Particle 70 is bit 6 of word 2.
void freeParticle(uint32_t* ownerMask, int32_t j) {
  const uint32_t bit = 1u << (j % 32);
  particlePool.mask[j / 32] &= ~bit;
  ownerMask[j / 32] &= ~bit;
}

void age(uint32_t* ownerMask, float fall, bool recolour) {
  if (!ownerMask) return;
  const float dt = currentFrameDelta();
  forEachParticle(ownerMask, [&](int32_t j) {
    Particle& q = particlePool.particles[j];
    if (KvV3d* p = positionOf(j)) {
      p->x = float(p->x + double(q.velocity.x) * dt);
      p->y = float(p->y + double(q.velocity.y) * dt);
      p->z = float(p->z + double(q.velocity.z) * dt);
    }
    // Added after the move, so fall first shows in the next frame's position. It is not multiplied
    // by dt here; the caller has done that.
    q.velocity.y = float(double(q.velocity.y) + fall);
    q.life = float(double(q.life) - dt);
    // A life of exactly 0 survives this frame. The return keeps a freed particle from being
    // recoloured.
    if (q.life < 0.0f) {
      freeParticle(ownerMask, j);
      return;
    }
    if (!recolour) return;
    // The lower limit is tested first, since a life below 5 is also below 7. From 7 up the
    // particle keeps its spawning colour.
    if (q.life < 5.0f)
      q.colour = uint32_t(gameColours[kGameGrey25]);
    else if (q.life < 7.0f)
      q.colour = uint32_t(gameColours[kGameAmber]);
  });
}

// The clump's render callback: the mask is its user data.
void drawParticleClump(KvClump* clump) {
  const auto* mask = static_cast<const uint32_t*>(KvGetClumpUserData(clump));
  if (!mask || !viewportCamera) return;
  KvRaster* raster = KvGetCameraRaster(viewportCamera);
  // The plot writes one byte per pixel, so a raster of another depth is left alone.
  if (!raster || KvGetRasterDepth(raster) != 8) return;
  const KvV3d* first = KvGetVertexPositionPointer(clump, 1);
  if (!first) return;
  // A raster on a surface is locked through the display; one with pixels
  // of its own holds them already.
  bool surface = true;
  uint8_t* pixels = lockRaster(raster);
  if (!pixels) {
    surface = false;
    pixels = KvLockRasterPixels(raster);
  }
  if (pixels)
    plotParticles(reinterpret_cast<const KvVertex*>(first), mask, pixels, KvGetRasterStride(raster),
                  KvGetRasterWidth(raster), KvGetRasterHeight(raster));
  // The unlock must match the lock that was used, which is why surface is remembered.
  if (surface)
    unlockRaster(raster, pixels);
  else if (pixels)
    KvUnlockRasterPixels(raster, pixels);
}

}  // namespace

int32_t buildParticlePool() {
  // A second call succeeds at once and leaves live particles untouched.
  if (particlePool.clump) return 1;
  std::memset(particlePool.particles, 0, sizeof particlePool.particles);
  std::memset(particlePool.mask, 0, sizeof particlePool.mask);
  if (!KvBeginModel()) return 0;
  KvClump* clump = nullptr;
  if (KvBeginClump()) {
    KvSetHints(0);
    // The low three bits of k pick a corner of the box: 0 gives (96, 96, 96) and 7 gives (-32,
    // -32, -32). The pattern repeats every eight vertices.
    for (int32_t k = 0; k < kParticles; k++)
      KvAddModelVertex(k & 1 ? kNear : kFar, k & 2 ? kNear : kFar, k & 4 ? kNear : kFar);
    KvAddModelTriangle(1, 2, 3);
    clump = KvEndClump(nullptr);
  }
  KvEndModel();
  if (!clump) return 0;
  // Particles index the vertex records directly, so a clump with any other number of vertices is
  // destroyed and the build fails.
  if (KvGetClumpNumVertices(clump) != kParticles) {
    KvDestroyClump(clump);
    return 0;
  }
  KvSetClumpRenderCallback(clump, drawParticleClump);
  particlePool.clump = clump;
  vertexRecords = reinterpret_cast<KvVertex*>(KvGetVertexPositionPointer(clump, 1));
  return 1;
}

void freeParticlePool() {
  if (particlePool.clump) KvDestroyClump(particlePool.clump);
  particlePool.clump = nullptr;
  vertexRecords = nullptr;
  std::memset(particlePool.mask, 0, sizeof particlePool.mask);
}

void spawnParticles(uint32_t* ownerMask, KvV3d* position, int32_t count, int32_t mode,
                    uint32_t colour) {
  ParticlePool& pool = particlePool;
  if (!pool.clump || !ownerMask || !position) return;
  for (int32_t n = 0; n < count; n++) {
    int32_t w = 0;
    while (w < kParticleWords && pool.mask[w] == ~0u) w++;
    if (w == kParticleWords) return;  // the pool is full
    // Counts the ones below the lowest clear bit: 0111 in binary gives 3. The search above has
    // ruled out a full word, for which the result would be 32 and the shift invalid.
    const int32_t bit = std::countr_one(pool.mask[w]);
    pool.mask[w] |= 1u << bit;
    ownerMask[w] |= 1u << bit;
    const int32_t j = w * 32 + bit;
    Particle& q = pool.particles[j];
    q.velocity = KvV3d{0.0f, 0.0f, 0.0f};
    // A mode without a case keeps zero life and velocity, and expires at the first update with a
    // positive frame time.
    q.life = 0.0f;
    switch (mode) {
      case kParticleBurst:
        q.velocity.x = spread();
        q.velocity.y = spread();
        q.velocity.z = spread();
        q.life = float(double(randomUnit()) * 3.0 + 6.0);
        break;
      case kParticleDrift:
        // The caller's point is moved before it is copied to the vertex, so the offsets add up
        // from particle to particle into a trail.
        position->x = float(position->x + double(spread()));
        position->y = float(position->y + double(spread()));
        position->z = float(position->z + double(spread()));
        q.life = float(double(randomUnit()) * 3.0 + 9.0);
        break;
      case kParticleRising:
        q.velocity.y = float(double(randomUnit()) * 0.005 + 0.01);
        q.life = float(double(randomUnit()) * 2.0 + 1.0);
        break;
      default:
        break;
    }
    if (KvV3d* p = positionOf(j)) *p = *position;
    q.colour = colour;
  }
}

void releaseParticles(uint32_t* ownerMask) {
  if (!ownerMask) return;
  for (int32_t w = 0; w < kParticleWords; w++) {
    // Only the owner's bits are cleared, so particles of other owners in the same word live on.
    particlePool.mask[w] &= ~ownerMask[w];
    ownerMask[w] = 0;
  }
}

void updateFallingParticles(uint32_t* ownerMask, float fall) { age(ownerMask, fall, false); }
void updateParticles(uint32_t* ownerMask, float fall) { age(ownerMask, fall, true); }

void drawParticles(uint32_t* ownerMask) {
  if (!particlePool.clump || !ownerMask || countParticles(ownerMask) == 0) return;
  // One clump serves all owners, so the mask has to be set just before each render for the
  // callback to read.
  KvSetClumpUserData(particlePool.clump, ownerMask);
  KvRenderClump(particlePool.clump);
}

void plotParticles(const KvVertex* vertices, const uint32_t* mask, uint8_t* pixels, int32_t stride,
                   int32_t width, int32_t height) {
  if (!vertices || !mask || !pixels) return;
  forEachParticle(mask, [&](int32_t j) {
    const KvVertex& v = vertices[j];
    if (v.flags & kKvClipMask) return;
    // Screen coordinates are 16.16 fixed point; the shift drops the fraction, so 0x00128000 (18.5)
    // becomes 18.
    const int32_t x = v.screenX >> 16, y = v.screenY >> 16;
    if (y < kClearRows || y >= height - kClearRows) return;
    // Depth 0.2 scales to 0.75 and draws 3 x 3, 0.4 to 1.5 and draws 2 x 2, 0.6 to 2.25 and draws
    // a single pixel.
    const double s = double(v.cameraPosition.z) * kDepthScale;
    int32_t from = -1, to = 1;  // nearest: 3 x 3 around the point
    if (s >= 2.0)
      from = to = 0;
    else if (s > 1.0)
      from = 0;  // 2 x 2 from the point
    const uint8_t colour = uint8_t(particlePool.particles[j].colour & 0xFF);
    for (int32_t dy = from; dy <= to; dy++) {
      const int32_t r = y + dy;
      // Tested again for each row, since a block around a permitted point can still reach into the
      // clear rows.
      if (r < kClearRows || r >= height - kClearRows) continue;
      uint8_t* line = pixels + int64_t(r) * stride;
      for (int32_t dx = from; dx <= to; dx++) {
        const int32_t c = x + dx;
        if (c >= 0 && c < width) line[c] = colour;
      }
    }
  });
}

int32_t countParticles(const uint32_t* mask) {
  if (!mask) return 0;
  int32_t n = 0;
  for (int32_t w = 0; w < kParticleWords; w++) n += std::popcount(mask[w]);
  return n;
}
