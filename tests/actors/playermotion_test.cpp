// The vehicle's motion: the ground step's substeps and contacts, driving,
// water, flight with its drag, steering and height limits, the seam of the
// world and the exit flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/headless.h"
#include "platform/system.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "tests/actors/player_fixture.h"

namespace {

using MotionTest = PlayerTest;

// Compares the whole generator state, the words as well as both positions, so two copies that
// started alike match here only after the same number of draws.
bool sameGenerator(const BsdRandomState& a, const BsdRandomState& b) {
  return std::memcmp(a.words, b.words, sizeof a.words) == 0 && a.front == b.front &&
         a.rear == b.rear;
}

// ---------------------------------------------------------------------------
// The ground step
// ---------------------------------------------------------------------------

TEST_F(MotionTest, AVehicleRestingFlatTouchesWithAllFourWheelsAndDoesNotBounce) {
  // The wheels hang 0.03 below the centre, so this height puts them just on the ground at y = 0.
  place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround);
  for (int32_t k = 0; k < 100; k++) {
    frameDelta = 1.0f;
    // Each wheel slot has one bit in the result, so 15 (1 + 2 + 4 + 8) means that all four touch.
    ASSERT_EQ(stepGroundVehicle(player()), 15) << k;
    EXPECT_NEAR(position().y, 0.03f, 0.0025f) << k;
  }
  // The contacts settle it with no more than a tremble.
  EXPECT_LT(lengthOf(vehicle().velocity), 1e-3);
  EXPECT_NEAR(position().x, 10.5f, 0.01f);
  EXPECT_NEAR(position().z, 10.5f, 0.01f);
  EXPECT_GT(up().y, 0.9999f);
  EXPECT_NEAR(heading(), 0.0, 0.5);
}

TEST_F(MotionTest, EverySubstepDrawsOneNumberAndAShortFrameRunsNone) {
  // The counts fit the frame time divided by 0.12 and rounded down: 0.119 gives none, 0.125 gives
  // one, and 8.0 / 0.12 = 66.7 gives 66, where steps of an eighth would give 64.
  struct Case {
    float dt;
    int32_t substeps;
  } cases[] = {{0.05f, 0}, {0.11f, 0}, {0.119f, 0}, {0.125f, 1}, {0.25f, 2},
               {0.5f, 4},  {1.0f, 8},  {2.0f, 16},  {8.0f, 66}};
  for (const Case& c : cases) {
    // A height of 2 keeps the wheels clear of the ground in every case; the longest, 8.0 in 66
    // substeps, falls by about 0.66.
    place(10.5f, 2.0f, 10.5f, 0.0f, kPlayerGround);
    vehicle().velocity = KvV3d{0.01f, 0.0f, 0.02f};
    const KvV3d before = position();
    const BsdRandomState generator = bsdRandomState;
    frameDelta = c.dt;
    const int32_t wheels = stepGroundVehicle(player());
    const BsdRandomState after = bsdRandomState;
    // Rewinds to the state saved before the step and draws once for each expected substep. Ending
    // in the same state as the step did shows how many numbers it took.
    bsdRandomState = generator;
    for (int32_t k = 0; k < c.substeps; k++) bsdRandom();
    EXPECT_TRUE(sameGenerator(bsdRandomState, after)) << c.dt;
    if (c.substeps == 0) {
      // Neither falls nor moves.
      EXPECT_EQ(wheels, 0) << c.dt;
      // Compared byte by byte, because a frame too short for a substep must leave the position
      // untouched, not merely close to where it was.
      EXPECT_EQ(std::memcmp(&before, &player()->frame->m[3][0], sizeof before), 0) << c.dt;
      EXPECT_EQ(vehicle().velocity.y, 0.0f) << c.dt;
      EXPECT_EQ(vehicle().velocity.z, 0.02f) << c.dt;
    } else {
      // n substeps of h = dt / n in free fall: the velocity falls by g h a
      // substep, g dt in all, and the height by g h^2 (1 + 2 + ... + n);
      // across, the vehicle goes its velocity times dt.
      const double n = c.substeps, h = c.dt / n, g = 0.0204375;
      // The sum starts at 1 because each substep adds gravity to the velocity before it moves the
      // vehicle. For a frame of 1, n = 8 and h = 0.125, so the drop is 0.0204375 x 0.015625 x 36,
      // about 0.0115.
      EXPECT_NEAR(vehicle().velocity.y, -g * c.dt, 1e-7) << c.dt;
      EXPECT_NEAR(position().y, 2.0 - g * h * h * n * (n + 1.0) / 2.0, 2e-6) << c.dt;
      EXPECT_NEAR(position().x, 10.5 + 0.01 * c.dt, 1e-5) << c.dt;
      EXPECT_NEAR(position().z, 10.5 + 0.02 * c.dt, 1e-5) << c.dt;
      EXPECT_EQ(wheels, 0) << c.dt;
    }
  }
}

