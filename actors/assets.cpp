// The model sets of the families' loaders.
#include "actors/assets.h"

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
