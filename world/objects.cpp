// The object registry, the walks over live objects, the whole-world passes
// and the common behaviour and state operations.
#include "world/objects.h"

#include <bit>

#include "shell/sound.h"
#include "world/grid.h"
#include "world/standins.h"

// Ties type codes to the static record pools and gives the world its walks, state changes and
// family lookups. Rows begin without records; registerObjectPool plugs a family's array in, and
// until then the walks pass the row over. poolOfType leads from a code to its row, and the row's
// live field tells the other functions whether state or activity marks a record as used. Row order
// must match the kPool numbers of the header, because familyHitFields is indexed by the same
// positions and forEachObject visits in this order.
ObjectPool objectPools[kObjectPoolCount] = {
    {"birds", 24, LiveField::activity, kTypeBirds, nullptr, 0, nullptr},
    {"soldier", 12, LiveField::activity, kTypeSoldier, nullptr, 0, nullptr},
    {"spider", 18, LiveField::activity, kTypeSpider, nullptr, 0, nullptr},
    {"human", 45, LiveField::activity, kTypeHuman, nullptr, 0, nullptr},
    {"bolt", 124, LiveField::activity, kTypeBolt, nullptr, 0, nullptr},
    {"buildings", 110, LiveField::state, kTypeBuildings, nullptr, 0, nullptr},
    {"collectable", 40, LiveField::state, kTypeCollectable, nullptr, 0, nullptr},
    {"raft", 2, LiveField::state, kTypeRaft, nullptr, 0, nullptr},
    {"lizard", 15, LiveField::activity, kTypeLizard, nullptr, 0, nullptr},
    {"factoryship", 4, LiveField::activity, kTypeFactoryship, nullptr, 0, nullptr},
    {"waterfall", 10, LiveField::state, kTypeWaterfall, nullptr, 0, nullptr},
    {"lightning", 1, LiveField::state, kTypeLightning, nullptr, 0, nullptr},
    {"vehicle", 5, LiveField::activity, kTypeVehicle, nullptr, 0, nullptr},
    {"mammoth", 5, LiveField::activity, kTypeMammoth, nullptr, 0, nullptr},
    {"yeti", 6, LiveField::activity, kTypeYeti, nullptr, 0, nullptr},
    {"scorpion", 10, LiveField::activity, kTypeScorpion, nullptr, 0, nullptr},
    {"triceratops", 5, LiveField::activity, kTypeTriceratops, nullptr, 0, nullptr},
    {"boss", 1, LiveField::activity, kTypeBoss, nullptr, 0, nullptr},
};

ObjectPool playerPool = {"player", kPlayerRecords, LiveField::state, kTypePlayer, nullptr,
                         0,        nullptr};
FamilyQueries familyQueries = {nullptr, nullptr};
HitFieldsQuery familyHitFields[kObjectPoolCount] = {};

namespace {

// Compares addresses, so a copy of a row is refused even when its contents match.
bool isPool(const ObjectPool* pool) {
  if (pool == &playerPool) return true;
  for (const ObjectPool& row : objectPools)
    if (pool == &row) return true;
  return false;
}

template <typename Visit>
void eachRecordOfTheWorld(Visit visit) {
  for (const ObjectPool& row : objectPools) forEachRecord(row, visit);
  forEachRecord(playerPool, visit);
}

}  // namespace

int32_t registerObjectPool(ObjectPool* pool, void* records, size_t stride, uint32_t count,
                           ObjectOperation initialise) {
  if (!isPool(pool)) return 0;
  // Emptying a row needs neither count nor stride; both are ignored here.
  if (!records) {
    pool->records = nullptr;
    pool->stride = 0;
    pool->initialise = nullptr;
    return 1;
  }
  // A stride below sizeof(GameObject) would make neighbouring records overlap, since poolRecord
  // treats the start of each step as a whole GameObject.
  if (count != pool->count || stride < sizeof(GameObject)) return 0;
  pool->records = static_cast<GameObject*>(records);
  pool->stride = stride;
  pool->initialise = initialise;
  return 1;
}

GameObject* playerRecord(int32_t index) { return poolRecordAt(playerPool, index); }

ObjectPool* poolOfType(uint32_t typeCode) {
  if (typeCode == kTypePlayer) return &playerPool;
  // A mask of several families, such as kTypeBuildings (0x1390), is refused, while one of its
  // bits, such as 0x200, finds the buildings row. Bit 22 passes this test but matches no row, so
  // it gives null as well.
  if (typeCode == 0 || !std::has_single_bit(typeCode)) return nullptr;
  for (ObjectPool& row : objectPools)
    if (row.typeMask & typeCode) return &row;
  return nullptr;
}

uint32_t liveFieldValue(const ObjectPool& pool, const GameObject* object) {
  // The two fields lie in different unions: state shares its storage with behaviour and activity
  // with kind. Reading the wrong one would take a creature's behaviour number for its live mark.
  return pool.liveField == LiveField::state ? object->state : object->activity;
}

