// The building tests' fixture: the player fixture's flat dry world and
// pools, with box models of the test's own for the kinds a test places, and
// helpers that fill a record as the level reader fills it and place it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "actors/buildings.h"
#include "tests/actors/player_fixture.h"
#include "world/leveldesc.h"
#include "world/levels.h"

// A box model from (x0, y0, z0) to (x1, y1, z1): eight corners, six quads.
inline KvClump* buildingBoxModel(float x0, float y0, float z0, float x1, float y1, float z1) {
  KvBeginModel();
  KvBeginClump();
  int32_t v[8];
  for (int32_t i = 0; i < 8; i++)
    v[i] = KvAddModelVertex((i & 4) ? x1 : x0, (i & 2) ? y1 : y0, (i & 1) ? z1 : z0);
  static const int32_t kFaces[6][4] = {{0, 2, 6, 4}, {3, 1, 5, 7}, {2, 0, 1, 3},
                                       {7, 5, 4, 6}, {2, 3, 7, 6}, {0, 4, 5, 1}};
  for (const auto& f : kFaces) KvAddModelQuad(v[f[0]], v[f[1]], v[f[2]], v[f[3]]);
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  return clump;
}

class BuildingTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    hoopCount = 0;
    hoopExhaustTime = -1.0f;
    alienBase = AlienBase{};
    turretShotIntervals[0] = turretShotIntervals[1] = 36;
    // The play set-up's table of vertex indices 1..256.
    for (int32_t i = 0; i < 256; i++) vertexIndexTable[i] = i + 1;
    model = buildingBoxModel(-0.2f, 0.0f, -0.3f, 0.2f, 0.5f, 0.3f);
    ASSERT_NE(model, nullptr);
    BuildingShared& s = buildingShared;
    for (auto& set : s.models) setModel(set, model);
    for (auto& set : s.turretModels) setModel(set, model);
    setModel(s.bridge, model);
    setModel(s.volcano, model);
    setModel(s.rubble, model);
  }
  void TearDown() override {
    for (BuildingObject& b : buildings) b.object.reset(&b.object);
    BuildingShared& s = buildingShared;
    for (auto& set : s.models) setModel(set, nullptr);
    for (auto& set : s.turretModels) setModel(set, nullptr);
    setModel(s.bridge, nullptr);
    setModel(s.volcano, nullptr);
    setModel(s.rubble, nullptr);
    for (KvClump*& c : s.turretArms) c = nullptr;
    for (KvClump*& c : s.flames) c = nullptr;
    for (KvClump* c : extra) KvDestroyClump(c);
    extra.clear();
    KvDestroyClump(model);
    hoopCount = 0;
    hoopExhaustTime = -1.0f;
    alienBase = AlienBase{};
    PlayerTest::TearDown();
  }

  static void setModel(KvClump* set[3], KvClump* clump) { set[0] = set[1] = set[2] = clump; }
  // A model of the test's own, destroyed with the fixture.
  KvClump* ownModel(float x0, float y0, float z0, float x1, float y1, float z1) {
    KvClump* c = buildingBoxModel(x0, y0, z0, x1, y1, z1);
    extra.push_back(c);
    return c;
  }

  static GameObject* building(int32_t i) { return &buildings[i].object; }
  static BuildingObject& record(int32_t i) { return buildings[i]; }

  // The record filled from the type name at (x, z) with the heading, as the
  // level reader fills it, and placed with setState 1.
  static GameObject* make(int32_t i, const char* type, float x, float z, float heading = 0.0f) {
    GameObject* b = building(i);
    fillBuilding(b, type, x, z, heading);
    b->setState(b, kBuildingStanding);
    return b;
  }
  // A plain building of the kind at (x, code, z), placed.
  static GameObject* plain(int32_t i, int32_t kind, float x, float code, float z,
                           uint32_t typeCode = kTypeBuilding) {
    GameObject* b = building(i);
    b->kind = uint32_t(kind);
    b->typeCode = typeCode;
    record(i).boxMin = KvV3d{x, code, z};
    record(i).boxMax = KvV3d{0, 0, 0};
    b->setState(b, kBuildingStanding);
    return b;
  }

  // Terrain heights of the plane y = a x + b z (copied to the edges).
  static void slope(double a, double b) {
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) worldGrid[z][x].height = float(a * x + b * z);
    completeWorldGridEdges();
  }

  // One frame of the buildings' thinks.
  static void think(float dt = 1.0f) {
    frameDelta = dt;
    gameClock += dt;
    for (BuildingObject& b : buildings) b.object.think(&b.object);
  }

  KvClump* model = nullptr;
  std::vector<KvClump*> extra;
};
