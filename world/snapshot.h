// Snapshots: saved games and demos share one file layout, little-endian,
// written field by field:
//
//   0      'V', the version (2)
//   5      the slot name, 16 bytes of zero-padded text
//   21     the picture: 64 rows of 64 RGB565 pixels
//   8213   the level, the game clock (f64), the frame delta, the level's
//          start time, the warning sound's time, the stage's end timer, the
//          next fire time, the held vertical rate, the difficulty, the
//          view's camera cell (column, row), the nearest human (its index in
//          the human pool, -1 none), the local hit flag and its end, the
//          attack music's end and the stage's failure state
//   8281   the 64 by 64 cells, row by row: the explored flag (a byte) and the
//          object reference of the head of the cell's list
//   28761  every record of every pool in the families' order (players,
//          bolts, humans, birds, ...), each its common part followed by the
//          family's own; a family not built yet writes nothing
//   then   the trailer: humans lost and saved, the surplus humans, the
//          kills, the live creatures, the bosses launched and killed, and
//          the stage's completion
//
// A numbered slot (0..7) is "lf%02d.sav", padded to exactly 192,000 bytes; a
// demo is "demo%02d.sav" (demo n is slot -n), not padded, and its recorded
// input follows the snapshot.
//
// A file is read whole and checked to its end before anything changes: a
// file cut short, a value outside its range or lists that disagree give -1
// with the world as it was, and say why on standard error. Saving writes a
// temporary file beside the slot and renames it over the slot only when it
// is complete, so a failed save leaves the old file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kv.h"
#include "world/objects.h"

// ---------------------------------------------------------------------------
// The layout
// ---------------------------------------------------------------------------

constexpr uint8_t kSnapshotMark = 'V';
constexpr uint32_t kSnapshotVersion = 2;
constexpr int32_t kSlotCount = 8;
constexpr size_t kSlotNameBytes = 16;
constexpr int32_t kThumbnailSide = 64;
// A numbered slot's file is exactly this long.
constexpr size_t kSlotFileBytes = 192000;

enum : size_t {
  kSnapshotAtVersion = 1,
  kSnapshotAtName = 5,
  kSnapshotAtPicture = 21,
  kSnapshotAtLevel = 8213,
  kSnapshotAtCells = 8281,
  kSnapshotAtRecords = 28761,
};
constexpr size_t kSnapshotCellBytes = 5;
constexpr size_t kSnapshotTrailerBytes = 32;

// The files: "lf%02d.sav" for slots 0..7, "demo%02d.sav" for demo n as
// slot -n. Needs a buffer of 16 bytes; false for a slot above 7 or below
// -99.
bool snapshotFileName(int32_t slot, char* out, size_t size);

// ---------------------------------------------------------------------------
// The families' parts
// ---------------------------------------------------------------------------

// The groups of records, in the order the file holds them.
enum SnapshotGroup : int32_t {
  kSnapshotPlayers,
  kSnapshotBolts,
  kSnapshotHumans,
  kSnapshotBirds,
  kSnapshotSoldiers,
  kSnapshotSpiders,
  kSnapshotBuildings,
  kSnapshotCollectables,
  kSnapshotRafts,
  kSnapshotLizards,
  kSnapshotFactoryships,
  kSnapshotWaterfalls,
  kSnapshotLightning,
  kSnapshotVehicles,
  kSnapshotMammoths,
  kSnapshotYetis,
  kSnapshotScorpions,
  kSnapshotTriceratops,
  kSnapshotBoss,
  kSnapshotGroups,
};

// What a family that is here plugs in for its records; a group with no
// serializer writes and reads nothing. Each record is its common part
// (serializeObjectCommon, written and read here) followed by the family's.
struct SnapshotFamily {
  // Writes (writing non-zero) or reads the family's part of one record at
  // the file's position: 0, or -1 when the file fails or ends first.
  int32_t (*serialize)(GameObject* object, FILE* file, int32_t writing);
  // Looks at the family's part of one record (the bytes after its common
  // part) and changes nothing: the part's length, or -1 when the bytes end
  // first or a value in it lies outside its range.
  int64_t (*check)(const uint8_t* part, size_t available);
  // The same for the group's first record, for a family that writes more
  // before it (its shared words); null: check.
  int64_t (*checkFirst)(const uint8_t* part, size_t available) = nullptr;
  // When set, used instead of check: the same look with the record's common
  // part at hand, for a family whose type codes have tables of their own.
  int64_t (*checkRecord)(const uint8_t* common, const uint8_t* part, size_t available) = nullptr;
};
extern SnapshotFamily snapshotFamilies[kSnapshotGroups];

// The pool of a group's records (null for none).
ObjectPool* snapshotGroupPool(int32_t group);

// For the families' checks: -1, or a word that names a record of a pool.
bool snapshotRefNamesRecord(int32_t word);
// For the families' checks: count floats at bytes, each finite.
bool snapshotFloatsFinite(const uint8_t* bytes, int32_t count);

// ---------------------------------------------------------------------------
// The saved-games screen's tables (the screen fills and shows them)
// ---------------------------------------------------------------------------

extern char slotNames[kSlotCount][kSlotNameBytes];
extern uint8_t slotLevels[kSlotCount];
extern uint8_t slotEmpty[kSlotCount];
// Two textures of four 64 by 64 thumbnails each: slot k in sheet k / 4, at
// x 64 when k is odd, at y 64 when k % 4 is 2 or 3. Null until the screen
// makes them.
extern KvTexture* thumbnailSheets[2];
// The 64 by 64 picture of the current view, saved with a game; null until
// the screen makes it (the file then holds a black picture).
extern KvRaster* thumbnailRaster;

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

// Saves the game into the slot (0..7, or -n for demo n): 1, or 0 when
// nothing was saved and the old file is as it was. A numbered slot uses up
// the last of the local player's save items once the new file is created;
// a slot file the program may not write is left alone, and the item kept.
// The slot's thumbnail and empty flag change only once the file is in
// place.
int32_t saveSnapshot(int32_t slot);
// 1 on success, 0 when the file cannot be opened, -1 when it is not a
// snapshot of this version or does not read whole (nothing changes). With
// preview set only the slot's name, thumbnail and level are taken;
// otherwise the level is loaded with initPlay, its mode entered, and the
// world overwritten with the file's. A demo's file then stays open as the
// demo input stream.
int32_t loadSnapshot(int32_t slot, int32_t preview);
// Forgets the thumbnail sheets (the screen that made them is gone) and
// loads the slot in full.
int32_t restoreSnapshot(int32_t slot);

// The whole snapshot, but the padding, written to the file at its position
// for the slot (its name and picture): 1, or 0 when a write fails.
int32_t writeSnapshot(FILE* file, int32_t slot);

// The palette index in first..last nearest the colour by squared distance
// (the palette as the device gives it: r, g, b and a flags byte per entry):
// the search stops at the first below 192; -1 when last < first.
constexpr size_t kPaletteEntryBytes = 4;
int32_t nearestPaletteIndex(int32_t r, int32_t g, int32_t b, const uint8_t* palette, int32_t first,
                            int32_t last);
// A palette colour as an RGB565 pixel, and such a pixel as r, g, b bytes.
uint16_t rgb565FromColour(uint8_t r, uint8_t g, uint8_t b);
void colourFromRgb565(uint16_t pixel, int32_t* r, int32_t* g, int32_t* b);
