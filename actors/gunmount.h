// The gun mount: a turret carried on top of an owner object. Its base turns
// about the owner's up axis and its barrel pitches on the base, each drawn
// from its own model; its tracker finds the targets, its template limits the
// turning, and its fire cycle shoots bolts of the creatures' slots along the
// barrel. A mount is a heap block made from a constant template and
// destroyed by its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "actors/tracker.h"
#include "engine/kv.h"

struct GameObject;

// One per mount type, constant.
struct GunMountTemplate {
  KvClump** baseModel;  // three levels of detail each
  KvClump** firstBarrel;
  KvClump** secondBarrel;
  float baseHeight;    // the base above the owner's position, along the owner's up row
  float barrelHeight;  // the barrel above the base, along the base's up row
  float turnRate;      // the share of the remaining angle turned per time unit
  uint32_t yawLocked;  // non-zero: the base never turns
  uint32_t pitchLocked;
  uint32_t targetTypes;         // the tracker's families
  TargetFilterCallback filter;  // registered in targetFilters
  float fireInterval;           // seconds between shots
  float rangeSquared;           // the tracker's maximum squared distance
  float shotSpeed;
  float shotTimer;
  int32_t shotDamage;
  int32_t shotKind;
  uint32_t shotHitMask;
};

constexpr uint32_t kGunMountTag = 0x534D;

struct GunMount {
  uint32_t tag;  // kGunMountTag while the block is a mount
  GameObject* owner;
  GunMountTemplate limits;  // the template's words, copied
  TargetFilter filter;      // the tracker's record
  float nextFireTime;
  uint32_t shotCount;
  float yawSine, yawCosine;  // the base's turn relative to the owner
  float pitch;               // the tangent of the barrel's elevation
  KvMatrix* baseFrame;
  KvMatrix* barrelFrame;
  uint32_t framesValid;
  TargetTracker tracker;
};

// Where a mount's memory comes from (tests make one call fail).
struct GunMountMemory {
  void* (*allocateBlock)(size_t bytes);  // zeroed
  void (*freeBlock)(void* block);
  KvMatrix* (*createMatrix)();
};
extern GunMountMemory gunMountMemory;

// A new mount on the owner, facing its at row with a level barrel: null
// when the block or a frame cannot be had (whatever was made is freed).
// Both frames start as translations to the origin; the tracker's first
// search comes after bsdRandom & 15 updates.
GunMount* createGunMount(GameObject* owner, const GunMountTemplate* limits);
// Frees the frames and the block: 1, or 0 for null or a block that is not a
// mount (its tag is not kGunMountTag), which is left alone.
int32_t destroyGunMount(GunMount* mount);

// One step of tracking, aiming and firing; newFrame non-zero marks the
// frames stale first (the owner has moved).
void updateGunMount(GunMount* mount, int32_t newFrame);
// Brings the base and barrel frames up to date from the owner's frame when
// they are stale.
void aimGunMount(GunMount* mount);

// Pass 0 is called before the owner's model is drawn, any other pass after
// it. Pass 0 brings the frames up to date and looks at the camera: a mount
// seen from below is drawn then, before its owner, otherwise in the later
// pass. The parts: one barrel part (the first when the camera is on the
// barrel's right, else the second), the base, the other barrel part, each of
// the given level of detail.
void drawGunMount(GunMount* mount, int32_t pass, int32_t level);
// The camera side chosen in pass 0, kept for the later pass of the same
// frame (a level holds one mount).
struct GunMountView {
  int32_t below;  // the camera is below the base
  int32_t right;  // the camera is on the barrel's right: the first barrel part first
};
extern GunMountView gunMountView;

GameObject* getGunMountTarget(const GunMount* mount);
void holdGunMountTarget(GunMount* mount);

// ---------------------------------------------------------------------------
// The snapshot part, written by its owner's serializer
// ---------------------------------------------------------------------------

// The next fire time, the shot counter, the yaw sine and cosine and the
// barrel pitch, then the tracker's part.
constexpr size_t kGunMountOwnBytes = 20;
constexpr size_t kGunMountPartBytes = kGunMountOwnBytes + kTrackerPartBytes;
// 76, or 0 when room is short.
size_t packGunMount(const GunMount* mount, uint8_t* out, size_t room);
// Looks at a part and changes nothing: 76, or -1 when the bytes end first,
// a float is not finite or the tracker's part fails its check.
int64_t checkGunMountPart(const uint8_t* in, size_t available);
// Reads a part: 76 with the frames stale, or -1 with nothing changed.
int64_t unpackGunMount(GunMount* mount, const uint8_t* in, size_t available);
// The part at the file's position: 0, or -1.
int32_t serializeGunMount(GunMount* mount, FILE* file, int32_t writing);
