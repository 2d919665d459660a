// Pick-ups, the respawning copy, trons and beacons.
#include "actors/pickups.h"

#include <algorithm>

#include "actors/collectable.h"
#include "actors/playerstate.h"
#include "shell/clock.h"
#include "shell/language.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/motion.h"
#include "world/netframe.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"

TronReaction tronReactions[kObjectPoolCount];

namespace {

// What a row asks before the item is taken.
enum class Accept : uint8_t {
  always,
  hurt,       // health below 100
  lowEnergy,  // flight energy below 1
  room,       // the group's count below the row's limit
};
// What it does to the player.
enum class Effect : uint8_t {
  rounds,  // ammunition of the slot + amount
  shield,
  health,
  freeze,
  fuel,
  carry,  // into the slot's carried group
  invince,
  allmap,
  bundle,
  fueltank,
};
// Whether a weapon's rounds also select it.
enum class Raise : uint8_t { keep, select, selectKeepingLock };

struct PickUpRow {
  uint32_t kind;
  Accept accept;
  Effect effect;
  int32_t slot;    // the weapon, or the carried group
  int32_t amount;  // the rounds, or the group's limit
  Raise raise;
  uint32_t notice;  // the player status flag; 0 none
  uint32_t newState;
  int32_t text;
  int32_t voice;
};

constexpr uint32_t kNoticeRounds = 0x800;
constexpr uint32_t kNoticeHealth = 0x1000;

constexpr PickUpRow kRows[] = {
    {kKindPlasma, Accept::always, Effect::rounds, 1, 50, Raise::select, kNoticeRounds, 0, 2, 66},
    {kKindSonic, Accept::always, Effect::rounds, 2, 30, Raise::select, kNoticeRounds, 0, 3, 67},
    {kKindHomingm, Accept::always, Effect::rounds, 3, 2, Raise::keep, kNoticeRounds, 0, 4, 102},
    {kKindMultim, Accept::always, Effect::rounds, 4, 10, Raise::selectKeepingLock, kNoticeRounds, 0,
     5, 116},
    {kKindScatter, Accept::always, Effect::rounds, 5, 100, Raise::select, kNoticeRounds, 0, 6, 118},
    {kKindCannon, Accept::always, Effect::rounds, 6, 10, Raise::select, kNoticeRounds, 0, 7, 117},
    {kKindMine, Accept::always, Effect::rounds, 7, 10, Raise::select, kNoticeRounds, 0, 8, 120},
    {kKindSpecial, Accept::always, Effect::rounds, 8, 1, Raise::select, kNoticeRounds, 0, 9, 119},
    {kKindNuke, Accept::always, Effect::rounds, 9, 1, Raise::keep, kNoticeRounds, 0, 10, 107},
    {kKindShield, Accept::hurt, Effect::shield, 0, 0, Raise::keep, kNoticeHealth, 0, 11, 82},
    {kKindHealth, Accept::hurt, Effect::health, 0, 0, Raise::keep, kNoticeHealth, 0, 12, 110},
    {kKindFreeze, Accept::always, Effect::freeze, 0, 0, Raise::keep, 0x2000, 0, 13, 108},
    {kKindFuel, Accept::lowEnergy, Effect::fuel, 0, 0, Raise::keep, 0, 0, 14, 83},
    {kKindAtron, Accept::room, Effect::carry, 0, 2, Raise::keep, 0x2, 5, 15, 84},
    {kKindRtron, Accept::room, Effect::carry, 1, 2, Raise::keep, 0x4, 5, 16, 85},
    {kKindBeacon, Accept::room, Effect::carry, 2, 1, Raise::keep, 0x8, 5, 17, 89},
    {kKindSerum, Accept::room, Effect::carry, 8, 2, Raise::keep, 0x200, 5, 18, 88},
    {kKindTurret, Accept::room, Effect::carry, 4, 1, Raise::keep, 0x20, 5, 19, 87},
    {kKindGate, Accept::room, Effect::carry, 5, 2, Raise::keep, 0x40, 5, 20, 90},
    {kKindGlider, Accept::room, Effect::carry, 6, 2, Raise::keep, 0x80, 5, 21, 112},
    {kKindBridge, Accept::room, Effect::carry, 9, 2, Raise::keep, 0x400, 5, 22, 113},
    {kKindBombDetonator, Accept::room, Effect::carry, 9, 2, Raise::keep, 0x400, 5, 23, 105},
    {kKindBombPower, Accept::room, Effect::carry, 9, 2, Raise::keep, 0x400, 5, 24, 106},
    {kKindSave, Accept::room, Effect::carry, 7, 5, Raise::keep, 0x100, 5, 25, 111},
    {kKindInvince, Accept::always, Effect::invince, 0, 0, Raise::keep, 0x4000, 0, 26, 109},
    {kKindAllmap, Accept::always, Effect::allmap, 0, 0, Raise::keep, 0x8000, 0, 27, 121},
    {kKindBundle, Accept::always, Effect::bundle, 0, 0, Raise::keep, kNoticeRounds, 0, 28, 122},
    {kKindFueltank, Accept::always, Effect::fueltank, 0, 0, Raise::keep, 0, 0, 29, 124},
};

constexpr int32_t kPlayerStatusChange = 6;  // the sub-code of the status notice
constexpr float kFullHealth = 100.0f;
constexpr float kShieldRepair = 20.0f;
constexpr float kFuelGain = 0.25f;
constexpr float kFreezeTime = 120.0f;
constexpr float kProtectionTime = 360.0f;
constexpr float kLineTime = 20.0f;
constexpr int32_t kPickUpFlash = 2;
constexpr float kFlashTime = 3.0f;
constexpr uint32_t kGeneratedWeapons = 0x9FF;
constexpr double kTronReach = 225.0;  // 15 units, squared
// Activities of the humans a tron's extra frees.
constexpr uint32_t kHumanSeizedActivity = 9;
constexpr uint32_t kHumanFallActivity = 12;

const PickUpRow* rowOf(uint32_t kind) {
  for (const PickUpRow& r : kRows)
    if (r.kind == kind) return &r;
  return nullptr;
}

uint16_t addRounds(uint16_t count, int64_t more) {
  return uint16_t(std::min<int64_t>(int64_t(count) + more, UINT16_MAX));
}

int32_t groupLimit(const PickUpRow& row) {
  return std::min(row.amount, kCarriedGroupRuns[row.slot].capacity);
}

bool accepts(const PickUpRow& row, const PlayerObject* p) {
  switch (row.accept) {
    case Accept::always:
      return true;
    case Accept::hurt:
      return p->health < kFullHealth;
    case Accept::lowEnergy:
      return p->status->energy < 1.0f;
    case Accept::room:
      return p->status->carriedCount[row.slot] < groupLimit(row);
  }
  return false;
}

void apply(const PickUpRow& row, PlayerObject* p, GameObject* item) {
  PlayerStatus* s = p->status;
  switch (row.effect) {
    case Effect::rounds:
      s->ammo[row.slot] = addRounds(s->ammo[row.slot], row.amount);
      if (row.raise != Raise::keep && p->weapon < uint32_t(row.slot)) {
        p->weapon = uint32_t(row.slot);
        if (row.raise == Raise::select) p->lockTarget = nullptr;
      }
      break;
    case Effect::shield:
      p->health = std::min(float(double(p->health) + kShieldRepair), kFullHealth);
      break;
    case Effect::health:
      p->health = kFullHealth;
      break;
    case Effect::freeze:
      p->frozenUntil = float(gameClock + kFreezeTime);
      break;
    case Effect::fuel:
      s->energy = std::min(float(double(s->energy) + kFuelGain), 1.0f);
      break;
    case Effect::carry: {
      uint16_t& count = s->carriedCount[row.slot];
      s->carried[kCarriedGroupRuns[row.slot].first + count] = item;
      count++;
      p->itemSlot = uint32_t(row.slot);
      break;
    }
    case Effect::invince:
      p->protectedUntil = float(gameClock + kProtectionTime);
      break;
    case Effect::allmap:
      for (int32_t z = 0; z < kWorldSize; z++)
        for (int32_t x = 0; x < kWorldSize; x++) worldGrid[z][x].flags |= kCellExplored;
      break;
    case Effect::bundle: {
      const CollectableObject* c = asCollectable(item);
      for (int32_t w = 0; w < kWeaponSlots; w++) s->ammo[w] = addRounds(s->ammo[w], c->bundle[w]);
      break;
    }
    case Effect::fueltank:
      p->drainStarted = 0;
      break;
  }
}

// The host tells the player what it took.
void sendNotice(const PickUpRow& row, GameObject* player) {
  if (!isNetworkHost()) return;
  if (row.effect == Effect::fuel) {
    if (netSenders.playerState)
      netSenders.playerState(player, kPlayerFields, 0, 0, 0, kPlayerMaskEnergy);
  } else if (row.notice) {
    standInSendPlayerStatus(player, kPlayerStatusChange, row.notice);
  }
}

// The item comes back after its delay: a hidden copy in its place, the
// first free record (which may be the item itself, taken just now).
// recyclable is the item's word as it was before the pick-up changed its
// state (a freed record is recyclable again).
void leaveRespawnCopy(CollectableObject* c, uint32_t recyclable) {
  if (c->respawnDelay < 0.0f) return;
  GameObject* copyObject = allocateCollectable();
  // None to be had: the item keeps its delay, for the next time.
  if (!copyObject) return;
  CollectableObject* copy = asCollectable(copyObject);
  GameObject* o = &c->object;
  if (copy != c) {
    KvCopyMatrix(o->frame, copyObject->frame);
    copyObject->centre = o->centre;
    copyObject->radius = o->radius;
  }
  uint32_t kind = o->kind;
  // In a network game a weapon comes back as one the level generates; a
  // level that generates none keeps the weapon it had.
  if (inNetworkGame() && kind != 0 && (kind & ~kGeneratedWeapons) == 0)
    if (const uint32_t drawn = pickGeneratedCollectable(kGeneratedWeapons)) kind = drawn;
  copyObject->kind = kind;
  copy->spare = c->spare;
  copy->recyclable = recyclable;
  copy->holder = kHolderNone;
  copy->silent = 1;
  copy->respawnDelay = c->respawnDelay;
  copy->respawnTime = float(double(c->respawnDelay) + gameClock);
  copyObject->setState(copyObject, kCollectableHidden);
  if (copy != c) {
    c->respawnDelay = -1.0f;
    c->respawnTime = 0.0f;
  }
}

bool isHuman(const GameObject* object) { return object && object->typeCode == kTypeHuman; }

// The squared distance from a to b, x and z the shorter way round.
double wrappedSquare(const GameObject* a, const GameObject* b) {
  return shorterSquare(objectPosition(a), objectPosition(b));
}

}  // namespace

