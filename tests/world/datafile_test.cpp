// The readers of the level data files on fixtures written here: palettes,
// named textures, terrain with its limits, vertex-animation tables, the
// geometry scheme, misses that are reported and stepped back from, and
// briefings.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "shell/language.h"
#include "tests/support/tempdir.h"
#include "tests/world/level_fixture.h"
#include "tools/chunkwriter.h"
#include "tools/modelwriter.h"
#include "world/datafile.h"
#include "world/leveltable.h"

namespace {

// Builds level data files chunk by chunk, some of them damaged, and checks what the readers put
// into the global palette, terrain grid, textures and buffers. Most tests write a file into a
// temporary directory, make that the working directory, call a loader and then look at the globals
// and at the text sent to stderr. Others read a chunk from a memory stream and then search for a
// following chunk, to show that a refused one leaves the stream at a usable place. What counts as
// already loaded is global too, so it is reset between tests.
class DataFileTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    startWithNoLevelData();
  }
  // loadedLevel and loadedContent decide whether a loader may skip its work, so a value left over
  // would make a later test read nothing. Giving a null loader for each family takes out the ones
  // a test registered.
  void TearDown() override {
    closeDataFile();
    destroyTerrainTextures();
    for (int32_t f = 0; f < kGeometryFamilyCount; f++) registerGeometryLoader(f, nullptr);
    loadedLevel = -1;
    loadedContent[0] = loadedContent[1] = 0;
    LevelTest::TearDown();
  }

  // The range constructor keeps zero bytes, at which a conversion from a C string would stop.
  static std::string asText(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
  }

  // A memory stream over bytes the test keeps.
  static KvStream* memoryStream(const std::vector<uint8_t>& bytes) {
    KvMemoryBlock block{bytes.data(), uint32_t(bytes.size())};
    return KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  }

  static void writeTexture(ChunkWriter& w, uint8_t seed, int32_t frames = 1,
                           const std::string& name = "") {
    TextureModel t;
    t.name = name;
    // Frames are stacked downwards in one raster: three frames give 128 by 384.
    t.raster = patternRaster(128, 128 * frames, seed);
    writeTexu(w, t);
  }

  // A sub-chunk whose body is the one word, then a chunk "NEXT" to find after it.
  static std::vector<uint8_t> shortThenNext(uint32_t number, uint32_t word) {
    ChunkWriter w;
    w.begin(sectionTag(number));
    w.word(word);
    w.end();
    w.chunk("NEXT", "", 0);
    return w.bytes;
  }

  // The number of floats is given apart from frames and vertices, so that a table can claim more
  // than it holds.
  static void writeTable(ChunkWriter& w, uint32_t frames, uint32_t vertices, uint32_t floats) {
    w.begin(sectionTag(kChunkTable));
    w.word(frames);
    w.word(vertices);
    for (uint32_t i = 0; i < floats; i++) w.real(float(i));
    w.end();
  }

  // A terrain section of a level below the last one: heights h(x, z), all
  // land of kind kinds, textures of the count given and cell bytes from cell.
  static std::vector<uint8_t> terrainSection(int32_t level, uint32_t textures,
                                             const std::function<uint8_t(int32_t, int32_t)>& cell,
                                             bool withSurface = true) {
    // The order is what loadTerrain reads: heights, surface bytes, an empty table, eight backdrop
    // textures, the texture count, the textures and one byte for each cell. Leaving out the
    // surface chunk leaves the rest in place.
    ChunkWriter w;
    w.begin(sectionTag(uint32_t(level)));
    w.begin(sectionTag(kChunkTable));
    // Rows of z come first, so the value x + 100 * z shows at once if the axes are swapped: cell
    // (3, 0) is 3 and cell (0, 3) is 300.
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) w.real(float(x + 100 * z));
    w.end();
    if (withSurface) {
      w.begin(sectionTag(kChunkSurface));
      for (int32_t i = 0; i < 4096; i++) w.u8(uint8_t(i % 3 == 0 ? 0x21 : 0));  // low bits: 1
      w.end();
    }
    w.begin(sectionTag(kChunkTable));
    w.end();
    for (int32_t i = 0; i < 8; i++) writeTexture(w, uint8_t(200 + i));
    w.word(textures);
    // Texture 1 alone gets two frames, which makes it the one that should be listed as animated.
    for (uint32_t i = 0; i < textures; i++) writeTexture(w, uint8_t(i), i == 1 ? 2 : 1);
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) w.u8(cell(x, z));
    w.end();
    return w.bytes;
  }

  TempDir dir;
};

