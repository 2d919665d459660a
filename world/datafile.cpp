// The data stream and the readers of the level data files: palettes, named
// textures, terrain, vertex-animation tables, the geometry loading scheme
// and briefings.
#include "world/datafile.h"

#include <sys/types.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/hostfile.h"
#include "shell/language.h"
#include "world/grid.h"
#include "world/levels.h"
#include "world/leveltable.h"

// Reads the level data files through one shared stream into the tables declared below and the
// world grid. A load function opens its file, enters the section for the level or terrain set,
// reads the sub-chunks in file order and closes the stream whether or not the reading worked. A
// search that misses puts the stream back, while a damaged object is stepped over, so a reader can
// tell the two apart by position. For geometry, registered family loaders take turns on the open
// stream, and two bit words record what is loaded. The file and section names set on the way serve
// the error reports.
KvStream* dataStream = nullptr;
uint8_t levelPalette[kPaletteBytes];
void (*applyLevelPalette)(const uint8_t* entries) = nullptr;

KvTexture* terrainTextures[kTerrainTextureSlots];
KvTexture* extraTextures[kBackdropTextures];
int32_t terrainMapColours[kTerrainTextureSlots][4];
KvTexture* animatedTextures[kMaxAnimatedTextures];
int32_t animatedTextureCount = 0;

// contentChange compares these bits with the wanted ones, and loadGeometry returns at once when
// both words agree. A bit that falls out of step with what is in memory makes its group load twice
// or not at all.
uint32_t loadedContent[2] = {0, 0};

// The row index is the family number given to registerGeometryLoader. Row order is also the order
// in which families take their turn on the geometry stream, so it has to match the file. The
// number in a row is how many markers to step over while the family has no loader.
GeometryFamilyRow geometryFamilies[kGeometryFamilyCount] = {
    {"birds", 6, nullptr},       {"buildings", 13, nullptr},  {"bolt", 7, nullptr},
    {"collectable", 1, nullptr}, {"human", 5, nullptr},       {"lizard", 1, nullptr},
    {"player", 3, nullptr},      {"raft", 1, nullptr},        {"soldier", 7, nullptr},
    {"spider", 1, nullptr},      {"factoryship", 1, nullptr}, {"waterfall", 0, nullptr},
    {"lightning", 0, nullptr},   {"vehicle", 1, nullptr},     {"mammoth", 1, nullptr},
    {"yeti", 1, nullptr},        {"scorpion", 1, nullptr},    {"triceratops", 1, nullptr},
    {"boss", 6, nullptr},
};

