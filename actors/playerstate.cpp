// The player's part of the snapshots.
#include "actors/playerstate.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "actors/player.h"
#include "shell/clock.h"
#include "shell/sound.h"
#include "world/littleendian.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/play.h"
#include "world/snapshot.h"
#include "world/standins.h"

namespace {

// The part's rows after the link block, from the part's start.
enum : size_t {
  // Offsets count from the start of the whole part, not from each block, so the pack and unpack
  // helpers all take a pointer to the part's first byte. The energy float fills the first four
  // bytes.
  kAtStatusAmmo = 4,
  kAtStatusCounts = 24,
  kAtStatusCarried = 44,
  // The block's first eight bytes are the two sample words. Three matrices of 64 bytes follow, 192
  // in all, which puts the time stamps at 200.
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
  // The two hoop bytes before this row leave it and the 32-bit rows after it off a four-byte
  // boundary, 126 bytes past kAtState. They must go through the byte-wise little-endian helpers,
  // not a cast pointer.
  kAtEngineSound = kAtNextHoop + 2,
  kAtEndSequence = kAtEngineSound + 4,
  kAtDrainStarted = kAtEndSequence + 4,
  kAtAttackers = kAtDrainStarted + 4,
};
// Ties the last row to the declared size: a row added or widened without changing kPlayerPartBytes
// stops the build.
static_assert(kAtAttackers + 4 == kPlayerPartBytes);
// The floats of the handling, pitch to topSpeed.
constexpr int32_t kHandlingFloats = 9;
// The last item slot: 10 selects none.
constexpr uint32_t kNoItemSlot = 10;
// Limits both the saved part and the network body. A state placed after kPlayerArriving is refused
// by both until this is raised.
constexpr uint32_t kLastPlayerState = kPlayerArriving;
constexpr uint32_t kLastPointerButtons = 3;

// Pointers mean nothing in a file, so the carried objects are written as encoded references and
// turned back into pointers by unpackStatus.
void packStatus(const PlayerStatus& s, uint8_t* out) {
  putLittleFloat(out, s.energy);
  for (int32_t i = 0; i < kWeaponSlots; i++) putLittle16(out + kAtStatusAmmo + 2 * i, s.ammo[i]);
  for (int32_t i = 0; i < kCarriedGroups; i++)
    putLittle16(out + kAtStatusCounts + 2 * i, s.carriedCount[i]);
  for (int32_t i = 0; i < kCarriedSlots; i++)
    putLittle32(out + kAtStatusCarried + 4 * i, uint32_t(encodeObjectRef(s.carried[i])));
}

// Copies the values as they come. The limits on the carried counts and the references are tested
// in checkPlayerPart, not here.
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
  // A missing matrix is written as 64 zero bytes, so the rows after it keep their offsets. Element
  // 5 of matrix 1 comes from m[1][1] and lands at 8 + 64 + 20 = 92 bytes past the status.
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
    // The matrices are filled in place and their pointers are never replaced. Where the player has
    // none, its 64 bytes are passed over; offsets are computed from m, so the next matrix is still
    // found.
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
  // Pointers into the player, so packing and unpacking share one list and cannot disagree on the
  // order. That order is the saved layout. The list must hold exactly kHandlingFloats entries,
  // since both loops dereference every one.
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
  // Here too the pointer is to the part's start; bytes before kAtState are left untouched, because
  // the status and link are written separately.
  putLittle32(out + kAtState, p->object.state);
  putLittle32(out + kAtPointerButtons, p->pointerButtons);
  putLittle32(out + kAtMorphStep, p->morphStep);
  const Handling h(p);
  for (int32_t i = 0; i < kHandlingFloats; i++)
    putLittleFloat(out + kAtPitch + 4 * i, *h.fields[i]);
  putLittle32(out + kAtWeapon, p->weapon);
  putLittle32(out + kAtItemSlot, p->itemSlot);
  // Four one-byte flags share this 32-bit row.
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
  // Three times stand in a row from this offset. checkPlayerPart relies on their following
  // velocity and spin without a gap.
  putLittleFloat(out + kAtFrozenUntil, p->frozenUntil);
  putLittleFloat(out + kAtFrozenUntil + 4, p->protectedUntil);
  putLittleFloat(out + kAtFrozenUntil + 8, p->respawnTime);
  putLittle32(out + kAtLockTarget, uint32_t(encodeObjectRef(p->lockTarget)));
  putLittleFloat(out + kAtLockUntil, p->lockUntil);
  // Signed values kept as single bytes: -1 is stored as 255, and the int8_t cast in unpackTail
  // brings it back.
  out[kAtNextHoop] = uint8_t(p->nextHoop);
  out[kAtNextHoop + 1] = uint8_t(p->hoopStep);
  // Written although the reader ignores it, so that the rows after it hold their places.
  putLittle32(out + kAtEngineSound, uint32_t(p->engineSound));
  putLittle32(out + kAtEndSequence, p->endSequence);
  out[kAtDrainStarted] = p->drainStarted;
  out[kAtDrainStarted + 1] = p->pickUpLocked;
  out[kAtDrainStarted + 2] = p->ownDelivered;
  out[kAtDrainStarted + 3] = p->teamDelivered;
  putLittle32(out + kAtAttackers, uint32_t(p->attackers));
}

