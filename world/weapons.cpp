// Weapon fire and items.
#include "world/weapons.h"

#include <algorithm>
#include <cmath>

#include "shell/clock.h"
#include "shell/language.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/leveltable.h"
#include "world/netframe.h"
#include "world/objectref.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/vectors.h"
#include "world/view.h"

// Moved on by the interval of the slot selected at the time of the shot, so a later weapon change
// does not alter the wait: after a slot 3 shot, slot 1 still waits the full 8.0.
float nextFireTime = 0.0f;
GameObject* cameraMissile = nullptr;
WeaponHooks weaponHooks = {nullptr};

namespace {

// What a weapon slot gives its shot.
struct Shot {
  int32_t kind;
  // For the mine this sum is replaced by kMineSpeed, and for a guided shot without a target by the
  // capped unguided speed.
  float speed;  // added to the player's
  float timer;  // 0: the bolt's own
  int32_t damage;
  float spinAngle;
  uint32_t state;
  float pitch;  // added to the aim in the ground form
};

// Guided shots (slots 3 and 4) that have nothing to follow.
constexpr float kUnguidedSpeed = 0.3f, kUnguidedMostSpeed = 0.5f, kUnguidedPitch = 0.1f;
// Degrees for one unit of pitch. A larger pitch gives a more negative turn about the x axis, which
// raises the aim: a shot pitch of 0.2 adds -9 degrees.
constexpr float kAimDegrees = -45.0f;
constexpr float kBoomerangSpinRate = 90.0f;
constexpr float kMineSpeed = 0.15f;
constexpr uint32_t kGuidedWeapon = 3, kSeekingWeapon = 4;
constexpr uint32_t kMineWeapon = 7, kBoomerangWeapon = 8;

// The ground form's shot of slot 0 and slot 5 differs from the other forms'.
constexpr Shot kGroundShots[2] = {
    {11, 0.1f, 0.0f, 15, 30.0f, kBoltStraight, 0.05f},
    {17, 0.1f, 16.0f, 30, 30.0f, kBoltStraight, 0.0f},
};
// Indexed directly by weapon slot 0 to 8. There is one entry fewer than there are slots because
// fireWeapon returns for kDetonatorWeapon before it reads the table.
constexpr Shot kShots[kWeaponSlots - 1] = {
    {10, 0.3f, 0.0f, 4, 0.0f, kBoltStraight, 0.0f},
    {12, 0.15f, 8.0f, 20, 90.0f, kBoltStraight, 0.0f},
    {13, 0.2f, 50.0f, 30, 30.0f, kBoltStraight, 0.0f},
    {14, 0.0f, 240.0f, 75, 0.0f, kBoltHoming, 0.0f},
    {15, 0.0f, 48.0f, 20, 0.0f, kBoltHoming, 0.0f},
    {16, 0.3f, 16.0f, 10, 0.0f, kBoltStraight, 0.0f},
    {18, 0.1f, 32.0f, 100, 30.0f, kBoltStraight, 0.2f},
    {kBoltMine, 0.0f, 0.0f, 100, 0.0f, kBoltFalling, 0.0f},
    {kBoltBoomerang, 0.3f, 180.0f, 100, 0.0f, kBoltReturning, 0.0f},
};

// Indexed by weapon slot. The last entry also serves getFireInterval for slot numbers outside the
// table.
constexpr float kFireIntervals[kWeaponSlots] = {2.0f, 1.0f, 4.0f, 8.0f, 2.0f,
                                                1.0f, 2.0f, 8.0f, 8.0f, 8.0f};
constexpr float kGroundFireInterval = 4.0f;

// The item slots' kind bits; slot 3 carries humans, slot 9 drops each
// object with its own kind.
constexpr uint32_t kSlotKinds[kCarriedGroups] = {
    kItemAtron, kItemRtron,  0x40000,   0,          kItemTurret,
    kItemGate,  kItemGlider, kItemSave, kItemSerum, 0,
};
// Using this slot neither drops an object nor lowers its count, but dropAllCarried does drop what
// it holds.
constexpr int32_t kSaveSlot = 7;
constexpr int32_t kOwnKindSlot = 9;

// The carrier of a dropped item.
constexpr float kCarrierLife = 65535.0f;
constexpr float kCarrierSpeed = 0.1f;
constexpr uint32_t kCarrierHitMask = 0x1390;

// A set-down human's behaviour and line, by its kind.
struct SetDown {
  uint32_t behaviour;
  int32_t text;
};
constexpr SetDown kSetDowns[3] = {{0, 105}, {1, 106}, {4, 107}};
constexpr uint32_t kHumanFalls = 12;
constexpr float kSetDownSpread = 0.3f;
constexpr float kItemLineTime = 24.0f;

// The player status sub-codes of an item used and of everything dropped.
constexpr int32_t kStatusItemUsed = 7;
constexpr int32_t kStatusAllDropped = 8;

// True when playing alone as well as on the host, so a set-down human is placed by one machine
// only.
bool hostDecides() { return !inNetworkGame() || isNetworkHost(); }
// The carried items are the local player's own business in a network game.
bool ownsItsItems(const GameObject* player) { return !inNetworkGame() || player == localPlayer(); }

// Sets the human down beside the player, with its behaviour by kind.
void setHumanDown(GameObject* player, GameObject* human, bool withLine) {
  if (!human || !human->frame || !player->frame) return;
  KvV3d p = objectPosition(player);
  p.x = float(p.x + (double(randomUnit()) - 0.5) * kSetDownSpread);
  p.z = float(p.z + (double(randomUnit()) - 0.5) * kSetDownSpread);
  wrapPosition(&p);
  // Replacing the matrix discards the human's earlier rotation along with its old position.
  KvTranslateMatrix(human->frame, p.x, p.y, p.z, kKvCombineReplace);
  const int32_t kind = weaponHooks.humanKind ? weaponHooks.humanKind(human) : 0;
  // A missing hook or a kind other than 1 and 2 falls back to entry 0, which keeps the index
  // inside the table.
  const SetDown& d = kSetDowns[kind == 1 || kind == 2 ? kind : 0];
  if (human->setBehaviour) human->setBehaviour(human, d.behaviour, kHumanFalls);
  if (withLine) showTextLine(playerIndexOf(player), LanguageStrings[d.text], kItemLineTime, -1);
}

// Group 3 must not come through here, as its kind bit is 0. Both callers send the humans to
// setHumanDown instead.
void dropGroupItem(GameObject* player, int32_t group, GameObject* item) {
  if (!item) return;
  const uint32_t kind = group == kOwnKindSlot ? item->kind : kSlotKinds[group];
  dropCarried(player, kind, getObjectIndex(item));
}

}  // namespace

