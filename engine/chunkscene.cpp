// Chunk kinds of scenes: scenes ("SCEN") with their lights ("LITE") and
// clump trees.
#include <cmath>

#include "engine/chunkread.h"
#include "engine/matrix.h"
#include "engine/scene.h"

// A stored colour component: 0..1 times 31, as the colour setter leaves it.
static float lightComponent(float value) {
  if (std::isnan(value) || value < 0.0f) return 0.0f;
  return value > 31.0f ? 31.0f : value;
}

// The light of a "LITE" body, in the default scene; 0 when it fails.
static KvLight* readLight(KvStream* stream) {
  uint32_t w[14];
  KvMatrix frame;
  KvMatrixSetIdentity(&frame);
  if (!kvReadRecord(stream, w, sizeof w) || !kvReadMatrixInto(stream, &frame)) return nullptr;
  // The type and state go through the checks of their setters: the state
  // decides which of its scene's lists the light is in.
  if (w[0] < kKvLightDirectional || w[0] > kKvLightSpot) {
    KvSetError(kKvErrorLightType, w[0]);
    return nullptr;
  }
  KvLight* light = KvCreateLight(kKvLightDirectional, 0.0f, 1.0f, 0.0f, 0.0f);
  if (!light) return nullptr;  // nothing to copy the frame into
  KvCopyMatrixRecord(&frame, &light->frame);
  light->type = w[0];
  light->radius = kvWordFloat(w[2]);
  light->modelRadius = kvWordFloat(w[3]);
  light->modelRadiusSquared = kvWordFloat(w[4]);
  light->modelRangeSquared = kvWordFloat(w[5]);
  light->cone = kvWordFloat(w[6]);
  for (int k = 0; k < 3; k++) light->colour[k] = lightComponent(kvWordFloat(w[8 + k]));
  light->modelDirection = {kvWordFloat(w[11]), kvWordFloat(w[12]), kvWordFloat(w[13])};
  if (!KvSetLightState(light, w[1])) {
    KvDestroyLight(light);
    return nullptr;
  }
  // The light changed after it was made: its scene's clumps are relit.
  if (light->scene) KvBumpSceneLightStamp(light->scene);
  return light;
}

int32_t kvReadLiteChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  KvLight* light = readLight(stream);
  if (!light) return 0;
  *static_cast<KvLight**>(out) = light;
  return 1;
}

// The lights and clumps of a scene, after its lists.
static bool readSceneContents(KvStream* stream, KvScene* scene, uint32_t flags) {
  uint32_t count[1];
  if (!kvReadRecord(stream, count, sizeof count)) return false;
  for (uint32_t i = 0; i < count[0]; i++) {
    uint32_t length;
    if (!kvFindSubChunk(stream, KvTag("LITE")) || !kvReadChunkLength(stream, length)) return false;
    KvLight* light = readLight(stream);
    if (!light) return false;
    if (!KvAddLightToScene(scene, light)) {
      KvDestroyLight(light);
      return false;
    }
  }
  if (!kvReadRecord(stream, count, sizeof count)) return false;
  for (uint32_t i = 0; i < count[0]; i++) {
    KvClump* clump = nullptr;
    if (!kvReadSubChunk(stream, KvTag("ATOM"), &clump, flags)) return false;
    if (!KvAddClumpToScene(scene, clump)) {
      KvDestroyClump(clump);
      return false;
    }
  }
  return true;
}

int32_t kvReadScenChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  KvScene* scene = KvCreateScene();
  if (!scene) return 0;
  KvChunkReadContext* context = kvBeginChunkContext();
  bool ok = context != nullptr;
  KvClump* unused = nullptr;  // the list kinds leave out alone
  ok = ok && kvReadSubChunk(stream, KvTag("RALT"), &unused, flags) &&
       kvReadSubChunk(stream, KvTag("TELT"), &unused, flags) &&
       kvReadSubChunk(stream, KvTag("MALT"), &unused, flags) &&
       readSceneContents(stream, scene, flags);
  // The scene's clumps go before the context, so that its materials go with
  // the context's references and its textures are no longer used when a
  // failed read destroys them.
  if (!ok) KvDestroyScene(scene);
  if (context) kvEndChunkContext(context, !ok);
  if (!ok) return 0;
  *static_cast<KvScene**>(out) = scene;
  return 1;
}
