// The collectable tests' fixture: the human tests' flat dry world with the
// stub family in the creatures' rows and the real players, humans and
// collectables over them; every message queued is kept, the texts are
// "text N" and the players' status notices and state messages are kept.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors/collectable.h"
#include "actors/pickups.h"
#include "actors/player.h"
#include "shell/language.h"
#include "tests/actors/human_fixture.h"
#include "tests/world/player_sends.h"
#include "world/netmessages.h"
#include "world/play.h"
#include "world/playstandins.h"
#include "world/textlines.h"

// Every message queued since the test began, whole.
inline std::vector<std::vector<uint8_t>> collectableSent;
inline void keepCollectableSent(const uint8_t* message, int32_t length) {
  collectableSent.emplace_back(message, message + length);
}

class CollectableTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    collectableSent.clear();
    resetNetQueues();
    netMessageTrace = keepCollectableSent;
    ipx.sendingEnabled = 1;
    keptPlayerStatuses.clear();
    keepPlayerStates();
    for (int32_t i = 0; i < kLanguageStringCount; i++) {
      savedTexts[i] = LanguageStrings[i];
      texts[i] = "text " + std::to_string(i);
      LanguageStrings[i] = texts[i].c_str();
    }
    clearTextLines();
    localHitFlag = 0;
    localHitUntil = 0.0f;
    generatedCollectables = 0;
    for (TronReaction& r : tronReactions) r = TronReaction{};
  }
  void TearDown() override {
    for (TronReaction& r : tronReactions) r = TronReaction{};
    for (int32_t i = 0; i < kLanguageStringCount; i++) LanguageStrings[i] = savedTexts[i];
    netMessageTrace = nullptr;
    netSenders.playerState = nullptr;
    ipx.sendingEnabled = 0;
    resetNetQueues();
    HumanTest::TearDown();
  }

  static CollectableObject& part(uint32_t index) { return collectables[index]; }
  // Player i in the state at (x, 0, z), whole and fresh, in the cell there.
  static PlayerObject& drive(int32_t i, float x, float z, uint32_t state = kPlayerGround) {
    PlayerObject& p = players[i];
    GameObject* o = &p.object;
    KvTranslateMatrix(o->frame, x, 0.0f, z, kKvCombineReplace);
    o->state = state;
    updateObjectCell(o);
    return p;
  }
  // The messages of a type queued so far.
  static std::vector<std::vector<uint8_t>> sentOfType(uint8_t type) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : collectableSent)
      if (m.size() >= 6 && m[3] == type) out.push_back(m);
    return out;
  }

  std::string texts[kLanguageStringCount];
  const char* savedTexts[kLanguageStringCount];
};
