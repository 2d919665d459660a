// What the polygon and vertex code asks of the material code. Every polygon
// holds one reference to its material and each group head is in its
// material's user list.
#pragma once

#include "engine/kv.h"

// The top of the material stack, which new polygons take (0 while there is none).
KvMaterial* KvGetCurrentMaterial();
// A copy with one reference (the caller's) and no users; 0 with error 3.
KvMaterial* KvCloneMaterial(KvMaterial* material);
// Drops one reference; the last one frees the material.
int32_t KvDestroyMaterial(KvMaterial* material);
KvTexture* KvGetMaterialTexture(KvMaterial* material);
KvMaterial* KvSetMaterialTexture(KvMaterial* material, KvTexture* texture);
KvMaterial* KvSetMaterialGeometrySampling(KvMaterial* material, int32_t sampling);
KvMaterial* KvSetMaterialLightSampling(KvMaterial* material, int32_t sampling);

void kvAddMaterialReference(KvMaterial* material);
uint32_t kvGetMaterialReferences(const KvMaterial* material);
void kvAddMaterialUser(KvMaterial* material, KvPolygon* head);
void kvRemoveMaterialUser(KvMaterial* material, KvPolygon* head);
uint32_t kvGetMaterialRenderIndex(const KvMaterial* material);
// Ambient, diffuse and specular.
void kvGetMaterialSurface(const KvMaterial* material, float surface[3]);
