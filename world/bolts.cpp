// Taking bolt records from their slot ranges, and the players' slices.
#include "world/bolts.h"

#include <algorithm>

#include "shell/random.h"
#include "world/standins.h"

BoltHooks boltHooks = {nullptr};

namespace {

// A network client takes back a bolt whose timer ran out this long ago.
constexpr float kClientRecycleTimer = -12.0f;

constexpr int32_t kSliceSizes[8] = {64, 32, 21, 16, 12, 10, 9, 8};

void stop(GameObject* bolt) {
  if (bolt->setState) bolt->setState(bolt, kBoltFree);
}

}  // namespace

GameObject* boltRecord(int32_t index) { return poolRecordAt(objectPools[kPoolBolt], index); }

GameObject* allocateBolt(int32_t first, int32_t last) {
  const ObjectPool& pool = objectPools[kPoolBolt];
  if (!pool.records) return nullptr;
  first = std::max(first, 0);
  last = std::min(last, int32_t(pool.count));
  if (first >= last) return nullptr;
  for (int32_t i = first; i < last; i++) {
    GameObject* bolt = poolRecord(pool, uint32_t(i));
    if (bolt->activity == kBoltFree) return bolt;
  }
  if (isNetworkClient()) {
    for (int32_t i = first; i < last; i++) {
      GameObject* bolt = poolRecord(pool, uint32_t(i));
      if (asBolt(bolt)->timer < kClientRecycleTimer) {
        stop(bolt);
        return bolt;
      }
    }
    return nullptr;
  }
  // From a random record on, the range taken round: the first mine.
  const uint64_t r = uint32_t(bsdRandom());
  const uint64_t n = uint64_t(last - first);
  for (uint64_t i = 0; i < n; i++) {
    GameObject* bolt = poolRecord(pool, uint32_t(first + int32_t((r + i) % n)));
    if (asBolt(bolt)->kind == kBoltMine) {
      stop(bolt);
      return bolt;
    }
  }
  return nullptr;
}

int32_t playerBoltSlice(int32_t player, int32_t* first, int32_t* last) {
  const int32_t players = std::clamp(playerCount, 1, 8);
  const int32_t k = kSliceSizes[players - 1];
  const bool inGame = player >= 0 && player < players;
  const int32_t start = kPlayerBoltsFirst + (inGame ? player * k : 0);
  if (first) *first = start;
  if (last) *last = inGame ? start + k : start;
  return inGame ? 1 : 0;
}
