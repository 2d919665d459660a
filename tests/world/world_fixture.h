// The world tests' fixture: the engine open on the null device, a flat grid
// reset for a level, and a stub family plugged into every row of the
// registry and into the players. The stub counts what the framework does to
// each record, keeps a family-shared block the way every family does, and
// answers the building and projectile questions of the motion code from its
// own tail.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "world/grid.h"
#include "world/motion.h"
#include "world/objects.h"
#include "world/players.h"
#include "world/shapes.h"
#include "world/standins.h"
#include "world/terrain.h"

struct StubRecord {
  // The common part; a player record's is read as a whole PlayerObject.
  union {
    PlayerObject player;
    GameObject object;
  };
  PlayerStatus playerStatus;  // the status block a player record points at
  // What the framework did to the record.
  int32_t initialised;
  int32_t resets;
  int32_t releases;
  int32_t thinks;
  // Building tail.
  bool solid;
  KvV3d boxMin, boxMax;
  CollisionShape shapes[4];
  uint32_t shapeCount;
  uint32_t touchedShape;
  KvMatrix* inverseFrame;
  // Projectile tail.
  int32_t boltKind;
  GameObject* owner;
  GameObject* linkRef;
};

// The stub family's shared block: built by the first initialised record of
// any row and freed by the last release.
struct StubShared {
  int32_t builds = 0;
  int32_t frees = 0;
  int* block = nullptr;
};
inline StubShared stubShared;
inline FamilyShare stubShare;
// Every operation the framework ran, in order: "i", "r", "x" (release),
// "t" (think) followed by the record's family and index, e.g. "i birds 3".
inline std::vector<std::string> stubLog;
inline bool stubLogging = false;

inline StubRecord* stubOf(GameObject* object) { return reinterpret_cast<StubRecord*>(object); }

inline std::vector<StubRecord> stubRows[kObjectPoolCount];
inline std::vector<StubRecord> stubPlayers;

std::string stubName(GameObject* object);

inline void stubNote(const char* what, GameObject* object) {
  if (stubLogging) stubLog.push_back(std::string(what) + " " + stubName(object));
}

inline void stubSetState(GameObject* object, uint32_t state) { applyObjectState(object, state); }

inline void stubMainThink(GameObject* object) {
  stubOf(object)->thinks++;
  stubNote("t", object);
}
inline void stubOtherThink(GameObject* object) { stubOf(object)->thinks += 100; }

// Messages the host sent: (object, behaviour, state).
struct SentState {
  GameObject* object;
  uint32_t behaviour, state;
};
inline std::vector<SentState> stubSent;
inline void stubSendState(GameObject* object, uint32_t behaviour, uint32_t state) {
  stubSent.push_back({object, behaviour, state});
}

// The stub's behaviours: 0 the main think, 1 another; any other idles.
inline const ObjectOperation kStubThinks[] = {stubMainThink, stubOtherThink};
inline void stubSetBehaviour(GameObject* object, uint32_t behaviour, uint32_t state) {
  applyCreatureBehaviour(object, behaviour, state, kStubThinks, 2, stubSendState);
}
inline void stubSetPlayerBehaviour(GameObject* object, uint32_t, uint32_t state) {
  applyPlayerBehaviour(object, state);
}

inline void stubReset(GameObject* object) {
  stubOf(object)->resets++;
  stubNote("r", object);
}

inline void stubRelease(GameObject* object) {
  StubRecord* r = stubOf(object);
  r->releases++;
  stubNote("x", object);
  if (r->object.frame) KvDestroyMatrix(r->object.frame);
  r->object.frame = nullptr;
  if (r->inverseFrame) KvDestroyMatrix(r->inverseFrame);
  r->inverseFrame = nullptr;
  if (leaveFamilyShare(&stubShare)) {
    delete stubShared.block;
    stubShared.block = nullptr;
    stubShared.frees++;
  }
}

// The pool initialiser: the slots, the frame, the shared block on the first
// record. typeCode comes from the row (the buildings row is all plain
// buildings until a test says otherwise).
inline void stubInitialise(GameObject* object, uint32_t typeCode, bool player) {
  StubRecord* r = stubOf(object);
  if (enterFamilyShare(&stubShare)) {
    stubShared.block = new int(7);
    stubShared.builds++;
  }
  r->initialised++;
  stubNote("i", object);
  object->typeCode = typeCode;
  object->frame = KvCreateMatrix();
  object->setBehaviour = player ? stubSetPlayerBehaviour : stubSetBehaviour;
  object->setState = stubSetState;
  object->think = stubMainThink;
  object->reset = stubReset;
  object->release = stubRelease;
}

inline void stubInitialiseRow(GameObject* object) {
  for (uint32_t row = 0; row < kObjectPoolCount; row++) {
    const ObjectPool& pool = objectPools[row];
    if (!stubRows[row].empty() && object >= &stubRows[row].front().object &&
        object <= &stubRows[row].back().object) {
      stubInitialise(
          object, pool.typeMask == kTypeBuildings ? uint32_t(kTypeBuilding) : pool.typeMask, false);
      return;
    }
  }
}
inline void stubInitialisePlayer(GameObject* object) {
  stubInitialise(object, kTypePlayer, true);
  stubOf(object)->player.status = &stubOf(object)->playerStatus;
  stubOf(object)->player.health = 100.0f;
}

