// Our sample world read back by the game's readers: palette, named
// textures, terrain, level descriptions, briefings, the loading screens and
// overlays, and the geometry file read by loaders that follow the families'
// rules for markers, clumps and vertex-animation tables. The world is the
// same bytes on every run.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "shell/language.h"
#include "tests/support/tempdir.h"
#include "tests/world/level_fixture.h"
#include "tools/sampleart.h"
#include "tools/samplemodels.h"
#include "tools/samplesets.h"
#include "tools/sampleworld.h"
#include "world/datafile.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"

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

// Each terrain set's palette and named textures: the set's own colours for
// its land and sky, the models' colours as the fjord has them, the shared
// textures in every set and the last world's two of its own.
TEST_F(SampleWorldTest, EachSetsPaletteAndNamedTexturesReadBack) {
  ScopedChdir in(dir.path);
  const auto& fjord = samplePalette();
  for (int32_t set : kSampleSets) {
    SCOPED_TRACE(set);
    ASSERT_EQ(loadLevelPalette(set), 1);
    const auto& palette = setPalette(set);
    for (int32_t i = 0; i < 256; i++)
      ASSERT_EQ(std::memcmp(&levelPalette[4 * i], palette[size_t(i)].data(), 3), 0) << i;
    // The models, the display and the screens are drawn in these ramps.
    for (SampleRamp ramp :
         {kRampGrey, kRampFire, kRampWood, kRampSkin, kRampMetal, kRampAlien, kRampPaint})
      for (int32_t k = 0; k < kRampShades; k++)
        EXPECT_EQ(palette[rampColour(ramp, k)], fjord[rampColour(ramp, k)]) << ramp << " " << k;
    for (int32_t i : {0, 9, 246, 255}) EXPECT_EQ(palette[size_t(i)], fjord[size_t(i)]) << i;
    // The land and sky are the set's own.
    if (set != 0) {
      for (SampleRamp ramp : {kRampGrass, kRampRock, kRampSky})
        EXPECT_NE(palette[rampColour(ramp, 8)], fjord[rampColour(ramp, 8)]) << ramp;
    }

    ASSERT_EQ(KvPushTextureDictionary(), 1);
    const std::vector<std::string> names = setTextureNames(set);
    EXPECT_EQ(loadNamedTextures(set), int32_t(names.size()));
    std::vector<std::pair<const char*, int32_t>> frames = {
        {"hoop", 3}, {"FLAME", 1}, {"traks", 4}, {"MANMAP3", 3}, {"hangar", 1}, {"REDSTRIP", 2}};
    if (set == 18) frames.insert(frames.end(), {{"fact", 4}, {"badhoop", 2}});
    EXPECT_EQ(names.size(), frames.size());
    for (const auto& [name, count] : frames) {
      KvTexture* t = KvFindNamedTexture(name);
      ASSERT_NE(t, nullptr) << name;
      EXPECT_EQ(KvGetTextureNumFrames(t), count) << name;
      EXPECT_EQ(KvGetRasterWidth(KvGetTextureRaster(t)), 128) << name;
    }
    KvPopTextureDictionary();
  }
}

// A named texture of another set is the fjord's picture in the nearest
// colours of that set's palette: a texel whose colour the set keeps keeps
// its entry.
TEST(SampleWorldLayout, NamedTexturesKeepTheirColoursInEverySet) {
  const RasterModel fjord = namedTexture("MANMAP3");
  for (int32_t set : kSampleSets) {
    SCOPED_TRACE(set);
    const RasterModel there = setNamedTexture(set, "MANMAP3");
    ASSERT_EQ(there.pixels.size(), fjord.pixels.size());
    const auto& from = samplePalette();
    const auto& to = setPalette(set);
    for (size_t i = 0; i < fjord.pixels.size(); i += 97) {
      const PaletteRgb& a = from[fjord.pixels[i]];
      const PaletteRgb& b = to[there.pixels[i]];
      if (from[fjord.pixels[i]] == to[fjord.pixels[i]]) {
        ASSERT_EQ(there.pixels[i], fjord.pixels[i]) << i;
      } else {
        for (size_t c = 0; c < 3; c++) ASSERT_LT(std::abs(a[c] - b[c]), 96) << i;
      }
    }
  }
}