// Any slot outside 0 to 9 gives 0, including the "no item" position that cycleItem accepts.
uint32_t itemSlotKind(int32_t slot) {
  return slot >= 0 && slot < kCarriedGroups ? kSlotKinds[slot] : 0;
}

// The free weapon fires at half the rate in the ground form, 4.0 units between shots instead of
// 2.0. The other slots take the same interval in each form.
float getFireInterval(const GameObject* player) {
  const uint32_t slot = asPlayer(player)->weapon;
  if (slot == kFreeWeapon && player->state == kPlayerGround) return kGroundFireInterval;
  return slot < kWeaponSlots ? kFireIntervals[slot] : kFireIntervals[kDetonatorWeapon];
}

// Each component of the look direction moves by up to 0.05, then the axes are rebuilt so the
// matrix stays orthonormal. Right is taken from the world's up, which drops any roll the player
// had. The position row is untouched.
void scatterAim(KvMatrix* matrix) {
  if (!matrix) return;
  KvV3d at = frameRow(matrix, 2);
  at.x = float(at.x + (double(randomUnit()) * 0.1 - 0.05));
  at.y = float(at.y + (double(randomUnit()) * 0.1 - 0.05));
  at.z = float(at.z + (double(randomUnit()) * 0.1 - 0.05));
  at = unitOf(at);
  const KvV3d right = unitOf(crossOf(KvV3d{0.0f, 1.0f, 0.0f}, at));
  setFrameRow(matrix, 0, right);
  setFrameRow(matrix, 1, crossOf(at, right));
  setFrameRow(matrix, 2, at);
}

