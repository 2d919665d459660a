// The humans' part of the geometry file: four groups behind five markers,
// counted and loaded by their content bits and unloaded again; the sample
// world's models as the loader reads them; the far box built from the
// standing frames; and the drawing of a human at each level of detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "actors/human.h"
#include "actors/humanmotion.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "tools/chunkwriter.h"
#include "tools/modelwriter.h"
#include "tools/samplemodels.h"
#include "world/datafile.h"
#include "world/leveltable.h"

namespace {

constexpr uint32_t kAllHumanBits =
    kHumanContentModel | kHumanContentGlider | kHumanContentBitten | kHumanContentEncased;

// Only the human loader runs: the counts are its own.
void onlyTheHumansLoader() {
  for (int32_t f = 0; f < kGeometryFamilyCount; f++)
    if (f != kGeometryHuman) registerGeometryLoader(f, nullptr);
}

// Where the lizard's part begins: the stream after its marker.
int64_t lizardStart = -1;
int32_t lizardProbe(const uint32_t[2], int32_t pass) {
  if (pass == 1 && stepOverGeometryMarker()) tellDataStream(dataStream, &lizardStart);
  return 1;
}

class HumanAssetsTest : public SamplePlayerTest {
 protected:
  void TearDown() override {
    registerGeometryLoader(kGeometryLizard, nullptr);
    SamplePlayerTest::TearDown();
  }
  static HumanObject& human(int32_t i) { return humans[i]; }
};

TEST_F(HumanAssetsTest, EachGroupCountsItsStepsTheHumanTwo) {
  onlyTheHumansLoader();
  struct Case {
    uint32_t bits;
    int32_t steps;
  } cases[] = {
      {kHumanContentModel, 2},
      {kHumanContentGlider, 1},
      {kHumanContentBitten, 1},
      {kHumanContentEncased, 1},
      {kAllHumanBits, 5},
      {levelTable[12].content[0], 4},
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bits);
    for (int32_t pass : {0, 1}) {
      loadingProgress = LoadingBar{};
      const uint32_t wanted[2] = {c.bits, 0};
      loadGeometry(wanted, pass);
      EXPECT_EQ(loadingProgress.count, c.steps) << "pass " << pass;
    }
    // Kept groups count nothing.
    loadingProgress = LoadingBar{};
    const uint32_t wanted[2] = {c.bits, 0};
    loadGeometry(wanted, 1);
    EXPECT_EQ(loadingProgress.count, 0);
    const uint32_t none[2] = {0, 0};
    loadGeometry(none, 1);
    EXPECT_EQ(loadedContent[0] & kAllHumanBits, 0u);
  }
}

TEST_F(HumanAssetsTest, TheNextFamilyFindsItsPartWhateverTheHumansLoad) {
  const std::vector<size_t> markers = geometryMarkerOffsets(fileBytes(kGeometryFile));
  const size_t lizard = size_t(geometryMarkersBefore(kGeometryLizard));
  ASSERT_LT(lizard, markers.size());
  EXPECT_EQ(geometryMarkersBefore(kGeometryLizard) - geometryMarkersBefore(kGeometryHuman), 5)
      << "the humans' five markers";
  const int64_t expected = int64_t(markers[lizard] + 8);
  registerGeometryLoader(kGeometryLizard, lizardProbe);
  const uint32_t sets[] = {kHumanContentModel, kHumanContentBitten | kHumanContentEncased,
                           kAllHumanBits, kHumanContentGlider, 0u};
  for (uint32_t bits : sets) {
    SCOPED_TRACE(testing::Message() << std::hex << bits);
    lizardStart = -1;
    const uint32_t wanted[2] = {bits, 0};
    loadGeometry(wanted, 1);
    EXPECT_EQ(lizardStart, expected);
    EXPECT_EQ(loadedContent[0] & kAllHumanBits, bits);
  }
}

