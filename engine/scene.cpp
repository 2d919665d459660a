// Scenes. Not in this build yet: clumps have no scene nodes, so moving,
// marking and removing nodes does nothing.
#include "engine/scene_hook.h"

int32_t kvMoveClumpTreeToSceneOf(KvClump*, KvClump*) { return 1; }
void KvNoteClumpMoved(KvClump*) {}
void kvMarkClumpSceneBounds(KvClump*) {}
void KvSetClumpNodeBackdrop(KvClump*, int32_t) {}
void kvRemoveClumpSceneNode(KvClump*) {}