TEST_F(DataFileTest, PalettesAreReadAndApplied) {
  // Static, so that the lambda below can write to it without a capture and still convert to a
  // plain function pointer.
  static uint8_t applied[kPaletteBytes];
  ChunkWriter w;
  for (uint32_t set : {0u, 3u}) {
    w.begin(sectionTag(set));
    w.begin(sectionTag(kChunkPalette));
    // Bytes are i times the set number plus one, modulo 256, so the sets differ: in set 3 byte 5
    // is 20 and byte 1023 is 4092 - 3840 = 252.
    for (int32_t i = 0; i < 1024; i++) w.u8(uint8_t(i * int32_t(set + 1)));
    w.end();
    w.end();
  }
  dir.write(kPaletteFile, asText(w.bytes));
  ScopedChdir in(dir.path);
  applyLevelPalette = [](const uint8_t* entries) { std::memcpy(applied, entries, kPaletteBytes); };
  ASSERT_EQ(loadLevelPalette(3), 1);
  applyLevelPalette = nullptr;
  EXPECT_EQ(levelPalette[5], 20);
  EXPECT_EQ(applied[1023], uint8_t(1023 * 4));
  EXPECT_EQ(dataStream, nullptr) << "closed again";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loadLevelPalette(6), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("PALETTE.KVB, section 6"),
            std::string::npos);
  EXPECT_EQ(levelPalette[5], 20) << "a missing palette changes nothing";

  // A palette sub-chunk too short for 256 entries is stepped over.
  const std::vector<uint8_t> shortOne = shortThenNext(kChunkPalette, 7);
  KvStream* s = memoryStream(shortOne);
  // The 9 is a mark: a reader that began to fill the buffer before checking the chunk's size would
  // overwrite it.
  uint8_t buffer[kPaletteBytes] = {9};
  EXPECT_EQ(readPaletteChunk(s, buffer), 0);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(findDataChunk(s, KvTag("NEXT")), 1);
  KvCloseStream(s, nullptr);
}

