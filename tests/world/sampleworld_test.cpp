// Our sample world read back by the game's readers: palette, named
// textures, terrain, level descriptions, briefings, the loading screens and
// overlays, and the geometry file read by loaders that follow the families'
// rules for markers, clumps and vertex-animation tables. The world is the
// same bytes on every run.
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "shell/language.h"
#include "tests/support/tempdir.h"
#include "tests/world/level_fixture.h"
#include "tools/sampleart.h"
#include "tools/samplemodels.h"
#include "tools/sampleworld.h"
#include "world/datafile.h"
#include "world/leveltable.h"

namespace {

// ---------------------------------------------------------------------------
// Loaders that read the geometry file as the families' loaders do
// ---------------------------------------------------------------------------

// One group of a family: its content bit and what follows its marker: C a
// clump, A the vertex-animation table of the clump before it.
struct GroupLayout {
  int32_t word, bit;
  const char* items;
};
struct FamilyLayout {
  std::vector<GroupLayout> groups;
  bool closingMarker = false;  // the humans' marker after their last group
};

const std::map<int32_t, FamilyLayout>& layouts() {
  static const std::map<int32_t, FamilyLayout> table = {
      {kGeometryBirds,
       {{{0, 0, "CA"}, {0, 1, "CA"}, {1, 20, "CA"}, {1, 14, "CA"}, {1, 16, "CA"}, {1, 22, "CA"}}}},
      {kGeometryBuildings,
       {{{0, 2, "C"},
         {0, 26, "CCCCC"},
         {0, 3, "C"},
         {0, 4, "CCCCCCCCCC"},
         {1, 3, "CCCCCCCCCC"},
         {1, 18, "CC"},
         {1, 4, "CCCCCCCCCACA"},
         {1, 5, "CCCCCC"},
         {1, 6, "CCCCC"},
         {1, 7, "CCCCCC"},
         {1, 8, "CCCCC"},
         {1, 9, "CCCCCCC"},
         {1, 19, "CCCCCCCCCC"}}}},
      {kGeometryBolt,
       {{{0, 7, "CCCCC"},
         {0, 8, "CA"},
         {0, 9, "C"},
         {0, 10, "C"},
         {0, 11, "CCCCCCCACCCCC"},
         {0, 12, "CC"},
         {0, 29, "CCCCCCCCCCCCCCCCCCCCCCC"}}}},
      {kGeometryCollectable, {{{0, 14, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCC"}}}},
      {kGeometryHuman, {{{0, 15, "CA"}, {0, 16, "C"}, {0, 18, "CA"}, {0, 20, "C"}}, true}},
      {kGeometryLizard, {{{0, 19, "CA"}}}},
      {kGeometryPlayer, {{{0, 27, "CCA"}, {0, 28, "C"}, {0, 5, ""}}}},
      {kGeometryRaft, {{{0, 21, "CC"}}}},
      {kGeometrySoldier,
       {{{0, 22, "CA"},
         {0, 25, "CA"},
         {1, 21, "CA"},
         {1, 15, "CA"},
         {1, 17, "CA"},
         {1, 23, "CA"},
         {0, 23, "C"}}}},
      {kGeometrySpider, {{{0, 24, "CA"}}}},
      {kGeometryFactoryship, {{{1, 0, "C"}}}},
      {kGeometryVehicle, {{{1, 2, "C"}}}},
      {kGeometryMammoth, {{{1, 10, "CA"}}}},
      {kGeometryYeti, {{{1, 11, "CAC"}}}},
      {kGeometryScorpion, {{{1, 12, "CA"}}}},
      {kGeometryTriceratops, {{{1, 24, "CA"}}}},
      {kGeometryBoss,
       {{{1, 25, "C"},
         {1, 26, "CCCC"},
         {1, 27, "CACCC"},
         {1, 28, "CCCC"},
         {1, 29, "C"},
         {1, 30, "C"}}}},
  };
  return table;
}

struct LoadedGroup {
  std::vector<KvClump*> clumps;
  std::vector<VertexAnimationShape> tables;
  bool failed = false;
};
std::map<int32_t, std::map<size_t, LoadedGroup>> loaded;
std::vector<float> tableBuffer(size_t(200) * 200 * 3);

template <int32_t F>
int32_t simulatedLoader(const uint32_t wanted[2], int32_t pass) {
  const FamilyLayout& layout = layouts().at(F);
  for (size_t g = 0; g < layout.groups.size(); g++) {
    if (pass == 1) stepOverGeometryMarker();
    const GroupLayout& group = layout.groups[g];
    const uint32_t bit = 1u << group.bit;
    const bool want = (wanted[group.word] & bit) != 0;
    if (want == ((loadedContent[group.word] & bit) != 0) || pass != 1) continue;
    LoadedGroup& slot = loaded[F][g];
    if (!want) {
      for (KvClump* c : slot.clumps) KvDestroyClump(c);
      slot = LoadedGroup{};
      loadedContent[group.word] &= ~bit;
      continue;
    }
    for (const char* item = group.items; *item; item++) {
      if (*item == 'C') {
        KvClump* clump = nullptr;
        if (!findDataChunk(dataStream, KvTag("CLUM")) ||
            !KvReadChunk(dataStream, KvTag("CLUM"), &clump, 0) || !clump) {
          slot.failed = true;
          continue;
        }
        slot.clumps.push_back(clump);
      } else {
        VertexAnimationShape shape{};
        const uint32_t limit =
            slot.clumps.empty() ? 0 : uint32_t(KvGetClumpNumVertices(slot.clumps.back()));
        if (!readVertexAnimation(dataStream, tableBuffer.data(), uint32_t(tableBuffer.size()),
                                 limit, &shape))
          slot.failed = true;
        slot.tables.push_back(shape);
      }
    }
    loadedContent[group.word] |= bit;
  }
  if (pass == 1 && layout.closingMarker) stepOverGeometryMarker();
  return 1;
}

template <int32_t... F>
void registerSimulatedLoaders(std::integer_sequence<int32_t, F...>) {
  ((layouts().count(F) ? registerGeometryLoader(F, simulatedLoader<F>) : 0), ...);
}

// ---------------------------------------------------------------------------

class SampleWorldTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    startWithNoLevelData();
    std::string error;
    ASSERT_TRUE(writeSampleWorld(dir.path, error)) << error;
    KvTakeError();
    loaded.clear();
  }
  void TearDown() override {
    const uint32_t none[2] = {0, 0};
    {
      ScopedChdir in(dir.path);
      loadGeometry(none, 1);
    }
    for (int32_t f = 0; f < kGeometryFamilyCount; f++) registerGeometryLoader(f, nullptr);
    closeDataFile();
    destroyTerrainTextures();
    loadedLevel = -1;
    loadedContent[0] = loadedContent[1] = 0;
    unloadLanguage();
    LevelTest::TearDown();
  }

  static std::vector<uint8_t> fileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
  }

  static uint32_t big32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  }
  static uint32_t little32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  }
  // The chunks of a byte range: tag, body offset, body length.
  struct Chunk {
    uint32_t tag;
    size_t body, length;
  };
  static std::vector<Chunk> chunksIn(const std::vector<uint8_t>& b, size_t from, size_t to) {
    std::vector<Chunk> out;
    while (from + 8 <= to) {
      const Chunk c{big32(b, from), from + 8, big32(b, from + 4)};
      out.push_back(c);
      from = c.body + c.length;
    }
    return out;
  }
  // Width and height of every picture of a section.
  static std::vector<std::pair<uint32_t, uint32_t>> pictures(const std::vector<uint8_t>& b,
                                                             uint32_t section) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Chunk& s : chunksIn(b, 0, b.size())) {
      if (s.tag != sectionTag(section)) continue;
      for (const Chunk& p : chunksIn(b, s.body, s.body + s.length))
        if (p.tag == sectionTag(kChunkPicture)) {
          const uint32_t w = little32(b, p.body), h = little32(b, p.body + 4);
          EXPECT_EQ(p.length, 12 + ((w + 3) & ~3u) * h) << "rows padded to 4 bytes";
          out.push_back({w, h});
        }
    }
    return out;
  }

  TempDir dir;
};

