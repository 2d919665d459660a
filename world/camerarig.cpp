// The camera rig: the chase camera's spring, the view modes and the cached
// camera position.
#include "world/camerarig.h"

#include <cmath>

#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/mapscreen.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"
#include "world/weapons.h"

int32_t viewMode = 0;
int32_t viewedPlayer = 0;
ChaseCamera chaseCamera = {};
OrbitState orbit = {0.0f, 0.0f, 0.0f};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kLeastDelta = 0.001f;
constexpr double kLongestStep = 1.0 / 3.0;
constexpr double kSpringLength = 0.5;
constexpr double kSpringStiffness = 0.1;
constexpr double kSpringDamping = 0.4;
constexpr double kSwingDamping = 0.1;
constexpr double kAimAbove = 0.15;     // the camera aims this far above the object
constexpr double kHoverHeight = 0.15;  // and hovers this far above the ground
constexpr double kGroundClearance = 0.05;
constexpr double kTopViewBack = 1.5;
constexpr float kFarAway = 1e30f;
// Activities of a bolt that the missile camera follows: flying guided, and
// the missile's own camera flight.
constexpr uint32_t kMissileFlying = 4;
constexpr uint32_t kMissileCameraFlight = 7;

KvV3d cameraCache = {0, 0, 0};

// The fixed frames of the top views and the finale view, made on first use.
KvMatrix* topFrame = nullptr;
KvMatrix* tiltedFrame = nullptr;
KvMatrix* finaleFrame = nullptr;

KvMatrix* fixedFrame(KvMatrix*& frame) {
  if (!frame) frame = KvCreateMatrix();
  return frame;
}

void destroyFixedFrame(KvMatrix*& frame) {
  if (frame) KvDestroyMatrix(frame);
  frame = nullptr;
}

KvV3d cameraPositionOf(const ChaseCamera* c) { return frameRow(c->frame, 3); }

