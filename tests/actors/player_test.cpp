// The player records: their pool, shared data, reset and release, the
// states and their transitions, the form change, the arrival at a level,
// the kill, the part lists, the paints and the drawing hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/actors/player_fixture.h"
#include "tools/levelwriter.h"
#include "world/leveldesc.h"

namespace {

// ---------------------------------------------------------------------------
// Records and shared data
// ---------------------------------------------------------------------------

TEST_F(PlayerTest, TheEightRecordsArePluggedIntoThePlayers) {
  for (int32_t i = 0; i < int32_t(kPlayerRecords); i++) {
    GameObject* o = playerRecord(i);
    // The pool's record and the player array's entry must be the same object, not two copies,
    // because code reaches it both ways. The loop stops at the first mismatch, as the checks after
    // it would mean nothing.
    ASSERT_EQ(o, player(i)) << i;
    EXPECT_EQ(playerIndexOf(o), i);
    EXPECT_EQ(o->typeCode, kTypePlayer);
    EXPECT_NE(o->frame, nullptr);
    EXPECT_NE(players[i].status, nullptr);
    ASSERT_NE(players[i].link, nullptr);
    for (KvMatrix* m : players[i].link->matrices) EXPECT_NE(m, nullptr);
    EXPECT_EQ(o->setState, setPlayerState);
    EXPECT_EQ(o->think, standInThinkPlayer);
    EXPECT_EQ(o->kill, killPlayer);
    EXPECT_EQ(o->preRender, preRenderPlayer);
    EXPECT_EQ(getObjectState(o), 0u);
  }
  // No object gives -1, so a caller has to test the index before using it on the array.
  EXPECT_EQ(playerIndexOf(nullptr), -1);
  EXPECT_EQ(poolOfType(kTypePlayer)->records, player(0));
}

TEST_F(PlayerTest, TheFirstInitialisationMakesTheShakeMatricesFromThirtyTwoDraws) {
  // The fixture has already initialised the pools, and the matrices are made just when the shared
  // data is first built. Releasing all records first is what makes the next initialisation a first
  // one.
  releaseAllObjects();
  ASSERT_EQ(playerShared.shake[0], nullptr);
  const uint32_t engineRecords = KvCountPoolRecords();
  bsdSrandom(7);
  // The draws the matrices take, in order: u1 and u2 for each.
  const BsdRandomState seeded = bsdRandomState;
  // The test takes the expected draws itself, notes where the sequence then stands and goes back
  // to the seed. The initialisation must use the same draws, and comparing the two end states
  // shows that it took no more and no fewer.
  double u[2 * kShakeMatrices];
  // The low ten bits divided by 1024 give a value from 0 up to, but not including, 1. The tilts
  // are therefore below 4 degrees about x and below 8 degrees about z.
  for (double& v : u) v = (bsdRandom() & 0x3FF) / 1024.0;
  const BsdRandomState afterDraws = bsdRandomState;
  bsdRandomState = seeded;
  initialiseObjectPools();
  EXPECT_EQ(std::memcmp(&bsdRandomState, &afterDraws, sizeof afterDraws), 0) << "only 32 draws";

  // About x by a = 4 u1 degrees, then about z by b = 8 u2: the rows
  // (cos b, sin b, 0), (-cos a sin b, cos a cos b, sin a) and
  // (sin a sin b, -sin a cos b, cos a).
  constexpr double kRadian = 3.14159265358979323846 / 180.0;
  for (int32_t k = 0; k < kShakeMatrices; k++) {
    const double a = 4.0 * u[2 * k] * kRadian, b = 8.0 * u[2 * k + 1] * kRadian;
    const double rows[3][3] = {
        {std::cos(b), std::sin(b), 0.0},
        {-std::cos(a) * std::sin(b), std::cos(a) * std::cos(b), std::sin(a)},
        {std::sin(a) * std::sin(b), -std::sin(a) * std::cos(b), std::cos(a)},
    };
    ASSERT_NE(playerShared.shake[k], nullptr);
    for (int32_t r = 0; r < 3; r++)
      for (int32_t c = 0; c < 3; c++)
        EXPECT_NEAR(playerShared.shake[k]->m[r][c], rows[r][c], 1e-6) << k << " " << r << c;
    // The matrices turn and do not move, so the bottom row has to stay at zero.
    EXPECT_EQ(playerShared.shake[k]->m[3][0], 0.0f);
  }
  EXPECT_EQ(playerShared.shakeIndex, 0);

  // The last release gives every engine record back.
  releaseAllObjects();
  EXPECT_EQ(KvCountPoolRecords(), engineRecords);
  // The pools are set up again because the fixture's `TearDown` goes on to use and release them.
  initialiseObjectPools();
}

TEST_F(PlayerTest, TheSharedDataLivesUntilTheLastRecordIsReleased) {
  ASSERT_NE(playerShared.teamPaint, nullptr);
  for (int32_t i = 0; i < int32_t(kPlayerRecords); i++) {
    // Looked at before each release, so the shared data is seen to survive the first seven
    // releases. The checks after the loop then show that the eighth removed it.
    EXPECT_NE(playerShared.previousFrame, nullptr) << i;
    player(i)->release(player(i));
    EXPECT_EQ(player(i)->typeCode, 0u);
    EXPECT_EQ(players[i].status, nullptr);
    EXPECT_EQ(players[i].link, nullptr);
    EXPECT_EQ(player(i)->frame, nullptr);
  }
  EXPECT_EQ(playerShared.teamPaint, nullptr);
  EXPECT_EQ(playerShared.ownPaint, nullptr);
  EXPECT_EQ(playerShared.darkPaint, nullptr);
  EXPECT_EQ(playerShared.previousFrame, nullptr);
  EXPECT_EQ(playerShared.shake[15], nullptr);
  // A second release of a released record frees nothing twice.
  player(0)->release(player(0));
  initialiseObjectPools();
  resetAllObjects();
}

TEST_F(PlayerTest, ResetGivesEveryRecordItsStartValues) {
  // The reset depends on the kind of game: in a network game weapons 1 and 2 start with 40 rounds,
  // in single play with none.
  for (bool network : {false, true}) {
    networkGame = network ? 1 : 0;
    PlayerObject& p = vehicle(3);
    place(12.5f, 0.03f, 12.5f, 45.0f, kPlayerGround, 3);
    // Gives the fields values that a reset record does not have, so that each check below proves a
    // write, or for `team` and `colour`, that the reset left them alone.
    p.score = 900;
    p.velocity = KvV3d{1, 2, 3};
    p.endSequence = 1;
    p.team = 2;
    p.colour = 6;
    p.status->energy = 0.25f;
    p.status->ammo[4] = 9;
    p.link->sampleCount = 5;
    p.engineSound = 17;
    player(3)->reset(player(3));

    GameObject* o = player(3);
    EXPECT_EQ(o->state, 0u);
    EXPECT_EQ(o->cell, nullptr);
    EXPECT_EQ(objectPosition(o).z, 1.0f);
    EXPECT_EQ(frameRow(o->frame, 2).z, 1.0f);
    EXPECT_EQ(o->radius, 0.085f);
    EXPECT_EQ(o->clumps, playerGroundModel());
    EXPECT_EQ(o->centre.y, 0.06f);
    EXPECT_EQ(o->centre.z, 0.05f);
    EXPECT_EQ(o->parts, static_cast<void*>(playerShared.parts));
    EXPECT_EQ(o->lodScale, 256u);
    EXPECT_EQ(o->scoreValue, 1000u);
    EXPECT_EQ(o->hitPoints, 25.0f);
    EXPECT_EQ(p.pointerButtons, 2u);
    EXPECT_EQ(p.health, 100.0f);
    EXPECT_EQ(p.engineSound, -1);
    EXPECT_EQ(p.score, 0u);
    EXPECT_EQ(p.endSequence, 0u);
    EXPECT_EQ(p.velocity.x, 0.0f);
    // Team and colour outlast a reset, unlike the score, health and status around them. Code that
    // resets a player between lives can rely on both.
    EXPECT_EQ(p.team, 2);
    EXPECT_EQ(p.colour, 6);
    EXPECT_EQ(p.status->energy, 1.0f);
    EXPECT_EQ(p.status->ammo[4], 0);
    EXPECT_EQ(p.status->ammo[1], network ? 40 : 0);
    EXPECT_EQ(p.status->ammo[2], network ? 40 : 0);
    EXPECT_EQ(p.link->sampleCount, 0u);
  }
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

TEST_F(PlayerTest, EachStateTakesItsModelAndHandling) {
  struct Case {
    uint32_t state;
    KvClump** clumps;
    float topSpeed, throttleMax, throttleRate;
  } cases[] = {
      {kPlayerGround, playerGroundModel(), 0.05f, 0.040875f, 0.00340625f},
      {kPlayerMorphToGround, playerMorphModel(), 0.3f, 0.05109375f, 0.0042578125f},
      {kPlayerMorphToAir, playerMorphModel(), 0.05f, 0.040875f, 0.00340625f},
      {kPlayerAir, playerAirModel(), 0.3f, 0.05109375f, 0.0042578125f},
  };
  for (const Case& c : cases) {
    place(12.5f, 0.03f, 12.5f, 0.0f, kPlayerGround);
    PlayerObject& p = vehicle();
    // These marks show which state clears what. The step counter starts again for both morphs, the
    // turn input is cleared on reaching the ground form, and the spin and water mode are cleared
    // on starting into the air.
    p.morphStep = 9;
    p.turnInput = 0.5f;
    p.verticalInput = 0.5f;
    p.spin = KvV3d{0.1f, 0.1f, 0.1f};
    p.onWater = 1;
    // A top speed that no state uses, so a state that forgot to set its own would be noticed.
    p.topSpeed = 9.0f;
    player()->setState(player(), c.state);
    EXPECT_EQ(player()->state, c.state);
    EXPECT_EQ(player()->clumps, c.clumps) << c.state;
    EXPECT_EQ(p.topSpeed, c.topSpeed) << c.state;
    EXPECT_EQ(p.throttleMax, c.throttleMax) << c.state;
    EXPECT_EQ(p.throttleRate, c.throttleRate) << c.state;
    // The handling reaches its ceiling in 12 time units.
    EXPECT_FLOAT_EQ(p.throttleRate * 12.0f, p.throttleMax) << c.state;
    const bool morph = c.state == kPlayerMorphToGround || c.state == kPlayerMorphToAir;
    EXPECT_EQ(p.morphStep, morph ? 0u : 9u) << c.state;
    EXPECT_EQ(p.turnInput, c.state == kPlayerGround ? 0.0f : 0.5f) << c.state;
    EXPECT_EQ(p.onWater, c.state == kPlayerMorphToAir ? 0 : 1) << c.state;
    EXPECT_EQ(p.spin.x, c.state == kPlayerMorphToAir ? 0.0f : 0.1f) << c.state;
    EXPECT_EQ(player()->cell, worldCellAt(12, 12));
  }
}

TEST_F(PlayerTest, ComingIntoPlayLinksTheCellAndLeavingPlayUnlinksIt) {
  // Levels 4 and 5 start the energy drain on arrival. Levels 0 and 6 lie on either side and must
  // not, even though level 6 follows a run in which the drain was on.
  for (int32_t level : {0, 4, 5, 6}) {
    currentLevel = level;
    player()->reset(player());
    setObjectPosition(player(), KvV3d{7.5f, 0.0f, 9.5f});
    player()->setState(player(), kPlayerArriving);
    EXPECT_EQ(player()->cell, worldCellAt(7, 9));
    EXPECT_EQ(vehicle().drainStarted, level == 4 || level == 5 ? 1 : 0) << level;
    EXPECT_EQ(player()->clumps, playerGroundModel());
    player()->setState(player(), kPlayerOut);
    EXPECT_EQ(player()->cell, nullptr);
    // Both ends of the link are checked: the player has no cell and the cell has no object left. A
    // link cleared on one side alone would leave the cell's list pointing at a player out of play.
    EXPECT_EQ(worldCellAt(7, 9)->objects, nullptr);
  }
  // The last level flies in.
  currentLevel = kLastLevel;
  player()->setState(player(), kPlayerArriving);
  EXPECT_EQ(player()->clumps, playerAirModel());
  // Leaving the ground form ends the pick-up mode.
  place(7.5f, 0.03f, 9.5f, 0.0f, kPlayerGround);
  vehicle().pickUpHumans = 1;
  player()->setState(player(), kPlayerMorphToAir);
  EXPECT_EQ(vehicle().pickUpHumans, 0);
}

TEST_F(PlayerTest, TheFormChangeNeedsEnergyForTheAirAndGroundBelowTheLastLevel) {
  struct Case {
    const char* what;
    int32_t level;
    float energy;
    int32_t toForm2;
    int32_t playerIndex;
    int32_t result;
    // The limit for going up is an energy of 0.001, which is still enough, while 0.0009 is not.
    // Going down asks for no energy. For another machine's player the call reports success but
    // leaves the state alone.
    uint32_t state;  // after, from the ground form
  } cases[] = {
      {"up", 0, 1.0f, 0, 0, 1, kPlayerMorphToAir},
      {"up on the least energy", 0, 0.001f, 0, 0, 1, kPlayerMorphToAir},
      {"up with too little", 0, 0.0009f, 0, 0, 0, kPlayerGround},
      {"down", 0, 0.0f, 1, 0, 1, kPlayerMorphToGround},
      {"down on the last level", 18, 1.0f, 1, 0, 0, kPlayerGround},
      {"up on the last level", 18, 1.0f, 0, 0, 1, kPlayerMorphToAir},
      {"another machine's player", 0, 1.0f, 0, 1, 1, kPlayerGround},
  };
  for (const Case& c : cases) {
    currentLevel = c.level;
    place(12.5f, 0.03f, 12.5f, 0.0f, kPlayerGround, c.playerIndex);
    // Set after `place`, which resets the player and so fills the energy up to 1. The other way
    // round each case would run with full energy.
    players[c.playerIndex].status->energy = c.energy;
    EXPECT_EQ(startPlayerTransform(c.toForm2, player(c.playerIndex)), c.result) << c.what;
    EXPECT_EQ(player(c.playerIndex)->state, c.state) << c.what;
  }
}

TEST_F(PlayerTest, TheVehicleTakesOffAndLandsAgainThroughTheMorphs) {
  place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
  frame();
  ASSERT_EQ(startPlayerTransform(0, player()), 1);
  EXPECT_EQ(player()->state, uint32_t(kPlayerMorphToAir));
  // The helper gives up after the stated number of frames instead of looping for ever, so the
  // state has to be checked afterwards to know whether it was reached.
  framesUntil(kPlayerAir, 100);
  ASSERT_EQ(player()->state, uint32_t(kPlayerAir)) << "it rises past the hover height";
  EXPECT_GT(position().y, 0.15f);
  EXPECT_EQ(player()->clumps, playerAirModel());
  // Twenty more frames without any input show that the air form holds its height and does not sink
  // back below 0.15.
  for (int32_t n = 0; n < 20; n++) frame();
  EXPECT_GE(position().y, 0.15f);

  ASSERT_EQ(startPlayerTransform(1, player()), 1);
  EXPECT_EQ(player()->state, uint32_t(kPlayerMorphToGround));
  EXPECT_EQ(player()->clumps, playerMorphModel());
  framesUntil(kPlayerGround, 200);
  EXPECT_EQ(player()->state, uint32_t(kPlayerGround)) << "a wheel touched";
  EXPECT_NEAR(position().y, 0.03f, 0.02f);
}

TEST_F(PlayerTest, TheLocalPlayerArrivesAtTheLevelsStartAndWaitsForTheCamera) {
  LevelText level;
  // Two starts are given, and the local player 0 has to take the first. The heights are set
  // beforehand because the arrival takes its y from the ground, 0.25 here.
  level.starts.push_back(StartText{10.5, 12.5, 90});
  level.starts.push_back(StartText{30.5, 30.5, 0});
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) worldGrid[z][x].height = 0.25f;
  // The level goes through the reader as scrambled text, so the test covers the whole way from the
  // level's lines to the placed player and not just the arrival call.
  const std::vector<uint8_t> bytes = scrambleLevelLines(levelLines(level));
  ASSERT_EQ(readLevelDescriptionText(0, bytes.data(), bytes.size()), 1);

  EXPECT_EQ(player()->state, uint32_t(kPlayerArriving));
  EXPECT_EQ(player()->clumps, playerGroundModel());
  EXPECT_NEAR(position().x, 10.5f, 1e-5);
  EXPECT_NEAR(position().y, 0.25f, 1e-5);
  EXPECT_NEAR(position().z, 12.5f, 1e-5);
  EXPECT_NEAR(heading(), 90.0, 1e-4);
  EXPECT_EQ(player()->cell, worldCellAt(10, 12));

  // No camera near: it waits where it is.
  frames(5);
  EXPECT_EQ(player()->state, uint32_t(kPlayerArriving));
  cameraAt(10.5f, 0.85f, 12.0f);  // 0.6 from it, not nearer
  frames(2);
  EXPECT_EQ(player()->state, uint32_t(kPlayerArriving));
  // Nearer: it morphs into the ground form and, already on the ground,
  // touches down in the same frame or soon after.
  cameraAt(10.5f, 0.65f, 12.2f);
  // The camera is now 0.4 above the player and 0.3 from it along z, so 0.5 away. The next check
  // asks just that the waiting has ended, since the touchdown may come in this same frame.
  frame();
  EXPECT_NE(player()->state, uint32_t(kPlayerArriving));
  framesUntil(kPlayerGround, 50);
  EXPECT_EQ(player()->state, uint32_t(kPlayerGround));
  EXPECT_NEAR(position().x, 10.5f, 0.01f);
  EXPECT_NEAR(position().z, 12.5f, 0.01f);
  EXPECT_NEAR(heading(), 90.0, 0.5);
}

TEST_F(PlayerTest, OnTheLastLevelThePlayerArrivesInTheAir) {
  currentLevel = kLastLevel;
  // Raised ground shows that heights are measured from the ground and not from zero: the air form
  // is expected at 2.0 + 0.15 = 2.15 or higher.
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) worldGrid[z][x].height = 2.0f;
  setObjectPosition(player(), KvV3d{30.5f, 2.0f, 30.5f});
  arrivePlayerAtStart(0, player());
  EXPECT_EQ(player()->clumps, playerAirModel());
  cameraAt(30.5f, 2.1f, 30.2f);
  frame();
  EXPECT_EQ(player()->state, uint32_t(kPlayerMorphToAir));
  framesUntil(kPlayerAir, 100);
  EXPECT_EQ(player()->state, uint32_t(kPlayerAir));
  EXPECT_GE(position().y, 2.15f);
}