TEST_F(SampleWorldTest, ThePaletteAndTheNamedTexturesReadBack) {
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadLevelPalette(0), 1);
  const auto& palette = samplePalette();
  for (int32_t i = 0; i < 256; i++)
    ASSERT_EQ(std::memcmp(&levelPalette[4 * i], palette[size_t(i)].data(), 3), 0) << i;
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  EXPECT_EQ(loadNamedTextures(0), int32_t(kSampleSharedTextures.size()));
  const std::pair<const char*, int32_t> frames[] = {{"hoop", 3},    {"FLAME", 1},  {"traks", 4},
                                                    {"MANMAP3", 3}, {"hangar", 1}, {"REDSTRIP", 2}};
  for (const auto& [name, count] : frames) {
    KvTexture* t = KvFindNamedTexture(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(KvGetTextureNumFrames(t), count) << name;
    EXPECT_EQ(KvGetRasterWidth(KvGetTextureRaster(t)), 128) << name;
  }
  KvPopTextureDictionary();
}

TEST_F(SampleWorldTest, TheFjordReadsBack) {
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadTerrain(0), 1);
  const SampleTerrain t = sampleTerrain(0);
  int32_t water = 0, land = 0, snow = 0;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const WorldCell& cell = worldGrid[z][x];
      ASSERT_EQ(cell.height, t.heights[z][x]);
      ASSERT_EQ(cellSurfaceKind(&cell), t.kinds[z][x]);
      ASSERT_EQ(cell.texture, terrainTextures[t.textures[z][x]]);
      ASSERT_NE(cell.texture, nullptr);
      water += t.kinds[z][x] == 1;
      land += t.kinds[z][x] == 0;
      snow += t.textures[z][x] == kTerrainSnow;
    }
  // Water, shores, hills and snowy peaks.
  EXPECT_GT(water, 300);
  EXPECT_GT(land, 2500);
  EXPECT_GT(snow, 50);
  for (KvTexture* b : extraTextures) EXPECT_NE(b, nullptr);
  EXPECT_EQ(animatedTextureCount, 1) << "the water ripples";
  EXPECT_EQ(animatedTextures[0], terrainTextures[kTerrainWater]);
}

