// The gun mount: its life, its aim, its fire cycle, its drawing and its
// snapshot part.
#include "actors/gunmount.h"

#include <cmath>
#include <cstdlib>

#include "actors/bolt.h"
#include "actors/snapshotpart.h"
#include "shell/clock.h"
#include "shell/random.h"
#include "shell/screen.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/littleendian.h"
#include "world/objects.h"
#include "world/snapshot.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

namespace {

// Turns, fires, draws and saves a turret that rides on an owner object. Each update asks the
// tracker for an aim vector, eases the stored yaw and pitch towards it and shoots when the fire
// time has come. The two frames are derived data: aimGunMount rebuilds them from the owner's frame
// and the stored angles, and framesValid says whether that is still to be done. Code that changes
// the angles or learns that the owner moved must therefore clear the flag. Drawing needs pass 0
// first, because the later pass reads the view it leaves behind.
void* allocateZeroed(size_t bytes) { return std::calloc(1, bytes); }

// Turns the template's seconds into gameClock units: a fireInterval of 0.5 is a pause of 6 units.
constexpr double kTimeUnitsPerSecond = 12.0;
constexpr uint32_t kLongPauseEvery = 4;
constexpr double kLongPause = 5.0;
// How far along the barrel, as a share of the target's distance, the line
// of sight is tested.
constexpr double kSightShare = 0.8;
// The reciprocal taken for a horizontal length of 0.
constexpr float kFlatReciprocal = 1e6f;

enum : size_t {
  kAtNextFire = 0,
  kAtShotCount = 4,
  kAtYawSine = 8,
  kAtYawCosine = 12,
  kAtPitch = 16,
};
// Adding a field without raising kGunMountOwnBytes would make it overlap the tracker's part, which
// starts at that offset.
static_assert(kAtPitch + 4 == kGunMountOwnBytes);

void setRows(KvMatrix* frame, const KvV3d& right, const KvV3d& up, const KvV3d& at,
             const KvV3d& position) {
  setFrameRow(frame, 0, right);
  setFrameRow(frame, 1, up);
  setFrameRow(frame, 2, at);
  setFrameRow(frame, 3, position);
}

// a * p + b * q.
KvV3d blendOf(const KvV3d& a, double p, const KvV3d& b, double q) {
  return KvV3d{float(a.x * p + b.x * q), float(a.y * p + b.y * q), float(a.z * p + b.z * q)};
}

// A target straight above or below has no horizontal length; the fixed value avoids the division
// by zero and makes the wanted pitch very steep.
float reciprocalOfLength(double x, double z) {
  const double length = std::sqrt(x * x + z * z);
  return length == 0.0 ? kFlatReciprocal : float(1.0 / length);
}

// A missing set or a missing level draws nothing. The frame replaces the clump's transform, so
// nothing is left over from an earlier draw of the same model.
void placeClump(KvClump** set, int32_t level, const KvMatrix* frame) {
  KvClump* clump = set ? set[level] : nullptr;
  if (!clump) return;
  KvTransformClump(clump, frame, kKvCombineReplace);
  KvRenderClump(clump);
}

void drawParts(const GunMount* m, int32_t level) {
  const GunMountTemplate& t = m->limits;
  KvClump** first = gunMountView.right ? t.firstBarrel : t.secondBarrel;
  KvClump** other = gunMountView.right ? t.secondBarrel : t.firstBarrel;
  placeClump(first, level, m->barrelFrame);
  placeClump(t.baseModel, level, m->baseFrame);
  placeClump(other, level, m->barrelFrame);
}

// A bolt of the creatures' slots along the barrel, when the barrel sees
// the point 0.8 of the way to the target and a bolt is free.
bool fire(GunMount* m, float distanceSquared) {
  // The update may have just turned the mount and marked its frames stale, and both the muzzle and
  // the direction are read from the barrel frame below.
  aimGunMount(m);
  const KvV3d muzzle = frameRow(m->barrelFrame, 3);
  const KvV3d at = frameRow(m->barrelFrame, 2);
  // The test point lies along the barrel, not on the line to the target, so a barrel still turning
  // is tested where it points. A squared distance of 25 gives 5, and a point 4 along the barrel.
  const KvV3d test = alongOf(muzzle, at, std::sqrt(double(distanceSquared)) * kSightShare);
  if (!hasLineOfSight(&muzzle, &test, 1, 0)) return false;
  GameObject* shot = allocateBolt(kCreatureBoltsFirst, kCreatureBoltsEnd);
  if (!shot) return false;
  const GunMountTemplate& t = m->limits;
  BoltObject* b = asBolt(shot);
  shot->speed = t.shotSpeed;
  b->kind = t.shotKind;
  b->hitMask = t.shotHitMask;
  b->owner = m->owner;
  b->damage = t.shotDamage;
  b->timer = t.shotTimer;
  // The copy gives the bolt the barrel's orientation; its position is then set again from the
  // wrapped muzzle.
  KvCopyMatrix(m->barrelFrame, shot->frame);
  KvV3d position = muzzle;
  wrapPosition(&position);
  setObjectPosition(shot, position);
  if (shot->setBehaviour) shot->setBehaviour(shot, kBoltMainBehaviour, kBoltStraight);
  return true;
}

}  // namespace