TEST_F(DataFileTest, NamedTexturesEnterTheDictionaryUnderTheirNames) {
  ChunkWriter w;
  w.begin(sectionTag(0));
  w.word(4);
  // The length counts the terminating zero, so hoop is written with 5. The texture inside carries
  // a different name, filehoop, which shows that the name from the chunk is the one used.
  auto entry = [&](const std::string& name, uint32_t length, int32_t frames) {
    w.begin(sectionTag(kChunkTextureName));
    w.word(length);
    w.raw(name.c_str(), name.size() + 1);
    w.end();
    writeTexture(w, 3, frames, name.size() < 16 ? "file" + name : "");
  };
  entry("hoop", 5, 3);
  entry("FLAME", 6, 1);
  entry(std::string(80, 'n'), 81, 1);  // longer than a name may be
  entry("late", 5, 1);
  w.end();
  dir.write(kTextureFile, asText(w.bytes));
  ScopedChdir in(dir.path);
  // A dictionary of its own receives the textures, and popping it at the end removes them, so the
  // names do not reach other tests.
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  ::testing::internal::CaptureStderr();
  // Four entries are announced and two are loaded: the third name is too long, and loading ends
  // there, which is why late is not found either.
  EXPECT_EQ(loadNamedTextures(0), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
  KvTexture* hoop = KvFindNamedTexture("hoop");
  ASSERT_NE(hoop, nullptr);
  EXPECT_EQ(KvGetTextureNumFrames(hoop), 3);
  EXPECT_NE(KvFindNamedTexture("flame"), nullptr);
  EXPECT_EQ(KvFindNamedTexture("late"), nullptr);
  KvPopTextureDictionary();
  KvTakeError();
}

TEST_F(DataFileTest, TerrainGivesHeightsKindsTexturesAndMapColours) {
  // Three textures are written, so the byte 9 in cell (5, 6) is out of range and must leave that
  // cell without a texture.
  dir.write(kTerrainFile, asText(terrainSection(2, 3, [](int32_t x, int32_t z) {
              return uint8_t(x == 5 && z == 6 ? 9 : (x + z) % 3);
            })));
  ScopedChdir in(dir.path);
  // Map colours go through the device's palette and nearest colour.
  kvEngine->device.getPalette = [](int32_t first, int32_t, uint8_t* e) {
    e[0] = uint8_t(first);
    e[1] = 100;
    e[2] = 8;
    return int32_t(1);
  };
  // Packs the three colours into one number, so that a single comparison checks each of them: (49,
  // 75, 6) becomes 497506.
  kvEngine->device.nearestColour = [](int32_t r, int32_t g, int32_t b) {
    return r * 10000 + g * 100 + b;
  };
  ASSERT_EQ(loadTerrain(2), 1);
  EXPECT_EQ(worldGrid[0][3].height, 3.0f);
  EXPECT_EQ(worldGrid[63][63].height, 6363.0f);
  EXPECT_EQ(cellSurfaceKind(&worldGrid[0][0]), 1u);
  EXPECT_EQ(cellSurfaceKind(&worldGrid[0][1]), 0u);
  for (KvTexture* t : extraTextures) EXPECT_NE(t, nullptr);
  ASSERT_NE(terrainTextures[2], nullptr);
  EXPECT_EQ(terrainTextures[3], nullptr);
  EXPECT_EQ(worldGrid[0][2].texture, terrainTextures[2]);
  EXPECT_EQ(worldGrid[6][5].texture, nullptr) << "byte 9 names no texture";
  EXPECT_EQ(KvGetTextureUserData(terrainTextures[2]), reinterpret_cast<void*>(intptr_t(2)));
  EXPECT_EQ(animatedTextureCount, 1);
  EXPECT_EQ(animatedTextures[0], terrainTextures[1]);
  // patternRaster's texel (32, 32) of seed 2 is 2 + 96 + 224 + 0; a quarter
  // darker: red 0.75 of it, green 75, blue 6.
  const uint8_t texel = uint8_t(2 + 32 * 3 + 32 * 7 + (32 ^ 32));
  // The sum 322 wraps to 66 in a byte, and 66 * 0.75 = 49.5 is cut to 49. Green is 100 * 0.75 = 75
  // and blue 8 * 0.75 = 6.
  EXPECT_EQ(terrainMapColours[2][0], int32_t(texel * 0.75) * 10000 + 75 * 100 + 6);
  // The grid holds plain pointers to these textures, so destroying them must clear the cells as
  // well.
  destroyTerrainTextures();
  EXPECT_EQ(animatedTextureCount, 0);
  EXPECT_EQ(worldGrid[0][2].texture, nullptr);
}

TEST_F(DataFileTest, HeightsThatAreNotFiniteNumbersAreTakenAsZero) {
  std::vector<uint8_t> section = terrainSection(2, 1, [](int32_t, int32_t) { return uint8_t(0); });
  // The heights begin after the section's header and the sub-chunk's.
  auto setHeight = [&](int32_t x, int32_t z, uint32_t bits) {
    // Heights are four bytes each in rows of 64: (5, 7) is entry 453 and starts at 16 + 1812 =
    // 1828. The most significant byte is written first, as the file stores it.
    const size_t at = 16 + 4 * size_t(z * 64 + x);
    for (int32_t i = 0; i < 4; i++) section[at + size_t(i)] = uint8_t(bits >> (24 - 8 * i));
  };
  setHeight(3, 0, 0x7FC00000u);    // NaN
  setHeight(5, 7, 0x7F800000u);    // +infinity
  setHeight(63, 63, 0xFF800000u);  // -infinity
  setHeight(6, 7, 0x7F7FFFFFu);    // the largest finite f32, which stays
  dir.write(kTerrainFile, asText(section));
  ScopedChdir in(dir.path);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(loadTerrain(2), 1);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("TERRAIN8.KVB, section 2: heights that are not finite numbers are taken "
                        "as 0 (3 of them)"),
            std::string::npos)
      << report;
  EXPECT_EQ(worldGrid[0][3].height, 0.0f);
  EXPECT_EQ(worldGrid[7][5].height, 0.0f);
  EXPECT_EQ(worldGrid[63][63].height, 0.0f);
  // The largest finite float must pass unchanged, so the test has to be for finite values and not
  // for a size limit.
  EXPECT_EQ(worldGrid[7][6].height, 3.40282347e38f);
  EXPECT_EQ(worldGrid[0][4].height, 4.0f) << "the others as written";
}