TEST_F(SampleWorldTest, EveryDifficultyDescribesALevelOnItsTerrain) {
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadTerrain(0), 1);
  for (int32_t d = 0; d < kDifficultyCount; d++) {
    SCOPED_TRACE(d);
    installLevelHooks();
    difficulty = d;
    ASSERT_EQ(readLevelDescription(0), 1);
    const LevelText expected = sampleLevelText(0, d);
    ASSERT_EQ(tribeCount, 2);
    EXPECT_EQ(humansTotal, expected.tribes[0].ratioA + expected.tribes[0].ratioB +
                               expected.tribes[1].ratioA + expected.tribes[1].ratioB);
    EXPECT_GE(humansTotal, minSave);
    EXPECT_EQ(minSave, expected.minSave);
    EXPECT_EQ(waveSize[0], expected.waveSize[0]);
    EXPECT_EQ(workerType, 0);
    EXPECT_EQ(bossType, -1);
    auto kindAt = [](float x, float z) {
      return cellSurfaceKind(worldCellAt(int32_t(x), int32_t(z)));
    };
    for (int32_t c = 0; c < 2; c++) {
      ASSERT_EQ(cities[c].nodeCount, 5u);
      for (uint32_t n = 0; n < 5; n++) {
        const CityNode& node = cities[c].nodes[n];
        EXPECT_EQ(kindAt(node.position.x, node.position.z), 0u) << "a city on land";
        for (uint32_t k = 0; k < 5; k++)
          EXPECT_LT(node.hops[k], kHopsUnreachable) << "a connected city";
      }
      EXPECT_EQ(kindAt(objectPosition(tribes[c].beacon).x, objectPosition(tribes[c].beacon).z), 0u);
    }
    ASSERT_EQ(levelLog.buildings.size(), expected.buildings.size());
    for (const FilledBuilding& b : levelLog.buildings)
      EXPECT_EQ(kindAt(b.x, b.z), b.type.compare(0, 3, "rig") == 0 ? 1u : 0u) << b.type;
    ASSERT_EQ(hoopCount, 0) << "the building family appends the hoops";
    EXPECT_EQ(levelLog.paths[object(kPoolFactoryship, 0)].count, 6u);
    EXPECT_EQ(levelLog.placed.size(), 4u);
    ASSERT_EQ(startPositionCount, 3);
    for (int32_t s = 0; s < 3; s++) EXPECT_EQ(kindAt(startPositions[s].x, startPositions[s].z), 0u);
    EXPECT_EQ(secretAreaCount, 1);
  }
}