GunMountMemory gunMountMemory = {allocateZeroed, std::free, KvCreateMatrix};
GunMountView gunMountView = {0, 0};

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

GunMount* createGunMount(GameObject* owner, const GunMountTemplate* limits) {
  if (!owner || !limits) return nullptr;
  // The block has to come zeroed: nextFireTime and shotCount are not set below and start from 0.
  auto* m = static_cast<GunMount*>(gunMountMemory.allocateBlock(sizeof(GunMount)));
  if (!m) return nullptr;
  m->baseFrame = gunMountMemory.createMatrix();
  // The second matrix is asked for only after the first succeeded, so a null barrelFrame stands
  // for either failure.
  m->barrelFrame = m->baseFrame ? gunMountMemory.createMatrix() : nullptr;
  if (!m->barrelFrame) {
    if (m->baseFrame) KvDestroyMatrix(m->baseFrame);
    gunMountMemory.freeBlock(m);
    return nullptr;
  }
  KvTranslateMatrix(m->baseFrame, 0.0f, 0.0f, 0.0f, kKvCombineReplace);
  KvTranslateMatrix(m->barrelFrame, 0.0f, 0.0f, 0.0f, kKvCombineReplace);
  m->tag = kGunMountTag;
  m->owner = owner;
  // The words are copied, but the model arrays they point to stay shared and must outlive the
  // mount.
  m->limits = *limits;
  m->filter = TargetFilter{limits->targetTypes, limits->filter, limits->rangeSquared,
                           float(double(limits->baseHeight) + limits->barrelHeight)};
  m->yawSine = 0.0f;
  m->yawCosine = 1.0f;
  m->pitch = 0.0f;
  m->framesValid = 0;
  // The tracker points into this same block, so a mount copied byte by byte would still use the
  // old block's filter.
  m->tracker.filter = &m->filter;
  m->tracker.searchCountdown = bsdRandom() & 15;
  return m;
}

int32_t destroyGunMount(GunMount* mount) {
  if (!mount || mount->tag != kGunMountTag) return 0;
  KvDestroyMatrix(mount->baseFrame);
  KvDestroyMatrix(mount->barrelFrame);
  mount->tag = 0;
  gunMountMemory.freeBlock(mount);
  return 1;
}

// ---------------------------------------------------------------------------
// Aim and fire
// ---------------------------------------------------------------------------

