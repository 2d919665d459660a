// The seekers: the one try in 16 at finding a partner, the partners kept
// and dropped, going home, a fighter's grudge, and the meeting.
#include <gtest/gtest.h>

#include "actors/humanseek.h"
#include "actors/humanthinks.h"
#include "tests/actors/human_fixture.h"

namespace {

// Runs single thinks of one seeker and checks the behaviour, activity, target and timer they
// leave. A case places its humans on records of its own choosing, gives the seeker a target where
// one is needed, fixes the random draw if the outcome hangs on it, then calls the think through
// the record's own pointer. Records, grid, tribes, clock and network mode are globals, so the
// tables call fresh() before placing a row's humans. Where a rule other than the search is under
// test, the draw is set to "no try" so that the search cannot change the result.
class HumanSeekTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    // The rules go in on top of the base set-up; the step tests run on the same base fixture
    // without them.
    installHumanRules();
    tribes2();
  }
  // Tribe 0's beacon lies at 10.5, 10.5, tribe 1's at 50.5, 10.5.
  static void tribes2() {
    tribeWithBeacon(0, 0, 10.5f, 10.5f, kCollectableLying);
    tribeWithBeacon(1, 1, 50.5f, 10.5f, kCollectableLying);
  }
  // Every record reset, a flat world and the two tribes again, for the
  // next case.
  static void fresh() {
    // The records go first, then the grid that links them is zeroed and rebuilt, and the tribes
    // come last because their beacons are placed in the new world.
    resetAllObjects();
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    completeWorldGridEdges();
    tribes2();
  }
  // A human of the tribe at (x, z), of the kind, in the behaviour and
  // activity. Tribe 0's area is 5 units round 10.5, 10.5.
  static HumanObject& someone(int32_t i, float x, float z, uint32_t behaviour, uint32_t activity,
                              uint8_t kind = kHumanWorker, int32_t tribe = 0) {
    HumanObject& h = place(i, x, 0.0f, z, 0.0f, activity);
    h.tribe = &tribes[tribe];
    h.humanKind = kind;
    h.object.behaviour = behaviour;
    // Behaviour and think are written straight into the record, so they must be kept in agreement
    // here: think() goes by the pointer, not by the number. A number beyond the table takes the
    // first think instead of reading past its end.
    h.object.think = kHumanThinks[behaviour < kHumanBehaviours ? behaviour : 0];
    return h;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
  // Seeds the generator so that its first draw AND 15 is 1 (the try is
  // made) or is not.
  static void firstDrawTries(bool tries) {
    // Tries seeds from 1 upwards. The test draw uses up the value it looks at, so the seed found
    // is set a second time to make the think draw that same value.
    for (uint32_t seed = 1;; seed++) {
      bsdSrandom(seed);
      const bool one = (bsdRandom() & 15) == 1;
      if (one == tries) {
        bsdSrandom(seed);
        return;
      }
    }
  }
};

