// The view mode, the cached camera position and the plain camera that
// stands in for the rig.
#include "world/camerarig.h"

#include <cmath>

#include "shell/screen.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/objects.h"
#include "world/terrain.h"
#include "world/vectors.h"

int32_t viewMode = 0;
int32_t viewedPlayer = 0;
KvMatrix* chaseCameraFrame = nullptr;

namespace {

KvV3d cameraCache = {0, 0, 0};

}  // namespace

void createChaseCamera() {
  if (!chaseCameraFrame) chaseCameraFrame = KvCreateMatrix();
}

void destroyChaseCamera() {
  if (chaseCameraFrame) KvDestroyMatrix(chaseCameraFrame);
  chaseCameraFrame = nullptr;
}

void setViewMode(int32_t mode) { viewMode = mode; }

void setCameraPositionCached(float x, float y, float z) {
  if (!viewportCamera) return;
  if (std::fabs(double(x) - cameraCache.x) >= 0.0001 ||
      std::fabs(double(y) - cameraCache.y) >= 0.0001 ||
      std::fabs(double(z) - cameraCache.z) >= 0.0001)
    KvSetCameraPosition(viewportCamera, x, y, z);
  setCameraPositionCache(x, y, z);
}

void setCameraPositionCache(float x, float y, float z) { cameraCache = KvV3d{x, y, z}; }

void updateCamera() {
  if (!viewportCamera) return;
  // The followed point and heading: the player's frame, else the start.
  KvV3d target{32.0f, 0.0f, 32.0f}, facing{0.0f, 0.0f, 1.0f};
  GameObject* player = playerRecord(viewedPlayer);
  if (player && player->frame && player->state != 0) {
    target = objectPosition(player);
    facing = frameRow(player->frame, 2);
  } else if (startPositionCount > 0) {
    const StartPosition& s = startPositions[0];
    target = KvV3d{s.x, 0.0f, s.z};
    snapToTerrain(&target);
    const double radians = double(s.angle) * 3.14159265358979323846 / 180.0;
    facing = KvV3d{float(std::sin(radians)), 0.0f, float(std::cos(radians))};
  }
  const KvV3d flat = unitOf(facing.x, 0.0, facing.z);
  KvV3d eye = alongOf(target, flat, -kPlainCameraBehind);
  wrapPosition(&eye);
  snapToTerrain(&eye);
  const double ground = eye.y > target.y ? eye.y : target.y;
  eye.y = float(ground + kPlainCameraAbove);
  // From the identity frame, so that the frame depends on nothing but
  // the followed point: pointing keeps the frame's old up as it turns.
  KvResetCameraView(viewportCamera);
  KvSetCameraPosition(viewportCamera, eye.x, eye.y, eye.z);
  const KvV3d look = differenceOf(KvV3d{target.x, target.y + 0.1f, target.z}, eye);
  KvPointCamera(viewportCamera, look.x, look.y, look.z);
  setCameraPositionCache(eye.x, eye.y, eye.z);
}
