// The player's call: the called human walks to the player and boards with
// its line and voice; an infected boarder infects everyone aboard, then and
// later; a full vehicle sends the human back to work; the call ends when
// the player stops calling, when the human holds a grudge against it, or
// when its target is no player at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actors/humancall.h"
#include "actors/humanthinks.h"
#include "actors/player.h"
#include "actors/playerstate.h"
#include "shell/language.h"
#include "tests/actors/human_fixture.h"
#include "tests/support/tempdir.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/textlines.h"

namespace {

// The lines of the call, as the test's own language file gives them.
const char* const kLanguageFile =
    "33 \"A WORKER COMES ABOARD\"\r\n"
    "34 \"A FIGHTER COMES ABOARD\"\r\n"
    "35 \"AN INFECTED ONE COMES ABOARD\"\r\n"
    "36 \"NO ROOM FOR A WORKER\"\r\n"
    "37 \"NO ROOM FOR A FIGHTER\"\r\n"
    "38 \"NO ROOM FOR AN INFECTED ONE\"\r\n";

// A text line as the host sent it to another player's machine.
struct SentLine {
  int32_t player;
  float duration;
  // The number of the voice played with the line, read from the four bytes after the duration.
  int32_t sample;
  std::string text;
};
// Picks the text lines out of humanSent in the order they were sent. Behind the header come the
// duration at 0 and the voice at 4; the text starts at 9 and is read up to its terminating zero.
// The player is taken from the header itself, byte 4.
std::vector<SentLine> sentLines() {
  std::vector<SentLine> out;
  for (const auto& m : humanSent) {
    // The size is tested first, so that a message too short to hold the fields is skipped before
    // its type byte is read.
    if (m.size() < size_t(kNetHeaderSize) + 9 || m[3] != kNetTextLine) continue;
    const uint8_t* p = m.data() + kNetHeaderSize;
    out.push_back(SentLine{m[4], getLittleFloat(p), int32_t(getLittle32(p + 4)),
                           std::string(reinterpret_cast<const char*>(p + 9))});
  }
  return out;
}
// The player masks of the player messages sent about the record.
std::vector<uint32_t> playerMasksSent(GameObject* player) {
  // The mask has no fixed place in the message: takeObjectCommon reads the fields shared by object
  // messages and moves the offset past them, and the mask is the four bytes that follow.
  std::vector<uint32_t> out;
  for (const auto& m : humanSent) {
    if (m.size() < size_t(kNetHeaderSize) || m[3] != kNetPlayerState) continue;
    ObjectCommonFields common;
    int32_t at = 0;
    const int32_t length = int32_t(m.size()) - kNetHeaderSize;
    // A message that takeObjectCommon does not accept for this record, or one with fewer than four
    // bytes left behind the common fields, adds no mask.
    if (!takeObjectCommon(player, m.data() + kNetHeaderSize, length, &at, &common) ||
        length - at < 4)
      continue;
    out.push_back(getLittle32(m.data() + kNetHeaderSize + at));
  }
  return out;
}

// Two players, both calling and with nobody aboard, and the call's six lines loaded from a
// language file of the test's own. The tests set up a human beside or near a player, run its think
// function by hand and look at the human, the vehicle's status and the messages sent.
class HumanCallTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
    dir.write("english.rez", kLanguageFile);
    {
      // The language file is found by its bare name in the current directory, so the directory is
      // changed for the load alone and the block's end changes it back.
      ScopedChdir here(dir.path);
      ASSERT_EQ(loadLanguage(kLanguageEnglish), kLanguageEnglish);
    }
    clearTextLines();
    keptPlayerStatuses.clear();
    for (int32_t i = 0; i < 2; i++) {
      PlayerObject& p = players[i];
      // Player 0 stands at x 20.5 and player 1 at 30.5, so a human placed 0.1 from one is nearly
      // 10 units from the other.
      setObjectPosition(&p.object, KvV3d{20.5f + 10.0f * float(i), 0.0f, 20.5f});
      p.object.radius = 0.1f;
      p.pickUpHumans = 1;
      p.itemSlot = 0;
      // A failed assertion leaves SetUp here, before the null status is written through on the
      // next line.
      ASSERT_NE(p.status, nullptr);
      p.status->carriedCount[kCarriedHumans] = 0;
    }
  }
  void TearDown() override {
    unloadLanguage();
    // Several tests raise this global to 2, and it has to be back at 1 for the tests that follow.
    playerCount = 1;
    HumanTest::TearDown();
  }

  // A human of the kind answering player i's call at 0.1 from it (within
  // reach), in the activity.
  static HumanObject& called(int32_t h, int32_t i, uint8_t kind, uint32_t activity) {
    // The human is put at the player's x plus 0.1. Activity, behaviour, think function and target
    // are written straight into the record, so a test can start at the arrival without playing the
    // walk.
    const KvV3d at = position(&players[i].object);
    HumanObject& c = place(h, at.x + 0.1f, 0.0f, at.z, 0.0f, activity);
    c.humanKind = kind;
    // Saved as a worker whatever the kind is, so a test that later finds a fighter saved here
    // knows that the infection wrote it.
    c.savedKind = kHumanWorker;
    c.object.behaviour = kHumanComeToPlayer;
    c.object.think = comeToPlayerThink;
    c.target = &players[i].object;
    return c;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
  // The behaviour a human of the kind falls back to when its call ends without boarding.
  static uint32_t behaviourOf(uint8_t kind) {
    return kind == kHumanWorker    ? kHumanGather
           : kind == kHumanFighter ? kHumanFight
                                   : kHumanInfectedBehaviour;
  }
  static PlayerStatus& status(int32_t i) { return *players[i].status; }
  // All carried groups share one array. The humans' run begins at its first index, and the slot
  // counts from 0 within that run.
  static GameObject* aboard(int32_t i, int32_t slot) {
    return status(i).carried[kCarriedGroupRuns[kCarriedHumans].first + slot];
  }

  TempDir dir;
};