TEST_F(HumanAssetsTest, TheSampleWorldsHumanPartIsWhatTheLoaderReads) {
  // The skin stays in the texture dictionary once read, and the engine
  // keeps a few records after its first models: one load first.
  const uint32_t wanted[2] = {kAllHumanBits, 0};
  const uint32_t none[2] = {0, 0};
  loadGeometry(wanted, 1);
  loadGeometry(none, 1);
  const uint32_t before = KvCountPoolRecords();
  loadGeometry(wanted, 1);
  const HumanShared& s = humanShared;
  // The human: 120 vertices, polygons tagged 100..430 in the four lists.
  ASSERT_NE(s.humanModel[0], nullptr);
  EXPECT_EQ(s.humanModel[1], s.humanModel[0]);
  EXPECT_EQ(s.humanModel[2], s.farBox);
  EXPECT_EQ(KvGetClumpNumVertices(s.humanModel[0]), kHumanVertices);
  EXPECT_EQ(KvGetClumpFlags(s.humanModel[0]), 0u);
  std::set<int32_t> tags;
  int32_t listed = 0;
  for (int32_t l = 0; l < kHumanPartLists; l++)
    for (KvPolygon* p : s.partLists[l]) {
      if (!p) continue;
      listed++;
      const int32_t tag = KvGetPolygonTag(p);
      tags.insert(tag);
      EXPECT_EQ(tag / 100, l + 1) << tag;
    }
  EXPECT_EQ(listed, KvGetClumpNumPolygons(s.humanModel[0])) << "every polygon is in a list";
  EXPECT_EQ(*tags.begin(), 100);
  EXPECT_EQ(*tags.rbegin() / 10, 43);
  EXPECT_EQ(s.humanShape.frames, uint32_t(kHumanFrames));
  EXPECT_EQ(s.humanShape.vertices, uint32_t(kHumanVertices));
  ASSERT_NE(s.skin, nullptr);
  EXPECT_EQ(s.skin->frameCount, 3) << "a skin for each kind";
  // The bitten human: 12 vertices, 4 frames.
  ASSERT_NE(s.bittenModel[0], nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(s.bittenModel[0]), kBittenVertices);
  EXPECT_EQ(s.bittenShape.frames, uint32_t(kBittenFrames));
  EXPECT_EQ(s.bittenShape.vertices, uint32_t(kBittenVertices));
  // The glider and the encased human; half the encased one's polygons in
  // its list.
  ASSERT_NE(s.gliderModel[0], nullptr);
  EXPECT_GE(KvGetClumpNumPolygons(s.gliderModel[0]), 2);
  ASSERT_NE(s.encasedModel[0], nullptr);
  const int32_t polygons = KvGetClumpNumPolygons(s.encasedModel[0]);
  EXPECT_GE(polygons, 2);
  int32_t picked = 0;
  for (KvPolygon* p : s.encasedPartList)
    if (p) {
      picked++;
      EXPECT_EQ(KvGetPolygonClump(p), s.encasedModel[0]);
    }
  EXPECT_GT(picked, 0);
  EXPECT_LT(picked, polygons);
  // Gone with the unloading.
  loadGeometry(none, 1);
  EXPECT_EQ(s.humanModel[0], nullptr);
  EXPECT_EQ(s.farBox, nullptr);
  EXPECT_EQ(s.encasedPartList[0], nullptr);
  EXPECT_EQ(s.humanShape.frames, 0u);
  EXPECT_EQ(KvCountPoolRecords(), before) << "nothing is left of the models";
}

// ---------------------------------------------------------------------------
// The far box, from a human part of our own
// ---------------------------------------------------------------------------

// A model of four vertices, (-0.1, 0, -0.05) to (0.1, 0.2, 0.05), and a table
// of frames whose standing frames 86..89 span x -0.3..0.25, y 0..0.4,
// z -0.1..0.15 and whose other frames span far more (vertex 2 at x -1 - f /
// 100 in frame f).
std::vector<uint8_t> smallHumanPart(uint32_t frames) {
  ChunkWriter w;
  auto marker = [&] {
    w.begin(sectionTag(kChunkMarker));
    w.end();
  };
  marker();
  ClumpModel m;
  m.root.vertices.resize(4);
  const float corners[4][3] = {
      {-0.1f, 0, -0.05f}, {0.1f, 0, 0.05f}, {0.1f, 0.2f, 0.05f}, {-0.1f, 0.2f, -0.05f}};
  for (int32_t i = 0; i < 4; i++)
    std::copy(corners[i], corners[i] + 3, m.root.vertices[size_t(i)].position);
  m.root.polygonFlags = 16;
  PolygonModel p;
  p.indices = {1, 2, 3, 4};
  p.tag = 210;
  m.root.polygons.push_back(p);
  writeClum(w, m);
  w.begin(sectionTag(kChunkTable));
  w.word(frames);
  w.word(4);
  for (uint32_t f = 0; f < frames; f++) {
    const bool standing = f >= 86 && f <= 89;
    for (int32_t v = 0; v < 4; v++) {
      float q[3] = {5.0f, 5.0f, 5.0f};
      if (standing) {
        q[0] = v == 0 && f == 87 ? -0.3f : (v == 1 && f == 89 ? 0.25f : 0.0f);
        q[1] = v == 2 && f == 86 ? 0.4f : 0.0f;
        q[2] = v == 3 && f == 88 ? 0.15f : (v == 0 && f == 86 ? -0.1f : 0.0f);
      } else if (v == 1) {
        q[0] = float(-1.0 - 0.01 * f);  // tells the frames apart
        q[1] = q[2] = -5.0f;
      }
      for (float c : q) w.real(c);
    }
  }
  w.end();
  for (int32_t k = 0; k < 4; k++) marker();
  return w.bytes;
}

void loadHumanPart(const std::vector<uint8_t>& bytes) {
  KvMemoryBlock block{bytes.data(), uint32_t(bytes.size())};
  dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  ASSERT_NE(dataStream, nullptr);
  const uint32_t wanted[2] = {kHumanContentModel, 0};
  loadHumanAssets(wanted, 1);
  closeDataFile();
}