int32_t forEachObject(uint32_t typeMask, ObjectCallback callback, void* context) {
  if (!callback) return 1;
  for (const ObjectPool& row : objectPools) {
    const uint32_t shared = row.typeMask & typeMask;
    if (!shared || !row.records) continue;
    // A row wholly selected needs no test of each record's own code.
    const bool whole = shared == row.typeMask;
    for (uint32_t i = 0; i < row.count; i++) {
      GameObject* object = poolRecord(row, i);
      // The live field is read when the walk arrives, so a record that a callback frees further on
      // is skipped, and one brought into use further on is visited.
      if (!liveFieldValue(row, object)) continue;
      if (!whole && !(object->typeCode & typeMask)) continue;
      if (!callback(object, context)) return 0;
    }
  }
  if (typeMask & kTypePlayer) {
    for (int32_t i = 0; i < playerCount; i++) {
      GameObject* player = playerRecord(i);
      // Ends the walk when playerCount exceeds the eight records or the players have not
      // registered.
      if (!player) break;
      if (player->state && !callback(player, context)) return 0;
    }
  }
  return 1;
}

void initialiseObjectPools() {
  for (const ObjectPool& row : objectPools)
    if (row.initialise) forEachRecord(row, row.initialise);
  if (playerPool.initialise) forEachRecord(playerPool, playerPool.initialise);
}

void resetAllObjects() {
  eachRecordOfTheWorld([](GameObject* object) {
    if (object->reset) object->reset(object);
  });
}

void releaseAllObjects() {
  eachRecordOfTheWorld([](GameObject* object) {
    if (object->release) object->release(object);
  });
}

uint32_t getObjectState(const GameObject* object) {
  if (!object) return 0;
  const ObjectPool* pool = poolOfType(object->typeCode);
  return pool ? liveFieldValue(*pool, object) : 0;
}

void idleThink(GameObject*) {}

void setFrameRow(KvMatrix* frame, int32_t r, const KvV3d& v) {
  frame->m[r][0] = v.x;
  frame->m[r][1] = v.y;
  frame->m[r][2] = v.z;
  frame->identity = 0;
  frame->changed = 1;
}

int32_t startObjectSound(int32_t slot, int32_t importance, const GameObject* object) {
  if (!soundEnabled || !object || !object->frame) return -1;
  return startEmitter(slot, importance, objectPositionWords(object));
}

// The old count is tested: for two records the calls give true then false, and the matching
// leaveFamilyShare calls give false then true.
bool enterFamilyShare(FamilyShare* share) { return share->records++ == 0; }

bool leaveFamilyShare(FamilyShare* share) {
  if (share->records <= 0) return false;
  return --share->records == 0;
}

ObjectOperation thinkForBehaviour(const ObjectOperation* thinks, uint32_t thinkCount,
                                  uint32_t behaviour) {
  // Covers a family without a table, a number past its end and a null gap inside it.
  if (thinks && behaviour < thinkCount && thinks[behaviour]) return thinks[behaviour];
  return idleThink;
}

void applyCreatureBehaviour(GameObject* object, uint32_t behaviour, uint32_t state,
                            const ObjectOperation* thinks, uint32_t thinkCount,
                            SetBehaviourOperation sendState) {
  if (!object) return;
  if (isNetworkHost() && sendState) sendState(object, behaviour, state);
  object->think = thinkForBehaviour(thinks, thinkCount, behaviour);
  object->behaviour = behaviour;
  // Runs last, so setState finds the new think and behaviour already in place. This suits families
  // whose live field is activity: in a state family the new state would overwrite the behaviour
  // number, as both share one union.
  if (!isNetworkClient() && object->setState) object->setState(object, state);
}

void applyPlayerBehaviour(GameObject* player, uint32_t state) {
  if (!player || !player->setState) return;
  if (inNetworkGame() && player != playerRecord(currentLocalPlayerIndex())) return;
  player->setState(player, state);
}

void applyObjectState(GameObject* object, uint32_t state) {
  if (!object) return;
  const ObjectPool* pool = poolOfType(object->typeCode);
  if (pool && pool->liveField == LiveField::activity)
    object->activity = state;
  else
    object->state = state;
  // A change between two non-zero states leaves an object that is already linked in its cell.
  // Linking needs a frame, because the cell is found from the position.
  if (state == 0) {
    unlinkObjectFromCell(object->cell, object);
  } else if (!object->cell && object->frame) {
    linkObjectToCell(nullptr, object);
    object->groundObject = nullptr;
  }
}

HitFields hitFieldsOf(GameObject* object) {
  HitFields fields{};
  if (!object) return fields;
  const ObjectPool* pool = poolOfType(object->typeCode);
  if (!pool || pool == &playerPool) return fields;
  // The subtraction gives the row number only for a pool inside objectPools, which is why
  // playerPool, a separate object, has been turned away above.
  const HitFieldsQuery query = familyHitFields[pool - objectPools];
  // A query that answers 0 may have filled some fields already; they are cleared so that callers
  // see null throughout.
  if (!query || !query(object, &fields)) fields = HitFields{};
  return fields;
}