void unpackTail(PlayerObject* p, const uint8_t* in) {
  // Sets the bare number without going through setPlayerState, so whatever depends on the state
  // must be renewed by the caller, as serializePlayer does with the models.
  p->object.state = getLittle32(in + kAtState);
  p->pointerButtons = getLittle32(in + kAtPointerButtons);
  p->morphStep = getLittle32(in + kAtMorphStep);
  // The list is const but the floats it points to are not, so the loop writes straight into the
  // player.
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

// A null file or a short write counts as failure; some bytes may already have reached the file by
// then.
bool putBytes(FILE* file, const uint8_t* bytes, size_t size) {
  return file && std::fwrite(bytes, 1, size, file) == size;
}
bool takeBytes(FILE* file, uint8_t* bytes, size_t size) {
  return file && std::fread(bytes, 1, size, file) == size;
}

}  // namespace

// Returns 0 on success and -1 on a failed read or write. Without a status, writing stores a
// default one and reading consumes the bytes and drops them, so the stream stays in step for what
// follows.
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
  // Only this stretch goes to or comes from the file. The status bytes ahead of it in the buffer
  // are never filled or used; they are there so that the part offsets fit.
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

// Status, link and tail pass through the file in the same order both ways. In reading, each block
// is applied as soon as it arrives, so a failure further on returns -1 with the earlier blocks
// already replaced.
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
  // This must come before the load: unpackTail sets the handle to -1, after which the running
  // emitter could no longer be stopped through the player.
  if (p->engineSound >= 0) stopEmitter(p->engineSound);
  p->engineSound = -1;
  if (serializePlayerStatus(p->status, file, 0) != 0) return -1;
  if (serializePlayerMatrices(p->link, file, 0) != 0) return -1;
  // Read to its own offset in the buffer, so that unpackTail can use the same part offsets as
  // packTail.
  if (!takeBytes(file, part + kAtState, kPlayerPartBytes - kAtState)) return -1;
  unpackTail(p, part);
  // The models are not saved but follow from the state, so they are looked up only after
  // unpackTail has set it. The engine sound is likewise started afresh once the player's fields
  // are in place.
  player->clumps = playerModelsOfState(player->state);
  restartEngineSound(p);
  return 0;
}

// Tests a saved part without changing the player. Returns the number of bytes the part takes, or
// -1 if it is too short or a tested value is out of range.
int64_t checkPlayerPart(const uint8_t* part, size_t available) {
  if (available < kPlayerPartBytes) return -1;
  const auto word = [&](size_t at) { return getLittle32(part + at); };
  const auto names = [&](size_t at) { return snapshotRefNamesRecord(int32_t(word(at))); };
  if (!snapshotFloatsFinite(part, 1)) return -1;
  // Each group has its own capacity, so each count is compared with the run of its own group.
  for (int32_t g = 0; g < kCarriedGroups; g++)
    if (getLittle16(part + kAtStatusCounts + 2 * g) > kCarriedGroupRuns[g].capacity) return -1;
  for (int32_t i = 0; i < kCarriedSlots; i++)
    if (!names(kAtStatusCarried + 4 * size_t(i))) return -1;
  // The 48 matrix floats and the three stamps lie side by side, so one call covers all 51.
  if (!snapshotFloatsFinite(part + kAtLinkMatrices, 3 * 16 + 3)) return -1;
  if (word(kAtState) > kLastPlayerState || word(kAtPointerButtons) > kLastPointerButtons) return -1;
  if (!snapshotFloatsFinite(part + kAtPitch, kHandlingFloats)) return -1;
  // The weapon must be below the slot count, while the item slot may equal its limit, because 10
  // stands for no selection.
  if (word(kAtWeapon) >= uint32_t(kWeaponSlots) || word(kAtItemSlot) > kNoItemSlot) return -1;
  if (!snapshotFloatsFinite(part + kAtHealth, 1)) return -1;
  // Nine floats: velocity, spin and the three times from kAtFrozenUntil, which ends just where the
  // lock target begins.
  if (!snapshotFloatsFinite(part + kAtVelocity, 9)) return -1;
  if (!names(kAtLockTarget) || !snapshotFloatsFinite(part + kAtLockUntil, 1)) return -1;
  // Read as signed before the test: a byte of 255 is -1 and passes, while 2 is refused.
  const int8_t step = int8_t(part[kAtNextHoop + 1]);
  if (step < -1 || step > 1) return -1;
  return int64_t(kPlayerPartBytes);
}

