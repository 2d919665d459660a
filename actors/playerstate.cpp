// The player's part of the snapshots.
#include "actors/playerstate.h"

#include "actors/player.h"
#include "shell/sound.h"
#include "world/littleendian.h"
#include "world/objectref.h"
#include "world/snapshot.h"

namespace {

// The part's rows after the link block, from the part's start.
enum : size_t {
  kAtStatusAmmo = 4,
  kAtStatusCounts = 24,
  kAtStatusCarried = 44,
  kAtLinkMatrices = kPlayerStatusBytes + 8,
  kAtLinkStamps = kPlayerStatusBytes + 200,
  kAtState = kPlayerStatusBytes + kPlayerLinkBytes,
  kAtPointerButtons = kAtState + 4,
  kAtMorphStep = kAtState + 8,
  kAtPitch = kAtState + 12,  // the handling floats run from here to topSpeed
  kAtWeapon = kAtState + 48,
  kAtItemSlot = kAtState + 52,
  kAtThrustInput = kAtState + 56,
  kAtScore = kAtState + 60,
  kAtHealth = kAtScore + 8,
  kAtShakeCount = kAtScore + 12,
  kAtDeathCount = kAtScore + 16,
  kAtVelocity = kAtScore + 20,
  kAtSpin = kAtVelocity + 12,
  kAtFrozenUntil = kAtSpin + 12,
  kAtLockTarget = kAtFrozenUntil + 12,
  kAtLockUntil = kAtLockTarget + 4,
  kAtNextHoop = kAtLockUntil + 4,
  kAtEngineSound = kAtNextHoop + 2,
  kAtEndSequence = kAtEngineSound + 4,
  kAtDrainStarted = kAtEndSequence + 4,
  kAtAttackers = kAtDrainStarted + 4,
};
static_assert(kAtAttackers + 4 == kPlayerPartBytes);
// The floats of the handling, pitch to topSpeed.
constexpr int32_t kHandlingFloats = 9;
// The last item slot: 10 selects none.
constexpr uint32_t kNoItemSlot = 10;
constexpr uint32_t kLastPlayerState = kPlayerArriving;
constexpr uint32_t kLastPointerButtons = 3;

void packStatus(const PlayerStatus& s, uint8_t* out) {
  putLittleFloat(out, s.energy);
  for (int32_t i = 0; i < kWeaponSlots; i++) putLittle16(out + kAtStatusAmmo + 2 * i, s.ammo[i]);
  for (int32_t i = 0; i < kCarriedGroups; i++)
    putLittle16(out + kAtStatusCounts + 2 * i, s.carriedCount[i]);
  for (int32_t i = 0; i < kCarriedSlots; i++)
    putLittle32(out + kAtStatusCarried + 4 * i, uint32_t(encodeObjectRef(s.carried[i])));
}

void unpackStatus(PlayerStatus& s, const uint8_t* in) {
  s.energy = getLittleFloat(in);
  for (int32_t i = 0; i < kWeaponSlots; i++) s.ammo[i] = getLittle16(in + kAtStatusAmmo + 2 * i);
  for (int32_t i = 0; i < kCarriedGroups; i++)
    s.carriedCount[i] = getLittle16(in + kAtStatusCounts + 2 * i);
  for (int32_t i = 0; i < kCarriedSlots; i++)
    s.carried[i] = decodeObjectRef(int32_t(getLittle32(in + kAtStatusCarried + 4 * i)));
}

// The link block at its place in the part (out and in point at the part).
void packLink(const PlayerLinkBlock& l, uint8_t* out) {
  putLittle32(out + kPlayerStatusBytes, l.newSample);
  putLittle32(out + kPlayerStatusBytes + 4, l.sampleCount);
  for (int32_t m = 0; m < 3; m++)
    for (int32_t i = 0; i < 16; i++)
      putLittleFloat(out + kAtLinkMatrices + 64 * m + 4 * i,
                     l.matrices[m] ? l.matrices[m]->m[i / 4][i % 4] : 0.0f);
  for (int32_t i = 0; i < 3; i++) putLittleFloat(out + kAtLinkStamps + 4 * i, l.timeStamps[i]);
}

void unpackLink(PlayerLinkBlock& l, const uint8_t* in) {
  l.newSample = getLittle32(in + kPlayerStatusBytes);
  l.sampleCount = getLittle32(in + kPlayerStatusBytes + 4);
  for (int32_t m = 0; m < 3; m++) {
    if (!l.matrices[m]) continue;
    float elements[16];
    for (int32_t i = 0; i < 16; i++)
      elements[i] = getLittleFloat(in + kAtLinkMatrices + 64 * m + 4 * i);
    KvSetMatrixElements(l.matrices[m], elements);
  }
  for (int32_t i = 0; i < 3; i++) l.timeStamps[i] = getLittleFloat(in + kAtLinkStamps + 4 * i);
}

// The handling floats, pitch to topSpeed, in the part's order.
struct Handling {
  float* fields[kHandlingFloats];
  explicit Handling(PlayerObject* p)
      : fields{&p->pitch,    &p->verticalInput, &p->turn,        &p->turnInput, &p->trackPhase,
               &p->throttle, &p->throttleRate,  &p->throttleMax, &p->topSpeed} {}
};

void putVector(uint8_t* out, const KvV3d& v) {
  putLittleFloat(out, v.x);
  putLittleFloat(out + 4, v.y);
  putLittleFloat(out + 8, v.z);
}
KvV3d getVector(const uint8_t* in) {
  return KvV3d{getLittleFloat(in), getLittleFloat(in + 4), getLittleFloat(in + 8)};
}

// Rows 3 to 13.
void packTail(PlayerObject* p, uint8_t* out) {
  putLittle32(out + kAtState, p->object.state);
  putLittle32(out + kAtPointerButtons, p->pointerButtons);
  putLittle32(out + kAtMorphStep, p->morphStep);
  const Handling h(p);
  for (int32_t i = 0; i < kHandlingFloats; i++)
    putLittleFloat(out + kAtPitch + 4 * i, *h.fields[i]);
  putLittle32(out + kAtWeapon, p->weapon);
  putLittle32(out + kAtItemSlot, p->itemSlot);
  out[kAtThrustInput] = p->thrustInput;
  out[kAtThrustInput + 1] = p->pickUpHumans;
  out[kAtThrustInput + 2] = p->onWater;
  out[kAtThrustInput + 3] = p->altInput;
  putLittle32(out + kAtScore, p->score);
  putLittle32(out + kAtScore + 4, p->scoreBonus);
  putLittleFloat(out + kAtHealth, p->health);
  putLittle32(out + kAtShakeCount, uint32_t(p->shakeCount));
  putLittle32(out + kAtDeathCount, uint32_t(p->deathCount));
  putVector(out + kAtVelocity, p->velocity);
  putVector(out + kAtSpin, p->spin);
  putLittleFloat(out + kAtFrozenUntil, p->frozenUntil);
  putLittleFloat(out + kAtFrozenUntil + 4, p->protectedUntil);
  putLittleFloat(out + kAtFrozenUntil + 8, p->respawnTime);
  putLittle32(out + kAtLockTarget, uint32_t(encodeObjectRef(p->lockTarget)));
  putLittleFloat(out + kAtLockUntil, p->lockUntil);
  out[kAtNextHoop] = uint8_t(p->nextHoop);
  out[kAtNextHoop + 1] = uint8_t(p->hoopStep);
  putLittle32(out + kAtEngineSound, uint32_t(p->engineSound));
  putLittle32(out + kAtEndSequence, p->endSequence);
  out[kAtDrainStarted] = p->drainStarted;
  out[kAtDrainStarted + 1] = p->pickUpLocked;
  out[kAtDrainStarted + 2] = p->ownDelivered;
  out[kAtDrainStarted + 3] = p->teamDelivered;
  putLittle32(out + kAtAttackers, uint32_t(p->attackers));
}

void unpackTail(PlayerObject* p, const uint8_t* in) {
  p->object.state = getLittle32(in + kAtState);
  p->pointerButtons = getLittle32(in + kAtPointerButtons);
  p->morphStep = getLittle32(in + kAtMorphStep);
  const Handling h(p);
  for (int32_t i = 0; i < kHandlingFloats; i++)
    *h.fields[i] = getLittleFloat(in + kAtPitch + 4 * i);
  p->weapon = getLittle32(in + kAtWeapon);
  p->itemSlot = getLittle32(in + kAtItemSlot);
  p->thrustInput = in[kAtThrustInput];
  p->pickUpHumans = in[kAtThrustInput + 1];
  p->onWater = in[kAtThrustInput + 2];
  p->altInput = in[kAtThrustInput + 3];
  p->score = getLittle32(in + kAtScore);
  p->scoreBonus = getLittle32(in + kAtScore + 4);
  p->health = getLittleFloat(in + kAtHealth);
  p->shakeCount = int32_t(getLittle32(in + kAtShakeCount));
  p->deathCount = int32_t(getLittle32(in + kAtDeathCount));
  p->velocity = getVector(in + kAtVelocity);
  p->spin = getVector(in + kAtSpin);
  p->frozenUntil = getLittleFloat(in + kAtFrozenUntil);
  p->protectedUntil = getLittleFloat(in + kAtFrozenUntil + 4);
  p->respawnTime = getLittleFloat(in + kAtFrozenUntil + 8);
  p->lockTarget = decodeObjectRef(int32_t(getLittle32(in + kAtLockTarget)));
  p->lockUntil = getLittleFloat(in + kAtLockUntil);
  p->nextHoop = int8_t(in[kAtNextHoop]);
  p->hoopStep = int8_t(in[kAtNextHoop + 1]);
  // The saved emitter is the saving machine's: dropped.
  p->engineSound = -1;
  p->endSequence = getLittle32(in + kAtEndSequence);
  p->drainStarted = in[kAtDrainStarted];
  p->pickUpLocked = in[kAtDrainStarted + 1];
  p->ownDelivered = in[kAtDrainStarted + 2];
  p->teamDelivered = in[kAtDrainStarted + 3];
  p->attackers = int32_t(getLittle32(in + kAtAttackers));
}

bool putBytes(FILE* file, const uint8_t* bytes, size_t size) {
  return file && std::fwrite(bytes, 1, size, file) == size;
}
bool takeBytes(FILE* file, uint8_t* bytes, size_t size) {
  return file && std::fread(bytes, 1, size, file) == size;
}

}  // namespace