// Every level's terrain reads back as its land was made: heights, surface
// kinds, the cells' textures, the backdrop and the animated textures (the
// multi-frame ones); the last level is flat at 2.0, of the deadly kind.
TEST_F(SampleWorldTest, EveryLevelsTerrainReadsBack) {
  ScopedChdir in(dir.path);
  for (int32_t level = 0; level < kLevelCount; level++) {
    SCOPED_TRACE(level);
    loadedLevel = -1;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(loadTerrain(level), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const SampleTerrain t = sampleTerrain(level);
    const int32_t set = level / 3 * 3;
    const std::vector<RasterModel>& textures = setTerrainTextures(set);
    int32_t kinds[4] = {0, 0, 0, 0};
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) {
        const WorldCell& cell = worldGrid[z][x];
        ASSERT_EQ(cell.height, level == kLastLevel ? 2.0f : t.heights[z][x]);
        ASSERT_EQ(cellSurfaceKind(&cell), level == kLastLevel ? 3u : t.kinds[z][x]);
        kinds[cellSurfaceKind(&cell)]++;
        if (level == kLastLevel) continue;
        ASSERT_LT(t.textures[z][x], textures.size());
        ASSERT_EQ(cell.texture, terrainTextures[t.textures[z][x]]);
        ASSERT_NE(cell.texture, nullptr);
      }
    for (KvTexture* b : extraTextures) EXPECT_NE(b, nullptr);
    int32_t animated = 0;
    for (const RasterModel& r : textures) animated += r.height > kTextureSide;
    EXPECT_EQ(animatedTextureCount, animated) << "water and lava flow";
    // Each set has land and its own water or lava; the last level is all
    // of the deadly kind.
    if (level == kLastLevel) {
      EXPECT_EQ(kinds[3], 64 * 64);
    } else {
      EXPECT_GT(kinds[0], 2000);
      EXPECT_GT(kinds[1] + kinds[3], 60);
    }
    EXPECT_EQ(kinds[3] > 0 && level != kLastLevel, set == 12) << "lava only on the volcanoes";
  }
}

// The backdrops join: every piece's left and right columns are the same as
// every other piece's of its row, and the rows meet where they touch.
TEST(SampleWorldLayout, EveryBackdropJoinsUpAroundThePanorama) {
  for (int32_t set : kSampleSets) {
    SCOPED_TRACE(set);
    const std::vector<RasterModel>& b = setBackdropTextures(set);
    ASSERT_EQ(b.size(), 8u);
    auto texel = [&](int32_t piece, int32_t x, int32_t y) {
      return b[size_t(piece)].pixels[size_t(y) * 128 + size_t(x)];
    };
    const auto& palette = setPalette(set);
    // Colours within a few steps of a ramp count as joined: noise may
    // differ by a shade across a seam, a feature may not.
    auto near = [&](uint8_t a, uint8_t c) {
      for (size_t k = 0; k < 3; k++)
        if (std::abs(palette[a][k] - palette[c][k]) > 40) return false;
      return true;
    };
    int32_t seams = 0, joined = 0;
    for (int32_t row = 0; row < 2; row++)
      for (int32_t p = 0; p < 4; p++)
        for (int32_t q = 0; q < 4; q++)
          for (int32_t y = 0; y < 128; y++) {
            // Side by side: one piece's right edge meets another's right
            // edge turned, or its left edge.
            seams += 2;
            joined += near(texel(4 * row + p, 127, y), texel(4 * row + q, 127, y));
            joined += near(texel(4 * row + p, 0, y), texel(4 * row + q, 0, y));
          }
    // The horizon pieces' top rows meet the sky pieces' bottom rows.
    for (int32_t p = 0; p < 4; p++)
      for (int32_t x = 0; x < 128; x++) {
        seams++;
        joined += near(texel(p, x, 0), texel(4 + p, x, 0));
      }
    EXPECT_GT(joined, seams * 97 / 100) << joined << " of " << seams;
  }
}