namespace {

// What the reports name.
char dataFileName[96] = "";
char dataSectionText[32] = "";

void copyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// The subtraction is unsigned, so a tag below the base wraps round to a large number and goes to
// the text branch. There the bytes are taken from the highest down, so 0x54455855 prints as TEXU,
// and bytes that are not printable ASCII become question marks.
void describeTag(uint32_t tag, char* out, size_t size) {
  const uint32_t number = tag - kSectionTagBase;
  if (number < 2000) {
    std::snprintf(out, size, "sub-chunk %u", number);
    return;
  }
  char text[5];
  for (int i = 0; i < 4; i++) {
    const char c = char(tag >> (24 - 8 * i));
    text[i] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  text[4] = 0;
  std::snprintf(out, size, "\"%s\"", text);
}

void reportMiss(uint32_t tag) {
  char what[32];
  describeTag(tag, what, sizeof what);
  std::fprintf(stderr, "%s, section %s: no %s\n", dataFileName[0] ? dataFileName : "data",
               dataSectionText[0] ? dataSectionText : "-", what);
}

// The value is read aside, so *word keeps its old content on failure. The guard is settled only
// when the engine call failed, as in the helpers that follow.
int32_t readWord(KvStream* stream, uint32_t* word) {
  if (!stream) return 0;
  const ErrorGuard guard;
  uint32_t value;
  if (!KvReadBigEndianInts(stream, &value, 4)) {
    guard.settle();
    return 0;
  }
  *word = value;
  return 1;
}

// A count of 0 succeeds without asking the engine, so an empty body is no error.
int32_t readBytes(KvStream* stream, void* buffer, uint32_t count) {
  if (!stream) return 0;
  if (count == 0) return 1;
  const ErrorGuard guard;
  if (KvReadStream(stream, buffer, count)) return 1;
  guard.settle();
  return 0;
}

int32_t skipChunkBody(KvStream* stream) {
  if (!stream) return 0;
  const ErrorGuard guard;
  if (KvSkipChunkBody(stream)) return 1;
  guard.settle();
  return 0;
}

int32_t readFloats(KvStream* stream, float* buffer, uint32_t count) {
  if (!stream) return 0;
  if (count == 0) return 1;
  const ErrorGuard guard;
  // count is in floats and the engine call takes bytes.
  if (KvReadBigEndianReals(stream, buffer, count * 4)) return 1;
  guard.settle();
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The data stream
// ---------------------------------------------------------------------------

int32_t openDataFile(const char* name) {
  // Closing first keeps at most one data file open. It also means a failed open leaves dataStream
  // null, so later reads fail instead of going on in the previous file.
  closeDataFile();
  copyText(dataFileName, sizeof dataFileName, name);
  dataSectionText[0] = 0;
  if (!name) return 0;
  // Only a regular file: a FIFO would hold the open up and a device could be
  // read for ever.
  FILE* file = hostOpen(name, "rb", kHostRegularFile);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", name,
                 hostNotRegularFile(errno) ? "not a regular file, not read" : "cannot be opened");
    return 0;
  }
  const ErrorGuard guard;
  dataStream = KvOpenStream(kKvStreamFile, kKvStreamRead, file);
  if (dataStream) return 1;
  guard.settle();
  // No stream took the FILE over, so it is still this function's to close.
  std::fclose(file);
  std::fprintf(stderr, "%s: cannot be opened\n", name);
  return 0;
}

void closeDataFile() {
  // Load functions close without checking whether the open worked, so a null stream has to be
  // accepted.
  if (!dataStream) return;
  const ErrorGuard guard;
  KvCloseStream(dataStream, nullptr);
  guard.settle();
  dataStream = nullptr;
}

void setDataSection(int32_t number) {
  std::snprintf(dataSectionText, sizeof dataSectionText, "%d", number);
}

void setDataSectionLabel(const char* label) {
  copyText(dataSectionText, sizeof dataSectionText, label);
}

int32_t tellDataStream(KvStream* stream, int64_t* position) {
  if (!stream || !position) return 0;
  // A memory stream keeps its own position; for a file the C library is asked, and *position stays
  // untouched if that fails.
  if (stream->kind == kKvStreamMemory) {
    *position = stream->position;
    return 1;
  }
  if (!stream->file) return 0;
  const off_t at = ::ftello(stream->file);
  if (at < 0) return 0;
  *position = int64_t(at);
  return 1;
}

int32_t seekDataStream(KvStream* stream, int64_t position) {
  if (!stream || position < 0) return 0;
  if (stream->kind == kKvStreamMemory) {
    // A position equal to the length is allowed, being the end of the data. The test is made in 64
    // bits, before the cast below could cut a large value down to one that seems to fit.
    if (position > int64_t(stream->length)) return 0;
    stream->position = uint32_t(position);
    return 1;
  }
  if (!stream->file) return 0;
  return ::fseeko(stream->file, off_t(position), SEEK_SET) == 0 ? 1 : 0;
}

int32_t skipDataBytes(KvStream* stream, uint32_t count) {
  if (!stream) return 0;
  if (count == 0) return 1;
  const ErrorGuard guard;
  if (KvSkipStream(stream, count)) return 1;
  guard.settle();
  return 0;
}

int32_t findDataChunk(KvStream* stream, uint32_t tag) {
  if (!stream) return 0;
  int64_t start = 0;
  // The start is noted because a failed search can leave the stream further on. Going back lets
  // the caller look for another tag, and readTerrainTextures relies on the unmoved position to
  // recognise a missing chunk.
  const bool canReturn = tellDataStream(stream, &start) != 0;
  const ErrorGuard guard;
  if (KvFindChunk(stream, tag)) return 1;
  guard.settle();
  if (canReturn) seekDataStream(stream, start);
  reportMiss(tag);
  return 0;
}

int32_t enterSubChunk(KvStream* stream, uint32_t number, uint32_t* length) {
  // After the tag comes the length word, and on success the stream stands at the first byte of the
  // body. Callers that pass no length do not learn where the body ends.
  uint32_t value;
  if (!findDataChunk(stream, sectionTag(number)) || !readWord(stream, &value)) return 0;
  if (length) *length = value;
  return 1;
}

namespace {

// Enters sub-chunk number for a body of size bytes: 1 with the bytes after
// them in *rest, or 0 when it is missing or too short (then it is stepped
// over).
int32_t enterSubChunkOf(KvStream* stream, uint32_t number, uint32_t size, uint32_t* rest) {
  uint32_t length;
  if (!enterSubChunk(stream, number, &length)) return 0;
  // A longer body is accepted, and the caller skips the remainder: length 800 for a size of 768
  // gives a rest of 32.
  if (length < size) {
    skipDataBytes(stream, length);
    return 0;
  }
  *rest = length - size;
  return 1;
}

}  // namespace

int32_t enterDataSection(uint32_t number) {
  // Set before the search, so that the report of a missing section already names it.
  setDataSection(int32_t(number));
  return enterSubChunk(dataStream, number, nullptr);
}

// Textures are read with flag 8: each is built from its own raster, never
// looked up by name.
int32_t readDataObject(KvStream* stream, uint32_t tag, void* out) {
  const uint32_t flags = tag == KvTag("TEXU") ? uint32_t(kKvChunkNoTextureLookup) : 0u;
  if (!findDataChunk(stream, tag)) return 0;
  int64_t at = 0;
  uint32_t length = 0;
  // The length is only peeked at, since KvReadChunk reads it again from the same place. It is
  // needed afterwards because a failed read may stop anywhere in the body.
  if (!tellDataStream(stream, &at) || !readWord(stream, &length) || !seekDataStream(stream, at))
    return 0;
  const ErrorGuard guard;
  if (KvReadChunk(stream, tag, out, flags)) return 1;
  guard.settle();
  // at is the position of the 4-byte length word, so with at = 100 and a length of 50 the next
  // chunk begins at 154. The caller can carry on from there.
  seekDataStream(stream, at + 4 + int64_t(length));
  std::fprintf(stderr, "%s, section %s: a damaged chunk is stepped over\n", dataFileName,
               dataSectionText);
  return 0;
}

// ---------------------------------------------------------------------------
// Palettes and named textures
// ---------------------------------------------------------------------------

int32_t readPaletteChunk(KvStream* stream, uint8_t* buffer) {
  uint32_t rest;
  if (!buffer || !enterSubChunkOf(stream, kChunkPalette, kPaletteBytes, &rest)) return 0;
  // Read aside, so that a palette cut short does not leave buffer with half of the new colours.
  uint8_t entries[kPaletteBytes];
  if (!readBytes(stream, entries, kPaletteBytes)) return 0;
  skipDataBytes(stream, rest);
  std::memcpy(buffer, entries, kPaletteBytes);
  return 1;
}

int32_t loadLevelPalette(int32_t terrainSet) {
  int32_t result = 0;
  if (openDataFile(kPaletteFile) && enterDataSection(uint32_t(terrainSet)) &&
      readPaletteChunk(dataStream, levelPalette)) {
    // The hook sees complete palettes only; after a failure levelPalette still holds the former
    // one.
    if (applyLevelPalette) applyLevelPalette(levelPalette);
    result = 1;
  }
  closeDataFile();
  return result;
}

int32_t readNamedTextures(int32_t terrainSet) {
  uint32_t count;
  if (!enterDataSection(uint32_t(terrainSet)) || !readWord(dataStream, &count)) return 0;
  int32_t read = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t length, nameLength;
    if (!enterSubChunk(dataStream, kChunkTextureName, &length) || length < 4 ||
        !readWord(dataStream, &nameLength))
      break;
    // The length covers the 4 bytes of nameLength too, so the name may take at most length - 4.
    // Lengths below 4 were ruled out above; the unsigned subtraction would wrap for them and let
    // any name length through.
    if (nameLength == 0 || nameLength > kTextureNameMax || nameLength > length - 4) {
      std::fprintf(stderr, "%s, section %s: texture name of %u bytes refused\n", dataFileName,
                   dataSectionText, nameLength);
      break;
    }
    char name[kTextureNameMax + 1];
    if (!readBytes(dataStream, name, nameLength)) break;
    name[nameLength] = 0;
    // Bytes after the name are passed over: a length of 16 with a name of 9 leaves 16 - 4 - 9 = 3
    // before the texture chunk.
    skipDataBytes(dataStream, length - 4 - nameLength);
    KvTexture* texture = nullptr;
    if (!readDataObject(dataStream, KvTag("TEXU"), &texture)) break;
    // The texture comes in under the name its chunk gives; it takes the
    // name of the entry.
    const ErrorGuard guard;
    if (!KvNameTexture(name, texture)) {
      guard.settle();
      std::fprintf(stderr, "%s, section %s: the texture \"%s\" keeps no name\n", dataFileName,
                   dataSectionText, name);
    }
    // A texture that kept no name is counted too. Each break above ends the list, and the caller
    // gets the number read so far.
    read++;
  }
  return read;
}