TEST_F(HumanCallTest, TheCalledHumanWalksToThePlayerAndBoards) {
  HumanObject& h = place(1, 21.0f, 0.0f, 20.5f, -90.0f);  // 0.5 away, facing the player
  h.humanKind = kHumanWorker;
  h.target = &players[0].object;
  setHumanBehaviour(&h.object, kHumanComeToPlayer, kHumanWalk);
  int32_t frames = 0;
  // One think for each unit of the clock. The limit of 200 ends the loop if the human never
  // arrives, and the assertion below then reports the frames.
  while (h.object.activity == kHumanWalk && frames < 200) {
    think(h);
    gameClock += 1.0;
    frames++;
  }
  ASSERT_EQ(h.object.activity, kHumanArrived) << frames << " frames";
  // 0.5 less the player's radius and the arrival of 0.05, at 0.01 a unit
  // after the 3 units of the first range.
  EXPECT_GE(frames, 35);
  // 0.5 - 0.1 - 0.05 leaves 0.35 to walk, which takes 35 units at 0.01; with the 3 units before it
  // that makes 38, inside the bounds of 35 and 40.
  EXPECT_LE(frames, 40);
  // Arriving and boarding are separate steps: the walk only ends in kHumanArrived, and it takes
  // another think to go aboard.
  think(h);
  EXPECT_EQ(h.object.activity, kHumanCarried);
  EXPECT_EQ(h.object.cell, nullptr) << "hidden aboard";
  EXPECT_EQ(status(0).carriedCount[kCarriedHumans], 1);
  EXPECT_EQ(aboard(0, 0), &h.object);
  EXPECT_EQ(players[0].itemSlot, 3u);
  EXPECT_STREQ(statusLineText, "A WORKER COMES ABOARD");
  EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
  EXPECT_EQ(keptPlayerStatuses.count, 0) << "no status message outside a network game";
  EXPECT_EQ(nearestHuman, nullptr);
}

