// The player vehicle: the eight player records, the models, materials and
// tables the family shares, the loader of its part of the geometry file,
// and its operation slots with the states 0 to 6 (world/players.h).
//
// The vehicle is a transforming machine: it drives over the terrain on
// tracks (the ground model), flies (the air model) and changes between the
// two through a short morph (the morph model, drawn from six key frames).
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "world/datafile.h"
#include "world/players.h"

extern PlayerObject players[kPlayerRecords];

// Content word 0 bits of the family.
enum : uint32_t {
  kPlayerContentVoiceA = 1u << 5,   // "vo_59.sb", "vo_60.sb"
  kPlayerContentVoiceB = 1u << 6,   // "vo_62.sb", "vo_63.sb"
  kPlayerContentVoiceC = 1u << 13,  // "vo_61.sb"
  kPlayerContentAir = 1u << 27,     // the air model, the morph model and its key frames
  kPlayerContentGround = 1u << 28,  // the ground model and the track texture
};

constexpr int32_t kMorphKeyFrames = 6;
constexpr int32_t kMorphVertices = 134;
constexpr int32_t kPartLists = 4;  // polygon tags 100-199 .. 400-499
constexpr int32_t kShakeMatrices = 16;
constexpr int32_t kProbePoints = 8;
constexpr int32_t kTrackFrames = 4;

// What the eight records share: built by the first initPlayerObject, the
// models by the loader; freed by the last release and the unloading.
struct PlayerShared {
  // Each model set names one clump three times (every level of detail).
  KvClump* groundModel[3];
  KvClump* morphModel[3];
  KvClump* airModel[3];
  // The morph's key frames, frame-major, three floats a vertex.
  float morphTable[kMorphKeyFrames * kMorphVertices * 3];
  VertexAnimationShape morphShape;  // frames 0 while no table is read
  KvPolygon* parts[kPartLists][kPartListLength];
  KvMaterial* bodyMaterial;  // the air model's, of its polygon tagged 100
  KvMaterial* teamPaint;
  KvMaterial* ownPaint;
  KvMaterial* darkPaint;
  KvTexture* trackTexture;  // "traks"
  KvMatrix* shake[kShakeMatrices];
  int32_t shakeIndex;
  KvMatrix* previousFrame;  // the thinking player's frame before it moves
  KvV3d dustCorner;         // the back-left wheel of the last ground substep
};
extern PlayerShared playerShared;
extern FamilyShare playerShare;

// The vehicle's collision probe points, model space.
extern const KvV3d kPlayerProbePoints[kProbePoints];

// The paint colours of the network game's team and own paints, by colour
// number 0..7; any other number gives white.
void getPaintColour(int32_t colour, float rgb[3]);

// The player step of the level loader: three groups, each opened by its
// marker: the air form with the morph, the ground form, and the voice-overs
// (each of their three bits a group of its own). Returns 1.
int32_t loadPlayerAssets(const uint32_t wanted[2], int32_t pass);

// The pool initialiser of each of the 8 records: the slots, the frame, the
// status block and the link block with its three matrices; the first one
// also builds the shared materials and matrices.
void initPlayerObject(GameObject* player);
void setPlayerBehaviour(GameObject* player, uint32_t behaviour, uint32_t state);
void setPlayerState(GameObject* player, uint32_t state);
void resetPlayerObject(GameObject* player);
void releasePlayerObject(GameObject* player);
void killPlayer(GameObject* player);
int32_t preRenderPlayer(GameObject* player, int32_t flag);
void postRenderPlayer(GameObject* player);

// 1 while the raised top speed of a thrust press is in force.
int32_t isPlayerFast(const GameObject* player);
// The handling of the exit flight's start: speed 0.07, turn 0, pitch 0.5.
void resetPlayerHandling(GameObject* player);
void clearPlayerLinkBlock(GameObject* player);

// The loader's and the painter's walks over the models' polygons.
void collectPlayerPartPolygon(KvPolygon* polygon);
void paintPlayerPolygon(KvPolygon* polygon);

// Stops the engine sound and starts the sample in its place, following the
// player, at half the volume in the cockpit views; -1 with sound off.
void replaceEngineSound(PlayerObject* player, int32_t sample);
// The engine sound of the player's state started again: sample 14 on the
// ground (state 1), 43 in the air (state 4), none in any other state.
void restartEngineSound(PlayerObject* player);
// The model set a state draws: the ground model in states 0 and 1 (and 6
// below the last level), the morph model in 2 and 3, the air model in 4
// (and 6 on the last level), none in 5.
KvClump** playerModelsOfState(uint32_t state);
// The three model sets, for the motion and the think.
inline KvClump** playerGroundModel() { return playerShared.groundModel; }
inline KvClump** playerMorphModel() { return playerShared.morphModel; }
inline KvClump** playerAirModel() { return playerShared.airModel; }

// A level's arrival: the local player, placed at its start, waits in
// state 6 for the camera.
void arrivePlayerAtStart(int32_t belowLastLevel, GameObject* player);
