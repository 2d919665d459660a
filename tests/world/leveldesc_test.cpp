// The level description read key by key: the global settings each line
// gives, the objects each block makes, the limits of the tables and the
// data, and the lines a family's block brings with it.
#include <cmath>
#include <functional>

#include "tests/world/level_fixture.h"
#include "world/datafile.h"

namespace {

// Feeds whole descriptions to the level reader and checks what they leave in the settings, tables,
// pool records and levelLog. Most tests start from minimalLevel, add the blocks under test and
// expect the read to return 1; a return of 0 stands for a description that ends up without a start
// position. Tests of single lines swap one line of the text, while the limit tests overfill a
// table and then check that a later block is still read correctly. Settings are globals that
// outlive a read, so tests prime them when they want to see a value kept or reset.
class LevelDescriptionTest : public LevelTest {};

// One line of the settings and what it leaves.
struct SettingCase {
  const char* key;   // the line replaced (the first one with this start)
  const char* line;  // its new text
  int32_t which;     // 0: the first line with the key, 1: the second
  std::function<bool()> holds;
  const char* what;
};

// Each case reads a complete description with one line swapped, then asks its predicate about the
// globals. Times and rates are multiplied by 12, so 2.5 becomes 30 and the pair 5 6 becomes 60 and
// 72. Boss names count from 1 but are stored from 0, so boss3 gives 2 and NONE gives -1.
// Collectable names are or-ed into a mask: health 0x400 and shield 0x200 make 0x600.
TEST_F(LevelDescriptionTest, EachSettingLineFillsItsValue) {
  const SettingCase cases[] = {
      {"bonustime=", "bonustime=2.5", 0, [] { return bonusTime == 30.0f; }, "seconds x 12"},
      {"initialwavetime=", "initialwavetime=10", 0, [] { return initialWaveTime == 120.0f; }, ""},
      {"wavetime=", "wavetime=0.5", 0, [] { return waveTime == 6.0f; }, ""},
      {"wavesize=", "wavesize=4 7", 0, [] { return waveSize[0] == 4 && waveSize[1] == 7; }, ""},
      {"pickup=", "pickup=0.25", 0, [] { return pickupChance == 0.25f; }, ""},
      {"idleshoot=", "idleshoot=0.75", 0, [] { return idleShootChance == 0.75f; }, ""},
      {"shootrate=", "shootrate=2", 0, [] { return birdShootRate == 24.0f; }, "the birds' rate"},
      {"shootrate=", "shootrate=3", 1, [] { return soldierShootRate == 36.0f; }, "the soldiers'"},
      {"shootrate=", "shootrate=5 6", 2,
       [] { return turretShotIntervals[0] == 60 && turretShotIntervals[1] == 72; }, "turrets"},
      {"workertype=", "workertype=Dragon", 0, [] { return workerType == 5; }, "any case"},
      {"workertype=", "workertype=BATTY", 0, [] { return workerType == 2; }, "3 characters"},
      {"soldiertype=", "soldiertype=fighter", 0, [] { return soldierType == 6; }, ""},
      {"shoot=", "shoot=0.5", 0, [] { return soldierShootChance == 0.5f; }, ""},
      {"bosstype=", "bosstype=boss3", 0, [] { return bossType == 2; }, ""},
      {"bosstype=", "bosstype=NONE", 0, [] { return bossType == -1; }, ""},
      {"gencollects=", "gencollects=2 health shield", 0,
       [] { return generatedCollectables == 0x600u; }, ""},
      {"gencollects=", "gencollects=3 nukedet Serum glider", 0,
       [] { return generatedCollectables == (0x100u | 0x80000u | 0x400000u); },
       "nuke wins the prefix"},
      {"gencollects=", "gencollects=2 health", 0, [] { return generatedCollectables == 0x400u; },
       "names run out"},
      {"gencollects=", "gencollects=1 nothing", 0, [] { return generatedCollectables == 0u; }, ""},
      {"turnrate=", "turnrate=0.5 0.25", 0,
       [] { return turretTurnRates[0] == 0.5f && turretTurnRates[1] == 0.25f; }, ""},
      {"minsave=", "minsave=9", 0, [] { return minSave == 9; }, ""},
      {"gateexhausted=", "gateexhausted=-5", 0, [] { return hoopExhaustTime == -1.0f; }, "never"},
      {"gateexhausted=", "gateexhausted=0", 0, [] { return hoopExhaustTime == 0.0f; }, ""},
      {"gateexhausted=", "gateexhausted=4", 0, [] { return hoopExhaustTime == 48.0f; }, ""},
      {"humanshoot=", "humanshoot=-1", 0, [] { return humanShootTime == -1.0f; }, ""},
      {"humanshoot=", "humanshoot=10", 0, [] { return humanShootTime == 120.0f; }, ""},
      {"shootgate=", "shootgate=YESSIR", 0, [] { return shootGate == 1; }, "3 characters"},
      {"shootgate=", "shootgate=ye", 0, [] { return shootGate == 0; }, ""},
      {"lightning=", "lightning=0.125", 0, [] { return lightningChance == 0.125f; }, ""},
  };
  for (const SettingCase& c : cases) {
    // The key shootrate= occurs in three places, for birds, soldiers and turrets, so which selects
    // the line to replace.
    ASSERT_EQ(readLines(withLine(levelLines(minimalLevel()), c.key, c.line, c.which)), 1) << c.line;
    EXPECT_TRUE(c.holds()) << c.line << " " << c.what;
  }
}

// Shows that a line with the wrong key, an unknown name or no number writes nothing, and that the
// read still succeeds. A line that matches in part fills what it can: wavesize=8 sets the first
// number and keeps the earlier 5 as the second.
TEST_F(LevelDescriptionTest, ALineThatDoesNotMatchLeavesItsValue) {
  struct Case {
    const char* key;
    const char* line;
    std::function<void()> set;
    std::function<bool()> kept;
  };
  const Case cases[] = {
      {"bonustime=", "bonus=4", [] { bonusTime = 99; }, [] { return bonusTime == 99.0f; }},
      {"workertype=", "workertype=dragonfly", [] { workerType = 3; },
       [] { return workerType == 3; }},
      {"workertype=", "workertype=wa", [] { workerType = 1; }, [] { return workerType == 1; }},
      {"bosstype=", "bosstype=boss9", [] { bossType = 4; }, [] { return bossType == 4; }},
      {"wavesize=", "wavesize=8", [] { waveSize[1] = 5; },
       [] { return waveSize[0] == 8 && waveSize[1] == 5; }},
      {"gencollects=", "gencollected", [] { generatedCollectables = 0x44; },
       [] { return generatedCollectables == 0x44u; }},
      {"minsave=", "minsave=x", [] { minSave = 17; }, [] { return minSave == 17; }},
  };
  for (const Case& c : cases) {
    // The value is primed before the read, because the swapped line is the one that would have
    // overwritten it.
    c.set();
    ASSERT_EQ(readLines(withLine(levelLines(minimalLevel()), c.key, c.line)), 1) << c.line;
    EXPECT_TRUE(c.kept()) << c.line;
  }
}

// The listed kinds are a base that a network game widens. Health and shield give 0x600, and the
// game adds 0x8FF to make 0xEFF. In the versus read, fuel's 0x1000 is removed, so health's 0x400
// with the same 0x8FF leaves 0xCFF.
TEST_F(LevelDescriptionTest, NetworkGamesAddAndTakeAwayGeneratedKinds) {
  LevelText l = minimalLevel();
  l.generated = {"health", "shield"};
  networkGame = 1;
  isHost = 1;
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(generatedCollectables, 0xEFFu);
  l.generated = {"fuel", "health"};
  versusGame = 1;
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(generatedCollectables, 0xCFFu);  // fuel taken away
}

TEST_F(LevelDescriptionTest, TribesMakeTheirBeaconsAndCountTheirHumans) {
  // All four corners of the cell around (10.5, 20.5) are raised to 1, so the height between them
  // is 1 as well.
  setHeight(10, 20, 1.0f);
  setHeight(11, 20, 1.0f);
  setHeight(10, 21, 1.0f);
  setHeight(11, 21, 1.0f);
  LevelText l = minimalLevel();
  l.cities.resize(2);
  // The first number names the home city counted from 1, so 2 leads to cities[1]. The last two are
  // the tribe's ratios, and their sum over both tribes, 3 + 2 + 4 + 0, is the 9 humans expected.
  l.tribes = {{2, 10.5, 20.5, 3, 2}, {1, 30, 30, 4, 0}};
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(tribeCount, 2);
  EXPECT_EQ(humansTotal, 9);
  EXPECT_EQ(tribes[0].homeCity, &cities[1]);
  EXPECT_EQ(tribes[1].homeCity, &cities[0]);
  EXPECT_EQ(tribes[0].ratioA, 3);
  EXPECT_EQ(tribes[0].ratioB, 2);
  ASSERT_NE(tribes[0].beacon, nullptr);
  ASSERT_NE(tribes[1].beacon, nullptr);
  EXPECT_NE(tribes[0].beacon, tribes[1].beacon);
  GameObject* beacon = tribes[0].beacon;
  EXPECT_EQ(beacon->kind, 0x40000u);
  EXPECT_EQ(beacon->state, 4u);
  EXPECT_EQ(levelLog.beaconRadius[beacon], 25.0f);
  const KvV3d p = objectPosition(beacon);
  EXPECT_EQ(p.x, 10.5f);
  EXPECT_EQ(p.y, 1.0f);  // on the terrain
  EXPECT_EQ(p.z, 20.5f);
}

TEST_F(LevelDescriptionTest, NoTribesLeaveNoHumansAndVersusGamesNoBeacons) {
  // A leftover total is planted so that the zero below must come from the read.
  humansTotal = 12;
  ASSERT_EQ(read(minimalLevel()), 1);
  EXPECT_EQ(tribeCount, 0);
  EXPECT_EQ(humansTotal, 0);

  LevelText l = minimalLevel();
  l.tribes = {{1, 5, 5, 1, 1}};
  networkGame = 1;
  versusGame = 1;
  ASSERT_EQ(read(l), 1);
  // A versus game gives the tribe no beacon but still counts its humans, 1 + 1.
  EXPECT_EQ(tribes[0].beacon, nullptr);
  EXPECT_EQ(humansTotal, 2);

  // networkGame stays set from the read before, so this is a network game without creatures that
  // is not a versus game.
  versusGame = 0;
  noCreatures = 1;
  ASSERT_EQ(read(l), 1);
  ASSERT_NE(tribes[0].beacon, nullptr);
  EXPECT_EQ(tribes[0].beacon->state, 3u);  // lying, with no creatures to wake it
}

TEST_F(LevelDescriptionTest, RaftsAndShipsReadTheirPathsIntoTheirRecords) {
  LevelText l = minimalLevel();
  PathText path;
  // Each point holds x, z, speed and mark. The second one's negative speed is stored as 0, and its
  // mark 7 is kept.
  path.points = {{1, 2, 0.5, 0}, {4, 6, -1, 7}};
  l.rafts = {path, path, path};  // one more than the pool
  // The three spellings separate the comparison rules: conquered still counts as conquer because
  // the extra letters are ignored, while the capital in Conquer makes it a different word and
  // gives behaviour 1.
  l.factoryShips = {{"conquer", path}, {"conquered", path}, {"Conquer", path}};
  bossType = 2;
  ASSERT_EQ(readLines(withLine(levelLines(l), "bosstype=", "bosstype=boss3")), 1);
  // Index 1 is the pool's last raft, so its path shows that the rafts which fit were filled
  // although a third was described.
  GameObject* raft = object(kPoolRaft, 1);
  ASSERT_EQ(levelLog.paths.count(raft), 1u);
  EXPECT_EQ(levelLog.paths[raft].count, 2u);
  EXPECT_EQ(raft->state, 1u);
  for (int32_t s = 0; s < 3; s++) {
    GameObject* ship = object(kPoolFactoryship, uint32_t(s));
    const LevelPath& p = levelLog.paths[ship];
    EXPECT_EQ(p.points[0].y, 2.0f) << "raised above the terrain";
    EXPECT_EQ(p.speeds[1], 0.0f);
    EXPECT_EQ(p.marks[1], 7);
    EXPECT_EQ(levelLog.bossesToLaunch[ship], 1);
    EXPECT_EQ(ship->behaviour, s == 2 ? 1u : 0u) << "conquer is compared case-sensitively";
    EXPECT_EQ(ship->activity, 1u);
  }
  // The ships are started with sending on, although the reader has it off.
  ASSERT_EQ(levelLog.sendingAtBehaviour.size(), 3u);
  for (int32_t sending : levelLog.sendingAtBehaviour) EXPECT_EQ(sending, 1);
}

TEST_F(LevelDescriptionTest, BuildingsArePlacedAndTheBaseCentreReadsItsLines) {
  LevelText l = minimalLevel();
  BuildingText hut{"m1hut", 3, 4, 90};
  BuildingText base = alienBaseCentre(8, 9, {6, 7, 10, 11}, 3, 0.5);
  // These items belong to the base centre's own block and are read along with it, which is why
  // they are logged before the level's fuel even though that is a separate list.
  base.concealed = {{"health", 10, 8, 8}, {"shield", 5, 9, 9}};
  BuildingText lab{"M6LABX", 1, 1, 0};
  l.buildings = {hut, base, lab};
  l.collectables = {{"fuel", 2, 20, 20}};
  ASSERT_EQ(read(l), 1);
  ASSERT_EQ(levelLog.buildings.size(), 3u);
  EXPECT_EQ(levelLog.buildings[0].type, "m1hut");
  EXPECT_EQ(levelLog.buildings[0].x, 3.0f);
  EXPECT_EQ(levelLog.buildings[0].z, 4.0f);
  EXPECT_EQ(levelLog.buildings[0].heading, 90.0f);
  EXPECT_EQ(object(kPoolBuildings, 0)->state, 1u);
  // The base's rectangle is given as x0, z0, x1, z1; the first and last of its numbers are checked
  // here.
  EXPECT_EQ(alienBase.x0, 6);
  EXPECT_EQ(alienBase.z1, 11);
  EXPECT_EQ(alienBase.height, 2.0f);
  EXPECT_EQ(concealedHumanCount, 3);
  // The lab is recognised by its type name, here in capitals and with a letter after it, and
  // levelLab then points at that building's record.
  EXPECT_EQ(levelLab, object(kPoolBuildings, 2));
  // The hidden items lie at the base's height, owned by the centre; the
  // level's own items after them on the terrain.
  ASSERT_EQ(levelLog.placed.size(), 3u);
  EXPECT_EQ(levelLog.placed[0].owner, object(kPoolBuildings, 1));
  // Respawn delays are scaled by 12 like the other times: the 10 of the health item becomes 120.
  EXPECT_EQ(levelLog.placed[0].respawnDelay, 120.0f);
  EXPECT_EQ(objectPosition(levelLog.placed[0].item).y, 2.0f);
  EXPECT_EQ(levelLog.placed[0].item->kind, 0x400u);
  EXPECT_EQ(levelLog.placed[0].item->state, 2u);
  EXPECT_EQ(levelLog.placed[2].owner, nullptr);
  EXPECT_EQ(levelLog.placed[2].item->kind, 0x1000u);
  EXPECT_EQ(objectPosition(levelLog.placed[2].item).x, 20.0f);
}

TEST_F(LevelDescriptionTest, CollectablesInNetworkGamesAndOnesWithoutAKind) {
  LevelText l = minimalLevel();
  // One item for each outcome: plasma is swapped, nothing and save are dropped, and atron keeps
  // its own kind because it is not among those swapped. Their written delays of 3 and 4 are
  // ignored.
  l.collectables = {
      {"plasma", 3, 1, 1}, {"nothing", 3, 2, 2}, {"save", 3, 3, 3}, {"atron", 4, 5, 5}};
  networkGame = 1;
  isHost = 1;
  ASSERT_EQ(read(l), 1);
  // The weapon is swapped for a generated one; the save item and the item
  // of no kind are left free; every delay is 720.
  EXPECT_EQ(levelLog.generatedMasks, std::vector<uint32_t>({0x9FFu}));
  ASSERT_EQ(levelLog.placed.size(), 2u);
  // 0x2 is the stub's fixed answer, so the kind was taken from the hook and not from the line's
  // name.
  EXPECT_EQ(levelLog.placed[0].item->kind, 0x2u);
  EXPECT_EQ(levelLog.placed[1].item->kind, 0x10000u);
  EXPECT_EQ(levelLog.placed[1].respawnDelay, 720.0f);
}

TEST_F(LevelDescriptionTest, SpiderPacksCreaturesAndVehicles) {
  // One grid corner is enough here, since the vehicle stands exactly on (4, 4).
  setHeight(4, 4, 0.5f);
  LevelText l = minimalLevel();
  SpiderPackText pack;
  pack.type = "speed";
  pack.regroupTime = 2;
  pack.path.points = {{1, 1, 1, 0}};
  pack.spiders = {{2, 2}, {3, 3}};
  // Two equal packs let the checks tell the pack number from the spider number: the fourth spider
  // is record 3 but belongs to pack 1.
  l.spiderPacks = {pack, pack};
  l.lizards = {{"lizard", 5, 6, 1.5}};
  l.mammoths = {{"mammoth", 7, 8, 0}, {"mammoth", 9, 10, 0}};
  // The newts take two lines each and make nothing checked here, yet the reader must step over all
  // six to find the triceratops that follow.
  l.newts = 3;
  l.triceratops = {{"tri", 11, 12, 2}};
  l.vehicles = {{4, 4}};
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(levelLog.packs[1].spiders, 2);
  EXPECT_EQ(levelLog.packs[1].type, "speed");
  // The regroup time of 2 is scaled by 12.
  EXPECT_EQ(levelLog.packs[1].regroupTime, 24.0f);
  EXPECT_EQ(levelLog.packs[1].path.count, 1u);
  ASSERT_EQ(levelLog.spiders.size(), 4u);
  EXPECT_EQ(levelLog.spiders[3].spider, object(kPoolSpider, 3));  // continuing over the packs
  EXPECT_EQ(levelLog.spiders[3].pack, 1);
  EXPECT_EQ(levelLog.spiders[3].x, 3.0f);
  EXPECT_EQ(levelLog.spiders[3].start, 1);
  // Goals are (x, spread, z): the third number is the y.
  const KvV3d goal = levelLog.goals[object(kPoolLizard, 0)];
  EXPECT_EQ(goal.x, 5.0f);
  EXPECT_EQ(goal.y, 1.5f);
  EXPECT_EQ(goal.z, 6.0f);
  EXPECT_EQ(object(kPoolMammoth, 1)->activity, 1u);
  EXPECT_EQ(levelLog.goals.count(object(kPoolTriceratops, 0)), 1u) << "after the newts' six lines";
  GameObject* vehicle = object(kPoolVehicle, 0);
  EXPECT_EQ(objectPosition(vehicle).y, 0.5f);
  EXPECT_EQ(vehicle->activity, 1u);
}

// noCreatures holds back the start, not the making: the yeti gets its record and goal but keeps
// activity 0, and the spider is placed with a start flag of 0.
TEST_F(LevelDescriptionTest, NetworkGamesWithoutCreaturesMakeThemButDoNotStartThem) {
  LevelText l = minimalLevel();
  l.yetis = {{"yeti", 1, 1, 0}};
  SpiderPackText pack;
  pack.spiders = {{2, 2}};
  l.spiderPacks = {pack};
  networkGame = 1;
  isHost = 1;
  noCreatures = 1;
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(levelLog.goals.count(object(kPoolYeti, 0)), 1u);
  EXPECT_EQ(object(kPoolYeti, 0)->activity, 0u);
  ASSERT_EQ(levelLog.spiders.size(), 1u);
  EXPECT_EQ(levelLog.spiders[0].start, 0);
  EXPECT_EQ(levelLog.dispatches, 1) << "after the spider";
}

TEST_F(LevelDescriptionTest, SecretAreasTakeTheirHeightAndRefuseCornersOutsideTheWorld) {
  // The raised corner is the first area's x0, z0, so the stored height must come from that corner
  // of the area.
  setHeight(5, 9, 1.25f);
  LevelText l = minimalLevel();
  // The first and last areas are kept. The others have an x0 of 64, an x0 of -1 and a z0 of 64,
  // all outside the range from 0 up to but not including 64; 63 is still inside, as the last area
  // shows.
  l.secretAreas = {{5, 9, 8, 12}, {64, 3, 66, 5}, {-1, 3, 2, 5}, {3, 64, 5, 66}, {0, 63, 2, 63}};
  ASSERT_EQ(read(l), 1);
  ASSERT_EQ(secretAreaCount, 2);
  EXPECT_EQ(secretAreas[0].x0, 5.0f);
  EXPECT_EQ(secretAreas[0].z1, 12.0f);
  EXPECT_EQ(secretAreas[0].height, 1.25f);
  EXPECT_EQ(secretAreas[1].z0, 63.0f);
  // The areas belong to one description: reading another without any leaves a zero count and a
  // null pointer, not the old array.
  ASSERT_EQ(read(minimalLevel()), 1);
  EXPECT_EQ(secretAreaCount, 0);
  EXPECT_EQ(secretAreas, nullptr);
}

TEST_F(LevelDescriptionTest, TheLocalPlayerStartsAtItsEntryOnTheTerrain) {
  setHeight(10, 12, 0.75f);
  LevelText l;
  l.starts = {{10, 12, 90}, {20, 22, 0}};
  ASSERT_EQ(read(l, 4), 1);
  EXPECT_EQ(startPositionCount, 2);
  EXPECT_EQ(startPositions[0].x, 10.0f);
  EXPECT_EQ(startPositions[0].angle, 90.0f);
  EXPECT_EQ(startPositions[0].z, 12.0f);
  const GameObject* p = player(0);
  EXPECT_EQ(objectPosition(p).x, 10.0f);
  EXPECT_EQ(objectPosition(p).y, 0.75f);
  EXPECT_EQ(objectPosition(p).z, 12.0f);
  // Turned a quarter about y: the facing (at row) lies along x.
  EXPECT_NEAR(std::fabs(p->frame->m[2][0]), 1.0f, 1e-6);
  EXPECT_NEAR(p->frame->m[2][2], 0.0f, 1e-6);
  // The hook receives 1 for level 4 and 0 for level 18, so the flag tells whether a further level
  // lies below.
  EXPECT_EQ(levelLog.playerStarts, std::vector<int32_t>({1}));
  ASSERT_EQ(read(l, 18), 1);
  EXPECT_EQ(levelLog.playerStarts.back(), 0) << "the last level";

  // A network game draws the entry.
  networkGame = 1;
  bsdSrandom(7);
  // The expected entry is worked out by drawing once from seed 7. Seeding again gives the reader
  // the same sequence, so its draw for the entry must be the first one it makes.
  const int32_t entry = bsdRandom() % 2;
  bsdSrandom(7);
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(objectPosition(p).x, entry ? 20.0f : 10.0f);
}

TEST_F(LevelDescriptionTest, StartPositionsOutsideTheWorldOrNotFiniteAreRefused) {
  // These values travel through the text of the line, so the reader has to cope with numbers
  // written as not finite as well as with ones that are too large.
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char* what;
    StartText start;
  };
  // Both coordinates must lie from 0 up to but not including 64, and the angle must be finite once
  // stored as a float: 1e300 is a finite double but overflows a float. A comparison with a NaN is
  // false, so a check that merely looks for values out of range would let one through.
  const Case refused[] = {
      {"x not a number", {nan, 19.6, 0}},
      {"x and z not numbers", {nan, nan, 0}},
      {"x far out", {1e30, 12, 0}},
      {"z below the world", {10, -0.5, 0}},
      {"x at the world's end", {64, 12, 0}},
      {"z infinite", {10, inf, 0}},
      {"the angle not a number", {10, 12, nan}},
      {"the angle infinite", {10, 12, -inf}},
      {"the angle beyond an f32", {10, 12, 1e300}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    LevelText l;
    // The good entry comes second, so a refused entry must not use up a slot: the kept one has to
    // land at index 0.
    l.starts = {c.start, {20, 22, 45}};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(read(l), 1);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("level description: a start position at"), std::string::npos) << report;
    EXPECT_NE(report.find("is refused"), std::string::npos) << report;
    // The entry after it is the first one kept, and the player starts there.
    ASSERT_EQ(startPositionCount, 1);
    EXPECT_EQ(startPositions[0].x, 20.0f);
    EXPECT_EQ(startPositions[0].z, 22.0f);
    EXPECT_EQ(objectPosition(player(0)).x, 20.0f);
  }
  // The world's own corners are inside it.
  LevelText l;
  // An angle of -720 is accepted, since the angle has to be finite but need not lie within one
  // turn.
  l.starts = {{0, 0, -720}, {63.99, 63.99, 0}};
  ASSERT_EQ(read(l), 1);
  EXPECT_EQ(startPositionCount, 2);
  // With every entry refused there is none, as with none given.
  l.starts = {{nan, 1, 0}};
  ::testing::internal::CaptureStderr();
  // The refused entry is the only one given, so the read fails just as it does for a description
  // with no entries.
  EXPECT_EQ(read(l), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(startPositionCount, 0);
}

TEST_F(LevelDescriptionTest, NoStartPositionIsRefused) {
  // A network game picks its entry with a remainder by the number of entries, so an empty list
  // must be turned away before that draw.
  networkGame = 1;  // would divide by the count
  EXPECT_EQ(read(LevelText{}), 0);
  EXPECT_EQ(startPositionCount, 0);
}

TEST_F(LevelDescriptionTest, WaterfallsFillARecordPerCell) {
  LevelText l = minimalLevel();
  // A run of three cells and a run of one give four records. Records continue across the runs
  // while the index starts again at 0, so the cell at (9, 9) is record 3 with index 0.
  l.waterfalls = {{{{3, 4}, {3, 5}, {3, 6}}}, {{{9, 9}}}};
  ASSERT_EQ(read(l), 1);
  ASSERT_EQ(levelLog.waterfalls.size(), 4u);
  EXPECT_EQ(levelLog.waterfalls[2].waterfall, object(kPoolWaterfall, 2));
  EXPECT_EQ(levelLog.waterfalls[2].z, 6);
  EXPECT_EQ(levelLog.waterfalls[2].run, 3);
  EXPECT_EQ(levelLog.waterfalls[2].index, 2);
  EXPECT_EQ(levelLog.waterfalls[3].x, 9);
  EXPECT_EQ(levelLog.waterfalls[3].index, 0);
  EXPECT_EQ(object(kPoolWaterfall, 3)->state, 1u);
  // A run that names more cells than its line holds stops at the line's end.
  std::vector<std::string> lines = levelLines(minimalLevel());
  // The line claims five cells but holds two pairs, so two records are expected.
  lines.push_back("waterfall=5");
  lines.push_back("1 1 2 2");
  // Reading does not empty the log, so the four cells from before are cleared by hand to keep the
  // count below exact.
  levelLog.waterfalls.clear();
  ASSERT_EQ(readLines(lines), 1);
  EXPECT_EQ(levelLog.waterfalls.size(), 2u);
}

// ---------------------------------------------------------------------------
// Limits of the tables and of the data
// ---------------------------------------------------------------------------

TEST_F(LevelDescriptionTest, BlocksBeyondTheirTablesAreReadAndPassedOver) {
  struct Case {
    const char* what;
    std::function<void(LevelText&)> build;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"tribes",
       [](LevelText& l) {
         l.cities.resize(1);
         // Each tribe brings one human, so the total also shows whether surplus tribes were
         // counted: 20 kept out of 22.
         l.tribes.assign(22, TribeText{1, 1, 1, 1, 0});
       },
       [] {
         EXPECT_EQ(tribeCount, 20);
         EXPECT_EQ(humansTotal, 20) << "the humans of the tribes kept";
       }},
      {"cities", [](LevelText& l) { l.cities.assign(21, CityText{{NodeText{}}}); },
       [] {
         for (const City& c : cities) EXPECT_EQ(c.nodeCount, 1u);
       }},
      {"nodes",
       [](LevelText& l) {
         CityText c;
         for (int32_t i = 0; i < 33; i++) {
           NodeText n;
           n.x = i;
           // Makes a chain in which each node links to the next and the last to none. Of its 33
           // nodes 30 are kept, so node 29's link to node 30 must become null, and the way from
           // node 0 to node 29 takes 29 hops.
           n.links[0] = i + 1 < 33 ? i + 1 : -1;
           c.nodes.push_back(n);
         }
         l.cities = {c};
       },
       [] {
         EXPECT_EQ(cities[0].nodeCount, 30u);
         EXPECT_EQ(cities[0].nodes[28].neighbours[0], &cities[0].nodes[29]);
         EXPECT_EQ(cities[0].nodes[29].neighbours[0], nullptr) << "node 30 is not kept";
         EXPECT_EQ(cities[0].nodes[0].hops[29], 29);
       }},
      {"path points",
       [](LevelText& l) {
         PathText p;
         // Points one apart on a straight line make the lengths easy to tell: 1 between
         // neighbours, and 29 from the last kept point, at x 29, back to the first at x 0.
         for (int32_t i = 0; i < 31; i++) p.points.push_back({double(i), 0, 1, 0});
         l.rafts = {p};
       },
       [] {
         const LevelPath& p = levelLog.paths[object(kPoolRaft, 0)];
         EXPECT_EQ(p.count, 30u);
         EXPECT_EQ(p.lengths[28], 1.0f);
         EXPECT_EQ(p.lengths[29], 29.0f) << "closing back to point 0";
       }},
      {"factory ships", [](LevelText& l) { l.factoryShips.assign(6, FactoryShipText{}); },
       [] { EXPECT_EQ(levelLog.bossesToLaunch.size(), 4u); }},
      {"buildings",
       [](LevelText& l) {
         BuildingText b{"bascent", 1, 1, 0};
         // The surplus building has a hidden item of its own. Its lines have to be read to keep
         // the place in the text, but the item must not be placed.
         b.concealed = {{"health", 1, 1, 1}};
         l.buildings.assign(112, BuildingText{"m1hut", 1, 1, 0});
         l.buildings[111] = b;  // beyond the pool: its lines are read, nothing made
       },
       [] {
         EXPECT_EQ(levelLog.buildings.size(), 110u);
         EXPECT_TRUE(levelLog.placed.empty());
       }},
      {"lizards",
       [](LevelText& l) {
         l.lizards.assign(16, CreatureText{"lizard", 1, 1, 0});
       },
       [] { EXPECT_EQ(levelLog.goals.size(), 15u); }},
      {"spiders",
       [](LevelText& l) {
         SpiderPackText p;
         p.spiders.assign(10, {1.0, 1.0});
         // Two limits meet here: five packs are kept of six, and 18 spiders of 60. The first pack
         // takes ten and the second the remaining eight, yet the fifth pack still begins with its
         // written count of 10.
         l.spiderPacks.assign(6, p);
       },
       [] {
         EXPECT_EQ(levelLog.spiders.size(), 18u);
         EXPECT_EQ(levelLog.packs[4].spiders, 10);
       }},
      {"start positions",
       [](LevelText& l) {
         l.starts.assign(18, StartText{1, 1, 0});
       },
       [] { EXPECT_EQ(startPositionCount, 16); }},
      {"secret areas",
       [](LevelText& l) {
         l.secretAreas.assign(70, {1, 1, 2, 2});
       },
       [] { EXPECT_EQ(secretAreaCount, 64); }},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, so the log is emptied here for each case; otherwise the
    // counts would add up from case to case.
    installLevelHooks();
    LevelText l = minimalLevel();
    c.build(l);
    // A key after the block keeps its format, and so does the description's
    // last block.
    l.waterfalls = {{{{7, 7}}}};
    ::testing::internal::CaptureStderr();
    // A return of 1 also says that the start positions were found after the overfilled block.
    ASSERT_EQ(read(l), 1) << c.what;
    const std::string report = ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(c.what);
    c.check();
    // The one waterfall cell added after the case's block was built must arrive exactly once.
    EXPECT_EQ(levelLog.waterfalls.size(), 1u);
    EXPECT_NE(report.find("passed over"), std::string::npos) << report;
  }
}

