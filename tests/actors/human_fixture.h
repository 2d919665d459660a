// The human tests' fixture: the engine open on the null device, a flat dry
// world, the stub family of the world tests in every row of the registry
// (vehicles, rafts, buildings and ground creatures are stub records the
// tests place) and the families that are here plugged in over them, so that the 45
// human records and the 40 collectables are the real ones. No model is loaded unless a
// test loads one; sound is off.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "actors/collectable.h"
#include "actors/human.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/pickups.h"
#include "actors/registration.h"
#include "actors/standins.h"
#include "engine/kv.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/random.h"
#include "shell/settings.h"
#include "shell/transport.h"
#include "tests/world/world_fixture.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/littleendian.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"
#include "world/play.h"
#include "world/shapes.h"
#include "world/vectors.h"

// Every message queued since the test began, whole.
inline std::vector<std::vector<uint8_t>> humanSent;
inline void keepHumanSent(const uint8_t* message, int32_t length) {
  humanSent.emplace_back(message, message + length);
}

// A human message as it was queued: the header's human and sub-kind, the
// two masks and the tail (the activity, or the behaviour and the activity,
// or the call's two indices).
struct SentHumanMessage {
  GameObject* human;
  int32_t subKind;
  uint32_t commonMask;
  uint32_t humanMask;
  int32_t first, second;
};
inline std::vector<SentHumanMessage> humanMessagesSent() {
  std::vector<SentHumanMessage> out;
  for (const auto& m : humanSent) {
    if (m.size() < 10 || m[3] != kNetHumanState || m[4] >= kHumanRecords) continue;
    SentHumanMessage s{&humans[m[4]].object, m[5], getLittle32(m.data() + 6), 0, 0, 0};
    ObjectCommonFields common;
    int32_t at = 0;
    const uint8_t* payload = m.data() + kNetHeaderSize;
    const int32_t length = int32_t(m.size()) - kNetHeaderSize;
    if (!takeObjectCommon(s.human, payload, length, &at, &common) || length - at < 4) continue;
    s.humanMask = getLittle32(payload + at);
    const int32_t tail = s.subKind == 1 ? 1 : s.subKind == 2 || s.subKind == 5 ? 2 : 0;
    if (tail >= 1) s.first = int8_t(m[m.size() - size_t(tail)]);
    if (tail == 2) s.second = int8_t(m.back());
    out.push_back(s);
  }
  return out;
}
inline int32_t humanMessageCount() { return int32_t(humanMessagesSent().size()); }
inline SentHumanMessage lastHumanMessage() {
  const auto all = humanMessagesSent();
  return all.empty() ? SentHumanMessage{} : all.back();
}

class HumanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
    kvEngine->device.textureWidth = 128;
    kvEngine->device.textureHeight = 128;
    KvTakeError();
    soundEnabled = 0;
    frameDelta = 1.0f;
    gameClock = 100.0;
    localPlayerIndex = 0;
    networkGame = 0;
    isHost = 0;
    playerCount = 1;
    versusGame = 0;
    loadedContent[0] = loadedContent[1] = 0;
    loadingProgress = LoadingBar{};
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    completeWorldGridEdges();
    std::memset(cities, 0, sizeof cities);
    std::memset(tribes, 0, sizeof tribes);
    tribeCount = 0;
    humansTotal = 0;
    surplusHumans = 0;
    hoopCount = 0;
    levelLab = nullptr;
    concealedHumanCount = 0;
    nearestHuman = nullptr;
    humansLost = humansSaved = 0;
    standInRaftRiders = 0;
    humanSent.clear();
    resetNetQueues();
    netMessageTrace = keepHumanSent;
    ipx.sendingEnabled = 1;
    // The shared steps alone unless a test puts rules in; the program's
    // rules come back after the test.
    std::memcpy(keptRules, humanRules, sizeof keptRules);
    for (HumanBehaviourRules& r : humanRules) r = HumanBehaviourRules{};
    stubShared = StubShared{};
    stubShare = FamilyShare{};
    bsdSrandom(1);
    ASSERT_TRUE(registerStubRows());
    ASSERT_EQ(registerActorFamilies(), 1);
    // The ground creatures are stubs the tests place, unless the test is
    // about them.
    if (!realCreatures())
      for (uint32_t row : {kPoolLizard, kPoolMammoth, kPoolYeti, kPoolScorpion, kPoolTriceratops}) {
        ASSERT_EQ(registerObjectPool(&objectPools[row], stubRows[row].data(), sizeof(StubRecord),
                                     objectPools[row].count, stubInitialiseRow),
                  1);
        familyHitFields[row] = nullptr;
        tronReactions[row] = TronReaction{};
      }
    // The buildings the tests place are stubs too.
    ASSERT_EQ(registerObjectPool(&objectPools[kPoolBuildings], stubRows[kPoolBuildings].data(),
                                 sizeof(StubRecord), objectPools[kPoolBuildings].count,
                                 stubInitialiseRow),
              1);
    familyQueries = FamilyQueries{stubBuildingSolid, stubProjectileLinks};
    initialiseObjectPools();
    resetAllObjects();
  }
  virtual bool realCreatures() const { return false; }

  void TearDown() override {
    std::memcpy(humanRules, keptRules, sizeof keptRules);
    netMessageTrace = nullptr;
    ipx.sendingEnabled = 0;
    resetNetQueues();
    const uint32_t none[2] = {0, 0};
    loadHumanAssets(none, 1);
    releaseAllObjects();
    unregisterActorFamilies();
    unregisterStubRows();
    familyQueries = FamilyQueries{nullptr, nullptr};
    levelHooks = LevelFamilyHooks{};
    networkGame = 0;
    isHost = 0;
    soundEnabled = 1;
    loadedContent[0] = loadedContent[1] = 0;
    KvCloseEngine();
    KvTakeError();
  }

  static HumanObject& human(int32_t i) { return humans[i]; }
  static GameObject* record(uint32_t row, uint32_t index) { return &stubRows[row][index].object; }
  static KvV3d position(const GameObject* o) { return objectPosition(o); }

  // The human at (x, y, z) facing the heading (degrees about y; 0 faces
  // +z), in the activity without the work of leaving 0 (but for its
  // animation, at frame 0), linked into its cell.
  static HumanObject& place(int32_t i, float x, float y, float z, float heading = 0.0f,
                            uint32_t activity = kHumanWalk) {
    HumanObject& h = humans[i];
    GameObject* o = &h.object;
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(o->frame, x, y, z, kKvCombinePost);
    o->activity = activity;
    o->clumps = humanShared.humanModel;
    h.animFrame = h.animFirst = h.animLast = 0;
    updateObjectCell(o);
    return h;
  }

  // A stub record of the row at (x, y, z), in the state (or activity), with
  // the kind, linked into its cell.
  static GameObject* stub(uint32_t row, uint32_t index, float x, float y, float z, uint32_t state,
                          uint32_t kind = 0) {
    GameObject* o = record(row, index);
    setObjectPosition(o, KvV3d{x, y, z});
    o->setState(o, state);
    if (state) updateObjectCell(o);
    if (objectPools[row].liveField == LiveField::state) o->kind = kind;
    return o;
  }

  static GameObject* collectable(uint32_t index) { return &collectables[index].object; }
  // Collectable record index of the kind at (x, 0, z), put into the state.
  static GameObject* item(uint32_t index, float x, float z, uint32_t state, uint32_t kind) {
    GameObject* o = collectable(index);
    o->kind = kind;
    setObjectPosition(o, KvV3d{x, 0.0f, z});
    o->setState(o, state);
    return o;
  }
  // A collectable of the kind lying at (x, z).
  static GameObject* lying(uint32_t index, float x, float z, uint32_t kind) {
    return item(index, x, z, 3, kind);
  }
  // An item held by a human: the holder's mark, not recyclable.
  static void hold(GameObject* o) {
    asCollectable(o)->holder = kHolderMarked;
    asCollectable(o)->recyclable = 0;
  }
  static uint32_t holderOf(const GameObject* o) { return asCollectable(o)->holder; }

  // A tribe with a beacon (collectable record beaconIndex) at (x, z) in the
  // state; the tribe's row.
  static Tribe* tribeWithBeacon(int32_t t, uint32_t beaconIndex, float x, float z, uint32_t state,
                                City* home = nullptr) {
    Tribe& tribe = tribes[t];
    tribe = Tribe{};
    tribe.homeCity = home;
    tribe.beacon = item(beaconIndex, x, z, state, 0x40000);
    setBeaconRadius(tribe.beacon, 25.0f);
    if (tribeCount <= t) tribeCount = t + 1;
    return &tribe;
  }

  // A city of nodes at the points, linked as given (-1 none), with its
  // routes, covering the cells of the rectangle x0..x1, z0..z1.
  struct NodeSpec {
    float x, z, radius;
    int32_t links[4];
  };
  static City* makeCity(int32_t number, std::initializer_list<NodeSpec> nodes, int32_t x0 = -1,
                        int32_t z0 = -1, int32_t x1 = -1, int32_t z1 = -1) {
    City& city = cities[number - 1];
    std::memset(&city, 0, sizeof city);
    for (const NodeSpec& n : nodes) {
      CityNode& node = city.nodes[city.nodeCount];
      node.position = KvV3d{n.x, 0.0f, n.z};
      node.radius = n.radius;
      for (int32_t j = 0; j < 4; j++)
        node.neighbours[j] = n.links[j] >= 0 ? &city.nodes[n.links[j]] : nullptr;
      city.nodeCount++;
    }
    computeCityRoutes(&city);
    for (int32_t z = z0; z >= 0 && z <= z1; z++)
      for (int32_t x = x0; x <= x1; x++)
        worldGrid[z][x].flags = uint8_t((worldGrid[z][x].flags & ~kCellCityMask) | number);
    return &city;
  }

  // Building record index of the buildings row: a standing block whose top
  // is at height, over the cell x, z.
  static GameObject* solidBlock(uint32_t index, int32_t x, int32_t z, float height) {
    StubRecord& r = stubRows[kPoolBuildings][index];
    GameObject* o = &r.object;
    KvTranslateMatrix(o->frame, float(x) + 0.5f, 0.0f, float(z) + 0.5f, kKvCombineReplace);
    if (!r.inverseFrame) r.inverseFrame = KvCreateMatrix();
    KvInvertMatrix(o->frame, r.inverseFrame);
    const KvV3d lo{-0.5f, 0.0f, -0.5f}, hi{0.5f, height, 0.5f};
    makeBoxShape(&r.shapes[0], &lo, &hi);
    r.shapeCount = 1;
    r.solid = true;
    r.boxMin = KvV3d{float(x), 0.0f, float(z)};
    r.boxMax = KvV3d{float(x) + 1.0f, height, float(z) + 1.0f};
    o->setState(o, 1);
    updateObjectCell(o);
    return o;
  }

  static void setSurface(int32_t x, int32_t z, uint32_t kind) {
    WorldCell& c = worldGrid[z][x];
    c.flags = uint8_t((c.flags & ~kCellSurfaceMask) | (kind << kCellSurfaceShift));
  }
  // Every terrain corner of the cells x0..x1, z0..z1 (and their far
  // corners) at the height.
  static void raise(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float height) {
    for (int32_t z = z0; z <= z1 + 1; z++)
      for (int32_t x = x0; x <= x1 + 1; x++) worldGrid[z][x].height = height;
  }

  static void networkHost() {
    networkGame = 1;
    isHost = 1;
  }
  static void networkClient() {
    networkGame = 1;
    isHost = 0;
  }

  HumanBehaviourRules keptRules[kHumanBehaviours];
};
