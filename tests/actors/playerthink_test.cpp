// The player's think with the real players, bolts and humans, and stub
// records in the buildings' row for the hoops and the volcano (a hoop is a
// plain building of kind 0 with a tube shape, in the level's hoop list):
// the death sequence, the network respawn, energy, the top speed, the
// height limits, the lock, the timed messages, the volcano, the hoop runs
// and the deliveries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "actors/bolt.h"
#include "actors/human.h"
#include "actors/playerthink.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "tests/actors/player_fixture.h"
#include "world/bolts.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/littleendian.h"
#include "world/netmessages.h"
#include "world/play.h"
#include "world/textlines.h"

namespace {

// The object stands first so that a GameObject pointer from the pool can be cast back to its stub,
// as stubSolid does. The box is in world coordinates, while the shape is in the object's own frame
// and is reached through the inverse matrix.
struct BuildingStub {
  GameObject object;
  CollisionShape shape;
  uint32_t touched;
  KvMatrix* inverse;
  KvV3d boxMin, boxMax;
};
// The pool points straight into this vector while a test runs, so it must not be resized between
// SetUp's registration and the moment TearDown puts the real pool back.
std::vector<BuildingStub> buildingRow;
// The buildings' own registration the stubs stand in for: given back before
// the records are released, so the real records' frames go with this
// engine instead of outliving it.
ObjectPool realBuildings;

// Stands in for the buildings' solid query. The pointers it hands out lead into the stub itself,
// so they hold as long as buildingRow does.
int32_t stubSolid(GameObject* o, BuildingSolid* out) {
  // The lock test relabels a stub as a turret, a vehicle or a m7met piece. Such a record then has
  // no solid to offer, just as a record of another family would.
  if (o->typeCode != kTypeBuilding && o->typeCode != kTypeVolcano) return 0;
  auto* s = reinterpret_cast<BuildingStub*>(o);
  *out = BuildingSolid{s->boxMin, s->boxMax, &s->shape, 1, &s->touched, s->inverse};
  return 1;
}
void stubSetState(GameObject* o, uint32_t state) { applyObjectState(o, state); }

// The language texts the think shows, as a language file would give them.
void setTexts() {
  // Texts 43 and 44 take a count and then a noun, and the nouns are texts 45 and 46: one rider
  // gives "1 HUMAN SAVED", while none or two give "0 HUMANS SAVED" and "2 HUMANS SAVED".
  static const std::pair<int32_t, const char*> texts[] = {
      {39, "ENERGY DRAINS"}, {40, "NO PICK-UPS"},    {41, "ITEM DELIVERED"},
      {42, "NO ITEM"},       {43, "%d %s INFECTED"}, {44, "%d %s SAVED"},
      {45, "HUMAN"},         {46, "HUMANS"},         {203, "THE LAST WORLD"},
  };
  for (const auto& [n, t] : texts) LanguageStrings[n] = t;
}

// Puts the stub row in place of the buildings' pool on top of the player fixture, and resets the
// globals that the think and the deliveries read. What SetUp replaces in the engine, TearDown
// gives back before the base fixture tears down.
class ThinkTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    clearLanguageStrings();
    setTexts();
    // A reference to the engine's own entry: realBuildings takes a copy first, because the
    // registration below writes over the entry. The stub row gets the same count, so indexes valid
    // for the real row stay valid here.
    ObjectPool& pool = objectPools[kPoolBuildings];
    realBuildings = pool;
    buildingRow.assign(pool.count, BuildingStub{});
    ASSERT_EQ(
        registerObjectPool(&pool, buildingRow.data(), sizeof(BuildingStub), pool.count, nullptr),
        1);
    // The stubs start zeroed, with null matrices. Each needs a frame and an inverse of its own
    // before building() can write to them, and TearDown destroys both.
    for (BuildingStub& s : buildingRow) {
      s.object.typeCode = kTypeBuilding;
      s.object.frame = KvCreateMatrix();
      s.inverse = KvCreateMatrix();
      s.object.setState = stubSetState;
      s.object.think = idleThink;
    }
    familyQueries.buildingSolid = stubSolid;
    hoopCount = 0;
    humansSaved = 0;
    keptDeliveries.clear();
    clearTextLines();
    resetPaletteFader();
    difficulty = 1;
    versusGame = 0;
    // The clock and the level's start agree, so no time has passed on the level when a test begins
    // and the messages due after 120 units stay away until a test waits for them.
    gameClock = 100.0;
    levelStartTime = 100.0f;
    nearestHuman = nullptr;
  }
  void TearDown() override {
    for (BuildingStub& s : buildingRow) {
      // The grid's cells link to the records themselves. A stub left linked would leave its cell
      // pointing into memory that buildingRow.clear() gives back.
      unlinkObjectFromCell(s.object.cell, &s.object);
      KvDestroyMatrix(s.object.frame);
      KvDestroyMatrix(s.inverse);
    }
    // The real pool must be back before the base TearDown runs, so that it finds the real records
    // rather than the stubs that are about to go.
    objectPools[kPoolBuildings] = realBuildings;
    buildingRow.clear();
    familyQueries.buildingSolid = nullptr;
    hoopCount = 0;
    difficulty = 1;
    clearLanguageStrings();
    PlayerTest::TearDown();
  }

  // Building i at (x, y, z): a hoop's solid disc (a tube of radius 0.4 and
  // no hole, 0.1 deep along z) and its box around it.
  static GameObject* building(int32_t i, float x, float y, float z, uint32_t kind = 0) {
    BuildingStub& s = buildingRow[size_t(i)];
    KvTranslateMatrix(s.object.frame, x, y, z, kKvCombineReplace);
    // The inverse must follow the frame just written. A stub moved without this would be tested
    // for hits at its former place.
    KvInvertMatrix(s.object.frame, s.inverse);
    const KvV3d centre{0, 0, 0};
    // The centre is the origin because the shape lives in the object's frame. The box below is in
    // the world: hoop 1 at (10, 2, 10) spans x 9.6 to 10.4, y 1.6 to 2.4 and z 9.95 to 10.05.
    makeCylinderShape(&s.shape, &centre, 0.4f, 1.0f, 0.1f);
    s.boxMin = KvV3d{x - 0.4f, y - 0.4f, z - 0.05f};
    s.boxMax = KvV3d{x + 0.4f, y + 0.4f, z + 0.05f};
    s.object.kind = kind;
    // State 1 is set through the record's own setState once the frame holds the new position, so
    // whatever that call derives from the position is up to date.
    s.object.setState(&s.object, 1);
    return &s.object;
  }
  // n hoops in a row along x, in the hoop list, each in the state.
  static void hoops(int32_t n, uint32_t state = 1) {
    // The list is refilled from the start on every call, so a test can change the number of hoops
    // between cases. Three hoops stand at x 10, 12 and 14, in stubs 0 to 2.
    hoopCount = 0;
    for (int32_t i = 0; i < n; i++) {
      GameObject* h = building(i, 10.0f + 2.0f * float(i), 2.0f, 10.0f);
      // Written directly after building() has brought the stub up in state 1, so just the number
      // changes. The run tests use state 0, which has none of the effects that states 1, 4 and 5
      // show at the end of a run.
      h->state = state;
      hoopList[hoopCount++] = h;
    }
  }
  // Hoops are counted from 1, as nextHoop counts them, because 0 there means that no run is under
  // way.
  static GameObject* hoop(int32_t order) { return hoopList[order - 1]; }
  static PlayerStatus& status() { return *vehicle().status; }
  // Real human records carried in group 3.
  static void carryHumans(int32_t m, uint8_t firstKind = kHumanWorker) {
    // All groups share the one carried array, and a group's entries begin at the first index of
    // its run. The entries alone mean nothing until the count at the end is set.
    PlayerStatus& s = status();
    for (int32_t i = 0; i < m; i++) {
      GameObject* h = &humans[i].object;
      h->setState(h, kHumanStand);
      // The kind is written after setState so that it is the final word on the record. Just the
      // first rider takes firstKind, since the deliveries test looks at what an infected first
      // rider does to the whole group.
      humans[i].humanKind = i == 0 ? firstKind : kHumanWorker;
      s.carried[kCarriedGroupRuns[kCarriedHumans].first + i] = h;
    }
    // Set for m 0 as well, which empties the group of riders left by an earlier case.
    s.carriedCount[kCarriedHumans] = uint16_t(m);
  }
  // Counts the records in player 0's share of the bolts that are in use. The slice runs from first
  // up to but not including last. The death test reads this as the number of pieces thrown so far.
  static int32_t liveBolts() {
    int32_t first = 0, last = 0, n = 0;
    playerBoltSlice(0, &first, &last);
    for (int32_t i = first; i < last; i++)
      if (boltRecord(i)->activity != 0) n++;
    return n;
  }
};