TEST_F(HumanCallTest, EachKindBoardsWithItsLineAndVoice) {
  // Player 1's humans on the host: the line goes to its machine with the
  // voice.
  networkHost();
  playerCount = 2;
  struct Case {
    uint8_t kind;
    const char* line;
    int32_t voice;
  };
  const Case cases[] = {
      {kHumanWorker, "A WORKER COMES ABOARD", 72},
      {kHumanFighter, "A FIGHTER COMES ABOARD", 73},
      {kHumanInfected, "AN INFECTED ONE COMES ABOARD", 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts from an empty vehicle and empty message lists, so its boarder takes slot 0
    // and the counts of one below belong to this case alone.
    status(1).carriedCount[kCarriedHumans] = 0;
    keptPlayerStatuses.clear();
    humanSent.clear();
    HumanObject& h = called(2, 1, c.kind, kHumanArrived);
    think(h);
    EXPECT_EQ(h.object.activity, kHumanCarried);
    EXPECT_EQ(aboard(1, 0), &h.object);
    const auto lines = sentLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].player, 1);
    EXPECT_EQ(lines[0].text, c.line);
    EXPECT_EQ(lines[0].duration, 24.0f);
    EXPECT_EQ(lines[0].sample, c.voice);
    // The group's count told to the others: sub-code 6, the humans' flag.
    ASSERT_EQ(keptPlayerStatuses.count, 1);
    EXPECT_EQ(keptPlayerStatuses.last().player, &players[1].object);
    EXPECT_EQ(keptPlayerStatuses.last().subCode, 6);
    EXPECT_EQ(keptPlayerStatuses.last().flags, 16u);
    EXPECT_STREQ(statusLineText, "") << "another player's line is not shown here";
  }
}

TEST_F(HumanCallTest, AFullVehicleSendsTheHumanBackToWork) {
  struct Case {
    const char* name;
    bool network;
    int32_t room;
  };
  for (const Case c : {Case{"single player", false, 5}, Case{"network game", true, 3}}) {
    SCOPED_TRACE(c.name);
    // Both flags are set in both cases, because the room depends on them: five humans fit in
    // single player, three in a network game.
    networkGame = isHost = c.network ? 1 : 0;
    playerCount = c.network ? 2 : 1;
    status(1).carriedCount[kCarriedHumans] = 0;
    // The refusals of the case before leave this at 0, so the call is switched on again before
    // anyone boards.
    players[1].pickUpHumans = 1;
    keptPlayerStatuses.clear();
    // The ones that fit board; the next one is refused.
    for (int32_t k = 0; k < c.room; k++) {
      // The boarders use records 1 to 5 at most, so record 10, the one refused below, is never one
      // of those aboard.
      HumanObject& h = called(1 + k, 1, kHumanWorker, kHumanArrived);
      think(h);
      EXPECT_EQ(h.object.activity, kHumanCarried) << "boarder " << k;
    }
    EXPECT_EQ(status(1).carriedCount[kCarriedHumans], c.room);
    EXPECT_EQ(keptPlayerStatuses.count, c.network ? c.room : 0);
    for (const uint8_t kind : {kHumanWorker, kHumanFighter, kHumanInfected}) {
      SCOPED_TRACE(int(kind));
      humanSent.clear();
      // Every refusal switches the call off, so it is renewed for each kind; otherwise the next
      // human would give up for that reason and not for want of room.
      players[1].pickUpHumans = 1;
      HumanObject& next = called(10, 1, kind, kHumanArrived);
      next.infectionEnd = 500.0f;
      think(next);
      EXPECT_EQ(next.object.behaviour, behaviourOf(kind));
      EXPECT_EQ(next.object.activity, kHumanWalk);
      EXPECT_EQ(status(1).carriedCount[kCarriedHumans], c.room);
      EXPECT_EQ(players[1].pickUpHumans, 0) << "the call is over";
      if (c.network) {
        const auto lines = sentLines();
        ASSERT_EQ(lines.size(), 1u);
        // Indexed by the kind itself, so the order has to follow the values of the worker, fighter
        // and infected constants.
        const char* full[] = {"NO ROOM FOR A WORKER", "NO ROOM FOR A FIGHTER",
                              "NO ROOM FOR AN INFECTED ONE"};
        EXPECT_EQ(lines[0].text, full[kind]);
        EXPECT_EQ(lines[0].sample, 99);
        // The pick-up flag told to its player.
        const auto masks = playerMasksSent(&players[1].object);
        ASSERT_EQ(masks.size(), 1u);
        EXPECT_EQ(masks[0], 32u);
      } else {
        EXPECT_TRUE(playerMasksSent(&players[1].object).empty());
      }
    }
  }
}

