// Engine-internal lighting: the specular table and the step that brings the
// switched-on lights into a clump's model space.
#pragma once

#include "engine/kv.h"

constexpr int32_t kKvSpecularEntries = 258;

// Entry i = (i / 256)^16 for i = 0..255; entries 256 and 257 repeat entry
// 255. Made when the engine opens.
extern float* KvSpecularTable;

// Every light of the list gets its model-space fields for the clump whose
// inverse world matrix is given.
void KvTransformLightsToClump(KvLight* lights, const KvMatrix* inverseWorld);
