// Materials. Not in this build yet: no material exists, so the material
// stack is empty, new polygons keep no material, and nothing here is ever
// handed a material to change.
#include "engine/material_hook.h"

KvMaterial* KvGetCurrentMaterial() { return nullptr; }

KvMaterial* KvCloneMaterial(KvMaterial*) {
  KvSetError(3);
  return nullptr;
}

int32_t KvDestroyMaterial(KvMaterial*) { return 1; }
KvTexture* KvGetMaterialTexture(KvMaterial*) { return nullptr; }
KvMaterial* KvSetMaterialTexture(KvMaterial* material, KvTexture*) { return material; }
KvMaterial* KvSetMaterialGeometrySampling(KvMaterial* material, int32_t) { return material; }
KvMaterial* KvSetMaterialLightSampling(KvMaterial* material, int32_t) { return material; }

void kvAddMaterialReference(KvMaterial*) {}
uint32_t kvGetMaterialReferences(const KvMaterial*) { return 1; }
void kvAddMaterialUser(KvMaterial*, KvPolygon*) {}
void kvRemoveMaterialUser(KvMaterial*, KvPolygon*) {}
uint32_t kvGetMaterialRenderIndex(const KvMaterial*) { return 12; }

void kvGetMaterialSurface(const KvMaterial*, float surface[3]) {
  surface[0] = surface[1] = surface[2] = 0.0f;
}

KvMaterial* KvPushMaterial() {
  KvSetError(3);
  return nullptr;
}

int32_t KvPopMaterial() {
  KvSetError(34);
  return 0;
}

KvMaterial* KvSetMaterialColor(KvMaterial* material, float, float, float) { return material; }