TEST_F(HumanCallTest, ThreeBoardInANetworkGameAndTheFourthGetsTheFullLine) {
  networkHost();
  playerCount = 2;
  // The kinds are mixed to show that they share the three places: two fighters and a worker fill
  // the vehicle, and the third fighter is refused.
  const uint8_t kinds[] = {kHumanFighter, kHumanWorker, kHumanFighter, kHumanFighter};
  for (int32_t k = 0; k < 4; k++) {
    humanSent.clear();
    HumanObject& h = called(1 + k, 1, kinds[k], kHumanArrived);
    think(h);
    const auto lines = sentLines();
    ASSERT_EQ(lines.size(), 1u) << k;
    if (k < 3) {
      EXPECT_EQ(h.object.activity, kHumanCarried) << k;
      EXPECT_EQ(lines[0].sample, kinds[k] == kHumanFighter ? 73 : 72) << k;
    } else {
      EXPECT_EQ(h.object.behaviour, kHumanFight);
      EXPECT_EQ(lines[0].text, "NO ROOM FOR A FIGHTER");
      EXPECT_EQ(lines[0].sample, 99);
    }
  }
  EXPECT_EQ(status(1).carriedCount[kCarriedHumans], 3);
  // The slots fill in the order of boarding, with no gap between the kinds.
  for (int32_t k = 0; k < 3; k++) EXPECT_EQ(aboard(1, k), &humans[1 + k].object);
}

TEST_F(HumanCallTest, AnInfectedBoarderInfectsEveryoneAboardAndLaterBoarders) {
  // Outside a network game five fit, so all four boarders of this test find room.
  HumanObject& a = called(1, 0, kHumanWorker, kHumanArrived);
  think(a);
  HumanObject& b = called(2, 0, kHumanFighter, kHumanArrived);
  think(b);
  ASSERT_EQ(status(0).carriedCount[kCarriedHumans], 2);
  HumanObject& sick = called(3, 0, kHumanInfected, kHumanArrived);
  think(sick);
  EXPECT_EQ(sick.object.activity, kHumanCarried);
  EXPECT_EQ(status(0).carriedCount[kCarriedHumans], 3);
  EXPECT_STREQ(statusLineText, "AN INFECTED ONE COMES ABOARD");
  struct Expect {
    HumanObject* human;
    uint8_t savedKind;
  };
  for (const Expect e : {Expect{&a, kHumanWorker}, Expect{&b, kHumanFighter}}) {
    EXPECT_EQ(e.human->object.behaviour, kHumanInfectedBehaviour);
    EXPECT_EQ(e.human->object.activity, kHumanCarried) << "still aboard";
    EXPECT_EQ(e.human->humanKind, kHumanInfected);
    // The kind from before the infection is kept here. For the fighter this differs from the
    // worker that called() put in, so the infection must have written it.
    EXPECT_EQ(e.human->savedKind, e.savedKind);
    EXPECT_EQ(e.human->infectionEnd, 1540.0f);
  }
  // A later boarder comes aboard healthy; the infected one's next frame
  // aboard infects it.
  HumanObject& late = called(4, 0, kHumanWorker, kHumanArrived);
  think(late);
  EXPECT_EQ(late.humanKind, kHumanWorker);
  EXPECT_EQ(late.object.activity, kHumanCarried);
  // Moving the clock tells a new infection from an old one: the late boarder's ends at 1550, and
  // an earlier one infected again would no longer read 1540.
  gameClock += 10.0;
  think(a);  // an infected one aboard that did not board infected does nothing
  EXPECT_EQ(late.humanKind, kHumanWorker);
  think(sick);
  EXPECT_EQ(late.object.behaviour, kHumanInfectedBehaviour);
  EXPECT_EQ(late.object.activity, kHumanCarried);
  EXPECT_EQ(late.infectionEnd, 1550.0f);
  EXPECT_EQ(a.infectionEnd, 1540.0f) << "the infected ones are left as they are";
  // Aboard, nobody is tracked or linked into a cell.
  for (HumanObject* h : {&a, &b, &sick, &late}) EXPECT_EQ(h->object.cell, nullptr);
}