// ---------------------------------------------------------------------------
// Death and respawn
// ---------------------------------------------------------------------------

TEST_F(ThinkTest, ASinglePlayerDeathMakesItsPiecesFadesAndLeavesPlay) {
  place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerAir);
  const double died = gameClock;
  player()->setState(player(), kPlayerDestroyed);
  // -1 means not seen yet. It also keeps the first sighting from being overwritten in later rounds
  // and ends the loop once the player is out.
  int32_t fadeAt = -1, outAt = -1;
  std::vector<int32_t> pieces;
  for (int32_t t = 1; t <= 60 && outAt < 0; t++) {
    // The fader's remaining time is taken before the frame, so that a jump of more than 1 within
    // one frame marks the start of a new fade.
    const float before = paletteFader.remaining;
    frame();
    pieces.push_back(liveBolts());
    if (fadeAt < 0 && paletteFader.remaining > before + 1.0f) fadeAt = t;
    if (player()->state == kPlayerOut) outAt = t;
  }
  // pieces[i] is the count after i + 1 units: index 0 is the first unit, index 23 the 24th. Index
  // 30, after 31 units, still shows 24, so no 25th piece was made and none had gone by then.
  EXPECT_EQ(pieces[0], 1) << "one piece in the first unit";
  EXPECT_EQ(pieces[23], 24) << "one piece a unit";
  EXPECT_EQ(pieces[30], 24) << "24 pieces in all";
  EXPECT_EQ(fadeAt, 32) << "the fade to black starts 32 units after the death";
  EXPECT_FLOAT_EQ(paletteFader.target[100][0], 0.0f);
  // After 56 frames the clock stands exactly at the respawn time, which is not yet past it. The
  // 57th frame is the first beyond.
  EXPECT_EQ(outAt, 57) << "the clock passes the respawn time 56 units after the death";
  EXPECT_GT(gameClock, died + 56.0);
}