int32_t loadNamedTextures(int32_t terrainSet) {
  int32_t read = 0;
  if (openDataFile(kTextureFile)) read = readNamedTextures(terrainSet);
  closeDataFile();
  return read;
}

// ---------------------------------------------------------------------------
// Terrain
// ---------------------------------------------------------------------------

int32_t addAnimatedTexture(KvTexture* texture) {
  if (!texture || animatedTextureCount >= kMaxAnimatedTextures) return 0;
  animatedTextures[animatedTextureCount++] = texture;
  return 1;
}

int32_t removeAnimatedTexture(KvTexture* texture) {
  for (int32_t i = animatedTextureCount - 1; i >= 0; i--) {
    if (animatedTextures[i] != texture) continue;
    // Later entries move down one place, which keeps the list dense and in order: taking B out of
    // A, B, C leaves A, C, null and returns 1.
    for (int32_t j = i; j + 1 < animatedTextureCount; j++)
      animatedTextures[j] = animatedTextures[j + 1];
    animatedTextures[--animatedTextureCount] = nullptr;
    return i;
  }
  return -1;
}

namespace {

void destroyTextureSlot(KvTexture*& slot) {
  if (!slot) return;
  // Has to come before the destruction, or animatedTextures would keep a pointer to a destroyed
  // texture.
  removeAnimatedTexture(slot);
  const ErrorGuard guard;
  if (!KvDestroyTexture(slot)) guard.settle();
  slot = nullptr;
}

// The real cells in reading order: rows z = 0..63, each of columns x = 0..63.
WorldCell& realCell(int32_t i) { return worldGrid[i / kWorldSize][i % kWorldSize]; }

constexpr int32_t kRealCells = kWorldSize * kWorldSize;

// Four map colours of a terrain texture: its palette colour at four texels,
// darkened by a quarter, as the nearest device colour.
void takeMapColours(int32_t slot) {
  static const int32_t kPoints[4][2] = {{32, 32}, {96, 32}, {32, 96}, {96, 96}};
  KvTexture* texture = terrainTextures[slot];
  const KvRaster* raster = KvGetTextureRaster(texture);
  for (int32_t i = 0; i < 4; i++) {
    int32_t colour = 0;
    const int32_t x = kPoints[i][0], y = kPoints[i][1];
    // The colour stays 0 when a link of this chain is missing or the point lies outside the
    // raster: a texture of 64 by 64 has only the point (32, 32). The texel is a one-byte palette
    // index, and a channel of 200 is passed on as 150.
    if (kvEngine && raster && raster->pixels && x < raster->width && y < raster->height &&
        kvEngine->device.getPalette && kvEngine->device.nearestColour) {
      const uint8_t pixel = raster->pixels[int64_t(y) * raster->stride + x];
      uint8_t entry[4] = {0, 0, 0, 0};
      if (kvEngine->device.getPalette(pixel, 1, entry))
        colour = kvEngine->device.nearestColour(int32_t(double(entry[0]) * 0.75),
                                                int32_t(double(entry[1]) * 0.75),
                                                int32_t(double(entry[2]) * 0.75));
    }
    terrainMapColours[slot][i] = colour;
  }
}

}  // namespace

