// Reads any bytes as the stored (scrambled) lines of a level description,
// then makes the level's tribes. The first byte chooses the session: bit 0
// a network game, bit 1 its host, bit 2 a versus game, bit 3 no creatures,
// bits 4 to 7 the surplus humans. Every family has stub records with
// frames and the common state and behaviour operations, and the hooks make
// collectables and keep paths, so that the reader's object creation runs.
// Whatever the bytes, the reading ends, and the records hold what a level
// may hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kv.h"
#include "shell/random.h"
#include "shell/settings.h"
#include "world/cities.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/objects.h"
#include "world/standins.h"

namespace {

struct StubRecord {
  GameObject object;
  LevelPath path;
};

std::vector<StubRecord> rows[kObjectPoolCount];
std::vector<StubRecord> players;

void setStubState(GameObject* o, uint32_t s) { applyObjectState(o, s); }
void setStubBehaviour(GameObject* o, uint32_t b, uint32_t s) {
  applyCreatureBehaviour(o, b, s, nullptr, 0, nullptr);
}

GameObject* allocateStubCollectable() {
  for (StubRecord& r : rows[kPoolCollectable])
    if (r.object.state == 0) return &r.object;
  return nullptr;
}

LevelPath* stubPath(GameObject* o) { return &reinterpret_cast<StubRecord*>(o)->path; }
LevelPath packPaths[5];
LevelPath* beginStubPack(int32_t pack, int32_t, const char*, float) { return &packPaths[pack]; }

bool setUp() {
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return false;
  for (uint32_t row = 0; row < kObjectPoolCount; row++) {
    rows[row].assign(objectPools[row].count, StubRecord{});
    registerObjectPool(&objectPools[row], rows[row].data(), sizeof(StubRecord),
                       objectPools[row].count, nullptr);
  }
  players.assign(kPlayerRecords, StubRecord{});
  registerObjectPool(&playerPool, players.data(), sizeof(StubRecord), kPlayerRecords, nullptr);
  auto prepare = [](std::vector<StubRecord>& records, uint32_t typeCode) {
    for (StubRecord& r : records) {
      r.object.frame = KvCreateMatrix();
      r.object.typeCode = typeCode;
      r.object.setState = setStubState;
      r.object.setBehaviour = setStubBehaviour;
    }
  };
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    prepare(rows[row], objectPools[row].typeMask == kTypeBuildings ? uint32_t(kTypeBuilding)
                                                                   : objectPools[row].typeMask);
  prepare(players, kTypePlayer);
  levelHooks.allocateCollectable = allocateStubCollectable;
  levelHooks.pathOf = stubPath;
  levelHooks.beginSpiderPack = beginStubPack;
  return true;
}

void resetWorld() {
  for (auto& row : rows)
    for (StubRecord& r : row) {
      unlinkObjectFromCell(r.object.cell, &r.object);
      r.object.state = 0;
      r.object.activity = 0;
      KvSetMatrixIdentity(r.object.frame);
    }
  resetWorldGrid();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready || size < 1) return 0;
  resetWorld();
  networkGame = data[0] & 1;
  isHost = (data[0] >> 1) & 1;
  versusGame = (data[0] >> 2) & 1;
  noCreatures = (data[0] >> 3) & 1;
  surplusHumans = data[0] >> 4;
  bsdSrandom(1);
  readLevelDescriptionText(data[0] & 1 ? 18 : 0, data + 1, size - 1);
  if (tribeCount < 0 || tribeCount > kTribeCount || startPositionCount < 0 ||
      startPositionCount > kMaxStartPositions || secretAreaCount > kMaxSecretAreas ||
      humansTotal < 0)
    __builtin_trap();
  for (const City& c : cities)
    if (c.nodeCount > uint32_t(kCityNodes)) __builtin_trap();
  createTribes();
  dropCityNodesToGround();
  freeSecretAreas();
  KvTakeError();
  return 0;
}
