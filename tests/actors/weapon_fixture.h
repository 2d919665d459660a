// The weapon and projectile tests' fixture: the real players and bolts, and
// in every other row of the registry a stub family the way the families
// will plug in: its counter for the hit rules, a collectable's landing
// fields (and the collectables' allocateCollectable), a human's kind (and
// its behaviour calls), and the rope bridges' operations on request.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "actors/bolt.h"
#include "actors/boltflight.h"
#include "actors/particles.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "tests/actors/player_fixture.h"
#include "world/bolts.h"
#include "world/hits.h"
#include "world/leveldesc.h"
#include "world/lighting.h"
#include "world/objectref.h"
#include "world/play.h"
#include "world/textlines.h"
#include "world/view.h"
#include "world/weapons.h"

struct FamilyStub {
  GameObject object;
  int32_t counter;  // the hit rules' damage counter
  int32_t hits;     // hits taken (the counter dropped)
  // A human.
  int32_t humanKind;
  int32_t behaviourCalls;
  uint32_t lastBehaviour, lastState;
  // A collectable's landing fields.
  float respawnDelay, respawnTime, pickUpTime;
  uint32_t recyclable, silent;
  uint16_t bundle[kWeaponSlots];
  std::vector<uint32_t> states;  // every state it was given
};

inline std::vector<FamilyStub> familyStubs[kObjectPoolCount];
inline FamilyStub* familyStubOf(GameObject* o) { return reinterpret_cast<FamilyStub*>(o); }

inline void familyStubSetState(GameObject* o, uint32_t state) {
  familyStubOf(o)->states.push_back(state);
  applyObjectState(o, state);
}
inline void familyStubSetBehaviour(GameObject* o, uint32_t behaviour, uint32_t state) {
  FamilyStub* s = familyStubOf(o);
  s->behaviourCalls++;
  s->lastBehaviour = behaviour;
  s->lastState = state;
  o->behaviour = behaviour;
  o->activity = state;
}
inline int32_t familyStubHitFields(GameObject* o, HitFields* out) {
  *out = HitFields{};
  out->counter = &familyStubOf(o)->counter;
  return 1;
}
inline int32_t familyStubLandingFields(GameObject* o, LandingFields* out) {
  FamilyStub* s = familyStubOf(o);
  *out = LandingFields{&s->respawnDelay, &s->respawnTime, &s->recyclable,
                       &s->silent,       &s->pickUpTime,  s->bundle};
  return 1;
}
inline int32_t familyStubHumanKind(const GameObject* o) {
  return reinterpret_cast<const FamilyStub*>(o)->humanKind;
}
// The collectables' allocation: the first free record.
inline GameObject* familyStubAllocateCollectable() {
  for (FamilyStub& s : familyStubs[kPoolCollectable])
    if (s.object.state == 0) return &s.object;
  return nullptr;
}

class WeaponTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // The families' own records give back what they made before the stubs
    // take their rows.
    releaseAllObjects();
    for (uint32_t row = 0; row < kObjectPoolCount; row++) {
      if (row == kPoolBolt) continue;
      familyStubs[row].assign(objectPools[row].count, FamilyStub{});
      ASSERT_EQ(registerObjectPool(&objectPools[row], familyStubs[row].data(), sizeof(FamilyStub),
                                   objectPools[row].count, nullptr),
                1);
      for (FamilyStub& s : familyStubs[row]) {
        GameObject& o = s.object;
        o.typeCode = objectPools[row].typeMask == kTypeBuildings ? uint32_t(kTypeBuilding)
                                                                 : objectPools[row].typeMask;
        o.frame = KvCreateMatrix();
        o.setBehaviour = familyStubSetBehaviour;
        o.setState = familyStubSetState;
        o.think = idleThink;
        o.radius = 0.1f;
        s.counter = 1000;
      }
      familyHitFields[row] = familyStubHitFields;
    }
    initialiseObjectPools();
    resetAllObjects();
    boltOperations.landingFields = familyStubLandingFields;
    levelHooks.allocateCollectable = familyStubAllocateCollectable;
    weaponHooks.humanKind = familyStubHumanKind;
    nextFireTime = 0.0f;
    cameraMissile = nullptr;
    aimTarget = nullptr;
    attackMusicUntil = 0.0f;
    clearTextLines();
    // The lines the items and the boomerang show, as a language gives them.
    for (int32_t t : kLines) savedLines[t] = LanguageStrings[t];
    LanguageStrings[1] = "caught it";
    LanguageStrings[105] = "worker down";
    LanguageStrings[106] = "fighter down";
    LanguageStrings[107] = "infected down";
    keptPlayerStatuses.clear();
    gameClock = 100.0;
    difficulty = 1;
    std::memcpy(savedColours, gameColours, sizeof savedColours);
    for (int32_t c = 0; c < kGameColourCount; c++) gameColours[c] = 100 + c;
  }
  void TearDown() override {
    // The bolts leave the cells before the stub records go.
    resetAllObjects();
    for (uint32_t row = 0; row < kObjectPoolCount; row++) {
      if (row == kPoolBolt) continue;
      for (FamilyStub& s : familyStubs[row]) {
        unlinkObjectFromCell(s.object.cell, &s.object);
        if (s.object.frame) KvDestroyMatrix(s.object.frame);
      }
      registerObjectPool(&objectPools[row], nullptr, 0, 0, nullptr);
      familyHitFields[row] = nullptr;
      familyStubs[row].clear();
    }
    boltOperations.landingFields = nullptr;
    boltOperations.findBridgeAnchor = nullptr;
    boltOperations.bridgePieceModel = nullptr;
    boltOperations.moveBridgePieceIntoPlace = nullptr;
    boltOperations.completeBridgePiece = nullptr;
    levelHooks.allocateCollectable = nullptr;
    weaponHooks.humanKind = nullptr;
    aimTarget = nullptr;
    std::memcpy(gameColours, savedColours, sizeof savedColours);
    for (int32_t t : kLines) LanguageStrings[t] = savedLines[t];
    clearTextLines();
    PlayerTest::TearDown();
  }

  static GameObject* bolt(int32_t i) { return &bolts[i].object; }
  static BoltObject& record(int32_t i) { return bolts[i]; }
  static GameObject* stub(uint32_t row, int32_t i) { return &familyStubs[row][size_t(i)].object; }
  static FamilyStub& fields(GameObject* o) { return *familyStubOf(o); }
  static PlayerStatus& status(int32_t i = 0) { return *players[i].status; }

  // A stub record in use at (x, y, z), linked into its cell.
  static GameObject* at(GameObject* o, float x, float y, float z, uint32_t state = 1) {
    KvTranslateMatrix(o->frame, x, y, z, kKvCombineReplace);
    applyObjectState(o, state);
    return o;
  }
  // The bolt record reset and at (x, y, z) facing +z, with the kind, in the
  // activity without being started (no model, no message).
  static GameObject* flying(int32_t i, int32_t kind, uint32_t activity, float x = 10.5f,
                            float y = 1.0f, float z = 10.5f, GameObject* owner = nullptr) {
    GameObject* b = bolt(i);
    b->reset(b);
    KvTranslateMatrix(b->frame, x, y, z, kKvCombineReplace);
    bolts[i].kind = kind;
    bolts[i].owner = owner;
    b->think = thinkForBehaviour(boltOperations.thinks, kBoltBehaviours, kBoltMainBehaviour);
    b->activity = activity;
    updateObjectCell(b);
    return b;
  }
  // One frame of the clock and the bolt's think.
  static void think(GameObject* b, float dt = 1.0f) {
    frameDelta = dt;
    gameClock += dt;
    b->think(b);
  }
  // The bolts of [first, last) in use.
  static std::vector<int32_t> inUse(int32_t first = 0, int32_t last = kBoltRecords) {
    std::vector<int32_t> out;
    for (int32_t i = first; i < last; i++)
      if (bolts[i].object.activity != kBoltFree) out.push_back(i);
    return out;
  }
  // A network game of three players in which this machine is player index.
  static void network(int32_t index) {
    networkGame = 1;
    isHost = index == 0 ? 1 : 0;
    localPlayerIndex = index;
    playerCount = 3;
  }
  int32_t savedColours[kGameColourCount];
  static constexpr int32_t kLines[4] = {1, 105, 106, 107};
  const char* savedLines[kLanguageStringCount] = {};

  // Raises the terrain of the cells of columns x0..x1 and rows z0..z1.
  static void raise(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float height) {
    for (int32_t z = z0; z <= z1 + 1; z++)
      for (int32_t x = x0; x <= x1 + 1; x++) worldGrid[z][x].height = height;
    completeWorldGridEdges();
  }
};
