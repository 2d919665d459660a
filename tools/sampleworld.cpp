// The sample world's files: the terrain sets' palettes and named textures,
// every level's terrain, description and briefing, loading screens,
// overlays, geometry, sounds, videos and languages.
#include "tools/sampleworld.h"

#include <cmath>
#include <filesystem>

#include "engine/kv.h"
#include "frontend/stageresults.h"
#include "tools/filewriter.h"
#include "tools/languagewriter.h"
#include "tools/modelwriter.h"
#include "tools/sampleart.h"
#include "tools/samplemodels.h"
#include "tools/samplesets.h"
#include "tools/samplesounds.h"
#include "tools/samplevideos.h"
#include "world/datafile.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"

// Filled by a lambda during static initialisation, in rising order from 0 to kLevelCount - 1. The
// writers below loop over it, so they must not be called from another source file's static
// initialisers, which may run before this one.
const std::vector<int32_t> kSampleLevels = [] {
  std::vector<int32_t> levels;
  for (int32_t level = 0; level < kLevelCount; level++) levels.push_back(level);
  return levels;
}();

namespace {

// Width, height and key go out one byte at a time, lowest byte first, although the chunk headers
// are read back as big-endian words in terrainHeightOffset. Each row is then padded with zeros to
// a multiple of four bytes: a width of 5 gives (5 + 3) & ~3 = 8, so three zeros follow the row.
void writePicture(ChunkWriter& w, const ScreenPicture& p) {
  w.begin(sectionTag(kChunkPicture));
  for (uint32_t v : {uint32_t(p.width), uint32_t(p.height), p.key})
    for (int32_t i = 0; i < 4; i++) w.u8(uint8_t(v >> (8 * i)));
  const int32_t padded = (p.width + 3) & ~3;
  for (int32_t y = 0; y < p.height; y++) {
    w.raw(&p.pixels[size_t(y) * size_t(p.width)], size_t(p.width));
    for (int32_t x = p.width; x < padded; x++) w.u8(0);
  }
  w.end();
}

// Each entry takes four bytes, the three colour components and a zero. Files that don't belong to
// one terrain set leave the argument out and get set 0.
void writePaletteChunk(ChunkWriter& w, int32_t set = 0) {
  w.begin(sectionTag(kChunkPalette));
  for (const PaletteRgb& c : setPalette(set)) {
    w.raw(c.data(), 3);
    w.u8(0);
  }
  w.end();
}

void writeTexture(ChunkWriter& w, const RasterModel& raster, const std::string& name = "") {
  TextureModel t;
  t.name = name;
  t.raster = raster;
  writeTexu(w, t);
}

}  // namespace

// ---------------------------------------------------------------------------
// Terrain
// ---------------------------------------------------------------------------

void writeTerrainSection(ChunkWriter& w, int32_t level) {
  w.begin(sectionTag(uint32_t(level)));
  const SampleTerrain& t = sampleLand(level).terrain;
  // Three levels in a row share one set, named by the first of them: level 7 gives 7 / 3 * 3 = 6.
  const int32_t set = level / 3 * 3;
  if (level < kLastLevel) {
    w.begin(sectionTag(kChunkTable));
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) w.real(t.heights[z][x]);
    w.end();
    w.begin(sectionTag(kChunkSurface));
    for (int32_t z = 0; z < 64; z++) w.raw(t.kinds[z], 64);
    w.end();
  }
  // This empty table chunk is written for the last level too, and there it comes first in the
  // section. On the other levels it is the second chunk with this tag, after the heights, so the
  // tag alone doesn't tell the two apart.
  w.begin(sectionTag(kChunkTable));
  w.end();
  for (const RasterModel& r : setBackdropTextures(set)) writeTexture(w, r);
  if (level < kLastLevel) {
    const std::vector<RasterModel>& textures = setTerrainTextures(set);
    // The count has to precede the textures, because the cells' bytes follow them directly with no
    // chunk header of their own.
    w.word(uint32_t(textures.size()));
    for (const RasterModel& r : textures) writeTexture(w, r);
    for (int32_t z = 0; z < 64; z++) w.raw(t.textures[z], 64);
  }
  w.end();
}