TEST_F(PlayerTest, AKilledPlayerWaitsOutItsRespawnTimeAndLeavesPlay) {
  place(12.5f, 0.03f, 12.5f, 0.0f, kPlayerGround);
  // Set before the kill, because the respawn time is worked out from the clock at that moment: 100
  // + 56 = 156.
  gameClock = 100.0;
  killPlayer(player());
  EXPECT_EQ(player()->state, uint32_t(kPlayerDestroyed));
  EXPECT_EQ(player()->clumps, nullptr);
  EXPECT_EQ(vehicle().deathCount, 32);
  EXPECT_EQ(vehicle().respawnTime, 156.0f);
  const KvV3d where = position();
  // After 56 frames of one unit the clock is exactly 156 and the player is still destroyed. The
  // time has to be passed, not just reached, so it leaves play in the next frame, at 157.
  frames(56);
  EXPECT_EQ(player()->state, uint32_t(kPlayerDestroyed));
  // Compares the three floats of the frame's position row bit by bit, so even a tiny drift while
  // waiting would fail.
  EXPECT_EQ(std::memcmp(&where, &player()->frame->m[3][0], sizeof where), 0) << "it does not move";
  frame();
  EXPECT_EQ(player()->state, uint32_t(kPlayerOut));
  EXPECT_EQ(player()->cell, nullptr);
  // Out of play it does nothing at all.
  frames(3);
  EXPECT_EQ(player()->state, uint32_t(kPlayerOut));
}