TEST_F(HumanCallTest, TheCallEndsWhenThePlayerStopsCallingOrOnAGrudge) {
  struct Case {
    const char* name;
    uint8_t pickUp;
    // The clock time at which the grudge ends. 150 is still to come when the human thinks, 90 has
    // already passed.
    float angryUntil;
    int32_t attacker;  // player index, -1 none
    bool gives_up;
  };
  const Case cases[] = {
      {"still called", 1, 0.0f, -1, false},
      {"the call switched off", 0, 0.0f, -1, true},
      {"a grudge against the player", 1, 150.0f, 0, true},
      {"a grudge against another player", 1, 150.0f, 1, false},
      {"an old grudge against the player", 1, 90.0f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const uint8_t kind : {kHumanWorker, kHumanFighter, kHumanInfected}) {
      // At 3 units a single think cannot bring the human to the player, so it is still walking in
      // every case and only its behaviour shows whether the call ended.
      HumanObject& h = place(1, 23.5f, 0.0f, 20.5f);  // 3 units from player 0
      h.humanKind = kind;
      h.infectionEnd = 900.0f;
      h.target = &players[0].object;
      setHumanBehaviour(&h.object, kHumanComeToPlayer, kHumanWalk);
      players[0].pickUpHumans = c.pickUp;
      h.angryUntil = c.angryUntil;
      // A grudge ends the call only if it still lasts and the last attacker is the very player
      // calling. One against player 1, or one that ran out at 90, leaves the human coming.
      h.object.lastAttacker = c.attacker >= 0 ? &players[c.attacker].object : nullptr;
      think(h);
      EXPECT_EQ(h.object.behaviour, c.gives_up ? behaviourOf(kind) : kHumanComeToPlayer) << kind;
      EXPECT_EQ(h.object.activity, kHumanWalk);
    }
  }
}

TEST_F(HumanCallTest, ATargetThatIsNoPlayerEndsTheCallAndIsNotWrittenTo) {
  // The item and the fellow human lie where the called human stands, 0.1 from the player, so
  // distance is not what keeps it from boarding; only the type of the target is.
  GameObject* item = lying(5, 20.6f, 20.5f, 0x1000);
  GameObject* fellow = &place(6, 20.6f, 0.0f, 20.5f).object;
  for (uint32_t activity : {kHumanWalk, kHumanArrived}) {
    for (GameObject* target : {item, fellow, static_cast<GameObject*>(nullptr)}) {
      SCOPED_TRACE(testing::Message() << activity << " " << target);
      HumanObject& h = called(1, 0, kHumanFighter, activity);
      // Replaces the player that called() set as the target. The null target has to end the call
      // in the same way as the two records.
      h.target = target;
      CollectableObject itemBefore;
      HumanObject fellowBefore;
      // The whole records are copied, not just their common object part, so a write to any field,
      // as if the target were a player, shows in the comparison.
      std::memcpy(&itemBefore, item, sizeof itemBefore);
      std::memcpy(&fellowBefore, fellow, sizeof fellowBefore);
      think(h);
      EXPECT_EQ(h.object.behaviour, kHumanFight);
      EXPECT_EQ(h.object.activity, kHumanWalk);
      EXPECT_EQ(std::memcmp(&itemBefore, item, sizeof itemBefore), 0);
      EXPECT_EQ(std::memcmp(&fellowBefore, fellow, sizeof fellowBefore), 0);
      EXPECT_EQ(status(0).carriedCount[kCarriedHumans], 0);
    }
  }
}

TEST_F(HumanCallTest, AClientOnlySelectsTheHumansItemAndWaitsForTheHost) {
  networkClient();
  playerCount = 2;
  HumanObject& h = called(1, 0, kHumanWorker, kHumanArrived);
  think(h);
  // Choosing the item slot is done on the client itself, while the boarding, the count and the
  // line are left to the host.
  EXPECT_EQ(players[0].itemSlot, 3u);
  EXPECT_EQ(h.object.activity, kHumanArrived);
  EXPECT_EQ(status(0).carriedCount[kCarriedHumans], 0);
  EXPECT_TRUE(sentLines().empty());
  // Nor does it give up on its own.
  players[0].pickUpHumans = 0;
  // With the call switched off, a human thinking on the host would go back to gathering; on a
  // client it keeps coming.
  HumanObject& w = called(2, 0, kHumanWorker, kHumanWalk);
  think(w);
  EXPECT_EQ(w.object.behaviour, kHumanComeToPlayer);
  EXPECT_EQ(humanMessageCount(), 0);
}

}  // namespace
