// Saved games and demos over the sample world's level 0 with the player
// family: the file's layout, what a save uses up, what a load gives back, the
// damaged files that change nothing, and the saves that fail and keep the
// old file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "actors/bolt.h"
#include "actors/buildings.h"
#include "actors/collectable.h"
#include "actors/human.h"
#include "actors/humanmessages.h"
#include "actors/humansteps.h"
#include "actors/playerstate.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/world_checksum.h"
#include "tools/snapshotwriter.h"
#include "world/hud.h"
#include "world/objectref.h"
#include "world/snapshot.h"
#include "world/weapons.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record is its common part and then its part: 124 + 494 = 618 bytes for a player. The 124 can
// be worked back from the creatures' total checked further down: 10984 less 5900 bytes of parts
// leaves 5084 for 41 records.
constexpr size_t kPlayerRecordBytes = kObjectCommonBytes + kPlayerPartBytes;
// The players are the first records in the file, eight of them whether or not they play: 28761 + 8
// * 618 = 33705.
constexpr size_t kAtBolts = kSnapshotAtRecords + 8 * kPlayerRecordBytes;
// Every bolt free, with no kit or flight after its part.
constexpr size_t kBoltRecordBytes = kObjectCommonBytes + kBoltPartBytes;
// 33705 + 124 bolts of 193 bytes = 57637. This holds while no bolt is in flight; a flying bolt
// with more bytes behind its part would move everything after it.
constexpr size_t kAtHumans = kAtBolts + kBoltRecords * kBoltRecordBytes;
constexpr size_t kHumanRecordBytes = kObjectCommonBytes + kHumanPartBytes;
// 57637 + 45 * 293 = 70822. From here on the offsets depend on how many shapes and barrels the
// buildings have, so the places after it are functions and not constants.
constexpr size_t kAtBuildings = kAtHumans + kHumanRecords * kHumanRecordBytes;
// The collectables' records, each its common part and its part; the first
// one's part begins with the sequence counter.
constexpr size_t kCollectableRecordBytes = kObjectCommonBytes + kCollectablePartBytes;
// The totals are pinned as plain numbers because the constants above come from the game's own
// headers. Without them a changed part size would move the expected offsets together with the
// written ones, and the layout test would go on passing while old files stopped loading.
static_assert(kPlayerRecordBytes == 618);
static_assert(kAtBolts == 33705);
static_assert(kBoltRecordBytes == 193);
static_assert(kAtBuildings == 57637 + 45 * 293);
static_assert(kCollectableRecordBytes == 204);

// The buildings' records follow the bolts: each its common part and its
// part, 253 bytes with 28 more for each collision shape and 64 more for a
// turret's barrel frame.
size_t buildingRecordBytes(const BuildingObject& b) {
  // A null shapes pointer counts as no shapes whatever shapeCount says. A free building takes 124
  // + 253 = 377 bytes, one with six shapes 377 + 168 = 545, and one with a single shape and a
  // barrel frame 377 + 28 + 64 = 469.
  return kObjectCommonBytes + 253 + 28 * size_t(b.shapes ? b.shapeCount : 0) +
         (b.barrelFrame ? 64 : 0);
}
// Building records differ in length, so the place of record k is the sum of the k before it, read
// from the buildings in memory. The answer fits a file only while the buildings have the shapes
// and barrels they had when it was saved. With k equal to kBuildingRecords it gives the end of the
// last record.
size_t atBuilding(int32_t k) {
  size_t at = kAtBuildings;
  for (int32_t i = 0; i < k; i++) at += buildingRecordBytes(buildings[i]);
  return at;
}
// The collectables follow the buildings as they stand; in a file of the
// tools' writer every building is free and has no shapes.
size_t atCollectables() { return atBuilding(kBuildingRecords); }
// The place for a file the tools' writer made from a seed without buildings. It doesn't look at
// the buildings in memory, which at that moment may be those of another level.
constexpr size_t kAtWrittenCollectables =
    kAtBuildings + kBuildingRecords * (kObjectCommonBytes + 253);
// The four-byte counter lies between record 0's common part and its part. Fields of record 0's
// part are therefore reached with 4 added by hand, as the damaged state of collectable 0 is.
size_t atCollectableCounter() { return atCollectables() + kObjectCommonBytes; }
// Collectable record k's byte (k above 0, or within record 0's common part).
size_t atCollectable(int32_t k, size_t within, size_t from = atCollectables()) {
  // Records after the first are moved on by the counter's four bytes. Record 5's part, for
  // example, begins at from + 4 + 5 * 204 + 124 = from + 1148. The default for from is worked out
  // at each call, so it follows the buildings as they are then.
  return from + (k > 0 ? 4 : 0) + size_t(k) * kCollectableRecordBytes + within;
}
// Where the trailer starts, and the length of an unpadded snapshot, for the
// buildings as they stand.
// The ground creatures after them, free: lizards, mammoths, yetis,
// scorpions and triceratops.
size_t atLizards() { return atCollectable(kCollectableRecords, 0); }
// With the common part of 124 bytes: 15 * 352 + 5 * 216 + 6 * 224 + 10 * 220 + 5 * 216 = 10984, in
// the order lizards, mammoths, yetis, scorpions, triceratops.
constexpr size_t kCreatureBytes = 15 * (kObjectCommonBytes + 228) + 5 * (kObjectCommonBytes + 92) +
                                  6 * (kObjectCommonBytes + 100) + 10 * (kObjectCommonBytes + 96) +
                                  5 * (kObjectCommonBytes + 92);
static_assert(kHumanRecordBytes == 293);
static_assert(kCreatureBytes == 10984);
size_t atTrailer() { return atLizards() + kCreatureBytes; }
// The whole length of a demo file. In a numbered slot the zero padding starts at this offset.
size_t snapshotLength() { return atTrailer() + kSnapshotTrailerBytes; }

// A player record's byte in the file: the common part, then the part.
constexpr size_t atPlayer(int32_t k, size_t within) {
  // Player 1's cell number, for example, is at 28761 + 618 + 8 = 29387. Offsets from 124 up are in
  // the player's part.
  return kSnapshotAtRecords + size_t(k) * kPlayerRecordBytes + within;
}
constexpr size_t kPartStart = kObjectCommonBytes;