TEST_F(DataFileTest, DataFilesAreReadOnlyWhenTheyAreRegularFiles) {
  // The names below are relative, so the working directory has to change before the pipe, links
  // and directory are made.
  ScopedChdir in(dir.path);
  ASSERT_EQ(::mkfifo("TERRAIN8.KVB", 0600), 0);         // would hold the open up
  ASSERT_EQ(::symlink("/dev/zero", "PALETTE.KVB"), 0);  // would be read for ever
  std::filesystem::create_directory("LEVEL.KVB");
  dir.write("GEOMETRY.KVB", "");
  ASSERT_EQ(::symlink("GEOMETRY.KVB", "linked.kvb"), 0);  // a link to a file is the file
  struct Case {
    const char* name;
    int32_t opens;
    const char* said;
  };
  const Case cases[] = {
      {"TERRAIN8.KVB", 0, "TERRAIN8.KVB: not a regular file, not read"},
      {"PALETTE.KVB", 0, "PALETTE.KVB: not a regular file, not read"},
      {"LEVEL.KVB", 0, "LEVEL.KVB: not a regular file, not read"},
      {"missing.kvb", 0, "missing.kvb: cannot be opened"},
      {"GEOMETRY.KVB", 1, ""},
      {"linked.kvb", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(openDataFile(c.name), c.opens);
    const std::string report = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, so a file that opens must say nothing and a refused one must
    // give exactly one line.
    EXPECT_EQ(report, c.opens ? "" : std::string(c.said) + "\n");
    EXPECT_EQ(dataStream != nullptr, c.opens == 1);
    closeDataFile();
  }
  // A level's load goes on past them.
  ::testing::internal::CaptureStderr();
  // Both loads return 0 and do not hang on the pipe or read on from the endless device.
  EXPECT_EQ(loadTerrain(0), 0);
  EXPECT_EQ(loadLevelPalette(0), 0);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(DataFileTest, TerrainTexturesBeyondSixtyFourAreSteppedOver) {
  // Bytes 65, 63 and 4 try an index past the limit, the last one kept and an ordinary one.
  dir.write(kTerrainFile, asText(terrainSection(0, 66, [](int32_t x, int32_t) {
              return uint8_t(x == 0 ? 65 : x == 1 ? 63 : 4);
            })));
  ScopedChdir in(dir.path);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(loadTerrain(0), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("66 terrain textures, 64 kept"),
            std::string::npos);
  EXPECT_NE(terrainTextures[63], nullptr);
  EXPECT_EQ(worldGrid[9][0].texture, nullptr);
  EXPECT_EQ(worldGrid[9][1].texture, terrainTextures[63]);
  // The cell bytes follow all 66 textures. If the two extra ones were not skipped, texture data
  // would be read as cell bytes.
  EXPECT_EQ(worldGrid[9][2].texture, terrainTextures[4]) << "the cell bytes after the excess";
}

TEST_F(DataFileTest, TheLastLevelReadsOnlyItsBackdropAndIsFlat) {
  ChunkWriter w;
  w.begin(sectionTag(kLastLevel));
  w.begin(sectionTag(kChunkTable));
  w.end();
  for (int32_t i = 0; i < 8; i++) writeTexture(w, uint8_t(i));
  w.end();
  dir.write(kTerrainFile, asText(w.bytes));
  ScopedChdir in(dir.path);
  // The flag is set beforehand to show that loading new terrain clears it; a stale one would mark
  // a vertex as sunken that the new level never sank.
  worldGrid[4][4].edgeFlags |= kCellSunken;
  ASSERT_EQ(loadTerrain(kLastLevel), 1);
  // The file holds no heights or surface for this level, so the height of 2 and the kind 3 come
  // from the loader itself.
  for (int32_t i = 0; i < 4096; i++) {
    ASSERT_EQ(worldGrid[i / 64][i % 64].height, 2.0f);
    ASSERT_EQ(cellSurfaceKind(&worldGrid[i / 64][i % 64]), 3u);
  }
  for (KvTexture* t : extraTextures) EXPECT_NE(t, nullptr);
  for (KvTexture* t : terrainTextures) EXPECT_EQ(t, nullptr);
  EXPECT_EQ(worldGrid[4][4].edgeFlags & kCellSunken, 0) << "new terrain, new water";
}

TEST_F(DataFileTest, TheSameTerrainAgainOnlySinksItsWaterAgain) {
  dir.write(kTerrainFile,
            asText(terrainSection(0, 2, [](int32_t, int32_t) { return uint8_t(0); })));
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadTerrain(0), 1);
  // A block of water, so that its inner vertices sink.
  for (int32_t z = 10; z < 13; z++)
    for (int32_t x = 10; x < 13; x++) worldGrid[z][x].flags = 1 << kCellSurfaceShift;
  // The vertex (11, 11) has water on all sides and sinks to 0 from the 1111 that the file gave it.
  // Vertices on the edge of the block are not checked.
  completeWorldGridEdges();
  ASSERT_TRUE(worldGrid[11][11].edgeFlags & kCellSunken);
  EXPECT_EQ(worldGrid[11][11].height, 0.0f);
  worldGrid[11][11].height = 5.0f;
  worldGrid[20][20].height = 7.0f;
  // Names level 0 as the one already loaded, which is what makes the next call take its short way.
  loadedLevel = 0;
  ASSERT_EQ(loadTerrain(0), 1);
  EXPECT_EQ(worldGrid[11][11].height, 0.0f);
  // A fresh read would have put 20 + 100 * 20 = 2020 here; the 7 shows that only the sunken water
  // was set again.
  EXPECT_EQ(worldGrid[20][20].height, 7.0f) << "nothing read again";
}

TEST_F(DataFileTest, AMissingChunkIsReportedAndTheStreamSetBack) {
  // A terrain section without its surface bytes: the readers after the miss
  // still find the textures.
  dir.write(kTerrainFile, asText(terrainSection(
                              0, 2, [](int32_t, int32_t) { return uint8_t(1); }, false)));
  ScopedChdir in(dir.path);
  ::testing::internal::CaptureStderr();
  // The result is 0 because one part is missing, yet the parts after it are loaded. A caller
  // cannot take 0 to mean that nothing changed.
  EXPECT_EQ(loadTerrain(0), 0);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("TERRAIN8.KVB, section 0: no sub-chunk 81"), std::string::npos) << report;
  EXPECT_EQ(worldGrid[0][1].height, 1.0f);
  EXPECT_NE(extraTextures[7], nullptr);
  EXPECT_EQ(worldGrid[0][0].texture, terrainTextures[1]);
  EXPECT_EQ(KvGetError(), 0) << "the miss leaves no engine error behind";

  ChunkWriter w;
  w.chunk("AAAA", "abc", 3);
  w.begin(sectionTag(kChunkTable));
  w.end();
  KvStream* s = memoryStream(w.bytes);
  // The label stands in the report where a section number would, for streams that are not read by
  // section.
  setDataSectionLabel("birds");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(findDataChunk(s, sectionTag(kChunkMarker)), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("section birds: no sub-chunk 32"),
            std::string::npos);
  // The failed search ran past the table on its way. Only because the position is set back to 0
  // can the next search find it.
  EXPECT_EQ(s->position, 0u);
  EXPECT_EQ(findDataChunk(s, sectionTag(kChunkTable)), 1);
  KvCloseStream(s, nullptr);
}