TEST_F(PlayerTest, TheFastTestAndTheExitFlightsHandling) {
  struct Case {
    uint32_t state;
    float topSpeed;
    int32_t fast;
  } cases[] = {
      {kPlayerGround, 0.05f, 0},
      {kPlayerGround, 0.15f, 1},
      {kPlayerAir, 0.3f, 0},
      {kPlayerAir, 0.45f, 1},
      {kPlayerMorphToGround, 0.3f, 0},
      {kPlayerMorphToAir, 0.15f, 1},
      {kPlayerMorphToGround, 0.376f, 1},
  };
  for (const Case& c : cases) {
    // The state is written directly because `setState` would replace the top speed with the
    // state's own value, and the case needs to choose both.
    player()->state = c.state;
    vehicle().topSpeed = c.topSpeed;
    EXPECT_EQ(isPlayerFast(player()), c.fast) << c.state << " " << c.topSpeed;
  }
  vehicle().turn = 5.0f;
  resetPlayerHandling(player());
  EXPECT_EQ(player()->speed, 0.07f);
  EXPECT_EQ(vehicle().turn, 0.0f);
  EXPECT_EQ(vehicle().pitch, 0.5f);
}

TEST_F(PlayerTest, TheFirstThrustFrameWhileMovingRaisesTheTopSpeed) {
  place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
  frame();
  vehicle().thrustInput = 1;
  frame();
  EXPECT_EQ(vehicle().topSpeed, 0.05f) << "from rest";
  // Letting go for a frame ends the press. Without it the next thrust would count as part of the
  // one begun at rest, and the raise is given just at the first frame of a press.
  vehicle().thrustInput = 0;
  frame();
  EXPECT_EQ(vehicle().throttle, 0.0f);
  // The velocity and the speed are set together so that the vehicle counts as moving, whichever of
  // the two is looked at.
  vehicle().velocity = KvV3d{0.0f, 0.0f, 0.03f};
  player()->speed = 0.03f;
  vehicle().thrustInput = 1;
  frame();
  EXPECT_EQ(vehicle().topSpeed, 0.15f) << "pressed while moving";
  frame();
  EXPECT_EQ(vehicle().topSpeed, 0.15f) << "for the whole press";
}

