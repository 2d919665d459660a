// City graphs read from the level description with their next-hop routes
// and cells, the nearest-node search, the route snapshot, level paths and
// the tribes' humans.
#include <cstdio>

#include "tests/world/level_fixture.h"

namespace {

// Writes small level descriptions as text, reads them through the real level reader and checks
// what appears in the global cities, worldGrid and tribes. City tests look at routes, marked
// cells, nearest nodes, the saved form of a route and level paths. Tribe tests add stub behaviour
// to the pool's humans, then call createTribes and examine levelLog, which notes what was created.
// The description has to be read before createTribes runs, and reading another one replaces the
// cities a test was holding.
class CityTest : public LevelTest {
 protected:
  // A description of one city of these nodes.
  static void readCityOf(const std::vector<NodeText>& nodes) {
    // An ASSERT that fails here returns from this helper only; the calling test runs on and its
    // checks then fail on whatever the cities hold.
    LevelText l = minimalLevel();
    l.cities = {CityText{nodes}};
    ASSERT_EQ(read(l), 1);
  }
  // Links fill the slots from 0 in the order given, and -1 leaves a slot empty on purpose. The
  // position in the list matters because routes name slots, not nodes. The list must not be longer
  // than the links array.
  static NodeText node(double x, double z, std::initializer_list<int32_t> links) {
    NodeText n;
    n.x = x;
    n.z = z;
    int32_t i = 0;
    for (int32_t link : links) n.links[i++] = link;
    return n;
  }
  // Gives the city's index plus one, so that 0 can mean that no city covers the cell.
  static uint8_t cityOfCell(int32_t x, int32_t z) { return worldGrid[z][x].flags & kCellCityMask; }
};

TEST_F(CityTest, AChainRoutesThroughItsMiddle) {
  readCityOf({node(10, 10, {1}), node(12, 10, {0, 2}), node(14, 10, {-1, 1})});
  const City& c = cities[0];
  ASSERT_EQ(c.nodeCount, 3u);
  EXPECT_EQ(c.nodes[0].nextHop[2], 0) << "the slot holding node 1";
  EXPECT_EQ(c.nodes[0].hops[2], 2);
  // nextHop holds a slot of the node's neighbours, not a node number. Node 2 has -1 in slot 0 and
  // node 1 in slot 1, so its way to node 0 starts by slot 1 and takes 2 hops.
  EXPECT_EQ(c.nodes[2].nextHop[0], 1);
  EXPECT_EQ(c.nodes[2].hops[0], 2);
  EXPECT_EQ(c.nodes[1].nextHop[1], kHopIsSelf);
  EXPECT_EQ(c.nodes[1].hops[1], 0);
  EXPECT_EQ(c.nodes[2].neighbours[0], nullptr) << "-1 is no neighbour";
  EXPECT_EQ(c.nodes[0].hops[5], kHopsUnreachable) << "past the nodes";
}

TEST_F(CityTest, LonelyAndSelfLinkedNodes) {
  readCityOf({node(10, 10, {}), node(20, 20, {1, 2}), node(22, 20, {1})});
  const City& c = cities[0];
  EXPECT_EQ(c.nodes[0].hops[0], 0);
  // Node 0 has no links and nobody names it, so hops and nextHop each hold their own unreachable
  // value; a reader must test for it before using it as a slot.
  EXPECT_EQ(c.nodes[0].hops[1], kHopsUnreachable);
  EXPECT_EQ(c.nodes[0].nextHop[2], kHopUnreachable);
  // Node 1 names itself in slot 0: only its own entry, and node 2 by slot 1.
  EXPECT_EQ(c.nodes[1].hops[1], 0);
  EXPECT_EQ(c.nodes[1].nextHop[1], kHopIsSelf);
  // The self link takes up slot 0 without becoming a route, so node 2 keeps slot 1.
  EXPECT_EQ(c.nodes[1].nextHop[2], 1);
  EXPECT_EQ(c.nodes[2].hops[1], 1);
}

TEST_F(CityTest, ANeighbourBeyondTheNodesIsNone) {
  ::testing::internal::CaptureStderr();
  // With two nodes the valid numbers are 0 and 1. The first number too large is 2, which tests the
  // exact limit, and 30 lies far beyond it. Both slots become null and the read still succeeds.
  readCityOf({node(10, 10, {1, 2, 30}), node(12, 10, {0})});
  const std::string report = ::testing::internal::GetCapturedStderr();
  const City& c = cities[0];
  EXPECT_EQ(c.nodes[0].neighbours[0], &c.nodes[1]);
  EXPECT_EQ(c.nodes[0].neighbours[1], nullptr);
  EXPECT_EQ(c.nodes[0].neighbours[2], nullptr);
  EXPECT_NE(report.find("names node 2 of 2"), std::string::npos) << report;
}

TEST_F(CityTest, ACityMarksTheCellsBetweenItsLinkedNodes) {
  readCityOf({node(10.5, 10.5, {1}), node(14.5, 10.5, {0, 2}), node(14.5, 13.5, {1})});
  // The nodes form an L: row 10 from column 10 to 14, then column 14 down to row 13. Both ends are
  // included, and the cell (12, 12) inside the corner stays unmarked.
  for (int32_t x = 10; x <= 14; x++) EXPECT_EQ(cityOfCell(x, 10), 1) << x;
  for (int32_t z = 10; z <= 13; z++) EXPECT_EQ(cityOfCell(14, z), 1) << z;
  EXPECT_EQ(cityOfCell(9, 10), 0);
  EXPECT_EQ(cityOfCell(12, 12), 0);
  // Spans fill between their ends: row 10 from column 10 to 14, and the
  // cells the row spans reach in their columns.
  EXPECT_EQ(cityOfCell(13, 12), 0);
  // The city's number keeps the cell's other flags.
  worldGrid[20][20].flags = uint8_t(2 << kCellSurfaceShift);
  LevelText l = minimalLevel();
  // The first city is there only to make the second one number 2. The surface kind put in the same
  // byte beforehand must survive the marking, since both share the cell's flags.
  l.cities = {CityText{{node(5, 5, {})}}, CityText{{node(20.5, 20.5, {1}), node(21.5, 20.5, {0})}}};
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(cityOfCell(20, 20), 2);
  EXPECT_EQ(cellSurfaceKind(&worldGrid[20][20]), 2u);
}

TEST_F(CityTest, NodesStandOnTheTerrainAndAreDroppedOntoTheGround) {
  // The node stands exactly on the raised grid vertex, so its height is 1.5 with no interpolation.
  setHeight(10, 10, 1.5f);
  readCityOf({node(10, 10, {}), node(30, 30, {})});
  EXPECT_EQ(cities[0].nodes[0].position.y, 1.5f);
  // One node is put above its ground and the other below, because dropping has to set the height
  // in both directions.
  cities[0].nodes[0].position.y = 9.0f;
  cities[0].nodes[1].position.y = -3.0f;
  dropCityNodesToGround();
  EXPECT_EQ(cities[0].nodes[0].position.y, 1.5f);
  EXPECT_EQ(cities[0].nodes[1].position.y, 0.0f);
}

TEST_F(CityTest, TheNearestNodeIsFoundTheShorterWayRound) {
  readCityOf({node(62.0, 5, {}), node(0.1, 5, {}), node(30, 5, {})});
  City& c = cities[0];
  const KvV3d p{63.9f, 0, 5};
  // Node 0 at 62 is 1.9 away. Node 1 at 0.1 is only 0.2 away across the seam at 64, though 63.8
  // measured plainly.
  EXPECT_EQ(findNearestCityNode(&c, &p), &c.nodes[1]);
  const KvV3d middle{46.0f, 0, 5};  // 16 from both 62 and 30: the first wins
  EXPECT_EQ(findNearestCityNode(&c, &middle), &c.nodes[0]);
  // The search must stop at nodeCount: node 1 is still in the array and still nearer, but no
  // longer belongs to the city.
  c.nodeCount = 1;
  EXPECT_EQ(findNearestCityNode(&c, &p), &c.nodes[0]);
  EXPECT_EQ(findNearestCityNode(nullptr, &p), nullptr);
}

TEST_F(CityTest, RoutesRoundTripThroughTheSnapshotForm) {
  readCityOf({node(1, 1, {1}), node(2, 2, {0})});
  RouteState route{
      &cities[0], &cities[0].nodes[1], &cities[0].nodes[0], {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  // A route without a city still carries its points, so they have to be written and read back even
  // when the three indices are -1.
  RouteState none{nullptr, nullptr, nullptr, {{-1, 0, 1}, {0, 0, 0}, {2, 2, 2}}};
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(serializeRouteState(&route, f, 1), 0);
  EXPECT_EQ(serializeRouteState(&none, f, 1), 0);
  // One record is three 32-bit indices and nine floats, 12 + 36 = 48 bytes; two make 96.
  EXPECT_EQ(std::ftell(f), long(2 * kRouteStateBytes));
  // The bytes, little-endian: city 0, nodes 1 and 0, then the nine floats
  // (1.0 is 0x3F800000); the route of nothing has -1 for each index.
  const uint8_t expected[2 * kRouteStateBytes] = {
      0,    0,    0,    0,    1,    0,    0,    0,    0,    0,    0,    0,  // city, current, next
      0,    0,    0x80, 0x3F, 0,    0,    0,    0x40, 0,    0,    0x40, 0x40,  // 1, 2, 3
      0,    0,    0x80, 0x40, 0,    0,    0xA0, 0x40, 0,    0,    0xC0, 0x40,  // 4, 5, 6
      0,    0,    0xE0, 0x40, 0,    0,    0,    0x41, 0,    0,    0x10, 0x41,  // 7, 8, 9
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // none
      0,    0,    0x80, 0xBF, 0,    0,    0,    0,    0,    0,    0x80, 0x3F,  // -1, 0, 1
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 0, 0, 0
      0,    0,    0,    0x40, 0,    0,    0,    0x40, 0,    0,    0,    0x40,  // 2, 2, 2
  };
  uint8_t written[2 * kRouteStateBytes] = {};
  std::rewind(f);
  ASSERT_EQ(std::fread(written, 1, sizeof written, f), sizeof written);
  for (size_t i = 0; i < sizeof written; i++) EXPECT_EQ(written[i], expected[i]) << "byte " << i;
  std::rewind(f);
  // empty starts with pointers set, so the check for null proves that reading an index of -1
  // clears them and does not merely leave them alone.
  RouteState back{}, empty{&cities[1], &cities[1].nodes[0], nullptr, {}};
  EXPECT_EQ(serializeRouteState(&back, f, 0), 0);
  EXPECT_EQ(serializeRouteState(&empty, f, 0), 0);
  EXPECT_EQ(back.city, &cities[0]);
  EXPECT_EQ(back.current, &cities[0].nodes[1]);
  EXPECT_EQ(back.next, &cities[0].nodes[0]);
  EXPECT_EQ(back.points[2].z, 9.0f);
  EXPECT_EQ(empty.city, nullptr);
  EXPECT_EQ(empty.current, nullptr);
  EXPECT_EQ(empty.points[0].x, -1.0f);
  // Indices naming nothing read as none; a short file fails and keeps the route.
  std::rewind(f);
  // Two whole records and 10 bytes more make 106, past the 96 already in the file, so the third
  // read meets a record cut short and not old data.
  uint8_t bytes[kRouteStateBytes] = {};
  bytes[0] = 25;  // city 25
  bytes[4] = 1;
  std::fwrite(bytes, 1, sizeof bytes, f);
  bytes[0] = 0;
  bytes[4] = 7;  // node 7 of a city of 2
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fwrite(bytes, 1, 10, f);
  std::rewind(f);
  EXPECT_EQ(serializeRouteState(&back, f, 0), 0);
  EXPECT_EQ(back.city, nullptr);
  // Node indices mean something only within a city, so an unknown city drops the node too, even
  // though 1 could be valid elsewhere.
  EXPECT_EQ(back.current, nullptr);
  EXPECT_EQ(serializeRouteState(&back, f, 0), 0);
  // Here the city is valid and is kept; only the node that it does not have becomes null.
  EXPECT_EQ(back.city, &cities[0]);
  EXPECT_EQ(back.current, nullptr);
  // The record before set this to 0, so 42 can survive only if the failed read changes nothing in
  // the route.
  back.points[0].x = 42.0f;
  EXPECT_EQ(serializeRouteState(&back, f, 0), -1);
  EXPECT_EQ(back.points[0].x, 42.0f);
  std::fclose(f);
}

TEST_F(CityTest, LevelPathsKeepTheirSpeedsMarksAndLengths) {
  setHeight(3, 4, 0.5f);
  LevelText l = minimalLevel();
  PathText p;
  p.loop = false;
  // Each point is x, z, speed and mark. The distances are (3, 4) to (6, 8) = 5, (6, 8) to (6, 4) =
  // 4, and (6, 4) back to (3, 4) = 3. The last one is stored even though this path does not loop.
  p.points = {{3, 4, -1, 2}, {6, 8, 0, 0}, {6, 4, 0.25, 1}};
  l.rafts = {p};
  p.loop = true;
  p.points = {};
  l.rafts.push_back(p);
  std::vector<std::string> lines = levelLines(l);
  // One loop line is rewritten to hold a word that makes no sense there; the checks still want 0
  // for the first path and 1 for the second.
  lines = withLine(lines, "loop=", "loop=YESTERDAY", 1);
  ASSERT_EQ(readLines(lines), 1);
  const LevelPath& a = levelLog.paths[object(kPoolRaft, 0)];
  EXPECT_EQ(a.count, 3u);
  EXPECT_EQ(a.loop, 0);
  EXPECT_EQ(a.points[0].y, 0.5f) << "the terrain height";
  EXPECT_EQ(a.speeds[0], 0.0f) << "a negative speed";
  EXPECT_EQ(a.speeds[2], 0.25f);
  EXPECT_EQ(a.marks[0], 2);
  EXPECT_EQ(a.lengths[0], 5.0f);
  EXPECT_EQ(a.lengths[1], 4.0f);
  EXPECT_EQ(a.lengths[2], 3.0f) << "back to point 0";
  const LevelPath& b = levelLog.paths[object(kPoolRaft, 1)];
  EXPECT_EQ(b.count, 0u);
  EXPECT_EQ(b.loop, 1);
}

// ---------------------------------------------------------------------------
// Tribes
// ---------------------------------------------------------------------------

class TribeTest : public CityTest {
 protected:
  // The stubs record the calls in the object itself, so a test can read behaviour and activity
  // afterwards. setBehaviour passes the state on through the object's own setState, and the
  // lambdas capture nothing so that they fit plain function pointers.
  void SetUp() override {
    CityTest::SetUp();
    for (StubRecord& r : stubRows[kPoolHuman]) {
      r.object.setState = [](GameObject* o, uint32_t s) { o->activity = s; };
      r.object.setBehaviour = [](GameObject* o, uint32_t b, uint32_t s) {
        o->behaviour = b;
        o->setState(o, s);
      };
    }
  }
  // Makes a humans of kind 0 and one of kind 1 for the first tribe, and b of kind 0 for the
  // second: a + b + 1 in all.
  static LevelText twoTribes(int32_t a, int32_t b) {
    LevelText l = minimalLevel();
    l.cities = {CityText{{node(10, 10, {})}}, CityText{{node(30, 30, {})}}};
    l.tribes = {{1, 11, 11, a, 1}, {2, 31, 31, b, 0}};
    return l;
  }
};

TEST_F(TribeTest, TheTribesHumansTakeThePoolInOrder) {
  ASSERT_EQ(read(twoTribes(2, 3)), 1);
  createTribes();
  ASSERT_EQ(levelLog.tribeHumans.size(), 6u);
  // The counts 2, 1 and 3 give six humans. They take records 0 to 5 tribe by tribe, kind 0 before
  // kind 1, and record 6 stays untouched.
  const uint32_t kinds[6] = {0, 0, 1, 0, 0, 0};
  const Tribe* owners[6] = {&tribes[0], &tribes[0], &tribes[0], &tribes[1], &tribes[1], &tribes[1]};
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(levelLog.tribeHumans[i].human, object(kPoolHuman, i));
    EXPECT_EQ(levelLog.tribeHumans[i].kind, kinds[i]) << i;
    EXPECT_EQ(levelLog.tribeHumans[i].tribe, owners[i]) << i;
    EXPECT_EQ(object(kPoolHuman, i)->behaviour, kinds[i]);
    EXPECT_EQ(object(kPoolHuman, i)->activity, 2u);
  }
  EXPECT_EQ(object(kPoolHuman, 6)->activity, 0u);
  EXPECT_EQ(levelLog.cameraAims, 1);
  // The beacons stand on the ground.
  EXPECT_EQ(objectPosition(tribes[0].beacon).y, 0.0f);
}

TEST_F(TribeTest, SurplusHumansAreDrawnAmongTheLevelsHumans) {
  ASSERT_EQ(read(twoTribes(2, 3)), 1);
  surplusHumans = 3;
  bsdSrandom(5);
  int32_t expected[3];
  // The draws are predicted by running the same generator from the same seed, then seeding again.
  // This holds only while createTribes draws nothing else before the surplus. The same human may
  // be drawn twice, and each draw still counts.
  for (int32_t& e : expected) e = bsdRandom() % 6;
  bsdSrandom(5);
  createTribes();
  ASSERT_EQ(levelLog.boosted.size(), 3u);
  for (int32_t i = 0; i < 3; i++)
    EXPECT_EQ(levelLog.boosted[size_t(i)], object(kPoolHuman, uint32_t(expected[i])));
}

TEST_F(TribeTest, NoHumansToDrawFromIsReportedNotDividedBy) {
  ASSERT_EQ(read(minimalLevel()), 1);
  // The draw takes a random number modulo the humans made, which is 0 here, so the empty case has
  // to be caught before the division.
  surplusHumans = 2;
  concealedHumanCount = 4;
  ::testing::internal::CaptureStderr();
  createTribes();
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(levelLog.boosted.empty());
  EXPECT_NE(report.find("no humans to boost"), std::string::npos);
  EXPECT_NE(report.find("4 humans to conceal, 0 could be"), std::string::npos);
}

TEST_F(TribeTest, TheLabKeeperAndTheConcealedHumans) {
  LevelText l = twoTribes(1, 1);
  BuildingText lab{"m6lab", 40, 40, 0};
  // More hidden humans than the tribes have.
  l.buildings = {lab, alienBaseCentre(50, 50, {48, 48, 52, 52}, 5)};
  ASSERT_EQ(read(l), 1);
  ::testing::internal::CaptureStderr();
  createTribes();
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(levelLog.keepers.size(), 1u);
  // The tribes make 1 + 1 + 1 = 3 humans in records 0 to 2, so the keeper gets record 3. He ends
  // in activity 10 like the concealed ones; his behaviour 8 and his place after the tribes tell
  // him apart.
  EXPECT_EQ(levelLog.keepers[0].first, object(kPoolHuman, 3)) << "after the tribes' three";
  EXPECT_EQ(levelLog.keepers[0].second, object(kPoolBuildings, 0));
  EXPECT_EQ(object(kPoolHuman, 3)->behaviour, 8u);
  EXPECT_EQ(object(kPoolHuman, 3)->activity, 10u);
  // Only the three tribe humans are drawn from; each is concealed once, near
  // the base's centre.
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(object(kPoolHuman, i)->activity, 10u) << i;
    const KvV3d p = objectPosition(object(kPoolHuman, i));
    EXPECT_NEAR(p.x, 50.0f, 0.5f);
    EXPECT_NEAR(p.z, 50.0f, 0.5f);
  }
  EXPECT_NE(report.find("5 humans to conceal, 3 could be"), std::string::npos) << report;
}

TEST_F(TribeTest, TribesBeyondThePoolMakeTheHumansThereAreRoomFor) {
  LevelText l = twoTribes(2000000000, 2000000000);
  // The wish is now 6,000,000,001 humans, past the 2,147,483,647 an int32_t holds. The sum has to
  // stop at that limit, since a wrapped one could turn negative.
  l.tribes[1].ratioB = 2000000000;
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(humansTotal, INT32_MAX) << "the tally stops at its largest";
  surplusHumans = 2;
  createTribes();
  EXPECT_EQ(levelLog.tribeHumans.size(), 45u) << "the pool's records";
  EXPECT_EQ(levelLog.boosted.size(), 2u);
  // The first tribe alone wants more than the pool's 45 records, so the last human made is still
  // its own and the second tribe gets none.
  EXPECT_EQ(levelLog.tribeHumans.back().tribe, &tribes[0]);
}

TEST_F(TribeTest, VersusGamesMakeNoTribeHumans) {
  ASSERT_EQ(read(twoTribes(2, 2)), 1);
  networkGame = 1;
  versusGame = 1;
  // Sending is switched off beforehand so that finding it on at the end shows that createTribes
  // turned it on, even when it makes no humans.
  setSendingEnabled(0);
  createTribes();
  EXPECT_TRUE(levelLog.tribeHumans.empty());
  EXPECT_EQ(levelLog.cameraAims, 1);
  EXPECT_TRUE(sendingEnabled());
}

}  // namespace