// Puts the word together byte by byte, low byte first. The file begins with a single mark byte, so
// its words start at odd offsets and can't be read through a uint32_t pointer. There is no bounds
// check: the caller makes sure that four bytes are there.
uint32_t wordAt(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
// A file that can't be opened gives an empty vector, so a missing save shows up as a wrong size in
// the caller's check.
Bytes readFile(const char* name) {
  Bytes bytes;
  if (FILE* f = std::fopen(name, "rb")) {
    // An int and not a char, or a byte of 0xFF in the file could be taken for the end of it.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  return bytes;
}
// Returns void because the ASSERT macros return from the function they stand in. A failure here is
// reported but doesn't stop the test that called it.
void writeFile(const char* name, const Bytes& bytes) {
  FILE* f = std::fopen(name, "wb");
  ASSERT_NE(f, nullptr) << name;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}
bool exists(const char* name) { return std::filesystem::exists(name); }

// The items the tests hand the local player to save with, and what became of
// them.
GameObject saveItems[5];
// The items' states in the order they were set. An empty list means that a save touched no item.
std::vector<std::pair<GameObject*, uint32_t>> itemStates;
// Stands in for an item's own setState: it notes the call and leaves the item alone, so a test can
// tell which item was used and with what state.
void recordItemState(GameObject* item, uint32_t state) { itemStates.push_back({item, state}); }

class SnapshotTest : public ActorPlayTest {
 protected:
  void SetUp() override {
    ActorPlayTest::SetUp();
    // An aborted run may have left files behind, and an old slot could pass for one the test has
    // just written.
    removeSaves();
    itemStates.clear();
    // The items are plain records in no pool. They need a setState because a numbered save calls
    // it on the item it uses up.
    for (GameObject& item : saveItems) {
      item = GameObject{};
      item.setState = recordItemState;
    }
    for (int32_t k = 0; k < kSlotCount; k++) {
      std::snprintf(slotNames[k], kSlotNameBytes, "SLOT %d", int(k));
      slotLevels[k] = 0;
      // Marked empty so that a test can see a successful save clear the mark and a failed one
      // leave it.
      slotEmpty[k] = 1;
    }
    // A test that wants thumbnails makes its own. TearDown destroys whatever is not null, so these
    // must hold either null or a live object at the end of each test.
    thumbnailSheets[0] = thumbnailSheets[1] = nullptr;
    thumbnailRaster = nullptr;
  }
  void TearDown() override {
    if (thumbnailRaster) KvDestroyRaster(thumbnailRaster);
    thumbnailRaster = nullptr;
    // Taken by reference so that the global itself is cleared; otherwise the next test would start
    // with a pointer to a destroyed texture.
    for (KvTexture*& sheet : thumbnailSheets) {
      if (sheet) KvDestroyTexture(sheet);
      sheet = nullptr;
    }
    removeSaves();
    ActorPlayTest::TearDown();
  }
  static void removeSaves() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      // The match is anywhere in the name, which also catches temporary files such as lf00.sav.new
      // and the directories some tests make. remove_all takes those with their contents, and
      // removes a link without following it.
      if (name.find(".sav") != std::string::npos) std::filesystem::remove_all(entry.path());
    }
  }

  // Level 0 in play with the local player arrived and driving on.
  void playLevelZero() {
    // One seed and one starting clock, so the level plays the same for each test whichever ran
    // before it.
    bsdSrandom(7);
    gameClock = 100.0;
    enterScreenMode(initPlay(0, kInitPlayBriefing));
    ASSERT_EQ(ScreenMode, kModeLevelReady);
    enterScreenMode(startPlay());
    local().thrustInput = 1;
    // The vehicle arrives before it can drive. Twelve frames of 0.5 take the clock from 100 to
    // 106, and the check after them makes sure the arrival is over, since the tests expect a
    // player on the ground.
    for (int32_t i = 0; i < 12; i++) frame(0.5f);
    ASSERT_EQ(local().object.state, uint32_t(kPlayerGround));
  }
  // Looked up anew at each call, so it follows localPlayerIndex. It needs a player record at that
  // index.
  static PlayerObject& local() { return *playerObject(localPlayerIndex); }
  // Moves the clock by the same amount the frame is told. The last delta stays in frameDelta,
  // which is why the layout test finds 0.5 in the file.
  static void frame(float delta) {
    gameClock += double(delta);
    frameDelta = delta;
    playFrame(1);
  }
  // Save items in the local player's group, the first n of saveItems.
  static void carrySaveItems(int32_t n) {
    // The groups share one flat array of pointers, and kCarriedGroupRuns gives the slot where a
    // group starts. n may be no more than five, the size of saveItems. Pointers above n are left
    // as they were: the count alone says how many are carried.
    PlayerStatus& s = *local().status;
    for (int32_t i = 0; i < n; i++)
      s.carried[kCarriedGroupRuns[kCarriedSaveItems].first + i] = &saveItems[i];
    s.carriedCount[kCarriedSaveItems] = uint16_t(n);
  }
  static int32_t saveItemCount() { return local().status->carriedCount[kCarriedSaveItems]; }
};

// ---------------------------------------------------------------------------
// The layout
// ---------------------------------------------------------------------------

TEST_F(SnapshotTest, ANumberedSlotHoldsEachPartAtItsPlaceAndIsPaddedTo192000Bytes) {
  playLevelZero();
  // Nine letters, so the name's first word is FJOR and its last four bytes, from offset 17, must
  // be zero.
  std::strcpy(slotNames[2], "FJORD RUN");
  // Two palette colours worked by hand into RGB565.
  uint8_t red[4] = {255, 0, 0, 0}, dim[4] = {8, 4, 8, 0};
  // Entry 200 has red 255, which is 31 in five bits, so 31 << 11 = 0xF800. Entry 201 has 8, 4 and
  // 8, the smallest step of each channel: 1 << 11 | 1 << 5 | 1 = 0x0821.
  ASSERT_EQ(KvControlDevice(kKvControlSetPaletteEntry, 200, intptr_t(red), 4), 1);
  ASSERT_EQ(KvControlDevice(kKvControlSetPaletteEntry, 201, intptr_t(dim), 4), 1);
  thumbnailRaster = KvCreateRaster(64, 64, 8);
  ASSERT_NE(thumbnailRaster, nullptr);
  // The rows are reached through the raster's stride, which may be more than 64. The file's
  // picture has no gap between rows: pixel (3, 2) is at 21 + 2 * (2 * 64 + 3) = 283, and 64 * 64
  // pixels of two bytes end at 8213, where the level number follows.
  std::memset(thumbnailRaster->pixels, 200, size_t(thumbnailRaster->stride) * 64);
  thumbnailRaster->pixels[2 * thumbnailRaster->stride + 3] = 201;
  // Each of these times and counts gets its own value where it can, so that two fields written in
  // each other's place would show.
  levelStartTime = 12.5f;
  warningSoundTime = 33.0f;
  stageEndTimer = 4.0f;
  nextFireTime = 7.25f;
  heldVerticalRate = 0.1f;
  difficulty = 2;
  localHitFlag = 1;
  localHitUntil = 9.5f;
  attackMusicUntil = 11.0f;
  stageFailState = 2;
  humansLost = 3, humansSaved = 4, surplusHumans = 5, killCount = 6, liveCreatureCount = 7;
  bossesLaunched = 1, bossesKilled = 2, stageComplete = 1;
  const KvV3d at = objectPosition(&local().object);
  const int32_t cx = int32_t(at.x), cz = int32_t(at.z);
  // Sets the flag in the player's own cell, so one table entry shows both the explored byte and a
  // list head.
  worldGrid[cz][cx].flags |= kCellExplored;
  // The file holds the plain index 5 for this field, not a reference with a family in it. The
  // damaged files below use 45, one past the last human, for the same field.
  nearestHuman = getObjectByType(kTypeHuman, 5);
  ASSERT_NE(nearestHuman, nullptr);
  // Kept as a double and compared bit for bit in two words, so that a clock cut down to a float on
  // its way to the file would be noticed.
  const double clock = gameClock;

  ASSERT_EQ(saveSnapshot(2), 1);
  const Bytes b = readFile("lf02.sav");
  ASSERT_EQ(b.size(), kSlotFileBytes);
  const size_t trailer = atTrailer();
  const size_t hut = atBuilding(0), lastBuilding = atBuilding(kBuildingRecords - 1);
  // A cell takes five bytes: the explored flag, then the reference of the first object in its
  // list. The table has 64 cells to a row, z first.
  const size_t playerCell = kSnapshotAtCells + 5 * size_t(cz * 64 + cx);
  // The cell half a world away in both directions, wrapped at 64, where nothing is expected to
  // stand. Its head is all ones, the mark for no object.
  const size_t otherCell = kSnapshotAtCells + 5 * size_t(((cz + 32) % 64) * 64 + (cx + 32) % 64);
  struct Case {
    const char* what;
    size_t at;
    uint32_t word;
  };
  // A player's cell number counts 65 cells to a row, while the cell table has 64: the cell at x
  // 20, z 30 is number 1970 in the record but entry 1940 in the table. An object reference is its
  // index times 32 plus its family, so player 0 is plain 0. That is why the word at the player's
  // cell is 1: the flag byte and three zero bytes of the head.
  const Case cases[] = {
      {"the version", 1, 2},
      {"the name's first letters", 5, 'F' | 'J' << 8 | 'O' << 16 | 'R' << 24},
      {"the name's padding", 5 + 12, 0},
      {"the first pixel", 21, 0xF800 | 0xF800u << 16},
      {"the pixel at (3, 2)", 21 + 2 * (2 * 64 + 3), 0x0821 | 0xF800u << 16},
      {"the level", 8213, 0},
      {"the clock's low word", 8217, uint32_t(std::bit_cast<uint64_t>(clock))},
      {"the clock's high word", 8221, uint32_t(std::bit_cast<uint64_t>(clock) >> 32)},
      {"the frame delta", 8225, std::bit_cast<uint32_t>(0.5f)},
      {"the level's start", 8229, std::bit_cast<uint32_t>(12.5f)},
      {"the warning sound", 8233, std::bit_cast<uint32_t>(33.0f)},
      {"the stage's end timer", 8237, std::bit_cast<uint32_t>(4.0f)},
      {"the next fire time", 8241, std::bit_cast<uint32_t>(7.25f)},
      {"the held vertical rate", 8245, std::bit_cast<uint32_t>(0.1f)},
      {"the difficulty", 8249, 2},
      {"the nearest human", 8261, 5},
      {"the hit flag", 8265, 1},
      {"the hit's end", 8269, std::bit_cast<uint32_t>(9.5f)},
      {"the attack music's end", 8273, std::bit_cast<uint32_t>(11.0f)},
      {"the failure state", 8277, 2},
      {"the player's cell, explored, and its head (player 0)", playerCell, 1},
      {"the head of the player's cell", playerCell + 1, 0},
      {"an empty cell", otherCell + 1, 0xFFFFFFFF},
      {"player 0's type code", atPlayer(0, 120), 1},
      {"player 7's type code", atPlayer(7, 120), 1},
      {"player 0's cell", atPlayer(0, 8), uint32_t(cz * 65 + cx)},
      {"player 1 is in no cell", atPlayer(1, 8), 0xFFFFFFFF},
      {"player 0's energy", atPlayer(0, kPartStart), std::bit_cast<uint32_t>(1.0f)},
      {"player 0's state", atPlayer(0, kPartStart + 352), 1},
      {"player 0's health", atPlayer(0, kPartStart + 420), std::bit_cast<uint32_t>(100.0f)},
      {"player 1's state", atPlayer(1, kPartStart + 352), 0},
      {"player 1's pointer buttons", atPlayer(1, kPartStart + 356), 2},
      {"player 7's attackers, the last word of the players", atPlayer(7, 614), 0},
      {"bolt 0's type code", kAtBolts + 120, 8},
      {"bolt 0 is free", kAtBolts + kObjectCommonBytes + 4, 0},
      {"bolt 123 has no owner", kAtBolts + 123 * kBoltRecordBytes + kObjectCommonBytes + 20,
       0xFFFFFFFF},
      {"building 0 is a plain building", hut + 120, kTypeBuilding},
      {"building 0 is the first village's hoop", hut + kObjectCommonBytes + 4, kKindHoop},
      {"building 109 is free", lastBuilding + kObjectCommonBytes, kBuildingFree},
      {"building 109 has no shapes", lastBuilding + kObjectCommonBytes + 140, 0},
      {"building 109 has no barrel", lastBuilding + kObjectCommonBytes + 229, 0},
      // The level's two beacons and five items, and the fuel tanks its two open
      // hoops leave.
      {"the collectables' counter", atCollectableCounter(), 9},
      {"collectable 0's type code", atCollectable(0, 120), 0x800},
      {"collectable 39 is free", atCollectable(39, kPartStart), 0},
      {"collectable 39 is recyclable", atCollectable(39, kPartStart + 32), 1},
      {"collectable 39 has no sound", atCollectable(39, kPartStart + 44), 0xFFFFFFFF},
      {"collectable 39 has no owner", atCollectable(39, kPartStart + 48), 0xFFFFFFFF},
      {"collectable 39 never respawns", atCollectable(39, kPartStart + 52),
       std::bit_cast<uint32_t>(-1.0f)},
      {"humans lost", trailer, 3},
      {"humans saved", trailer + 4, 4},
      {"surplus humans", trailer + 8, 5},
      {"kills", trailer + 12, 6},
      {"live creatures", trailer + 16, 7},
      {"bosses launched", trailer + 20, 1},
      {"bosses killed", trailer + 24, 2},
      {"the stage complete", trailer + 28, 1},
  };
  EXPECT_EQ(b[0], 'V');
  for (const Case& c : cases) EXPECT_EQ(wordAt(b, c.at), c.word) << c.what << " at " << c.at;
  // The name's thirteenth to sixteenth bytes, and then the pad.
  size_t nonZero = 0;
  // Counted and checked once, so a bad pad gives one failure and not thousands.
  for (size_t i = snapshotLength(); i < b.size(); i++) nonZero += b[i] != 0;
  EXPECT_EQ(nonZero, 0u) << "the pad after the trailer";
  EXPECT_EQ(slotEmpty[2], 0);
  // The save writes to a .new file and then puts it in the slot's place, so after a success
  // nothing of that name may be left.
  EXPECT_FALSE(exists("lf02.sav.new"));
}