void destroyTerrainTextures() {
  for (KvTexture*& slot : extraTextures) destroyTextureSlot(slot);
  for (KvTexture*& slot : terrainTextures) destroyTextureSlot(slot);
  // The cells point straight at the textures just destroyed, so their pointers go as well.
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) cell.texture = nullptr;
}

int32_t readTerrainHeights(int32_t level) {
  static float heights[kRealCells];
  // From kLastLevel on no table is read: the ground is flat at 2.0 and the stream stays where it
  // is.
  if (level >= kLastLevel) {
    for (int32_t i = 0; i < kRealCells; i++) heights[i] = 2.0f;
  } else {
    uint32_t rest;
    // The whole table, 4096 floats, is in before any cell changes, so a failure leaves the old
    // ground complete.
    if (!enterSubChunkOf(dataStream, kChunkTable, sizeof heights, &rest) ||
        !readFloats(dataStream, heights, kRealCells))
      return 0;
    skipDataBytes(dataStream, rest);
  }
  // A height that is not a finite number would place the terrain's
  // vertices nowhere: it is refused and the vertex lies at 0.
  int32_t refused = 0;
  for (int32_t i = 0; i < kRealCells; i++) {
    WorldCell& cell = realCell(i);
    const bool finite = std::isfinite(heights[i]);
    refused += finite ? 0 : 1;
    cell.height = finite ? heights[i] : 0.0f;
    // The mark belongs to the old heights; left set, it could make restoreSunkenVertices act on
    // ground that was just read.
    cell.edgeFlags &= uint8_t(~kCellSunken);
  }
  if (refused > 0)
    std::fprintf(
        stderr, "%s, section %s: heights that are not finite numbers are taken as 0 (%d of them)\n",
        dataFileName, dataSectionText, int(refused));
  return 1;
}