// The content words' families in each level's description, read back by
// the reader with nothing reported, every city's routes reaching every
// node, and everything on the ground it belongs on.
TEST_F(SampleWorldTest, EveryLevelIsDescribedOnItsLandAtEveryDifficulty) {
  ScopedChdir in(dir.path);
  auto kindAt = [](double x, double z) {
    return cellSurfaceKind(worldCellAt(int32_t(x) & 63, int32_t(z) & 63));
  };
  for (int32_t level = 0; level < kLevelCount; level++) {
    loadedLevel = -1;
    ASSERT_EQ(loadTerrain(level), 1);
    const uint32_t ground = level == kLastLevel ? 3u : 0u;
    const SampleLand& land = sampleLand(level);
    for (int32_t d = 0; d < kDifficultyCount; d++) {
      SCOPED_TRACE(std::to_string(level) + " at " + std::to_string(d));
      installLevelHooks();
      // The last description's collectables go back to the pool.
      for (StubRecord& r : stubRows[kPoolCollectable]) r.object.state = 0;
      difficulty = d;
      const LevelText expected = sampleLevelText(level, d);
      EXPECT_EQ(levelTextFault(expected), "");
      ::testing::internal::CaptureStderr();
      ASSERT_EQ(readLevelDescription(level), 1);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing over the reader's room";

      ASSERT_EQ(tribeCount, int32_t(land.villages.size()));
      int32_t humans = 0;
      for (const TribeText& t : expected.tribes) humans += t.ratioA + t.ratioB;
      EXPECT_EQ(humansTotal, humans);
      EXPECT_LE(minSave, humansTotal);
      EXPECT_EQ(level == kLastLevel, humansTotal == 0);
      for (int32_t c = 0; c < tribeCount; c++) {
        const City& city = cities[c];
        ASSERT_EQ(city.nodeCount, expected.cities[size_t(c)].nodes.size());
        for (uint32_t n = 0; n < city.nodeCount; n++) {
          EXPECT_EQ(kindAt(city.nodes[n].position.x, city.nodes[n].position.z), 0u)
              << "roads on land";
          for (uint32_t k = 0; k < city.nodeCount; k++)
            ASSERT_LT(city.nodes[n].hops[k], kHopsUnreachable)
                << "city " << c << ": " << n << " to " << k;
        }
        ASSERT_NE(tribes[c].beacon, nullptr);
        const KvV3d beacon = objectPosition(tribes[c].beacon);
        EXPECT_EQ(kindAt(beacon.x, beacon.z), 0u);
      }
      ASSERT_EQ(levelLog.buildings.size(), expected.buildings.size());
      for (const FilledBuilding& b : levelLog.buildings) {
        // Oil rigs stand in the water, rope and bridges span it; the rest
        // stand on the ground.
        const uint32_t kind = kindAt(b.x, b.z);
        if (b.type.compare(0, 3, "rig") == 0) {
          EXPECT_EQ(kind, 1u) << b.type;
        } else if (b.type != "rope" && b.type != "bridge") {
          EXPECT_EQ(kind, ground) << b.type << " at " << b.x << "," << b.z;
        }
      }
      ASSERT_GE(startPositionCount, 8);
      for (int32_t s = 0; s < startPositionCount; s++)
        EXPECT_EQ(kindAt(startPositions[s].x, startPositions[s].z), ground) << "start " << s;
      for (const PlacedSpider& s : levelLog.spiders) EXPECT_EQ(kindAt(s.x, s.z), 0u);
      for (const auto& [creature, goal] : levelLog.goals) EXPECT_EQ(kindAt(goal.x, goal.z), 0u);
      for (const auto& [record, path] : levelLog.paths) {
        if (record->typeCode != kTypeRaft) continue;
        for (uint32_t k = 0; k < path.count; k++)
          EXPECT_EQ(kindAt(path.points[k].x, path.points[k].z), 1u) << "a raft's point " << k;
      }
      EXPECT_EQ(secretAreaCount, int32_t(expected.secretAreas.size()));
      EXPECT_EQ(levelLog.waterfalls.size(), level == 5 ? 8u : 0u);
    }
  }
}