TEST_F(SnapshotTest, ADemoIsNotPaddedAndUsesNoSaveItem) {
  playLevelZero();
  carrySaveItems(2);
  // A negative number names a demo: -3 is demo03.sav.
  ASSERT_EQ(saveSnapshot(-3), 1);
  // The length has to be exact, since recorded input follows straight after the trailer and a pad
  // would push it away.
  EXPECT_EQ(readFile("demo03.sav").size(), snapshotLength());
  EXPECT_EQ(saveItemCount(), 2);
  EXPECT_TRUE(itemStates.empty());
  EXPECT_EQ(slotEmpty[5], 1) << "a demo is no numbered slot";
}

TEST_F(SnapshotTest, ANumberedSaveUsesUpTheLastSaveItemAndTheFileRecordsIt) {
  playLevelZero();
  carrySaveItems(3);
  ASSERT_EQ(saveSnapshot(0), 1);
  // The count drops from 3 to 2 before the players are written, so the file already holds 2.
  // Otherwise loading the slot would hand back the item spent on making it.
  EXPECT_EQ(saveItemCount(), 2);
  ASSERT_EQ(itemStates.size(), 1u);
  EXPECT_EQ(itemStates[0].first, &saveItems[2]) << "the last of the group";
  EXPECT_EQ(itemStates[0].second, 0u);
  const Bytes b = readFile("lf00.sav");
  ASSERT_EQ(b.size(), kSlotFileBytes);
  // The carried counts are two bytes each, from offset 24 of the player's part. This reads the low
  // byte, enough for a count this small.
  EXPECT_EQ(b[atPlayer(0, kPartStart + 24 + 2 * kCarriedSaveItems)], 2) << "the count saved";
  ASSERT_EQ(saveSnapshot(1), 1);
  EXPECT_EQ(saveItemCount(), 1);
  // Without an item the save goes on, and the count never wraps.
  carrySaveItems(0);
  // The count is an unsigned 16-bit number, so taking one from zero would give 65535 items.
  ASSERT_EQ(saveSnapshot(2), 1);
  EXPECT_EQ(saveItemCount(), 0);
  EXPECT_EQ(itemStates.size(), 2u);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(SnapshotTest, SaveLoadSaveGivesTheSameBytesButTheHeldRateAndTheEmitters) {
  playLevelZero();
  PlayerObject& p = local();
  // Some turning first, so that the saved frames and speeds are not those of a straight drive.
  p.turnInput = 0.5f;
  for (int32_t i = 0; i < 6; i++) frame(0.5f);
  p.score = 1234;
  p.weapon = 3;
  p.itemSlot = 10;
  p.status->ammo[4] = 17;
  // Pointers to other records go into the file as references and must come back as the same
  // addresses, which the checks after the load look at.
  p.status->carried[0] = &players[3].object;
  p.status->carriedCount[0] = 1;
  p.lockTarget = &players[2].object;
  p.lockUntil = -1.0f;
  p.hoopStep = -1;
  p.nextHoop = 4;
  p.link->timeStamps[2] = 17.25f;
  p.link->sampleCount = 9;
  KvTranslateMatrix(p.link->matrices[1], 1.0f, 2.0f, 3.0f, kKvCombineReplace);
  nextFireTime = 140.0f;
  heldVerticalRate = 0.1f;
  // The name is part of the file, so the two slots need the same one for their bytes to agree.
  std::strcpy(slotNames[1], "SAME");
  std::strcpy(slotNames[2], "SAME");
  ASSERT_EQ(saveSnapshot(1), 1);
  const Bytes first = readFile("lf01.sav");

  // A value the file doesn't hold. If the load restored the rate, this would turn back into 0.1.
  heldVerticalRate = -0.1f;
  ASSERT_EQ(loadSnapshot(1, 0), 1);
  EXPECT_EQ(ScreenMode, kModeLevelReady) << "the load's briefing";
  EXPECT_EQ(heldVerticalRate, -0.1f) << "the held rate is written, not restored";
  EXPECT_EQ(local().status->carried[0], &players[3].object);
  EXPECT_EQ(local().lockTarget, &players[2].object);
  // No frame is played between the load and this save; a single one would move the world on and
  // change bytes all through the file.
  ASSERT_EQ(saveSnapshot(2), 1);
  const Bytes second = readFile("lf02.sav");
  ASSERT_EQ(second.size(), first.size());

  std::vector<size_t> differ;
  for (size_t i = 0; i < first.size(); i++)
    if (first[i] != second[i]) differ.push_back(i);
  // The two rates differ in their sign bit alone, 0x3DCCCCCD against 0xBDCCCCCD, so of these four
  // bytes just the last, 8248, changes.
  const auto heldRate = [](size_t i) { return i >= 8245 && i < 8249; };
  // Bytes 478 to 481 of a player's part hold the number of its engine's sound emitter. The load
  // starts the sound anew and may get another emitter, so these may differ for any of the eight
  // players.
  const auto emitter = [](size_t i) {
    for (int32_t k = 0; k < 8; k++)
      if (i >= atPlayer(k, kPartStart + 478) && i < atPlayer(k, kPartStart + 482)) return true;
    return false;
  };
  for (size_t i : differ) EXPECT_TRUE(heldRate(i) || emitter(i)) << "byte " << i << " differs";
  EXPECT_FALSE(differ.empty()) << "the held rate at least";
}

TEST_F(SnapshotTest, TheToolsWriterWritesWhatTheGameReadsAndWritesBack) {
  // With sound on, the load would give the players emitters, and their numbers would then be in
  // the file written back.
  soundEnabled = 0;  // no emitter numbers
  SnapshotSeed seed;
  seed.name = "WRITTEN";
  seed.pad = true;
  seed.clock = 250.5;
  seed.difficulty = 2;
  // x 20.5 and z 30.25 fall in column 20, row 30 of the grid, and so does player 2 further down.
  // The cell's list must come back in the file's order, player 0 first and player 2 linked behind
  // it.
  seed.players[0] = {kPlayerAir, 20.5f, 3.0f, 30.25f};
  seed.players[2] = {kPlayerGround, 20.75f, 1.0f, 30.5f};  // in player 0's cell, after it
  seed.players[5] = {kPlayerGround, 41.5f, 1.0f, 7.5f};
  // A hut with six shapes, and the alien turret with its arms' frame.
  seed.buildings = {{kTypeBuilding, kBuildingStanding, 12, 6, false, 10.5f, 0.5f, 12.5f},
                    {kTypeTurret, kBuildingDestroyed, 0, 1, true, 40.5f, 0.25f, 44.5f}};
  const Bytes written = snapshotBytes(seed);
  writeFile("lf06.sav", written);
  // No level is in play here: the load has to bring in the level named by the file before it lays
  // the saved records over it.
  ASSERT_EQ(loadSnapshot(6, 0), 1);
  EXPECT_STREQ(slotNames[6], "WRITTEN");
  EXPECT_EQ(gameClock, 250.5);
  EXPECT_EQ(difficulty, 2);
  EXPECT_EQ(players[0].object.state, uint32_t(kPlayerAir));
  EXPECT_EQ(objectPosition(&players[5].object).z, 7.5f);
  EXPECT_EQ(worldGrid[30][20].objects, &players[0].object);
  EXPECT_EQ(players[0].object.cellNext, &players[2].object);
  EXPECT_EQ(players[2].object.cellPrev, &players[0].object);
  EXPECT_EQ(buildings[0].object.kind, 12u);
  EXPECT_EQ(buildings[0].shapeCount, 6u);
  EXPECT_EQ(buildings[0].shapes[5].e, 0.6f);
  EXPECT_EQ(buildings[1].object.state, uint32_t(kBuildingDestroyed));
  ASSERT_NE(buildings[1].barrelFrame, nullptr);
  EXPECT_EQ(buildings[1].barrelFrame->m[3][1], 0.35f);
  // Loading the level puts its own buildings in the records, and the file's free record must then
  // clear this one, shapes included.
  EXPECT_EQ(buildings[2].object.state, uint32_t(kBuildingFree)) << "a level 0 record freed";
  EXPECT_EQ(buildings[2].shapes, nullptr);
  heldVerticalRate = 0.0f;  // written, not restored: as the writer wrote it
  ASSERT_EQ(saveSnapshot(6), 1);
  const Bytes back = readFile("lf06.sav");
  ASSERT_EQ(back.size(), written.size());
  // Finds the first byte that differs, so a failure names an offset that can be looked up in the
  // layout. The sizes were found equal just before, so the index stays within both.
  size_t first = 0;
  while (first < back.size() && back[first] == written[first]) first++;
  EXPECT_EQ(first, back.size()) << "saved back byte for byte: the first that differs";
}

// The writer's humans at work (the fuzz target's seed) load as humans of
// the level's first tribe and city, walking, and play on, even where the
// program has no level loaded when the file is looked at.
TEST_F(SnapshotTest, TheToolsWritersWorkingHumansComeBackWalkingWithTheirTargetsAndTrails) {
  soundEnabled = 0;
  SnapshotSeed seed;
  seed.pad = true;
  seed.players[0] = {kPlayerGround, 20.5f, 1.0f, 30.25f};
  // One kind for each of the first four collectables. The humans refer to two of them, number 1 as
  // their target and number 2 in their trail.
  const uint32_t kinds[4] = {kKindHealth, kKindShield, kKindFuel, 0};
  std::copy(std::begin(kinds), std::end(kinds), seed.lyingKinds);
  seed.walkingHumans = 4;
  writeFile("lf03.sav", snapshotBytes(seed));
  // As in a program that has played no level yet: the file is looked at
  // before its level is loaded, with no city and no tribe in the tables.
  std::memset(cities, 0, sizeof cities);
  // The file names its humans' tribe and city, and with these tables empty the look at the file
  // can't reject it by them; the level's load fills them before the humans are put back.
  tribeCount = 0;
  ASSERT_EQ(loadSnapshot(3, 0), 1);
  for (int32_t k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    const HumanObject& h = humans[k];
    EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
    // The writer alternates the two behaviours: humans 0 and 2 gather, 1 and 3 return home.
    EXPECT_EQ(h.object.behaviour, k % 2 ? uint32_t(kHumanReturnHome) : uint32_t(kHumanGather));
    // Function and model pointers mean nothing in a file, so the load has to set them again from
    // the behaviour and the shared models.
    EXPECT_EQ(h.object.think, kHumanThinks[h.object.behaviour]);
    EXPECT_EQ(h.object.clumps, humanShared.humanModel);
    EXPECT_EQ(h.tribe, &tribes[0]);
    EXPECT_EQ(h.city, &cities[0]);
    EXPECT_EQ(h.previousNode, &cities[0].nodes[0]);
    EXPECT_EQ(h.currentNode, &cities[0].nodes[1]);
    EXPECT_EQ(h.target, &collectables[1].object);
    EXPECT_EQ(h.trailCount, 1);
    EXPECT_EQ(h.trail[0], &collectables[2].object);
    // The humans stand half a cell apart, at x 20.5, 21, 21.5 and 22.
    EXPECT_EQ(objectPosition(&h.object).x, 20.5f + 0.5f * float(k));
  }
  EXPECT_EQ(humans[4].object.activity, uint32_t(kHumanNone));
  enterScreenMode(startPlay());
  for (int32_t i = 0; i < 10; i++) frame(1.0f);
  const KvV3d at = objectPosition(&humans[0].object);
  // Ten frames of a whole step each must move human 0 away from where the file put it, which needs
  // its think function and its path nodes to be usable and not just set.
  EXPECT_GT(std::fabs(at.x - 20.5f) + std::fabs(at.z - 30.5f), 0.05f) << "walking on";
}

TEST_F(SnapshotTest, LyingCollectablesComeBackWithTheirModelsAndNoSavedEmitter) {
  soundEnabled = 0;
  SnapshotSeed seed;
  seed.pad = true;
  seed.sequence = 9;
  seed.players[0] = {kPlayerGround, 20.5f, 1.0f, 30.25f};
  const uint32_t kinds[4] = {kKindAtron, kKindHealth, kKindBundle, 0x4000};
  std::copy(std::begin(kinds), std::end(kinds), seed.lyingKinds);
  Bytes written = snapshotBytes(seed);
  // Patches collectable 1's sound field with the number of an emitter that existed in some earlier
  // run.
  putLittle32(written.data() + atCollectable(1, kPartStart + 44, kAtWrittenCollectables),
              7);  // an emitter of then
  writeFile("lf04.sav", written);
  // A stale number in memory as well. Both this 5 and the file's 7 must give way to -1, or the
  // collectable would later act on an emitter that is not its own.
  collectables[1].sound = 5;
  ASSERT_EQ(loadSnapshot(4, 0), 1);
  EXPECT_EQ(collectableShared.sequence, 9u);
  for (int32_t k = 0; k < 4; k++) {
    const CollectableObject& c = collectables[k];
    EXPECT_EQ(c.object.state, kCollectableLying) << k;
    EXPECT_EQ(c.object.kind, kinds[k]);
    EXPECT_EQ(c.object.clumps, collectableModelFor(kinds[k])) << k;
    EXPECT_EQ(c.sound, -1) << k;
  }
  EXPECT_EQ(collectables[3].object.clumps, nullptr) << "a kind without a model draws nothing";
  EXPECT_EQ(collectables[4].object.state, kCollectableFree);
}

TEST_F(SnapshotTest, TheCellsListsComeBackWithTheHumansInThem) {
  playLevelZero();
  // Level 0's humans stand in the cells of their villages, some with the
  // player's.
  int32_t inCells = 0;
  // Counted before the save, to compare with the lists found after the load.
  forEachRecord(objectPools[kPoolHuman], [&](GameObject* h) { inCells += h->cell != nullptr; });
  ASSERT_GT(inCells, 0);
  GameObject* human = nullptr;
  forEachRecord(objectPools[kPoolHuman], [&](GameObject* h) {
    if (!human && h->cell) human = h;
  });
  ASSERT_NE(human, nullptr);
  // The player in the human's cell, after it in the list.
  GameObject* o = &local().object;
  KvV3d at = objectPosition(human);
  at.y = 0.03f;
  setObjectPosition(o, at);
  // Moving the position alone leaves the object linked in its old cell's list; this call puts it
  // in the list of the cell it now stands in.
  updateObjectCell(o);
  ASSERT_EQ(o->cell, human->cell);
  // Kept as a number for the comparison after the load, when the level has been set up again.
  const int32_t savedCell = worldCellNumber(o->cell);
  ASSERT_EQ(saveSnapshot(0), 1);
  const Bytes b = readFile("lf00.sav");
  for (size_t c = 0; c < 64 * 64; c++) {
    // The low five bits of a reference are the family, and one shifted by them is its type code.
    // Player 0 gives 1 << 0 = 1; collectable 2 is 2 * 32 + 11 = 75, which gives 1 << 11 = 0x800.
    const uint32_t head = wordAt(b, kSnapshotAtCells + 5 * c + 1);
    EXPECT_TRUE(head == 0xFFFFFFFF || ((1u << (head & 31)) & (kTypePlayer | kTypeHuman | kTypeBolt |
                                                              kTypeBuildings | kTypeCollectable)))
        << "cell " << c
        << ": the file's lists hold players, humans, bolts, buildings and collectables only";
  }
  ASSERT_EQ(loadSnapshot(0, 0), 1);
  int32_t listed = 0;
  for (int32_t z = 0; z < kWorldSize; z++)
    for (int32_t x = 0; x < kWorldSize; x++) {
      GameObject* previous = nullptr;
      int32_t steps = 0;
      // The step limit turns a looped list into a failed check; without it the test would hang.
      for (GameObject* g = worldGrid[z][x].objects; g && steps < 1000; g = g->cellNext, steps++) {
        EXPECT_EQ(g->cell, &worldGrid[z][x]);
        // Following cellNext while checking cellPrev against the object just left tests both
        // directions of the links in one pass.
        EXPECT_EQ(g->cellPrev, previous);
        previous = g;
        listed += g->typeCode == kTypeHuman;
      }
      EXPECT_LT(steps, 1000) << "the list ends";
    }
  EXPECT_EQ(listed, inCells) << "every human in a cell is in its list";
  // The humans walked on before the save and stand where the level put them
  // after the load; the player is back in the cell the file lists it in.
  EXPECT_EQ(worldCellNumber(o->cell), savedCell);
}

TEST_F(SnapshotTest, TheSameSnapshotLoadedTwiceGivesTheSameRandomSequenceFromTheFirstFrameOn) {
  playLevelZero();
  // One file for both runs, so any difference between them can't come from what was saved.
  ASSERT_EQ(saveSnapshot(4), 1);
  struct Run {
    BsdRandomState atLoad;
    uint64_t afterFrames;
  } runs[2];
  for (Run& run : runs) {
    // The pointer difference is 0 and then 1, so the seeds are 99 and 100. Equal states after the
    // load then show that the load itself sets the generator.
    bsdSrandom(uint32_t(&run - runs) + 99);  // whatever came before
    ASSERT_EQ(loadSnapshot(4, 0), 1);
    // Copied before a frame can draw a number, so it is the state the load leaves and not one that
    // play has moved on.
    run.atLoad = bsdRandomState;
    enterScreenMode(startPlay());
    // The input must be the same in both runs as well, or the worlds would part for a reason that
    // has nothing to do with the generator.
    local().thrustInput = 1;
    local().turnInput = -0.4f;
    for (int32_t i = 0; i < 20; i++) {
      frame(0.25f);
      // One more draw in each frame, so the run depends on the generator even where play itself
      // draws little.
      bsdRandom();
    }
    run.afterFrames = worldChecksum();
  }
  EXPECT_EQ(std::memcmp(&runs[0].atLoad, &runs[1].atLoad, sizeof(BsdRandomState)), 0);
  EXPECT_EQ(runs[0].afterFrames, runs[1].afterFrames);
}

TEST_F(SnapshotTest, NoDebrisChunkOrPartPieceSurvivesALoadButEveryOtherProjectileFliesOn) {
  playLevelZero();
  struct Case {
    int32_t kind;
    bool survives;
  };
  // The kinds stand on both sides of the edges: 54 goes and 55 stays, 99 stays and 100 goes.
  const Case cases[] = {
      {100, false}, {50, false}, {52, false}, {54, false},
      {55, true},   {1, true},   {19, true},  {99, true},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    // Takes records 10 to 17 and fills them by hand, without firing a weapon. An activity other
    // than free is what makes them count as flying.
    BoltObject& b = bolts[10 + i];
    b.kind = cases[i].kind;
    b.timer = 30.0f;
    b.motion.velocity = KvV3d{0.1f, 0.0f, 0.2f};
    b.object.activity = kBoltStraight;
  }
  ASSERT_EQ(saveSnapshot(1), 1);
  ASSERT_EQ(loadSnapshot(1, 0), 1);
  for (size_t i = 0; i < std::size(cases); i++) {
    const BoltObject& b = bolts[10 + i];
    EXPECT_EQ(b.object.activity != kBoltFree, cases[i].survives) << "kind " << cases[i].kind;
    if (!cases[i].survives) continue;
    EXPECT_EQ(b.kind, cases[i].kind);
    EXPECT_EQ(b.timer, 30.0f) << "kind " << cases[i].kind;
  }
  // Record 16 holds the seventh case, kind 19. Its speed is part of the flight data behind the
  // common fields, which has to be read back too.
  EXPECT_EQ(bolts[10 + 6].motion.velocity.z, 0.2f) << "the boomerang's flight came back";
}

TEST_F(SnapshotTest, ALoadedGameHearsFromItsPlayerOnItsFirstFrame) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(2), 1);
  // The camera (the listener) wanders off before the load, as the view of
  // another game would leave it.
  ASSERT_NE(viewportCamera, nullptr);
  // Far from the level's start. A load that left the camera alone would fail the distance check.
  KvSetCameraPosition(viewportCamera, 60.0f, 5.0f, 3.0f);
  ASSERT_EQ(loadSnapshot(2, 0), 1);
  KvV3d eye{};
  ASSERT_NE(KvGetCameraPosition(viewportCamera, &eye), nullptr);
  const KvV3d at = objectPosition(&local().object);
  const double dx = double(eye.x) - at.x, dz = double(eye.z) - at.z;
  // No frame has been played since the load, so the load itself must have placed the camera.
  // Height is left out: the distance is over the ground.
  EXPECT_LT(std::sqrt(dx * dx + dz * dz), 0.5) << "behind the loaded player, not where it was";
}

