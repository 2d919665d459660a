// Snapshots: the saved games and the demos' starting states.
#include "world/snapshot.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/hostfile.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/modes.h"
#include "shell/random.h"
#include "shell/settings.h"
#include "world/camerarig.h"
#include "world/cities.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/littleendian.h"
#include "world/objectref.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/view.h"
#include "world/weapons.h"

char slotNames[kSlotCount][kSlotNameBytes];
uint8_t slotLevels[kSlotCount];
uint8_t slotEmpty[kSlotCount];
KvTexture* thumbnailSheets[2];
KvRaster* thumbnailRaster = nullptr;

// Filled by the families while the program's statics are made (the
// install's registration may run before this file's): constant-initialised,
// so that nothing here runs later and clears what they put in.
constinit SnapshotFamily snapshotFamilies[kSnapshotGroups] = {};

namespace {

// The globals after the picture.
enum : size_t {
  kAtClock = 8217,
  kAtDelta = 8225,
  kAtLevelStart = 8229,
  kAtWarning = 8233,
  kAtStageEnd = 8237,
  kAtNextFire = 8241,
  kAtHeldRate = 8245,
  kAtDifficulty = 8249,
  kAtCameraX = 8253,
  kAtCameraZ = 8257,
  kAtNearestHuman = 8261,
  kAtHitFlag = 8265,
  kAtHitUntil = 8269,
  kAtAttackMusic = 8273,
  kAtFailState = 8277,
};
constexpr size_t kCellsBytes = size_t(kWorldSize) * kWorldSize * kSnapshotCellBytes;
static_assert(kSnapshotAtRecords == kSnapshotAtCells + kCellsBytes);
constexpr size_t kPictureBytes = size_t(kThumbnailSide) * kThumbnailSide * 2;
static_assert(kSnapshotAtLevel == kSnapshotAtPicture + kPictureBytes);

// The byte the pad writes, and where: a numbered slot's snapshot must end
// before it.
constexpr long kPadAt = long(kSlotFileBytes) - 1;
constexpr const char* kTemporarySuffix = ".new";
// More than any snapshot of ours: what a load reads of a file at most (a
// demo's recorded input after its snapshot is left to the stream).
constexpr size_t kReadLimit = size_t(1) << 20;

// The highest values of the globals that name something.
constexpr int32_t kLastHitFlag = 2;
constexpr int32_t kLastFailState = 3;

// The trailer's words, in order; the eighth is the stage's completion.
int32_t* const kTrailer[7] = {
    &humansLost,        &humansSaved,    &surplusHumans, &killCount,
    &liveCreatureCount, &bossesLaunched, &bossesKilled,
};

}  // namespace

// ---------------------------------------------------------------------------
// Names, groups and the families' helpers
// ---------------------------------------------------------------------------

bool snapshotFileName(int32_t slot, char* out, size_t size) {
  if (!out || size < 16 || slot >= kSlotCount || slot < -99) return false;
  if (slot >= 0)
    std::snprintf(out, size, "lf%02d.sav", int(slot));
  else
    std::snprintf(out, size, "demo%02d.sav", int(-slot));
  return true;
}

ObjectPool* snapshotGroupPool(int32_t group) {
  static constexpr uint32_t kRows[kSnapshotGroups] = {
      0,
      kPoolBolt,
      kPoolHuman,
      kPoolBirds,
      kPoolSoldier,
      kPoolSpider,
      kPoolBuildings,
      kPoolCollectable,
      kPoolRaft,
      kPoolLizard,
      kPoolFactoryship,
      kPoolWaterfall,
      kPoolLightning,
      kPoolVehicle,
      kPoolMammoth,
      kPoolYeti,
      kPoolScorpion,
      kPoolTriceratops,
      kPoolBoss,
  };
  if (group < 0 || group >= kSnapshotGroups) return nullptr;
  return group == kSnapshotPlayers ? &playerPool : &objectPools[kRows[group]];
}