void fireWeapon(GameObject* player) {
  if (!player || !player->frame) return;
  PlayerObject* p = asPlayer(player);
  const uint32_t slot = p->weapon;
  if (slot >= kDetonatorWeapon) return;
  const double clock = gameClock;
  const double ahead = double(nextFireTime) - clock;
  // Only a wait between 0 and the limit holds the fire. With 1.5 left the shot waits, but with 70
  // left, as when the clock has gone back, it goes through and nextFireTime is set afresh.
  if (ahead > 0.0 && ahead < kFireHoldLimit) return;
  // Set before the frozen check and the allocation, so an attempt that ends at either of them
  // still starts a new interval.
  nextFireTime = float(clock + getFireInterval(player));
  if (p->frozenUntil > clock) return;

  int32_t first, last;
  // The search for a free record is confined to this player's slice, so one player's shots cannot
  // use up another's records.
  playerBoltSlice(playerIndexOf(player), &first, &last);
  GameObject* bolt = allocateBolt(first, last);
  if (!bolt || !bolt->frame) return;
  BoltObject* b = asBolt(bolt);

  const bool ground = player->state == kPlayerGround;
  const Shot& shot = ground && (slot == kFreeWeapon || slot == kScatterWeapon)
                         ? kGroundShots[slot == kFreeWeapon ? 0 : 1]
                         : kShots[slot];
  const bool guided = slot == kGuidedWeapon || slot == kSeekingWeapon;
  // Read before the seeking weapon renews the lock below, so the shot follows the lock held when
  // the trigger was pulled.
  GameObject* target = guided ? p->lockTarget : nullptr;
  const bool unguided = guided && !target;

  KvMatrix* f = bolt->frame;
  // The shot starts as a copy of the player's matrix. The kKvCombinePre steps that follow work in
  // the shot's own axes, so their order matters: the ground form moves to the firing point first
  // and then tilts about it.
  KvCopyMatrix(player->frame, f);
  if (ground) {
    // The slot's own rise, and an unguided missile's, raise the shot's aim.
    const double pitch = double(p->pitch) + shot.pitch + (unguided ? kUnguidedPitch : 0.0f);
    KvTranslateMatrix(f, 0.0f, 0.11f, 0.125f, kKvCombinePre);
    KvRotateMatrix(f, 1.0f, 0.0f, 0.0f, float(pitch * kAimDegrees), kKvCombinePre);
  } else {
    KvTranslateMatrix(f, 0.0f, 0.025f, 0.0f, kKvCombinePre);
  }
  KvV3d position = objectPosition(bolt);
  // The offset can carry the shot over the edge of the 64 by 64 world, so the position is brought
  // back into range before it is stored.
  wrapPosition(&position);
  setObjectPosition(bolt, position);
  b->owner = player;
  b->hitMask = kShotHitMask;

  // Comes after the ground form's tilt, so the scatter is applied to the final aim.
  if (slot == kScatterWeapon) scatterAim(f);
  if (slot == kBoomerangWeapon) KvTranslateMatrix(f, 0.0f, 0.0f, 0.125f, kKvCombinePre);
  b->kind = shot.kind;
  bolt->speed = float(double(player->speed) + shot.speed);
  // A zero leaves the timer already in the record.
  if (shot.timer > 0.0f) b->timer = shot.timer;
  b->damage = shot.damage;
  b->spinAngle = shot.spinAngle;
  uint32_t state = shot.state;
  if (guided) {
    b->target = target;
    cameraMissile = bolt;
    if (unguided) {
      state = kBoltStraight;
      // Without a target the missile flies straight at the player's speed plus 0.3, capped at 0.5:
      // a player at 0.1 gives 0.4, one at 0.3 gives 0.5.
      bolt->speed = std::min(float(double(player->speed) + kUnguidedSpeed), kUnguidedMostSpeed);
    }
    if (slot == kSeekingWeapon) {
      // The view's current aim target becomes the lock for the next shot, not for this one. If
      // this shot was the last round, the lock is cleared again below.
      p->lockTarget = getAimTarget();
      p->lockUntil = float(clock + kLockDuration);
    }
  } else if (slot == kMineWeapon) {
    bolt->speed = kMineSpeed;
    // The step back must come before the half turn. After the turn the shot's own z axis points
    // backwards, and -0.25 would put the mine in front of the player.
    KvTranslateMatrix(f, 0.0f, 0.0f, -0.25f, kKvCombinePre);
    KvRotateMatrix(f, 0.0f, 1.0f, 0.0f, 180.0f, kKvCombinePre);
    b->hitMask = kMineHitMask;
  } else if (slot == kBoomerangWeapon) {
    b->spinRate = kBoomerangSpinRate;
  }
  // The boomerang and mine steps may have moved the shot since the first wrap, so it is wrapped
  // again.
  position = objectPosition(bolt);
  wrapPosition(&position);
  setObjectPosition(bolt, position);
  // Called last, once owner, target, speed and timer are filled in, so the behaviour starts from a
  // complete record.
  if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, state);

  if (slot == kFreeWeapon || slot == kScatterWeapon || !p->status) return;
  uint16_t& rounds = p->status->ammo[slot];
  // The guard keeps the unsigned count from wrapping round to 65535. A count that reaches 0, or
  // was already there, switches back to the free weapon and drops the lock.
  if (rounds > 0) rounds--;
  if (rounds == 0) {
    p->weapon = kFreeWeapon;
    p->lockTarget = nullptr;
  }
}