TEST_F(SnapshotTest, ALoadedPlayerSoundsAndDrawsAsItsState) {
  struct Case {
    uint32_t state;
    int32_t sample;  // -1: silent
    int32_t form;    // what the display is told
  };
  const Case cases[] = {
      {kPlayerGround, 14, 1},
      {kPlayerAir, 43, 0},
      {kPlayerDestroyed, -1, 0},
      {kPlayerMorphToGround, -1, 1},
  };
  playLevelZero();
  // With sound off each state would load silent, and the cases that expect a sample would fail for
  // the wrong reason.
  ASSERT_EQ(soundEnabled, 1);
  for (const Case& c : cases) {
    GameObject* o = &local().object;
    // Goes through the player's own setState, so that what belongs to the state changes with it
    // before the save.
    o->setState(o, c.state);
    ASSERT_EQ(saveSnapshot(3), 1);
    ASSERT_EQ(loadSnapshot(3, 0), 1);
    const PlayerObject& p = local();
    EXPECT_EQ(p.object.state, c.state);
    if (c.sample < 0) {
      EXPECT_EQ(p.engineSound, -1) << "state " << c.state << " loads silent";
    } else {
      ASSERT_GE(p.engineSound, 0) << "state " << c.state;
      EXPECT_EQ(int32_t(soundEmitters[p.engineSound].sample), c.sample) << "state " << c.state;
      EXPECT_NE(soundEmitters[p.engineSound].active, 0u);
    }
    EXPECT_EQ(p.object.clumps, playerModelsOfState(c.state)) << "state " << c.state;
    // The display's goal is 3 for the ground form and 0 for the other. Morphing to the ground
    // already counts as the ground form.
    EXPECT_EQ(hudForm.goal, c.form ? 3 : 0) << "the display shows the form, state " << c.state;
    // A load stops at the level's briefing. Play has to start again before the next case can set a
    // state and save.
    enterScreenMode(startPlay());
  }
  EXPECT_EQ(playerModelsOfState(kPlayerAir), playerAirModel());
  EXPECT_EQ(playerModelsOfState(kPlayerDestroyed), nullptr);
}

