/*
 * Checks the lighting of clumps, the lights themselves and the engine colour. A fixture puts a
 * one-triangle clump in its own scene; tests add lights, run KvLightClump and read the level left
 * on the polygon or on vertex 1. To tell a written level from an old one, the helpers first plant
 * -1 there. The middle tests use this to show when lighting is skipped: the interval counter or
 * the force byte decides whether a clump is considered, and the scene's light stamp and other
 * changes decide whether it is then relit.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/scene.h"
#include "tests/engine/geometry_fixture.h"

namespace {

// Levels are stored as 16.16 fixed point, so full light, 31, is stored as 2031616.
constexpr double kFixed = 65536.0;

// The direction is the way the light travels: {0, -1, 0} shines down and lights a surface whose
// normal points up.
struct LightSpec {
  uint32_t type;
  KvV3d at;  // direction of a directional light, else position
  float brightness = 1.0f;
};

// A clump with one triangle in a scene of its own, and a camera for depth
// cueing.
class LightTest : public GeometryTest {
 public:
  void SetUp() override {
    GeometryTest::SetUp();
    scene = KvCreateScene();
    clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    polygon = addPolygon(clump, {1, 2, 3});
    material = KvCreateMaterial();
    KvSetPolygonMaterial(polygon, material);
    KvDestroyMaterial(material);  // the polygon holds it
    KvAddClumpToScene(scene, clump);
    camera = KvCamera{};
    camera.farClip = 100.0f;
    kvEngine->currentCamera = &camera;
  }
  void TearDown() override {
    // The camera is a member of the fixture, so the engine must drop its address before the
    // fixture goes away.
    kvEngine->currentCamera = nullptr;
    KvDestroyScene(scene);
    GeometryTest::TearDown();
  }

  // KvCreateLight puts a new light in the default scene, so it has to be moved to the scene under
  // test to have an effect there.
  void addLights(const std::vector<LightSpec>& specs) {
    for (const LightSpec& s : specs)
      KvAddLightToScene(scene, KvCreateLight(s.type, s.at.x, s.at.y, s.at.z, s.brightness));
  }

  // kFacet lights the polygon as a whole, with the surface of its material; kVertex lights the
  // vertices, each with its own normal and surface values.
  enum class Pass { kFacet, kVertex };

  // The level a forced lighting gives the point, normal and surface, with
  // every vertex at camera depth z.
  double levelAt(Pass pass, KvV3d point, KvV3d normal, float a, float d, float k, float z = 1.0f) {
    // With all three vertices at the same depth, the facet has depth z too, however it is derived
    // from them.
    for (int32_t i = 1; i <= 3; i++) KvGetVertex(clump->vertices, i)->cameraPosition.z = z;
    KvVertex* v = KvGetVertex(clump->vertices, 1);
    if (pass == Pass::kFacet) {
      KvSetMaterialSurface(material, a, d, k);
      polygon->centre = point;
      polygon->normal = normal;
      clump->lightSamplingSummary = 1;
    } else {
      v->position = point;
      v->normal = normal;
      v->ambient = a;
      v->diffuse = d;
      v->specular = k;
      clump->lightSamplingSummary = 2;
    }
    // A level is not negative, so -1 still in place afterwards shows that the pass wrote nothing.
    // The forcing below is needed because an unchanged clump would otherwise be skipped.
    polygon->colour[0] = v->light[0] = -1;
    kvForceClumpRelight(clump);
    KvLightClump(clump);
    return (pass == Pass::kFacet ? polygon->colour[0] : v->light[0]) / kFixed;
  }

  // Whether a call relit the clump: its level was written again.
  bool relights() {
    // Nothing is forced here, so the clump's own state decides. The call is a real lighting pass:
    // it moves the counter and may clear the force byte, so the order of calls matters. It sees
    // facet levels and not vertex levels.
    polygon->colour[0] = -1;
    KvLightClump(clump);
    return polygon->colour[0] != -1;
  }

  KvScene* scene = nullptr;
  KvClump* clump = nullptr;
  KvPolygon* polygon = nullptr;
  KvMaterial* material = nullptr;
  KvCamera camera{};
};

// A cosine of 1 reads the value of entry 255, about 0.939, so full specular light stays a little
// below 31.
double specularEntry(int i) { return std::pow(i / 256.0, 16); }

// ---------------------------------------------------------------------------
// Light levels
// ---------------------------------------------------------------------------

TEST_F(LightTest, LevelsFromEveryKindOfLightPerPolygonAndPerVertex) {
  const KvV3d up = {0, 1, 0};
  const KvV3d origin = {0, 0, 0};
  struct Case {
    const char* name;
    std::vector<LightSpec> lights;
    float a, d, k;
    double level;
    double tolerance = 1.0 / kFixed;
  };
  const double cos45 = std::sqrt(0.5);
  // A point light's level falls with distance, not its square: radius 1 seen from 2 gives 31 / 2 =
  // 15.5, and from 32 radii on it gives nothing. The angle counts as well: the spot at (1.9, 5)
  // has cosine 5 / sqrt(28.61) and falloff 1 / sqrt(28.61), hence 5 / 28.61. The two off-axis
  // spots, at about 20.8 and 21.8 degrees, lie on either side of the cone's edge. Lights add up
  // before the limit of 31: 15.5 + 7.75 = 23.25.
  const Case cases[] = {
      {"ambient alone", {}, 1, 0, 0, 31.0},
      {"half ambient", {}, 0.5f, 1, 1, 15.5},
      {"directional from above", {{kKvLightDirectional, {0, -1, 0}}}, 0, 0.5f, 0, 15.5},
      {"directional from below, with specular", {{kKvLightDirectional, {0, 1, 0}}}, 0, 1, 1, 0},
      {"directional at 60 degrees",
       {{kKvLightDirectional, {0.8660254f, -0.5f, 0}}},
       0,
       1,
       1,
       15.5,
       1e-5},
      {"directional specular",
       {{kKvLightDirectional, {0, -1, 0}}},
       0,
       0,
       1,
       31 * specularEntry(255),
       1e-5},
      {"point at the radius", {{kKvLightPoint, {0, 1, 0}}}, 0, 1, 0, 31 * 0.99609375},
      {"point at the radius, at 45 degrees",
       {{kKvLightPoint, {float(cos45), float(cos45), 0}}},
       0,
       1,
       0,
       31 * cos45,
       2e-2},
      {"point at twice the radius", {{kKvLightPoint, {0, 2, 0}}}, 0, 1, 0, 15.5},
      {"point at 31.9 radii", {{kKvLightPoint, {0, 31.9f, 0}}}, 0, 1, 0, 31 / 31.9, 1e-4},
      {"point at 32 radii", {{kKvLightPoint, {0, 32, 0}}}, 0, 1, 1, 0},
      {"point behind the surface", {{kKvLightPoint, {0, -2, 0}}}, 0, 1, 1, 0},
      {"point specular", {{kKvLightPoint, {0, 1, 0}}}, 0, 0, 1, 31 * specularEntry(255), 1e-5},
      {"spot straight above", {{kKvLightSpot, {0, 5, 0}}}, 0, 1, 0, 31 * 0.2, 1e-5},
      {"spot inside its cone",
       {{kKvLightSpot, {1.9f, 5, 0}}},
       0,
       1,
       0,
       31 * 5 / (25 + 1.9 * 1.9),
       1e-4},
      {"spot outside its cone", {{kKvLightSpot, {2.0f, 5, 0}}}, 0, 1, 0, 0},
      {"dim light", {{kKvLightPoint, {0, 2, 0}, 0.5f}}, 0, 1, 0, 7.75},
      {"two lights add",
       {{kKvLightDirectional, {0, -1, 0}}, {kKvLightPoint, {0, 2, 0}}},
       0,
       0.5f,
       0,
       23.25},
      {"more than full light", {{kKvLightDirectional, {0, -1, 0}}}, 1, 1, 0, 31.0},
  };
  for (Pass pass : {Pass::kFacet, Pass::kVertex}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pass == Pass::kFacet ? " (facet)" : " (vertex)"));
      addLights(c.lights);
      EXPECT_NEAR(levelAt(pass, origin, up, c.a, c.d, c.k), c.level, c.tolerance);
      // Light left over from one case would add to the next.
      KvDestroySceneLights(scene);
    }
  }
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(LightTest, DepthCueingFadesTowardTheFarClipping) {
  const KvV3d up = {0, 1, 0};
  KvSetSceneDepthCueing(scene, kKvDepthCueOn);
  KvSetSceneDepthCueStart(scene, 1.0f);
  struct Case {
    float z;
    double level;
  };
  // The level is scaled by (far - z) / (far - start), held between 0 and 1. With start 1 and far
  // clipping 100, z = 50.5 gives 49.5 / 99, or half of 31.
  const Case cases[] = {{0.5f, 31}, {1.0f, 31}, {50.5f, 15.5}, {100, 0}, {150, 0}};
  for (Pass pass : {Pass::kFacet, Pass::kVertex})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.z);
      EXPECT_NEAR(levelAt(pass, {0, 0, 0}, up, 1, 0, 0, c.z), c.level, 1.0 / kFixed);
    }
  // Off again, depth plays no part.
  KvSetSceneDepthCueing(scene, kKvDepthCueOff);
  EXPECT_EQ(levelAt(Pass::kVertex, {0, 0, 0}, up, 1, 0, 0, 100), 31.0);
  // Without a camera there is no far clipping to fade toward.
  KvSetSceneDepthCueing(scene, kKvDepthCueOn);
  kvEngine->currentCamera = nullptr;
  EXPECT_EQ(levelAt(Pass::kVertex, {0, 0, 0}, up, 1, 0, 0, 100), 31.0);
}

TEST_F(LightTest, ANormalLongerThanOneKeepsTheSpecularLookUpInTheTable) {
  addLights({{kKvLightDirectional, {0, -1, 0}}});
  // A normal of length 2 doubles the dot product and would index twice as far as the table
  // reaches; 1e30 gives an index no integer holds. The level must be that of a unit normal.
  for (float length : {1.5f, 2.0f, 1e30f}) {
    SCOPED_TRACE(length);
    EXPECT_NEAR(levelAt(Pass::kVertex, {0, 0, 0}, {0, length, 0}, 0, 0, 1), 31 * specularEntry(255),
                1e-5);
  }
  // The entries past 255 repeat it, so an index of exactly 256, from a cosine of 1, reads a valid
  // value.
  EXPECT_EQ(KvSpecularTable[256], KvSpecularTable[255]);
  EXPECT_EQ(KvSpecularTable[257], KvSpecularTable[255]);
  EXPECT_EQ(KvSpecularTable[128], float(specularEntry(128)));
  EXPECT_EQ(KvSpecularTable[0], 0.0f);
}

TEST_F(LightTest, LightsAreTakenIntoTheClumpsModelSpace) {
  // Scaled by 2, the clump's model space is half as large: a point light 2
  // world units above is 1 model unit away, beyond the model radius of 0.5.
  KvMatrix m;
  KvMatrixSetIdentity(&m);
  KvMatrixScale(&m, 2, 2, 2, kKvCombineReplace);
  KvTransformClump(clump, &m, kKvCombineReplace);
  KvUpdateClumpTransforms(clump);
  addLights({{kKvLightPoint, {0, 2, 0}}});
  // Radius over distance is the same in model space as in the world, 0.5 / 1, so scaling the clump
  // does not change its light.
  EXPECT_NEAR(levelAt(Pass::kVertex, {0, 0, 0}, {0, 1, 0}, 0, 1, 0), 15.5, 2e-2);
  const KvLight* light = scene->onLights;
  EXPECT_NEAR(light->modelPosition.y, 1.0f, 1e-6);
  EXPECT_NEAR(light->modelRadius, 0.5f, 1e-3);
  // The range is 32 radii, here 32 * 0.5 = 16 model units, kept squared.
  EXPECT_NEAR(light->modelRangeSquared, 256.0f, 1.0f);
  KvDestroySceneLights(scene);

  // Turned a quarter about z, model x points up in the world.
  KvMatrixRotate(&m, 0, 0, 1, 90, kKvCombineReplace);
  KvTransformClump(clump, &m, kKvCombineReplace);
  KvUpdateClumpTransforms(clump);
  addLights({{kKvLightDirectional, {0, -1, 0}}});
  // The normal along model x faces the light fully. Model y now lies along the world's x axis, at
  // right angles to the light, so it gets none.
  EXPECT_NEAR(levelAt(Pass::kVertex, {0, 0, 0}, {1, 0, 0}, 0, 1, 0), 31.0, 1e-4);
  EXPECT_EQ(levelAt(Pass::kVertex, {0, 0, 0}, {0, 1, 0}, 0, 1, 0), 0.0);
  EXPECT_EQ(clump->world.changed, 0);  // the inverse was taken
}

TEST_F(LightTest, OnlyTheEightBitDeviceWritesLevels) {
  addLights({{kKvLightDirectional, {0, -1, 0}}});
  kvEngine->device.depth = 16;
  // The planted -1 survives, yet the stamp and the force byte are updated as if the clump had been
  // lit, so it does not stay pending.
  EXPECT_EQ(levelAt(Pass::kFacet, {0, 0, 0}, {0, 1, 0}, 1, 1, 1), -1.0 / kFixed);
  EXPECT_EQ(clump->lightStamp, scene->lightStamp);
  EXPECT_EQ(clump->forceRelight, 0);
  kvEngine->device.depth = 8;
}

// ---------------------------------------------------------------------------
// When a clump is relit
// ---------------------------------------------------------------------------

TEST_F(LightTest, TheIntervalAndTheForceByteDecideWhenAClumpIsConsidered) {
  struct Case {
    const char* name;
    uint16_t interval;
    int forcedAt;       // frame whose lighting is forced, or -1
    const char* relit;  // per frame: x relit, . kept
  };
  // The counter rises by one per call and the clump is considered once it exceeds the interval:
  // with 2 it goes 1, 2, 3, so the third frame is relit and the counter starts again at 0. A
  // forced lighting restarts it as well: forced at frame 1, the next turn comes at frame 4, not
  // frame 2.
  const Case cases[] = {
      {"every frame", 0, -1, "xxxxxx"},
      {"every third frame", 2, -1, "..x..x"},
      {"every third frame, forced", 2, 1, ".x..x."},
      {"only when forced", kKvLightOnlyWhenForced, 3, "...x.."},
      {"interval 255", 255, -1, "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clump->lightingInterval = c.interval;
    clump->lightingCounter = 0;
    // A forced pass first uses up any pending force byte, so frame 0 starts from a known state.
    kvForceClumpRelight(clump);
    KvLightClump(clump);
    ASSERT_EQ(clump->forceRelight, 0);
    std::string seen;
    for (int frame = 0; frame < 6; frame++) {
      KvBumpSceneLightStamp(scene);  // the lighting changes every frame
      if (frame == c.forcedAt) clump->forceRelight = 1;
      seen += relights() ? 'x' : '.';
    }
    EXPECT_EQ(seen, c.relit);
  }
  // Interval 255 never passes the counter, however long it runs.
  clump->lightingInterval = 255;
  int relit = 0;
  // 600 frames take an 8-bit counter through its full range more than twice.
  for (int frame = 0; frame < 600; frame++) {
    KvBumpSceneLightStamp(scene);
    relit += relights() ? 1 : 0;
  }
  EXPECT_EQ(relit, 0);
}

TEST_F(LightTest, AConsideredClumpIsRelitOnlyWhenItsLightingMayHaveChanged) {
  addLights({{kKvLightDirectional, {0, -1, 0}}});
  KvSetMaterialSurface(material, 0, 0.5f, 0);
  clump->lightingInterval = 0;
  ASSERT_TRUE(relights());
  EXPECT_EQ(clump->lightStamp, scene->lightStamp);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool relit;
  };
  // The cases run in order and each starts from the state the one before left. While depth cueing
  // is on, the levels depend on the camera depth, which can change without a new stamp, so the
  // clump is relit even when nothing was touched. Switching it off needs one more pass to remove
  // the fading.
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"the stamp", [&] { KvBumpSceneLightStamp(scene); }, true},
      {"the world matrix", [&] { clump->world.changed = 1; }, true},
      {"a light's colour", [&] { KvSetLightColor(scene->onLights, 0.5f, 0.5f, 0.5f); }, true},
      {"nothing again", [] {}, false},
      {"depth cueing on", [&] { KvSetSceneDepthCueing(scene, kKvDepthCueOn); }, true},
      {"depth cueing still on", [] {}, true},
      {"depth cueing off", [&] { KvSetSceneDepthCueing(scene, kKvDepthCueOff); }, true},
      {"off and unchanged", [] {}, false},
      {"moved to another scene and back",
       [&] {
         KvScene* other = KvCreateScene();
         KvAddClumpToScene(other, clump);
         KvRemoveClumpFromScene(clump);
         KvAddClumpToScene(scene, clump);
         KvDestroyScene(other);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const uint8_t counterBefore = clump->lightingCounter;
    EXPECT_EQ(relights(), c.relit);
    EXPECT_EQ(counterBefore, 0);
    EXPECT_EQ(clump->lightingCounter, 0);  // considered, whether relit or not
  }
}

TEST_F(LightTest, EditsForceAClumpThatIsLitOnlyWhenForced) {
  addLights({{kKvLightDirectional, {0, -1, 0}}});
  // Both samplings are switched on, so the facet level that relights() watches is written and
  // vertex edits have levels to change as well.
  clump->lightSamplingSummary = 3;
  KvSetClumpLightingRate(clump, 0);
  ASSERT_EQ(clump->lightingInterval, kKvLightOnlyWhenForced);
  ASSERT_TRUE(relights());  // new clumps start forced
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool relit;
  };
  // Changes to the lights or the clump's place do not set the force byte; edits to its vertices or
  // to a material it uses do.
  const Case cases[] = {
      {"the lights change", [&] { KvSetLightColor(scene->onLights, 0.5f, 0.5f, 0.5f); }, false},
      {"the clump moves",
       [&] {
         KvMatrix m;
         KvMatrixSetIdentity(&m);
         KvMatrixTranslate(&m, 1, 0, 0, kKvCombineReplace);
         KvTransformClump(clump, &m, kKvCombineReplace);
         KvUpdateClumpTransforms(clump);
       },
       false},
      {"a vertex normal",
       [&] {
         const KvV3d n = {0, 1, 0};
         KvSetVertexNormal(clump, 1, &n);
       },
       true},
      {"a vertex position",
       [&] {
         const KvV3d p = {0, 0.5f, 0};
         KvSetVertexPosition(clump, 2, &p);
       },
       true},
      {"the material's surface", [&] { KvSetMaterialSurface(material, 0.25f, 1, 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    EXPECT_EQ(relights(), c.relit);
  }
  // The new surface is what the forced lighting used.
  EXPECT_NEAR(polygon->colour[0] / kFixed, 31 * 0.25 + 15.5 * std::max(0.0f, polygon->normal.y),
              1e-4);
}

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

TEST_F(LightTest, CreationPlacesTheLightInTheDefaultSceneSwitchedOn) {
  KvScene* home = KvGetDefaultScene();
  const uint32_t stamp = home->lightStamp;
  KvLight* sun = KvCreateLight(kKvLightDirectional, 0.5f, -1, 0.5f, 1.0f);
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(home->lightStamp - stamp, 2u);  // placed, then switched on
  EXPECT_EQ(KvGetLightScene(sun), home);
  EXPECT_EQ(home->onLights, sun);
  EXPECT_EQ(sun->state, kKvLightOn);
  EXPECT_EQ(sun->radius, 1.0f);
  EXPECT_EQ(sun->userData, nullptr);
  // The direction (0.5, -1, 0.5) has length sqrt(1.5) and is stored normalised in row 2 of the
  // frame.
  const float n = float(1 / std::sqrt(1.5));
  EXPECT_NEAR(sun->frame.m[2][0], 0.5f * n, 1e-6);
  EXPECT_NEAR(sun->frame.m[2][1], -n, 1e-6);
  EXPECT_NEAR(sun->frame.m[2][2], 0.5f * n, 1e-6);
  for (int c = 0; c < 3; c++) EXPECT_EQ(sun->colour[c], 31.0f);

  // For a spot the three numbers are a position, kept in row 3 of the frame. Its direction starts
  // straight down and its cone at 30 degrees, stored as a cosine.
  KvLight* lamp = KvCreateLight(kKvLightSpot, 1, 2, 3, 0.5f);
  EXPECT_EQ(lamp->frame.m[3][0], 1.0f);
  EXPECT_EQ(lamp->frame.m[3][1], 2.0f);
  EXPECT_EQ(lamp->frame.m[3][2], 3.0f);
  EXPECT_NEAR(lamp->frame.m[2][1], -1.0f, 1e-6);
  EXPECT_NEAR(lamp->cone, std::cos(M_PI / 6), 1e-7);
  EXPECT_EQ(lamp->colour[0], 15.5f);
  EXPECT_EQ(KvGetError(), 0);

  // Refusals.
  KvTakeError();
  // A direction of zero length, negative zero included, records an error, but the light is still
  // made and returned.
  KvLight* still = KvCreateLight(kKvLightDirectional, 0, -0.0f, 0, 1);
  EXPECT_NE(still, nullptr);
  EXPECT_EQ(KvTakeError(), 32);
  KvLight* before = home->onLights;
  EXPECT_EQ(KvCreateLight(4, 0, 1, 0, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 8);
  EXPECT_EQ(home->onLights, before);
  EXPECT_EQ(KvSetLightState(sun, 3), nullptr);
  EXPECT_EQ(KvTakeError(), 46);
  EXPECT_EQ(sun->state, kKvLightOn);
  EXPECT_EQ(KvDestroyLight(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSetLightColor(nullptr, 1, 1, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvGetLightScene(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvLightClump(nullptr);
  EXPECT_EQ(KvTakeError(), 1);

  EXPECT_EQ(KvDestroyLight(lamp), 1);
  // New lights go to the head of the list, so the order was still, lamp, sun. Taking lamp out of
  // the middle must leave the head as it was.
  EXPECT_EQ(home->onLights, still);
}

TEST_F(LightTest, ColourComponentsAreClampedToOne) {
  KvLight* light = KvCreateLight(kKvLightPoint, 0, 0, 0, 1);
  struct Case {
    float in, stored;
  };
  // NaN must end as 0 and not slip through the limits, and infinity counts as full brightness. The
  // green component stays at 0.5 to show that the others do not affect it.
  const Case cases[] = {{0.5f, 15.5f}, {1.0f, 31},     {7, 31}, {-0.5f, 0},
                        {NAN, 0},      {INFINITY, 31}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(KvSetLightColor(light, c.in, 0.5f, c.in), light);
    EXPECT_EQ(light->colour[0], c.stored);
    EXPECT_EQ(light->colour[1], 15.5f);
    EXPECT_EQ(light->colour[2], c.stored);
    KvLight* made = KvCreateLight(kKvLightPoint, 0, 0, 0, c.in);
    EXPECT_EQ(made->colour[1], c.stored);
    KvDestroyLight(made);
  }
  KvDestroyLight(light);
}

// ---------------------------------------------------------------------------
// The engine colour
// ---------------------------------------------------------------------------

int32_t paletteCalls = 0;
int32_t paletteArguments[2] = {-1, -1};
// The starting values differ from what the test expects in the end, so a match proves the call was
// made. This pointer is compared but not read through.
const uint8_t* paletteEntries = reinterpret_cast<const uint8_t*>(1);

int32_t countPalette(int32_t first, int32_t count, const uint8_t* entries) {
  paletteCalls++;
  paletteArguments[0] = first;
  paletteArguments[1] = count;
  paletteEntries = entries;
  return 1;
}

TEST_F(LightTest, TheEngineColourIsClampedStoredAsFixedPointAndRebuildsTheShades) {
  struct Case {
    float in;
    int32_t stored;
  };
  // Values are held to 0..1 and truncated to 16.16: 0.25 * 65536 is 16384, while 1e-6 gives 0.066
  // and so 0.
  const Case cases[] = {{0.5f, 32768}, {1.0f, 65536}, {2.0f, 65536},  {-0.5f, 0},
                        {-0.0f, 0},    {NAN, 0},      {0.25f, 16384}, {1e-6f, 0}};
  const int32_t saved[3] = {kvEngine->colour[0], kvEngine->colour[1], kvEngine->colour[2]};
  kvEngine->device.setPalette = countPalette;
  paletteCalls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const float rgb[3] = {c.in, 0.75f, c.in};
    EXPECT_EQ(KvSetEngineColor(rgb), 1);
    EXPECT_EQ(kvEngine->colour[0], c.stored);
    EXPECT_EQ(kvEngine->colour[1], 49152);
    EXPECT_EQ(kvEngine->colour[2], c.stored);
    float out[3] = {-1, -1, -1};
    EXPECT_EQ(KvGetEngineColor(out), 1);
    EXPECT_EQ(out[0], float(c.stored / 65536.0));
    EXPECT_EQ(out[1], 0.75f);
  }
  // One palette call per setting, even where the stored colour stays the same, as from 1.0 to 2.0.
  // The count, first entry and null pointer checked below mean that no new entries are passed.
  EXPECT_EQ(paletteCalls, int32_t(sizeof cases / sizeof cases[0]));
  EXPECT_EQ(paletteArguments[0], 0);
  EXPECT_EQ(paletteArguments[1], 0);
  EXPECT_EQ(paletteEntries, nullptr);

  EXPECT_EQ(KvSetEngineColor(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvGetEngineColor(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);

  // Once the device is closed its tables are not rebuilt.
  KvCloseDevice(&kvEngine->device);
  KvTakeError();
  paletteCalls = 0;
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(KvSetEngineColor(grey), 1);
  EXPECT_EQ(paletteCalls, 0);
  EXPECT_EQ(kvEngine->colour[2], 32768);
  for (int c = 0; c < 3; c++) kvEngine->colour[c] = saved[c];
}

}  // namespace