TEST_F(SampleWorldTest, TheBriefingReadsBack) {
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadLanguage(1), 1);
  char lines[kBriefingLines][kBriefingLineBytes + 1];
  ASSERT_EQ(readBriefingLines(0, lines), 1);
  const std::vector<std::string> expected = sampleBriefing(0);
  for (int32_t i = 0; i < kBriefingLines; i++) EXPECT_EQ(lines[i], expected[size_t(i)]);
}

TEST_F(SampleWorldTest, TheLoadingScreensAndOverlaysHoldTheirPictures) {
  const std::vector<uint8_t> statics = fileBytes(dir / kStaticFile);
  // The palette comes first, before every section.
  KvMemoryBlock block{statics.data(), uint32_t(statics.size())};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  uint8_t palette[kPaletteBytes];
  ASSERT_EQ(readPaletteChunk(s, palette), 1);
  EXPECT_EQ(std::memcmp(&palette[4 * 200], samplePalette()[200].data(), 3), 0);
  for (int32_t scale = 1; scale <= 2; scale++) {
    const uint32_t section = scale == 1 ? kPicturesLowSection : kPicturesHighSection;
    const auto screen = pictures(statics, section);
    const auto bar = loadingBarRect(scale);
    ASSERT_EQ(screen.size(), 2u);
    EXPECT_EQ(screen[0], std::make_pair(320u * scale, 200u * scale));
    EXPECT_EQ(screen[1], std::make_pair(uint32_t(bar[2]), uint32_t(bar[3])));
    // The bar's rectangle follows its pictures.
    KvStream* t = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
    ASSERT_EQ(enterSubChunk(t, section, nullptr), 1);
    ASSERT_EQ(findDataChunk(t, KvTag("RECT")), 1);
    uint32_t rect[4];
    ASSERT_EQ(KvReadChunk(t, KvTag("RECT"), rect, 0), 1);
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(int32_t(rect[i]), bar[size_t(i)]);
    KvCloseStream(t, nullptr);
    const auto font = pictures(statics, section + kFontSectionOffset);
    ASSERT_EQ(font.size(), 1u);
    EXPECT_EQ(font[0], std::make_pair(70u * 8 * scale, 8u * scale)) << "70 glyph cells";

    const auto overlay = pictures(fileBytes(dir / kOverlayFile), section);
    const auto hud = hudPictures(scale);
    ASSERT_EQ(overlay.size(), 20u) << "the 19 pictures of the display and the font";
    for (size_t i = 0; i < hud.size(); i++)
      EXPECT_EQ(overlay[i], std::make_pair(uint32_t(hud[i].width), uint32_t(hud[i].height))) << i;
    EXPECT_EQ(overlay[0], std::make_pair(320u * scale, 4 * 49u * scale))
        << "four forms of the top strip";
    EXPECT_EQ(overlay[19], font[0]);
  }
  KvCloseStream(s, nullptr);
}

