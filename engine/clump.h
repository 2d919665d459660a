// The clump record and the engine-internal clump operations.
#pragma once

#include "engine/kv.h"
#include "engine/vertex.h"

struct KvSceneNode;
struct KvUserDraw;

struct KvClump {
  KvMatrix world;         // model to world, derived from the transforms below
  KvMatrix inverseWorld;  // recomputed by its users while world.changed is set
  KvVertexArray* vertices;
  uint32_t lightSamplingSummary;  // 1 facet, 2 vertex, 3 both
  uint32_t geometrySummary;       // geometry class of the common render index
  int32_t userPolygonCount;       // polygons as the user made them
  KvPointerArray* drawable;       // every polygon drawn, split pieces included
  KvPointerArray* split;          // heads of split groups

  // Draw order: while pendingUpdates is non-zero the draw lists wait.
  int32_t pendingUpdates;
  int32_t firstRunKind;  // 1 when the first run is depth-tested
  int32_t* runLengths;   // ended by 0
  KvPolygon** orderedPolygons;
  uint8_t drawListsStale;  // polygons came or went since the lists were built
  uint32_t forcedRenderIndexSet;
  uint32_t forcedRenderIndex;

  void* userData;
  KvSceneNode* sceneNode;
  uint32_t renderOutcodes;  // clip summary of the last render
  uint32_t lightStamp;      // the scene's light stamp when last lit; 0 forces relighting

  // What the vertices were last transformed for; valid 0 forces a new
  // transform.
  uint8_t cacheValid;
  KvCamera* cacheCamera;
  int32_t cacheChangeCounter;
  float cacheNear, cacheFar;

  // Render-index summary.
  uint8_t renderIndexStale;
  uint8_t renderIndexCommon;  // every polygon has the same render index
  uint32_t commonRenderIndex;

  KvUserDraw* userDraws;
  int32_t tag;
  KvMatrix modelling;  // relative to the parent
  KvMatrix joint;      // applied before the modelling transform
  KvClump* parent;
  KvClump* firstChild;
  KvClump* lastChild;
  KvClump* previousSibling;
  KvClump* nextSibling;
  uint32_t flags;          // render flags
  uint32_t axisAlignment;  // 1 none, 2 zorientx, 3 zorienty, 4 xyz
  uint32_t state;          // 1 off, 2 on
  KvClumpRenderFn renderCallback;
  uint16_t lightingInterval;  // frames between relightings; 16383 only when forced
  uint8_t lightingCounter;
  uint8_t forceRelight;
  // Set while the clump is destroyed: polygon destruction then skips the
  // upkeep of lists that are about to go.
  uint8_t beingDestroyed;
  // Set with it when its group heads have left their materials' user lists
  // already.
  uint8_t materialUsersDropped;
};

constexpr uint16_t kKvLightOnlyWhenForced = 16383;

// Brings the world matrix up to date: updates from the highest clump on the
// way to the root whose modelling or joint matrix has changed.
void KvRefreshClumpTransforms(KvClump* clump);

// Forces the clump to be relit and re-transformed at its next render.
inline void kvForceClumpRelight(KvClump* clump) {
  clump->lightStamp = 0;
  clump->forceRelight = 1;
}
inline void kvClearClumpTransformCache(KvClump* clump) { clump->cacheValid = 0; }

// Frees the polygon-split scratch ring.
void kvFreeSplitScratch();