TEST_F(SnapshotTest, APreviewTakesTheNameTheThumbnailAndTheLevelOnly) {
  playLevelZero();
  // A raster whose pixels are palette indices 1..64 across; each comes back
  // as the nearest settable colour to its RGB565 form.
  thumbnailRaster = KvCreateRaster(64, 64, 8);
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 64; x++)
      thumbnailRaster->pixels[y * thumbnailRaster->stride + x] = uint8_t(x + 1);
  ASSERT_EQ(saveSnapshot(3), 1);
  // The name as a file may hold it: sixteen letters, no end.
  Bytes b = readFile("lf03.sav");
  // Fills all sixteen bytes, leaving no zero to end the name. The preview must cut it to fifteen
  // letters when it copies it.
  for (size_t i = 0; i < 16; i++) b[kSnapshotAtName + i] = uint8_t('A' + i);
  writeFile("lf03.sav", b);
  // A sheet of 128 by 128 holds four thumbnails of 64 by 64, so slots 0 to 3 share sheet 0 and
  // slot 3 has its last quarter.
  for (KvTexture*& sheet : thumbnailSheets) sheet = KvCreateTexture(KvCreateRaster(128, 128, 8));
  ASSERT_NE(thumbnailSheets[1], nullptr);
  std::strcpy(slotNames[3], "OLD");
  // The file says level 0, so a 9 still here after the preview would mean that the level was not
  // taken from it.
  slotLevels[3] = 9;
  const double clock = gameClock;
  const uint64_t before = worldChecksum();

  // The second argument 1 asks for a preview; 0 loads the game.
  ASSERT_EQ(loadSnapshot(3, 1), 1);
  EXPECT_STREQ(slotNames[3], "ABCDEFGHIJKLMNO") << "the sixteenth byte ends the name";
  EXPECT_EQ(slotLevels[3], 0);
  EXPECT_EQ(gameClock, clock);
  EXPECT_EQ(worldChecksum(), before) << "a preview changes nothing in the world";
  EXPECT_EQ(ScreenMode, kModePlay);

  // Slot 3 lies in sheet 0 at x 64, y 64.
  const KvRaster* sheet = KvGetTextureRaster(thumbnailSheets[0]);
  uint8_t palette[1024];
  ASSERT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
  // The first column, the last and one between, on the picture's row 5, which is row 69 of the
  // sheet. Column x was drawn with palette entry x + 1.
  for (int32_t x : {0, 17, 63}) {
    const uint8_t* c = palette + 4 * (x + 1);
    const uint8_t back = sheet->pixels[(64 + 5) * sheet->stride + 64 + x];
    const uint8_t* d = palette + 4 * back;
    // The RGB565 form of the colour, and the chosen colour's distance to it:
    // never more than the colour's own (at most 7, 3 and 7 away).
    const int32_t r = c[0] & 0xF8, g = c[1] & 0xFC, bl = c[2] & 0xF8;
    const int32_t own =
        (r - c[0]) * (r - c[0]) + (g - c[1]) * (g - c[1]) + (bl - c[2]) * (bl - c[2]);
    // Colours are compared and not indices, because the nearest entry to a shortened colour need
    // not be the one it was drawn with.
    const int32_t got =
        (r - d[0]) * (r - d[0]) + (g - d[1]) * (g - d[1]) + (bl - d[2]) * (bl - d[2]);
    EXPECT_LE(got, std::max(own, 191)) << "pixel " << x;
  }
  EXPECT_EQ(sheet->pixels[5 * sheet->stride + 5], 0) << "slot 0's place is untouched";
}

