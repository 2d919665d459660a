// The particle pool: spawning in its three modes, a full pool, freeing by
// owner, ageing and the colours of age, the drawer's blocks by depth and
// its edges, and the vehicle's dust as the view draws it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "actors/particles.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/player_fixture.h"
#include "world/camerarig.h"
#include "world/lighting.h"

namespace {

using ParticleTest = PlayerTest;

double unit(int32_t draw) { return (draw & 0x3FF) / 1024.0; }
KvV3d* vertex(int32_t j) { return KvGetVertexPositionPointer(particlePool.clump, j + 1); }

TEST_F(ParticleTest, ThePoolIsBuiltWithTheBoltsAndItsClumpSpansTheWorld) {
  ASSERT_NE(particlePool.clump, nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(particlePool.clump), 256);
  EXPECT_EQ(KvGetClumpNumPolygons(particlePool.clump), 1);
  // Vertex k has 96 on each axis whose bit of k is clear, -32 where set.
  struct Case {
    int32_t k;
    KvV3d at;
  } cases[] = {{0, {96, 96, 96}},  {1, {-32, 96, 96}},   {2, {96, -32, 96}},
               {4, {96, 96, -32}}, {7, {-32, -32, -32}}, {13, {-32, 96, -32}}};
  for (const Case& c : cases) {
    const KvV3d* p = vertex(c.k);
    EXPECT_EQ(p->x, c.at.x) << c.k;
    EXPECT_EQ(p->y, c.at.y) << c.k;
    EXPECT_EQ(p->z, c.at.z) << c.k;
  }
  EXPECT_EQ(countParticles(particlePool.mask), 0);
}

TEST_F(ParticleTest, EachModeDrawsItsNumbersInOrder) {
  struct Case {
    int32_t mode;
  } cases[] = {{kParticleBurst}, {kParticleDrift}, {kParticleRising}};
  for (const Case& c : cases) {
    uint32_t mask[8] = {};
    KvV3d at{10.0f, 1.0f, 20.0f};
    const BsdRandomState saved = bsdRandomState;
    double u[8];
    for (double& v : u) v = unit(bsdRandom());
    bsdRandomState = saved;
    spawnParticles(mask, &at, 2, c.mode, 77);
    ASSERT_EQ(mask[0], 3u) << "particles 0 and 1";
    const Particle& p0 = particlePool.particles[0];
    const Particle& p1 = particlePool.particles[1];
    EXPECT_EQ(p0.colour, 77u);
    switch (c.mode) {
      case kParticleBurst:
        // x, y, z of the velocity in [-0.01, 0.01), then the life 6..9.
        EXPECT_NEAR(p0.velocity.x, u[0] * 0.02 - 0.01, 1e-8);
        EXPECT_NEAR(p0.velocity.y, u[1] * 0.02 - 0.01, 1e-8);
        EXPECT_NEAR(p0.velocity.z, u[2] * 0.02 - 0.01, 1e-8);
        EXPECT_NEAR(p0.life, u[3] * 3.0 + 6.0, 1e-5);
        EXPECT_NEAR(p1.velocity.x, u[4] * 0.02 - 0.01, 1e-8);
        EXPECT_NEAR(p1.life, u[7] * 3.0 + 6.0, 1e-5);
        EXPECT_EQ(vertex(1)->x, 10.0f);
        break;
      case kParticleDrift: {
        // The point itself moves, and the next particle starts from there.
        EXPECT_EQ(p0.velocity.y, 0.0f);
        EXPECT_NEAR(vertex(0)->x, 10.0 + u[0] * 0.02 - 0.01, 1e-6);
        EXPECT_NEAR(vertex(0)->y, 1.0 + u[1] * 0.02 - 0.01, 1e-6);
        EXPECT_NEAR(vertex(0)->z, 20.0 + u[2] * 0.02 - 0.01, 1e-6);
        EXPECT_NEAR(p0.life, u[3] * 3.0 + 9.0, 1e-5);
        EXPECT_NEAR(vertex(1)->x, 10.0 + (u[0] + u[4]) * 0.02 - 0.02, 1e-6);
        EXPECT_EQ(at.x, vertex(1)->x) << "the caller's point moved too";
        break;
      }
      case kParticleRising:
        EXPECT_EQ(p0.velocity.x, 0.0f);
        EXPECT_NEAR(p0.velocity.y, u[0] * 0.005 + 0.01, 1e-8);
        EXPECT_NEAR(p0.life, u[1] * 2.0 + 1.0, 1e-6);
        EXPECT_NEAR(p1.velocity.y, u[2] * 0.005 + 0.01, 1e-8);
        EXPECT_NEAR(p1.life, u[3] * 2.0 + 1.0, 1e-6);
        break;
    }
    releaseParticles(mask);
  }
}

TEST_F(ParticleTest, AFullPoolSpawnsNothingAndReleaseFreesOnlyTheOwnersOwn) {
  uint32_t a[8] = {}, b[8] = {}, c[8] = {};
  KvV3d at{1, 1, 1};
  spawnParticles(a, &at, 100, kParticleRising, 1);
  spawnParticles(b, &at, 100, kParticleRising, 2);
  spawnParticles(c, &at, 100, kParticleRising, 3);  // only 56 fit
  EXPECT_EQ(countParticles(a), 100);
  EXPECT_EQ(countParticles(b), 100);
  EXPECT_EQ(countParticles(c), 56);
  EXPECT_EQ(countParticles(particlePool.mask), 256);
  EXPECT_EQ(a[0], ~0u);
  EXPECT_EQ(c[6], 0xFFFFFF00u) << "from particle 200";
  EXPECT_EQ(c[7], ~0u);

  // Full: nothing spawns, nothing is drawn from the generator, the point
  // stays where it was.
  uint32_t d[8] = {};
  const BsdRandomState saved = bsdRandomState;
  KvV3d point{5, 5, 5};
  spawnParticles(d, &point, 3, kParticleDrift, 4);
  EXPECT_EQ(countParticles(d), 0);
  EXPECT_EQ(std::memcmp(&saved, &bsdRandomState, sizeof saved), 0);
  EXPECT_EQ(point.x, 5.0f);

  // B goes: exactly its particles are free again, and the next spawn takes
  // the lowest of them.
  const uint32_t b3 = b[3];
  releaseParticles(b);
  EXPECT_EQ(countParticles(b), 0);
  EXPECT_EQ(countParticles(particlePool.mask), 156);
  for (int32_t w = 0; w < 8; w++) EXPECT_EQ(particlePool.mask[w], a[w] | c[w]) << w;
  spawnParticles(d, &point, 1, kParticleRising, 4);
  EXPECT_EQ(d[3], b3 & (~b3 + 1)) << "particle 100";
  releaseParticles(a);
  releaseParticles(c);
  releaseParticles(d);
  EXPECT_EQ(countParticles(particlePool.mask), 0);
}

TEST_F(ParticleTest, APlayerGivesItsDustBackWhenItIsResetOrReleased) {
  uint32_t other[8] = {};
  KvV3d at{3, 0, 3};
  spawnParticles(other, &at, 5, kParticleRising, 1);
  spawnParticles(vehicle(0).particles, &at, 40, kParticleRising, 2);
  ASSERT_EQ(countParticles(particlePool.mask), 45);
  player(0)->reset(player(0));
  EXPECT_EQ(countParticles(vehicle(0).particles), 0);
  EXPECT_EQ(countParticles(particlePool.mask), 5) << "the pool keeps no lost bits";
  spawnParticles(vehicle(1).particles, &at, 10, kParticleRising, 2);
  player(1)->release(player(1));
  EXPECT_EQ(countParticles(particlePool.mask), 5);
  releaseParticles(other);
  initPlayerObject(player(1));
  player(1)->reset(player(1));
}

TEST_F(ParticleTest, AgeingMovesFallsAndFreesBelowZeroAndColoursByAge) {
  gameColours[kGameGrey25] = 33;
  gameColours[kGameAmber] = 44;
  struct Case {
    float life;  // before a frame of 1.0
    bool survives;
    uint32_t colour;  // afterwards, with the colours of age
  } cases[] = {
      {1.0f, true, 33},  // exactly 0 survives the frame
      {0.9f, false, 0},  // below 0 it is freed
      {5.9f, true, 33},  // 4.9: dark grey
      {6.0f, true, 44},  // 5.0: orange
      {7.9f, true, 44},  // 6.9: orange
      {8.0f, true, 9},   // 7.0: as it was
  };
  frameDelta = 1.0f;
  for (bool recolour : {false, true}) {
    for (const Case& c : cases) {
      uint32_t mask[8] = {};
      KvV3d at{2.0f, 1.0f, 3.0f};
      spawnParticles(mask, &at, 1, kParticleBurst, 9);
      Particle& p = particlePool.particles[0];
      p.life = c.life;
      p.velocity = KvV3d{0.01f, 0.02f, -0.01f};
      if (recolour)
        updateParticles(mask, 0.0012773437f);
      else
        updateFallingParticles(mask, -0.0025546874f);
      EXPECT_EQ(mask[0], c.survives ? 1u : 0u) << c.life;
      EXPECT_EQ(particlePool.mask[0] & 1u, c.survives ? 1u : 0u) << c.life;
      if (c.survives) {
        EXPECT_NEAR(vertex(0)->x, 2.01, 1e-6);
        EXPECT_NEAR(vertex(0)->y, 1.02, 1e-6);
        EXPECT_NEAR(vertex(0)->z, 2.99, 1e-6);
        EXPECT_NEAR(p.velocity.y, recolour ? 0.0212773437 : 0.0174453126, 1e-9);
        EXPECT_EQ(p.life, c.life - 1.0f);
        EXPECT_EQ(p.colour, recolour ? c.colour : 9u) << c.life;
      }
      releaseParticles(mask);
    }
  }
}

// ---------------------------------------------------------------------------
// The drawer
// ---------------------------------------------------------------------------

struct Raster16 {
  uint8_t pixels[16 * 16] = {};
  std::set<std::pair<int32_t, int32_t>> written() const {
    std::set<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < 16; y++)
      for (int32_t x = 0; x < 16; x++)
        if (pixels[y * 16 + x]) out.insert({x, y});
    return out;
  }
};