// A table needs frames * vertices * 3 floats, here 4 * 8 * 3 = 96, so a capacity of 96 just fits
// and 95 does not. With 0x10000 for both counts the product is 2^32, which is 0 in 32 bits and
// would pass each check if it were not worked out in a wider type. Zero frames is a valid, empty
// table.
TEST_F(DataFileTest, VertexAnimationsMustFitTheirBufferAndClump) {
  struct Case {
    const char* what;
    uint32_t frames, vertices, floats;  // as written
    uint32_t capacity, limit;
    int32_t result;
  };
  const Case cases[] = {
      {"fits", 4, 8, 96, 96, 8, 1},
      {"one float too many for the buffer", 4, 8, 96, 95, 8, 0},
      {"more vertices than the clump", 4, 8, 96, 200, 7, 0},
      {"a chunk shorter than its counts say", 4, 8, 90, 200, 8, 0},
      {"counts whose product overflows 32 bits", 0x10000, 0x10000, 3, 0xFFFFFFFF, 0x10000, 0},
      {"no frames at all", 0, 8, 0, 96, 8, 1},
  };
  for (const Case& c : cases) {
    ChunkWriter w;
    writeTable(w, c.frames, c.vertices, c.floats);
    w.chunk("NEXT", "", 0);
    KvStream* s = memoryStream(w.bytes);
    // The marks -7 and 99 show that a refused table changes neither the buffer nor the shape; all
    // checks must come before the first write.
    std::vector<float> buffer(200, -7.0f);
    VertexAnimationShape shape{99, 99};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readVertexAnimation(s, buffer.data(), c.capacity, c.limit, &shape), c.result)
        << c.what;
    ::testing::internal::GetCapturedStderr();
    if (c.result) {
      EXPECT_EQ(shape.frames, c.frames) << c.what;
      // The empty table succeeds without writing a float, so there is no last value to look at.
      if (c.floats) {
        EXPECT_EQ(buffer[95], 95.0f) << c.what;
      }
    } else {
      EXPECT_EQ(buffer[0], -7.0f) << c.what;
      EXPECT_EQ(shape.frames, 99u) << c.what;
    }
    EXPECT_EQ(findDataChunk(s, KvTag("NEXT")), 1) << c.what << ": the stream is after the table";
    KvCloseStream(s, nullptr);
  }
  // A chunk too short for its two counts.
  const std::vector<uint8_t> bytes = shortThenNext(kChunkTable, 1);
  KvStream* s = memoryStream(bytes);
  float one[3];
  // The shape may be null when the caller does not want the counts.
  EXPECT_EQ(readVertexAnimation(s, one, 3, 1, nullptr), 0);
  EXPECT_EQ(findDataChunk(s, KvTag("NEXT")), 1);
  KvCloseStream(s, nullptr);
}