TEST_F(SnapshotTest, RestoringForgetsTheThumbnailSheets) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(6), 1);
  KvTexture* sheets[2];
  // The test keeps its own pointers, since the restore drops the global ones.
  for (int32_t i = 0; i < 2; i++)
    sheets[i] = thumbnailSheets[i] = KvCreateTexture(KvCreateRaster(128, 128, 8));
  ASSERT_EQ(restoreSnapshot(6), 1);
  EXPECT_EQ(thumbnailSheets[0], nullptr);
  EXPECT_EQ(thumbnailSheets[1], nullptr);
  // The restore forgets the sheets without destroying them, so they are still the test's to
  // destroy. TearDown finds null and won't destroy them a second time.
  for (KvTexture* sheet : sheets) KvDestroyTexture(sheet);
}

TEST_F(SnapshotTest, ADemoLoadLeavesItsFileOpenAtTheRecordedInput) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(-2), 1);
  // Opened to append, so the four letters come straight after the trailer, where a recording's
  // input would begin.
  FILE* f = std::fopen("demo02.sav", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("KEYP", f);
  std::fclose(f);
  ASSERT_EQ(restoreSnapshot(-2), 1);
  ASSERT_NE(demoStream, nullptr);
  char tag[5] = {};
  // Reads on from where the restore stopped. If it had read a byte too many or too few, or gone
  // back to the start, the tag would not match.
  EXPECT_EQ(std::fread(tag, 1, 4, demoStream), 4u);
  EXPECT_STREQ(tag, "KEYP");
  closeDemoStream();
}

// ---------------------------------------------------------------------------
// Damaged files
// ---------------------------------------------------------------------------