inline std::string stubName(GameObject* object) {
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    for (size_t i = 0; i < stubRows[row].size(); i++)
      if (&stubRows[row][i].object == object)
        return std::string(objectPools[row].family) + " " + std::to_string(i);
  for (size_t i = 0; i < stubPlayers.size(); i++)
    if (&stubPlayers[i].object == object) return "player " + std::to_string(i);
  return "?";
}

inline int32_t stubBuildingSolid(GameObject* building, BuildingSolid* out) {
  StubRecord* r = stubOf(building);
  if (!r->solid) return 0;
  *out = BuildingSolid{r->boxMin,     r->boxMax,        r->shapes,
                       r->shapeCount, &r->touchedShape, r->inverseFrame};
  return 1;
}

inline int32_t stubProjectileLinks(const GameObject* projectile, ProjectileLinks* out) {
  const StubRecord* r = reinterpret_cast<const StubRecord*>(projectile);
  *out = ProjectileLinks{r->boltKind, r->owner, r->linkRef};
  return 1;
}

// Every row of the registry and the players get fresh stub records: true
// when every pool took them.
inline bool registerStubRows() {
  bool all = true;
  for (uint32_t row = 0; row < kObjectPoolCount; row++) {
    stubRows[row].assign(objectPools[row].count, StubRecord{});
    all &= registerObjectPool(&objectPools[row], stubRows[row].data(), sizeof(StubRecord),
                              objectPools[row].count, stubInitialiseRow) == 1;
  }
  stubPlayers.assign(kPlayerRecords, StubRecord{});
  all &= registerObjectPool(&playerPool, stubPlayers.data(), sizeof(StubRecord), kPlayerRecords,
                            stubInitialisePlayer) == 1;
  return all;
}
// Empties every row and the players again.
inline void unregisterStubRows() {
  for (ObjectPool& row : objectPools) registerObjectPool(&row, nullptr, 0, 0, nullptr);
  registerObjectPool(&playerPool, nullptr, 0, 0, nullptr);
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
    KvTakeError();
    frameDelta = 1.0f;
    localPlayerIndex = 0;
    networkGame = 0;
    isHost = 0;
    playerCount = 1;
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    completeWorldGridEdges();
    stubShared = StubShared{};
    stubShare = FamilyShare{};
    stubLog.clear();
    stubSent.clear();
    stubLogging = false;
    ASSERT_TRUE(registerStubRows());
    familyQueries = FamilyQueries{stubBuildingSolid, stubProjectileLinks};
    initialiseObjectPools();
  }

  void TearDown() override {
    releaseAllObjects();
    unregisterStubRows();
    familyQueries = FamilyQueries{nullptr, nullptr};
    KvCloseEngine();
    KvTakeError();
  }

  static StubRecord& record(uint32_t row, uint32_t index) { return stubRows[row][index]; }
  static GameObject* object(uint32_t row, uint32_t index) { return &stubRows[row][index].object; }
  static GameObject* player(uint32_t index) { return &stubPlayers[index].object; }

  static void place(GameObject* o, float x, float y, float z) {
    setObjectPosition(o, KvV3d{x, y, z});
  }
  // Puts the object at (x, y, z), in use and linked into the cell there.
  static GameObject* putInWorld(GameObject* o, float x, float y, float z, float radius = 0.1f) {
    place(o, x, y, z);
    o->radius = radius;
    o->setState(o, 1);
    return o;
  }
  // Building record index of the buildings row, standing at (x, y, z) turned
  // by degrees about y, with the given local shapes and world box; in use
  // and linked into the cell under it.
  static GameObject* building(uint32_t index, uint32_t typeCode, uint32_t kind, KvV3d at,
                              std::vector<CollisionShape> shapes, KvV3d boxMin, KvV3d boxMax,
                              float degrees = 0.0f) {
    StubRecord& r = stubRows[kPoolBuildings][index];
    GameObject* o = &r.object;
    o->typeCode = typeCode;
    o->kind = kind;
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, degrees, kKvCombineReplace);
    KvTranslateMatrix(o->frame, at.x, at.y, at.z, kKvCombinePost);
    if (!r.inverseFrame) r.inverseFrame = KvCreateMatrix();
    KvInvertMatrix(o->frame, r.inverseFrame);
    r.solid = true;
    r.shapeCount = uint32_t(shapes.size());
    for (size_t i = 0; i < shapes.size(); i++) r.shapes[i] = shapes[i];
    r.boxMin = boxMin;
    r.boxMax = boxMax;
    r.touchedShape = 99;
    o->setState(o, 1);
    return o;
  }
  static CollisionShape box(KvV3d minimum, KvV3d maximum) {
    CollisionShape s;
    makeBoxShape(&s, &minimum, &maximum);
    return s;
  }
  static void setHeight(int32_t column, int32_t row, float h) { worldGrid[row][column].height = h; }
};