void pickUpTest(GameObject* collectable) {
  CollectableObject* c = asCollectable(collectable);
  // An item its landing destroyed this frame is not there to be taken.
  const uint32_t state = collectable->state;
  if (state < kCollectableFalling || state > kCollectableLying) return;
  GameObject* toucher = moveObject(collectable, kTypePlayer);
  if (!toucher || isNetworkClient()) return;
  if (c->pickUpTime > gameClock) return;
  if (toucher->state != kPlayerGround && collectable->state != kCollectableFalling) return;
  PlayerObject* p = asPlayer(toucher);
  const int32_t player = playerIndexOf(toucher);
  const PickUpRow* row = rowOf(collectable->kind);
  // Refused (or no row at all): the item stays as it is.
  if (!p->status || player < 0 || !row || !accepts(*row, p)) return;
  apply(*row, p, collectable);
  sendNotice(*row, toucher);
  const uint32_t recyclable = c->recyclable;
  collectable->setState(collectable, row->newState);
  showTextLine(player, LanguageStrings[row->text], kLineTime, row->voice);
  if (toucher == localPlayer()) {
    localHitFlag = kPickUpFlash;
    localHitUntil = float(gameClock + kFlashTime);
  }
  leaveRespawnCopy(c, recyclable);
}

// ---------------------------------------------------------------------------
// Trons
// ---------------------------------------------------------------------------