TEST_F(HumanAssetsTest, TheFarBoxSpansTheStandingFramesWithFourTexturedSides) {
  loadHumanPart(smallHumanPart(90));
  KvClump* box = humanShared.farBox;
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(KvGetClumpNumVertices(box), 10);
  struct Corner {
    float x, y, z, u, v;
  } corners[8] = {
      {-0.3f, 0, -0.1f, 0, 1},       {-0.3f, 0, 0.15f, 0, 1},       {-0.3f, 0.4f, -0.1f, 0, 0},
      {-0.3f, 0.4f, 0.15f, 0, 0},    {0.25f, 0, -0.1f, 0.5f, 1},    {0.25f, 0, 0.15f, 0.5f, 1},
      {0.25f, 0.4f, -0.1f, 0.5f, 0}, {0.25f, 0.4f, 0.15f, 0.5f, 0},
  };
  for (int32_t i = 0; i < 8; i++) {
    SCOPED_TRACE(i + 1);
    const auto* v = reinterpret_cast<const KvVertex*>(KvGetVertexPositionPointer(box, i + 1));
    EXPECT_FLOAT_EQ(v->position.x, corners[i].x);
    EXPECT_FLOAT_EQ(v->position.y, corners[i].y);
    EXPECT_FLOAT_EQ(v->position.z, corners[i].z);
    ASSERT_TRUE(v->flags & kKvVertexHasUv);
    // The engine keeps coordinates half a texel inside the texture's edge.
    EXPECT_NEAR(v->u / 65536.0, corners[i].u, 1.0 / 256);
    EXPECT_NEAR(v->v / 65536.0, corners[i].v, 1.0 / 256);
  }
  // The two bare corners of the model's own box, in no polygon.
  KvV3d lo{}, hi{};
  KvGetVertexPosition(box, 9, &lo);
  KvGetVertexPosition(box, 10, &hi);
  EXPECT_FLOAT_EQ(lo.x, -0.1f);
  EXPECT_FLOAT_EQ(lo.z, -0.05f);
  EXPECT_FLOAT_EQ(hi.y, 0.2f);
  EXPECT_FLOAT_EQ(hi.z, 0.05f);
  // Four sides, no top or bottom.
  ASSERT_EQ(KvGetClumpNumPolygons(box), 4);
  const int32_t quads[4][4] = {{1, 3, 7, 5}, {4, 2, 6, 8}, {3, 1, 2, 4}, {8, 6, 5, 7}};
  for (int32_t q = 0; q < 4; q++) {
    int32_t indices[4] = {};
    ASSERT_EQ(KvGetPolygonVertexIndices(KvGetClumpPolygon(box, q + 1), indices), 4);
    for (int32_t k = 0; k < 4; k++) EXPECT_EQ(indices[k], quads[q][k]) << q;
  }
  EXPECT_EQ(humanShared.humanModel[2], box);
  EXPECT_EQ(humanShared.partLists[1][0], KvGetClumpPolygon(humanShared.humanModel[0], 1));
}

TEST_F(HumanAssetsTest, ATableWithoutTheStandingFramesGivesTheModelsOwnBox) {
  loadHumanPart(smallHumanPart(40));
  ASSERT_EQ(humanShared.humanShape.frames, 40u);
  KvClump* box = humanShared.farBox;
  ASSERT_NE(box, nullptr);
  KvV3d first{}, last{};
  KvGetVertexPosition(box, 1, &first);
  KvGetVertexPosition(box, 8, &last);
  EXPECT_FLOAT_EQ(first.x, -0.1f);
  EXPECT_FLOAT_EQ(first.y, 0.0f);
  EXPECT_FLOAT_EQ(first.z, -0.05f);
  EXPECT_FLOAT_EQ(last.x, 0.1f);
  EXPECT_FLOAT_EQ(last.y, 0.2f);
  EXPECT_FLOAT_EQ(last.z, 0.05f);
}

// The frame drawn is one the table has, of the vertices it gives; any other
// copies nothing.
TEST_F(HumanAssetsTest, TheDrawCopiesOnlyFramesTheTableHas) {
  loadHumanPart(smallHumanPart(40));
  HumanObject& h = human(0);
  GameObject* o = &h.object;
  setHumanState(o, kHumanIdle);
  KvClump* model = humanShared.humanModel[0];
  struct Case {
    uint32_t frame;
    float x;  // vertex 2's x after the draw
  } cases[] = {{3, -1.03f}, {39, -1.39f}, {40, -1.39f}, {200, -1.39f}, {0xFFFFFFFF, -1.39f}};
  KvV3d v{};
  KvGetVertexPosition(model, 2, &v);
  EXPECT_FLOAT_EQ(v.x, 0.1f) << "as read";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    h.animFrame = c.frame;
    o->lod = 0;
    EXPECT_EQ(humanPreRender(o, 0), 1);
    KvGetVertexPosition(model, 2, &v);
    EXPECT_FLOAT_EQ(v.x, c.x) << "frames past the table copy nothing";
  }
  // A human on a raft is drawn by the raft only.
  setHumanState(o, kHumanOnRaft);
  EXPECT_EQ(humanPreRender(o, 0), 0);
  EXPECT_EQ(humanPreRender(o, 1), 1);
}

}  // namespace