TEST_F(LevelDescriptionTest, LinesKeep127CharactersAndTheNextLineItsPlace) {
  std::vector<std::string> lines = levelLines(minimalLevel());
  // With type= in front the line is 210 characters long, well over the 127 that are kept.
  const std::string longName = "m1hut" + std::string(200, 'x');
  lines = withLine(lines, "buildings=", "buildings=1");
  // The building's two lines go after its count.
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == "buildings=1") {
      // Inserting shifts the lines that follow and may move the storage, so the loop ends right
      // after it.
      lines.insert(lines.begin() + long(i) + 1, {"type=" + longName, "position=1 2 3"});
      break;
    }
  ASSERT_EQ(readLines(lines), 1);
  ASSERT_EQ(levelLog.buildings.size(), 1u);
  // The 127 kept characters include the five of type=, which leaves 122 for the name.
  EXPECT_EQ(levelLog.buildings[0].type.size(), 127u - 5u);
  // The rest of the long line must be skipped and not taken for the next line; the 2 shows that
  // position= was read from its own beginning.
  EXPECT_EQ(levelLog.buildings[0].z, 2.0f);
}

TEST_F(LevelDescriptionTest, TheReadingStopsAtTheEndOfTheData) {
  const std::vector<uint8_t> whole = scrambleLevelLines(levelLines(minimalLevel()));
  // Every cut of the data is read to its end without harm; a cut before the
  // last line leaves no start position.
  const size_t lastLine = std::string("10 12 0\n").size() + 1;
  for (size_t cut = 0; cut + lastLine < whole.size(); cut += 7) {
    ::testing::internal::CaptureStderr();
    // The reader is given the shortened size while the buffer goes on behind it, so it has to stop
    // by the size and not by what the bytes contain.
    EXPECT_EQ(readLevelDescriptionText(0, whole.data(), cut), 0) << cut;
    ::testing::internal::GetCapturedStderr();
  }
  // A count that runs far past the data ends with it.
  ::testing::internal::CaptureStderr();
  // The count still fits in 32 bits, so what ends these loops is the end of the data and not a
  // failed conversion.
  EXPECT_EQ(readLines({"cities=0", "tribes=2000000000"}), 0);
  EXPECT_EQ(readLines({"cities=2000000000", "nodes=2000000000"}), 0);
  // The huge count uses up the remaining lines, the start position among them, so the read returns
  // 0 although that line is in the data.
  EXPECT_EQ(readLines(withLine(levelLines(minimalLevel()), "newts=", "newts=2000000000")), 0);
  ::testing::internal::GetCapturedStderr();
  // A line without its end is the data's last line.
  std::vector<uint8_t> open = whole;
  // Removes the last line's end, not one of its digits, so the start position is still complete.
  open.pop_back();
  EXPECT_EQ(readLevelDescriptionText(0, open.data(), open.size()), 1);
  EXPECT_EQ(startPositionCount, 1);
}

