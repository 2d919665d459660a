// A test level of humans, made in code on a flat dry world: three villages
// in a row, each a square of four route nodes with a lit beacon lying
// beside its centre and a tribe of twelve workers and three fighters (45
// humans, every record), and ten collectables lying about each village to
// gather. The tribes are made by the level's own creation (createTribes):
// every human stands at a node of its village, walking, in the behaviour of
// its kind. The object pools must be initialised and the families
// registered; the world grid is left as it is but for the villages' city
// numbers.
#pragma once

#include <cstdint>
#include <cstring>

#include "actors/collectable.h"
#include "actors/human.h"
#include "world/cities.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/objects.h"

constexpr int32_t kTestVillages = 3;
constexpr int32_t kTestVillageItems = 10;

// Village v's centre.
inline KvV3d testVillageCentre(int32_t v) { return KvV3d{12.5f + 20.0f * float(v), 0.0f, 14.5f}; }

inline GameObject* lyingTestItem(int32_t index, KvV3d at, uint32_t kind) {
  GameObject* o = &collectables[index].object;
  o->kind = kind;
  setObjectPosition(o, at);
  o->setState(o, 3);
  return o;
}

inline void makeHumanVillages() {
  std::memset(cities, 0, sizeof cities);
  std::memset(tribes, 0, sizeof tribes);
  tribeCount = kTestVillages;
  humansTotal = kHumanRecords;
  int32_t next = 0;  // the next collectable record
  for (int32_t v = 0; v < kTestVillages; v++) {
    City& city = cities[v];
    const KvV3d c = testVillageCentre(v);
    const float dx[4] = {-3, 3, 3, -3}, dz[4] = {-3, -3, 3, 3};
    for (int32_t n = 0; n < 4; n++) {
      CityNode& node = city.nodes[n];
      node.position = KvV3d{c.x + dx[n], 0.0f, c.z + dz[n]};
      node.radius = 0.8f;
      node.neighbours[0] = &city.nodes[(n + 1) % 4];
      node.neighbours[1] = &city.nodes[(n + 3) % 4];
    }
    city.nodeCount = 4;
    computeCityRoutes(&city);
    for (int32_t z = int32_t(c.z) - 5; z <= int32_t(c.z) + 5; z++)
      for (int32_t x = int32_t(c.x) - 5; x <= int32_t(c.x) + 5; x++)
        worldGrid[z][x].flags = uint8_t((worldGrid[z][x].flags & ~kCellCityMask) | (v + 1));
    Tribe& t = tribes[v];
    t.homeCity = &city;
    t.beacon = lyingTestItem(next++, KvV3d{c.x + 0.8f, 0.0f, c.z + 0.8f}, 0x40000);
    setBeaconRadius(t.beacon, 25.0f);
    t.ratioA = 12;
    t.ratioB = 3;
  }
  // Health, shield, plasma and fuel in turn, some in the villages, some
  // beyond their areas.
  constexpr uint32_t kKinds[] = {kKindHealth, kKindShield, kKindPlasma, kKindFuel};
  for (int32_t v = 0; v < kTestVillages; v++)
    for (int32_t k = 0; k < kTestVillageItems; k++) {
      const KvV3d c = testVillageCentre(v);
      const KvV3d at{c.x + 6.5f * float(k % 3 - 1) + 0.63f * float(k), 0.0f,
                     c.z - 6.0f + 1.3f * float(k)};
      lyingTestItem(next++, at, kKinds[k % 4]);
    }
  createTribes();
}