void birdLetsGoOfPrey(GameObject* bird, GameObject* target) {
  if (bird->behaviour != 2 || !isHuman(target)) return;
  if (GameObject** carrier = hitFieldsOf(target).carrier) *carrier = nullptr;
  if (target->setState) target->setState(target, kHumanFallActivity);
}

void lizardLetsGoOfPrey(GameObject* lizard, GameObject* target) {
  if (lizard->behaviour != 0 || lizard->activity != 3 || !isHuman(target) ||
      target->activity != kHumanSeizedActivity)
    return;
  if (target->setState) target->setState(target, kHumanFallActivity);
}

void creatureTronReaction(GameObject* tron, GameObject* creature, int32_t attract) {
  if (!tron || !creature || !tron->frame || !creature->frame) return;
  const double d = wrappedSquare(tron, creature);
  if (!(d <= kTronReach)) return;
  const ObjectPool* pool = poolOfType(creature->typeCode);
  if (!pool || pool == &playerPool) return;
  const TronReaction& row = tronReactions[pool - objectPools];
  if (!row.target) return;
  GameObject** target = row.target(creature);
  if (!target) return;
  if (creature->behaviour == row.engaged[0] || creature->behaviour == row.engaged[1]) {
    // Following a tron already: only a strictly nearer one takes it over
    // (one that is gone counts as farther than any).
    const GameObject* current = *target;
    if (current && current->frame && wrappedSquare(current, creature) <= d) return;
  }
  if (row.extra) row.extra(creature, *target);
  *target = tron;
  if (creature->setBehaviour)
    creature->setBehaviour(creature, attract ? row.attract : row.repel, row.state);
}

int32_t attractCreatures(GameObject* creature, void* tron) {
  creatureTronReaction(static_cast<GameObject*>(tron), creature, 1);
  return 1;
}

int32_t repelCreatures(GameObject* creature, void* tron) {
  creatureTronReaction(static_cast<GameObject*>(tron), creature, 0);
  return 1;
}

void applyTronToCreatures(GameObject* tron, ObjectCallback callback) {
  if (isNetworkClient()) return;
  forEachObject(kTronCreatures, callback, tron);
}

// ---------------------------------------------------------------------------
// Beacons
// ---------------------------------------------------------------------------

int32_t wakeBeacon(GameObject* creature, void* context) {
  GameObject* beacon = static_cast<GameObject*>(context);
  CollectableObject* c = collectablePart(beacon);
  if (!c || beacon->state != kCollectableHidden || !creature->frame || !beacon->frame) return 1;
  const KvV3d a = objectPosition(beacon), b = objectPosition(creature);
  const double dx = double(a.x) - b.x, dz = double(a.z) - b.z;
  if (dx * dx + dz * dz < c->beaconRadius) beacon->setState(beacon, kCollectableLanding);
  return 1;
}

void lookForBeaconWakers(GameObject* beacon) {
  if (isNetworkClient()) return;
  forEachObject(kBeaconWakers, wakeBeacon, beacon);
}
