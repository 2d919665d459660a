// What the clump code asks of the scene code. Every clump has one node in
// exactly one scene, and all clumps of a tree share the scene of its root.
#pragma once

#include "engine/kv.h"

// Moves the clump and its subtree into the scene that sceneOf is in, or into
// the default scene when sceneOf is 0. 1, or 0 with the error recorded.
int32_t kvMoveClumpTreeToSceneOf(KvClump* clump, KvClump* sceneOf);
// The clump's world matrix changed: its node is filed anew at the next render.
void KvNoteClumpMoved(KvClump* clump);
// The clump's model bounds grew: its node's bounds are recomputed when filed.
void kvMarkClumpSceneBounds(KvClump* clump);
// Render flag bit 0 changed: the node is re-filed as a backdrop or not.
void KvSetClumpNodeBackdrop(KvClump* clump, int32_t on);
// The clump is being destroyed: its node leaves its scene and is freed. The
// scene-node field may already be 0 (the scene itself is being destroyed).
void kvRemoveClumpSceneNode(KvClump* clump);