TEST_F(ThinkTest, ANetworkDeathRespawnsAtAStartAndTakesItsFormWhenTheCameraComesNear) {
  networkGame = 1;
  isHost = 1;
  playerCount = 2;
  startPositionCount = 2;
  // The two starts differ in both x and z, so the position after the respawn tells which entry was
  // drawn.
  startPositions[0] = StartPosition{30.0f, 90.0f, 30.0f};
  startPositions[1] = StartPosition{40.0f, 0.0f, 44.0f};
  place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerAir);
  // Health, lock, attackers and throttle get values a fresh player does not have, so the checks
  // after the respawn show that each was reset and not merely left alone.
  vehicle().health = 0.0f;
  vehicle().lockTarget = player(1);
  vehicle().attackers = 3;
  vehicle().throttle = 0.2f;
  player()->setState(player(), kPlayerDestroyed);
  // k counts the frames spent destroyed. The limit of 70 ends the loop if no respawn comes, and
  // the check on 57 then fails instead of the test hanging.
  int32_t k = 0;
  while (player()->state == kPlayerDestroyed && k < 70) frame(), k++;
  // The pieces draw from the generator too: the start is either entry.
  EXPECT_EQ(k, 57) << "the respawn 56 units after the death";
  EXPECT_EQ(player()->state, uint32_t(kPlayerArriving));
  const KvV3d at = position();
  // Compared exactly, since the coordinates come over from the table without arithmetic. The
  // generator may pick either start, so both are accepted.
  const bool atFirst = at.x == 30.0f && at.z == 30.0f, atSecond = at.x == 40.0f && at.z == 44.0f;
  EXPECT_TRUE(atFirst || atSecond) << at.x << ", " << at.z;
  EXPECT_FLOAT_EQ(vehicle().health, 100.0f);
  EXPECT_EQ(vehicle().lockTarget, nullptr);
  EXPECT_EQ(vehicle().attackers, 0);
  EXPECT_EQ(vehicle().throttle, 0.0f);
  // 2 is the value with no fire button held, the same that the input tests expect of an idle
  // player.
  EXPECT_EQ(vehicle().pointerButtons, 2u);

  // Far camera: the player waits; near: it changes into the ground form.
  cameraAt(at.x, at.y + 5.0f, at.z);
  // At 5.0 above the player the camera is too far and the arrival goes on. At 0.5 the squared
  // distance is 0.25, which is near enough for the form change in a single frame.
  frame();
  EXPECT_EQ(player()->state, uint32_t(kPlayerArriving));
  cameraAt(at.x, at.y + 0.5f, at.z);
  frame();
  // On flat ground the morph's wheels are down at once.
  EXPECT_TRUE(player()->state == kPlayerMorphToGround || player()->state == kPlayerGround)
      << player()->state;
  EXPECT_EQ(viewMode, kViewCockpit);
  // The count is global, so it goes back to 0 to keep these starts out of later tests.
  startPositionCount = 0;
}

// ---------------------------------------------------------------------------
// Energy, top speed and height
// ---------------------------------------------------------------------------