void aimGunMount(GunMount* mount) {
  // Without an owner frame the flag stays 0, so a later call tries again.
  if (!mount || mount->framesValid || !mount->owner || !mount->owner->frame) return;
  const GunMountTemplate& t = mount->limits;
  const KvMatrix* owner = mount->owner->frame;
  const KvV3d right = frameRow(owner, 0), up = frameRow(owner, 1), at = frameRow(owner, 2);
  KvV3d baseRight = right, baseAt = at;
  if (!t.yawLocked) {
    // Turns right and at about the owner's up row. With sine 1 and cosine 0 the base faces along
    // the owner's right, and its own right row becomes minus the owner's at.
    baseRight = blendOf(right, mount->yawCosine, at, -double(mount->yawSine));
    baseAt = blendOf(at, mount->yawCosine, right, mount->yawSine);
  }
  const KvV3d basePosition = alongOf(frameRow(owner, 3), up, t.baseHeight);
  setRows(mount->baseFrame, baseRight, up, baseAt, basePosition);

  KvV3d barrelUp = up, barrelAt = baseAt;
  if (!t.pitchLocked) {
    const double p = mount->pitch;
    // The pitch is a tangent, so cosine and sine follow without any angle: 0.75 gives 1 / 1.25 =
    // 0.8 and 0.6. Up and at are turned by the same pair and stay perpendicular.
    const float c = float(1.0 / std::sqrt(p * p + 1.0));
    const float s = float(p * c);
    barrelUp = blendOf(up, c, baseAt, -double(s));
    barrelAt = blendOf(baseAt, c, up, s);
  }
  setRows(mount->barrelFrame, baseRight, barrelUp, barrelAt,
          alongOf(basePosition, up, t.barrelHeight));
  mount->framesValid = 1;
}