// What each content word calls for is in the description: the families'
// blocks, the flyers of the level's variants, its boss, its world set's
// buildings and its special ones.
TEST(SampleWorldLayout, EveryDescriptionHasWhatItsContentWordsCallFor) {
  auto typeIs = [](const char* prefix) {
    return [prefix](const BuildingText& b) {
      return b.type.compare(0, std::strlen(prefix), prefix) == 0;
    };
  };
  for (int32_t level = 0; level < kLevelCount; level++)
    for (int32_t d = 0; d < kDifficultyCount; d++) {
      SCOPED_TRACE(std::to_string(level) + " at " + std::to_string(d));
      const LevelText l = sampleLevelText(level, d);
      const uint32_t* words = levelTable[level].content;
      auto bit = [&](int32_t word, int32_t b) { return ((words[word] >> b) & 1u) != 0; };
      auto any = [&](auto test) {
        return std::any_of(l.buildings.begin(), l.buildings.end(), test);
      };
      EXPECT_EQ(!l.spiderPacks.empty(), bit(0, 24));
      EXPECT_EQ(!l.lizards.empty(), bit(0, 19));
      EXPECT_EQ(!l.rafts.empty(), bit(0, 21));
      EXPECT_EQ(!l.waterfalls.empty(), bit(0, 31));
      EXPECT_EQ(!l.factoryShips.empty(), bit(1, 0));
      EXPECT_EQ(l.lightning > 0, bit(1, 1));
      EXPECT_EQ(!l.vehicles.empty(), bit(1, 2));
      EXPECT_EQ(!l.mammoths.empty(), bit(1, 10));
      EXPECT_EQ(!l.yetis.empty(), bit(1, 11));
      EXPECT_EQ(!l.scorpions.empty(), bit(1, 12));
      EXPECT_EQ(!l.triceratops.empty(), bit(1, 24));
      EXPECT_EQ(any(typeIs("bridge")), bit(0, 2));
      EXPECT_EQ(any(typeIs("volcano")), bit(0, 3));
      EXPECT_EQ(any(typeIs("hoop")) || any(typeIs("m7hoop")), bit(0, 4));
      EXPECT_EQ(any(typeIs("turret")), bit(0, 26));
      EXPECT_EQ(any(typeIs("rig")), bit(1, 18));
      EXPECT_EQ(any(typeIs("bascent")), bit(1, 9));
      EXPECT_EQ(any(typeIs("m7")), bit(1, 19));
      const char* const sets[6] = {"m1", "m2", "m3", "m4", "m5", "m6"};
      for (int32_t s = 0; s < 6; s++) EXPECT_EQ(any(typeIs(sets[s])), bit(1, 3 + s)) << sets[s];
      EXPECT_EQ(any(typeIs("rope")), bit(1, 4) || bit(1, 7)) << "rope bridges in worlds 2 and 5";
      // The flyers of the variants the level loads.
      const std::pair<const char*, std::pair<int32_t, int32_t>> birds[] = {
          {"pter", {0, 0}},  {"wasp", {0, 1}},   {"bat", {1, 20}},
          {"mosq", {1, 14}}, {"eagle", {1, 16}}, {"dragon", {1, 22}}};
      for (const auto& [name, b] : birds)
        if (l.workerType == name) {
          EXPECT_TRUE(bit(b.first, b.second)) << name;
        }
      const std::pair<const char*, std::pair<int32_t, int32_t>> soldiers[] = {
          {"pter", {0, 22}},  {"wasp", {0, 25}},   {"bat", {1, 21}},    {"mosq", {1, 15}},
          {"eagle", {1, 17}}, {"dragon", {1, 23}}, {"fighter", {0, 23}}};
      bool soldierLoaded = false;
      for (const auto& [name, b] : soldiers)
        if (l.soldierType == name) soldierLoaded = bit(b.first, b.second);
      EXPECT_TRUE(soldierLoaded) << l.soldierType;
      int32_t boss = -1;
      for (int32_t b = 0; b < 6; b++)
        if (bit(1, 25 + b)) boss = b;
      EXPECT_EQ(l.bossType, boss < 0 ? std::string("none") : "boss" + std::to_string(boss + 1));
      // The bomb's parts on the ice.
      auto carries = [&](const char* item) {
        for (const CollectableText& c : l.collectables)
          if (c.type == item) return true;
        for (const BuildingText& b : l.buildings)
          for (const CollectableText& c : b.concealed)
            if (c.type == item) return true;
        return false;
      };
      EXPECT_EQ(carries("nukedet"), level == 15);
      EXPECT_EQ(carries("nukepower"), level == 16);
      // Level 1 lays out one of every kind the description names.
      EXPECT_EQ(carries("nuke"), level == 17 || level == 1);
      EXPECT_EQ(carries("bombdet"), level == 1);
    }
}

