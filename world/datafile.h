// The level data files: ".KVB" chunk files whose numbered sections hold a
// level's palette, named textures, terrain, geometry, description and
// briefing. One file at a time is open, through the global data stream that
// every reader reads from.
//
// A section (or sub-chunk) n is the chunk whose tag is 0x5A5A5A5A + n; it is
// entered by searching forward for its tag and stepping over its length
// word, so that its own sub-chunks follow. Every number inside a section is
// a big-endian 32-bit word.
//
// Searches go forward only, so a chunk that is missing would swallow the
// rest of the file: every search made here remembers where it started, and
// one that fails reports the file, the section and the chunk on standard
// error and puts the stream back, so that the readers after it still find
// their own data.
#pragma once

#include <cstdint>

#include "engine/kv.h"

constexpr uint32_t kSectionTagBase = 0x5A5A5A5A;
constexpr uint32_t sectionTag(uint32_t number) { return kSectionTagBase + number; }

// Sub-chunk numbers.
enum : uint32_t {
  kChunkMarker = 32,        // a family's marker in the geometry file (empty body)
  kChunkTable = 33,         // terrain heights, the marker before the terrain
                            // textures, or a vertex-animation table
  kChunkSample = 34,        // sound sample bytes
  kChunkPalette = 35,       // 256 entries of red, green, blue and a spare byte
  kChunkDescription = 80,   // the lines of a level description
  kChunkSurface = 81,       // terrain surface bytes
  kChunkTextureName = 999,  // u32 length, then a zero-terminated name
  kChunkPicture = 1000,     // a picture of the screen layer
};

// The files, at 8 bits per pixel.
inline constexpr const char* kGeometryFile = "GEOMETRY.KVB";
inline constexpr const char* kTextureFile = "TEXTURE8.KVB";
inline constexpr const char* kPaletteFile = "PALETTE.KVB";
inline constexpr const char* kTerrainFile = "TERRAIN8.KVB";
inline constexpr const char* kLevelFile = "LEVEL.KVB";
inline constexpr const char* kStaticFile = "STATIC8.KVB";
inline constexpr const char* kOverlayFile = "OVERLAY8.KVB";
inline constexpr const char* kBriefingFile = "BRIEF.KVB";  // in the language folder

// Picture sections of the static and overlay files by screen height.
constexpr uint32_t kPicturesLowSection = 50;    // screen heights below 400
constexpr uint32_t kPicturesHighSection = 100;  // every other height
// The static file's second section (the font of the loading screens) is the
// picture section plus this.
constexpr uint32_t kFontSectionOffset = 1;

// Level descriptions and briefings are stored scrambled: every byte is
// combined with this key by exclusive or. The game and the tools that write
// its data share it.
constexpr uint8_t kTextScrambleKey = 0xA7;
inline uint8_t scrambleTextByte(uint8_t b) { return uint8_t(b ^ kTextScrambleKey); }

// The level description of a level and difficulty is in this section of
// the level file.
constexpr uint32_t levelDescriptionSection(int32_t level, int32_t difficulty) {
  return uint32_t(level * 4 + difficulty);
}

// An engine error that a failed call records is taken again, unless one
// was pending before: the game tests results, and a stale code would hide
// the next real one. Made before the call; settle after it fails.
struct ErrorGuard {
  bool pending = KvGetError() != 0;
  void settle() const {
    if (!pending) KvTakeError();
  }
};

// ---------------------------------------------------------------------------
// The data stream
// ---------------------------------------------------------------------------

extern KvStream* dataStream;

// Opens a file of the working directory (or a path below it) as the data
// stream, closing one that is open; 0, with a report, when it cannot be.
int32_t openDataFile(const char* name);
void closeDataFile();
// The section the readers are in, for the reports: a number, or a label
// (a family's name in the geometry file) that takes its place.
void setDataSection(int32_t number);
void setDataSectionLabel(const char* label);

// Searches forward for the chunk and leaves the stream at its length word:
// 1. On failure the stream goes back to where the search began, the error
// the search recorded is taken again, the miss is reported, and the result
// is 0. A null stream is a miss without a report.
int32_t findDataChunk(KvStream* stream, uint32_t tag);
// findDataChunk for sub-chunk number, then its length word is read: 1 with
// the length, or 0.
int32_t enterSubChunk(KvStream* stream, uint32_t number, uint32_t* length);
// The same for a section of the data stream.
int32_t enterDataSection(uint32_t number);