TEST_F(ThinkTest, EnergyBudget) {
  // One frame of energy use. The player is placed anew for each case, and expected is worked out
  // in double and then rounded, so it does not repeat the engine's float steps.
  struct Case {
    const char* name;
    uint32_t state;
    int32_t level, difficulty;
    uint8_t drain;
    float energy, speed, protectedFor;
    float expected;
  };
  // dt 1: the drain is 1/180 (a fifth of it at difficulty 0), the flight
  // cost speed² × 0.05, the ground refill 1/5760 below 0.125.
  const Case cases[] = {
      {"drain on the ground, no refill above 0.125", kPlayerGround, 0, 1, 1, 0.5f, 0, 0,
       float(0.5 - 1.0 / 180)},
      {"drain on the ground, refilled below 0.125", kPlayerGround, 0, 1, 1, 0.1f, 0, 0,
       float(0.1 - 1.0 / 180 + 1.0 / 5760)},
      {"no drain: only the refill", kPlayerGround, 0, 1, 0, 0.1f, 0, 0, float(0.1 + 1.0 / 5760)},
      {"the refill stops at 0.125", kPlayerGround, 0, 1, 0, 0.125f, 0, 0, 0.125f},
      {"flight costs speed squared", kPlayerAir, 0, 1, 0, 0.5f, 0.2f, 0, float(0.5 - 0.04 * 0.05)},
      {"difficulty 0: a fifth", kPlayerAir, 0, 0, 1, 0.5f, 0.2f, 0,
       float(0.5 - 0.2 / 180 - 0.04 * 0.05 * 0.2)},
      {"never below 0", kPlayerAir, 0, 1, 1, 0.001f, 0.4f, 0, 0.0f},
      {"no drain on level 18", kPlayerAir, 18, 1, 1, 0.5f, 0.2f, 0, 0.5f},
      {"none while protected", kPlayerAir, 0, 1, 1, 0.5f, 0.2f, 10, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    currentLevel = c.level;
    difficulty = c.difficulty;
    place(20.0f, c.state == kPlayerAir ? 2.0f : 0.0f, 20.0f, 0.0f, c.state);
    vehicle().drainStarted = c.drain;
    // The extra 1.0 covers the unit by which the frame advances the clock. Cases without
    // protection get 0, a time long past, on the next line.
    vehicle().protectedUntil = float(gameClock + 1.0 + c.protectedFor);
    if (c.protectedFor == 0) vehicle().protectedUntil = 0.0f;
    // Example, flight at speed 0.2 from 0.5: 0.2² × 0.05 is 0.002, so 0.498 is left. At difficulty
    // 0 the drain and the flight cost both shrink to a fifth: 0.5 - 0.00111 - 0.0004 = 0.49849.
    status().energy = c.energy;
    vehicle().velocity = KvV3d{0.0f, 0.0f, c.speed};
    // The budget reads the speed the last frame left.
    player()->speed = c.speed;
    frame();
    // The tolerance covers float rounding and is far below the smallest amount at work here, the
    // refill of about 0.00017, so a missing refill still shows.
    EXPECT_NEAR(status().energy, c.expected, 2e-7f);
  }
  currentLevel = 0;
}

// The top speed is chosen in the frame where thrust begins from zero throttle, and a moving player
// gets the higher value: 0.15 instead of 0.05 on the ground. In the air, speed 0.1 still gives the
// lower 0.3 and speed 0.2 gives 0.45.
TEST_F(ThinkTest, TheHigherTopSpeedOnlyFromTheFirstThrustFrameWhileMoving) {
  struct Case {
    uint32_t state;
    float speed, throttle, expected;
  };
  const Case cases[] = {
      {kPlayerGround, 0.0f, 0.0f, 0.05f},   {kPlayerGround, 0.01f, 0.0f, 0.15f},
      {kPlayerGround, 0.01f, 0.01f, 0.07f}, {kPlayerAir, 0.1f, 0.0f, 0.3f},
      {kPlayerAir, 0.2f, 0.0f, 0.45f},      {kPlayerAir, 0.2f, 0.01f, 0.07f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.speed << " " << c.throttle);
    place(20.0f, c.state == kPlayerAir ? 2.0f : 0.0f, 20.0f, 0.0f, c.state);
    vehicle().thrustInput = 1;
    vehicle().throttle = c.throttle;
    // 0.07 is none of the speeds the think chooses, so finding it afterwards proves that a frame
    // with the throttle already open left the top speed alone.
    vehicle().topSpeed = 0.07f;
    player()->speed = c.speed;
    frame();
    EXPECT_FLOAT_EQ(vehicle().topSpeed, c.expected);
  }
}

TEST_F(ThinkTest, TheHeightCapAndTheBounceOffTheGround) {
  place(20.0f, 7.0f, 20.0f, 0.0f, kPlayerAir);
  frame();
  EXPECT_LE(position().y, 5.0f) << "capped at 5.0";
  // Starts below the hover height of 0.15 and still falling at 0.1. The think lifts the player to
  // that height and turns the fall into a rise of a fifth, about 0.02, hence the bounds of 0 and
  // 0.03 below.
  place(20.0f, 0.05f, 20.0f, 0.0f, kPlayerAir);
  vehicle().velocity = KvV3d{0.0f, -0.1f, 0.0f};
  frame();
  EXPECT_FLOAT_EQ(position().y, 0.15f) << "the hover height above the flat ground";
  EXPECT_GT(vehicle().velocity.y, 0.0f) << "bounced";
  EXPECT_LT(vehicle().velocity.y, 0.03f) << "by a fifth";
}

// ---------------------------------------------------------------------------
// Lock and timed messages
// ---------------------------------------------------------------------------

TEST_F(ThinkTest, ALockIsKeptOnlyOnALiveTargetOfALockableFamily) {
  // live sets the target's state to 1 or 0, and kept says whether the lock outlives one frame. A
  // live target is not enough: its family has to be one that can be locked.
  struct Case {
    const char* name;
    uint32_t typeCode;
    bool live, kept;
  };
  const Case cases[] = {
      {"a live building", kTypeBuilding, true, true},
      {"a dead building", kTypeBuilding, false, false},
      {"a turret", kTypeTurret, true, false},
      {"a vehicle", kTypeVehicle, true, false},
      {"a m7met piece", kTypeM7met, true, false},
      {"a volcano", kTypeVolcano, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(20.0f, 2.0f, 20.0f, 0.0f, kPlayerAir);
    GameObject* target = building(5, 40.0f, 0.0f, 40.0f);
    // Type and state are changed after building() has set the record up as a plain live building,
    // so the cases differ in nothing else.
    target->typeCode = c.typeCode;
    target->state = c.live ? 1 : 0;
    vehicle().lockTarget = target;
    // A negative lockUntil stands for a lock without a time limit, which leaves the target itself
    // as the one reason to drop it.
    vehicle().lockUntil = -1.0f;
    frame();
    EXPECT_EQ(vehicle().lockTarget != nullptr, c.kept);
    // Stub 5 serves every case and the timed lock below, so it goes back to being a building.
    target->typeCode = kTypeBuilding;
  }
  // A timed lock runs out.
  GameObject* target = building(5, 40.0f, 0.0f, 40.0f);
  vehicle().lockTarget = target;
  // With frames of 1 unit, the first ends at +1.0, inside the limit, and the second at +2.0, past
  // it.
  vehicle().lockUntil = float(gameClock + 1.5);
  frame();
  EXPECT_EQ(vehicle().lockTarget, target);
  frame();
  EXPECT_EQ(vehicle().lockTarget, nullptr);
}

TEST_F(ThinkTest, TheLevelMessagesAfter120Units) {
  // The flag is a pointer to a member, so one loop body can watch a different field for each
  // level.
  struct Case {
    int32_t level;
    const char* text;
    uint8_t PlayerObject::*flag;
  };
  const Case cases[] = {{3, "ENERGY DRAINS", &PlayerObject::drainStarted},
                        {12, "NO PICK-UPS", &PlayerObject::pickUpLocked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    currentLevel = c.level;
    clearTextLines();
    place(20.0f, 0.0f, 20.0f, 0.0f, kPlayerGround);
    vehicle().drainStarted = 0;
    // The 120 units count from the level's start, so it moves to the present clock for each case.
    levelStartTime = float(gameClock);
    frames(120);
    // After 120 frames exactly 120 units have passed, and the message needs more than that. The
    // next frame, at 121, sets the flag and shows the line.
    EXPECT_EQ(vehicle().*c.flag, 0) << "not at 120";
    frame();
    EXPECT_EQ(vehicle().*c.flag, 1);
    EXPECT_STREQ(statusLineText, c.text);
    // With the line wiped, a second showing would be visible. The flag already set keeps the
    // message from coming back.
    clearTextLines();
    frame();
    EXPECT_STREQ(statusLineText, "") << "once";
  }
  currentLevel = 0;
}

TEST_F(ThinkTest, TheVolcanoBurnsOnlyAboveItsFoot) {
  struct Case {
    // Both heights lie inside the box, which reaches from 0.0 to 0.6 once its bottom is raised
    // below. The burn of 5 at 0.45 and none at 0.15 therefore comes from the height above the foot
    // and not from missing the volcano.
    float height, health;
  };
  const Case cases[] = {{0.45f, 95.0f}, {0.15f, 100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    place(30.0f, c.height, 30.0f, 0.0f, kPlayerAir);
    GameObject* v = building(6, 30.0f, 0.2f, 30.0f);
    v->typeCode = kTypeVolcano;
    buildingRow[6].boxMin.y = 0.0f;
    frameDelta = 0.0f;  // in place
    vehicle().velocity = KvV3d{};
    // think is called directly, without the fixture's frame, so that the zero delta stands and the
    // player is judged at precisely the height it was placed at.
    player()->think(player());
    EXPECT_FLOAT_EQ(vehicle().health, c.health);
    v->typeCode = kTypeBuilding;
    // State 0 takes the stub out of play, so that the next case starts without a second volcano in
    // the way.
    v->setState(v, 0);
  }
}

// ---------------------------------------------------------------------------
// Hoops
// ---------------------------------------------------------------------------

TEST_F(ThinkTest, HoopRuns) {
  // nextHoop is the hoop the run expects and hoopStep its direction, 1 or -1, with both 0 when
  // there is no run. The hoop just passed is nextHoop - hoopStep: with 3 and 1 that is hoop 2, and
  // touching it again changes nothing.
  struct Case {
    const char* name;
    int32_t n;
    int8_t next, step;
    int32_t touched;
    int8_t nextAfter, stepAfter;
  };
  const Case cases[] = {
      {"n 1: hoop 1 starts a run", 1, 0, 0, 1, 2, 1},
      {"n 1: hoop 1 again is the one just passed", 1, 2, 1, 1, 2, 1},
      {"n 2: forward from hoop 1", 2, 0, 0, 1, 2, 1},
      {"n 2: backward from hoop 2", 2, 0, 0, 2, 1, -1},
      {"n 3: forward from hoop 1", 3, 0, 0, 1, 2, 1},
      {"n 3: backward from hoop 3", 3, 0, 0, 3, 2, -1},
      {"n 3: the next hoop forward", 3, 2, 1, 2, 3, 1},
      {"n 3: the next hoop backward", 3, 2, -1, 2, 1, -1},
      {"n 3: the hoop just passed", 3, 3, 1, 2, 3, 1},
      {"n 3: a wrong hoop ends it", 3, 0, 0, 2, 0, 0},
      {"n 3: a backward run's hoop just passed", 3, 1, -1, 2, 1, -1},
      {"n 3: the end of a forward run starts a backward one", 3, 0, 0, 3, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(0.0f, 2.0f, 0.0f, 0.0f, kPlayerAir);
    hoops(c.n, 0);
    vehicle().nextHoop = c.next;
    vehicle().hoopStep = c.step;
    vehicle().throttle = 0.0f;
    vehicle().throttleMax = 0.3f;
    // Calls the hoop logic directly, so position and speed play no part. With three hoops and no
    // run, hoop 1 starts forward and expects 2, hoop 3 starts backward and also expects 2, and
    // hoop 2 starts nothing.
    passHoop(player(), hoop(c.touched));
    EXPECT_EQ(vehicle().nextHoop, c.nextAfter);
    EXPECT_EQ(vehicle().hoopStep, c.stepAfter);
  }
}

// Touching the hoop the run expects opens the throttle to throttleMax at once and brings the
// energy from 0.01 to 0.05, besides moving the run on to hoop 3.
TEST_F(ThinkTest, TheExpectedHoopRaisesThrottleAndEnergy) {
  place(0.0f, 2.0f, 0.0f, 0.0f, kPlayerAir);
  hoops(3, 0);
  vehicle().nextHoop = 2;
  vehicle().hoopStep = 1;
  vehicle().throttleMax = 0.3f;
  status().energy = 0.01f;
  passHoop(player(), hoop(2));
  EXPECT_FLOAT_EQ(vehicle().throttle, 0.3f);
  EXPECT_FLOAT_EQ(status().energy, 0.05f);
  EXPECT_EQ(vehicle().nextHoop, 3);
}

TEST_F(ThinkTest, TheRunsEndByTheHoopsState) {
  // The hoops' state decides what completing a run does: 4 takes an item, 1 delivers the riders, 5
  // ends the stage. An exit hoop with riders in a single game delivers them first and does not
  // start the end sequence.
  struct Case {
    const char* name;
    uint32_t state;
    int32_t network, items, riders;
    const char* line;
    uint32_t endSequence;
    int32_t saved;
  };
  const Case cases[] = {
      {"an item hoop with an item", 4, 0, 2, 0, "ITEM DELIVERED", 0, 0},
      {"an item hoop without", 4, 0, 0, 0, "NO ITEM", 0, 0},
      {"a delivery hoop", 1, 0, 0, 2, "2 HUMANS SAVED", 0, 2},
      {"an exit hoop with riders", 5, 0, 0, 1, "1 HUMAN SAVED", 0, 1},
      {"an exit hoop without riders", 5, 0, 0, 0, "", 1, 0},
      {"an exit hoop in a network game", 5, 1, 0, 1, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    networkGame = c.network;
    isHost = c.network;
    clearTextLines();
    place(0.0f, 2.0f, 0.0f, 0.0f, kPlayerAir);
    hoops(2, c.state);
    humansSaved = 0;
    std::vector<GameObject*> items;
    for (int32_t i = 0; i < c.items; i++) {
      // The items use stubs from 10 on, clear of stubs 0 and 1, which are the hoops of this test.
      GameObject* item = building(10 + i, 50.0f, 0.0f, 50.0f);
      items.push_back(item);
      status().carried[kCarriedGroupRuns[kCarriedDelivery].first + i] = item;
    }
    // Written for 0 items too, so that nothing carried in an earlier case counts in this one.
    status().carriedCount[kCarriedDelivery] = uint16_t(c.items);
    carryHumans(c.riders);
    // The run has passed hoop 1 and expects hoop 2, the last of two, so the touch below completes
    // it.
    vehicle().nextHoop = 2;
    vehicle().hoopStep = 1;
    passHoop(player(), hoop(2));
    EXPECT_EQ(vehicle().nextHoop, 0);
    EXPECT_EQ(vehicle().hoopStep, 0);
    // The lines were cleared before the touch, so an empty line means that this hoop showed
    // nothing.
    EXPECT_STREQ(statusLineText, c.line);
    EXPECT_EQ(vehicle().endSequence, c.endSequence);
    EXPECT_EQ(humansSaved, c.saved);
    if (c.items > 0) {
      // Two items become one. The last entry of the group is the one handed in, so the first stays
      // alive, and hoop 1 changes state although hoop 2 was the one touched.
      EXPECT_EQ(status().carriedCount[kCarriedDelivery], c.items - 1);
      EXPECT_EQ(items.back()->state, 0u) << "the last item is handed in";
      EXPECT_EQ(items.front()->state, 1u);
      EXPECT_EQ(hoop(1)->state, 1u) << "every hoop turns into a delivery hoop";
    }
    // The exit cases leave the end sequence running, and it must not carry over into the next
    // case.
    vehicle().endSequence = 0;
  }
  networkGame = isHost = 0;
}

TEST_F(ThinkTest, Deliveries) {
  // countAfter tells a finished delivery from a refused one: an infected first rider keeps all 3
  // aboard, and level 18 just shows its text. sends is the number of delivery messages.
  struct Case {
    const char* name;
    int32_t riders;
    uint8_t firstKind;
    int32_t network, host, level;
    const char* line;
    int32_t saved, countAfter, sends;
  };
  const Case cases[] = {
      {"none", 0, kHumanWorker, 0, 0, 1, "0 HUMANS SAVED", 0, 0, 0},
      {"one", 1, kHumanWorker, 0, 0, 1, "1 HUMAN SAVED", 1, 0, 0},
      {"five", 5, kHumanWorker, 0, 0, 1, "5 HUMANS SAVED", 5, 0, 0},
      {"the first infected", 3, kHumanInfected, 0, 0, 1, "3 HUMANS INFECTED", 0, 3, 0},
      {"on the host", 2, kHumanWorker, 1, 1, 1, "2 HUMANS SAVED", 2, 0, 1},
      {"on a client", 2, kHumanWorker, 1, 0, 1, "2 HUMANS SAVED", 0, 0, 1},
      {"the last level", 2, kHumanWorker, 0, 0, 18, "THE LAST WORLD", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    networkGame = c.network;
    isHost = c.host;
    currentLevel = c.level;
    clearTextLines();
    keptDeliveries.clear();
    humansSaved = 0;
    place(0.0f, 2.0f, 0.0f, 0.0f, kPlayerAir);
    carryHumans(c.riders, c.firstKind);
    deliverHumans(player());
    // On a client the riders leave and one message goes out, yet the client's own total stays 0.
    // The host adds 2 to its total and sends a message as well.
    EXPECT_STREQ(statusLineText, c.line);
    EXPECT_EQ(humansSaved, c.saved);
    EXPECT_EQ(status().carriedCount[kCarriedHumans], c.countAfter);
    EXPECT_EQ(keptDeliveries.count, c.sends);
    // Riders are real human records here, so the first one's activity shows whether it was
    // removed. Cases that save nobody are left out because their riders may stay.
    if (c.saved > 0) EXPECT_EQ(humans[0].object.activity, 0u) << "saved humans leave the world";
  }
  networkGame = isHost = 0;
  currentLevel = 0;
}

// The samples of the lines the host sends to another player's machine.
std::vector<int32_t> sentSamples;
// Watches the outgoing messages and keeps the sample of each text line. The sample is the second
// 32-bit word after the header, so the length must cover 8 bytes beyond it before the word is
// read.
void recordSentLine(const uint8_t* m, int32_t length) {
  if (length >= kNetHeaderSize + 8 && m[3] == kNetTextLine)
    sentSamples.push_back(int32_t(getLittle32(m + kNetHeaderSize + 4)));
}

TEST_F(ThinkTest, TheDeliveryVoiceByTheCount) {
  // Player 1's delivery on the host: its line, with the sample, is sent.
  networkGame = isHost = 1;
  playerCount = 2;
  // Replaces the trace function that the fixture relies on, which is why it is put back at the
  // end.
  netMessageTrace = recordSentLine;
  // Indexed by the number of riders: none gives 98, and one to five give 77 to 81.
  const int32_t voices[] = {98, 77, 78, 79, 80, 81};
  for (int32_t m = 0; m <= 5; m++) {
    SCOPED_TRACE(m);
    place(0.0f, 2.0f, 0.0f, 0.0f, kPlayerAir, 1);
    // The riders may be null because the voice follows the group's count. Player 1 is used so that
    // the line goes out as a message, where the trace can read it.
    PlayerStatus& s = *vehicle(1).status;
    for (int32_t i = 0; i < m; i++)
      s.carried[kCarriedGroupRuns[kCarriedHumans].first + i] = nullptr;
    s.carriedCount[kCarriedHumans] = uint16_t(m);
    // Emptied after the player is placed, so that the one sample expected below can come from
    // nothing but the delivery.
    sentSamples.clear();
    deliverHumans(player(1));
    // Fatal on purpose: with no line sent, reading entry 0 on the next line would go past the end.
    ASSERT_EQ(sentSamples.size(), 1u);
    EXPECT_EQ(sentSamples[0], voices[m]);
  }
  netMessageTrace = recordQueuedMessage;
  networkGame = isHost = 0;
  playerCount = 1;
}

TEST_F(ThinkTest, CountsFromAFileNeverReachPastTheirGroups) {
  place(0.0f, 2.0f, 0.0f, 0.0f, kPlayerAir);
  hoops(3, 1);
  // A run expecting hoop 4 of 3, a tow and riders past their runs.
  vehicle().nextHoop = 4;
  vehicle().hoopStep = 1;
  // The counts are far larger than the groups' runs in the carried array. With every entry null,
  // the frame and the delivery have to bound the count and skip the empty places.
  status().carriedCount[kCarriedTowed] = 200;
  status().carriedCount[kCarriedHumans] = 300;
  status().carriedCount[kCarriedDelivery] = 100;
  for (GameObject*& o : status().carried) o = nullptr;
  frame();
  deliverHumans(player());
  EXPECT_EQ(status().carriedCount[kCarriedHumans], 0) << "null riders skipped";
  // Riders are counted by their records, so 300 null ones add nothing, although the group is
  // emptied.
  EXPECT_EQ(humansSaved, 0);
  hoops(1, 4);
  vehicle().nextHoop = 1;
  // A backward run expecting hoop 1 is at its last hoop, so the touch completes it and the item
  // hoop takes from a group that claims 100 null entries.
  vehicle().hoopStep = -1;
  passHoop(player(), hoop(1));
  EXPECT_STREQ(statusLineText, "ITEM DELIVERED") << "a null item is skipped";
}

TEST_F(ThinkTest, FlyingThroughAHoopStartsARun) {
  hoops(3, 0);
  // Hoop 1 at (10, 2, 10), its face across z: the player inside it.
  place(10.0f, 2.0f, 10.0f, 0.0f, kPlayerAir);
  frameDelta = 0.0f;
  vehicle().velocity = KvV3d{};
  // Unlike the run tests, this goes through the whole think, so the hoop has to be found from the
  // player's position. The zero delta keeps the player inside it, and the run then starts as it
  // does when passHoop is called directly.
  player()->think(player());
  EXPECT_EQ(vehicle().nextHoop, 2);
  EXPECT_EQ(vehicle().hoopStep, 1);
}

TEST_F(ThinkTest, SweepThroughHoop) {
  // z is where the player stands after its move, and speed is how far it came along +z in the
  // frame. The test looks back along that path for the hoop.
  struct Case {
    const char* name;
    float z, speed;
    bool through;
  };
  // The hoop at (10, 2, 10), 0.1 deep; the player faces +z.
  const Case cases[] = {
      {"crossed this frame", 10.3f, 0.5f, true},
      {"not yet there", 9.8f, 0.1f, false},
      {"1.0 away, however fast", 11.0f, 5.0f, false},
      {"just within 1.0", 10.99f, 2.0f, true},
  };
  hoops(1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(10.0f, 2.0f, c.z, 0.0f, kPlayerAir);
    player()->speed = c.speed;
    // From 10.3 at speed 0.5 the path goes back to 9.8 and crosses the disc between 9.95 and
    // 10.05. From 9.8 at 0.1 it stays short of it. At 11.0 the distance of 1.0 rules the hoop out,
    // although the path reaches back to 6.0.
    EXPECT_EQ(sweepThroughHoop(player(), hoop(1)) != nullptr, c.through);
  }
}

}  // namespace