// What the humans use lies where they look for it. On level 1 (the first of
// the sequence) a turret lies beside the village whose tribe has the most
// fighters, a serum by each village, and each tribe's beacon area (5 units
// about the beacon) holds items the workers gather, every one on dry land;
// the level leaves records of the 40 free for what falls from the sky, comes
// back after a pick-up and lands under a glider. A glider lies by each
// village on the levels that load the human under a glider, and elsewhere
// far from every village, out of the way of humans going home.
TEST(SampleWorldLayout, TheHumansFindWhatTheyUseByTheirVillages) {
  // The kinds a worker passes over.
  const std::set<std::string> notGathered = {"freeze", "atron",  "rtron",
                                             "serum",  "turret", "glider"};
  auto from = [](const CollectableText& c, const SamplePoint& p) {
    return wrappedDistance({c.x, c.z}, p);
  };
  const SampleLand& land = sampleLand(1);
  for (int32_t d = 0; d < kDifficultyCount; d++) {
    SCOPED_TRACE(d);
    const LevelText l = sampleLevelText(1, d);
    ASSERT_EQ(l.tribes.size(), 2u);
    ASSERT_EQ(land.villages.size(), 2u);
    // The first tribe has 2, 2 and 3 fighters, the second 1, 2 and 3: the
    // first is the fighters' village (the first of equals).
    const SamplePoint beacons[2] = {{l.tribes[0].beaconX, l.tribes[0].beaconZ},
                                    {l.tribes[1].beaconX, l.tribes[1].beaconZ}};
    int32_t turrets = 0, serums[2] = {0, 0}, gathered[2] = {0, 0};
    for (const CollectableText& c : l.collectables) {
      SCOPED_TRACE(c.type);
      if (c.type == "turret") {
        turrets++;
        EXPECT_LE(from(c, beacons[0]), 3.0) << "beside the fighters' beacon";
      }
      for (size_t v = 0; v < 2; v++) {
        if (c.type == "serum" && from(c, land.villages[v]) <= 3.5) serums[v]++;
        if (notGathered.count(c.type) || from(c, beacons[v]) >= 5.0) continue;
        gathered[v]++;
        EXPECT_EQ(landKind(land, c.x, c.z), 0) << "a worker gathers nothing off dry land";
      }
    }
    EXPECT_EQ(turrets, 1);
    for (size_t v = 0; v < 2; v++) {
      EXPECT_EQ(serums[v], 1) << "village " << v;
      EXPECT_GE(gathered[v], 10) << "village " << v;
    }
    size_t records = l.tribes.size() + l.collectables.size();
    for (const BuildingText& b : l.buildings) records += b.concealed.size();
    EXPECT_LE(records + 4, size_t(objectPools[kPoolCollectable].count));
  }
  for (int32_t level = 0; level < kLevelCount; level++) {
    const bool glide = ((levelTable[level].content[0] >> 16) & 1u) != 0;
    const std::vector<SamplePoint>& villages = sampleLand(level).villages;
    for (int32_t d = 0; d < kDifficultyCount; d++) {
      SCOPED_TRACE(std::to_string(level) + " at " + std::to_string(d));
      std::vector<int32_t> by(villages.size(), 0);
      for (const CollectableText& c : sampleLevelText(level, d).collectables) {
        if (c.type != "glider") continue;
        for (size_t v = 0; v < villages.size(); v++) {
          if (glide && from(c, villages[v]) <= 6.0) by[v]++;
          if (!glide) {
            EXPECT_GE(from(c, villages[v]), 9.0) << "village " << v;
          }
        }
      }
      if (glide) {
        for (size_t v = 0; v < villages.size(); v++) EXPECT_EQ(by[v], 1) << "village " << v;
      }
    }
  }
}

