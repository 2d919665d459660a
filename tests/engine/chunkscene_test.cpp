// The chunk reader's scenes and lights: round trips, the checks of the
// light setters, and reads that fail part of the way.
#include <cmath>
#include <functional>
#include <vector>

#include "engine/scene.h"
#include "tests/engine/chunk_fixture.h"

namespace {

// Every value here is exact in a float, so the round trip can be compared with EXPECT_EQ. The
// fields checked after the read mostly hold different numbers, so a value read into the wrong
// field shows up.
LightModel pointLight() {
  LightModel l;
  l.type = kKvLightPoint;
  l.state = kKvLightOn;
  l.radius = 2.0f;
  l.modelRadius = 3.0f;
  l.modelRadiusSquared = 9.0f;
  l.rangeSquared = 9216.0f;
  l.cone = 0.5f;
  l.colour[0] = 31.0f;
  l.colour[1] = 15.5f;
  l.colour[2] = 0.0f;
  l.direction[1] = -1.0f;
  l.frame[12] = 4.0f;
  l.frame[13] = 10.0f;
  return l;
}

// Walks the next links and keeps list order; a null list gives an empty vector. The pointers stay
// owned by the scene, so use them only while their lights exist.
std::vector<KvLight*> lightsOf(KvLight* list) {
  std::vector<KvLight*> out;
  for (KvLight* l = list; l; l = l->next) out.push_back(l);
  return out;
}

// References count from 1: material 1 is materials[0], and its texture 1 is "ground". The tags 1,
// 2 and 3 tell the clumps apart after the read, 2 being the child of 1.
SceneModel sceneModel() {
  SceneModel s;
  s.lists.rasters = {patternRaster(kTexture, kTexture, 4)};
  s.lists.textures = {{1, "ground"}};
  MaterialModel textured;
  textured.texture = 1;
  s.lists.materials = {textured};
  LightModel off;
  off.state = kKvLightOff;
  // The frame is stored row by row, four to a row, so frame[9] comes back as m[2][1] and frame[12]
  // as m[3][0].
  off.frame[8] = 0.0f;
  off.frame[9] = -1.0f;
  off.frame[10] = 0.0f;
  s.lights = {off, pointLight()};
  AtomModel tree = squareAtom(1);
  tree.polygons[0].material = 1;
  tree.children = {squareAtom(2)};
  s.clumps = {tree, squareAtom(3)};
  return s;
}

TEST_F(ChunkTest, ASceneComesBackWithItsLightsAndClumps) {
  const uint32_t records = KvCountPoolRecords();
  KvScene* scene = nullptr;
  ASSERT_EQ(readChunk(modelBytes(sceneModel(), writeScen), "SCEN", &scene), 1) << KvGetError();
  ASSERT_NE(scene, nullptr);
  EXPECT_NE(scene, KvGetDefaultScene());
  EXPECT_EQ(kvChunkContext, nullptr);

  // Lights: each on the list its state chooses, with the file's fields.
  const std::vector<KvLight*> on = lightsOf(scene->onLights);
  const std::vector<KvLight*> off = lightsOf(scene->offLights);
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  const KvLight* point = on[0];
  EXPECT_EQ(point->type, kKvLightPoint);
  EXPECT_EQ(point->scene, scene);
  EXPECT_EQ(point->radius, 2.0f);
  EXPECT_EQ(point->modelRangeSquared, 9216.0f);
  EXPECT_EQ(point->cone, 0.5f);
  EXPECT_EQ(point->colour[1], 15.5f);
  EXPECT_EQ(point->modelDirection.y, -1.0f);
  EXPECT_EQ(point->frame.m[3][0], 4.0f);
  EXPECT_EQ(point->frame.m[3][1], 10.0f);
  EXPECT_EQ(off[0]->type, kKvLightDirectional);
  EXPECT_EQ(off[0]->state, kKvLightOff);
  EXPECT_EQ(off[0]->frame.m[2][1], -1.0f);
  // Lights read inside a scene must not join the default scene, as a light read alone does.
  EXPECT_EQ(KvGetDefaultScene()->onLights, nullptr);

  // Clumps: both trees, children included, are in the scene.
  EXPECT_EQ(scene->clumpCount, 3);
  // The queue holds child clumps too, so only those without a parent count as roots. They are
  // sorted by tag, not by queue position: tag 1 goes to slot 0, the other root (tag 3) to slot 1.
  KvClump* roots[2] = {nullptr, nullptr};
  for (int32_t i = 0; i < scene->queueCount; i++) {
    KvClump* clump = scene->queue[i]->clump;
    EXPECT_EQ(KvGetClumpScene(clump), scene);
    if (!clump->parent) roots[KvGetClumpTag(clump) == 1 ? 0 : 1] = clump;
  }
  ASSERT_NE(roots[0], nullptr);
  ASSERT_NE(roots[1], nullptr);
  EXPECT_EQ(KvGetClumpTag(KvGetClumpFirstChild(roots[0])), 2);
  EXPECT_EQ(KvGetClumpSceneLights(roots[1]), point);
  EXPECT_EQ(polygonOf(roots[0], 0)->material->texture, KvFindNamedTexture("ground"));

  // The scene takes its lights and clumps with it; the texture stays.
  EXPECT_EQ(KvDestroyScene(scene), 1);
  EXPECT_EQ(KvCountPoolRecords(), records + 2);
}

TEST_F(ChunkTest, ALightAloneJoinsTheDefaultScene) {
  LightModel l = pointLight();
  l.type = kKvLightSpot;
  l.colour[0] = 40.0f;  // held to the range of the colour setter
  l.colour[1] = -1.0f;
  // NaN compares false with any bound, so a clamp made of plain comparisons could let it through;
  // it has to come out as 0.
  l.colour[2] = std::nanf("");
  KvLight* light = nullptr;
  // Taken before the read, since joining the scene must change the stamp.
  const uint32_t stamp = KvGetDefaultScene()->lightStamp;
  ASSERT_EQ(readChunk(modelBytes(l, writeLite), "LITE", &light), 1);
  EXPECT_EQ(light->scene, KvGetDefaultScene());
  EXPECT_EQ(light->type, kKvLightSpot);
  EXPECT_EQ(light->colour[0], 31.0f);
  EXPECT_EQ(light->colour[1], 0.0f);
  EXPECT_EQ(light->colour[2], 0.0f);
  EXPECT_NE(KvGetDefaultScene()->lightStamp, stamp);
  EXPECT_EQ(lightsOf(KvGetDefaultScene()->onLights), std::vector<KvLight*>{light});
  KvDestroyLight(light);
}

TEST_F(ChunkTest, LightsPassTheSettersChecks) {
  struct Case {
    const char* what;
    uint32_t type, state;
    int32_t error;
  };
  // Each case spoils one field, so the error tells which check refused it: 8 for the type, 46 for
  // the state.
  const Case cases[] = {
      {"type 0", 0, 2, 8}, {"type 4", 4, 2, 8}, {"state 0", 1, 0, 46}, {"state 3", 2, 3, 46}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LightModel l;
    l.type = c.type;
    l.state = c.state;
    KvLight* light = nullptr;
    const uint32_t records = KvCountPoolRecords();
    EXPECT_EQ(readChunk(modelBytes(l, writeLite), "LITE", &light), 0);
    EXPECT_EQ(KvTakeError(), c.error);
    EXPECT_EQ(light, nullptr);
    EXPECT_EQ(KvCountPoolRecords(), records);
    EXPECT_EQ(KvGetDefaultScene()->onLights, nullptr);
    EXPECT_EQ(KvGetDefaultScene()->offLights, nullptr);
  }
  // Without its matrix no light is made at all.
  ChunkWriter w;
  // The chunk holds only its structure, with no matrix after it, and the read has to fail with 90.
  w.begin("LITE");
  writeStrt(w, lightWords(LightModel{}));
  w.end();
  KvLight* light = nullptr;
  EXPECT_EQ(readChunk(w.bytes, "LITE", &light), 0);
  EXPECT_EQ(KvTakeError(), 90);
  EXPECT_EQ(KvGetDefaultScene()->onLights, nullptr);
}

// Each case spoils one part of a scene that otherwise reads well. Pool records and dictionary
// entries must return to their counts from before the read, whatever was built by then.
TEST_F(ChunkTest, AFailingSceneLeavesNothing) {
  struct Case {
    const char* what;
    std::function<void(SceneModel&)> spoil;
    int32_t error;
  };
  const Case cases[] = {
      {"a light's state", [](SceneModel& s) { s.lights[1].state = 9; }, 46},
      {"a clump's state", [](SceneModel& s) { s.clumps[1].state = 9; }, 46},
      {"a texture nowhere",
       [](SceneModel& s) {
         s.lists.textures.push_back({0, "nowhere"});
       },
       94},
      {"a render index", [](SceneModel& s) { s.lists.materials[0].renderIndex = 99; }, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each case keeps one case's damage out of the next.
    SceneModel s = sceneModel();
    c.spoil(s);
    const uint32_t records = KvCountPoolRecords();
    const int32_t entries = KvGetTopTextureDictionary()->count;
    KvScene* scene = nullptr;
    EXPECT_EQ(readChunk(modelBytes(s, writeScen), "SCEN", &scene), 0);
    const int32_t code = KvTakeError();
    // Some failures surface as 95 with the cause kept in kvRawError; other codes are the cause
    // themselves.
    EXPECT_EQ(code == 95 ? kvRawError : code, c.error);
    EXPECT_EQ(KvCountPoolRecords(), records);
    EXPECT_EQ(KvGetTopTextureDictionary()->count, entries);
    EXPECT_EQ(kvChunkContext, nullptr);
  }
}

TEST_F(ChunkSmallTextureTest, EveryPrefixOfASceneFails) {
  SceneModel s = sceneModel();
  // The sweep reads prefixes of these bytes, so a small raster keeps it short.
  s.lists.rasters = {patternRaster(4, 4)};
  sweepPrefixes(modelBytes(s, writeScen), [](const std::vector<uint8_t>& b) {
    KvScene* scene = nullptr;
    const int32_t result = readChunk(b, "SCEN", &scene);
    // A failed read leaves no scene to destroy. Only a successful one needs the cleanup below,
    // because destroying a scene leaves its texture behind.
    if (!result) return 0;
    KvDestroyScene(scene);
    // The texture the read built goes too.
    KvDestroyTexture(KvFindNamedTexture("ground"));
    return 1;
  });
}

}  // namespace