// ---------------------------------------------------------------------------
// Part lists, paints and drawing
// ---------------------------------------------------------------------------

// A clump of one triangle per tag, in order.
KvClump* taggedClump(const std::vector<int32_t>& tags) {
  KvClump* clump = KvCreateClump(3, int32_t(tags.size()));
  // The points (0, 0), (1, 1) and (2, 4) do not lie on one line, so the triangle has an area. All
  // polygons share these three vertices, as just their tags matter to the tests.
  for (int32_t v = 0; v < 3; v++) KvAddClumpVertex(clump, float(v), float(v * v), 0.5f);
  for (int32_t tag : tags) {
    // Vertex numbers in a clump start at 1, not 0.
    int32_t indices[3] = {1, 2, 3};
    KvSetPolygonTag(KvAddClumpPolygon(clump, 3, indices), tag);
  }
  return clump;
}

TEST_F(PlayerTest, PolygonsFillTheListOfTheirTagsHundredUntilItIsFull) {
  std::vector<int32_t> tags;
  for (int32_t k = 0; k < 35; k++) tags.push_back(100 + k);
  // The edges of the tag ranges. The list is the tag divided by 100, less 1: 399 goes to list 2,
  // while 400 and 499 go to list 3. The tags 500, 99, 700 and -100 belong to no list and must be
  // left out.
  for (int32_t t : {250, 399, 400, 499, 500, 99, 700, -100}) tags.push_back(t);
  KvClump* clump = taggedClump(tags);
  // Collecting fills the free places of a list, so the lists have to be empty for the first
  // polygon to land in place 0.
  std::memset(playerShared.parts, 0, sizeof playerShared.parts);
  KvForAllPolygons(clump, collectPlayerPartPolygon);
  for (int32_t k = 0; k < kPartListLength; k++) {
    ASSERT_NE(playerShared.parts[0][k], nullptr);
    EXPECT_EQ(KvGetPolygonTag(playerShared.parts[0][k]), 100 + k);
  }
  auto tagsOf = [](int32_t list) {
    std::vector<int32_t> out;
    for (KvPolygon* polygon : playerShared.parts[list])
      if (polygon) out.push_back(KvGetPolygonTag(polygon));
    return out;
  };
  EXPECT_EQ(tagsOf(1), std::vector<int32_t>{250});
  EXPECT_EQ(tagsOf(2), std::vector<int32_t>{399});
  EXPECT_EQ(tagsOf(3), (std::vector<int32_t>{400, 499}));
  // Emptied before the clump is destroyed, since the lists hold pointers to its polygons.
  std::memset(playerShared.parts, 0, sizeof playerShared.parts);
  KvDestroyClump(clump);
}