// ---------------------------------------------------------------------------
// Message 6
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kPlayerStates = kLastPlayerState + 1;
// The local player's own hit, as a local hit sets it.
constexpr int32_t kLocalHit = 1;
constexpr double kHitFlashTime = 3.0;

// True when the mask holds the group's bit or kPlayerMaskEvery. Reader, writer and applier must
// all ask through this, or they would disagree on which fields a body contains.
bool asks(uint32_t mask, uint32_t group) { return (mask & (group | kPlayerMaskEvery)) != 0; }

// What a body holds, read and checked before anything is taken.
struct PlayerBody {
  // Only the fields whose group the mask asks for are filled. applyBody repeats the same tests, so
  // it does not take the others for real values.
  uint32_t mask;
  int8_t state;
  float pitch, turn;
  int32_t shakeCount;
  KvV3d push;
  float health, energy;
  uint8_t pickUp, own, team;
  KvV3d velocity;
  float stamp;
  uint8_t newState;
};

// A cursor over the body's bytes that fails once they end.
struct BodyReader {
  const uint8_t* in;
  // The position never passes size, so size - at cannot wrap below zero.
  size_t size, at = 0;
  bool failed = false;
  const uint8_t* take(size_t n) {
    // Failure sticks: after one short read every later one fails too and yields zero. A caller can
    // therefore read a whole body straight through and look at the flag once at the end.
    if (failed || size - at < n) {
      failed = true;
      return nullptr;
    }
    const uint8_t* p = in + at;
    at += n;
    return p;
  }
  uint8_t u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  uint32_t u32() {
    const uint8_t* p = take(4);
    return p ? getLittle32(p) : 0;
  }
  float f32() {
    const uint8_t* p = take(4);
    const float v = p ? getLittleFloat(p) : 0.0f;
    // An infinity or a NaN fails the body just as missing bytes do.
    if (!std::isfinite(v)) failed = true;
    return v;
  }
  KvV3d v3() {
    // The three reads run in this order, which is the order the writer puts them in.
    const float x = f32(), y = f32(), z = f32();
    return KvV3d{x, y, z};
  }
};

// The groups carry no tags or lengths, so their order here must match writePlayerBody exactly. A
// mask of state and energy gives 4 + 1 + 4 = 9 bytes, and kPlayerNewState adds one more at the
// end. Bytes left over are ignored.
bool takeBody(const uint8_t* in, size_t size, uint32_t subKind, PlayerBody* out) {
  BodyReader r{in, size};
  PlayerBody& b = *out;
  b.mask = r.u32();
  if (asks(b.mask, kPlayerMaskState)) b.state = int8_t(r.u8());
  if (asks(b.mask, kPlayerMaskAttitude)) {
    b.pitch = r.f32();
    b.turn = r.f32();
  }
  if (asks(b.mask, kPlayerMaskHit)) {
    b.shakeCount = int32_t(r.u32());
    b.push = r.v3();
    b.health = r.f32();
  }
  if (asks(b.mask, kPlayerMaskEnergy)) b.energy = r.f32();
  if (asks(b.mask, kPlayerMaskPickUp)) b.pickUp = r.u8();
  if (asks(b.mask, kPlayerMaskDelivered)) {
    b.own = r.u8();
    b.team = r.u8();
  }
  if (asks(b.mask, kPlayerMaskVelocity)) b.velocity = r.v3();
  if (asks(b.mask, kPlayerMaskTimeStamp)) b.stamp = r.f32();
  if (subKind == kPlayerNewState) b.newState = r.u8();
  if (r.failed) return false;
  // The state was read as a signed byte, so 200 arrives as -56 and is refused by the first test.
  // The range is checked only if the group was sent.
  if (asks(b.mask, kPlayerMaskState) && (b.state < 0 || uint32_t(b.state) >= kPlayerStates))
    return false;
  return subKind != kPlayerNewState || b.newState < kPlayerStates;
}