TEST_F(SampleWorldTest, TheGeometryFileGivesEveryFamilyOfLevelZeroItsModels) {
  ScopedChdir in(dir.path);
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  ASSERT_EQ(loadNamedTextures(0), int32_t(kSampleSharedTextures.size()));
  registerSimulatedLoaders(std::make_integer_sequence<int32_t, kGeometryFamilyCount>{});
  registerGeometryLoader(kGeometryWaterfall, nullptr);
  registerGeometryLoader(kGeometryLightning, nullptr);
  ::testing::internal::CaptureStderr();
  loadGeometry(levelTable[0].content, 0);
  loadGeometry(levelTable[0].content, 1);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report, "") << "no chunk missing";
  EXPECT_EQ(loadedContent[0], levelTable[0].content[0]) << "every group the level wants";
  EXPECT_EQ(loadedContent[1], levelTable[0].content[1]);

  struct Expect {
    int32_t family;
    size_t group;
    size_t clumps;
    std::vector<std::pair<uint32_t, uint32_t>> tables;  // frames x vertices
  };
  const Expect expected[] = {
      {kGeometryBirds, 0, 1, {{17, 61}}},
      {kGeometryBuildings, 3, 10, {}},
      {kGeometryBuildings, 4, 10, {}},
      {kGeometryBuildings, 5, 2, {}},
      {kGeometryBolt, 0, 5, {}},
      {kGeometryBolt, 1, 1, {{4, 8}}},
      {kGeometryBolt, 2, 1, {}},
      {kGeometryBolt, 3, 1, {}},
      {kGeometryBolt, 4, 12, {{4, 4}}},
      {kGeometryBolt, 6, 23, {}},
      {kGeometryCollectable, 0, 29, {}},
      {kGeometryHuman, 0, 1, {{168, 120}}},
      {kGeometryPlayer, 0, 2, {{6, 134}}},
      {kGeometryPlayer, 1, 1, {}},
      {kGeometrySoldier, 0, 1, {{16, 51}}},
      {kGeometryFactoryship, 0, 1, {}},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::string(geometryFamilies[e.family].label) + " group " +
                 std::to_string(e.group));
    const LoadedGroup& g = loaded[e.family][e.group];
    EXPECT_FALSE(g.failed);
    EXPECT_EQ(g.clumps.size(), e.clumps);
    ASSERT_EQ(g.tables.size(), e.tables.size());
    for (size_t i = 0; i < e.tables.size(); i++) {
      EXPECT_EQ(g.tables[i].frames, e.tables[i].first);
      EXPECT_EQ(g.tables[i].vertices, e.tables[i].second);
    }
  }
  // Vertex counts the animations write into.
  EXPECT_EQ(KvGetClumpNumVertices(loaded[kGeometryHuman][0].clumps[0]), 120);
  EXPECT_EQ(KvGetClumpNumVertices(loaded[kGeometryPlayer][0].clumps[1]), 134);
  EXPECT_EQ(KvGetClumpNumVertices(loaded[kGeometryBolt][1].clumps[0]), 8);
  EXPECT_EQ(KvGetClumpNumVertices(loaded[kGeometryBolt][4].clumps[6]), 4);

  // The tags and textures the loaders look for.
  auto tagged = [](KvClump* clump, int32_t tag) { return KvFindPolygonWithTag(clump, tag); };
  // Some polygon of each hundred from first up.
  auto everyHundred = [](KvClump* clump, int32_t first, int32_t last) {
    std::set<int32_t> hundreds;
    KvPointerArray* all = KvSnapshotClumpPolygons(clump);
    for (int32_t i = 0; i < all->count; i++)
      hundreds.insert(KvGetPolygonTag(static_cast<KvPolygon*>(all->items[i])) / 100);
    KvDestroyPointerArray(all);
    for (int32_t h = first; h <= last; h++)
      if (!hundreds.count(h)) return false;
    return true;
  };
  KvClump* air = loaded[kGeometryPlayer][0].clumps[0];
  EXPECT_TRUE(everyHundred(air, 1, 4)) << "the four part lists";
  for (int32_t tag : {100, 199, 298, 700}) EXPECT_NE(tagged(air, tag), nullptr) << tag;
  KvClump* ground = loaded[kGeometryPlayer][1].clumps[0];
  bool tracks = false;
  KvPointerArray* polygons = KvSnapshotClumpPolygons(ground);
  for (int32_t i = 0; i < polygons->count; i++)
    tracks |= KvGetPolygonTexture(static_cast<KvPolygon*>(polygons->items[i])) ==
              KvFindNamedTexture("traks");
  KvDestroyPointerArray(polygons);
  EXPECT_TRUE(tracks) << "the ground form runs on the track texture";
  KvPolygon* skin = tagged(loaded[kGeometryBirds][0].clumps[0], 0);
  ASSERT_NE(skin, nullptr);
  EXPECT_NE(KvGetPolygonTexture(skin), nullptr) << "the far model's texture";
  KvPolygon* armour = tagged(loaded[kGeometrySoldier][0].clumps[0], 200);
  ASSERT_NE(armour, nullptr);
  EXPECT_NE(KvGetPolygonTexture(armour), nullptr);
  KvClump* human = loaded[kGeometryHuman][0].clumps[0];
  for (int32_t tag : {100, 200, 300, 400}) {
    ASSERT_NE(tagged(human, tag), nullptr) << tag;
    EXPECT_EQ(KvGetPolygonTexture(tagged(human, tag)), KvFindNamedTexture("MANMAP3"));
  }
  EXPECT_EQ(KvGetPolygonTexture(tagged(loaded[kGeometryBuildings][3].clumps[0], 0)),
            KvFindNamedTexture("hoop"));
  EXPECT_EQ(KvGetPolygonTexture(tagged(loaded[kGeometryBuildings][3].clumps[2], 0)),
            KvFindNamedTexture("FLAME"));
  EXPECT_TRUE(everyHundred(loaded[kGeometryFactoryship][0].clumps[0], 1, 3));
  EXPECT_TRUE(everyHundred(loaded[kGeometryBirds][0].clumps[0], 1, 2));
  EXPECT_TRUE(everyHundred(loaded[kGeometrySoldier][0].clumps[0], 1, 2));
  EXPECT_TRUE(everyHundred(human, 1, 4));

  // Levels that want other words find their own parts: only the humans.
  const uint32_t none[2] = {0, 0};
  loadGeometry(none, 1);
  EXPECT_EQ(loadedContent[0] | loadedContent[1], 0u);
  const uint32_t humans[2] = {1u << 15, 0};
  ::testing::internal::CaptureStderr();
  loadGeometry(humans, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(loaded[kGeometryHuman][0].tables.at(0).frames, 168u);
  loadGeometry(none, 1);
  KvPopTextureDictionary();
}