int32_t readSurfaceKinds(int32_t level) {
  static uint8_t kinds[kRealCells];
  if (level >= kLastLevel) {
    std::memset(kinds, 3, sizeof kinds);
  } else {
    uint32_t rest;
    if (!enterSubChunkOf(dataStream, kChunkSurface, sizeof kinds, &rest) ||
        !readBytes(dataStream, kinds, sizeof kinds))
      return 0;
    skipDataBytes(dataStream, rest);
  }
  for (int32_t i = 0; i < kRealCells; i++) {
    WorldCell& cell = realCell(i);
    // The kind is cut to 0..3 and put into its two bits; the rest of the byte, the city number
    // included, is kept.
    cell.flags = uint8_t((cell.flags & ~kCellSurfaceMask) | ((kinds[i] & 3) << kCellSurfaceShift));
  }
  return 1;
}

int32_t readTerrainTextures(int32_t level) {
  // The slots are about to be overwritten, so their textures are destroyed first. A failure from
  // here on cannot bring them back.
  destroyTerrainTextures();
  uint32_t length;
  // The marker before the textures has no body; were there one, it would
  // not be taken for textures.
  if (!enterSubChunk(dataStream, kChunkTable, &length) || !skipDataBytes(dataStream, length))
    return 0;
  for (KvTexture*& slot : extraTextures)
    if (!readDataObject(dataStream, KvTag("TEXU"), &slot)) slot = nullptr;
  // These levels have the extra textures only; the cells keep the null that destroyTerrainTextures
  // gave them.
  if (level >= kLastLevel) return 1;

  uint32_t count;
  if (!readWord(dataStream, &count)) return 0;
  bool inStep = true;
  for (uint32_t k = 0; k < count && inStep; k++) {
    if (k < uint32_t(kTerrainTextureSlots)) {
      KvTexture* texture = nullptr;
      // A damaged texture leaves its slot empty; a missing one ends the list.
      int64_t before = 0;
      tellDataStream(dataStream, &before);
      if (readDataObject(dataStream, KvTag("TEXU"), &texture)) {
        terrainTextures[k] = texture;
        if (KvGetTextureNumFrames(texture) > 1) addAnimatedTexture(texture);
      } else {
        int64_t after = 0;
        // readDataObject moves past a damaged chunk, but findDataChunk returns to the start when
        // there is none. A changed position therefore means that the next texture can still be
        // read.
        inStep = tellDataStream(dataStream, &after) && after != before;
      }
    } else {
      // Past the 64 slots the textures are stepped over.
      inStep = findDataChunk(dataStream, KvTag("TEXU")) && skipChunkBody(dataStream);
    }
  }
  if (count > uint32_t(kTerrainTextureSlots))
    std::fprintf(stderr, "%s, section %s: %u terrain textures, %d kept\n", dataFileName,
                 dataSectionText, count, kTerrainTextureSlots);
  // The index table follows the textures without a tag of its own. If a texture was not passed
  // over properly, other bytes would be taken for indices.
  if (!inStep) return 0;

  static uint8_t indices[kRealCells];
  if (!readBytes(dataStream, indices, sizeof indices)) return 0;
  // One index per cell in reading order; an index of 64 or more, or one of an empty slot, gives
  // the cell no texture.
  for (int32_t i = 0; i < kRealCells; i++)
    realCell(i).texture = indices[i] < kTerrainTextureSlots ? terrainTextures[indices[i]] : nullptr;
  for (int32_t k = 0; k < kTerrainTextureSlots; k++) {
    if (!terrainTextures[k]) continue;
    // The slot number leads from a texture back to its row in terrainMapColours.
    KvSetTextureUserData(terrainTextures[k], reinterpret_cast<void*>(intptr_t(k)));
    takeMapColours(k);
  }
  return 1;
}

