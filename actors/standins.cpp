// STAND-INS: see actors/standins.h.
#include "actors/standins.h"

#include <cmath>

#include "world/leveldesc.h"
#include "world/objects.h"

int32_t standInHoopOrder(const GameObject* hoop) {
  if (!hoop) return 0;
  for (int32_t i = 0; i < hoopCount && i < kMaxHoops; i++)
    if (hoopList[i] == hoop) return i + 1;
  return 0;
}

namespace {

struct CollectableWords {
  const GameObject* item;
  uintptr_t words[3];
};
constexpr int32_t kKeptCollectables = 64;
CollectableWords keptWords[kKeptCollectables];
int32_t keptWordCount = 0;

CollectableWords* wordsOf(const GameObject* item, bool make) {
  for (int32_t i = 0; i < keptWordCount; i++)
    if (keptWords[i].item == item) return &keptWords[i];
  if (!make || !item || keptWordCount >= kKeptCollectables) return nullptr;
  CollectableWords& w = keptWords[keptWordCount++];
  w = CollectableWords{item, {0, 1, 0}};
  return &w;
}

}  // namespace

uintptr_t standInCollectableWord(const GameObject* item, CollectableWord word) {
  if (const CollectableWords* w = wordsOf(item, false)) return w->words[int32_t(word)];
  return word == CollectableWord::recyclable ? 1 : 0;
}

void standInSetCollectableWord(GameObject* item, CollectableWord word, uintptr_t value) {
  if (CollectableWords* w = wordsOf(item, true)) w->words[int32_t(word)] = value;
}

void standInLetGoCollectable(GameObject* item) {
  if (!item) return;
  standInSetCollectableWord(item, CollectableWord::holder, 0);
  standInSetCollectableWord(item, CollectableWord::recyclable, 1);
}

float standInBeaconRadius(const GameObject*) { return 25.0f; }

void standInClearCollectableWords() { keptWordCount = 0; }

int32_t standInRaftRiders = 0;

int32_t standInAddRaftRider(GameObject* raft, GameObject* human) {
  if (!raft || !human) return 0;
  standInRaftRiders++;
  return 1;
}

int32_t standInRemoveRaftRider(GameObject* raft, GameObject* human) {
  if (!raft || !human || standInRaftRiders < 1) return 0;
  standInRaftRiders--;
  return 1;
}

int32_t standInHumanMessageCount = 0;
StandInHumanMessage standInLastHumanMessage = {};

void standInSendHumanState(GameObject* human, int32_t subKind, uint32_t commonMask,
                           uint32_t humanMask, int32_t first, int32_t second) {
  standInHumanMessageCount++;
  standInLastHumanMessage =
      StandInHumanMessage{human, subKind, commonMask, humanMask, first, second};
}

void standInRegisterScorpionTargetFilter() {}
