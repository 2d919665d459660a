// The parts of the camera rig the play screen and the view use: the view
// mode, the followed player, the chase camera's frame, the cached camera
// position. The rig itself (the spring-mounted chase camera and the view
// modes) comes later: until then updateCamera is a STAND-IN that places a
// plain camera behind and above the followed player, or the level's start
// when there is no player record.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// 0 vehicle view, 1 chase camera, 2..5 orbits, 6 and 9 top views, 7 vehicle
// view with the outside display, 11 finale; negative: the map screen is
// open and -1 - viewMode is the mode to return to.
extern int32_t viewMode;
extern int32_t viewedPlayer;
// The chase camera's frame, made by the play set-up and freed with the
// level.
extern KvMatrix* chaseCameraFrame;
void createChaseCamera();
void destroyChaseCamera();

// STAND-IN for the rig's setViewMode: the mode is stored; the map screen,
// the engine sound and the display's panels are the rig's to follow.
void setViewMode(int32_t mode);

// Moves the viewport camera only when a coordinate differs from the cache
// by 0.0001 or more, then caches the position; the second only caches.
void setCameraPositionCached(float x, float y, float z);
void setCameraPositionCache(float x, float y, float z);

// STAND-IN for the rig's updateCamera: a plain camera behind and above the
// followed player (or the level's first start position), looking along its
// heading and a little down. It stands about as far from the vehicle as the
// chase camera's spring holds it (0.5), within the 0.6 at which an arriving
// player takes its form.
void updateCamera();
constexpr float kPlainCameraBehind = 0.45f;
constexpr float kPlainCameraAbove = 0.15f;