// A failed search is what sends the seeker home. A successful one only sets the target, and a
// frame without a try changes neither.
TEST_F(HumanSeekTest, OneTryInSixteenLooksForASeekerOfTheTribeAndFindingNoneGoesHome) {
  struct Case {
    const char* name;
    bool tries;
    int32_t partnerTribe;  // -1: nobody about
    uint32_t partnerBehaviour;
    uint32_t behaviour;
    bool found;
  };
  const Case cases[] = {
      {"a seeker of its tribe", true, 0, kHumanSeek, kHumanSeek, true},
      {"nobody about", true, -1, kHumanSeek, kHumanReturnHome, false},
      {"a seeker of another tribe", true, 1, kHumanSeek, kHumanReturnHome, false},
      {"a worker of its tribe", true, 0, kHumanGather, kHumanReturnHome, false},
      {"no try this frame", false, -1, kHumanSeek, kHumanSeek, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // Some 30 units from tribe 0's beacon along either axis, far outside its area of 5, so going
    // home can only come from the search.
    HumanObject& h = someone(1, 40.5f, 40.5f, kHumanSeek, kHumanWalk);
    // Three in a row, so that whichever third of the records the search
    // looks at holds one of them.
    if (c.partnerTribe >= 0)
      for (int32_t i = 10; i < 13; i++)
        someone(i, 42.5f, 40.5f, c.partnerBehaviour, kHumanWalk, kHumanWorker, c.partnerTribe);
    // Seeded after the placing, right before the think, so that the think's draw is the first one.
    firstDrawTries(c.tries);
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
    EXPECT_EQ(h.object.activity, kHumanWalk);
    if (c.found) {
      // Which of the three is found depends on the third searched, so any of records 10 to 12 will
      // do. The assertion stops the test before a null is compared with the range.
      ASSERT_NE(humanOf(h.target), nullptr);
      EXPECT_GE(humanOf(h.target), &humans[10]);
      EXPECT_LE(humanOf(h.target), &humans[12]);
    } else if (c.behaviour == kHumanSeek) {
      EXPECT_EQ(h.target, nullptr);
    }
  }
}

// The partner is checked even in a frame without a try. With the try ruled out, a dropped partner
// cannot be replaced in the same think, so a null target shows the drop itself.
TEST_F(HumanSeekTest, ASeekerKeepsOnlyAPartnerThatSeeksAndIsAbout) {
  struct Case {
    const char* name;
    uint32_t behaviour, activity;
    bool kept;
  };
  const Case cases[] = {
      {"seeking", kHumanSeek, kHumanWalk, true},
      {"seeking, idle", kHumanSeek, kHumanIdle, true},
      {"gathering", kHumanGather, kHumanWalk, false},
      {"dying", kHumanSeek, kHumanDying, false},
      {"carried", kHumanSeek, kHumanCarried, false},
      {"bitten", kHumanSeek, kHumanBitten, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = someone(1, 40.5f, 40.5f, kHumanSeek, kHumanWalk);
    HumanObject& partner = someone(2, 43.5f, 40.5f, c.behaviour, c.activity);
    h.target = &partner.object;
    firstDrawTries(false);
    think(h);
    EXPECT_EQ(h.target, c.kept ? &partner.object : nullptr);
    // Losing the partner does not send the seeker home; it goes on looking.
    EXPECT_EQ(h.object.behaviour, kHumanSeek);
  }
  // Not a human at all.
  fresh();
  HumanObject& h = someone(1, 40.5f, 40.5f, kHumanSeek, kHumanWalk);
  h.target = lying(5, 43.5f, 40.5f, kKindHealth);
  firstDrawTries(false);
  think(h);
  EXPECT_EQ(h.target, nullptr);
}

// The seeker stands half a unit from the beacon on both axes, well within the area.
TEST_F(HumanSeekTest, InTheAreaASeekerGoesHomeUnlessTheBeaconIsHidden) {
  struct Case {
    const char* name;
    uint32_t beaconState;
    bool client;
    uint32_t behaviour;
  };
  const Case cases[] = {
      {"the beacon lying", kCollectableLying, false, kHumanReturnHome},
      {"the beacon hidden", kCollectableHidden, false, kHumanSeek},
      {"on a client: the host decides", kCollectableLying, true, kHumanSeek},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    networkGame = c.client ? 1 : 0;
    // fresh() has just laid the beacon down, so the row's own state has to be set after it.
    tribeWithBeacon(0, 0, 10.5f, 10.5f, c.beaconState);
    HumanObject& h = someone(1, 11.0f, 11.0f, kHumanSeek, kHumanWalk);
    firstDrawTries(false);
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
  }
}

// The fight needs three things at once: the fighter kind, an angryUntil still ahead of the clock
// and an attacker on record. The last three rows each take one of them away.
TEST_F(HumanSeekTest, AFighterWithAGrudgeFightsAgain) {
  struct Case {
    const char* name;
    uint8_t kind;
    float grudgeLeft;
    bool attacker;
    uint32_t behaviour;
  };
  const Case cases[] = {
      {"a fighter with a grudge", kHumanFighter, 50.0f, true, kHumanFight},
      {"the grudge over", kHumanFighter, -1.0f, true, kHumanSeek},
      {"nobody to hold it against", kHumanFighter, 50.0f, false, kHumanSeek},
      {"a worker holds no grudge", kHumanWorker, 50.0f, true, kHumanSeek},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = someone(1, 40.5f, 40.5f, kHumanSeek, kHumanWalk, c.kind);
    h.angryUntil = float(gameClock + c.grudgeLeft);
    h.object.lastAttacker = c.attacker ? stub(kPoolYeti, 0, 45.0f, 0.0f, 40.5f, 1) : nullptr;
    firstDrawTries(false);
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
  }
}

// The seeker changes behaviour and rests whatever its partner is doing. The partner rests only if
// it is still seeking and not dying.
TEST_F(HumanSeekTest, SeekersThatMeetBothRestAndTheSeekerTakesTheBehaviourOfItsKind) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t partnerBehaviour, partnerActivity;
    uint32_t behaviour;
    bool partnerRests;
  };
  const Case cases[] = {
      {"a worker meets a seeker", kHumanWorker, kHumanSeek, kHumanWalk, kHumanGather, true},
      {"a fighter meets a seeker", kHumanFighter, kHumanSeek, kHumanWalk, kHumanFight, true},
      {"an infected human meets a seeker", kHumanInfected, kHumanSeek, kHumanWalk,
       kHumanInfectedBehaviour, true},
      {"the partner gathers now", kHumanWorker, kHumanGather, kHumanWalk, kHumanGather, false},
      {"the partner is dying", kHumanWorker, kHumanSeek, kHumanDying, kHumanGather, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = someone(7, 40.5f, 40.5f, kHumanSeek, kHumanArrived, c.kind);
    HumanObject& partner = someone(8, 40.6f, 40.5f, c.partnerBehaviour, c.partnerActivity);
    // A marker unlike the clock plus 48, so that an untouched timer can be told from a new rest.
    partner.timer = 5.0f;
    h.target = &partner.object;
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
    EXPECT_EQ(h.object.activity, kHumanIdle);
    EXPECT_EQ(h.timer, float(gameClock + 48.0));
    EXPECT_EQ(h.target, nullptr);
    EXPECT_EQ(partner.object.activity, c.partnerRests ? kHumanIdle : c.partnerActivity);
    EXPECT_EQ(partner.timer, c.partnerRests ? float(gameClock + 48.0) : 5.0f);
    EXPECT_EQ(partner.object.behaviour, c.partnerBehaviour) << "the partner keeps seeking";
  }
  // On a client the meeting waits for the host; only the animation plays.
  fresh();
  networkClient();
  HumanObject& h = someone(7, 40.5f, 40.5f, kHumanSeek, kHumanArrived);
  HumanObject& partner = someone(8, 40.6f, 40.5f, kHumanSeek, kHumanWalk);
  h.target = &partner.object;
  think(h);
  EXPECT_EQ(h.object.behaviour, kHumanSeek);
  EXPECT_EQ(h.object.activity, kHumanArrived);
  EXPECT_EQ(h.animFirst, 86u);
  EXPECT_EQ(h.animLast, 90u);
}

TEST_F(HumanSeekTest, TheHostTellsTheClientsOfTheMeeting) {
  networkHost();
  HumanObject& h = someone(7, 40.5f, 40.5f, kHumanSeek, kHumanArrived);
  HumanObject& partner = someone(8, 40.6f, 40.5f, kHumanSeek, kHumanWalk);
  h.target = &partner.object;
  // Drops whatever the placing may have sent, so that only the think's messages are looked at.
  humanSent.clear();
  think(h);
  bool partnerRests = false, seekerWorks = false;
  for (const SentHumanMessage& m : humanMessagesSent()) {
    // The flags gather over the whole list, so neither the order of the messages nor extra ones
    // matter. The partner's message carries an activity alone, the seeker's a behaviour and an
    // activity, since both of those changed.
    partnerRests |= m.human == &partner.object && m.subKind == 1 && m.first == int32_t(kHumanIdle);
    seekerWorks |= m.human == &h.object && m.subKind == 2 && m.first == int32_t(kHumanGather) &&
                   m.second == int32_t(kHumanIdle);
  }
  EXPECT_TRUE(partnerRests) << "sub-kind 1 with activity 1";
  EXPECT_TRUE(seekerWorks) << "sub-kind 2 with behaviour 0, activity 1";
}

TEST_F(HumanSeekTest, ASeekerWalksSlowlyWithItsOwnAnimation) {
  HumanObject& h = someone(1, 40.5f, 40.5f, kHumanSeek, kHumanWalk);
  h.animStep = 0;
  firstDrawTries(false);
  think(h);
  EXPECT_EQ(h.animFirst, 2u);
  EXPECT_EQ(h.animLast, 4u);
  // It stands still while the opening range plays and gets its speed with the second range.
  EXPECT_EQ(h.object.speed, 0.0f);
  gameClock += 2.0;  // frames 2, 3, 4: the first range has played
  // The first think has used the draw. Without a new seed this one might try, find nobody and turn
  // the seeker home.
  firstDrawTries(false);
  think(h);
  EXPECT_EQ(h.animFirst, 5u);
  EXPECT_EQ(h.animLast, 18u);
  EXPECT_FLOAT_EQ(h.object.speed, 0.005f);
}

}  // namespace
