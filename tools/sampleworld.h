// Our own sample world: a complete working directory for the game, written
// from code. It holds each terrain set's palette and named textures, the
// terrain of every level of the level table, the level descriptions at every
// difficulty, the loading screens, the heads-up display's pictures, the
// stage results' screen, the briefings, the geometry of every family those levels load, the sounds,
// the videos and the language files. The same bytes come out every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/chunkwriter.h"
#include "tools/levelwriter.h"
#include "tools/sampleart.h"
#include "tools/samplelevels.h"
#include "tools/sampleterrain.h"

// The levels the sample world provides: every level of the level table.
extern const std::vector<int32_t> kSampleLevels;

struct SampleFile {
  std::string name;  // relative to the working directory, "/" between folders
  std::vector<uint8_t> bytes;
};

// Every file of the working directory. The engine must be open (any
// device): the models are built with it. Empty, with a message in error,
// when a part cannot be made.
std::vector<SampleFile> sampleWorldFiles(std::string& error);
// The sets' pictures and the levels' lands are made once and kept between
// calls; this forgets them, so that the next world is made from nothing.
void forgetSampleWorld();
// Writes them into the directory (made when missing). Opens the engine on
// its null device for the models when it is not open, and closes it again.
bool writeSampleWorld(const std::string& directory, std::string& error);

// A level's section of the terrain file: heights, surface bytes, the marker,
// the backdrop textures, then the terrain textures and the cells' bytes (for
// level 18 and above only the marker and the backdrop).
void writeTerrainSection(ChunkWriter& w, int32_t level);
// Where the height of vertex (x, z) of a level below the last lies in a
// terrain file written as sampleTerrainFile writes it; 0 when the file has
// no heights for the level.
size_t terrainHeightOffset(const std::vector<uint8_t>& file, int32_t level, int32_t x, int32_t z);

// The files one by one. The level file is empty, with the fault in error,
// when a description does not fit the reader's room.
std::vector<uint8_t> samplePaletteFile();
std::vector<uint8_t> sampleTextureFile();
std::vector<uint8_t> sampleTerrainFile();
std::vector<uint8_t> sampleLevelFile(std::string& error);
std::vector<uint8_t> sampleStaticFile();
std::vector<uint8_t> sampleOverlayFile();
std::vector<uint8_t> sampleBriefingFile();
// "ISTAGE8.KVB": the palette, the results screen's background and font at
// both heights, then the click.
std::vector<uint8_t> sampleStageResultsFile();
// The language folder's "MAPS8.KVB": the palette, section 50 with the
// 320 by 200 title and four sections 51 with a legend each, then section
// 100 and four sections 101 for 400 lines. The working directory's: section
// 50 + level with the level's 212 by 175 map and 100 + level with its 424
// by 350 map, for every level below the last (whose map is not opened).
std::vector<uint8_t> sampleMapTitleFile();
std::vector<uint8_t> sampleMapFile();
// A level's map: each cell in the four map colours of its terrain texture
// (the texels the game takes them from, darkened by a quarter), as the
// nearest colours of the map file's palette.
ScreenPicture levelMap(int32_t level, int32_t width, int32_t height);
