// The player's part of the geometry file: its three groups behind their
// markers, counted and loaded by the content bits and unloaded again, the
// models as the family needs them, the voice-overs of the language, and
// the stream left where the next family's part begins.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "tools/samplemodels.h"
#include "world/datafile.h"
#include "world/leveltable.h"

namespace {

using PlayerAssetsTest = SamplePlayerTest;

constexpr uint32_t kModels = kPlayerContentAir | kPlayerContentGround;
constexpr uint32_t kVoices = kPlayerContentVoiceA | kPlayerContentVoiceB | kPlayerContentVoiceC;

// Where the raft's part begins: the stream after its marker, as the raft's
// loader finds it.
int64_t raftStart = -1;
int32_t raftProbe(const uint32_t[2], int32_t pass) {
  if (pass == 1 && stepOverGeometryMarker()) tellDataStream(dataStream, &raftStart);
  return 1;
}

// The offset after the raft's marker in the file: its markers follow those
// of the seven families before it.
int64_t raftMarkerEnd(const std::vector<uint8_t>& file) {
  const std::vector<size_t> markers = geometryMarkerOffsets(file);
  const size_t raft = size_t(geometryMarkersBefore(kGeometryRaft));
  return raft < markers.size() ? int64_t(markers[raft] + 8) : -1;
}

// The steps counted here are the player's own: the other families' loaders
// are taken out.
void onlyThePlayersLoader() {
  for (int32_t f = 0; f < kGeometryFamilyCount; f++)
    if (f != kGeometryPlayer) registerGeometryLoader(f, nullptr);
}

TEST_F(PlayerAssetsTest, TheCountingPassCountsOneStepForEachGroupToLoad) {
  onlyThePlayersLoader();
  struct Case {
    uint32_t word0;
    int32_t steps;
  } cases[] = {
      {levelTable[0].content[0], 2},  // both model groups, no voices
      {kPlayerContentGround, 1},     {kModels | kVoices, 5}, {kPlayerContentVoiceB, 1}, {0, 0},
  };
  for (const Case& c : cases) {
    loadingProgress = LoadingBar{};
    const uint32_t wanted[2] = {c.word0, 0};
    loadGeometry(wanted, 0);
    EXPECT_EQ(loadingProgress.count, c.steps) << std::hex << c.word0;
    EXPECT_EQ(loadedContent[0], 0u) << "nothing is read on the counting pass";
    EXPECT_EQ(playerShared.airModel[0], nullptr);
  }
}

TEST_F(PlayerAssetsTest, TheModelsLoadAsTheVehicleNeedsThem) {
  onlyThePlayersLoader();
  loadingProgress = LoadingBar{};
  loadGeometry(levelTable[0].content, 1);
  EXPECT_EQ(loadingProgress.count, 2);
  EXPECT_EQ(loadedContent[0] & (kModels | kVoices), kModels);
  const PlayerShared& s = playerShared;

  // Each set names one clump three times.
  for (KvClump* const* set : {s.airModel, s.morphModel, s.groundModel}) {
    ASSERT_NE(set[0], nullptr);
    EXPECT_EQ(set[1], set[0]);
    EXPECT_EQ(set[2], set[0]);
    EXPECT_EQ(KvGetClumpFlags(set[0]), 0u);
  }
  EXPECT_NE(s.airModel[0], s.morphModel[0]);

  // The part lists by tag, and the body material of the polygon tagged 100.
  KvPolygon* body = KvFindPolygonWithTag(s.airModel[0], 100);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(s.bodyMaterial, KvGetPolygonMaterial(body));
  for (int32_t list = 0; list < kPartLists; list++) {
    ASSERT_NE(s.parts[list][0], nullptr) << list;
    for (KvPolygon* polygon : s.parts[list]) {
      if (!polygon) continue;
      EXPECT_EQ(KvGetPolygonTag(polygon) / 100, list + 1);
      EXPECT_EQ(KvGetPolygonClump(polygon), s.airModel[0]);
    }
  }

  // The morph's six key frames of its 134 vertices; the ground form, moved
  // down and forward, stands where the morph starts.
  EXPECT_EQ(KvGetClumpNumVertices(s.morphModel[0]), kMorphVertices);
  EXPECT_EQ(s.morphShape.frames, uint32_t(kMorphKeyFrames));
  EXPECT_EQ(s.morphShape.vertices, uint32_t(kMorphVertices));
  const int32_t groundVertices = KvGetClumpNumVertices(s.groundModel[0]);
  ASSERT_GT(groundVertices, 0);
  ASSERT_LE(groundVertices, kMorphVertices);
  for (int32_t v = 0; v < groundVertices; v++) {
    KvV3d p;
    KvGetVertexPosition(s.groundModel[0], v + 1, &p);
    EXPECT_NEAR(p.x, s.morphTable[3 * v], 1e-5) << v;
    EXPECT_NEAR(p.y, s.morphTable[3 * v + 1], 1e-5) << v;
    EXPECT_NEAR(p.z, s.morphTable[3 * v + 2], 1e-5) << v;
  }

  // The four frames of the tracks, the named texture the ground form wears.
  ASSERT_NE(s.trackTexture, nullptr);
  EXPECT_EQ(s.trackTexture, KvFindNamedTexture("traks"));
  EXPECT_EQ(KvGetTextureNumFrames(s.trackTexture), kTrackFrames);

  // The records drawn with them.
  resetAllObjects();
  EXPECT_EQ(player()->clumps[0], s.groundModel[0]);

  // Not wanted any more: unloaded.
  const uint32_t groundOnly[2] = {kPlayerContentGround, 0};
  loadGeometry(groundOnly, 1);
  EXPECT_EQ(s.airModel[0], nullptr);
  EXPECT_EQ(s.morphModel[0], nullptr);
  EXPECT_EQ(s.bodyMaterial, nullptr);
  EXPECT_EQ(s.parts[0][0], nullptr);
  EXPECT_EQ(s.morphShape.frames, 0u);
  EXPECT_NE(s.groundModel[0], nullptr);
  const uint32_t none[2] = {0, 0};
  loadGeometry(none, 1);
  EXPECT_EQ(s.groundModel[0], nullptr);
  EXPECT_EQ(s.trackTexture, nullptr);
  EXPECT_EQ(loadedContent[0], 0u);
}

TEST_F(PlayerAssetsTest, TheNextFamilyFindsItsPartWhateverThePlayerLoads) {
  const int64_t expected = raftMarkerEnd(fileBytes(kGeometryFile));
  ASSERT_GT(expected, 0);
  registerGeometryLoader(kGeometryRaft, raftProbe);
  const uint32_t sets[][2] = {{0, 0},
                              {kPlayerContentGround, 0},
                              {kPlayerContentAir, 0},
                              {kModels | kVoices, 0},
                              {kVoices, 0}};
  for (int32_t sound : {0, 1}) {
    soundEnabled = uint8_t(sound);
    for (const auto& wanted : sets) {
      raftStart = -1;
      ASSERT_EQ(openDataFile(kGeometryFile), 1);
      runGeometryLoaders(wanted, 1);
      closeDataFile();
      EXPECT_EQ(raftStart, expected) << std::hex << wanted[0] << " sound " << sound;
    }
  }
  soundEnabled = 0;
  registerGeometryLoader(kGeometryRaft, nullptr);
}

TEST_F(PlayerAssetsTest, TheVoiceOversComeFromTheLanguagesChunk) {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  ASSERT_NE(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  soundEnabled = 1;
  const int64_t expected = raftMarkerEnd(fileBytes(kGeometryFile));
  registerGeometryLoader(kGeometryRaft, raftProbe);
  for (int32_t language : {1, 3}) {
    ASSERT_EQ(loadLanguage(language), language);
    struct Case {
      uint32_t bits;
      std::vector<int32_t> slots;
    } cases[] = {
        {kPlayerContentVoiceA, {124, 125}},
        {kPlayerContentVoiceB, {127, 128}},
        {kPlayerContentVoiceC, {126}},
        {kVoices, {124, 125, 126, 127, 128}},
        {kPlayerContentVoiceB | kPlayerContentVoiceC, {126, 127, 128}},
    };
    for (const Case& c : cases) {
      raftStart = -1;
      const uint32_t wanted[2] = {c.bits, 0};
      loadGeometry(wanted, 1);
      std::vector<int32_t> loaded;
      for (int32_t slot = 120; slot < 130; slot++)
        if (isSampleLoaded(slot)) loaded.push_back(slot);
      EXPECT_EQ(loaded, c.slots) << language << " " << std::hex << c.bits;
      EXPECT_EQ(raftStart, expected) << language << " " << std::hex << c.bits;
      EXPECT_EQ(soundSamples[c.slots[0]].volume, volumeToDirectSound(effectsVolume));
      const uint32_t none[2] = {0, 0};
      loadGeometry(none, 1);
      for (int32_t slot : c.slots) EXPECT_FALSE(isSampleLoaded(slot)) << slot;
    }
  }
  registerGeometryLoader(kGeometryRaft, nullptr);
  unloadLanguage();
  closeSound();
  EXPECT_EQ(soundLiveVoices(), 0);
  soundEnabled = 0;
  headlessReset();
}

TEST_F(PlayerAssetsTest, AMorphTableThatDoesNotFitTheMorphIsRefused) {
  // The morph model shorter than its table: the table is refused, the
  // morph drawn as read, and the stream stays in step.
  std::vector<uint8_t> file = fileBytes(kGeometryFile);
  loadGeometry(levelTable[0].content, 1);
  ASSERT_EQ(playerShared.morphShape.frames, uint32_t(kMorphKeyFrames));
  const uint32_t none[2] = {0, 0};
  loadGeometry(none, 1);

  // A table of more key frames than the family keeps.
  const uint32_t tableTag = sectionTag(kChunkTable);
  auto word = [&](size_t i) {
    return uint32_t(file[i]) << 24 | uint32_t(file[i + 1]) << 16 | uint32_t(file[i + 2]) << 8 |
           file[i + 3];
  };
  size_t at = 0;
  bool patched = false;
  while (at + 16 <= file.size() && !patched) {
    if (word(at) == tableTag && word(at + 8) == 6 && word(at + 12) == 134) {
      file[at + 11] = 7;
      patched = true;
    }
    at += 8 + word(at + 4);
  }
  ASSERT_TRUE(patched);
  dir.write(kGeometryFile, std::string(file.begin(), file.end()));
  loadGeometry(levelTable[0].content, 1);
  EXPECT_EQ(playerShared.morphShape.frames, 0u);
  EXPECT_NE(playerShared.morphModel[0], nullptr);
  EXPECT_NE(playerShared.groundModel[0], nullptr) << "the next group is still found";
  place(12.5f, 1.0f, 12.5f, 0.0f, kPlayerMorphToAir);
  EXPECT_EQ(preRenderPlayer(player(), 0), 1);
}

}  // namespace