TEST_F(LevelDescriptionTest, TheReaderLeavesSendingOnAndTheGridComplete) {
  // The grid is indexed by row and then column, so the height set at x 0, z 3 is looked for in row
  // 3, at the extra column past 63.
  setHeight(0, 3, 2.5f);
  ASSERT_EQ(read(minimalLevel()), 1);
  EXPECT_TRUE(sendingEnabled());
  EXPECT_EQ(worldGrid[3][64].height, 2.5f) << "column 64 repeats column 0";
}

TEST_F(LevelDescriptionTest, WordsAndNames) {
  // nextWord skips the whole gap, so two spaces count as one break. At the last word it returns an
  // empty string and not null, so a caller can go on asking.
  EXPECT_STREQ(nextWord("a  b c"), "b c");
  EXPECT_STREQ(nextWord("word"), "");
  EXPECT_STREQ(nextWord(""), "");
  // Case is ignored and the number limits how many characters are compared. Seven covers the six
  // letters of dragon and its terminator, so dragonfly fails; three lets anything that begins with
  // bat pass, but ba ends too soon.
  EXPECT_TRUE(namesMatch("Dragon", "dragon", 7));
  EXPECT_FALSE(namesMatch("dragonfly", "dragon", 7));
  EXPECT_TRUE(namesMatch("batman", "bat", 3));
  EXPECT_FALSE(namesMatch("ba", "bat", 3));
  // FUELTANK also begins with fuel, so the longer name must win over the shorter one to give its
  // own kind. An empty name gives 0, which means no kind.
  EXPECT_EQ(collectableKindFromName("FUELTANK"), 0x40000000u);
  EXPECT_EQ(collectableKindFromName("fuel"), 0x1000u);
  EXPECT_EQ(collectableKindFromName("bombpower"), 0x2000000u);
  EXPECT_EQ(collectableKindFromName(""), 0u);
}

}  // namespace
