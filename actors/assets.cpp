// The model sets of the families' loaders.
#include "actors/assets.h"

#include <algorithm>

#include "shell/settings.h"
#include "world/levelsounds.h"

// Fills, reads and drops the sets that name one clump three times, and takes vertex animations and
// sound samples from the same data stream as the loaders. Since the three entries of a set are one
// pointer, a drop works through entry 0 and destroys the clump once.
void setModelSet(KvClump* set[3], KvClump* clump) { set[0] = set[1] = set[2] = clump; }

void readModelSet(KvClump* set[3], bool inScene) {
  KvClump* clump = nullptr;
  if (!readDataObject(dataStream, KvTag("CLUM"), &clump)) clump = nullptr;
  if (clump) {
    KvSetClumpFlags(clump, 0);
    if (inScene && levelScene) KvAddClumpToScene(levelScene, clump);
  }
  setModelSet(set, clump);
}

void dropModelSet(KvClump* set[3]) {
  if (KvClump* clump = set[0]) {
    if (levelScene && KvGetClumpScene(clump) == levelScene) KvRemoveClumpFromScene(clump);
    KvDestroyClump(clump);
  }
  setModelSet(set, nullptr);
}

VertexAnimationShape readModelAnimation(float* table, uint32_t capacity, KvClump* model,
                                        int32_t vertices) {
  // The smaller of the model's vertex count and the caller's is the limit; without a model it is
  // 0.
  const uint32_t limit = model ? uint32_t(std::min(KvGetClumpNumVertices(model), vertices)) : 0;
  VertexAnimationShape shape{};
  if (readVertexAnimation(dataStream, table, capacity, limit, &shape) && shape.frames > 0 &&
      shape.vertices > 0)
    return shape;
  return VertexAnimationShape{0, 0};
}

void loadStreamSample(const char* name, int32_t slot) {
  int64_t at = 0;
  const bool canReturn = tellDataStream(dataStream, &at) != 0;
  const bool pending = KvGetError() != 0;
  if (!loadSoundSample(name, slot, effectsVolume, kSampleRate, kSampleTypeEffect, kPanCentre, 1)) {
    if (canReturn) seekDataStream(dataStream, at);
    // An error that was pending before the load stays for whoever is due to take it.
    if (!pending) KvTakeError();
  }
}