int32_t loadTerrain(int32_t level) {
  int32_t result = 0;
  if (openDataFile(kTerrainFile) && enterDataSection(uint32_t(level))) {
    // The level's tables are still in the grid, so undoing the sinking is enough. The file and its
    // section must be found even so, or the result is 0.
    if (level == loadedLevel) {
      restoreSunkenVertices();
      result = 1;
    } else {
      // The order of the three calls is the order in the file. The heights and the marker before
      // the textures share the tag kChunkTable, so reading textures first would take the height
      // table for the marker and skip it. All three run even if one fails, and the result is 1
      // only when all succeed.
      const int32_t heights = readTerrainHeights(level);
      const int32_t kinds = readSurfaceKinds(level);
      const int32_t textures = readTerrainTextures(level);
      result = heights && kinds && textures;
    }
  }
  closeDataFile();
  return result;
}

// ---------------------------------------------------------------------------
// Vertex animation
// ---------------------------------------------------------------------------

int32_t readVertexAnimation(KvStream* stream, float* buffer, uint32_t capacity,
                            uint32_t vertexLimit, VertexAnimationShape* shape) {
  uint32_t length, counts[2];
  if (!enterSubChunk(stream, kChunkTable, &length)) return 0;
  if (length < 8 || !readWord(stream, &counts[0]) || !readWord(stream, &counts[1])) {
    skipDataBytes(stream, length);
    return 0;
  }
  const uint32_t frames = counts[0], vertices = counts[1];
  // Three floats for each vertex of each frame: 10 frames of 50 vertices need 1500 floats, or 6000
  // bytes of body. capacity is compared in floats, not bytes.
  const uint64_t floats = uint64_t(frames) * vertices * 3;
  const uint64_t body = length - 8;
  if (!buffer || floats > capacity || vertices > vertexLimit || floats * 4 > body) {
    std::fprintf(stderr,
                 "%s, section %s: a vertex animation of %u frames of %u vertices is refused "
                 "(room for %u floats, %u vertices)\n",
                 dataFileName, dataSectionText, frames, vertices, capacity, vertexLimit);
    skipDataBytes(stream, uint32_t(body));
    return 0;
  }
  // Read aside first, so that a table cut short leaves the buffer as it was.
  float* table = new float[floats ? floats : 1];
  const bool read = readFloats(stream, table, uint32_t(floats)) != 0;
  if (read) {
    std::memcpy(buffer, table, size_t(floats) * 4);
    // The body may be longer than the table; skipping the remainder puts the stream at the next
    // chunk.
    skipDataBytes(stream, uint32_t(body - floats * 4));
    if (shape) *shape = VertexAnimationShape{frames, vertices};
  }
  delete[] table;
  return read ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

int32_t registerGeometryLoader(int32_t family, GeometryLoader loader) {
  if (family < 0 || family >= kGeometryFamilyCount) return 0;
  // Registering null puts the family back to having its markers stepped over.
  geometryFamilies[family].load = loader;
  return 1;
}

int32_t stepOverGeometryMarker() {
  uint32_t length;
  return enterSubChunk(dataStream, kChunkMarker, &length) && skipDataBytes(dataStream, length);
}

GroupChange contentChange(const uint32_t wanted[2], int32_t word, uint32_t bit) {
  if (word < 0 || word > 1) return kGroupKept;
  // With wanted 6 and loaded 3, bit 1 is to be unloaded, bit 2 is kept and bit 4 is to be loaded.
  const bool want = (wanted[word] & bit) != 0, have = (loadedContent[word] & bit) != 0;
  if (want == have) return kGroupKept;
  return want ? kGroupToLoad : kGroupToUnload;
}

// loadGeometry does not update loadedContent itself, so the outcome of a load or unload has to be
// recorded here. Otherwise the next call finds the same difference again.
void markContentLoaded(int32_t word, uint32_t bit, bool loaded) {
  if (word < 0 || word > 1) return;
  if (loaded)
    loadedContent[word] |= bit;
  else
    loadedContent[word] &= ~bit;
}

void runGeometryLoaders(const uint32_t wanted[2], int32_t pass) {
  for (const GeometryFamilyRow& family : geometryFamilies) {
    setDataSectionLabel(family.label);
    if (family.load) {
      family.load(wanted, pass);
    } else if (pass == 1 && dataStream) {
      for (int32_t i = 0; i < family.markers; i++) stepOverGeometryMarker();
    }
    traceMarker(family.label);
  }
}

void loadGeometry(const uint32_t wanted[2], int32_t pass) {
  if (wanted[0] == loadedContent[0] && wanted[1] == loadedContent[1]) return;
  // A failed open does not stop the pass: the loaders still run, with dataStream null, and the
  // readers above return 0 for a null stream.
  if (pass == 1) openDataFile(kGeometryFile);
  runGeometryLoaders(wanted, pass);
  if (pass == 1) closeDataFile();
}

void releaseGeometry() {
  // Wanting nothing makes contentChange answer kGroupToUnload for each loaded bit. When nothing is
  // loaded, loadGeometry returns before it opens the file.
  const uint32_t none[2] = {0, 0};
  loadGeometry(none, 1);
}

// ---------------------------------------------------------------------------
// Briefings
// ---------------------------------------------------------------------------

int32_t readBriefingSection(int32_t level, char lines[kBriefingLines][kBriefingLineBytes + 1]) {
  // Ending every line at once makes all of them valid strings even if the section is missing or
  // breaks off.
  for (int32_t i = 0; i < kBriefingLines; i++) lines[i][0] = 0;
  if (!enterDataSection(uint32_t(level))) return 0;
  for (int32_t i = 0; i < kBriefingLines; i++) {
    uint8_t stored[kBriefingLineBytes];
    // Stored lines have a fixed size. The whole record is read even when its text ends early, or
    // the next line would begin in the leftovers.
    if (!readBytes(dataStream, stored, kBriefingLineBytes)) return 0;
    int32_t n = 0;
    // The end mark is a byte that is 0 after unscrambling. A line without one fills all
    // kBriefingLineBytes, and the extra byte of each output line holds the terminator.
    while (n < kBriefingLineBytes && scrambleTextByte(stored[n]) != 0) {
      lines[i][n] = char(scrambleTextByte(stored[n]));
      n++;
    }
    lines[i][n] = 0;
  }
  return 1;
}

int32_t readBriefingLines(int32_t level, char lines[kBriefingLines][kBriefingLineBytes + 1]) {
  // Needed besides the same loop in readBriefingSection, which is not called when the file cannot
  // be opened.
  for (int32_t i = 0; i < kBriefingLines; i++) lines[i][0] = 0;
  const int32_t result =
      openDataFile(buildLocalisedPath(nullptr, kBriefingFile)) && readBriefingSection(level, lines);
  closeDataFile();
  return result;
}