TEST_F(SnapshotTest, ADamagedFileGivesMinusOneAndChangesNothing) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(0), 1);
  const Bytes good = readFile("lf00.sav");
  const size_t trailer = atTrailer();
  // Building 0's part, and where its barrel flag lies after its shapes.
  const size_t hut = atBuilding(0) + kObjectCommonBytes;
  // The shape count takes bytes 140 to 143 of the part, then come the shapes, then 85 more bytes
  // before the flag. Without shapes this is 144 + 85 = 229, the offset the layout test uses for a
  // free building.
  const size_t hutBarrel = hut + 144 + 28 * size_t(buildings[0].shapeCount) + 85;
  // A barrel frame would put 64 more bytes after the flag, and the target's offset below would be
  // wrong.
  ASSERT_EQ(buildings[0].barrelFrame, nullptr);
  int32_t hutIndex = 0;
  // A turret has kinds 0 and 1 alone, so the case that turns a building into a turret needs one of
  // kind 2 or more; kind 0 or 1 would still be valid. The search stops at the last record, and the
  // check after it tells whether it found one.
  while (hutIndex < int32_t(kBuildingRecords) - 1 && buildings[hutIndex].object.kind < 2)
    hutIndex++;
  ASSERT_GE(buildings[hutIndex].object.kind, 2u);
  const KvV3d at = objectPosition(&local().object);
  const size_t playerCell = kSnapshotAtCells + 5 * size_t(int32_t(at.z) * 64 + int32_t(at.x));
  const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  struct Case {
    const char* what;
    size_t cutAt;  // 0: not cut
    size_t at;
    uint32_t word;
    // Fields of one or two bytes set their own width, so that the damage doesn't spill into the
    // field behind them and get the file refused for that instead.
    size_t width = 4;
  };
  // References are index * 32 + family: 8 * 32 is a ninth player where there are eight, and 22 and
  // 31 name no family. The looped list is player 0's next link set to 0, which is player 0 itself.
  // Cell number 64 is column 64 of row 0, past the last of the 64 in use. The clock needs just its
  // high word changed: 0x7FF80000 makes the double not a number whatever the low word holds.
  const Case cases[] = {
      {"cut after the mark", 1, 0, 0},
      {"cut after the version", 5, 0, 0},
      {"cut after the name", 21, 0, 0},
      {"cut after the picture", 8213, 0, 0},
      {"cut after the globals", 8281, 0, 0},
      {"cut after the cells", kSnapshotAtRecords, 0, 0},
      {"cut after a common part", atPlayer(0, kPartStart), 0, 0},
      {"cut after the first player", atPlayer(1, 0), 0, 0},
      {"cut within the last player", atPlayer(7, 617), 0, 0},
      {"cut after the players", kAtBolts, 0, 0},
      {"cut within the bolts", kAtBolts + 50 * kBoltRecordBytes + 130, 0, 0},
      {"cut after the bolts", trailer, 0, 0},
      {"a bolt kind past the table", 0, kAtBolts + kObjectCommonBytes + 8, 101},
      {"a bolt activity past the table", 0, kAtBolts + kObjectCommonBytes + 4, 8},
      {"a bolt timer that is not a number", 0, kAtBolts + kObjectCommonBytes + 16, nan},
      {"a bolt owner of no record", 0, kAtBolts + kObjectCommonBytes + 20, 8 * 32},
      {"cut within the buildings", atBuilding(3) + 200, 0, 0},
      {"a building state of 6", 0, hut, 6},
      {"a building kind past the table", 0, hut + 4, 84},
      {"seven collision shapes", 0, hut + 140, 7},
      {"a barrel flag of 2", 0, hutBarrel, 2},
      {"a building target of no record", 0, hutBarrel + 8, 8 * 32},
      {"a building's type code among the players", 0, atBuilding(0) + 120, 1},
      {"a hut's kind on a turret, which has two", 0, atBuilding(hutIndex) + 120, kTypeTurret},
      {"cut within the collectables", atCollectable(20, 100), 0, 0},
      {"cut within the collectables' counter", atCollectableCounter() + 2, 0, 0},
      {"collectable 0's state of 6", 0, atCollectable(0, kPartStart + 4), 6},
      {"collectable 5's state of -1", 0, atCollectable(5, kPartStart), 0xFFFFFFFF},
      {"a collectable holder of 2", 0, atCollectable(5, kPartStart + 36), 2},
      {"a collectable owner of no family", 0, atCollectable(7, kPartStart + 48), 22},
      {"a respawn time that is not a number", 0, atCollectable(39, kPartStart + 56), nan},
      {"cut within the trailer", trailer + 31, 0, 0},
      {"not a snapshot", 0, 0, 'W', 1},
      {"version 3", 0, 1, 3},
      {"level 19", 0, 8213, 19},
      {"level -1", 0, 8213, 0xFFFFFFFF},
      {"difficulty 3", 0, 8249, 3},
      {"a clock that is not a number", 0, 8221, 0x7FF80000},
      {"a delta that is not a number", 0, 8225, nan},
      {"an endless attack music", 0, 8273, std::bit_cast<uint32_t>(INFINITY)},
      {"a nearest human past the pool", 0, 8261, 45},
      {"an unknown hit flag", 0, 8265, 3},
      {"an unknown failure state", 0, 8277, 4},
      {"an explored flag of 2", 0, playerCell, 2, 1},
      {"a cell headed by a ninth player", 0, playerCell + 1, 8 * 32},
      {"a cell headed by a family with no records", 0, playerCell + 1, 1},
      {"a cell headed by no family", 0, playerCell + 1, 22},
      {"a looped cell list", 0, atPlayer(0, 0), 0},
      {"a head whose link back names another player", 0, atPlayer(0, 4), 5 * 32},
      {"a player in a cell that does not list it", 0, atPlayer(1, 8), 0},
      {"a player in a cell outside the grid", 0, atPlayer(0, 8), 64},
      {"a frame that is not a number", 0, atPlayer(0, 12), nan},
      {"a level of detail of 3", 0, atPlayer(0, 108), 3},
      {"a bird's type code among the players", 0, atPlayer(0, 120), 2},
      {"a state past the table", 0, atPlayer(0, kPartStart + 352), 7},
      {"pointer buttons past the table", 0, atPlayer(0, kPartStart + 356), 4},
      {"weapon 10", 0, atPlayer(0, kPartStart + 400), 10},
      {"item slot 11", 0, atPlayer(0, kPartStart + 404), 11},
      {"six carried humans", 0, atPlayer(0, kPartStart + 24 + 2 * kCarriedHumans), 6, 2},
      {"three in the bridge group of two", 0, atPlayer(0, kPartStart + 24 + 2 * 9), 3, 2},
      {"a carried object of no record", 0, atPlayer(0, kPartStart + 44), 9 * 32},
      {"a lock target of no family", 0, atPlayer(0, kPartStart + 468), 31},
      {"an energy that is not a number", 0, atPlayer(0, kPartStart), nan},
      {"a link matrix that is not a number", 0, atPlayer(0, kPartStart + 168), nan},
      {"a velocity that is not a number", 0, atPlayer(3, kPartStart + 436), nan},
      {"a hoop step of 2", 0, atPlayer(0, kPartStart + 477), 2, 1},
      {"a stage complete of 2", 0, trailer + 28, 2},
  };
  // Slot 1 gets a name and a level that the good file doesn't have, so a load that changed the
  // slot's entry before it refused the file would be seen.
  std::strcpy(slotNames[1], "UNTOUCHED");
  slotLevels[1] = 7;
  const uint64_t before = worldChecksum();
  const double clock = gameClock;
  for (const Case& c : cases) {
    // Each case starts from the good bytes, so it has one fault and no more.
    Bytes b = good;
    if (c.cutAt) {
      b.resize(c.cutAt);
    } else {
      // Writes the word low byte first, as wordAt reads it.
      for (size_t i = 0; i < c.width; i++) b[c.at + i] = uint8_t(c.word >> (8 * i));
    }
    writeFile("lf01.sav", b);
    testing::internal::CaptureStderr();
    // A preview takes little from the file, yet it has to refuse the same damage as the load,
    // wherever in the file it lies.
    EXPECT_EQ(loadSnapshot(1, 1), -1) << c.what << " (preview)";
    EXPECT_EQ(loadSnapshot(1, 0), -1) << c.what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("loadSnapshot: lf01.sav: "), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(worldChecksum(), before) << c.what;
    EXPECT_EQ(gameClock, clock) << c.what;
    EXPECT_EQ(ScreenMode, kModePlay) << c.what;
    EXPECT_STREQ(slotNames[1], "UNTOUCHED") << c.what;
    EXPECT_EQ(slotLevels[1], 7) << c.what;
  }
  // The undamaged bytes in the same slot do load, so the refusals came from the damage and not
  // from the slot or the way the test writes it.
  writeFile("lf01.sav", good);
  EXPECT_EQ(loadSnapshot(1, 1), 1) << "the good file";
}