bool snapshotRefNamesRecord(int32_t word) { return word == -1 || decodeObjectRef(word); }

bool snapshotFloatsFinite(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (!std::isfinite(getLittleFloat(bytes + 4 * size_t(i)))) return false;
  return true;
}

namespace {

// The groups whose records the file holds: a family that is here, with its
// records.
bool groupInFile(int32_t group) {
  const ObjectPool* pool = snapshotGroupPool(group);
  return snapshotFamilies[group].serialize && snapshotFamilies[group].check && pool &&
         pool->records;
}

// Whether the file holds the object's record.
bool recordInFile(const GameObject* object) {
  const ObjectPool* pool = object ? poolOfType(object->typeCode) : nullptr;
  for (int32_t g = 0; pool && g < kSnapshotGroups; g++)
    if (snapshotGroupPool(g) == pool) return groupInFile(g);
  return false;
}

// The cell lists as the file holds them: only the records it holds, each
// list in its order. A family whose records it does not hold yet keeps them
// out of the lists, and a load links them in again (relinkOthers).
GameObject* nextInFile(GameObject* object) {
  while (object && !recordInFile(object)) object = object->cellNext;
  return object;
}
GameObject* previousInFile(GameObject* object) {
  while (object && !recordInFile(object)) object = object->cellPrev;
  return object;
}

// One record of the group: its common part, then the family's; written with
// the links of the file's lists.
bool serializeRecord(int32_t group, GameObject* record, FILE* file, int32_t writing) {
  GameObject* const next = record->cellNext;
  GameObject* const previous = record->cellPrev;
  if (writing) {
    record->cellNext = nextInFile(next);
    record->cellPrev = previousInFile(previous);
  }
  const bool done = serializeObjectCommon(record, file, writing) == 0;
  if (writing) {
    record->cellNext = next;
    record->cellPrev = previous;
  }
  return done && snapshotFamilies[group].serialize(record, file, writing) == 0;
}

// After a load, the objects of the families the file does not hold are
// still where the level put them: each one in a cell goes back into its
// cell's list, now the file's.
void relinkOthers() {
  for (int32_t g = 0; g < kSnapshotGroups; g++) {
    const ObjectPool* pool = snapshotGroupPool(g);
    if (groupInFile(g) || !pool) continue;
    forEachRecord(*pool, [](GameObject* object) {
      WorldCell* cell = object->cell;
      if (!cell) return;
      object->cell = nullptr;
      object->cellNext = object->cellPrev = nullptr;
      linkObjectToCell(cell, object);
    });
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

int32_t nearestPaletteIndex(int32_t r, int32_t g, int32_t b, const uint8_t* palette, int32_t first,
                            int32_t last) {
  if (last < first || !palette) return -1;
  int32_t best = 196608, found = first;
  for (int32_t i = first; i <= last; i++) {
    const uint8_t* e = palette + kPaletteEntryBytes * i;
    const int32_t dr = r - e[0], dg = g - e[1], db = b - e[2];
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d >= best) continue;
    best = d;
    found = i;
    if (d < 192) break;
  }
  return found;
}

uint16_t rgb565FromColour(uint8_t r, uint8_t g, uint8_t b) {
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void colourFromRgb565(uint16_t pixel, int32_t* r, int32_t* g, int32_t* b) {
  *r = (pixel & 0xF800) >> 8;
  *g = (pixel & 0x7E0) >> 3;
  *b = (pixel & 0x1F) << 3;
}

namespace {

constexpr size_t kDevicePaletteBytes = 256 * kPaletteEntryBytes;

// The device's palette (zeros when none can be read).
void devicePalette(uint8_t* palette) {
  std::memset(palette, 0, kDevicePaletteBytes);
  if (KvIsEngineOpen()) KvGetPaletteEntries(0, 256, palette);
}

// The 64 by 64 pixels of an 8-bit raster at (x, y), null when it has none
// there.
uint8_t* thumbnailPixels(KvRaster* raster, int32_t x, int32_t y) {
  if (!raster || !raster->pixels || raster->depth != 8 || raster->width < x + kThumbnailSide ||
      raster->height < y + kThumbnailSide)
    return nullptr;
  return raster->pixels + ptrdiff_t(y) * raster->stride + x;
}

// Slot k's place in its sheet, null without both sheets.
uint8_t* sheetPlace(int32_t slot, int32_t* stride) {
  if (!thumbnailSheets[0] || !thumbnailSheets[1]) return nullptr;
  KvRaster* sheet = KvGetTextureRaster(thumbnailSheets[slot / 4]);
  uint8_t* at =
      thumbnailPixels(sheet, slot & 1 ? kThumbnailSide : 0, slot % 4 >= 2 ? kThumbnailSide : 0);
  if (at) *stride = sheet->stride;
  return at;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

void packPicture(uint8_t* out) {
  std::memset(out, 0, kPictureBytes);
  const uint8_t* pixels = thumbnailPixels(thumbnailRaster, 0, 0);
  if (!pixels) return;
  uint8_t palette[kDevicePaletteBytes];
  devicePalette(palette);
  for (int32_t y = 0; y < kThumbnailSide; y++)
    for (int32_t x = 0; x < kThumbnailSide; x++) {
      const uint8_t* c =
          palette + kPaletteEntryBytes * pixels[ptrdiff_t(y) * thumbnailRaster->stride + x];
      putLittle16(out + 2 * size_t(y * kThumbnailSide + x), rgb565FromColour(c[0], c[1], c[2]));
    }
}

void packHead(uint8_t* out, int32_t slot) {
  out[0] = kSnapshotMark;
  putLittle32(out + kSnapshotAtVersion, kSnapshotVersion);
  const char* name = slotNames[slot & 7];
  std::memset(out + kSnapshotAtName, 0, kSlotNameBytes);
  std::memcpy(out + kSnapshotAtName, name, strnlen(name, kSlotNameBytes - 1));
  packPicture(out + kSnapshotAtPicture);
  putLittle32(out + kSnapshotAtLevel, uint32_t(currentLevel));
  putLittleDouble(out + kAtClock, gameClock);
  putLittleFloat(out + kAtDelta, frameDelta);
  putLittleFloat(out + kAtLevelStart, levelStartTime);
  putLittleFloat(out + kAtWarning, warningSoundTime);
  putLittleFloat(out + kAtStageEnd, stageEndTimer);
  putLittleFloat(out + kAtNextFire, nextFireTime);
  putLittleFloat(out + kAtHeldRate, heldVerticalRate);
  putLittle32(out + kAtDifficulty, uint32_t(difficulty));
  putLittle32(out + kAtCameraX, uint32_t(viewCameraCellX));
  putLittle32(out + kAtCameraZ, uint32_t(viewCameraCellZ));
  putLittle32(out + kAtNearestHuman, uint32_t(getObjectIndex(nearestHuman)));
  putLittle32(out + kAtHitFlag, uint32_t(localHitFlag));
  putLittleFloat(out + kAtHitUntil, localHitUntil);
  putLittleFloat(out + kAtAttackMusic, attackMusicUntil);
  putLittle32(out + kAtFailState, uint32_t(stageFailState));
}

void packCells(uint8_t* out) {
  for (int32_t z = 0; z < kWorldSize; z++)
    for (int32_t x = 0; x < kWorldSize; x++) {
      const WorldCell& cell = worldGrid[z][x];
      out[0] = cell.flags & kCellExplored ? 1 : 0;
      putLittle32(out + 1, uint32_t(encodeObjectRef(nextInFile(cell.objects))));
      out += kSnapshotCellBytes;
    }
}

bool writeBytes(FILE* file, const uint8_t* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

int32_t writeSnapshot(FILE* file, int32_t slot) {
  if (!file) return 0;
  std::vector<uint8_t> bytes(kSnapshotAtRecords);
  packHead(bytes.data(), slot);
  packCells(bytes.data() + kSnapshotAtCells);
  if (!writeBytes(file, bytes.data(), bytes.size())) return 0;
  for (int32_t g = 0; g < kSnapshotGroups; g++) {
    if (!groupInFile(g)) continue;
    const ObjectPool& pool = *snapshotGroupPool(g);
    for (uint32_t i = 0; i < pool.count; i++)
      if (!serializeRecord(g, poolRecord(pool, i), file, 1)) return 0;
  }
  uint8_t trailer[kSnapshotTrailerBytes];
  for (int32_t i = 0; i < 7; i++) putLittle32(trailer + 4 * i, uint32_t(*kTrailer[i]));
  putLittle32(trailer + 28, stageComplete);
  return writeBytes(file, trailer, sizeof trailer) ? 1 : 0;
}

namespace {

struct SaveJob {
  int32_t slot;
};

// The last item of the local player's save group is used up.
void useSaveItem() {
  PlayerObject* p = localPlayerWithStatus();
  if (!p) return;
  uint16_t& count = p->status->carriedCount[kCarriedSaveItems];
  // Without an item nothing is used (the count never wraps).
  if (count == 0) return;
  GameObject* item = p->status->carried[kCarriedGroupRuns[kCarriedSaveItems].first + count - 1];
  if (item && item->setState) item->setState(item, 0);
  count--;
}

bool writeSaveFile(FILE* file, void* context) {
  const int32_t slot = static_cast<SaveJob*>(context)->slot;
  if (slot >= 0) useSaveItem();
  if (!writeSnapshot(file, slot)) return false;
  if (slot >= 0) {
    // The pad byte makes the file exactly a slot's length; a snapshot that
    // reaches it would lose its last byte.
    const long end = std::ftell(file);
    if (end < 0 || end > kPadAt) {
      std::fprintf(stderr, "saveSnapshot: a snapshot of %ld bytes does not fit a slot\n", end);
      return false;
    }
    if (std::fseek(file, kPadAt, SEEK_SET) != 0 || std::fputc(0, file) == EOF) return false;
  }
  return std::fflush(file) == 0 && !std::ferror(file);
}

}  // namespace

int32_t saveSnapshot(int32_t slot) {
  char name[16];
  if (!snapshotFileName(slot, name, sizeof name)) return 0;
  SaveJob job{slot};
  if (!hostWriteReplacing(name, kTemporarySuffix, "wb", writeSaveFile, &job)) return 0;
  if (slot >= 0) {
    int32_t stride = 0;
    uint8_t* place = sheetPlace(slot, &stride);
    const uint8_t* picture = thumbnailPixels(thumbnailRaster, 0, 0);
    if (place && picture)
      for (int32_t y = 0; y < kThumbnailSide; y++)
        std::memcpy(place + ptrdiff_t(y) * stride, picture + ptrdiff_t(y) * thumbnailRaster->stride,
                    kThumbnailSide);
    slotEmpty[slot] = 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace {

// What a file holds, checked, before anything is taken from it.
struct ParsedSnapshot {
  int32_t level;
  int32_t nearestHuman;
  size_t recordsEnd;  // where the trailer begins
  size_t end;         // the snapshot's end
};

// A record's place in its cell's list, as the file holds it.
struct StagedRecord {
  ObjectCommonLinks links;
  bool listed;
};

struct Staging {
  std::vector<StagedRecord> records;
  int32_t first[kSnapshotGroups];  // index of the group's first record, -1 when not in the file

  // The staged record a reference names: -1 for none, -2 for a record the
  // file does not hold.
  int32_t of(int32_t word) const {
    if (word == -1) return -1;
    if (word < 0) return -2;
    const ObjectPool* pool = poolOfType(1u << (word & 31));
    const int32_t index = word >> 5;
    for (int32_t g = 0; g < kSnapshotGroups; g++)
      if (pool && snapshotGroupPool(g) == pool && first[g] >= 0 && uint32_t(index) < pool->count)
        return first[g] + index;
    return -2;
  }
};

// The globals: a reason when one lies outside its range, else null.
const char* checkGlobals(const uint8_t* bytes, ParsedSnapshot* out) {
  out->level = int32_t(getLittle32(bytes + kSnapshotAtLevel));
  if (!levelInfo(out->level)) return "the level is outside the level table";
  if (!std::isfinite(getLittleDouble(bytes + kAtClock))) return "the game clock is not a number";
  if (!snapshotFloatsFinite(bytes + kAtDelta, 7)) return "a time is not a number";
  if (!snapshotFloatsFinite(bytes + kAtHitUntil, 2)) return "a time is not a number";
  if (getLittle32(bytes + kAtDifficulty) >= uint32_t(kDifficultyCount))
    return "the difficulty is outside 0..2";
  out->nearestHuman = int32_t(getLittle32(bytes + kAtNearestHuman));
  if (out->nearestHuman != -1 && !getObjectByType(kTypeHuman, out->nearestHuman))
    return "the nearest human is no record";
  if (getLittle32(bytes + kAtHitFlag) > uint32_t(kLastHitFlag)) return "the hit flag is unknown";
  if (getLittle32(bytes + kAtFailState) > uint32_t(kLastFailState))
    return "the failure state is unknown";
  return nullptr;
}

// The records of every group the file holds, each its common part and the
// family's part: a reason when one is cut short or wrong, else null.
const char* checkRecords(const uint8_t* bytes, size_t size, Staging* staging, size_t* at) {
  for (int32_t g = 0; g < kSnapshotGroups; g++) {
    staging->first[g] = -1;
    if (!groupInFile(g)) continue;
    const ObjectPool& pool = *snapshotGroupPool(g);
    staging->first[g] = int32_t(staging->records.size());
    for (uint32_t i = 0; i < pool.count; i++) {
      if (size - *at < kObjectCommonBytes) return "the records end early";
      StagedRecord record{};
      if (!checkObjectCommon(bytes + *at, pool.typeMask, &record.links))
        return "a record's common part is out of range";
      const uint8_t* common = bytes + *at;
      *at += kObjectCommonBytes;
      const SnapshotFamily& family = snapshotFamilies[g];
      const int64_t part = i == 0 && family.checkFirst ? family.checkFirst(bytes + *at, size - *at)
                           : family.checkRecord
                               ? family.checkRecord(common, bytes + *at, size - *at)
                               : family.check(bytes + *at, size - *at);
      if (part < 0) return "a record ends early or is out of range";
      *at += size_t(part);
      staging->records.push_back(record);
    }
  }
  return nullptr;
}

// Every cell's list, walked through the records' own links, must hold each
// record linked into it once and nothing else; a record in no list has no
// links.
const char* checkCellLists(const uint8_t* cells, Staging* staging) {
  for (int32_t z = 0; z < kWorldSize; z++)
    for (int32_t x = 0; x < kWorldSize; x++) {
      const uint8_t* cell = cells + size_t(z * kWorldSize + x) * kSnapshotCellBytes;
      if (cell[0] > 1) return "an explored flag is neither 0 nor 1";
      const int32_t number = worldCellNumber(&worldGrid[z][x]);
      int32_t previous = -1, word = int32_t(getLittle32(cell + 1));
      while (word != -1) {
        const int32_t s = staging->of(word);
        if (s < 0) return "a cell lists an object the file does not hold";
        StagedRecord& r = staging->records[size_t(s)];
        if (r.listed) return "a cell's list runs round or shares an object";
        if (r.links.cell != number || r.links.cellPrev != previous)
          return "a cell's list disagrees with its objects' links";
        r.listed = true;
        previous = word;
        word = r.links.cellNext;
      }
    }
  for (const StagedRecord& r : staging->records)
    if (!r.listed && (r.links.cell != -1 || r.links.cellNext != -1 || r.links.cellPrev != -1))
      return "an object is linked into a cell whose list does not hold it";
  return nullptr;
}

// The whole snapshot at bytes: a reason when it is not one this program can
// take, else null.
const char* parseSnapshot(const uint8_t* bytes, size_t size, ParsedSnapshot* out) {
  if (size < 5 || bytes[0] != kSnapshotMark) return "not a snapshot";
  if (getLittle32(bytes + kSnapshotAtVersion) != kSnapshotVersion) return "another version";
  if (size < kSnapshotAtRecords) return "the file ends before the records";
  if (const char* why = checkGlobals(bytes, out)) return why;
  Staging staging;
  size_t at = kSnapshotAtRecords;
  if (const char* why = checkRecords(bytes, size, &staging, &at)) return why;
  if (const char* why = checkCellLists(bytes + kSnapshotAtCells, &staging)) return why;
  if (size - at < kSnapshotTrailerBytes) return "the trailer is cut short";
  if (getLittle32(bytes + at + 28) > 1) return "the stage's completion is neither 0 nor 1";
  out->recordsEnd = at;
  out->end = at + kSnapshotTrailerBytes;
  return nullptr;
}

std::vector<uint8_t> readFileStart(FILE* file) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while (bytes.size() < kReadLimit &&
         (n = std::fread(chunk, 1, std::min(sizeof chunk, kReadLimit - bytes.size()), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

// The slot's name and level; with preview set its thumbnail too.
void takeSlotTables(const uint8_t* bytes, int32_t slot, int32_t level, int32_t preview) {
  std::memcpy(slotNames[slot & 7], bytes + kSnapshotAtName, kSlotNameBytes);
  // Names are typed to 12 characters; the last byte always ends one.
  slotNames[slot & 7][kSlotNameBytes - 1] = 0;
  int32_t stride = 0;
  uint8_t* place = preview && slot >= 0 ? sheetPlace(slot, &stride) : nullptr;
  if (place) {
    uint8_t palette[kDevicePaletteBytes];
    devicePalette(palette);
    int32_t first = 0, last = 255;
    KvQueryDevice(kKvQueryFirstSettableEntry, &first, sizeof first);
    KvQueryDevice(kKvQueryLastSettableEntry, &last, sizeof last);
    first = std::max(first, 0);
    last = std::min(last, 255);
    for (int32_t y = 0; y < kThumbnailSide; y++)
      for (int32_t x = 0; x < kThumbnailSide; x++) {
        int32_t r, g, b;
        colourFromRgb565(
            getLittle16(bytes + kSnapshotAtPicture + 2 * size_t(y * kThumbnailSide + x)), &r, &g,
            &b);
        const int32_t index = nearestPaletteIndex(r, g, b, palette, first, last);
        place[ptrdiff_t(y) * stride + x] = uint8_t(index < 0 ? 0 : index);
      }
  }
  slotLevels[slot & 7] = uint8_t(level);
}

// The world from a parsed snapshot: the level loaded again, then the
// file's values over it.
bool takeWorld(const uint8_t* bytes, const ParsedSnapshot& parsed) {
  bsdSrandom(1);
  difficulty = int32_t(getLittle32(bytes + kAtDifficulty));
  enterScreenMode(initPlay(parsed.level, kInitPlayBriefing));
  gameClock = getLittleDouble(bytes + kAtClock);
  frameDelta = getLittleFloat(bytes + kAtDelta);
  levelStartTime = getLittleFloat(bytes + kAtLevelStart);
  warningSoundTime = getLittleFloat(bytes + kAtWarning);
  stageEndTimer = getLittleFloat(bytes + kAtStageEnd);
  nextFireTime = getLittleFloat(bytes + kAtNextFire);
  viewCameraCellX = int32_t(getLittle32(bytes + kAtCameraX));
  viewCameraCellZ = int32_t(getLittle32(bytes + kAtCameraZ));
  nearestHuman =
      parsed.nearestHuman < 0 ? nullptr : getObjectByType(kTypeHuman, parsed.nearestHuman);
  localHitFlag = int32_t(getLittle32(bytes + kAtHitFlag));
  localHitUntil = getLittleFloat(bytes + kAtHitUntil);
  attackMusicUntil = getLittleFloat(bytes + kAtAttackMusic);
  stageFailState = int32_t(getLittle32(bytes + kAtFailState));

  const uint8_t* cell = bytes + kSnapshotAtCells;
  for (int32_t z = 0; z < kWorldSize; z++)
    for (int32_t x = 0; x < kWorldSize; x++, cell += kSnapshotCellBytes) {
      WorldCell& c = worldGrid[z][x];
      c.flags = uint8_t((c.flags & ~kCellExplored) | (cell[0] ? kCellExplored : 0));
      c.objects = decodeObjectRef(int32_t(getLittle32(cell + 1)));
    }

  bool read = true;
  const size_t recordBytes = parsed.recordsEnd - kSnapshotAtRecords;
  if (recordBytes > 0) {
    FILE* records = fmemopen(const_cast<uint8_t*>(bytes) + kSnapshotAtRecords, recordBytes, "rb");
    read = records != nullptr;
    for (int32_t g = 0; read && g < kSnapshotGroups; g++) {
      if (!groupInFile(g)) continue;
      const ObjectPool& pool = *snapshotGroupPool(g);
      for (uint32_t i = 0; read && i < pool.count; i++)
        read = serializeRecord(g, poolRecord(pool, i), records, 0);
    }
    if (records) std::fclose(records);
  }
  relinkOthers();

  // Debris chunks and part pieces do not survive a load.
  const ObjectPool& bolts = objectPools[kPoolBolt];
  forEachRecord(bolts, [&](GameObject* bolt) {
    ProjectileLinks links{};
    if (liveFieldValue(bolts, bolt) == 0 || !familyQueries.projectileLinks ||
        !familyQueries.projectileLinks(bolt, &links))
      return;
    if ((links.kind == 100 || (links.kind >= 50 && links.kind <= 54)) && bolt->setState)
      bolt->setState(bolt, 0);
  });

  const uint8_t* trailer = bytes + parsed.recordsEnd;
  for (int32_t i = 0; i < 7; i++) *kTrailer[i] = int32_t(getLittle32(trailer + 4 * i));
  stageComplete = uint8_t(getLittle32(trailer + 28));

  const GameObject* local = localPlayer();
  showPlayerForm(local && (local->state == kPlayerGround || local->state == kPlayerMorphToGround));
  // The camera (the sound's listener) follows the loaded player at once:
  // the first frame must not hear from wherever it stood before the load,
  // or the sounds that reach a channel, and so the emitters the records
  // take, would depend on what ran before.
  updateCamera();
  return read;
}

}  // namespace

int32_t loadSnapshot(int32_t slot, int32_t preview) {
  char name[16];
  if (!snapshotFileName(slot, name, sizeof name)) return 0;
  FILE* file = hostOpen(name, "rb");
  if (!file) return 0;
  const std::vector<uint8_t> bytes = readFileStart(file);
  ParsedSnapshot parsed{};
  if (const char* why = parseSnapshot(bytes.data(), bytes.size(), &parsed)) {
    std::fprintf(stderr, "loadSnapshot: %s: %s\n", name, why);
    std::fclose(file);
    return -1;
  }
  takeSlotTables(bytes.data(), slot, parsed.level, preview);
  if (preview) {
    std::fclose(file);
    return 1;
  }
  if (!takeWorld(bytes.data(), parsed))
    std::fprintf(stderr, "loadSnapshot: %s: a family did not read its records\n", name);
  if (slot < 0 && std::fseek(file, long(parsed.end), SEEK_SET) == 0) {
    closeDemoStream();
    demoStream = file;
    return 1;
  }
  std::fclose(file);
  return 1;
}

int32_t restoreSnapshot(int32_t slot) {
  thumbnailSheets[0] = thumbnailSheets[1] = nullptr;
  return loadSnapshot(slot, 0);
}
