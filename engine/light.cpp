// Lights: creation, state and colour, the engine colour, and the lighting of
// clumps. A clump is lit per polygon and/or per vertex, as its materials
// demand, from the switched-on lights of its scene brought into its model
// space; a light level is one 16.16 number from 0 to 31.0 that the 8-bit
// device turns into a shade of the colour being drawn.
#include "engine/light.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/matrix.h"
#include "engine/scene.h"
#include "engine/vertex.h"

float* KvSpecularTable = nullptr;
static KvFreeList* lightPool = nullptr;

static constexpr float kCos30Degrees = 0.866025403784438646f;
static constexpr float kLightRadius = 1.0f;
static constexpr float kColourScale = 31.0f;            // a colour component of 1.0 is level 31
static constexpr float kRangeInRadiiSquared = 1024.0f;  // a light reaches 32 radii
static constexpr double kMaxCosine = 0.99609375;
static constexpr double kFullLevel = 31.0;
static constexpr int32_t kFullLevelFixed = 31 << 16;
static constexpr double kSpecularThreshold = 0.7;

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

// Below 0 (or NaN) gives 0, at 1.0 or above gives 1.0.
static float clampComponent(float value) {
  if (std::isnan(value) || value < 0.0f) return 0.0f;
  return value >= 1.0f ? 1.0f : value;
}

static void storeColour(KvLight* light, float red, float green, float blue) {
  light->colour[0] = clampComponent(red) * kColourScale;
  light->colour[1] = clampComponent(green) * kColourScale;
  light->colour[2] = clampComponent(blue) * kColourScale;
}