// Descriptions over the reader's room, or that the families could not
// build, are the writer's faults.
TEST(SampleWorldLayout, TheWriterRefusesWhatTheReaderHasNoRoomFor) {
  const LevelText good = sampleLevelText(14, 2);
  ASSERT_EQ(levelTextFault(good), "");
  struct Case {
    const char* what;
    void (*spoil)(LevelText&);
  };
  const Case cases[] = {
      {"21 cities", [](LevelText& l) { l.cities.resize(21, l.cities[0]); }},
      {"31 nodes", [](LevelText& l) { l.cities[0].nodes.resize(31, l.cities[0].nodes[1]); }},
      {"a link out of the city", [](LevelText& l) { l.cities[0].nodes[0].links[0] = 5; }},
      {"a node without a link", [](LevelText& l) { l.cities[0].nodes.push_back(NodeText{}); }},
      {"a node that reaches the rest but that none reaches",
       [](LevelText& l) {
         l.cities[0].nodes.push_back(NodeText{});
         l.cities[0].nodes.back().links[0] = 0;
       }},
      {"two nodes cut off from the rest",
       [](LevelText& l) {
         std::vector<NodeText>& nodes = l.cities[0].nodes;
         const int32_t n = int32_t(nodes.size());
         nodes.resize(nodes.size() + 2);
         nodes[size_t(n)].links[0] = n + 1;
         nodes[size_t(n) + 1].links[0] = n;
       }},
      {"21 tribes", [](LevelText& l) { l.tribes.resize(21, l.tribes[0]); }},
      {"a tribe without its city", [](LevelText& l) { l.tribes[0].homeCity = 9; }},
      {"46 humans", [](LevelText& l) { l.tribes[0].ratioA = 40; }},
      {"minsave over the humans", [](LevelText& l) { l.minSave = 100; }},
      {"3 rafts",
       [](LevelText& l) {
         l.rafts.resize(3, PathText{true, {PathPointText{}}});
       }},
      {"5 factory ships", [](LevelText& l) { l.factoryShips.resize(5, l.factoryShips[0]); }},
      {"31 path points",
       [](LevelText& l) { l.factoryShips[0].path.points.resize(31, PathPointText{}); }},
      {"111 buildings", [](LevelText& l) { l.buildings.resize(111, l.buildings[0]); }},
      {"6 spider packs",
       [](LevelText& l) {
         l.spiderPacks.resize(6, SpiderPackText{"normal", 10, {true, {PathPointText{}}}, {}});
       }},
      {"19 spiders",
       [](LevelText& l) {
         l.spiderPacks = {SpiderPackText{"normal", 10, {true, {PathPointText{}}}, {}}};
         l.spiderPacks[0].spiders.resize(19, {1.0, 1.0});
       }},
      {"11 scorpions", [](LevelText& l) { l.scorpions.resize(11, l.scorpions[0]); }},
      {"6 vehicles",
       [](LevelText& l) {
         l.vehicles.resize(6, {1.0, 1.0});
       }},
      {"65 secret areas",
       [](LevelText& l) {
         l.secretAreas.resize(65, {1, 1, 2, 2});
       }},
      {"a secret area past the edge",
       [](LevelText& l) {
         l.secretAreas = {{60, 1, 66, 3}};
       }},
      {"no start", [](LevelText& l) { l.starts.clear(); }},
      {"17 starts", [](LevelText& l) { l.starts.resize(17, l.starts[0]); }},
      {"11 waterfall cells",
       [](LevelText& l) {
         l.waterfalls = {WaterfallText{std::vector<std::pair<int32_t, int32_t>>(11)}};
       }},
      {"41 collectables", [](LevelText& l) { l.collectables.resize(41, l.collectables[0]); }},
      {"concealed humans as many as the humans",
       [](LevelText& l) {
         for (BuildingText& b : l.buildings)
           if (b.type == "bascent") b.concealedHumans = 100;
       }},
      {"a line of 128 characters", [](LevelText& l) { l.workerType = std::string(120, 'w'); }},
  };
  for (const Case& c : cases) {
    LevelText l = good;
    c.spoil(l);
    EXPECT_NE(levelTextFault(l), "") << c.what;
  }
  // Links given one way only still route while another way round leads
  // back: a ring walked one way.
  LevelText ring = good;
  ring.cities[0].nodes.assign(4, NodeText{});
  for (int32_t n = 0; n < 4; n++) ring.cities[0].nodes[size_t(n)].links[0] = (n + 1) % 4;
  EXPECT_EQ(levelTextFault(ring), "");
}

