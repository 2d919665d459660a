// The camera rig: the view mode, the followed player, and the viewport
// camera placed for the mode once a frame. The chase camera is a small
// physical model (a spring with damping that holds it about 0.5 behind the
// followed object, and two swinging axes that turn it round behind the
// object's facing), integrated in sub-steps of at most a third of a game
// time unit. The orbit views swing round the object towards their goal
// angle; the top views and the finale view are fixed frames.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// 0 vehicle view, 1 chase camera, 2..5 orbits, 6 and 9 top views, 7 vehicle
// view with the outside display, 11 finale; negative: the map screen is
// open and -1 - viewMode is the mode to return to.
extern int32_t viewMode;
enum : int32_t {
  kViewCockpit = 0,
  kViewChase = 1,
  kViewOrbitFirst = 2,
  kViewOrbitLast = 5,
  kViewTop = 6,
  kViewCockpitOutside = 7,
  kViewTilted = 9,
  kViewFinale = 11,
};
// The cockpit views, 0 and 7, from which the vehicle is not drawn.
inline bool inCockpitView() { return viewMode == kViewCockpit || viewMode == kViewCockpitOutside; }
// The player the camera follows.
extern int32_t viewedPlayer;

// The spring-mounted chase camera: made with the play world, put behind the
// local player at each level start, freed with the level.
struct ChaseCamera {
  KvMatrix* frame;  // right, up and at rows and the position
  KvV3d acceleration;
  KvV3d velocity;
  // Turning about the followed object's right axis (A) and up axis (B),
  // degrees per unit.
  float swingAAcceleration, swingARate;
  float swingBAcceleration, swingBRate;
};
extern ChaseCamera chaseCamera;

// The orbit views' state: degrees 0..360 and its rate, 0 at program start.
struct OrbitState {
  float angle;
  float rate;
  float acceleration;
};
extern OrbitState orbit;

// Places the viewport camera for the current view mode.
void updateCamera();
// The missile camera shows a missile this frame.
bool cameraFollowsMissile();
// Changes the view mode: closes the map screen when it was open, sets the
// engine sound's volume (half in the cockpit), and slides the display's
// panels in or out when the change enters or leaves the cockpit.
void setViewMode(int32_t mode);

void createChaseCamera(ChaseCamera* camera);
// 0.1 above and 0.5 behind the object, at rest, facing it.
void resetChaseCamera(ChaseCamera* camera, const GameObject* object);
// Frees the matrix, and the fixed frames of the top and finale views.
void destroyChaseCamera(ChaseCamera* camera);
// Advances the spring by the frame delta: none below 0.001, else steps of
// at most 1/3 until no more than 0.001 remains.
void updateChaseCamera(ChaseCamera* camera, const GameObject* object);
void chaseCameraStep(ChaseCamera* camera, const GameObject* object, float dt);
// Wraps the camera onto the world, puts it 0.15 above the ground below it
// and turns it to face the object.
void alignChaseCamera(ChaseCamera* camera, const GameObject* object);
// How far v (the object as the camera sees it) swings away from the
// object's facing about the axis, signed by the side: 0 when v lies along
// the axis.
float swingError(const GameObject* object, const KvV3d& v, const KvV3d& axis);

// The squared distance from the chase camera to the object, with no wrap;
// far when there is no chase camera.
float squaredDistanceToCamera(const GameObject* object);

// Moves the viewport camera only when a coordinate differs from the cache
// by 0.0001 or more, then caches the position; the second only caches.
void setCameraPositionCached(float x, float y, float z);
void setCameraPositionCache(float x, float y, float z);

// point = (point - frame position) times the transpose of the frame's
// rotation; vector = vector times the rotation.
void toFrameLocal(const KvMatrix* frame, KvV3d* point);
void rotateByFrame(const KvMatrix* frame, KvV3d* vector);

// What the rig asks of the level: the chase camera aimed at the player at
// the level's start (the level reader's hook).
void installCameraRig();