KvLight* KvCreateLight(uint32_t type, float x, float y, float z, float brightness) {
  if (!lightPool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  auto* light = static_cast<KvLight*>(KvAllocRecord(lightPool));
  if (!light) return nullptr;
  std::memset(static_cast<void*>(light), 0, sizeof *light);
  light->type = type;
  KvMatrixSetIdentity(&light->frame);
  light->radius = kLightRadius;
  light->state = kKvLightOff;
  // Created off in the default scene, placed, then switched on.
  if (KvScene* scene = KvGetDefaultScene()) KvAddLightToScene(scene, light);
  switch (type) {
    case kKvLightDirectional:
      if (x == 0.0f && y == 0.0f && z == 0.0f)
        KvSetError(kKvErrorZeroVector);
      else
        KvMatrixLookAlong(&light->frame, x, y, z);
      break;
    case kKvLightPoint:
      KvMatrixSetPosition(&light->frame, x, y, z);
      break;
    case kKvLightSpot:
      KvMatrixSetPosition(&light->frame, x, y, z);
      KvMatrixLookAlong(&light->frame, 0.0f, -1.0f, 0.0f);
      light->cone = kCos30Degrees;
      break;
    default:
      KvSetError(kKvErrorLightType);
      KvRemoveLightFromScene(light);
      KvFreeRecord(lightPool, light);
      return nullptr;
  }
  if (light->scene) KvBumpSceneLightStamp(light->scene);
  storeColour(light, brightness, brightness, brightness);
  KvSetLightState(light, kKvLightOn);
  return light;
}

KvLight* KvSetLightState(KvLight* light, uint32_t state) {
  if (!kvPresent(light)) return nullptr;
  if (state != kKvLightOff && state != kKvLightOn) {
    KvSetError(kKvErrorSwitch);
    return nullptr;
  }
  if (state != light->state) {
    light->state = state;
    KvUpdateLightList(light);
  }
  return light;
}

KvLight* KvSetLightColor(KvLight* light, float red, float green, float blue) {
  if (!kvPresent(light)) return nullptr;
  storeColour(light, red, green, blue);
  if (light->state == kKvLightOn && light->scene) KvBumpSceneLightStamp(light->scene);
  return light;
}

int32_t KvDestroyLight(KvLight* light) {
  if (!kvPresent(light)) return 0;
  KvSetLightState(light, kKvLightOff);
  KvRemoveLightFromScene(light);
  kvForgetSnapshotLight(light);
  KvFreeRecord(lightPool, light);
  return 1;
}

// ---------------------------------------------------------------------------
// The engine colour
// ---------------------------------------------------------------------------

int32_t KvSetEngineColor(const float* rgb) {
  if (!kvPresent(rgb)) return 0;
  for (int c = 0; c < 3; c++) {
    float value = rgb[c];
    if (std::isnan(value) || value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    kvEngine->colour[c] = int32_t(value * 65536.0f);
  }
  // (0, 0, 0) makes the device rebuild its shade tables from the new colour.
  if (KvIsDeviceOpen() && kvEngine->device.setPalette) kvEngine->device.setPalette(0, 0, nullptr);
  return 1;
}

int32_t KvGetEngineColor(float* rgb) {
  if (!kvPresent(rgb)) return 0;
  for (int c = 0; c < 3; c++) rgb[c] = float(kvEngine->colour[c] * (1.0 / 65536.0));
  return 1;
}

// ---------------------------------------------------------------------------
// Clump lighting
// ---------------------------------------------------------------------------

void KvTransformLightsToClump(KvLight* lights, const KvMatrix* inverseWorld) {
  for (KvLight* light = lights; light; light = light->next) {
    const float(*frame)[4] = light->frame.m;
    if (light->type != kKvLightPoint) {
      KvV3d toward = {-frame[2][0], -frame[2][1], -frame[2][2]};
      KvTransformVector(&toward, inverseWorld);
      KvNormalize(&light->modelDirection, &toward);
    }
    if (light->type != kKvLightDirectional) {
      light->modelPosition = {frame[3][0], frame[3][1], frame[3][2]};
      KvTransformPoint(&light->modelPosition, inverseWorld);
      const float* row = inverseWorld->m[0];
      const float squared =
          float(double(row[0]) * row[0] + double(row[1]) * row[1] + double(row[2]) * row[2]);
      light->modelRadius = KvSqrt(&squared) * light->radius;
      light->modelRadiusSquared = light->modelRadius * light->modelRadius;
      light->modelRangeSquared = light->modelRadiusSquared * kRangeInRadiiSquared;
    }
  }
}

// What one clump's lighting shares across its polygons and vertices.
struct LightingPass {
  const KvLight* lights;
  bool depthCue;
  double cueStart, far;
};

static double dot(const KvV3d& a, const KvV3d& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The specular term for a cosine above the threshold. Directional lights
// are not capped and a normal that is not of unit length can take the
// cosine past 1.0, so the index is held to the table's last entry.
static double specular(double cosine) {
  const double scaled = cosine * 256.0;
  const int32_t index =
      scaled < double(kKvSpecularEntries - 1) ? int32_t(scaled) : kKvSpecularEntries - 1;
  return KvSpecularTable[index];
}

// The light level at a point of a surface with the given normal, ambient,
// diffuse and specular coefficients, camera depth z.
static double lightLevel(const LightingPass& pass, const KvV3d& point, const KvV3d& normal,
                         double ambient, double diffuse, double specularity, double z) {
  double level = kFullLevel * ambient;
  for (const KvLight* light = pass.lights; light; light = light->next) {
    double c;
    if (light->type == kKvLightDirectional) {
      c = dot(normal, light->modelDirection);
      if (c <= 0.0) continue;
    } else {
      const KvV3d toLight = {float(double(light->modelPosition.x) - point.x),
                             float(double(light->modelPosition.y) - point.y),
                             float(double(light->modelPosition.z) - point.z)};
      c = dot(normal, toLight);
      if (c <= 0.0) continue;
      const double q = dot(toLight, toLight);
      if (q >= light->modelRangeSquared) continue;
      if (light->type == kKvLightSpot) {
        const double e = dot(light->modelDirection, toLight);
        if (!(e * std::fabs(e) >= light->cone * q)) continue;
      }
      if (q <= light->modelRadiusSquared) {
        const float distanceSquared = float(q);
        c = c / KvSqrt(&distanceSquared);
      } else {
        c = c * light->modelRadius / q;
      }
      if (c > kMaxCosine) c = kMaxCosine;
    }
    double intensity = diffuse * c;
    if (c > kSpecularThreshold) intensity += specularity * specular(c);
    // Only the first colour channel counts on the 8-bit device.
    level += light->colour[0] * intensity;
  }
  if (pass.depthCue && z > pass.cueStart) {
    const double f = (pass.far - z) / (pass.far - pass.cueStart);
    level = f > 0.0 ? level * f : 0.0;
  }
  return level;
}

// 16.16, at most 31.0; a level that is not a number counts as full light.
static int32_t fixedLevel(double level) {
  if (!(level < kFullLevel)) return kFullLevelFixed;
  if (!(level > 0.0)) return 0;
  return int32_t(level * 65536.0);
}

static void lightPolygons(const LightingPass& pass, KvClump* clump) {
  const KvPointerArray* polygons = clump->drawable;
  if (!polygons) return;
  for (int32_t i = 0; i < polygons->count; i++) {
    auto* polygon = static_cast<KvPolygon*>(polygons->items[i]);
    float surface[3] = {0.0f, 0.0f, 0.0f};
    if (polygon->material) kvGetMaterialSurface(polygon->material, surface);
    const double z = polygon->vertexCount > 0 ? polygon->vertices[0]->cameraPosition.z : 0.0;
    polygon->colour[0] = fixedLevel(
        lightLevel(pass, polygon->centre, polygon->normal, surface[0], surface[1], surface[2], z));
  }
}

static void lightVertices(const LightingPass& pass, KvClump* clump) {
  if (!clump->vertices) return;
  const int32_t count = KvGetVertexCount(clump->vertices);
  for (int32_t index = 1; index <= count; index++) {
    KvVertex* v = KvGetVertex(clump->vertices, index);
    v->light[0] = fixedLevel(lightLevel(pass, v->position, v->normal, v->ambient, v->diffuse,
                                        v->specular, v->cameraPosition.z));
  }
}

void KvLightClump(KvClump* clump) {
  if (!kvPresent(clump)) return;
  // Considered when forced or once its interval has passed; an interval of
  // 255 or more is never passed by the 8-bit counter.
  clump->lightingCounter = uint8_t(clump->lightingCounter + 1);
  if (clump->forceRelight == 0 && clump->lightingInterval >= clump->lightingCounter) return;
  KvScene* scene = clump->sceneNode ? clump->sceneNode->scene : nullptr;
  if (!scene) return;
  const uint32_t stamp = scene->lightStamp;
  const bool depthCue = scene->depthCueMode == kKvDepthCueOn;
  KvMatrix* world = &clump->world;
  if (!depthCue && !world->changed && clump->lightStamp == stamp) {
    // Nothing that lights it has changed: it keeps its levels.
    clump->forceRelight = 0;
    clump->lightingCounter = 0;
    return;
  }
  if (world->changed) {
    KvMatrixInvert(world, &clump->inverseWorld);
    world->changed = 0;
  }
  KvTransformLightsToClump(scene->onLights, &clump->inverseWorld);
  if (kvEngine->device.depth == 8) {
    const KvCamera* camera = kvEngine->currentCamera;
    LightingPass pass = {scene->onLights, depthCue && camera != nullptr, scene->depthCueStart,
                         camera ? camera->farClip : 0.0};
    if (clump->lightSamplingSummary & 1) lightPolygons(pass, clump);
    if (clump->lightSamplingSummary & 2) lightVertices(pass, clump);
  }
  clump->lightStamp = stamp;
  clump->forceRelight = 0;
  clump->lightingCounter = 0;
}

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenLights() {
  std::free(KvSpecularTable);
  KvSpecularTable = static_cast<float*>(std::malloc(kKvSpecularEntries * sizeof(float)));
  if (!KvSpecularTable) {
    KvSetError(kKvErrorNoMemory);
    return 0;
  }
  for (int32_t i = 0; i < 256; i++) {
    const double x = double(i) / 256.0;
    const double x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    KvSpecularTable[i] = float(x8 * x8);
  }
  KvSpecularTable[256] = KvSpecularTable[257] = KvSpecularTable[255];
  lightPool = KvCreateFreeList("lightlist", int32_t(sizeof(KvLight)));
  if (lightPool) return 1;
  std::free(KvSpecularTable);
  KvSpecularTable = nullptr;
  return 0;
}

int32_t KvCloseLights() {
  std::free(KvSpecularTable);
  KvSpecularTable = nullptr;
  KvDestroyFreeList(lightPool);
  lightPool = nullptr;
  return 1;
}