bool isFinite(const KvV3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The three rows of a frame, with the position kept.
void setRows(KvMatrix* frame, const KvV3d& right, const KvV3d& up, const KvV3d& at) {
  setFrameRow(frame, 0, right);
  setFrameRow(frame, 1, up);
  setFrameRow(frame, 2, at);
}

// v normalised; false (and v unchanged) when it has no direction.
bool normalise(KvV3d* v) {
  const double length = lengthOf(*v);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  *v = KvV3d{float(v->x / length), float(v->y / length), float(v->z / length)};
  return true;
}

bool showsMissile(const GameObject* missile) {
  return missileCamera && missile && missile->typeCode == kTypeBolt &&
         (missile->activity == kMissileFlying || missile->activity == kMissileCameraFlight);
}

// The object the camera follows this frame: the player, or the missile the
// missile camera shows while it flies.
GameObject* followedObject() {
  GameObject* missile = cameraMissile;
  if (showsMissile(missile)) return missile;
  cameraMissile = nullptr;
  return playerRecord(viewedPlayer);
}

void cockpitView(const GameObject* object) {
  KvTransformCamera(viewportCamera, object->frame, kKvCombineReplace);
  if (object->typeCode == kTypeBolt && object->activity == kMissileCameraFlight)
    KvMoveCamera(viewportCamera, 0.0f, 0.0f, -0.04f);
  else
    KvMoveCamera(viewportCamera, object->centre.x, object->centre.y, object->centre.z);
  double tilt = 5.0;
  const GameObject* local = localPlayer();
  if (local && local->state == kPlayerGround && std::isfinite(asPlayer(local)->pitch))
    tilt = double(asPlayer(local)->pitch) * -45.0 + 5.0;
  KvTiltCamera(viewportCamera, float(tilt));
}

void orbitView(const GameObject* object) {
  const double delta = currentFrameDelta();
  const float a = float(delta * orbit.acceleration);
  orbit.angle = float((double(a) * 0.5 + orbit.rate) * delta + orbit.angle);
  orbit.rate = float(double(orbit.rate) + a);
  if (orbit.angle > 360.0f)
    orbit.angle = float(double(orbit.angle) - 360.0);
  else if (orbit.angle < 0.0f)
    orbit.angle = float(double(orbit.angle) + 360.0);
  KvTransformCamera(viewportCamera, object->frame, kKvCombineReplace);
  KvPanCamera(viewportCamera, orbit.angle);
  KvMoveCamera(viewportCamera, float(std::sin(double(orbit.angle) * kPi / 180.0) * 0.3), 0.15f,
               -0.7f);
  static const float kGoals[4] = {0.0f, 180.0f, 270.0f, 90.0f};
  double difference = double(kGoals[viewMode - kViewOrbitFirst]) - orbit.angle;
  if (difference > 180.0)
    difference -= 360.0;
  else if (difference < -180.0)
    difference += 360.0;
  orbit.acceleration = float(difference * 0.03 + double(orbit.rate) * -0.3);
}

// A fixed frame at the object's position: view 6 straight down, view 9
// thirty degrees down along -z; the camera stands back along its look.
void topView(const GameObject* object, bool straightDown) {
  KvMatrix* frame = fixedFrame(straightDown ? topFrame : tiltedFrame);
  if (!frame) return;
  if (straightDown)
    setRows(frame, KvV3d{-1, 0, 0}, KvV3d{0, 0, -1}, KvV3d{0, -1, 0});
  else
    setRows(frame, KvV3d{-1, 0, 0}, KvV3d{0, 0.8660254f, -0.5f}, KvV3d{0, -0.5f, -0.8660254f});
  setFrameRow(frame, 3, objectPosition(object));
  KvTransformCamera(viewportCamera, frame, kKvCombineReplace);
  KvMoveCamera(viewportCamera, 0.0f, 0.0f, float(-kTopViewBack));
}

// At the finale's point, looking at the object (the displacement taken the
// shorter way round, aimed a little above it).
void finaleView(const GameObject* object) {
  KvMatrix* frame = fixedFrame(finaleFrame);
  if (!frame) return;
  const KvV3d from = finaleCameraPoint, to = objectPosition(object);
  KvV3d at{shorterWay(float(double(to.x) - from.x)), float(double(to.y) - from.y + 0.1),
           shorterWay(float(double(to.z) - from.z))};
  KvV3d right = crossOf(KvV3d{0, 1, 0}, at);
  // Looking straight up or down (or at the point itself) keeps the last
  // rows: there is no direction to build them from.
  if (normalise(&at) && normalise(&right)) setRows(frame, right, crossOf(at, right), at);
  setFrameRow(frame, 3, from);
  KvTransformCamera(viewportCamera, frame, kKvCombineReplace);
}

// The camera is kept 0.05 above the terrain under it.
void keepAboveGround() {
  KvV3d p{0, 0, 0};
  if (!KvGetCameraPosition(viewportCamera, &p)) return;
  setCameraPositionCache(p.x, p.y, p.z);
  KvV3d ground = p;
  snapToTerrain(&ground);
  const double lowest = double(ground.y) + kGroundClearance;
  if (lowest > p.y) setCameraPositionCached(p.x, float(lowest), p.z);
}

void aimAtPlayer(GameObject* player) {
  if (player && player->frame) resetChaseCamera(&chaseCamera, player);
}

}  // namespace

void createChaseCamera(ChaseCamera* camera) {
  if (camera && !camera->frame) camera->frame = KvCreateMatrix();
}

void destroyChaseCamera(ChaseCamera* camera) {
  if (camera && camera->frame) KvDestroyMatrix(camera->frame);
  if (camera) *camera = ChaseCamera{};
  destroyFixedFrame(topFrame);
  destroyFixedFrame(tiltedFrame);
  destroyFixedFrame(finaleFrame);
}

void resetChaseCamera(ChaseCamera* camera, const GameObject* object) {
  if (!camera || !camera->frame || !object || !object->frame) return;
  KvTranslateMatrix(camera->frame, 0.0f, 0.0f, 0.0f, kKvCombineReplace);
  KvMatrix* frame = camera->frame;
  *camera = ChaseCamera{};
  camera->frame = frame;
  KvV3d behind{0.0f, 0.1f, -0.5f};
  KvTransformPoint(&behind, object->frame);
  setFrameRow(frame, 3, behind);
  alignChaseCamera(camera, object);
}