int32_t serializePlayerStatus(PlayerStatus* status, FILE* file, int32_t writing) {
  uint8_t bytes[kPlayerStatusBytes];
  const PlayerStatus none{};
  if (writing) {
    packStatus(status ? *status : none, bytes);
    return putBytes(file, bytes, sizeof bytes) ? 0 : -1;
  }
  if (!takeBytes(file, bytes, sizeof bytes)) return -1;
  if (status) unpackStatus(*status, bytes);
  return 0;
}

int32_t serializePlayerMatrices(PlayerLinkBlock* link, FILE* file, int32_t writing) {
  // The rows keep their place in the part, so the block is packed there.
  uint8_t part[kPlayerStatusBytes + kPlayerLinkBytes];
  uint8_t* bytes = part + kPlayerStatusBytes;
  const PlayerLinkBlock none{};
  if (writing) {
    packLink(link ? *link : none, part);
    return putBytes(file, bytes, kPlayerLinkBytes) ? 0 : -1;
  }
  if (!takeBytes(file, bytes, kPlayerLinkBytes)) return -1;
  if (link) unpackLink(*link, part);
  return 0;
}

int32_t serializePlayer(GameObject* player, FILE* file, int32_t writing) {
  if (!player || !file) return -1;
  PlayerObject* p = asPlayer(player);
  uint8_t part[kPlayerPartBytes];
  if (writing) {
    if (serializePlayerStatus(p->status, file, 1) != 0) return -1;
    if (serializePlayerMatrices(p->link, file, 1) != 0) return -1;
    packTail(p, part);
    return putBytes(file, part + kAtState, kPlayerPartBytes - kAtState) ? 0 : -1;
  }
  if (p->engineSound >= 0) stopEmitter(p->engineSound);
  p->engineSound = -1;
  if (serializePlayerStatus(p->status, file, 0) != 0) return -1;
  if (serializePlayerMatrices(p->link, file, 0) != 0) return -1;
  if (!takeBytes(file, part + kAtState, kPlayerPartBytes - kAtState)) return -1;
  unpackTail(p, part);
  player->clumps = playerModelsOfState(player->state);
  restartEngineSound(p);
  return 0;
}

