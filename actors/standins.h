// STAND-INS. Small versions of what other parts of the game own, so that the
// player family can be built, driven and tested before those parts are
// here. Each keeps the values it is given, or does the least the family
// needs, and nothing more; each goes when the real one arrives.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The player's think: the arrival at a level, the thrust and its top speed,
// the dust's ageing, the motion of each form, the height limits and the
// form changes they bring, and the cell, in the order the full think runs
// them. The death
// sequence only waits for the respawn time; energy, pick-ups, hoops,
// collisions and the hit shake come with the full think.
void standInThinkPlayer(GameObject* player);

// The camera rig's distance from its camera to an object, squared and
// without the wrap (used by the arrival): the viewport camera's position
// stands in for the chase camera's. Far away when there is no camera.
float standInSquaredDistanceToCamera(const GameObject* object);

// The camera rig's view mode: the camera behind the vehicle (1), never the
// cockpit.
constexpr int32_t kStandInViewMode = 1;
inline int32_t standInViewMode() { return kStandInViewMode; }
// The cockpit views, 0 and 7.
inline bool standInCockpitView() {
  const int32_t mode = standInViewMode();
  return mode == 0 || mode == 7;
}

// The session's in-play mask of the players is not kept yet.
void standInSetInPlay(int32_t playerIndex, int32_t inPlay);

// The carried items, the camera rig's view change and the text lines: a
// drop of everything carried, a new view and a line are not made yet.
void standInDropAllCarried(int32_t playerIndex);
void standInSetViewMode(int32_t mode);
void standInShowTextLine(int32_t text, float duration, int32_t sample);

// The turrets' aim and fire: a placed turret holds its gun arms at rest on
// its own frame, and neither turns nor fires.
void standInThinkTurret(GameObject* turret);

// The fire effect's request to draw its next flames this frame: the stand-in
// fire list keeps the request (world/playstandins.h).
void standInRequestFireEffectUpdate(KvRaster* raster);