void alignChaseCamera(ChaseCamera* camera, const GameObject* object) {
  KvV3d p = cameraPositionOf(camera);
  wrapPosition(&p);
  collideWithGroundBelow(&p);
  p.y = float(double(p.y) + kHoverHeight);
  setFrameRow(camera->frame, 3, p);
  KvV3d at = differenceOf(objectPosition(object), p);
  wrapDelta(&at);
  if (!isFinite(at)) return;
  if (dotOf(at, at) < 0.01)
    at = KvV3d{0, 0, 1};
  else
    normalise(&at);
  KvV3d right = crossOf(KvV3d{0, 1, 0}, at);
  // Straight above or below the object there is no right: the last rows
  // stay.
  if (!normalise(&right)) return;
  KvV3d up = crossOf(at, right);
  if (!normalise(&up)) return;
  setRows(camera->frame, right, up, at);
}

float swingError(const GameObject* object, const KvV3d& v, const KvV3d& axis) {
  KvV3d q = alongOf(v, axis, -dotOf(v, axis));
  if (!normalise(&q)) return 0.0f;
  const KvV3d at = frameRow(object->frame, 2);
  double e = 1.0 - dotOf(q, at);
  if (dotOf(crossOf(q, at), axis) < 0.0) e = -e;
  return float(e);
}

void chaseCameraStep(ChaseCamera* c, const GameObject* object, float dt) {
  const double t = dt;
  c->swingARate = float(double(c->swingARate) + double(c->swingAAcceleration) * 2.0 * t);
  c->swingBRate = float(double(c->swingBRate) + double(c->swingBAcceleration) * 2.0 * t);

  // The swing: the camera turns round the object about its right axis,
  // then about its up axis.
  const KvV3d centre = objectPosition(object);
  const KvV3d right = frameRow(object->frame, 0), up = frameRow(object->frame, 1);
  KvV3d p = differenceOf(cameraPositionOf(c), centre);
  wrapDelta(&p);
  if (KvMatrix* scratch = KvGetTopMatrix()) {
    // An object whose axes have vanished turns nothing.
    const ErrorGuard guard;
    if (KvRotateMatrix(scratch, right.x, right.y, right.z, float(double(c->swingARate) * t),
                       kKvCombineReplace) &&
        KvRotateMatrix(scratch, up.x, up.y, up.z, float(double(c->swingBRate) * t), kKvCombinePost))
      KvTransformPoint(&p, scratch);
    else
      guard.settle();
  }
  p = KvV3d{float(double(p.x) + centre.x), float(double(p.y) + centre.y),
            float(double(p.z) + centre.z)};

  c->velocity = alongOf(c->velocity, c->acceleration, t);
  p = alongOf(p, c->velocity, t);
  if (isFinite(p)) setFrameRow(c->frame, 3, p);
  alignChaseCamera(c, object);

  // The spring pulls the camera to 0.5 from the object; with the camera on
  // the object there is no direction to pull in, and only the damping acts.
  KvV3d d = differenceOf(centre, cameraPositionOf(c));
  wrapDelta(&d);
  KvV3d n = d;
  const double length = lengthOf(d);
  const double force = normalise(&n) ? (length - kSpringLength) * kSpringStiffness : 0.0;
  const KvV3d& v = c->velocity;
  c->acceleration =
      KvV3d{float(n.x * force - kSpringDamping * v.x), float(n.y * force - kSpringDamping * v.y),
            float(n.z * force - kSpringDamping * v.z)};

  // The aim point, a little above the object, swings the camera round
  // behind its facing.
  d = alongOf(d, up, kAimAbove);
  c->swingAAcceleration =
      float(double(swingError(object, d, right)) - kSwingDamping * c->swingARate);
  c->swingBAcceleration = float(double(swingError(object, d, up)) - kSwingDamping * c->swingBRate);
}

