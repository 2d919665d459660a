// Reads any bytes as a family's part of the geometry file, from its first
// marker on. The first byte chooses the family and the groups wanted: with
// bits 6 and 7 clear the player's (bit 0 the air form and the morph, bit 1
// the ground form), whose morph is then drawn through its key frames in
// both directions; with bit 7 set and bit 6 clear the humans' (bits 0..3
// the human, the glider, the bitten and the encased human), drawn in every
// activity at every level of detail from frames inside and past their
// tables; with bits 7 and 6 set the collectables' 29 models, an item of
// every kind then put through every state and its think; with bit 7 clear
// and bits 6 and 5 set the buildings': the next two bytes give the thirteen
// groups wanted (bit k the k-th), and a building of every family and kind is
// placed from its models and drawn in every state, swaying and burning; with
// bit 7 clear, bit 6 set and bit 5 clear the ground creatures' (bits 0..4
// the lizard, mammoth, yeti, scorpion and triceratops, their parts one after
// the other in the loaders' order), each drawn from frames inside, past and
// outside its table. Everything is
// unloaded again, so that the record pools hold what they held. The engine
// runs on the null device with the game's 128-texel textures; sound is off.
#include <cstddef>
#include <cstdint>

#include "actors/buildings.h"
#include "actors/collectable.h"
#include "actors/creature.h"
#include "actors/human.h"
#include "actors/player.h"
#include "engine/kv.h"
#include "fuzz/familyengine.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/objects.h"