// Walks the file's top-level chunks by their sizes until one has the level's tag. A real offset is
// at least 16, past two chunk headers, so 0 can stand for "not found". For x = 2, z = 1 in a
// section at byte 0 the result is 16 + 4 * (64 + 2) = 280.
size_t terrainHeightOffset(const std::vector<uint8_t>& file, int32_t level, int32_t x, int32_t z) {
  auto word = [&](size_t i) { return bigEndianWordAt(file, i); };
  if (level < 0 || level >= kLastLevel || x < 0 || x > 63 || z < 0 || z > 63) return 0;
  // The bound covers both headers read in the body, the section's and its first sub-chunk's. A
  // chunk of size 0 still moves the walk on by its 8 header bytes.
  for (size_t at = 0; at + 16 <= file.size(); at += 8 + size_t(word(at + 4))) {
    if (word(at) != sectionTag(uint32_t(level))) continue;
    // The section's first sub-chunk holds the heights, rows of z.
    if (word(at + 8) != sectionTag(kChunkTable) || word(at + 12) < 64 * 64 * 4) return 0;
    const size_t offset = at + 16 + 4 * size_t(z * 64 + x);
    // The sizes in the headers may promise more than a cut-off file holds, so the end of the value
    // is checked against the real length.
    return offset + 4 <= file.size() ? offset : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::vector<uint8_t> samplePaletteFile() {
  ChunkWriter w;
  for (int32_t set : kSampleSets) {
    w.begin(sectionTag(uint32_t(set)));
    writePaletteChunk(w, set);
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleTextureFile() {
  ChunkWriter w;
  for (int32_t set : kSampleSets) {
    w.begin(sectionTag(uint32_t(set)));
    const std::vector<std::string> names = setTextureNames(set);
    w.word(uint32_t(names.size()));
    for (const std::string& name : names) {
      w.begin(sectionTag(kChunkTextureName));
      // The length counts the closing zero, which is written with the name: "abc" gives 4 and then
      // four bytes.
      w.word(uint32_t(name.size() + 1));
      w.raw(name.c_str(), name.size() + 1);
      w.end();
      writeTexture(w, setNamedTexture(set, name), name);
    }
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleTerrainFile() {
  ChunkWriter w;
  for (int32_t level : kSampleLevels) writeTerrainSection(w, level);
  return w.bytes;
}

// Goes through every level and difficulty even after a fault, so that error lists all the faults
// at once, one to a line.
std::vector<uint8_t> sampleLevelFile(std::string& error) {
  ChunkWriter w;
  for (int32_t level : kSampleLevels)
    for (int32_t difficulty = 0; difficulty < kDifficultyCount; difficulty++) {
      const std::string fault = sampleLevelFault(level, difficulty);
      if (!fault.empty()) {
        error += "level " + std::to_string(level) + " at difficulty " + std::to_string(difficulty) +
                 ": " + fault + "\n";
        continue;
      }
      writeLevelSection(w, level, difficulty,
                        scrambleLevelLines(levelLines(sampleLevelText(level, difficulty))));
    }
  // The text in error is itself the sign of failure, so callers must pass it in empty: anything
  // already there makes the result empty as well.
  if (!error.empty()) return {};
  return w.bytes;
}

std::vector<uint8_t> sampleStaticFile() {
  ChunkWriter w;
  writePaletteChunk(w);
  for (int32_t scale = 1; scale <= 2; scale++) {
    const uint32_t section = scale == 1 ? kPicturesLowSection : kPicturesHighSection;
    w.begin(sectionTag(section));
    writePicture(w, loadingScreen(scale));
    writePicture(w, loadingBar(scale));
    const auto rect = loadingBarRect(scale);
    writeRect(w, rect[0], rect[1], rect[2], rect[3]);
    w.end();
    w.begin(sectionTag(section + kFontSectionOffset));
    writePicture(w, fontPicture(8 * scale));
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleOverlayFile() {
  ChunkWriter w;
  for (int32_t scale = 1; scale <= 2; scale++) {
    w.begin(sectionTag(scale == 1 ? kPicturesLowSection : kPicturesHighSection));
    for (const ScreenPicture& p : hudPictures(scale)) writePicture(w, p);
    writePicture(w, fontPicture(8 * scale));
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleBriefingFile() {
  ChunkWriter w;
  for (int32_t level : kSampleLevels) {
    w.begin(sectionTag(uint32_t(level)));
    const std::vector<std::string> lines = sampleBriefing(level);
    // Every level takes exactly kBriefingLines * kBriefingLineBytes bytes. Missing lines count as
    // empty, extra lines are dropped and a longer text is cut. The filling zeros pass through
    // scrambleTextByte like the letters do.
    for (int32_t i = 0; i < kBriefingLines; i++) {
      const std::string text = size_t(i) < lines.size() ? lines[size_t(i)] : "";
      for (int32_t k = 0; k < kBriefingLineBytes; k++)
        w.u8(scrambleTextByte(k < int32_t(text.size()) ? uint8_t(text[size_t(k)]) : 0));
    }
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleStageResultsFile() {
  ChunkWriter w;
  writePaletteChunk(w);
  for (int32_t scale = 1; scale <= 2; scale++) {
    w.begin(sectionTag(scale == 1 ? kPicturesLowSection : kPicturesHighSection));
    writePicture(w, resultsScreen(scale));
    writePicture(w, fontPicture(8 * scale));
    w.end();
  }
  appendSampleSection(w, samplesounds::kSampleSections + uint32_t(kClickSlot),
                      synthesiseSound(kClickSampleName));
  return w.bytes;
}

std::vector<uint8_t> sampleMapTitleFile() {
  ChunkWriter w;
  writePaletteChunk(w);
  for (int32_t scale = 1; scale <= 2; scale++) {
    const uint32_t section = scale == 1 ? kPicturesLowSection : kPicturesHighSection;
    w.begin(sectionTag(section));
    writePicture(w, mapTitle(scale));
    w.end();
    // The legends of one scale all get the same section number, so only their order in the file
    // tells them apart.
    for (const ScreenPicture& legend : mapLegends(scale)) {
      w.begin(sectionTag(section + 1));
      writePicture(w, legend);
      w.end();
    }
  }
  return w.bytes;
}

// Works out four palette entries for each terrain texture first, then gives each pixel one of them
// by its cell's texture slot and the quarter of the cell it falls in. Pixels whose slot has no
// texture keep entry 0.
ScreenPicture levelMap(int32_t level, int32_t width, int32_t height) {
  ScreenPicture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(size_t(width) * size_t(height), 0);
  const SampleTerrain& t = sampleLand(level).terrain;
  const int32_t set = level / 3 * 3;
  const std::vector<RasterModel>& textures = setTerrainTextures(set);
  const auto& from = setPalette(set);
  const auto& to = samplePalette();
  // The texels of each texture's four map colours, as the game takes them.
  static const int32_t kPoints[4][2] = {{32, 32}, {96, 32}, {32, 96}, {96, 96}};
  std::vector<std::array<uint8_t, 4>> colours;
  for (const RasterModel& r : textures) {
    std::array<uint8_t, 4> c{};
    for (int32_t i = 0; i < 4; i++) {
      // A stride of 0 means that the rows follow each other without a gap, so the width serves
      // instead.
      const int32_t stride = r.stride ? r.stride : r.width;
      const size_t at = size_t(kPoints[i][1]) * size_t(stride) + size_t(kPoints[i][0]);
      const PaletteRgb& e = from[at < r.pixels.size() ? r.pixels[at] : 0];
      // The conversion drops the fraction: a component of 50 becomes 37.5 and is kept as 37.
      const PaletteRgb dark = {uint8_t(e[0] * 0.75), uint8_t(e[1] * 0.75), uint8_t(e[2] * 0.75)};
      // Among the entries the game sets: the desktop keeps the others.
      c[size_t(i)] = nearestEntry(to, dark, 10, 10, 245);
    }
    colours.push_back(c);
  }
  for (int32_t v = 0; v < height; v++)
    for (int32_t u = 0; u < width; u++) {
      // Taking the pixel's centre keeps both coordinates inside the 64 cells: at width 212 the
      // last pixel gives 211.5 * 64 / 212, about 63.85, so cx is at most 63.
      const double x = (u + 0.5) * 64.0 / width, z = (v + 0.5) * 64.0 / height;
      const int32_t cx = int32_t(x), cz = int32_t(z);
      const size_t slot = t.textures[cz][cx];
      if (slot >= colours.size()) continue;
      // Adds 1 for the cell's half with the larger x and 2 for the half with the larger z, the
      // same order as kPoints. At x = 3.6, z = 7.2 the quarter is 1, the texel at (96, 32).
      const int32_t quarter = (x - cx >= 0.5 ? 1 : 0) + (z - cz >= 0.5 ? 2 : 0);
      p.at(u, v) = colours[slot][size_t(quarter)];
    }
  return p;
}

std::vector<uint8_t> sampleMapFile() {
  ChunkWriter w;
  for (int32_t scale = 1; scale <= 2; scale++)
    for (int32_t level : kSampleLevels) {
      if (level >= kLastLevel) continue;
      // The level is added to the section number here, whereas sampleMapTitleFile uses section + 1
      // for legends. Both files are called kMapFile and differ only in their folder, so the two
      // numberings must not be mixed.
      w.begin(
          sectionTag((scale == 1 ? kPicturesLowSection : kPicturesHighSection) + uint32_t(level)));
      writePicture(w, levelMap(level, 212 * scale, 175 * scale));
      w.end();
    }
  return w.bytes;
}

std::vector<SampleFile> sampleWorldFiles(std::string& error) {
  // The level file comes first because a faulty description ends the work before any other file is
  // made.
  std::vector<uint8_t> levels = sampleLevelFile(error);
  if (levels.empty()) return {};
  std::vector<SampleFile> files = {
      {kPaletteFile, samplePaletteFile()},
      {kTextureFile, sampleTextureFile()},
      {kTerrainFile, sampleTerrainFile()},
      {kLevelFile, std::move(levels)},
      {kStaticFile, sampleStaticFile()},
      {kOverlayFile, sampleOverlayFile()},
      {std::string("english/") + kBriefingFile, sampleBriefingFile()},
      {std::string("english/") + kMapFile, sampleMapTitleFile()},
      {kMapFile, sampleMapFile()},
      {kStageResultsFile, sampleStageResultsFile()},
  };
  std::vector<uint8_t> geometry = sampleGeometryFile(error);
  if (geometry.empty()) return {};
  files.push_back({kGeometryFile, std::move(geometry)});
  return files;
}

// Both stores have to go, since the terrain file and the maps draw on the sets' pictures as well
// as the lands.
void forgetSampleWorld() {
  forgetSetPictures();
  forgetSampleLands();
}

bool writeSampleWorld(const std::string& directory, std::string& error) {
  // Remembers whether the engine is opened here, so that one the caller already had open is left
  // open.
  const bool opened = !KvIsEngineOpen();
  if (opened && KvOpenEngine("NullDevice", 0, 0, nullptr) != 1) {
    error = "the engine does not open";
    return false;
  }
  // All these files are made in memory before the first is written, so a failure here leaves the
  // directory untouched.
  const std::vector<SampleFile> files = sampleWorldFiles(error);
  // Closing comes before the test for failure, so the engine doesn't stay open on the early
  // return.
  if (opened) KvCloseEngine();
  if (files.empty()) return false;
  const std::filesystem::path root(directory);
  for (const SampleFile& f : files)
    if (!writeWholeFile((root / f.name).string(), f.bytes, error)) return false;
  // Runs in this order and stops at the first failure; what was written up to then stays on disk.
  // An engine opened here is already closed by now, so these three can't count on it.
  return writeLanguageFiles(directory, error) && writeSampleSounds(directory, error) &&
         writeSampleVideos(directory, error);
}
