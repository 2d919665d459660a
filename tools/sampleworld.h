// Our own sample world: a complete working directory for the game, written
// from code. It holds the palette, the named textures, a fjord to fly over,
// the level descriptions of the levels it provides at every difficulty, the
// loading screens, the heads-up display's pictures, the briefings, the
// geometry of every family those levels load and the language files. The
// same bytes come out every run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/chunkwriter.h"
#include "tools/levelwriter.h"

// The levels the sample world provides.
extern const std::vector<int32_t> kSampleLevels;

struct SampleFile {
  std::string name;  // relative to the working directory, "/" between folders
  std::vector<uint8_t> bytes;
};

// Every file of the working directory. The engine must be open (any
// device): the models are built with it. Empty, with a message in error,
// when a part cannot be made.
std::vector<SampleFile> sampleWorldFiles(std::string& error);
// Writes them into the directory (made when missing). Opens the engine on
// its null device for the models when it is not open, and closes it again.
bool writeSampleWorld(const std::string& directory, std::string& error);

// The terrain of a level: heights of the 64 by 64 vertices, the cells'
// surface kinds and texture indices, [z][x].
struct SampleTerrain {
  float heights[64][64];
  uint8_t kinds[64][64];
  uint8_t textures[64][64];
};
SampleTerrain sampleTerrain(int32_t level);
// The centre of a city of a level's terrain (cities 0 and 1).
std::array<double, 2> sampleCityCentre(int32_t level, int32_t city);

// A level's section of the terrain file: heights, surface bytes, the marker,
// the backdrop textures, then the terrain textures and the cells' bytes (for
// level 18 and above only the marker and the backdrop).
void writeTerrainSection(ChunkWriter& w, int32_t level);
// Where the height of vertex (x, z) of a level below the last lies in a
// terrain file written as sampleTerrainFile writes it; 0 when the file has
// no heights for the level.
size_t terrainHeightOffset(const std::vector<uint8_t>& file, int32_t level, int32_t x, int32_t z);
// A level description at a difficulty (0 easy .. 2 hard).
LevelText sampleLevelText(int32_t level, int32_t difficulty);
// The level's 15 briefing lines.
std::vector<std::string> sampleBriefing(int32_t level);

// The files one by one.
std::vector<uint8_t> samplePaletteFile();
std::vector<uint8_t> sampleTextureFile();
std::vector<uint8_t> sampleTerrainFile();
std::vector<uint8_t> sampleLevelFile();
std::vector<uint8_t> sampleStaticFile();
std::vector<uint8_t> sampleOverlayFile();
std::vector<uint8_t> sampleBriefingFile();