void updateGunMount(GunMount* mount, int32_t newFrame) {
  if (!mount || !mount->owner || !mount->owner->frame) return;
  if (newFrame) mount->framesValid = 0;
  const GunMountTemplate& t = mount->limits;
  KvV3d aim{0, 0, 0};
  float distanceSquared = 0.0f;
  const float shotSpeedSquared = float(double(t.shotSpeed) * t.shotSpeed);
  // Without an aim the mount keeps its last yaw and pitch and does not fire.
  if (!updateTargetTracker(&mount->tracker, mount->owner, &aim, &distanceSquared, shotSpeedSquared))
    return;
  // The share is capped at 1 so that a long frame cannot overshoot: a turnRate of 0.25 over 2 time
  // units closes half the gap, over 6 units all of it.
  double share = double(t.turnRate) * currentFrameDelta();
  const float k = float(share < 1.0 ? share : 1.0);

  // The aim in the owner's frame: along its right, up and at rows.
  const KvMatrix* owner = mount->owner->frame;
  const float x = float(dotOf(aim, frameRow(owner, 0)));
  const float y = float(dotOf(aim, frameRow(owner, 1)));
  const float z = float(dotOf(aim, frameRow(owner, 2)));
  // For an aim of x 3, y 5, z 4 the horizontal length is 5, which gives sine 0.6, cosine 0.8 and a
  // pitch of 1, or 45 degrees up.
  const float r = reciprocalOfLength(x, z);
  const float wantedSine = float(double(x) * r), wantedCosine = float(double(z) * r);
  const float wantedPitch = float(double(y) * r);

  if (!t.yawLocked && !(mount->yawSine == wantedSine && mount->yawCosine == wantedCosine)) {
    // Sine and cosine are eased separately and then scaled back to length 1, which avoids any wrap
    // of an angle. Half way from (0, 1) to (1, 0) is (0.5, 0.5), scaled to about 0.707 each.
    const float sine = float(mount->yawSine + (double(wantedSine) - mount->yawSine) * k);
    const float cosine = float(mount->yawCosine + (double(wantedCosine) - mount->yawCosine) * k);
    const float n = reciprocalOfLength(sine, cosine);
    mount->yawSine = float(double(sine) * n);
    mount->yawCosine = float(double(cosine) * n);
    mount->framesValid = 0;
  }
  if (!t.pitchLocked && mount->pitch != wantedPitch) {
    mount->pitch = float(mount->pitch + (double(wantedPitch) - mount->pitch) * k);
    mount->framesValid = 0;
  }

  if (double(mount->nextFireTime) > gameClock) return;
  // A blocked line or a lack of free bolts changes neither the counter nor the fire time, so the
  // shot is tried again at the next update.
  if (!fire(mount, distanceSquared)) return;
  mount->shotCount++;
  double pause = double(t.fireInterval) * kTimeUnitsPerSecond;
  // The count is already raised here, so the long pause follows shots 4, 8 and so on: with an
  // interval of 0.5, 30 units instead of 6.
  if (mount->shotCount % kLongPauseEvery == 0) pause *= kLongPause;
  mount->nextFireTime = float(gameClock + pause);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void drawGunMount(GunMount* mount, int32_t pass, int32_t level) {
  if (!mount || level < 0 || level > 2) return;
  if (pass == 0) {
    if (!viewportCamera) return;
    aimGunMount(mount);
    KvV3d camera{0, 0, 0};
    KvGetCameraPosition(viewportCamera, &camera);
    const KvV3d fromBase = differenceOf(camera, frameRow(mount->baseFrame, 3));
    const KvV3d fromBarrel = differenceOf(camera, frameRow(mount->barrelFrame, 3));
    // Stored globally for the later pass, which draws only if this is 0; so one of the two passes
    // draws the mount, not both.
    gunMountView.below = dotOf(fromBase, frameRow(mount->baseFrame, 1)) < 0.0 ? 1 : 0;
    gunMountView.right = dotOf(fromBarrel, frameRow(mount->baseFrame, 0)) >= 0.0 ? 1 : 0;
    if (gunMountView.below) drawParts(mount, level);
  } else if (!gunMountView.below) {
    drawParts(mount, level);
  }
}

GameObject* getGunMountTarget(const GunMount* mount) {
  return mount ? getTrackedTarget(&mount->tracker) : nullptr;
}

void holdGunMountTarget(GunMount* mount) {
  if (mount) holdTrackedTarget(&mount->tracker);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

size_t packGunMount(const GunMount* mount, uint8_t* out, size_t room) {
  if (!mount || !out || room < kGunMountPartBytes) return 0;
  putLittleFloat(out + kAtNextFire, mount->nextFireTime);
  putLittle32(out + kAtShotCount, mount->shotCount);
  putLittleFloat(out + kAtYawSine, mount->yawSine);
  putLittleFloat(out + kAtYawCosine, mount->yawCosine);
  putLittleFloat(out + kAtPitch, mount->pitch);
  // On failure the first 20 bytes are already written, so the caller must go by the returned 0 and
  // not by the buffer.
  if (!packTargetTracker(&mount->tracker, out + kGunMountOwnBytes, room - kGunMountOwnBytes))
    return 0;
  return kGunMountPartBytes;
}

int64_t checkGunMountPart(const uint8_t* in, size_t available) {
  if (!in || available < kGunMountPartBytes) return -1;
  // The shot counter is an integer and needs no check. The three floats from the yaw sine on are
  // sine, cosine and pitch, which lie side by side.
  if (!snapshotFloatsFinite(in + kAtNextFire, 1) || !snapshotFloatsFinite(in + kAtYawSine, 3))
    return -1;
  if (checkTargetTrackerPart(in + kGunMountOwnBytes, available - kGunMountOwnBytes) < 0) return -1;
  return int64_t(kGunMountPartBytes);
}

int64_t unpackGunMount(GunMount* mount, const uint8_t* in, size_t available) {
  if (!mount || !mount->tracker.filter || checkGunMountPart(in, available) < 0) return -1;
  // The tracker is read before the mount's own fields because it can still refuse; those fields
  // are then untouched.
  if (unpackTargetTracker(&mount->tracker, in + kGunMountOwnBytes, available - kGunMountOwnBytes) <
      0)
    return -1;
  mount->nextFireTime = getLittleFloat(in + kAtNextFire);
  mount->shotCount = getLittle32(in + kAtShotCount);
  mount->yawSine = getLittleFloat(in + kAtYawSine);
  mount->yawCosine = getLittleFloat(in + kAtYawCosine);
  mount->pitch = getLittleFloat(in + kAtPitch);
  mount->framesValid = 0;
  return int64_t(kGunMountPartBytes);
}

int32_t serializeGunMount(GunMount* mount, FILE* file, int32_t writing) {
  if (!mount) return -1;
  return serializeFixedPart<kGunMountPartBytes>(
      file, writing, [mount](uint8_t* out, size_t room) { return packGunMount(mount, out, room); },
      [mount](const uint8_t* in, size_t available) {
        return unpackGunMount(mount, in, available);
      });
}