// ---------------------------------------------------------------------------
// Saves that fail
// ---------------------------------------------------------------------------

// Runs body in a child process (as user and group 65534 when asked, with a
// file size limit when given) and returns its exit code; the child's world
// is a copy, so only files tell the parent what happened.
template <typename Body>
int32_t inChild(Body body, bool asNobody, rlim_t fileLimit = RLIM_INFINITY) {
  // Output still in the buffers would be copied into the child and could then be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (fileLimit != RLIM_INFINITY) {
      // Passing the size limit raises SIGXFSZ, which ends a process by default. Ignored, it lets
      // the write fail with an error, the case the save has to handle.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileLimit, fileLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    }
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Where the tests don't run as root the child stays as it is. The codes 90 and 91 tell a
    // failed setup from the body's own answer.
    if (asNobody && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(91);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 99 stands for a child that a signal ended, so a crash can't pass for the body's 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(SnapshotTest, AnUncreatableTemporaryFileKeepsTheOldSlotAndTheItem) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(0), 1);
  const Bytes old = readFile("lf00.sav");
  // A directory with the temporary file's name keeps that file from being opened for writing, even
  // for root.
  ASSERT_TRUE(std::filesystem::create_directory("lf00.sav.new"));
  carrySaveItems(2);
  // Makes the new save differ from the old one, so the comparison of the bytes would show a slot
  // that was overwritten after all.
  local().score = 99;
  EXPECT_EQ(saveSnapshot(0), 0);
  EXPECT_EQ(readFile("lf00.sav"), old);
  // The item is taken once the temporary file exists. Here it never does, so both items stay.
  EXPECT_EQ(saveItemCount(), 2);
  EXPECT_TRUE(itemStates.empty());
}

TEST_F(SnapshotTest, ASlotFileTheProgramMayNotWriteIsLeftAsItIsAndTheItemKept) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(0), 1);
  const Bytes old = readFile("lf00.sav");
  ASSERT_EQ(::chmod("lf00.sav", 0444), 0);
  carrySaveItems(2);
  local().score = 77;
  // As root, who may write any file, the save runs as another user in a
  // directory that user may write, so only the file's own mode stops it.
  struct stat here;
  ASSERT_EQ(::stat(".", &here), 0);
  // Replacing a file needs write permission on its directory, not on the file. In a directory open
  // to all the rename would succeed, so the save has to look at the slot's own mode.
  ASSERT_EQ(::chmod(".", 0777), 0);
  // The item count and the item states are checked in the child, because its memory is a copy and
  // the parent can't see what the save did there.
  const int32_t result = inChild(
      [] { return saveSnapshot(0) == 0 && saveItemCount() == 2 && itemStates.empty() ? 0 : 1; },
      true);
  ::chmod(".", here.st_mode & 07777);
  EXPECT_EQ(result, 0) << "refused, with the item kept";
  EXPECT_EQ(readFile("lf00.sav"), old);
  EXPECT_FALSE(exists("lf00.sav.new"));
  ::chmod("lf00.sav", 0644);
}

TEST_F(SnapshotTest, ASlotThatIsALinkIsWrittenThroughAndASlotKeepsItsMode) {
  playLevelZero();
  // The directory has .sav in its name so that removeSaves clears it away with the rest.
  ASSERT_TRUE(std::filesystem::create_directory("saves.sav"));
  // The link's target doesn't exist yet, so the first save has to make the file there and not
  // replace the link.
  std::filesystem::create_symlink("saves.sav/third.sav", "lf03.sav");
  ASSERT_EQ(saveSnapshot(3), 1);
  EXPECT_TRUE(std::filesystem::is_symlink("lf03.sav")) << "the link stays";
  EXPECT_EQ(readFile("saves.sav/third.sav").size(), kSlotFileBytes);
  EXPECT_FALSE(exists("saves.sav/third.sav.new"));
  EXPECT_FALSE(exists("lf03.sav.new"));

  ASSERT_EQ(saveSnapshot(2), 1);
  // 0640 set by hand on an existing slot. The next save puts a new file in its place, which must
  // take over this mode.
  ASSERT_EQ(::chmod("lf02.sav", 0640), 0);
  local().score = 5;
  ASSERT_EQ(saveSnapshot(2), 1);
  struct stat st;
  ASSERT_EQ(::stat("lf02.sav", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SnapshotTest, AnUnreplaceableSlotKeepsItsPlaceAndTheItemStaysUsed) {
  playLevelZero();
  // A directory with something in it can't be replaced by a file, so the save gets as far as the
  // last step and fails there.
  ASSERT_TRUE(std::filesystem::create_directories("lf04.sav/inside"));
  carrySaveItems(2);
  slotEmpty[4] = 1;
  EXPECT_EQ(saveSnapshot(4), 0);
  EXPECT_TRUE(std::filesystem::is_directory("lf04.sav/inside"));
  EXPECT_FALSE(exists("lf04.sav.new")) << "the temporary file is removed";
  // Unlike a temporary file that can't be made, this failure comes after the item was taken, and
  // the item is not given back.
  EXPECT_EQ(saveItemCount(), 1) << "the item was used once the file was made";
  EXPECT_EQ(slotEmpty[4], 1);
}

TEST_F(SnapshotTest, AFullDeviceKeepsTheOldSlotWhole) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(5), 1);
  // The limit in the child is 8192 bytes, which is still within the thumbnail, so the save runs
  // out of room long before it is complete.
  const Bytes old = readFile("lf05.sav");
  local().score = 4321;
  const int32_t result =
      inChild([] { return saveSnapshot(5) == 0 && slotEmpty[5] == 0 ? 0 : 1; }, false, 8192);
  EXPECT_EQ(result, 0) << "the save failed once the file could not grow";
  EXPECT_EQ(readFile("lf05.sav"), old);
  EXPECT_FALSE(exists("lf05.sav.new"));
}

TEST_F(SnapshotTest, ASnapshotThatReachesThePadByteIsNoSlotButIsADemo) {
  playLevelZero();
  ASSERT_EQ(saveSnapshot(5), 1);
  const Bytes old = readFile("lf05.sav");
  // A player part 25,000 bytes long: eight of them pass the pad's place.
  static const auto longPart = [](GameObject*, FILE* file, int32_t) -> int32_t {
    // Eight such parts are 200,000 bytes, more than the 192,000 of a padded slot before anything
    // else is counted. The hook returns 0 when it wrote the whole part and -1 when it didn't.
    static const std::vector<uint8_t> bytes(25000, 7);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() ? 0 : -1;
  };
  // The table is global, so the players' own hooks are kept here and put back before the checks;
  // later tests save through them.
  const SnapshotFamily kept = snapshotFamilies[kSnapshotPlayers];
  snapshotFamilies[kSnapshotPlayers].serialize = longPart;
  testing::internal::CaptureStderr();
  EXPECT_EQ(saveSnapshot(5), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  // A demo has no pad to reach, so the same oversized records are accepted.
  EXPECT_EQ(saveSnapshot(-5), 1);
  snapshotFamilies[kSnapshotPlayers] = kept;
  EXPECT_NE(said.find("does not fit a slot"), std::string::npos) << said;
  EXPECT_EQ(readFile("lf05.sav"), old);
  EXPECT_FALSE(exists("lf05.sav.new"));
  // Each player's part is 25000 - 494 = 24506 bytes longer than usual, 196048 for the eight of
  // them.
  EXPECT_EQ(readFile("demo05.sav").size(), snapshotLength() + 8 * (25000 - kPlayerPartBytes));
}

}  // namespace