void cycleItem(GameObject* player, int32_t backwards) {
  if (!player) return;
  PlayerObject* p = asPlayer(player);
  if (!p->status) return;
  // A slot number past the end is clamped to 10, the "no item" position, from which forwards leads
  // to 0 and backwards to 9.
  const int32_t start = int32_t(std::min<uint32_t>(p->itemSlot, kCarriedGroups));
  int32_t slot = start;
  // Ten steps go round once, also from the slot past the last (no item).
  for (int32_t step = 0; step < kCarriedGroups; step++) {
    slot = backwards ? (slot <= 0 ? kCarriedGroups - 1 : slot - 1)
                     : (slot + 1 >= kCarriedGroups ? 0 : slot + 1);
    // Testing for the start ends the round on the old slot even if that is empty. With items in
    // slots 2 and 6, stepping forwards from 6 passes 7, 8, 9, 0 and 1 and stops at 2. From
    // position 10 the start is never met, so with nothing carried itemSlot is left alone.
    if (slot == start || p->status->carriedCount[slot] != 0) {
      p->itemSlot = uint32_t(slot);
      return;
    }
  }
}

void useItem(GameObject* player) {
  if (!player) return;
  PlayerObject* p = asPlayer(player);
  PlayerStatus* status = p->status;
  const uint32_t slot = p->itemSlot;
  if (!status || slot >= uint32_t(kCarriedGroups)) return;
  const int32_t group = int32_t(slot);
  if (status->carriedCount[group] < 1) return;
  const int32_t n = carriedCount(status, group);
  // The object added at the highest index goes first, so the indices of those before it do not
  // shift.
  GameObject* last = n > 0 ? carriedAt(status, group, n - 1) : nullptr;
  if (group == kCarriedHumans) {
    if (hostDecides()) setHumanDown(player, last, true);
  } else if (group != kSaveSlot && ownsItsItems(player)) {
    dropGroupItem(player, group, last);
  }
  // The count also falls on a client that uses a human, although the client leaves the setting
  // down to the host.
  if (group != kSaveSlot) status->carriedCount[group]--;
  // The mask has bit slot + 1 set, so slot 0 sends 2 and slot 3 sends 16. The save item is
  // reported too, though its count does not change.
  if (isNetworkClient() && player == localPlayer())
    standInSendPlayerStatus(player, kStatusItemUsed, 1u << (slot + 1));
}

void dropCarried(GameObject* player, uint32_t kindBit, int32_t collectableIndex) {
  if (!player || !player->frame || !ownsItsItems(player)) return;
  int32_t first, last;
  playerBoltSlice(playerIndexOf(player), &first, &last);
  GameObject* bolt = allocateBolt(first, last);
  if (!bolt || !bolt->frame) return;
  BoltObject* b = asBolt(bolt);
  KvCopyMatrix(player->frame, bolt->frame);
  KvTranslateMatrix(bolt->frame, 0.0f, 0.075f, 0.125f, kKvCombinePre);
  b->owner = player;
  // The absolute value keeps the throw going forwards while the player reverses: a speed of -0.2
  // gives the carrier 0.3.
  bolt->speed = float(std::fabs(double(player->speed)) + kCarrierSpeed);
  // On the last level the timer already in the record stays in force.
  if (currentLevel < kLastLevel) b->timer = kCarrierLife;
  b->hitMask = kCarrierHitMask;
  b->kind = kBoltCarried;
  b->item = kindBit;
  b->itemIndex = collectableIndex;
  if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltCarrierBehaviour, kBoltFalling);
}

void dropAllCarried(GameObject* player) {
  if (!player || !ownsItsItems(player)) return;
  PlayerObject* p = asPlayer(player);
  PlayerStatus* status = p->status;
  if (!status) return;
  bool anyRounds = false;
  // Slot 0 is left out because the free weapon uses no rounds. However many weapons have rounds, a
  // single pack is dropped, and this check has to run before the counts are cleared below.
  for (int32_t w = 1; w < kWeaponSlots; w++) anyRounds |= status->ammo[w] > 0;
  if (anyRounds) dropCarried(player, kItemAmmunitionPack, -1);
  if (!isNetworkHost())
    for (uint16_t& rounds : status->ammo) rounds = 0;
  p->weapon = kFreeWeapon;
  p->lockTarget = nullptr;
  for (int32_t group = 0; group < kCarriedGroups; group++) {
    // Humans are not thrown in carrier bolts. They are set down after this loop, without the text
    // line that useItem shows.
    if (group == kCarriedHumans) continue;
    const int32_t n = carriedCount(status, group);
    for (int32_t i = 0; i < n; i++)
      dropGroupItem(player, group, carriedAt(status, group, i));
  }
  if (hostDecides()) {
    const int32_t n = carriedCount(status, kCarriedHumans);
    for (int32_t i = 0; i < n; i++)
      setHumanDown(player, carriedAt(status, kCarriedHumans, i), false);
  }
  // Cleared only after both loops have gone through the carried objects.
  for (uint16_t& count : status->carriedCount) count = 0;
  if (isNetworkClient() && player == localPlayer())
    standInSendPlayerStatus(player, kStatusAllDropped, 0);
}