// The stream's position, and a return to one it had; both 0 when the
// stream cannot tell or go there.
int32_t tellDataStream(KvStream* stream, int64_t* position);
int32_t seekDataStream(KvStream* stream, int64_t position);
// Steps over count bytes; 0 when the data ends first.
int32_t skipDataBytes(KvStream* stream, uint32_t count);

// ---------------------------------------------------------------------------
// Palettes and named textures
// ---------------------------------------------------------------------------

constexpr uint32_t kPaletteBytes = 1024;

// Finds the palette sub-chunk and reads its 1024 bytes into buffer: 1, or 0
// with the buffer as it was (a chunk too short for a palette is stepped over).
int32_t readPaletteChunk(KvStream* stream, uint8_t* buffer);

// The palette the last loadLevelPalette read, and what applies it at once
// (the display stack's fade; none: the palette is only kept).
extern uint8_t levelPalette[kPaletteBytes];
extern void (*applyLevelPalette)(const uint8_t* entries);
// Reads the palette of a terrain set from the palette file and applies it;
// 1, or 0 when the file, the section or the palette is missing.
int32_t loadLevelPalette(int32_t terrainSet);

// Names longer than this (the zero included) are refused.
constexpr uint32_t kTextureNameMax = 64;
// In the open texture file: enters the terrain set's section and reads its
// count of textures, each a name and a "TEXU" entered in the top texture
// dictionary under that name. Returns the number read; a damaged entry ends
// the reading.
int32_t readNamedTextures(int32_t terrainSet);
// Opens the texture file, reads the set's named textures and closes it.
int32_t loadNamedTextures(int32_t terrainSet);

// ---------------------------------------------------------------------------
// Terrain
// ---------------------------------------------------------------------------

constexpr int32_t kTerrainTextureSlots = 64;
constexpr int32_t kBackdropTextures = 8;
constexpr int32_t kMaxAnimatedTextures = kTerrainTextureSlots + 8;

// The textures a cell's texture byte indexes; the 8 backdrop textures; each
// slot's four map colours (device colour indices).
extern KvTexture* terrainTextures[kTerrainTextureSlots];
extern KvTexture* extraTextures[kBackdropTextures];
extern int32_t terrainMapColours[kTerrainTextureSlots][4];
// Textures with more than one frame that the play frame advances.
extern KvTexture* animatedTextures[kMaxAnimatedTextures];
extern int32_t animatedTextureCount;

// Appends a texture to animatedTextures: 1, or 0 when the list is full.
int32_t addAnimatedTexture(KvTexture* texture);
// Removes it (searching from the end), closing the gap: its index, or -1.
int32_t removeAnimatedTexture(KvTexture* texture);

// Opens the terrain file and reads the level's terrain: when the level is
// the loaded one only its sunken vertices go back to height 0; otherwise
// heights, surface kinds and textures. Returns 1, or 0 when the file or the
// section is missing.
int32_t loadTerrain(int32_t level);
// In the terrain section: 64 rows of 64 heights (level 18 and above: flat
// at 2.0). New heights mean new water: the sunken marks of the last terrain
// go.
int32_t readTerrainHeights(int32_t level);
// 64 by 64 surface bytes, the low two bits of each a cell's surface kind
// (level 18 and above: kind 3 everywhere).
int32_t readSurfaceKinds(int32_t level);
// The backdrop textures after the second marker; below level 18 the count of
// terrain textures (at most 64 are kept, the rest are stepped over), their
// "TEXU"s and each cell's texture byte (a byte naming no texture gives the
// cell none); then each slot's user data and map colours. The textures of
// the last terrain are destroyed first.
int32_t readTerrainTextures(int32_t level);
// Destroys the backdrop and terrain textures (animated ones leave their
// list first) and clears the cells' texture pointers. The textures live in
// the texture dictionary that was on top when they were read: they go
// before it is popped.
void destroyTerrainTextures();

// ---------------------------------------------------------------------------
// Vertex animation
// ---------------------------------------------------------------------------

// What a vertex-animation table held: frames of vertices positions each,
// frame-major, three floats a position.
struct VertexAnimationShape {
  uint32_t frames;
  uint32_t vertices;
};