// A loader that counts its calls and steps over one marker on the loading
// pass.
int32_t loaderCalls = 0;
// The marker is stepped over only on pass 1, when the geometry stream is being read; pass 0 just
// counts the call.
int32_t countingLoader(const uint32_t*, int32_t pass) {
  loaderCalls++;
  if (pass == 1) stepOverGeometryMarker();
  return 1;
}

TEST_F(DataFileTest, WantedWordsEqualToTheLoadedOnesDoNothing) {
  ChunkWriter w;
  for (int32_t i = 0; i < 70; i++) {
    w.begin(sectionTag(kChunkMarker));
    w.end();
  }
  dir.write(kGeometryFile, asText(w.bytes));
  ScopedChdir in(dir.path);
  registerGeometryLoader(kGeometryPlayer, countingLoader);
  loaderCalls = 0;
  loadedContent[0] = 0x18000000;
  loadedContent[1] = 5;
  const uint32_t same[2] = {0x18000000, 5};
  loadGeometry(same, 0);
  loadGeometry(same, 1);
  EXPECT_EQ(loaderCalls, 0);
  // Only the second word differs, so both words have to be compared before the work may be
  // skipped.
  const uint32_t other[2] = {0x18000000, 4};
  loadGeometry(other, 0);
  loadGeometry(other, 1);
  EXPECT_EQ(loaderCalls, 2);
  EXPECT_EQ(dataStream, nullptr);
  // Without the file the loaders still run both passes, on no stream.
  ScopedChdir out(dir.path + "/..");
  ::testing::internal::CaptureStderr();
  loadGeometry(other, 1);
  ::testing::internal::GetCapturedStderr();
  // The loader ran again for the same words, so the earlier passes have not entered them in
  // loadedContent; that is left to the caller.
  EXPECT_EQ(loaderCalls, 3);
  // The count itself is one past the last family and must be refused.
  EXPECT_EQ(registerGeometryLoader(kGeometryFamilyCount, countingLoader), 0);
}

TEST_F(DataFileTest, BriefingsAreUnscrambledLineByLine) {
  ChunkWriter w;
  w.begin(sectionTag(1));
  for (int32_t line = 0; line < kBriefingLines; line++)
    for (int32_t k = 0; k < kBriefingLineBytes; k++) {
      const char c = line == 3 ? 'A' + char(k % 26) : (k < 2 ? 'x' : 0);
      w.u8(scrambleTextByte(uint8_t(c)));
    }
  w.end();
  dir.write(std::string("english/") + kBriefingFile, asText(w.bytes));
  // loadLanguage needs this list to accept language 1, and the briefing is then looked for in the
  // directory of that name.
  dir.write("english.rez", "1 \"english\"\r\n");
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadLanguage(1), 1);
  // One byte more than a line in the file leaves room for the terminating zero after a full line
  // of 50.
  char lines[kBriefingLines][kBriefingLineBytes + 1];
  ASSERT_EQ(readBriefingLines(1, lines), 1);
  EXPECT_STREQ(lines[0], "xx");
  EXPECT_EQ(std::strlen(lines[3]), 50u) << "a whole line of 50";
  EXPECT_EQ(lines[3][49], 'A' + 49 % 26);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(readBriefingLines(2, lines), 0);
  ::testing::internal::GetCapturedStderr();
  // A missing briefing empties the lines, so the text of the one read before cannot be shown in
  // its place.
  EXPECT_STREQ(lines[0], "");
  unloadLanguage();
}

}  // namespace