TEST_F(SampleWorldTest, EveryFamilysPartOpensWithItsMarkers) {
  const std::vector<uint8_t> bytes = fileBytes(dir / kGeometryFile);
  const std::vector<Chunk> chunks = chunksIn(bytes, 0, bytes.size());
  int32_t markers = 0, expected = 0;
  for (const GeometryFamilyRow& f : geometryFamilies) expected += f.markers;
  for (const Chunk& c : chunks) markers += c.tag == sectionTag(kChunkMarker) && c.length == 0;
  EXPECT_EQ(markers, expected);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().tag, sectionTag(kChunkMarker));
  EXPECT_EQ(chunks.back().body + chunks.back().length, bytes.size());
}

TEST_F(SampleWorldTest, WithOnlyTheLevelDescriptionTheLoadStillFinishes) {
  TempDir bare;
  std::filesystem::copy_file(dir / kLevelFile, bare / kLevelFile);
  ScopedChdir in(bare.path);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loadLevelPalette(0), 0);
  EXPECT_EQ(loadNamedTextures(0), 0);
  loadGeometry(levelTable[0].content, 0);
  loadGeometry(levelTable[0].content, 1);
  EXPECT_EQ(loadTerrain(0), 0);
  EXPECT_EQ(readLevelDescription(0), 1);
  createTribes();
  dropCityNodesToGround();
  char lines[kBriefingLines][kBriefingLineBytes + 1];
  EXPECT_EQ(readBriefingLines(0, lines), 0);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("GEOMETRY.KVB: cannot be opened"), std::string::npos) << report;
  EXPECT_EQ(tribeCount, 2);
  EXPECT_EQ(startPositionCount, 3);
}

TEST_F(SampleWorldTest, TheSampleWorldIsTheSameBytesEveryRun) {
  std::string error;
  const std::vector<SampleFile> first = sampleWorldFiles(error);
  ASSERT_FALSE(first.empty()) << error;
  const std::vector<SampleFile> second = sampleWorldFiles(error);
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(first[i].name, second[i].name);
    EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].name;
    EXPECT_TRUE(fileBytes(dir / first[i].name) == first[i].bytes) << first[i].name;
  }
  // The language files are there too.
  for (const char* name : {"english.rez", "french.rez", "german.rez", "italian.rez", "spanish.rez"})
    EXPECT_FALSE(fileBytes(dir / name).empty()) << name;
}

}  // namespace