namespace {

uint32_t baseline = 0;

bool openEngine() { return openFamilyEngine(&baseline); }

void drawPlayer(uint8_t groups) {
  const uint32_t wanted[2] = {
      (groups & 1 ? kPlayerContentAir : 0u) | (groups & 2 ? kPlayerContentGround : 0u), 0};
  loadPlayerAssets(wanted, 1);
  GameObject* player = &players[0].object;
  for (uint32_t state : {kPlayerMorphToAir, kPlayerMorphToGround}) {
    player->setState(player, state);
    for (int32_t k = 0; k < 14; k++) preRenderPlayer(player, 0);
  }
  player->reset(player);
  const uint32_t none[2] = {0, 0};
  loadPlayerAssets(none, 1);
}

void drawHumans(uint8_t groups) {
  const uint32_t bits[4] = {kHumanContentModel, kHumanContentGlider, kHumanContentBitten,
                            kHumanContentEncased};
  uint32_t wanted[2] = {0, 0};
  for (int32_t g = 0; g < 4; g++)
    if (groups & (1 << g)) wanted[0] |= bits[g];
  loadHumanAssets(wanted, 1);
  GameObject* human = &humans[0].object;
  const uint32_t frames[] = {0, 3, 4, 11, 89, 119, 149, 167, 168, 1000, 0xFFFFFFFF};
  for (uint32_t behaviour : {kHumanGather, kHumanBaseKeeper}) {
    for (uint32_t activity = 0; activity < kHumanActivities; activity++) {
      human->behaviour = behaviour;
      human->setState(human, activity);
      humans[0].boosted = activity & 1;
      for (uint32_t lod = 0; lod < 3; lod++)
        for (uint32_t frame : frames) {
          human->lod = lod;
          humans[0].animFrame = frame;
          humans[0].humanKind = uint8_t(frame);
          if (humanPreRender(human, int32_t(lod & 1)) && human->postRender)
            human->postRender(human);
        }
    }
  }
  human->reset(human);
  const uint32_t none[2] = {0, 0};
  loadHumanAssets(none, 1);
}

// The creatures in the loaders' order, and the bit of the first byte of each.
constexpr int32_t kCreatureOrder[kCreatureKinds] = {
    kCreatureLizard, kCreatureMammoth, kCreatureYeti, kCreatureScorpion, kCreatureTriceratops};

void drawCreatures(uint8_t groups) {
  uint32_t wanted[2] = {0, 0};
  for (int32_t i = 0; i < kCreatureKinds; i++) {
    const CreatureType& t = creatureTypes[kCreatureOrder[i]];
    if (groups & (1 << i)) wanted[t.contentWord] |= t.contentBit;
  }
  for (int32_t kind : kCreatureOrder) loadCreatureAssets(kind, wanted, 1);
  const float positions[] = {0.0f,
                             0.5f,
                             11.0f,
                             41.9f,
                             42.0f,
                             -0.5f,
                             -3.0f,
                             1e30f,
                             -1e30f,
                             __builtin_nanf(""),
                             __builtin_inff()};
  for (int32_t kind : kCreatureOrder) {
    CreatureObject& c = creatureTypes[kind].records[0];
    GameObject* o = &c.object;
    for (uint32_t lod = 0; lod < 3; lod++)
      for (float p : positions) {
        o->lod = lod;
        c.animPosition = p;
        c.animFrame = int32_t(p == p && p > -1e9f && p < 1e9f ? p : -7.0f);
        creaturePreRender(o, 0);
      }
    o->reset(o);
  }
  const uint32_t none[2] = {0, 0};
  for (int32_t kind : kCreatureOrder) loadCreatureAssets(kind, none, 1);
}

// The content bits of the buildings' thirteen groups, in stream order.
struct BuildingGroupBit {
  int32_t word;
  uint32_t bit;
};
constexpr BuildingGroupBit kBuildingGroupBits[kBuildingGroups] = {
    {0, kBuildingContentBridge}, {0, kBuildingContentTurret}, {0, kBuildingContentVolcano},
    {0, kBuildingContentHoop},   {1, kBuildingContentWorld1}, {1, kBuildingContentRigs},
    {1, kBuildingContentWorld2}, {1, kBuildingContentWorld3}, {1, kBuildingContentWorld4},
    {1, kBuildingContentWorld5}, {1, kBuildingContentWorld6}, {1, kBuildingContentBase},
    {1, kBuildingContentWorld7}};

void drawBuilding(GameObject* b) {
  for (uint32_t state = 1; state < kBuildingStates; state++) {
    if (state == kBuildingCollapsing) continue;  // a kill's, not a draw's
    b->setState(b, state);
    for (double time : {0.0, 5.0, 13.0, 1e9}) {
      gameClock = time;
      asBuilding(b)->fireTime = 40.0f;
      asBuilding(b)->drawFlags |= kDrawBurning;
      for (uint32_t lod = 0; lod < 3; lod++) {
        b->lod = lod;
        if (buildingPreRender(b, 0)) buildingPostRender(b);
      }
    }
  }
  b->lod = 0;
  b->setState(b, kBuildingFree);
  b->reset(b);
}

void drawBuildings(const uint8_t* groups) {
  uint32_t wanted[2] = {0, 0};
  const uint32_t mask = uint32_t(groups[0]) | uint32_t(groups[1]) << 8;
  for (int32_t g = 0; g < kBuildingGroups; g++)
    if (mask & (1u << g)) wanted[kBuildingGroupBits[g].word] |= kBuildingGroupBits[g].bit;
  loadBuildingAssets(wanted, 1);
  GameObject* b = &buildings[0].object;
  for (uint32_t typeCode : {kTypeTurret, kTypeVolcano, kTypeBridge, kTypeM7met, kTypeBuilding})
    for (int32_t kind = 0; kind < kBuildingKinds; kind++) {
      if (typeCode == kTypeTurret && kind >= kTurretKinds) break;
      if ((typeCode == kTypeVolcano || typeCode == kTypeBridge) && kind > 0) break;
      b->typeCode = typeCode;
      b->kind = uint32_t(kind);
      asBuilding(b)->boxMin = KvV3d{10.5f, float(-1 - kind % 5), 20.5f};
      asBuilding(b)->boxMax = KvV3d{0.0f, float(kind * 17), 0.0f};
      drawBuilding(b);
    }
  gameClock = 0.0;
  const uint32_t none[2] = {0, 0};
  loadBuildingAssets(none, 1);
}

void drawCollectables() {
  // The items fall, land and lie on a flat world.
  static const bool world = [] {
    resetWorldGrid();
    completeWorldGridEdges();
    return true;
  }();
  (void)world;
  const uint32_t wanted[2] = {kCollectableContent, 0};
  loadCollectableAssets(wanted, 1);
  GameObject* item = &collectables[0].object;
  for (int32_t bit = 0; bit < 32; bit++) {
    item->kind = 1u << bit;
    for (uint32_t state = kCollectableFalling; state < kCollectableStates; state++) {
      asCollectable(item)->respawnTime = state == kCollectableHidden ? 1e6f : 0.0f;
      item->setState(item, state);
      item->think(item);
      item->preRender(item, 0);
    }
    item->setState(item, kCollectableFree);
  }
  item->reset(item);
  const uint32_t none[2] = {0, 0};
  loadCollectableAssets(none, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 1) return 0;
  const bool building = (data[0] & 0xE0) == 0x60;
  const size_t head = building ? 3 : 1;
  if (size < head) return 0;
  KvMemoryBlock block{data + head, uint32_t(size - head)};
  dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!dataStream) return 0;
  KvPushTextureDictionary();
  if ((data[0] & 0xC0) == 0xC0)
    drawCollectables();
  else if (data[0] & 0x80)
    drawHumans(data[0]);
  else if (building)
    drawBuildings(data + 1);
  else if (data[0] & 0x40)
    drawCreatures(data[0]);
  else
    drawPlayer(data[0]);
  KvPopTextureDictionary();
  closeDataFile();
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