TEST_F(PlayerTest, PaintsGoOnByTagForOnePlayerOrForTheTeams) {
  const std::vector<int32_t> tags = {100, 198, 199, 298, 700, 750, 799, 800};
  KvMaterial* body = KvCreateMaterial();
  playerShared.bodyMaterial = body;
  enum Paint { kKept, kBody, kDark, kTeam, kOwn };
  struct Case {
    bool network;
    Paint paints[8];  // by tag, in the order above
  } cases[] = {
      {false, {kKept, kBody, kBody, kBody, kDark, kDark, kDark, kKept}},
      {true, {kKept, kOwn, kTeam, kOwn, kKept, kKept, kTeam, kKept}},
  };
  for (const Case& c : cases) {
    networkGame = c.network ? 1 : 0;
    KvClump* clump = taggedClump(tags);
    // Notes the materials before painting, so that a polygon expected to be left alone is compared
    // with what it really had.
    std::vector<KvMaterial*> before;
    for (int32_t i = 1; i <= int32_t(tags.size()); i++)
      before.push_back(KvGetPolygonMaterial(KvGetClumpPolygon(clump, i)));
    KvForAllPolygons(clump, paintPlayerPolygon);
    for (int32_t i = 0; i < int32_t(tags.size()); i++) {
      KvPolygon* polygon = KvGetClumpPolygon(clump, i + 1);
      ASSERT_EQ(KvGetPolygonTag(polygon), tags[size_t(i)]);
      // The order has to match the `Paint` enumeration, whose values are used as indices here.
      KvMaterial* const expected[] = {before[size_t(i)], body, playerShared.darkPaint,
                                      playerShared.teamPaint, playerShared.ownPaint};
      EXPECT_EQ(KvGetPolygonMaterial(polygon), expected[c.paints[i]])
          << tags[size_t(i)] << " " << c.network;
    }
    KvDestroyClump(clump);
  }
  // Taken out of the shared data before the material is destroyed, so that no pointer to it is
  // left behind.
  playerShared.bodyMaterial = nullptr;
  KvDestroyMaterial(body);
}