// The start angle that faces from one point to another: the start of play
// faces along (sin a, 0, cos a); across the world's seam the short way.
TEST(SampleWorldLayout, AStartFacesTheWayItsAngleSays) {
  struct Case {
    double fromX, fromZ, toX, toZ, angle;
  };
  const Case cases[] = {
      {10, 10, 10, 14, 0},  {10, 10, 14, 10, 90}, {10, 10, 10, 6, 180}, {10, 10, 6, 10, 270},
      {10, 10, 13, 13, 45}, {63, 5, 1, 5, 90},    {5, 1, 5, 62, 180},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(headingTowards(c.fromX, c.fromZ, c.toX, c.toZ), c.angle, 1e-9)
        << c.fromX << "," << c.fromZ << " to " << c.toX << "," << c.toZ;
}

TEST_F(SampleWorldTest, EveryBriefingReadsBackAndFitsTheScreen) {
  ScopedChdir in(dir.path);
  ASSERT_EQ(loadLanguage(1), 1);
  for (int32_t level = 0; level < kLevelCount; level++) {
    SCOPED_TRACE(level);
    char lines[kBriefingLines][kBriefingLineBytes + 1];
    ASSERT_EQ(readBriefingLines(level, lines), 1);
    const std::vector<std::string> expected = sampleBriefing(level);
    ASSERT_EQ(expected.size(), size_t(kBriefingLines));
    for (int32_t i = 0; i < kBriefingLines; i++) {
      EXPECT_EQ(lines[i], expected[size_t(i)]);
      // 40 cells of the font across the screen.
      EXPECT_LE(expected[size_t(i)].size(), 36u) << expected[size_t(i)];
    }
    EXPECT_NE(expected[0], "") << "a title";
    if (level > 0) {
      EXPECT_NE(expected[0], sampleBriefing(level - 1)[0]) << "its own";
    }
  }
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

// The display's pictures at the sizes its panels and elements take them
// (doubled on the larger screen): the top strip's and the radar's and
// gauges' four stacked forms, cells of equal width for the digits and the
// score font, and only colours the game sets (or the key), so that they
// look the same on every desktop.
TEST(SampleWorldLayout, TheDisplaysPicturesFitItsPanelsAndElements) {
  const std::pair<int32_t, int32_t> sizes[19] = {
      {320, 196}, {110, 324}, {125, 324}, {234, 64}, {221, 34}, {480, 52}, {55, 8},
      {22, 14},   {63, 7},    {63, 7},    {63, 7},   {32, 64},  {54, 12},  {35, 32},
      {110, 10},  {5, 6},     {136, 9},   {55, 8},   {18, 9},
  };
  for (int32_t scale = 1; scale <= 2; scale++) {
    auto hud = hudPictures(scale);
    ASSERT_EQ(hud.size(), 19u);
    for (size_t i = 0; i < hud.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(hud[i].width, sizes[i].first * scale);
      EXPECT_EQ(hud[i].height, sizes[i].second * scale);
      for (uint8_t p : hud[i].pixels) ASSERT_TRUE(p == 0 || (p >= 10 && p <= 245)) << int(p);
    }
    // Two digits fill the ten pixels the display leaves a number.
    EXPECT_EQ(hud[6].width / 11, 5 * scale);
    EXPECT_EQ(hud[14].width / 10, 11 * scale) << "the score's digits are 11 apart";
    // The radar's disc lies inside its panel's form, around (54, 37).
    EXPECT_NE(hud[1].at(54 * scale, 37 * scale), hud[1].at(2 * scale, 40 * scale));
  }
}

// The map screen's two files: the language's with its palette, the title
// of each height and its four legends at the sizes the screen places them,
// and the working directory's with a map of each level below the last at
// both heights, its colours those the game sets.
TEST_F(SampleWorldTest, TheMapFilesHoldTheTitlesTheLegendsAndEveryLevelsMap) {
  const std::vector<uint8_t> titles = fileBytes(dir / (std::string("english/") + kMapFile));
  KvMemoryBlock block{titles.data(), uint32_t(titles.size())};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  uint8_t palette[kPaletteBytes];
  ASSERT_EQ(readPaletteChunk(s, palette), 1);
  KvCloseStream(s, nullptr);
  const std::vector<std::pair<uint32_t, uint32_t>> legends[2] = {
      {{7, 11}, {6, 11}, {7, 10}, {6, 10}}, {{14, 22}, {13, 22}, {14, 21}, {13, 21}}};
  for (int32_t scale = 1; scale <= 2; scale++) {
    const uint32_t section = scale == 1 ? kPicturesLowSection : kPicturesHighSection;
    const auto title = pictures(titles, section);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0], std::make_pair(320u * scale, 200u * scale));
    EXPECT_EQ(pictures(titles, section + 1), legends[scale - 1]);
  }
  const std::vector<uint8_t> maps = fileBytes(dir / kMapFile);
  for (int32_t level = 0; level < kLevelCount; level++) {
    SCOPED_TRACE(level);
    const size_t expected = level < kLastLevel ? 1 : 0;
    const auto small = pictures(maps, kPicturesLowSection + uint32_t(level));
    const auto large = pictures(maps, kPicturesHighSection + uint32_t(level));
    ASSERT_EQ(small.size(), expected);
    ASSERT_EQ(large.size(), expected);
    if (!expected) continue;
    EXPECT_EQ(small[0], std::make_pair(212u, 175u));
    EXPECT_EQ(large[0], std::make_pair(424u, 350u));
  }
  // The fjord's map tells its water from its land, in colours the game sets.
  const ScreenPicture fjord = levelMap(0, 212, 175);
  const SampleLand& land = sampleLand(0);
  std::map<uint8_t, int32_t> water, dry;
  for (int32_t v = 0; v < 175; v++)
    for (int32_t u = 0; u < 212; u++) {
      const uint8_t p = fjord.pixels[size_t(v) * 212 + size_t(u)];
      ASSERT_TRUE(p >= 10 && p <= 245) << u << "," << v;
      const double x = (u + 0.5) * 64.0 / 212, z = (v + 0.5) * 64.0 / 175;
      (landKind(land, x, z) == 1 ? water : dry)[p]++;
    }
  auto most = [](const std::map<uint8_t, int32_t>& m) {
    return std::max_element(m.begin(), m.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  };
  ASSERT_FALSE(water.empty());
  ASSERT_FALSE(dry.empty());
  EXPECT_NE(most(water), most(dry));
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
  EXPECT_EQ(KvGetPolygonTexture(tagged(loaded[kGeometryBuildings][3].clumps[0], 100)),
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
  EXPECT_EQ(startPositionCount, int32_t(sampleLevelText(0, difficulty).starts.size()));
}

TEST_F(SampleWorldTest, TheSampleWorldIsTheSameBytesEveryRun) {
  std::string error;
  const std::vector<SampleFile> first = sampleWorldFiles(error);
  ASSERT_FALSE(first.empty()) << error;
  // Made again from nothing, not from what the first run kept.
  forgetSampleWorld();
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