// Fields are taken first and the sub-kind acted on last, so that setPlayerState or the kill
// callback finds the new values in place.
void applyBody(GameObject* player, const PlayerBody& b, uint32_t subKind) {
  PlayerObject* p = asPlayer(player);
  // The state goes straight in: the sender did the leaving and entering.
  if (asks(b.mask, kPlayerMaskState)) player->state = uint32_t(b.state);
  if (asks(b.mask, kPlayerMaskAttitude)) {
    p->pitch = b.pitch;
    p->turn = b.turn;
  }
  if (asks(b.mask, kPlayerMaskHit)) {
    p->shakeCount = b.shakeCount;
    p->velocity =
        KvV3d{float(double(p->velocity.x) + b.push.x), float(double(p->velocity.y) + b.push.y),
              float(double(p->velocity.z) + b.push.z)};
    p->health = b.health;
  }
  if (asks(b.mask, kPlayerMaskEnergy) && p->status) p->status->energy = b.energy;
  if (asks(b.mask, kPlayerMaskPickUp)) p->pickUpHumans = b.pickUp;
  if (asks(b.mask, kPlayerMaskDelivered)) {
    p->ownDelivered = b.own;
    p->teamDelivered = b.team;
  }
  // Replaces the velocity where the hit group above adds to it. With kPlayerMaskEvery both run,
  // and this one, coming later, decides the result.
  if (asks(b.mask, kPlayerMaskVelocity)) p->velocity = b.velocity;
  if (asks(b.mask, kPlayerMaskTimeStamp) && p->link) {
    // Keeps the newest three stamps, oldest first: 1, 2, 3 with 4 arriving become 2, 3, 4.
    float* t = p->link->timeStamps;
    t[0] = t[1];
    t[1] = t[2];
    t[2] = b.stamp;
  }
  // This group has no bytes in the body; its bit alone asks for the clearing, which runs after a
  // new stamp has been shifted in.
  if (asks(b.mask, kPlayerMaskClearLink)) clearPlayerLinkBlock(player);
  switch (subKind) {
    case kPlayerNewState:
      // Unlike the state group above, this goes through setPlayerState, so the change is carried
      // out on this machine.
      setPlayerState(player, b.newState);
      break;
    case kPlayerKill:
      if (player->kill) player->kill(player);
      break;
    case kPlayerHitNotice:
      // Only the machine whose own player was hit raises the flag. At a game clock of 10 it is set
      // to last until 13.
      if (player == localPlayer()) {
        localHitFlag = kLocalHit;
        localHitUntil = float(gameClock + kHitFlashTime);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// The rules run in order and a later one overrides an earlier one. The caller's mask survives only
// for a hit notice sent by a client, and then only if the pick-up rule at the end does not apply.
uint8_t playerStateDestination(int32_t index, uint32_t subKind, uint32_t state, uint32_t playerMask,
                               uint8_t callerMask) {
  const bool host = isNetworkHost();
  // One bit for each player index: index 3 gives 8.
  const uint8_t alone = uint8_t(1u << (uint32_t(index) & 7));
  uint8_t to = callerMask;
  if (subKind == kPlayerHitNotice) {
    if (host) to = alone;
  } else {
    // Everyone except the player the message is about.
    to = uint8_t(kAllPlayersMask & ~uint32_t(alone));
  }
  // Compared by equality, not through asks: the special destinations hold only when the mask is
  // this one group and nothing else.
  if (subKind == kPlayerFields && host && playerMask == kPlayerMaskEnergy) to = alone;
  if (subKind == kPlayerFields && host && playerMask == kPlayerMaskDelivered) to = kNetAllPlayers;
  if ((subKind == kPlayerNewState && (state == kPlayerDestroyed || state == kPlayerOut)) ||
      subKind == kPlayerKill)
    to = kNetAllPlayers;
  // Last, so it wins over all the rules above. The host answers the player concerned, and a client
  // sends to player 0 alone.
  if (playerMask == kPlayerMaskPickUp) to = host ? alone : uint8_t(1u << 0);
  return to;
}

size_t writePlayerBody(const GameObject* player, uint32_t subKind, uint32_t state,
                       uint32_t playerMask, uint8_t* out, size_t room) {
  const PlayerObject* p = asPlayer(player);
  // The body is built here and copied out only when it fits. The small writers below do not check
  // for room, so a new group must be counted in kPlayerBodyMost.
  uint8_t bytes[kPlayerBodyMost + 1];
  size_t n = 0;
  const auto u8 = [&](uint32_t v) { bytes[n++] = uint8_t(v); };
  const auto u32 = [&](uint32_t v) {
    putLittle32(bytes + n, v);
    n += 4;
  };
  // Sends the float's own bits as a little-endian word, with no conversion of the value.
  const auto f32 = [&](float v) { u32(std::bit_cast<uint32_t>(v)); };
  const auto v3 = [&](const KvV3d& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  };
  u32(playerMask);
  if (asks(playerMask, kPlayerMaskState)) u8(player->state);
  if (asks(playerMask, kPlayerMaskAttitude)) {
    f32(p->pitch);
    f32(p->turn);
  }
  if (asks(playerMask, kPlayerMaskHit)) {
    u32(uint32_t(p->shakeCount));
    v3(p->velocity);
    f32(p->health);
  }
  // A player without a status still sends four bytes, since the reader expects them whenever the
  // mask asks.
  if (asks(playerMask, kPlayerMaskEnergy)) f32(p->status ? p->status->energy : 0.0f);
  if (asks(playerMask, kPlayerMaskPickUp)) u8(p->pickUpHumans);
  if (asks(playerMask, kPlayerMaskDelivered)) {
    u8(p->ownDelivered);
    u8(p->teamDelivered);
  }
  if (asks(playerMask, kPlayerMaskVelocity)) v3(p->velocity);
  if (asks(playerMask, kPlayerMaskTimeStamp)) {
    const bool local = player == localPlayer();
    // The local player's stamp is the time since the level began. For another player the newest
    // stamp received is passed on, or zero without a link block.
    f32(local     ? float(gameClock - double(levelStartTime))
        : p->link ? p->link->timeStamps[2]
                  : 0.0f);
  }
  // The state asked for by the caller, which may differ from the player's present one sent in the
  // state group.
  if (subKind == kPlayerNewState) u8(state);
  // Zero means nothing was copied. It cannot be mistaken for a body, as even an empty mask takes
  // four bytes.
  if (n > room || !out) return 0;
  std::memcpy(out, bytes, n);
  return n;
}

void sendPlayerState(GameObject* player, int32_t subKind, uint32_t state, uint32_t,
                     uint32_t commonMask, uint32_t playerMask) {
  const int32_t index = playerIndexOf(player);
  if (!inNetworkGame() || index < 0 || subKind < 0) return;
  uint8_t body[kPlayerBodyMost + 1];
  // The buffer is as large as the one inside writePlayerBody, so the test for room cannot fail
  // here.
  const size_t n = writePlayerBody(player, uint32_t(subKind), state, playerMask, body, sizeof body);
  const uint8_t to =
      playerStateDestination(index, uint32_t(subKind), state, playerMask, netDestMask);
  sendObjectMessage(kNetPlayerState, to, uint8_t(index), uint8_t(subKind), player, commonMask, body,
                    n);
  // The destination mask serves one message: it is put back to all players after the send, so a
  // caller wanting fewer must set it before each one.
  netDestMask = kNetAllPlayers;
}

void receivePlayerState(const NetMessage& message) {
  GameObject* player = message.object;
  // The index must lie within the records, and the object named by the message must be the very
  // player that index stands for.
  if (!inNetworkGame() || message.arg1 >= kPlayerRecords || !player ||
      player != playerRecord(message.arg1))
    return;
  // Clients send their own player only.
  if (isNetworkHost() && message.sender != int32_t(message.arg1)) return;
  ObjectCommonFields common;
  int32_t at = 0;
  if (!takeObjectCommon(player, message.payload, message.length, &at, &common)) return;
  // Zeroed first, because takeBody leaves the fields of groups not sent as they are.
  PlayerBody body{};
  // The body starts where the common fields ended. It is read and checked in full before either
  // part is applied, so a bad body does not leave the common fields applied without it.
  if (!takeBody(message.payload + at, size_t(message.length - at), message.arg2, &body)) return;
  applyObjectCommon(player, common);
  applyBody(player, body, message.arg2);
}