std::set<std::pair<int32_t, int32_t>> block(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  std::set<std::pair<int32_t, int32_t>> out;
  for (int32_t y = y0; y <= y1; y++)
    for (int32_t x = x0; x <= x1; x++) out.insert({x, y});
  return out;
}

TEST_F(ParticleTest, TheDrawerPlotsABlockByDepthAndCutsItAtTheEdges) {
  static KvVertex vertices[kParticles];
  particlePool.particles[5].colour = 0x1234;  // its low byte is the pixel
  struct Case {
    const char* what;
    int32_t x, y;  // whole pixels
    float depth;
    uint8_t flags;
    std::set<std::pair<int32_t, int32_t>> pixels;
  } cases[] = {
      {"far: one pixel", 5, 5, 0.8f, 0, block(5, 5, 5, 5)},
      {"nearer: 2 x 2 from it", 5, 5, 0.4f, 0, block(5, 6, 5, 6)},
      {"nearest: 3 x 3 round it", 5, 5, 0.2f, 0, block(4, 6, 4, 6)},
      {"at the left edge", 0, 8, 0.2f, 0, block(0, 1, 7, 9)},
      {"at the right edge", 15, 8, 0.2f, 0, block(14, 15, 7, 9)},
      {"2 x 2 at the right edge", 15, 8, 0.4f, 0, block(15, 15, 8, 9)},
      {"row 1 is skipped", 5, 1, 0.8f, 0, {}},
      {"row 2 keeps row 1 clear", 5, 2, 0.2f, 0, block(4, 6, 2, 3)},
      {"row 13 keeps row 14 clear", 5, 13, 0.4f, 0, block(5, 6, 13, 13)},
      {"row 14 is skipped", 5, 14, 0.8f, 0, {}},
      {"outside the view", 5, 5, 0.8f, kKvClipLeft, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vertices[5] = KvVertex{};
    vertices[5].screenX = (c.x << 16) + 0xFFFF;  // the whole part counts
    vertices[5].screenY = (c.y << 16) + 0x8000;
    vertices[5].cameraPosition.z = c.depth;
    vertices[5].flags = c.flags;
    uint32_t mask[8] = {1u << 5};
    Raster16 r;
    plotParticles(vertices, mask, r.pixels, 16, 16, 16);
    EXPECT_EQ(r.written(), c.pixels);
    for (uint8_t pixel : r.pixels) EXPECT_TRUE(pixel == 0 || pixel == 0x34) << int(pixel);
  }
  // Only the mask's particles are drawn.
  vertices[5].screenX = 5 << 16;
  vertices[5].screenY = 5 << 16;
  vertices[5].flags = 0;
  vertices[6] = vertices[5];
  vertices[6].screenX = 8 << 16;
  particlePool.particles[6].colour = 9;
  uint32_t mask[8] = {1u << 6};
  Raster16 r;
  plotParticles(vertices, mask, r.pixels, 16, 16, 16);
  EXPECT_EQ(r.written(), block(8, 8, 5, 5));
}

// ---------------------------------------------------------------------------
// The vehicle's dust in the view
// ---------------------------------------------------------------------------

using DustViewTest = ActorPlayTest;

TEST_F(DustViewTest, TheVehiclesDustTrailsBehindItsTracks) {
  bsdSrandom(3);
  gameClock = 100.0;
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  enterScreenMode(startPlay());
  PlayerObject& p = *playerObject(localPlayerIndex);
  for (int32_t k = 0; k < 40 && p.object.state != kPlayerGround; k++) runPlayFrames(1);
  ASSERT_EQ(p.object.state, uint32_t(kPlayerGround));
  // Seen from the chase camera (the arrival took the cockpit, from which
  // the vehicle and its dust are not drawn).
  setViewMode(kViewChase);
  // Driving on, the dust of the tracks lies behind it and the view draws it.
  p.thrustInput = 1;
  runPlayFrames(20, 1.0f);
  EXPECT_GT(countParticles(p.particles), 16);
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0xa00a08fd5faefa59ull, "dust"));
  // Stopped, it settles within three units.
  p.thrustInput = 0;
  p.velocity = KvV3d{0, 0, 0};
  p.trackPhase = 0.0f;
  runPlayFrames(8, 0.5f);
  EXPECT_EQ(countParticles(p.particles), 0);
}

}  // namespace