TEST_F(MotionTest, TheDrawOfASubstepDecidesTheSlotOfEachWheel) {
  // Tipped to the right and nose down, so that only the front-right wheel
  // reaches the ground; its slot, and so its bit, is (r + 1) mod 4.
  std::set<int32_t> seen;
  // Tries seeds until all four slots have turned up. The limit of 59 seeds ends the loop if some
  // slot never does, and the size check after it then fails.
  for (uint32_t seed = 1; seed < 60 && seen.size() < 4; seed++) {
    place(10.5f, 0.0f, 10.5f, 0.0f, kPlayerGround);
    KvRotateMatrix(player()->frame, 0.0f, 0.0f, 1.0f, -10.0f, kKvCombinePre);
    KvRotateMatrix(player()->frame, 1.0f, 0.0f, 0.0f, 10.0f, kKvCombinePre);
    const KvV3d right = frameRow(player()->frame, 0), u = up(), a = at();
    // The height of the front-right wheel relative to the centre: its offsets of 0.03 down, 0.14
    // ahead and 0.085 to the right, each times the vertical part of its axis. With both tilts at
    // 10 degrees it lies about 0.068 below.
    const double frontRight = -0.03 * u.y + 0.14 * a.y + 0.085 * right.y;
    KvV3d c = position();
    // Sets the centre so that this wheel ends 0.0005 under the ground. The other three stay above
    // it, so at most one bit can be set.
    c.y = float(-frontRight - 0.0005);
    setObjectPosition(player(), c);
    vehicle().velocity = KvV3d{0, 0, 0};
    vehicle().spin = KvV3d{0, 0, 0};

    bsdSrandom(seed);
    // Looks at the number the step is going to draw, then puts the generator back so that the step
    // draws the same one.
    const BsdRandomState generator = bsdRandomState;
    const uint32_t r = uint32_t(bsdRandom());
    bsdRandomState = generator;
    frameDelta = 0.125f;
    // A frame of 0.125 runs a single substep, so one draw decides the result. With r = 6 the slot
    // is 7 mod 4 = 3 and the step returns 8.
    EXPECT_EQ(stepGroundVehicle(player()), 1 << ((r + 1) % 4)) << seed;
    seen.insert(int32_t((r + 1) % 4));
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(MotionTest, UpsideDownAndAtRestTheVehicleKicksItselfBackOver) {
  place(10.5f, 0.09f, 10.5f, 0.0f, kPlayerGround);
  // Half a turn about the vehicle's own nose axis, which leaves the heading as it was and points
  // the up row down.
  KvRotateMatrix(player()->frame, 0.0f, 0.0f, 1.0f, 180.0f, kKvCombinePre);
  ASSERT_LT(up().y, -0.99f);
  int32_t k = 0;
  // The limit of 200 frames turns a vehicle that never rights itself into a failed check instead
  // of an endless loop.
  while (up().y < 0.0f && k < 200) {
    frame();
    k++;
  }
  EXPECT_LT(k, 200) << "still upside down";
  EXPECT_GT(k, 1) << "a single kick does not turn it";
}

TEST_F(MotionTest, TheLandingSoundsWhenTheChangeBeatsTheSubstepsTime) {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  // The sound must be open before the emitters are used. The effects volume is saved below and put
  // back at the end, since it is a global that outlives this test.
  ASSERT_NE(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  soundEnabled = 1;
  const int32_t volume = effectsVolume;
  effectsVolume = 100;
  struct Case {
    const char* what;
    float height, fall;
    bool sounds;
  } cases[] = {
      // A change of about 0.01: 15 times it beats 0.125 x 0.5 (a frame of 1
      // in 8 substeps), though not the whole frame's 0.5.
      {"a short drop", 0.035f, -0.01f, true},
      {"resting", 0.03f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround);
    frame();  // settled
    // Drops whatever the settling frame may have started, so that an emitter found later can only
    // come from the step under test.
    clearEmitters();
    // The short drop starts with the wheels 0.005 above the ground, near enough to reach it within
    // the single frame.
    setObjectPosition(player(), KvV3d{10.5f, c.height, 10.5f});
    vehicle().velocity = KvV3d{0.0f, c.fall, 0.0f};
    vehicle().spin = KvV3d{0, 0, 0};
    const KvV3d before = vehicle().velocity;
    frameDelta = 1.0f;
    stepGroundVehicle(player());
    const KvV3d after = vehicle().velocity;
    // The strength of the landing is 15 times the length of the change in velocity over the step.
    const double e = lengthOf(differenceOf(after, before)) * 15.0;
    int32_t landing = -1;
    for (int32_t i = 0; i < kSoundEmitterCount; i++)
      if (soundEmitters[i].active && soundEmitters[i].sample == 10) landing = i;
    EXPECT_EQ(landing >= 0, c.sounds) << e;
    if (landing >= 0) {
      // The two bounds pin down which time the threshold uses. A strength between 0.0625 and 0.5
      // sounds when measured against one substep of 0.125, but would stay silent against the whole
      // frame of 1.
      EXPECT_GT(e, 0.0625);
      EXPECT_LT(e, 0.5);
      // The volume is the effects volume times the strength, held at 1 and cut to a whole number:
      // a strength of 0.157 at volume 100 gives 15.
      EXPECT_EQ(soundEmitters[landing].baseVolume, int32_t(effectsVolume * std::min(e, 1.0)));
    }
  }
  clearEmitters();
  soundEnabled = 0;
  effectsVolume = volume;
  closeSound();
}

// ---------------------------------------------------------------------------
// Driving
// ---------------------------------------------------------------------------

TEST_F(MotionTest, DrivingForwardOnTheFlatStaysOnTheHeadingAndBelowTheTopSpeed) {
  // Frames times frame time is 40 in each case, so all of them drive for equally long. At the
  // speeds allowed below that is under 3 cells, which keeps the path from 20.5 well away from the
  // seam.
  struct Case {
    float heading;
    float dt;
    int32_t frames;
  } cases[] = {{0.0f, 1.0f, 40}, {90.0f, 1.0f, 40}, {-135.0f, 0.5f, 80}, {30.0f, 2.0f, 20}};
  for (const Case& c : cases) {
    place(20.5f, 0.03f, 20.5f, c.heading, kPlayerGround);
    // The cases share one vehicle, so the speed left from the case before must be cleared.
    vehicle().velocity = KvV3d{0, 0, 0};
    vehicle().thrustInput = 1;
    const KvV3d start = position();
    double travelled = 0.0;
    for (int32_t k = 0; k < c.frames; k++) {
      frame(c.dt);
      travelled += player()->speed * c.dt;
      // The thrust fades as the top speed nears; the last push of a long
      // frame, and the tracks' grip on a trembling hull, carry it a little
      // past.
      ASSERT_LE(player()->speed, 0.0525 + 0.01 * c.dt) << c.heading << " frame " << k;
    }
    EXPECT_NEAR(heading(), c.heading, 0.1) << c.heading;
    EXPECT_NEAR(position().y, 0.03f, 0.0025f) << c.heading;
    EXPECT_GT(player()->speed, 0.045f) << c.heading;
    // The way it went is the way it faced.
    const double dx = double(position().x) - start.x, dz = double(position().z) - start.z;
    const double distance = std::sqrt(dx * dx + dz * dz);
    // Headings are measured from +z towards +x, hence atan2(dx, dz) with x first: going along +x
    // gives 90.
    EXPECT_NEAR(std::atan2(dx, dz) * 180.0 / 3.14159265358979323846, c.heading, 0.1) << c.heading;
    // The straight line from start to end is compared with the sum of the reported speeds. The
    // margin of 15 percent is there because the speed is sampled once a frame while the vehicle
    // accelerates.
    EXPECT_NEAR(distance, travelled, travelled * 0.15) << c.heading;
    EXPECT_EQ(vehicle().throttle, vehicle().throttleMax) << c.heading;
  }
}

TEST_F(MotionTest, SteeringOnLandTurnsFiveDegreesAUnitAtFullInput) {
  // The rate goes with the square of the input, keeping its sign: half input turns 5 x 0.25 = 1.25
  // degrees a unit, so 10 degrees in 8 units. A positive input turns towards -x, which is why the
  // angles have the opposite sign.
  struct Case {
    float input;
    float dt;
    int32_t frames;
    double turned;  // degrees, positive towards +x
  } cases[] = {
      {1.0f, 1.0f, 10, -50.0}, {-1.0f, 1.0f, 10, 50.0}, {0.5f, 1.0f, 8, -10.0},
      {1.0f, 0.5f, 12, -30.0}, {-1.0f, 2.0f, 4, 40.0},
  };
  for (const Case& c : cases) {
    place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
    vehicle().velocity = KvV3d{0, 0, 0};
    frame(c.dt);  // settle on the wheels
    // Set only after the settling frame, so that every frame counted below turns with the wheels
    // already on the ground.
    vehicle().turnInput = c.input;
    for (int32_t k = 0; k < c.frames; k++) frame(c.dt);
    EXPECT_NEAR(heading(), c.turned, 0.05) << c.input << " at " << c.dt;
  }
}

TEST_F(MotionTest, OnIceTheWheelsGripAQuarterAsHard) {
  // Level 0 is ordinary ground and level 15 is ice. The vehicle is given the same speed on both
  // and no thrust is set, so the distance it rolls in 20 frames measures the grip.
  double distance[2];
  const int32_t levels[2] = {0, 15};
  for (int32_t i = 0; i < 2; i++) {
    currentLevel = levels[i];
    place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
    frame();
    vehicle().velocity = KvV3d{0.0f, 0.0f, 0.04f};
    for (int32_t k = 0; k < 20; k++) frame();
    distance[i] = double(position().z) - 20.5;
  }
  EXPECT_GT(distance[1], distance[0] * 1.5);
}

// A texture whose user word names the slot of the four dust colours.
KvTexture* groundTexture(int32_t slot, int32_t first) {
  // Returns null if the raster or the texture cannot be made, and then leaves the colour table
  // alone. Otherwise the caller has to destroy the texture.
  KvRaster* raster = KvCreateDeviceRaster(128, 128);
  KvTexture* texture = raster ? KvCreateTexture(raster) : nullptr;
  if (!texture) return nullptr;
  // The slot number itself is stored in the user pointer; it is not an address and must not be
  // dereferenced.
  KvSetTextureUserData(texture, reinterpret_cast<void*>(intptr_t(slot)));
  for (int32_t c = 0; c < 4; c++) terrainMapColours[slot][c] = first + c;
  return texture;
}

TEST_F(MotionTest, TheTracksLayDustInTheColoursOfTheGroundOfThePlayersCell) {
  KvTexture* own = groundTexture(5, 11);  // colours 11, 12, 13, 14
  KvTexture* other = groundTexture(6, 21);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  // The cells around get the other texture, with colours from 21 up, so a lookup in the wrong cell
  // shows in the colours. The own texture has to be set after this fill, which covers cell (20,
  // 20) too.
  for (int32_t z = 16; z < 26; z++)
    for (int32_t x = 16; x < 26; x++) worldGrid[z][x].texture = other;
  worldGrid[20][20].texture = own;

  // Linked into cell (20, 20) but already over (21, 20): the dust takes the
  // colours of the cell it is linked to.
  place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
  ASSERT_EQ(player()->cell, worldCellAt(20, 20));
  // Moves the vehicle without linking it to the new cell, which is what sets its position and its
  // cell apart.
  setObjectPosition(player(), KvV3d{21.5f, 0.03f, 20.5f});
  player()->speed = 0.05f;
  vehicle().trackPhase = 0.45f;  // 0.5 after the drive: 0.5 + 0.05 x 40 rows, so 2
  playerShared.dustCorner = KvV3d{20.25f, 0.01f, 20.25f};
  frameDelta = 1.0f;
  // The pool has to be empty, since the checks below expect the new particles at indices 0 to 15
  // in the order they were laid.
  ASSERT_EQ(countParticles(particlePool.mask), 0);
  driveGroundVehicle(player());
  ASSERT_EQ(countParticles(vehicle().particles), 16);

  // Row 1 at the corner, row 0 a fortieth behind; in each, from the left
  // track's edge inwards, one particle on each track, colour (row + k) mod 4
  // for k = 3 down to 0.
  const int32_t colours[16] = {11, 11, 14, 14, 13, 13, 12, 12, 14, 14, 13, 13, 12, 12, 11, 11};
  // Even j is the left track and odd j the right one, 0.1275 further on. For j = 13 the row is 0
  // and the step 2, so x = 20.25 + 0.1275 + 0.02125, z = 20.225 and the colour is entry 1, that is
  // 12.
  for (int32_t j = 0; j < 16; j++) {
    const int32_t step = (j % 8) / 2;
    const double x = 20.25 + (j % 2 ? 0.1275 : 0.0) + 0.010625 * step;
    const double z = j < 8 ? 20.25 : 20.225;
    // The vertex of a particle has an index one higher than the particle itself.
    const KvV3d* p = KvGetVertexPositionPointer(particlePool.clump, j + 1);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->x, x, 1e-5) << j;
    EXPECT_NEAR(p->y, 0.01, 1e-7) << j;
    EXPECT_NEAR(p->z, z, 1e-5) << j;
    const Particle& q = particlePool.particles[j];
    EXPECT_EQ(q.colour, uint32_t(colours[j])) << j;
    // Rising slowly, for one to three units.
    EXPECT_EQ(q.velocity.x, 0.0f);
    EXPECT_GE(q.velocity.y, 0.01f);
    EXPECT_LT(q.velocity.y, 0.015f);
    EXPECT_GE(q.life, 1.0f);
    EXPECT_LT(q.life, 3.0f);
  }

  // Bare ground without a texture raises none.
  releaseParticles(vehicle().particles);
  // Speed and phase would still make two rows here, so the count of zero can only come from the
  // missing texture.
  worldGrid[20][20].texture = nullptr;
  driveGroundVehicle(player());
  EXPECT_EQ(countParticles(vehicle().particles), 0);
  KvDestroyTexture(own);
  KvDestroyTexture(other);
}

TEST_F(MotionTest, TheRowsOfDustCountTheFractionOfThePhaseWhicheverWayItTurned) {
  KvTexture* texture = groundTexture(5, 11);
  ASSERT_NE(texture, nullptr);
  worldGrid[20][20].texture = texture;
  // The rows are the whole part of the phase's fraction plus 40 times the speed. The fraction is
  // measured up from the next lower whole number: -0.9 gives 0.1 + 0.8 and no row, where dropping
  // the sign would give 0.9 + 0.8 and one.
  struct Case {
    float phase;  // before the drive adds the speed
    float speed;
    int32_t rows;
  } cases[] = {
      {0.28f, 0.02f, 1},   // 0.3 + 0.8
      {1.68f, 0.02f, 1},   // 0.7 + 0.8
      {-0.52f, 0.02f, 1},  // -0.5 lies 0.5 above -1: 0.5 + 0.8
      {-0.12f, 0.02f, 1},  // 0.9 + 0.8
      {-0.92f, 0.02f, 0},  // 0.1 + 0.8
      {0.45f, 0.05f, 2},   // 0.5 + 2.0
      {-2.25f, 0.05f, 2},  // -2.2: 0.8 + 2.0
      {0.65f, 0.06f, 3},   // 0.71 + 2.4
  };
  for (const Case& c : cases) {
    place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
    player()->speed = c.speed;
    vehicle().trackPhase = c.phase;
    frameDelta = 1.0f;
    driveGroundVehicle(player());
    EXPECT_EQ(countParticles(vehicle().particles), 8 * c.rows) << c.phase;
    // Frees the particles so that the next case counts only its own.
    releaseParticles(vehicle().particles);
  }
  KvDestroyTexture(texture);
}

TEST_F(MotionTest, DustRisesThenFallsAndSettlesWithinThreeUnits) {
  KvTexture* texture = groundTexture(5, 11);
  ASSERT_NE(texture, nullptr);
  for (int32_t z = 16; z < 26; z++)
    for (int32_t x = 16; x < 26; x++) worldGrid[z][x].texture = texture;
  place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
  vehicle().thrustInput = 1;
  frames(10);
  ASSERT_GT(countParticles(vehicle().particles), 0);
  // The particle of index 0, from its spawn on.
  releaseParticles(vehicle().particles);
  // With the vehicle already moving and its particles just released, this frame lays fresh dust,
  // and the first particle takes index 0.
  frame();
  ASSERT_TRUE(vehicle().particles[0] & 1u);
  // Copied by value, since the vertex behind the pointer moves with the next frame.
  const KvV3d start = *KvGetVertexPositionPointer(particlePool.clump, 1);
  const float rise = particlePool.particles[0].velocity.y;
  // Thrust, phase, speed and velocity are all cleared, so that the next frame lays no row that
  // could take index 0 over.
  vehicle().thrustInput = 0;
  vehicle().trackPhase = 0.0f;
  player()->speed = 0.0f;
  vehicle().velocity = KvV3d{0, 0, 0};
  frame();
  // A life can be as short as one unit, so the particle may already be gone after this frame and
  // is checked only if it is still there.
  if (vehicle().particles[0] & 1u) {
    const KvV3d after = *KvGetVertexPositionPointer(particlePool.clump, 1);
    // The particle moves by the velocity it had at the start of the frame, and only then loses
    // speed to gravity. That loss is an eighth of the 0.0204375 the vehicle falls with.
    EXPECT_NEAR(after.y, start.y + rise, 1e-6);
    EXPECT_NEAR(particlePool.particles[0].velocity.y, rise - 0.0025546874, 1e-8);
  }
  // Standing still lays none; what was laid is gone within three units.
  frames(3);
  EXPECT_EQ(countParticles(vehicle().particles), 0);
  EXPECT_EQ(countParticles(particlePool.mask), 0);
  KvDestroyTexture(texture);
}

TEST_F(MotionTest, OnFlatWaterTheVehicleFloatsSteersSlowerAndLeavesOnLand) {
  flood(8, 8, 14, 14);
  ASSERT_TRUE(worldGrid[10][10].edgeFlags & kCellSunken);
  place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround);
  // The vehicle is placed in the ground state; it takes a frame for it to notice the water and set
  // the flag.
  frame();
  // The velocity given next has a strong upward part to show that the surface holds the vehicle
  // anyway: the height ends at exactly 0, the vertical speed is dropped, and the speed across is
  // halved.
  ASSERT_EQ(vehicle().onWater, 1);
  // Afloat the step reports every wheel down and holds the surface.
  vehicle().velocity = KvV3d{0.02f, 0.5f, 0.04f};
  frameDelta = 1.0f;
  EXPECT_EQ(stepGroundVehicle(player()), 15);
  EXPECT_EQ(position().y, 0.0f);
  driveGroundVehicle(player());
  EXPECT_NEAR(vehicle().velocity.x, 0.01f, 1e-7);
  EXPECT_NEAR(vehicle().velocity.z, 0.02f, 1e-7);
  EXPECT_EQ(vehicle().velocity.y, 0.0f);

  vehicle().velocity = KvV3d{0, 0, 0};
  const double before = heading();
  vehicle().turnInput = -1.0f;
  frames(4);
  // Four units at full input turn 10 degrees, 2.5 a unit and so half the rate on land.
  EXPECT_NEAR(heading() - before, 10.0, 1e-3);

  // Driven east, it reaches the shore and drives on.
  vehicle().turnInput = 0.0f;
  // Turns by what is missing to 90, about 80 degrees after the steering above, so that the vehicle
  // faces +x.
  KvRotateMatrix(player()->frame, 0.0f, 1.0f, 0.0f, 90.0f - float(heading()), kKvCombinePre);
  vehicle().thrustInput = 1;
  int32_t k = 0;
  while (vehicle().onWater && k < 400) {
    frame();
    k++;
  }
  EXPECT_EQ(vehicle().onWater, 0);
  EXPECT_GT(position().x, 14.0f);
}

// ---------------------------------------------------------------------------
// Flight
// ---------------------------------------------------------------------------

TEST_F(MotionTest, InTheAirTheVelocityIsDampedAlongTheVehiclesOwnAxes) {
  // Every case lasts 6 units in all, so the same decay must come out however the time is cut into
  // frames.
  struct Case {
    float heading;
    float dt;
    int32_t frames;
  } cases[] = {{0.0f, 1.0f, 6}, {0.0f, 0.5f, 12}, {0.0f, 2.0f, 3}, {60.0f, 1.0f, 6}};
  for (const Case& c : cases) {
    place(30.5f, 2.0f, 30.5f, c.heading, kPlayerAir);
    const KvV3d right = frameRow(player()->frame, 0), a = at();
    // 0.05 sideways, 0.1 up and 0.2 forward.
    vehicle().velocity =
        KvV3d{float(right.x * 0.05 + a.x * 0.2), 0.1f, float(right.z * 0.05 + a.z * 0.2)};
    for (int32_t k = 0; k < c.frames; k++) frame(c.dt);
    const double t = c.dt * c.frames;
    // The factors are per unit of time, not per frame. After 6 units the sideways speed is
    // practically gone, the lift is 0.1 / 64 = 0.0016 and the forward speed still about 0.147.
    const double side = 0.05 * std::pow(0.1, t), lift = 0.1 * std::pow(0.5, t);
    const double ahead = 0.2 * std::pow(0.95, t);
    const KvV3d v = vehicle().velocity;
    EXPECT_NEAR(v.x, right.x * side + a.x * ahead, 2e-6) << c.heading << " " << c.dt;
    EXPECT_NEAR(v.y, lift, 2e-6) << c.heading << " " << c.dt;
    EXPECT_NEAR(v.z, right.z * side + a.z * ahead, 2e-6) << c.heading << " " << c.dt;
    EXPECT_NEAR(heading(), c.heading, 1e-3);
  }
}

TEST_F(MotionTest, AFullTurnInTheAirTurnsFourDegreesAFrameWhateverTheFrameTime) {
  for (float dt : {0.25f, 1.0f, 3.0f}) {
    place(30.5f, 2.0f, 30.5f, 0.0f, kPlayerAir);
    // The turn starts at the value its input leads to, so there is no smoothing at work and each
    // frame turns the full 4 degrees.
    vehicle().turn = 1.0f;
    vehicle().turnInput = 1.0f;
    for (int32_t k = 1; k <= 10; k++) {
      frame(dt);
      EXPECT_NEAR(heading(), -4.0 * k, 1e-3) << dt << " frame " << k;
    }
    // Banked into the turn: the right row rises.
    EXPECT_NEAR(frameRow(player()->frame, 0).y, std::sin(45.0 * 3.14159265358979323846 / 180.0),
                1e-5);
  }
}

TEST_F(MotionTest, TheTurnAndPitchFollowTheirInputsSmoothly) {
  place(30.5f, 2.0f, 30.5f, 0.0f, kPlayerAir);
  vehicle().turnInput = -0.5f;
  vehicle().verticalInput = 1.0f;
  double turn = 0.0, pitch = 0.0, turned = 0.0;
  for (int32_t k = 0; k < 8; k++) {
    frame(1.0f);
    // The turn moves towards the signed square of its input, -0.25 for -0.5, while the pitch heads
    // for 1. The first frame gives a turn of -0.055 and a pitch of 0.095.
    turn = turn * std::exp(-0.25) + (1.0 - std::exp(-0.25)) * -0.25;
    pitch = pitch * std::exp(-0.1) + (1.0 - std::exp(-0.1)) * 1.0;
    // The heading uses the turn already updated in this frame, so the first frame turns by 0.22
    // degrees.
    turned -= 4.0 * turn;
    EXPECT_NEAR(vehicle().turn, turn, 1e-6) << k;
    EXPECT_NEAR(vehicle().pitch, pitch, 1e-6) << k;
  }
  EXPECT_NEAR(heading(), turned, 1e-3);
  // Pitched up by 45 degrees times the pitch: the nose is raised.
  EXPECT_NEAR(at().y, std::sin(pitch * 45.0 * 3.14159265358979323846 / 180.0), 1e-5);
}

TEST_F(MotionTest, ThrustInTheAirActsAlongThePitchedNose) {
  place(30.5f, 1.0f, 30.5f, 0.0f, kPlayerAir);
  vehicle().thrustInput = 1;
  vehicle().verticalInput = 1.0f;  // down on the pointer: the nose comes up
  frames(40);
  // Climbing and moving ahead are both required, since thrust along a nose raised by up to 45
  // degrees has to add to each.
  EXPECT_GT(position().y, 2.0f);
  EXPECT_GT(position().z, 31.0f);
  EXPECT_LT(player()->speed, 0.3f);
  EXPECT_EQ(vehicle().throttle, vehicle().throttleMax);
}

TEST_F(MotionTest, TheAirFormIsHeldBetweenTheGroundAndTheCeiling) {
  // A hill of height 1 under the vehicle's path.
  for (int32_t z = 28; z <= 34; z++)
    for (int32_t x = 28; x <= 34; x++) worldGrid[z][x].height = 1.0f;
  // The velocity is halved first, then moves the vehicle, then the limits apply: 4.95 + 0.15 is
  // cut to 5. The ceiling leaves the climb as it is, while the floor, 0.15 above the ground below,
  // replaces it with 0.005 upwards. Over the hill the floor is therefore at 1.15.
  struct Case {
    const char* what;
    float x, y;
    float climb;  // vertical velocity
    float heightAfter;
    float climbAfter;
  } cases[] = {
      {"under the ceiling", 20.5f, 4.95f, 0.3f, 5.0f, 0.15f},
      {"far above", 20.5f, 7.0f, 0.0f, 5.0f, 0.0f},
      {"below the hover height", 20.5f, 0.1f, -0.05f, 0.15f, 0.005f},
      {"into the hill", 31.5f, 0.5f, -0.05f, 1.15f, 0.005f},
      {"free between them", 20.5f, 2.0f, 0.1f, 2.05f, 0.05f},
  };
  for (const Case& c : cases) {
    place(c.x, c.y, 30.5f, 0.0f, kPlayerAir);
    vehicle().velocity = KvV3d{0.0f, c.climb, 0.0f};
    frame(1.0f);
    EXPECT_NEAR(position().y, c.heightAfter, 1e-6) << c.what;
    EXPECT_NEAR(vehicle().velocity.y, c.climbAfter, 1e-7) << c.what;
    EXPECT_EQ(player()->state, uint32_t(kPlayerAir)) << c.what;
  }
}

TEST_F(MotionTest, AcrossTheSeamOfTheWorldTheVehicleComesRoundTheOtherSide) {
  // The world is 64 cells across. Flying east, 63.95 + 0.1 x 0.95 = 64.045 comes back as 0.045, in
  // column 0; flying west, 0.05 - 0.095 comes back as 63.955, in column 63.
  struct Case {
    const char* what;
    uint32_t state;
    float x, z, heading;
    float speed;
    int32_t frames;
    int32_t column;  // of the cell it is in after
  } cases[] = {
      {"flying east", kPlayerAir, 63.95f, 10.5f, 90.0f, 0.1f, 1, 0},
      {"flying west", kPlayerAir, 0.05f, 10.5f, -90.0f, 0.1f, 1, 63},
      {"driving east", kPlayerGround, 63.8f, 10.5f, 90.0f, 0.04f, 10, 0},
      {"driving west", kPlayerGround, 0.2f, 10.5f, -90.0f, 0.04f, 10, 63},
  };
  for (const Case& c : cases) {
    const float y = c.state == kPlayerAir ? 2.0f : 0.03f;
    place(c.x, y, c.z, c.heading, c.state);
    frame();
    // The nose gives the direction of the velocity, so the same positive speed serves for both
    // east and west.
    const KvV3d a = at();
    vehicle().velocity = KvV3d{a.x * c.speed, 0.0f, a.z * c.speed};
    vehicle().thrustInput = c.state == kPlayerGround ? 1 : 0;
    for (int32_t k = 0; k < c.frames; k++) frame();
    const KvV3d p = position();
    EXPECT_GE(p.x, 0.0f) << c.what;
    EXPECT_LT(p.x, 64.0f) << c.what;
    // The vehicle must also be linked to the cell on the far side, not just have its coordinate
    // wrapped.
    EXPECT_EQ(player()->cell, worldCellAt(c.column, 10)) << c.what;
    EXPECT_NEAR(p.y, y, c.state == kPlayerAir ? 1e-6 : 0.0025) << c.what;
    EXPECT_NEAR(heading(), c.heading, 0.05) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The exit flight
// ---------------------------------------------------------------------------

TEST_F(MotionTest, WithTheNoseStraightUpTheExitFlightKeepsTheHeadingOfTheRightRow) {
  for (float sign : {1.0f, -1.0f}) {
    place(20.5f, 1.0f, 20.5f, 0.0f, kPlayerAir);
    vehicle().endSequence = 1;
    resetPlayerHandling(player());
    // Heading 30 degrees, the nose turned straight up (or down).
    const double h = 30.0 * 3.14159265358979323846 / 180.0;
    // With the nose vertical, the at row has no horizontal part to read a heading from. The right
    // row still holds it, as (cos h, 0, -sin h).
    setFrameRow(player()->frame, 0, KvV3d{float(std::cos(h)), 0.0f, float(-std::sin(h))});
    setFrameRow(player()->frame, 2, KvV3d{0.0f, sign, 0.0f});
    // The up row is the cross product of the nose and the right row, so the three stay a proper
    // rotation for either sign.
    setFrameRow(player()->frame, 1,
                KvV3d{float(-std::sin(h) * sign), 0.0f, float(-std::cos(h) * sign)});
    frame(1.0f);
    EXPECT_NEAR(heading(), 30.0, 1e-3) << sign;
  }
}

TEST_F(MotionTest, TheExitFlightClimbsLevelsOutAndRollsOnceOnItsHeading) {
  place(20.5f, 1.0f, 20.5f, 30.0f, kPlayerAir);
  vehicle().endSequence = 1;
  resetPlayerHandling(player());
  // The pitch and turn that the exit flight starts from after the reset; the loop below follows
  // both on its own and compares them frame by frame.
  double pitch = 0.5, turn = 0.0, height = 1.0;
  for (int32_t k = 1; k <= 50; k++) {
    // The frame poses the vehicle with the values from before it advances them, so the checks of
    // nose and roll need the old ones.
    const double pitchBefore = pitch, turnBefore = turn;
    frame(1.0f);
    // At 15 a frame the turn passes 225 at frame 15 and reaches its limit of 660 at frame 44. The
    // pitch climbs to 1.9 by frame 14 and is back at 0 around frame 33, so 50 frames cover the
    // level end too.
    turn = std::min(turn + 15.0, 660.0);
    pitch = turn < 225.0 ? pitch + 0.1 : std::max(pitch - 0.1, 0.0);
    EXPECT_NEAR(vehicle().turn, turn, 1e-4) << k;
    EXPECT_NEAR(vehicle().pitch, pitch, 1e-5) << k;
    EXPECT_NEAR(heading(), 30.0, 1e-3) << k;
    // The nose at the pitch of the frame's start, the height gained along it.
    EXPECT_NEAR(at().y, pitchBefore / std::sqrt(pitchBefore * pitchBefore + 1.0), 1e-5) << k;
    EXPECT_GT(position().y, height - 1e-6) << k;
    height = position().y;
    // The roll: the up row turns about the nose once, from 300 on.
    const double roll = turnBefore >= 300.0 ? turnBefore - 300.0 : 0.0;
    const KvV3d right = frameRow(player()->frame, 0);
    // The right row of an unrolled vehicle at this heading. Both rows have length 1, so their dot
    // product is the cosine of the roll.
    const KvV3d level{float(std::cos(30.0 * 3.14159265358979323846 / 180.0)), 0.0f,
                      float(-std::sin(30.0 * 3.14159265358979323846 / 180.0))};
    const double cosine =
        double(right.x) * level.x + double(right.y) * level.y + double(right.z) * level.z;
    EXPECT_NEAR(cosine, std::cos(roll * 3.14159265358979323846 / 180.0), 2e-5) << k;
  }
  EXPECT_EQ(vehicle().turn, 660.0f);
  EXPECT_EQ(vehicle().pitch, 0.0f);
  EXPECT_EQ(player()->clumps, playerAirModel());
}

}  // namespace