TEST_F(PlayerTest, TheMorphRunsThroughItsKeyFramesOneStepEveryTwoDrawsAndHolds) {
  KvClump* morph = KvCreateClump(kMorphVertices, 1);
  for (int32_t v = 0; v < kMorphVertices; v++) KvAddClumpVertex(morph, 0, 0, 0);
  for (int32_t f = 0; f < kMorphKeyFrames; f++)
    for (int32_t v = 0; v < kMorphVertices; v++) {
      // The table holds three floats a vertex, key frame after key frame. Writing the key frame
      // into x and the vertex number into y lets a drawn vertex tell where it was copied from.
      float* p = playerShared.morphTable + (size_t(f) * kMorphVertices + v) * 3;
      p[0] = float(f);
      p[1] = float(v);
      p[2] = 0.5f;
    }
  playerShared.morphShape = VertexAnimationShape{kMorphKeyFrames, kMorphVertices};
  playerShared.morphModel[0] = playerShared.morphModel[1] = playerShared.morphModel[2] = morph;
  auto drawnKey = [&] {
    KvV3d p;
    // Vertices are numbered from 1, so this is the last one. Its y must be one less than their
    // count, which shows that a draw copies a key frame right to its end.
    KvGetVertexPosition(morph, kMorphVertices, &p);
    EXPECT_EQ(p.y, float(kMorphVertices - 1));
    return int32_t(p.x);
  };
  struct Case {
    uint32_t state;
    std::vector<int32_t> keys;
  } cases[] = {
      {kPlayerMorphToGround, {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0}},
      {kPlayerMorphToAir, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    place(12.5f, 1.0f, 12.5f, 0.0f, c.state);
    std::vector<int32_t> keys;
    for (size_t k = 0; k < c.keys.size(); k++) {
      EXPECT_EQ(preRenderPlayer(player(), 0), 1);
      keys.push_back(drawnKey());
    }
    EXPECT_EQ(keys, c.keys) << c.state;
    // Drawn at the least detail, the morph is left as it is.
    player()->lod = 2;
    // Puts the table's first vertex, with y = 0, on the clump's last. A draw that updated the
    // model would bring y back to the last vertex's number, so a y still at 0 proves that the draw
    // kept its hands off.
    KvSetVertexPositions(morph, &kMorphVertices, playerShared.morphTable,
                         1);  // key 0 on the last vertex
    EXPECT_EQ(preRenderPlayer(player(), 0), 1);
    KvV3d p;
    KvGetVertexPosition(morph, kMorphVertices, &p);
    EXPECT_EQ(p.y, 0.0f);
    player()->lod = 0;
  }
  playerShared.morphModel[0] = playerShared.morphModel[1] = playerShared.morphModel[2] = nullptr;
  playerShared.morphShape = VertexAnimationShape{0, 0};
  KvDestroyClump(morph);
}

TEST_F(PlayerTest, TheTracksShowTheFrameOfTheirPhase) {
  // Four square pictures of 128 stacked in one raster, which the texture then counts as four
  // frames.
  KvRaster* raster = KvCreateDeviceRaster(128, 128 * kTrackFrames);
  ASSERT_NE(raster, nullptr);
  KvTexture* tracks = KvCreateTexture(raster);
  ASSERT_EQ(KvGetTextureNumFrames(tracks), 4);
  playerShared.trackTexture = tracks;
  place(12.5f, 0.03f, 12.5f, 0.0f, kPlayerGround);
  struct Case {
    float phase;
    int32_t frame;
  } cases[] = {{0.0f, 0}, {0.05f, 1}, {0.1f, 2},   {0.149f, 2}, {0.15f, 3},
               {0.2f, 0}, {1.0f, 0},  {-0.05f, 3}, {-0.1f, 2},  {1234.56f, 3}};
  for (const Case& c : cases) {
    vehicle().trackPhase = c.phase;
    preRenderPlayer(player(), 0);
    EXPECT_EQ(tracks->frame, c.frame) << c.phase;
  }
  // Only the ground form moves them.
  player()->setState(player(), kPlayerAir);
  // This phase would give frame 1 for the ground form. The texture stays at 3, left from the last
  // case above.
  vehicle().trackPhase = 0.05f;
  preRenderPlayer(player(), 0);
  EXPECT_EQ(tracks->frame, 3);
  playerShared.trackTexture = nullptr;
  KvDestroyTexture(tracks);
}

TEST_F(PlayerTest, DustIsDrawnOnTheSideOfTheVehicleThatFacesTheCamera) {
  viewCameraAt(12.5f, 1.0f, 20.0f);  // a new camera looks along -z
  KvV3d look;
  KvGetCameraLookAt(camera, &look);
  // The cases below are worked out for this direction, so the test stops if the camera looks
  // elsewhere.
  ASSERT_NEAR(look.z, -1.0f, 1e-6);
  struct Case {
    KvV3d at;
    int32_t before, after;  // draws by the hooks before and after the model
  } cases[] = {
      {{0, 0, 1}, 1, 0},   // facing the camera: the dust lies behind it
      {{0, 0, -1}, 0, 1},  // facing away: the dust lies between
      {{1, 0, 0}, 0, 0},   // exactly square to it: neither
      {{-1, 0, 0}, 0, 0},
  };
  // A draw hands the player's mask to the pool's clump.
  auto drawn = [&] {
    const bool yes = KvGetClumpUserData(particlePool.clump) == vehicle().particles;
    // The mark is removed once it is read, so that the check after the second hook does not see
    // what the first one left.
    KvSetClumpUserData(particlePool.clump, nullptr);
    return yes ? 1 : 0;
  };
  for (const Case& c : cases) {
    place(12.5f, 0.03f, 12.5f, 0.0f, kPlayerGround);
    KvV3d dust{12.5f, 0.05f, 12.4f};
    spawnParticles(vehicle().particles, &dust, 1, kParticleRising, 7);
    // Replaces the at row alone and leaves the rest of the frame as `place` made it, which lets
    // the cases give the exact directions, including those that are exactly square to the view.
    setFrameRow(player()->frame, 2, c.at);
    KvSetClumpUserData(particlePool.clump, nullptr);
    EXPECT_EQ(preRenderPlayer(player(), 0), 1);
    EXPECT_EQ(drawn(), c.before) << c.at.x << " " << c.at.z;
    postRenderPlayer(player());
    EXPECT_EQ(drawn(), c.after) << c.at.x << " " << c.at.z;
  }
}

}  // namespace