void updateChaseCamera(ChaseCamera* camera, const GameObject* object) {
  if (!camera || !camera->frame || !object || !object->frame) return;
  const float delta = currentFrameDelta();
  if (!(delta >= kLeastDelta)) return;
  double remaining = delta;
  while (remaining > kLeastDelta) {
    const double step = remaining < kLongestStep ? remaining : kLongestStep;
    chaseCameraStep(camera, object, float(step));
    remaining -= step;
  }
}

float squaredDistanceToCamera(const GameObject* object) {
  if (!chaseCamera.frame || !object || !object->frame) return kFarAway;
  const KvV3d d = differenceOf(objectPosition(object), cameraPositionOf(&chaseCamera));
  return float(dotOf(d, d));
}

void updateCamera() {
  if (!viewportCamera) return;
  GameObject* object = followedObject();
  if (!object || !object->frame) return;
  updateChaseCamera(&chaseCamera, object);
  switch (viewMode) {
    case kViewCockpit:
    case kViewCockpitOutside:
      cockpitView(object);
      break;
    case kViewChase:
      if (chaseCamera.frame)
        KvTransformCamera(viewportCamera, chaseCamera.frame, kKvCombineReplace);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      orbitView(object);
      break;
    case kViewTop:
    case kViewTilted:
      topView(object, viewMode == kViewTop);
      break;
    case kViewFinale:
      finaleView(object);
      break;
    default:
      break;
  }
  keepAboveGround();
}

void setViewMode(int32_t mode) {
  const int32_t old = viewMode;
  if (old < 0) closeMapScreen();
  viewMode = mode;
  if (soundEnabled) {
    const PlayerObject* local = localPlayer() ? asPlayer(localPlayer()) : nullptr;
    if (local && local->engineSound >= 0)
      setEmitterParam(local->engineSound, kEmitterVolume,
                      mode == kViewCockpit ? effectsVolume / 2 : effectsVolume);
  }
  // With the map open the view being left is the one the map was opened
  // from: closing the map onto another view slides the panels as a change
  // from that view does, and closing it back onto its own view moves none.
  const int32_t left = old < 0 ? -1 - old : old;
  if ((left == kViewCockpit) == (mode == kViewCockpit)) return;
  const GameObject* local = localPlayer();
  const int32_t ground =
      local && (local->state == kPlayerGround || local->state == kPlayerMorphToGround) ? 1 : 0;
  if (mode == kViewCockpit)
    showHudPanels(ground);
  else
    hideHudPanels(hudPanelsOn ? 2 : ground);
}

void setCameraPositionCached(float x, float y, float z) {
  if (!viewportCamera) return;
  if (std::fabs(double(x) - cameraCache.x) >= 0.0001 ||
      std::fabs(double(y) - cameraCache.y) >= 0.0001 ||
      std::fabs(double(z) - cameraCache.z) >= 0.0001)
    KvSetCameraPosition(viewportCamera, x, y, z);
  setCameraPositionCache(x, y, z);
}

void setCameraPositionCache(float x, float y, float z) { cameraCache = KvV3d{x, y, z}; }

void toFrameLocal(const KvMatrix* frame, KvV3d* point) {
  const KvV3d d = differenceOf(*point, frameRow(frame, 3));
  *point = KvV3d{float(dotOf(d, frameRow(frame, 0))), float(dotOf(d, frameRow(frame, 1))),
                 float(dotOf(d, frameRow(frame, 2)))};
}

void rotateByFrame(const KvMatrix* frame, KvV3d* vector) {
  const KvV3d v = *vector;
  const KvV3d r = frameRow(frame, 0), u = frameRow(frame, 1), a = frameRow(frame, 2);
  *vector = KvV3d{float(double(v.x) * r.x + double(v.y) * u.x + double(v.z) * a.x),
                  float(double(v.x) * r.y + double(v.y) * u.y + double(v.z) * a.y),
                  float(double(v.x) * r.z + double(v.y) * u.z + double(v.z) * a.z)};
}

bool cameraFollowsMissile() { return showsMissile(cameraMissile); }

void installCameraRig() { levelHooks.aimChaseCamera = aimAtPlayer; }
