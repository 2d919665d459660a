// The ground creatures' shared shape: the loader over a geometry file of
// five sections, the entry into the world and the kill, the drawn frame,
// the city routes, the wander points, the lures and the trons, the
// messages and the snapshot parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/headless.h"
#include "platform/system.h"
#include "shell/sound.h"
#include "tests/actors/creature_fixture.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/standins.h"

namespace {

// Tests the code the five creature families share by running the same checks over each row of
// creatureTypes. Loading tests feed an in-memory geometry file through the two loader passes; the
// others place records with enter, which does the entry's work, or stand, which only sets
// position, activity and cell, and then call one step of behaviour, route, message or snapshot
// code. Record 0 is usually the one under test or the sender, and record 1 the receiver. Counters,
// the network flags and the collectable records are global and outlive a loop's turn, so the loops
// set or free them by hand.
const int32_t kKinds[] = {kCreatureYeti, kCreatureTriceratops, kCreatureMammoth, kCreatureScorpion,
                          kCreatureLizard};

// Only the creatures' loaders: every other family's markers are stepped
// over for it.
void onlyTheCreaturesLoaders() {
  // The families to keep are found through creatureTypes, not listed here, so a loader is removed
  // just when no creature row names its family.
  for (int32_t f = 0; f < kGeometryFamilyCount; f++) {
    bool creature = false;
    for (const CreatureType& t : creatureTypes) creature |= t.geometryFamily == f;
    if (!creature) registerGeometryLoader(f, nullptr);
  }
}

// Adds the kind's bit to whichever of the two content words it belongs to. Calls add up, so the
// caller starts from a zeroed pair.
void wantKind(uint32_t wanted[2], int32_t kind) {
  const CreatureType& t = creatureTypes[kind];
  wanted[t.contentWord] |= t.contentBit;
}

// Counts the filled places wherever they lie in the list; it says nothing about their order.
int32_t listed(const CreatureShared& s, int32_t list) {
  int32_t n = 0;
  for (KvPolygon* p : s.parts[list]) n += p != nullptr;
  return n;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(CreatureTest, EachFamilyLoadsItsOwnSectionWhateverTheOthersLoad) {
  onlyTheCreaturesLoaders();
  struct Case {
    std::vector<int32_t> kinds;
  } cases[] = {
      {{kCreatureTriceratops}},  // the last: every marker before it consumed
      {{kCreatureLizard}},
      {{kCreatureYeti, kCreatureScorpion}},
      {{kCreatureYeti, kCreatureTriceratops, kCreatureMammoth, kCreatureScorpion, kCreatureLizard}},
  };
  // Each case begins with nothing loaded, because the one before ends by running the loaders with
  // no content wanted.
  for (const Case& c : cases) {
    uint32_t wanted[2] = {0, 0};
    for (int32_t k : c.kinds) wantKind(wanted, k);
    SCOPED_TRACE(testing::Message() << std::hex << wanted[0] << " " << wanted[1]);
    // Pass 0 runs with no stream open, so it can only count, and yet it has to give the same
    // number of steps as pass 1, which reads the fixture.
    for (int32_t pass : {0, 1}) {
      loadingProgress = LoadingBar{};
      if (pass == 1) openFixture();
      runGeometryLoaders(wanted, pass);
      EXPECT_EQ(loadingProgress.count, int32_t(c.kinds.size()))
          << "one step a family, pass " << pass;
    }
    for (int32_t k : kKinds) {
      SCOPED_TRACE(creatureTypes[k].name);
      const CreatureType& t = creatureTypes[k];
      const CreatureShared& s = creatureShared[k];
      const bool wantedKind = std::find(c.kinds.begin(), c.kinds.end(), k) != c.kinds.end();
      ASSERT_EQ(s.model[0] != nullptr, wantedKind);
      EXPECT_EQ((loadedContent[t.contentWord] & t.contentBit) != 0, wantedKind);
      if (!wantedKind) continue;
      EXPECT_EQ(s.model[1], s.model[0]);
      EXPECT_EQ(s.model[2], s.model[0]);
      // The fixture gives each model two vertices more than its family's table, so the count tells
      // whether the loader took the clump after its own marker; the yeti's second model has only
      // 3.
      EXPECT_EQ(KvGetClumpNumVertices(s.model[0]), int32_t(t.vertices + 2)) << "its own model";
      EXPECT_EQ(KvGetClumpFlags(s.model[0]), 0u);
      EXPECT_EQ(s.shape.frames, t.frames);
      EXPECT_EQ(s.shape.vertices, t.vertices);
      EXPECT_EQ(s.secondModel[0] != nullptr, t.secondModel);
      // 31 polygons of list 0's range: the 31st is left out; 99 and 400 fit
      // no list.
      EXPECT_EQ(listed(s, 0), kPartListLength);
      EXPECT_EQ(listed(s, 1), 2);
      EXPECT_EQ(listed(s, 2), 1);
      EXPECT_EQ(KvGetPolygonTag(s.parts[2][0]), 399);
    }
    closeDataFile();
    // The same words again: nothing changes, nothing is read or counted.
    const KvClump* kept[kCreatureKinds];
    // The pointers are kept because the zero count alone would not show a model that was freed and
    // read again; both have to hold.
    for (int32_t k : kKinds) kept[k] = creatureShared[k].model[0];
    loadingProgress = LoadingBar{};
    openFixture();
    runGeometryLoaders(wanted, 1);
    closeDataFile();
    EXPECT_EQ(loadingProgress.count, 0);
    for (int32_t k : kKinds) EXPECT_EQ(creatureShared[k].model[0], kept[k]);
    // Unloaded, without a stream (nothing is read).
    const uint32_t none[2] = {0, 0};
    runGeometryLoaders(none, 1);
    for (int32_t k : kKinds) {
      EXPECT_EQ(creatureShared[k].model[0], nullptr);
      EXPECT_EQ(creatureShared[k].secondModel[0], nullptr);
      EXPECT_EQ(creatureShared[k].animation, nullptr);
      EXPECT_EQ(listed(creatureShared[k], 0), 0);
    }
    // No other family has a loader here, so once the creatures are gone both words have to be
    // empty, not just the creatures' bits.
    EXPECT_EQ(loadedContent[0], 0u);
    EXPECT_EQ(loadedContent[1], 0u);
  }
}

// A sample two families name is held once with a count of its holders. Loading both takes slot 41
// to two references; dropping the yeti leaves one, so the sample stays while the yeti's own slot
// 42 goes; dropping the triceratops takes the last one and slot 41 is unloaded.
TEST_F(CreatureTest, UnloadingReleasesTheSamplesByReference) {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  ASSERT_NE(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  soundEnabled = 1;
  onlyTheCreaturesLoaders();
  // The yeti and the triceratops share "roar1.sb" (41); "scream3.sb" (42)
  // is the yeti's, "monster1.sb" (32) the triceratops's.
  uint32_t both[2] = {0, 0};
  wantKind(both, kCreatureYeti);
  wantKind(both, kCreatureTriceratops);
  openFixture();
  runGeometryLoaders(both, 1);
  closeDataFile();
  EXPECT_TRUE(isSampleLoaded(41));
  EXPECT_TRUE(isSampleLoaded(42));
  EXPECT_TRUE(isSampleLoaded(32));
  EXPECT_EQ(soundSamples[41].references, 2);
  uint32_t triceratops[2] = {0, 0};
  wantKind(triceratops, kCreatureTriceratops);
  // No stream is needed: the triceratops is already loaded and stays, and the yeti is only
  // dropped.
  runGeometryLoaders(triceratops, 1);
  EXPECT_TRUE(isSampleLoaded(41)) << "the triceratops still holds it";
  EXPECT_FALSE(isSampleLoaded(42));
  EXPECT_TRUE(isSampleLoaded(32));
  const uint32_t none[2] = {0, 0};
  runGeometryLoaders(none, 1);
  EXPECT_FALSE(isSampleLoaded(41));
  EXPECT_FALSE(isSampleLoaded(32));
  // The flag is global and outlives the test, so it goes back to 0 before the sound is closed.
  soundEnabled = 0;
  closeSound();
}

// The yeti and the scorpion take the frame from animPosition, cut toward zero: 41.9 gives 41, and
// -0.5 still gives frame 0, where rounding down would give -1. A position outside the table,
// infinite or not a number gives -1, meaning nothing to draw from. The other three take animFrame
// modulo the table's frames, so the triceratops's 23 of 20 gives 3 and no value of the counter can
// leave the table.
TEST_F(CreatureTest, TheDrawnFrameIsOneTheTableHas) {
  onlyTheCreaturesLoaders();
  struct Case {
    int32_t kind;
    float position;
    int32_t frame;
    int32_t expected;
  } cases[] = {
      {kCreatureYeti, 41.9f, 0, 41},
      {kCreatureYeti, 42.0f, 0, -1},
      {kCreatureYeti, -0.5f, 0, 0},
      {kCreatureYeti, -1.0f, 0, -1},
      {kCreatureYeti, std::numeric_limits<float>::quiet_NaN(), 0, -1},
      {kCreatureScorpion, std::numeric_limits<float>::infinity(), 0, -1},
      {kCreatureScorpion, 25.5f, 0, 25},
      {kCreatureTriceratops, 0, 23, 3},
      {kCreatureTriceratops, 0, -1, 15},  // 4294967295 modulo 20
      {kCreatureMammoth, 0, 11, 0},
      {kCreatureLizard, 0, 27, 27},
  };
  // No table: nothing to copy.
  part(kCreatureLizard, 0).animFrame = 1;
  EXPECT_EQ(creatureDrawnFrame(creature(kCreatureLizard, 0)), -1);
  uint32_t all[2] = {0, 0};
  for (int32_t k : kKinds) wantKind(all, k);
  openFixture();
  runGeometryLoaders(all, 1);
  closeDataFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << creatureTypes[c.kind].name << " " << c.position << " " << c.frame);
    CreatureObject& r = part(c.kind, 0);
    r.animPosition = c.position;
    r.animFrame = c.frame;
    EXPECT_EQ(creatureDrawnFrame(&r.object), c.expected);
    // The copy puts the frame's positions on the model: (frame, v / 1000, -frame).
    GameObject* o = &r.object;
    o->lod = 0;
    // The callback returns 1 even when there is no frame to copy; the model then just keeps the
    // positions it has, so they are checked only for a valid frame.
    EXPECT_EQ(creaturePreRender(o, 0), 1);
    if (c.expected >= 0) {
      KvV3d p{};
      // Vertices are numbered from 1 in the engine, so vertex 5 is entry 4 of the table and its y
      // is 4 / 1000.
      KvGetVertexPosition(o->clumps[0], 5, &p);
      EXPECT_FLOAT_EQ(p.x, float(c.expected));
      EXPECT_FLOAT_EQ(p.y, 0.004f);
      // The two vertices beyond the table keep the model's own positions.
      KvGetVertexPosition(o->clumps[0], int32_t(creatureTypes[c.kind].vertices) + 1, &p);
      // Vertex number vertices + 1 has index vertices in the clump, and the fixture set its x to
      // that index / 100. A copy running past the table's end would change it.
      EXPECT_FLOAT_EQ(p.x, float(creatureTypes[c.kind].vertices) / 100.0f);
    }
  }
}

// ---------------------------------------------------------------------------
// Into the world and out of it
// ---------------------------------------------------------------------------

TEST_F(CreatureTest, EachFamilyEntersAtItsGoalAndCountsAsLive) {
  for (int32_t k : kKinds) {
    SCOPED_TRACE(creatureTypes[k].name);
    // Set by hand for each family, since the previous one leaves its record 1 in the world and
    // counted.
    liveCreatureCount = 0;
    // The goal's y: the drop height of the yeti and the scorpion, the
    // spread of the others' jitter.
    GameObject* o = enter(k, 0, 20.0f, 3.0f, 30.0f);
    const KvV3d p = objectPosition(o);
    EXPECT_EQ(o->activity, 1u);
    EXPECT_EQ(liveCreatureCount, 1);
    // The cell has to follow from where the creature ended up, not from its goal, as the jitter
    // can carry it into a neighbouring cell.
    EXPECT_EQ(o->cell, worldCellAt(int32_t(p.x), int32_t(p.z)));
    EXPECT_FLOAT_EQ(p.y, 0.0f) << "on the flat ground";
    if (creatureTypes[k].dropsOntoGoal) {
      EXPECT_FLOAT_EQ(p.x, 20.0f);
      EXPECT_FLOAT_EQ(p.z, 30.0f);
      EXPECT_FLOAT_EQ(part(k, 0).goal.y, 0.0f) << "the goal put on the ground";
    } else {
      // The goal's height of 3 is the full width of the spread, so each axis may move by up to 1.5
      // either way.
      EXPECT_LE(std::fabs(p.x - 20.0f), 1.5f);
      EXPECT_LE(std::fabs(p.z - 30.0f), 1.5f);
      EXPECT_FALSE(p.x == 20.0f && p.z == 30.0f) << "jittered";
    }
    // Entering again changes nothing; a second record counts on.
    o->setState(o, 1);
    // Setting activity 1 on a creature that is already in the world is not an entry, so the count
    // must not rise a second time.
    EXPECT_EQ(liveCreatureCount, 1);
    enter(k, 1, 10.0f, 0.0f, 10.0f);
    EXPECT_EQ(liveCreatureCount, 2);
    // Out of the world: down by one, out of its cell, once.
    o->setState(o, 0);
    EXPECT_EQ(liveCreatureCount, 1);
    EXPECT_EQ(o->cell, nullptr);
    o->setState(o, 0);
    EXPECT_EQ(liveCreatureCount, 1);
  }
}

// The kill counts in each case, but only a game that owns its creatures, offline or as host, puts
// the record out at once. A client leaves the creature active and the live count as it is.
TEST_F(CreatureTest, TheKillFreesTheRecordOnTheHostAndCountsOnTheClient) {
  struct Case {
    int32_t network, host;
    uint32_t activity;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {1, 0, 1}};
  for (const Case& c : cases) {
    for (int32_t k : kKinds) {
      SCOPED_TRACE(testing::Message()
                   << creatureTypes[k].name << " network " << c.network << " host " << c.host);
      // The entry is made as in an offline game, so each case starts from the same record; the
      // flags under test are set only for the kill itself.
      networkGame = 0;
      GameObject* o = enter(k, 2, 12.0f, 0.0f, 12.0f);
      networkGame = c.network;
      isHost = c.host;
      // Entering has already raised the count; a fixed 1 makes the expected value after the kill
      // either 0 or 1.
      liveCreatureCount = 1;
      killCount = 0;
      o->kill(o);
      EXPECT_EQ(o->activity, c.activity);
      EXPECT_EQ(killCount, 1);
      EXPECT_EQ(liveCreatureCount, c.activity ? 1 : 0);
      networkGame = 0;
      isHost = 0;
      // The client's case leaves the record in the world, so it is put out here, with the network
      // off again, before the next case reuses it.
      o->setState(o, 0);
    }
  }
}

// The values are plain constants stored without arithmetic, so they can be compared exactly. The
// score is set to 77 first: four families overwrite it, and the yeti's still being 77 shows that
// its reset leaves the field alone.
TEST_F(CreatureTest, TheResetGivesEachFamilyItsConstants) {
  struct Case {
    int32_t kind;
    float speed, turnRate, radius, hitPoints;
    int32_t health;
    uint32_t score;
  } cases[] = {
      {kCreatureYeti, 0.03f, 0.2f, 0.2f, 200, 50, 77},  // the yeti leaves the score
      {kCreatureTriceratops, 0.01f, 0.05f, 0.2f, 400, 300, 200},
      {kCreatureMammoth, 0.02f, 0.05f, 0.2f, 500, 300, 300},
      {kCreatureScorpion, 0.03f, 0.2f, 0.2f, 200, 50, 50},
      {kCreatureLizard, 0.015f, 0.05f, 0.1f, 300, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(creatureTypes[c.kind].name);
    GameObject* o = creature(c.kind, 0);
    o->scoreValue = 77;
    o->behaviour = 2;
    o->reset(o);
    EXPECT_EQ(o->speed, c.speed);
    EXPECT_EQ(o->turnRate, c.turnRate);
    EXPECT_EQ(o->radius, c.radius);
    EXPECT_EQ(o->hitPoints, c.hitPoints);
    EXPECT_EQ(part(c.kind, 0).health, c.health);
    EXPECT_EQ(o->scoreValue, c.score);
    EXPECT_EQ(o->behaviour, 0u);
    EXPECT_EQ(o->activity, 0u);
    EXPECT_EQ(o->think, &idleThink);
    EXPECT_EQ(o->lodScale, 256u);
    EXPECT_EQ(objectPosition(o).z, 1.0f);
    // The four foot points.
    const CreatureShared& s = creatureShared[c.kind];
    // The foot points belong to the family's shared data, not to the record. Only the size of x is
    // compared, since a foot may lie on either side.
    for (const KvV3d& f : s.feet) {
      EXPECT_EQ(std::fabs(f.x), creatureTypes[c.kind].footSpread);
      EXPECT_EQ(f.y, 0.05f);
    }
  }
}

// ---------------------------------------------------------------------------
// Routes
// ---------------------------------------------------------------------------

class CreatureRouteTest : public CreatureTest {
 protected:
  // Three nodes in a row, 0 - 1 - 2, and a fourth (3) linked to none,
  // covering cells 0..40 by 0..40.
  City* line() {
    // The last braces of a node are its links by node index, with -1 for an empty place. Links are
    // listed from both ends: node 0 names 1, and node 1 names 0 and 2.
    return makeCity(1,
                    {{10, 10, 0.5f, {1, -1, -1, -1}},
                     {20, 10, 0.5f, {0, 2, -1, -1}},
                     {30, 10, 0.5f, {1, -1, -1, -1}},
                     {30, 30, 0.5f, {-1, -1, -1, -1}}},
                    0, 0, 40, 40);
  }
  // Uses record 0 each time and sets only place and goal. The route keeps whatever the last case
  // left in it, so callers clear it or fill it in.
  GameObject* yetiAt(float x, float z, const KvV3d& goal) {
    GameObject* o = stand(kCreatureYeti, 0, x, z);
    part(kCreatureYeti, 0).goal = goal;
    return o;
  }
};

// Both ends are chosen by distance alone. From (10.5, 10.5) the nearest node is 0, and the goal
// (29, 11) lies nearest node 2. The third case ends at node 3 although no link leads there:
// planning does not ask whether the target can be reached, that comes out when the route is
// followed.
TEST_F(CreatureRouteTest, ARouteRunsFromTheNearestNodeToTheGoalsNearest) {
  City* city = line();
  struct Case {
    float x, z;
    KvV3d goal;
    int32_t current, target;  // -1: no route
  } cases[] = {
      {10.5f, 10.5f, {29, 0, 11}, 0, 2},
      {10.5f, 10.5f, {11, 0, 12}, -1, -1},  // start = end: walks straight
      {19.0f, 12.0f, {31, 0, 29}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    GameObject* o = yetiAt(c.x, c.z, c.goal);
    CreatureObject& r = part(kCreatureYeti, 0);
    r.route = RouteState{};
    startCreatureRoute(o);
    if (c.current < 0) {
      EXPECT_FALSE(followingRoute(&r));
      continue;
    }
    ASSERT_TRUE(followingRoute(&r));
    EXPECT_EQ(r.route.city, city);
    // In a route, current is the node being walked to and next is the target at the far end, not
    // the node after current.
    EXPECT_EQ(r.route.current, &city->nodes[c.current]);
    EXPECT_EQ(r.route.next, &city->nodes[c.target]);
    EXPECT_EQ(r.route.points[0].x, city->nodes[c.current].position.x);
    // points[0] is the waypoint, points[1] the leg from the creature to it, here 10 - 10.5 = -0.5
    // in x, and points[2] the goal the route was planned for.
    EXPECT_FLOAT_EQ(r.route.points[1].x, city->nodes[c.current].position.x - c.x);
    EXPECT_EQ(r.route.points[2].x, c.goal.x);
  }
  // Outside every city: no route.
  GameObject* o = yetiAt(50.0f, 50.0f, KvV3d{29, 0, 11});
  part(kCreatureYeti, 0).route = RouteState{};
  startCreatureRoute(o);
  EXPECT_FALSE(followingRoute(&part(kCreatureYeti, 0)));
}

TEST_F(CreatureRouteTest, AWaypointIsReachedWithin005OrOncePassed) {
  line();
  struct Case {
    float x;
    bool reached;
  } cases[] = {
      {9.951f, true},   // 0.049 short
      {9.949f, false},  // 0.051 short
      {10.3f, true},    // passed
      {5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    GameObject* o = yetiAt(c.x, 10.0f, KvV3d{30, 0, 10});
    CreatureObject& r = part(kCreatureYeti, 0);
    r.route.city = &cities[0];
    r.route.current = &cities[0].nodes[0];
    r.route.next = &cities[0].nodes[2];
    r.route.points[0] = KvV3d{10.0f, 0.0f, 10.0f};
    // The leg tells which way the creature came. At x = 10.3 what remains is -0.3, against the
    // leg's +5, so the waypoint lies behind; at 5.0 the two agree and the walk goes on.
    r.route.points[1] = KvV3d{5.0f, 0.0f, 0.0f};  // planned from x = 5
    EXPECT_EQ(hasReachedWaypoint(o), c.reached);
  }
}

// The target is looked up again only when a waypoint is reached, so a goal that keeps moving does
// not turn the creature round in the middle of a leg.
TEST_F(CreatureRouteTest, AMovedGoalRetargetsAtTheNextWaypointNotAtOnce) {
  City* city = line();
  GameObject* o = yetiAt(10.5f, 10.0f, KvV3d{11, 0, 12});
  CreatureObject& r = part(kCreatureYeti, 0);
  r.goal = KvV3d{21, 0, 10};
  r.route = RouteState{};
  // From x = 5 the nearest node is 0, which is still 5 units ahead, so the first call to
  // followCreatureRoute finds its waypoint not reached.
  setObjectPosition(o, KvV3d{5.0f, 0.0f, 10.0f});
  startCreatureRoute(o);
  ASSERT_EQ(r.route.next, &city->nodes[1]);
  // The goal moves to node 2's side while the waypoint is still ahead.
  r.goal = KvV3d{29, 0, 10};
  followCreatureRoute(o);
  EXPECT_EQ(r.route.next, &city->nodes[1]) << "not yet";
  EXPECT_EQ(r.route.current, &city->nodes[0]);
  // At the waypoint: the target moves, and the route goes on toward it.
  setObjectPosition(o, KvV3d{10.0f, 0.0f, 10.0f});
  followCreatureRoute(o);
  EXPECT_EQ(r.route.next, &city->nodes[2]);
  EXPECT_EQ(r.route.current, &city->nodes[1]);
  // Reaching the waypoint renews the stored goal together with the target. Node 1 is now only a
  // node on the way to 2, so the waypoint is its full position, x = 20.
  EXPECT_EQ(r.route.points[2].x, 29.0f);
  EXPECT_EQ(r.route.points[0].x, 20.0f);
}

// On the leg to the target node, from x = 10 to 20, the goal is projected onto the road. x = 15
// falls at 0.5 of the leg and the waypoint moves there, 5 units off; 25 falls at 1.5 and 5 at
// -0.5, both outside the leg, so the waypoint stays at the node, 10 units off.
TEST_F(CreatureRouteTest, TheLastLegLeavesTheRoadWhereItPassesNearestTheGoal) {
  City* city = line();
  struct Case {
    KvV3d goal;
    float waypointX;
    float legX;
  } cases[] = {
      {{15, 0, 12}, 15.0f, 5.0f},   // projects half-way along the leg
      {{25, 0, 14}, 20.0f, 10.0f},  // beyond the node: to the node
      {{5, 0, 14}, 20.0f, 10.0f},   // behind: to the node
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal.x);
    GameObject* o = yetiAt(10.0f, 10.0f, c.goal);
    CreatureObject& r = part(kCreatureYeti, 0);
    r.route.city = city;
    r.route.current = &city->nodes[0];
    r.route.next = &city->nodes[1];
    r.route.points[0] = city->nodes[0].position;
    r.route.points[1] = KvV3d{1, 0, 0};
    r.route.points[2] = c.goal;
    followCreatureRoute(o);
    ASSERT_TRUE(followingRoute(&r));
    // current names the target node even when the waypoint lies short of it, as at x = 15, so
    // points[0] and not the node's position says where to walk.
    EXPECT_EQ(r.route.current, &city->nodes[1]);
    EXPECT_FLOAT_EQ(r.route.points[0].x, c.waypointX);
    EXPECT_FLOAT_EQ(r.route.points[0].z, 10.0f);
    EXPECT_FLOAT_EQ(r.route.points[1].x, c.legX);
    // At the target node's waypoint the route ends: straight to the goal.
    setObjectPosition(o, r.route.points[0]);
    followCreatureRoute(o);
    EXPECT_FALSE(followingRoute(&r));
  }
}

// nextHop is indexed by the target node and gives the first step of the way there: from 0 toward 2
// that is node 1. Toward node 3 there is none, nextRouteNode returns null, and followCreatureRoute
// has to drop the route instead of storing a null node in it.
TEST_F(CreatureRouteTest, ANodeWithNoLinkTowardTheTargetEndsTheRoute) {
  City* city = line();
  EXPECT_EQ(city->nodes[0].nextHop[3], kHopUnreachable);
  EXPECT_EQ(nextRouteNode(city, &city->nodes[0], &city->nodes[3]), nullptr);
  EXPECT_EQ(nextRouteNode(city, &city->nodes[0], &city->nodes[2]), &city->nodes[1]);
  GameObject* o = yetiAt(10.0f, 10.0f, KvV3d{30, 0, 30});
  CreatureObject& r = part(kCreatureYeti, 0);
  r.route.city = city;
  r.route.current = &city->nodes[0];
  r.route.next = &city->nodes[3];
  r.route.points[0] = city->nodes[0].position;
  r.route.points[2] = r.goal;
  followCreatureRoute(o);
  EXPECT_FALSE(followingRoute(&r));
  // A route of a city without one of its nodes is no route.
  r.route.city = city;
  r.route.current = &city->nodes[0];
  r.route.next = nullptr;
  // followingRoute needs the city and both nodes, so one missing pointer is enough to make the
  // whole route count as none.
  EXPECT_FALSE(followingRoute(&r));
  followCreatureRoute(o);  // nothing to follow, nothing read
}

// The lizard walks along arcs, so its route also keeps the point each leg starts from. The first
// leg starts where the lizard stands, x = 5. The second starts at node 0, x = 10, although the
// lizard has not moved, because reached was set by hand.
TEST_F(CreatureRouteTest, TheArcSteeringLizardNotesItsLegAndItsReachedFlag) {
  City* city = line();
  GameObject* o = stand(kCreatureLizard, 0, 5.0f, 10.0f);
  CreatureObject& r = part(kCreatureLizard, 0);
  r.goal = KvV3d{29, 0, 11};
  startCreatureRoute(o);
  ASSERT_TRUE(followingRoute(&r));
  EXPECT_EQ(r.fromPoint.x, 5.0f);
  // The arc's reached flag counts as reached, far from the waypoint.
  r.steering.reached = 1;
  EXPECT_TRUE(hasReachedWaypoint(o));
  followCreatureRoute(o);
  EXPECT_EQ(r.route.current, &city->nodes[1]);
  EXPECT_EQ(r.fromPoint.x, 10.0f) << "the node the leg starts from";
  // The flag belongs to the finished leg. Left set, it would make hasReachedWaypoint accept the
  // new waypoint at once and the route would skip a node.
  EXPECT_EQ(r.steering.reached, 0u);
  // A step on the route: the facing from the arc, a unit vector.
  moveCreatureTowards(o, r.route.current->position);
  const KvV3d f = frameRow(o->frame, 2);
  EXPECT_NEAR(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z, 1.0, 1e-4);
  // The lizard stood facing +z, and its turn rate is only 0.05, so an x above 0.9 after one step
  // shows that the facing is taken from the arc and not turned toward it bit by bit.
  EXPECT_GT(f.x, 0.9f) << "toward node 1 along x";
}

// ---------------------------------------------------------------------------
// Steps, wander points and lures
// ---------------------------------------------------------------------------

TEST_F(CreatureTest, TheTurningFlagSetsBeyondAcosOf09AndDoublesTheTurn) {
  // cosine is that of the angle between the facing and the point, and k the share of the way the
  // facing turns in one step. On a route 0.89 is below 0.9, so the flag is set and the yeti's rate
  // of 0.2 is doubled; 0.91 clears the flag and keeps 0.2.
  struct Case {
    double cosine;
    bool routed;
    uint32_t turning;
    double k;
  } cases[] = {
      {0.89, true, 1, 0.4},
      {0.91, true, 0, 0.2},
      {0.5, false, 0, 0.2},  // off a route the flag stays clear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cosine << " routed " << c.routed);
    GameObject* o = stand(kCreatureYeti, 0, 20.0f, 20.0f);
    CreatureObject& r = part(kCreatureYeti, 0);
    r.turning = 1;  // no step forward this time: the turn alone
    r.route = RouteState{};
    if (c.routed) {
      r.route.city = &cities[0];
      r.route.current = &cities[0].nodes[0];
      r.route.next = &cities[0].nodes[1];
    }
    const double sine = std::sqrt(1.0 - c.cosine * c.cosine);
    const KvV3d point{float(20.0 + 5.0 * sine), 0.0f, float(20.0 + 5.0 * c.cosine)};
    // The point is laid 5 units away at the wanted angle from +z, the facing stand gives, and the
    // function returns that distance.
    EXPECT_NEAR(moveCreatureTowards(o, point), 5.0, 1e-4);
    EXPECT_EQ(r.turning, c.turning);
    // facing += k (d - facing) from (0, 0, 1), then made unit.
    const double x = c.k * sine, z = 1.0 - c.k + c.k * c.cosine;
    // For cosine 0.89 the sine is 0.456; with k = 0.4, x = 0.182 and z = 0.956, so the unit facing
    // has x = 0.187.
    const KvV3d f = frameRow(o->frame, 2);
    EXPECT_NEAR(f.x, x / std::sqrt(x * x + z * z), 1e-4);
  }
}

// At distance zero there is no direction to make a unit vector of, and dividing by the length
// would fill the frame with values that are not numbers. The step has to return 0 and leave the
// facing alone, and settling on the ground afterwards has to find a usable frame.
TEST_F(CreatureTest, AStepTowardThePointItStandsOnKeepsItsFacing) {
  GameObject* o = stand(kCreatureScorpion, 0, 20.0f, 20.0f, 90.0f);
  part(kCreatureScorpion, 0).turning = 1;
  const KvV3d before = frameRow(o->frame, 2);
  EXPECT_EQ(moveCreatureTowards(o, objectPosition(o)), 0.0f);
  const KvV3d after = frameRow(o->frame, 2);
  EXPECT_NEAR(after.x, before.x, 1e-6);
  EXPECT_NEAR(after.z, before.z, 1e-6);
  settleCreatureOnGround(o);
  for (int32_t r = 0; r < 4; r++)
    for (float v : o->frame->m[r]) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(CreatureTest, WanderPointsOnALevelOfWaterEndWithTheLastPoint) {
  // Only the surface bits of each cell change; the mask keeps the other flags.
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++)
      worldGrid[z][x].flags =
          uint8_t((worldGrid[z][x].flags & ~kCellSurfaceMask) | (1 << kCellSurfaceShift));
  GameObject* yeti = stand(kCreatureYeti, 0, 20.0f, 20.0f);
  pickWanderPoint(yeti, 1.5f, 1.0f);
  EXPECT_TRUE(std::isfinite(part(kCreatureYeti, 0).goal.x));
  GameObject* mammoth = stand(kCreatureMammoth, 0, 20.0f, 20.0f);
  pickCreatureWanderPoint(mammoth);
  const KvV3d g = part(kCreatureMammoth, 0).goal;
  // With no dry cell to find, the search still has to end, and the point it ends with must lie on
  // the 64 by 64 grid.
  EXPECT_TRUE(g.x >= 0.0f && g.x < 64.0f && g.z >= 0.0f && g.z < 64.0f);
}

// One pick would prove little, so twenty in a row are checked. shorterSquare gives a squared
// distance, and 1 squared is 1, so no root is taken.
TEST_F(CreatureTest, WanderPointsOnDryLandKeepTheirDistance) {
  GameObject* yeti = stand(kCreatureYeti, 0, 20.0f, 20.0f);
  for (int32_t i = 0; i < 20; i++) {
    pickWanderPoint(yeti, 1.5f, 1.0f);
    EXPECT_GE(shorterSquare(part(kCreatureYeti, 0).goal, objectPosition(yeti)), 1.0);
  }
}

// The first two cases lie so near the tron that 1.1 times their distance, 3.3 and 22, falls short
// of the minimum, so the goal is set 32 away. In the third the distance is zero and gives no
// direction; the creature's facing, +x at heading 90, takes its place.
TEST_F(CreatureTest, FleeGoalsLieAtLeast32UnitsFromTheRepeller) {
  struct Case {
    float x, z;  // the creature; the tron at (20, 20)
    float heading;
    double distance;
  } cases[] = {
      {23.0f, 20.0f, 0.0f, 32.0},   // 1.1 x 3 < 32
      {20.0f, 40.0f, 0.0f, 32.0},   // 1.1 x 20 < 32
      {20.0f, 20.0f, 90.0f, 32.0},  // on the tron: away along its facing (+x)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    GameObject* o = stand(kCreatureTriceratops, 0, c.x, c.z, c.heading);
    CreatureObject& r = part(kCreatureTriceratops, 0);
    // The lure field holds the tron a creature reacts to whether it attracts or repels, so
    // setScaredGoal finds the repeller there.
    r.lure = lying(0, 20.0f, 20.0f, kKindRtron);
    setScaredGoal(o);
    EXPECT_TRUE(std::isfinite(r.goal.x) && std::isfinite(r.goal.z));
    EXPECT_NEAR(std::sqrt(shorterSquare(r.goal, objectPosition(r.lure))), c.distance, 1e-3);
  }
  // The repeller under the creature: the goal lies along +x from it.
  EXPECT_NEAR(part(kCreatureTriceratops, 0).goal.z, 20.0f, 1e-4);
}

// Each change is made after the creature has taken the lure, and a single think has to notice it.
// A carried or hidden tron, or one whose kind has become the repelling sort, loses every family.
// Silence loses all but the lizard.
TEST_F(CreatureTest, TheLureCheckReturnsACreatureToItsMainBehaviour) {
  enum Change { keep, pickedUp, silent, hidden, wrongKind };
  struct Case {
    Change change;
    bool lizardKeeps;  // the lizard follows a silent tron
  } cases[] = {
      {keep, true}, {pickedUp, false}, {silent, true}, {hidden, false}, {wrongKind, false}};
  for (const Case& c : cases) {
    for (int32_t k : kKinds) {
      SCOPED_TRACE(testing::Message() << creatureTypes[k].name << " change " << c.change);
      const CreatureType& t = creatureTypes[k];
      GameObject* o = stand(k, 0, 20.0f, 20.0f);
      CreatureObject& r = part(k, 0);
      GameObject* tron = lying(0, 25.0f, 20.0f, kKindAtron);
      asCollectable(tron)->silent = 0;
      r.lure = tron;
      o->setBehaviour(o, t.lured, 1);
      ASSERT_EQ(o->think, &creatureLureThink);
      switch (c.change) {
        case pickedUp:
          tron->setState(tron, kCollectableCarried);
          break;
        case silent:
          asCollectable(tron)->silent = 1;
          break;
        case hidden:
          tron->setState(tron, kCollectableHidden);
          break;
        case wrongKind:
          tron->kind = kKindRtron;
          break;
        default:
          break;
      }
      o->think(o);
      const bool kept = c.change == keep || (c.change == silent && k == kCreatureLizard);
      EXPECT_EQ(o->behaviour, kept ? t.lured : 0u);
      EXPECT_EQ(r.lure != nullptr, kept);
      if (!kept) {
        EXPECT_EQ(o->think, &idleThink);
        // Losing the lure ends the behaviour, not the creature: it stays in the world with
        // activity 1.
        EXPECT_EQ(o->activity, 1u);
      }
      // Collectable record 0 serves every turn of the loops, so it is freed before the next tron
      // is laid with it.
      tron->setState(tron, kCollectableFree);
    }
  }
}

// The creature stands at x = 20. A tron at 35.5 is 15.5 units off, beyond the limit of 15, so the
// first think returns to behaviour 0; at 30.0 it is 10 off and the creature stays scared.
TEST_F(CreatureTest, AScaredCreatureBeyond15UnitsGoesBackToItsMainBehaviour) {
  struct Case {
    float tronX;
    bool scared;
  } cases[] = {{35.5f, false}, {30.0f, true}};
  for (const Case& c : cases) {
    for (int32_t k : kKinds) {
      SCOPED_TRACE(testing::Message() << creatureTypes[k].name << " tron at " << c.tronX);
      const CreatureType& t = creatureTypes[k];
      GameObject* o = stand(k, 0, 20.0f, 20.0f, 270.0f);  // facing away (-x)
      CreatureObject& r = part(k, 0);
      GameObject* tron = lying(0, c.tronX, 20.0f, kKindRtron);
      asCollectable(tron)->silent = 0;
      r.lure = tron;
      o->setBehaviour(o, t.scared, 1);
      o->think(o);
      EXPECT_EQ(o->behaviour, c.scared ? t.scared : 0u);
      tron->setState(tron, kCollectableFree);
    }
  }
}

// The behaviour numbers for attraction and fear differ by family, 1 and 2 for three of them, 2 and
// 3 for the mammoth and the lizard, so they have to be read from the family's row and not taken as
// fixed.
TEST_F(CreatureTest, EachFamilyAnswersTronsByItsRow) {
  struct Case {
    int32_t kind;
    uint32_t attract, repel;
  } cases[] = {{kCreatureYeti, 1, 2},
               {kCreatureTriceratops, 1, 2},
               {kCreatureMammoth, 2, 3},
               {kCreatureScorpion, 1, 2},
               {kCreatureLizard, 2, 3}};
  for (const Case& c : cases) {
    for (uint32_t kind : {uint32_t(kKindAtron), uint32_t(kKindRtron)}) {
      SCOPED_TRACE(testing::Message() << creatureTypes[c.kind].name << " " << std::hex << kind);
      // A goal height of 0 leaves no spread for the jitter, so each family enters at exactly (20,
      // 20) and the distances below hold.
      GameObject* o = enter(c.kind, 0, 20.0f, 0.0f, 20.0f);
      GameObject* tron = lying(0, 26.0f, 20.0f, kind);
      applyTronToCreatures(tron, kind == kKindAtron ? attractCreatures : repelCreatures);
      EXPECT_EQ(o->behaviour, kind == kKindAtron ? c.attract : c.repel);
      EXPECT_EQ(part(c.kind, 0).lure, tron);
      EXPECT_EQ(o->think, &creatureLureThink);
      if (kind == kKindAtron) {
        EXPECT_NEAR(part(c.kind, 0).goal.x, 26.0f, 1e-5) << "the lure's position";
      } else {
        // A frightened creature runs to a goal at least 32 from the tron; the small allowance is
        // for rounding in the float arithmetic.
        EXPECT_GE(std::sqrt(shorterSquare(part(c.kind, 0).goal, objectPosition(tron))),
                  32.0 - 1e-3);
      }
      // A far tron answers nothing.
      GameObject* far = lying(1, 40.0f, 40.0f, kind);
      // Back to behaviour 0 first, or the effect of the near tron would hide whether the far one,
      // about 28.3 units away, did anything.
      o->setBehaviour(o, 0, 1);
      applyTronToCreatures(far, attractCreatures);
      EXPECT_EQ(o->behaviour, 0u);
      tron->setState(tron, kCollectableFree);
      far->setState(far, kCollectableFree);
      o->setState(o, 0);
    }
  }
}

// The beacon stands at x = 20 and the radius is 5: a creature 4.9 away moves it from hidden to
// landing, one 5.1 away leaves it hidden.
TEST_F(CreatureTest, EachFamilyWakesATribesBeaconWithinItsRadius) {
  struct Case {
    float x;
    uint32_t state;
  } cases[] = {{24.9f, kCollectableLanding}, {25.1f, kCollectableHidden}};
  for (const Case& c : cases) {
    for (int32_t k : kKinds) {
      SCOPED_TRACE(testing::Message() << creatureTypes[k].name << " at " << c.x);
      Tribe* tribe = tribeWithBeacon(0, 5, 20.0f, 20.0f, kCollectableHidden);
      GameObject* o = stand(k, 0, c.x, 20.0f);
      lookForBeaconWakers(tribe->beacon);
      EXPECT_EQ(tribe->beacon->state, c.state);
      // The creature is taken out by hand because stand never counted it as live, and setState
      // would lower liveCreatureCount. Unlinking it from its cell keeps the next family's beacon
      // from finding it.
      o->activity = 0;
      unlinkObjectFromCell(o->cell, o);
      tribe->beacon->setState(tribe->beacon, kCollectableFree);
    }
  }
}

// The player is 4.9 units away in the first case and 5.1 in the second, where the time is left
// untouched. The function only ever moves the time later: with 200 already set, a value of 112
// must not replace it.
TEST_F(CreatureTest, TheAttackMusicRisesForTheLocalPlayerWithinFiveUnits) {
  GameObject* o = stand(kCreatureMammoth, 0, 20.0f, 20.0f);
  GameObject* player = playerRecord(0);
  struct Case {
    float x;
    float until;
  } cases[] = {{24.9f, 112.0f}, {25.1f, 0.0f}};
  for (const Case& c : cases) {
    attackMusicUntil = 0.0f;
    setObjectPosition(player, KvV3d{c.x, 0.0f, 20.0f});
    raiseAttackMusic(o, player);
    EXPECT_EQ(attackMusicUntil, c.until) << c.x;
  }
  attackMusicUntil = 200.0f;
  setObjectPosition(player, KvV3d{21.0f, 0.0f, 20.0f});
  raiseAttackMusic(o, player);
  EXPECT_EQ(attackMusicUntil, 200.0f) << "never lowered";
  attackMusicUntil = 0.0f;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

class CreatureMessageTest : public CreatureTest {
 protected:
  // The message of record from with the masks and tail, as its payload.
  std::vector<uint8_t> payload(GameObject* from, uint32_t subKind, uint32_t commonMask,
                               uint32_t typeMask, uint32_t state = 1, uint32_t behaviour = 0) {
    // The common part comes first and moves at forward; the creature's body follows directly
    // behind it. The buffer is larger than needed and is cut to the bytes written, since the
    // receiver is tested on messages of exact length.
    std::vector<uint8_t> out(512);
    int32_t at = 0;
    EXPECT_EQ(writeObjectCommon(from, out.data(), int32_t(out.size()), &at, commonMask), 1);
    const size_t body = writeCreatureBody(from, subKind, state, behaviour, typeMask,
                                          out.data() + at, out.size() - size_t(at));
    EXPECT_GT(body, 0u);
    out.resize(size_t(at) + body);
    return out;
  }
  // Goes round the network and calls the receiver directly, with the family's message number and
  // the target record given both as index and as pointer.
  void deliver(int32_t kind, GameObject* to, const std::vector<uint8_t>& bytes, uint32_t subKind) {
    NetMessage m{bytes.data(),
                 int32_t(bytes.size()),
                 creatureTypes[kind].message,
                 uint8_t(getObjectIndex(to)),
                 uint8_t(subKind),
                 0,
                 to};
    receiveCreatureState(m);
  }
  // A record with every field the messages carry set, on a route.
  GameObject* source(int32_t kind, City* city) {
    // Heading 30 gives the facing an x of sin 30 = 0.5, and x = 12.5 is far from the receiver's
    // 40, so a test can tell that rotation or position came across.
    GameObject* o = stand(kind, 0, 12.5f, 10.25f, 30.0f);
    CreatureObject& r = part(kind, 0);
    // Written straight into the field, since setting a behaviour the usual way could change the
    // goal and the lure given below.
    o->behaviour = 2;
    r.goal = KvV3d{3.5f, 0.25f, 7.75f};
    r.lure = lying(3, 8.0f, 9.0f, kKindAtron);
    r.route.city = city;
    r.route.current = &city->nodes[1];
    r.route.next = &city->nodes[2];
    r.route.points[0] = KvV3d{20, 0, 10};
    r.route.points[1] = KvV3d{7.5f, 0, -0.25f};
    r.route.points[2] = r.goal;
    r.fromPoint = KvV3d{10, 0, 10};
    r.steering.reached = 1;
    r.animPosition = 12.5f;
    return o;
  }
};

// In the type mask, bit 1 stands for every group, 4 for the goal, 8 for the lure, 16 for the route
// and 32 for the animation position; in the common mask 16 is the rotation and 32 the position.
// Sub-kind 0 carries the fields alone, 1 adds a new state, 2 a new behaviour and 3 the kill. Each
// mask is sent with each sub-kind.
TEST_F(CreatureMessageTest, EachMaskAndSubKindCarriesItsFieldsAcross) {
  City* city = makeCity(2, {{10, 10, 0.5f, {1, -1, -1, -1}},
                            {20, 10, 0.5f, {0, 2, -1, -1}},
                            {30, 10, 0.5f, {1, -1, -1, -1}}});
  struct Case {
    uint32_t typeMask;
    uint32_t commonMask;
  } masks[] = {{1, 0}, {0x0c, 16}, {16, 0}, {32, 32}};
  for (int32_t k : kKinds) {
    for (const Case& m : masks) {
      for (uint32_t subKind = 0; subKind <= 3; subKind++) {
        SCOPED_TRACE(testing::Message() << creatureTypes[k].name << " mask " << std::hex
                                        << m.typeMask << " sub-kind " << subKind);
        networkGame = 0;
        GameObject* from = source(k, city);
        GameObject* to = creature(k, 1);
        // The reset clears what the previous message left in record 1, above all the route, so
        // that a field found set afterwards came with this message.
        to->reset(to);
        enter(k, 1, 40.0f, 0.0f, 40.0f);
        const std::vector<uint8_t> bytes = payload(from, subKind, m.commonMask, m.typeMask, 2, 1);
        networkGame = 1;
        isHost = 0;
        killCount = 0;
        deliver(k, to, bytes, subKind);
        const CreatureObject& a = part(k, 0);
        const CreatureObject& b = part(k, 1);
        const bool every = m.typeMask & 1;
        // The group brings the sender's behaviour, 2. Sub-kind 2 then applies the behaviour in the
        // message's tail, 1, so the tail has to be handled after the fields.
        if (every) {
          // The activity and behaviour group: behaviour 2 with its think.
          EXPECT_EQ(to->behaviour, subKind == 2 ? 1u : 2u);
        }
        // A new state or behaviour may set the goal and the lure again (the
        // lure goals, a behaviour that clears the lure): those after it.
        const bool fieldsOnly = subKind == 0 || subKind == 3;
        if (fieldsOnly && (every || (m.typeMask & 4))) {
          EXPECT_EQ(b.goal.x, a.goal.x);
          EXPECT_EQ(b.goal.z, a.goal.z);
        }
        if (fieldsOnly && (every || (m.typeMask & 8))) {
          EXPECT_EQ(b.lure, a.lure);
        }
        if (every || (m.typeMask & 16)) {
          EXPECT_EQ(b.route.city, city);
          EXPECT_EQ(b.route.current, &city->nodes[1]);
          EXPECT_EQ(b.route.next, &city->nodes[2]);
          EXPECT_EQ(b.route.points[1].z, -0.25f);
          if (k == kCreatureLizard) {
            EXPECT_EQ(b.fromPoint.x, 10.0f);
            EXPECT_EQ(b.steering.reached, 1u);
          }
        } else {
          // Without the route's bit the receiver must still have the empty route its reset gave
          // it.
          EXPECT_FALSE(followingRoute(&b));
        }
        if ((every || (m.typeMask & 32)) && k == kCreatureYeti) {
          EXPECT_EQ(b.animPosition, 12.5f);
        }
        if (m.commonMask == 32) {
          EXPECT_EQ(objectPosition(to).x, 12.5f);
        }
        if (m.commonMask == 16) {
          EXPECT_NEAR(frameRow(to->frame, 2).x, 0.5f, 1e-5);
        }
        switch (subKind) {
          case 1:
            EXPECT_EQ(to->activity, 2u) << "the state";
            break;
          case 2:
            EXPECT_EQ(to->behaviour, 1u);
            // A function pointer cannot travel in a message, so the receiver has to find the think
            // again from the behaviour number.
            EXPECT_EQ(to->think, creatureThinkFor(to, 1));
            break;
          case 3:
            // On a client the kill message raises the counter; the sub-kind is the only sign of
            // it, as no field says so.
            EXPECT_EQ(killCount, 1);
            break;
          default:
            break;
        }
        networkGame = 0;
        to->setState(to, 0);
      }
    }
  }
}

// One byte or the length of a good message is spoiled at a time. The receiver has to check
// everything, down to the last byte, before it stores the first field, or a message that fails
// late would leave the record half changed.
TEST_F(CreatureMessageTest, AMalformedMessageIsDroppedWithTheRecordUnchanged) {
  City* city = makeCity(2, {{10, 10, 0.5f, {1, -1, -1, -1}},
                            {20, 10, 0.5f, {0, 2, -1, -1}},
                            {30, 10, 0.5f, {1, -1, -1, -1}}});
  for (int32_t k : kKinds) {
    SCOPED_TRACE(creatureTypes[k].name);
    GameObject* from = source(k, city);
    GameObject* to = enter(k, 1, 40.0f, 0.0f, 40.0f);
    // Mask 1 puts every group in the body, and sub-kind 1 puts the new state in the last byte,
    // which is why that case changes whole.size() - 1.
    const std::vector<uint8_t> whole = payload(from, 1, 0, 1, 2);
    int32_t at = 0;
    std::vector<uint8_t> scratch(64);
    // Writes the common part a second time only to learn its length, which is where the body
    // starts.
    writeObjectCommon(from, scratch.data(), 64, &at, 0);
    const size_t body = size_t(at);  // where the body begins
    // Offsets in the body with mask 1: mask 4, activity 1, behaviour 1, goal
    // 12, lure 2, then the route's city, current and target bytes.
    const size_t activity = body + 4, goal = body + 6, city0 = body + 20;
    // An at of 0 means that no byte is changed and a cut of 0 that the full length is kept. The
    // node value 3 is the first beyond a city of nodes 0 to 2.
    struct Case {
      const char* what;
      size_t at;
      uint8_t value;
      size_t cut;  // bytes kept (0: all)
    } cases[] = {
        {"cut short", 0, 0, whole.size() - 1},
        {"cut inside the route", 0, 0, city0 + 2},
        {"a city beyond the table", city0, 20, 0},
        {"a node beyond its city", city0 + 1, 3, 0},
        {"a target beyond its city", city0 + 2, 9, 0},
        {"an activity beyond the family's", activity, 12, 0},
        {"a new state beyond the family's", whole.size() - 1, 40, 0},
        {"a goal that is not a number", goal + 3, 0xFF, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<uint8_t> bytes = whole;
      if (c.cut) bytes.resize(c.cut);
      if (c.at) bytes[c.at] = c.value;
      // The goal's x is stored with its low byte first. 0xFF on top and 0xC0 below it set all the
      // exponent bits and a fraction bit, which is not a number.
      if (c.at == goal + 3) bytes[goal + 2] = 0xC0;  // x = NaN
      const CreatureObject before = part(k, 1);
      float frame[16];
      // The record only points to its frame, so comparing the record's bytes would miss a changed
      // matrix; the matrix is copied and compared by itself.
      std::memcpy(frame, to->frame->m, sizeof frame);
      networkGame = 1;
      isHost = 0;
      deliver(k, to, bytes, 1);
      networkGame = 0;
      EXPECT_EQ(std::memcmp(&before, &part(k, 1), sizeof before), 0);
      EXPECT_EQ(std::memcmp(frame, to->frame->m, sizeof frame), 0);
    }
    // A sub-kind above 3.
    const std::vector<uint8_t> four = payload(from, 0, 0, 4);
    const CreatureObject before = part(k, 1);
    networkGame = 1;
    // The payload is one that sub-kind 0 would accept, so the number 4 is the only reason to drop
    // it.
    deliver(k, to, four, 4);
    networkGame = 0;
    EXPECT_EQ(std::memcmp(&before, &part(k, 1), sizeof before), 0);
    // Outside a network game nothing is taken.
    deliver(k, to, payload(from, 0, 0, 4), 0);
    // The message carries the goal x = 3.5, so an unchanged goal shows that it was ignored.
    EXPECT_EQ(part(k, 1).goal.x, before.goal.x);
    to->setState(to, 0);
  }
}

// ---------------------------------------------------------------------------
// The snapshot parts
// ---------------------------------------------------------------------------

class CreatureSnapshotTest : public CreatureTest {
 protected:
  // Writes the record's part to a file and reads it back into another.
  int32_t copyThroughFile(GameObject* from, GameObject* to, std::vector<uint8_t>* bytes = nullptr) {
    // Returns what serializeCreature gives, 0 when it worked, or -2 without a temporary file and
    // -3 when the bytes cannot be read back.
    FILE* f = std::tmpfile();
    if (!f) return -2;
    int32_t result = serializeCreature(from, f, 1);
    if (bytes) {
      bytes->resize(size_t(std::ftell(f)));
      std::rewind(f);
      if (std::fread(bytes->data(), 1, bytes->size(), f) != bytes->size()) result = -3;
    }
    // Writing and reading share one stream, and C asks for a reposition between the two; the
    // rewind does that and also puts the part's start under the reader.
    std::rewind(f);
    if (result == 0) result = serializeCreature(to, f, 0);
    std::fclose(f);
    return result;
  }
};

TEST_F(CreatureSnapshotTest, APartReadBackIsThePartWritten) {
  City* city = makeCity(3, {{10, 10, 0.5f, {1, -1, -1, -1}}, {20, 10, 0.5f, {0, -1, -1, -1}}});
  struct Case {
    int32_t kind;
    size_t bytes;
  } cases[] = {{kCreatureYeti, 100},
               {kCreatureTriceratops, 92},
               {kCreatureMammoth, 92},
               {kCreatureScorpion, 96},
               {kCreatureLizard, 228}};
  // The sizes are written out as numbers, so a field added to a part or dropped from it fails
  // here.
  for (const Case& c : cases) {
    SCOPED_TRACE(creatureTypes[c.kind].name);
    EXPECT_EQ(creaturePartBytes(c.kind), c.bytes);
    GameObject* from = stand(c.kind, 0, 12.0f, 14.0f, 45.0f);
    CreatureObject& a = part(c.kind, 0);
    from->behaviour = creatureTypes[c.kind].scared;
    a.goal = KvV3d{1, 2, 3};
    a.health = -7;
    a.lure = lying(2, 3.0f, 4.0f, kKindRtron);
    a.route.city = city;
    a.route.current = &city->nodes[0];
    a.route.next = &city->nodes[1];
    a.route.points[1] = KvV3d{0.5f, 0, 0.25f};
    a.animPosition = 3.25f;
    a.animFrame = 9;
    a.rollAngle = 1.5f;
    a.snowballs = 3;
    a.restUntil = 44.0f;
    a.phase = 5;
    a.fromPoint = KvV3d{7, 8, 9};
    planWaypointArc(&a.steering, KvV3d{10, 0, 5}, KvV3d{10, 0, 10}, kArcRadius, KvV3d{15, 0, 10});
    std::vector<uint8_t> first;
    GameObject* to = creature(c.kind, 1);
    ASSERT_EQ(copyThroughFile(from, to, &first), 0);
    EXPECT_EQ(first.size(), c.bytes);
    EXPECT_EQ(checkCreaturePart(c.kind, first.data(), first.size()), int64_t(c.bytes));
    std::vector<uint8_t> second(c.bytes);
    ASSERT_EQ(packCreaturePart(to, second.data(), second.size()), c.bytes);
    // Packing the copy again and comparing bytes covers every field the family stores, and leaves
    // out those it does not, without naming them.
    EXPECT_EQ(second, first);
    EXPECT_EQ(to->think, &creatureLureThink) << "chosen again from the behaviour";
    EXPECT_EQ(part(c.kind, 1).lure, a.lure);
    EXPECT_EQ(part(c.kind, 1).route.current, &city->nodes[0]);
    // Behaviour and activity lead every part.
    EXPECT_EQ(first[0], creatureTypes[c.kind].scared);
    EXPECT_EQ(first[4], 1);
  }
}

TEST_F(CreatureSnapshotTest, ABehaviourBeyondTheFamilysGivesTheIdleThink) {
  for (int32_t k : kKinds) {
    SCOPED_TRACE(creatureTypes[k].name);
    GameObject* from = stand(k, 0, 12.0f, 14.0f);
    from->behaviour = 9;
    GameObject* to = creature(k, 1);
    // Cleared so that the idle think found afterwards must have been set by the read.
    to->think = nullptr;
    ASSERT_EQ(copyThroughFile(from, to), 0);
    // The number itself is kept as it was stored; only the choice of think falls back.
    EXPECT_EQ(to->behaviour, 9u);
    EXPECT_EQ(to->think, &idleThink);
  }
}

// The city has nodes 0 and 1, so 7 names none. The read still succeeds, unlike a message with such
// an index, which is dropped whole; here only the route is given up, with its city pointer, so
// that no half-filled route is left behind.
TEST_F(CreatureSnapshotTest, ARouteWithAMissingNodeReadsAsNoRoute) {
  City* city = makeCity(3, {{10, 10, 0.5f, {1, -1, -1, -1}}, {20, 10, 0.5f, {0, -1, -1, -1}}});
  GameObject* from = stand(kCreatureTriceratops, 0, 12.0f, 14.0f);
  CreatureObject& a = part(kCreatureTriceratops, 0);
  a.route.city = city;
  a.route.current = &city->nodes[0];
  a.route.next = &city->nodes[1];
  std::vector<uint8_t> bytes(creaturePartBytes(kCreatureTriceratops));
  ASSERT_EQ(packCreaturePart(from, bytes.data(), bytes.size()), bytes.size());
  // The route's target node index (at 40 + 8) names no node of the city.
  const size_t route = 4 + 4 + 4 + 4 + 12 + 4 + 4;
  bytes[route + 8] = 7;
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::rewind(f);
  GameObject* to = creature(kCreatureTriceratops, 1);
  EXPECT_EQ(serializeCreature(to, f, 0), 0);
  std::fclose(f);
  EXPECT_FALSE(followingRoute(&part(kCreatureTriceratops, 1)));
  EXPECT_EQ(part(kCreatureTriceratops, 1).route.city, nullptr) << "no city without its nodes";
}

// Checks one spoiled value at a time against a part that passed, so each refusal has a single
// cause.
TEST_F(CreatureSnapshotTest, APartOutsideItsRangesIsRefused) {
  for (int32_t k : kKinds) {
    SCOPED_TRACE(creatureTypes[k].name);
    GameObject* from = stand(k, 0, 12.0f, 14.0f);
    std::vector<uint8_t> good(creaturePartBytes(k));
    ASSERT_EQ(packCreaturePart(from, good.data(), good.size()), good.size());
    ASSERT_GT(checkCreaturePart(k, good.data(), good.size()), 0);
    EXPECT_EQ(checkCreaturePart(k, good.data(), good.size() - 1), -1) << "cut short";
    std::vector<uint8_t> bad = good;
    // Activities count from 0, so their number is the first value that is too high.
    bad[4] = uint8_t(creatureTypes[k].activities);  // the activity
    EXPECT_EQ(checkCreaturePart(k, bad.data(), bad.size()), -1);
    bad = good;
    // The goal's x: after behaviour, activity, the frame and one more word
    // for all but the yeti (whose lure comes first) and the lizard.
    const size_t goal = k == kCreatureLizard ? 20 : 16;
    // The top two bytes of the float become 0x7FC0, all exponent bits and a fraction bit set,
    // which is not a number.
    bad[goal + 3] = 0x7F;
    bad[goal + 2] = 0xC0;
    EXPECT_EQ(checkCreaturePart(k, bad.data(), bad.size()), -1) << "a goal that is no number";
    bad = good;
    const size_t lure = k == kCreatureLizard                             ? 36
                        : (k == kCreatureYeti || k == kCreatureScorpion) ? 12
                                                                         : 32;
    // The low five bits hold the kind's bit number, 0x17 = 23, and the index stands above them:
    // 512 shifted left by 5 is 0x4000, hence 0x40 in the second byte.
    bad[lure] = 0x17;      // bit 23, index 0: a triceratops record...
    bad[lure + 1] = 0x40;  // ... of index 512: beyond the pool
    EXPECT_EQ(checkCreaturePart(k, bad.data(), bad.size()), -1) << "a lure naming no record";
    // A record that fails to read is left as it was.
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(bad.data(), 1, bad.size(), f);
    std::rewind(f);
    GameObject* to = creature(k, 1);
    const CreatureObject before = part(k, 1);
    // The part has to be checked as a whole before anything is stored, so a refused one leaves
    // each byte of the record as it was.
    EXPECT_EQ(serializeCreature(to, f, 0), -1);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(&before, &part(k, 1), sizeof before), 0);
  }
}

}  // namespace