// Finds the table sub-chunk and reads its two counts and frames x vertices
// x 3 floats into buffer. The table must fit the caller's buffer (capacity
// floats) and give no more vertices than the clump it animates has
// (vertexLimit), and the chunk must hold it; otherwise the read fails with
// the buffer as it was. Either way the stream ends up after the chunk.
int32_t readVertexAnimation(KvStream* stream, float* buffer, uint32_t capacity,
                            uint32_t vertexLimit, VertexAnimationShape* shape);

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

// The families whose loaders read the geometry file, in their fixed order.
enum GeometryFamily : int32_t {
  kGeometryBirds,
  kGeometryBuildings,
  kGeometryBolt,
  kGeometryCollectable,
  kGeometryHuman,
  kGeometryLizard,
  kGeometryPlayer,
  kGeometryRaft,
  kGeometrySoldier,
  kGeometrySpider,
  kGeometryFactoryship,
  kGeometryWaterfall,
  kGeometryLightning,
  kGeometryVehicle,
  kGeometryMammoth,
  kGeometryYeti,
  kGeometryScorpion,
  kGeometryTriceratops,
  kGeometryBoss,
  kGeometryFamilyCount,
};

// A family's loader: (the wanted content words, pass 0 counting or 1
// loading); it loads and unloads only what changed against loadedContent
// and keeps its own bits there. Returns 1.
using GeometryLoader = int32_t (*)(const uint32_t wanted[2], int32_t pass);

struct GeometryFamilyRow {
  const char* label;
  // The family's part of the geometry file is opened by this many markers,
  // whatever the level loads: one before each group of models (the humans
  // also have one after their last group; waterfalls and lightning build
  // their models in code and have none).
  int32_t markers;
  GeometryLoader load;  // plugged in by the family; none yet: null
};
extern GeometryFamilyRow geometryFamilies[kGeometryFamilyCount];

// The content words whose families are loaded.
extern uint32_t loadedContent[2];

// Plugs a family's loader in (null takes it out); 0 for a family out of range.
int32_t registerGeometryLoader(int32_t family, GeometryLoader loader);
// Nothing when the wanted words are the loaded ones. Otherwise every family's
// loader runs in order with the wanted words and the pass; on the loading
// pass the geometry file is the data stream meanwhile. A family without a
// loader still steps over its markers, so that the families after it find
// theirs.
void loadGeometry(const uint32_t wanted[2], int32_t pass);
// The loaders of every family in order over the data stream as it is (the
// geometry file, opened by loadGeometry).
void runGeometryLoaders(const uint32_t wanted[2], int32_t pass);
void releaseGeometry();
// Finds the next marker of the data stream and steps over its length word.
int32_t stepOverGeometryMarker();

// The common rule of a family's loader for the group of models of one
// content bit (word 0 or 1): load it when it is wanted and not loaded,
// unload it when it is loaded and no longer wanted. A loader loads and
// unloads only on the loading pass, and counts a group it loads on both.
enum GroupChange : int32_t { kGroupKept, kGroupToLoad, kGroupToUnload };
GroupChange contentChange(const uint32_t wanted[2], int32_t word, uint32_t bit);
// Marks the group loaded, or no longer loaded, in loadedContent.
void markContentLoaded(int32_t word, uint32_t bit, bool loaded);

// Reads the next object chunk of the tag ("CLUM", "TEXU", ...) from the
// stream into out: 1, or 0 when it is missing (the stream is put back) or
// cannot be read (it is stepped over whole, so that the stream stays in
// step).
int32_t readDataObject(KvStream* stream, uint32_t tag, void* out);

// ---------------------------------------------------------------------------
// Briefings
// ---------------------------------------------------------------------------

constexpr int32_t kBriefingLines = 15;
constexpr int32_t kBriefingLineBytes = 50;

// The level's 15 briefing lines from the language folder's briefing file,
// unscrambled, each cut at its first zero byte and always terminated.
// Returns 1, or 0 (the lines empty) when the file or section is missing.
int32_t readBriefingLines(int32_t level, char lines[kBriefingLines][kBriefingLineBytes + 1]);
// The same from the level's section of the data stream.
int32_t readBriefingSection(int32_t level, char lines[kBriefingLines][kBriefingLineBytes + 1]);
