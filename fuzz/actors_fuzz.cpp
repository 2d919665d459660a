// Reads any bytes as a family's part of the geometry file, from its first
// marker on. The first byte chooses the family and the groups wanted: with
// bit 7 clear the player's (bit 0 the air form and the morph, bit 1 the
// ground form), whose morph is then drawn through its key frames in both
// directions; with bit 7 set the humans' (bits 0..3 the human, the glider,
// the bitten and the encased human), drawn in every activity at every
// level of detail from frames inside and past their tables. Everything is
// unloaded again, so that the record pools hold what they held. The engine
// runs on the null device with the game's 128-texel textures; sound is off.
#include <cstddef>
#include <cstdint>

#include "actors/human.h"
#include "actors/player.h"
#include "engine/kv.h"
#include "fuzz/familyengine.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 1) return 0;
  KvMemoryBlock block{data + 1, uint32_t(size - 1)};
  dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!dataStream) return 0;
  KvPushTextureDictionary();
  if (data[0] & 0x80)
    drawHumans(data[0]);
  else
    drawPlayer(data[0]);
  KvPopTextureDictionary();
  closeDataFile();
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
