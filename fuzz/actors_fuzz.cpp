// Reads any bytes as the player's part of the geometry file, from its first
// marker on: the first byte chooses the groups wanted (bit 0 the air form
// and the morph, bit 1 the ground form). The morph is then drawn through
// its key frames in both directions, and everything is unloaded again, so
// that the record pools hold what they held. The engine runs on the null
// device with the game's 128-texel textures; sound is off.
#include <cstddef>
#include <cstdint>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 1) return 0;
  KvMemoryBlock block{data + 1, uint32_t(size - 1)};
  dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!dataStream) return 0;
  KvPushTextureDictionary();
  const uint32_t wanted[2] = {
      (data[0] & 1 ? kPlayerContentAir : 0u) | (data[0] & 2 ? kPlayerContentGround : 0u), 0};
  loadPlayerAssets(wanted, 1);
  GameObject* player = &players[0].object;
  for (uint32_t state : {kPlayerMorphToAir, kPlayerMorphToGround}) {
    player->setState(player, state);
    for (int32_t k = 0; k < 14; k++) preRenderPlayer(player, 0);
  }
  player->reset(player);
  const uint32_t none[2] = {0, 0};
  loadPlayerAssets(none, 1);
  KvPopTextureDictionary();
  closeDataFile();
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