int64_t checkPlayerPart(const uint8_t* part, size_t available) {
  if (available < kPlayerPartBytes) return -1;
  const auto word = [&](size_t at) { return getLittle32(part + at); };
  const auto names = [&](size_t at) { return snapshotRefNamesRecord(int32_t(word(at))); };
  if (!snapshotFloatsFinite(part, 1)) return -1;
  for (int32_t g = 0; g < kCarriedGroups; g++)
    if (getLittle16(part + kAtStatusCounts + 2 * g) > kCarriedGroupRuns[g].capacity) return -1;
  for (int32_t i = 0; i < kCarriedSlots; i++)
    if (!names(kAtStatusCarried + 4 * size_t(i))) return -1;
  if (!snapshotFloatsFinite(part + kAtLinkMatrices, 3 * 16 + 3)) return -1;
  if (word(kAtState) > kLastPlayerState || word(kAtPointerButtons) > kLastPointerButtons) return -1;
  if (!snapshotFloatsFinite(part + kAtPitch, kHandlingFloats)) return -1;
  if (word(kAtWeapon) >= uint32_t(kWeaponSlots) || word(kAtItemSlot) > kNoItemSlot) return -1;
  if (!snapshotFloatsFinite(part + kAtHealth, 1)) return -1;
  if (!snapshotFloatsFinite(part + kAtVelocity, 9)) return -1;
  if (!names(kAtLockTarget) || !snapshotFloatsFinite(part + kAtLockUntil, 1)) return -1;
  const int8_t step = int8_t(part[kAtNextHoop + 1]);
  if (step < -1 || step > 1) return -1;
  return int64_t(kPlayerPartBytes);
}
