// Engine-internal material operations. Every polygon holds one reference to
// its material and each group head is in its material's user list.
#pragma once

#include "engine/kv.h"

void kvAddMaterialReference(KvMaterial* material);
uint32_t kvGetMaterialReferences(const KvMaterial* material);
void kvAddMaterialUser(KvMaterial* material, KvPolygon* head);
void kvRemoveMaterialUser(KvMaterial* material, KvPolygon* head);
// Takes the group heads of a clump that is being destroyed out of their
// materials' user lists, one pass over each list rather than a search of it
// per polygon; false when there was no memory for that (the heads then
// leave one by one).
bool kvDropClumpMaterialUsers(KvClump* clump);
uint32_t kvGetMaterialRenderIndex(const KvMaterial* material);
// Ambient, diffuse and specular.
void kvGetMaterialSurface(const KvMaterial* material, float surface[3]);
