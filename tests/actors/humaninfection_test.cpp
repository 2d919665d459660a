// The infection and its cure: an infected human infects the healthy human
// it touches, turns to a serum within 1 unit, is cured there with a spin,
// wobbles in its last 120 units and dies when its time has run out.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/humaninfection.h"
#include "actors/humanthinks.h"
#include "tests/actors/human_fixture.h"

namespace {

// Tests call a human's think directly, one call to a frame, with the clock standing at 100 unless
// a test moves it, so an expected time is 100 plus a duration: 148 is a wait of 48 units. Records
// are reused from case to case, and the helpers below write the fields a case depends on.
class HumanInfectionTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
  }
  // An infected former worker at (x, z) in the behaviour and activity, 1000
  // units from its end.
  static HumanObject& infected(int32_t i, float x, float z, uint32_t behaviour, uint32_t activity) {
    HumanObject& h = place(i, x, 0.0f, z, 0.0f, activity);
    h.humanKind = kHumanInfected;
    h.savedKind = kHumanWorker;
    h.object.behaviour = behaviour;
    h.object.think = kHumanThinks[behaviour];
    // A thousand units keep the human clear of both its death and the wobble of the last 120, so a
    // test that wants either shortens the time itself.
    h.infectionEnd = float(gameClock + 1000.0);
    return h;
  }
  // A healthy human of the kind at (x, z), in the activity, gathering.
  static HumanObject& healthy(int32_t i, float x, float z, uint32_t activity,
                              uint8_t kind = kHumanWorker) {
    HumanObject& h = place(i, x, 0.0f, z, 0.0f, activity);
    h.humanKind = kind;
    // Every kind but the fighter gathers here, kHumanInfected included, so a case with that kind
    // is refused for its kind and not for its behaviour.
    h.object.behaviour = kind == kHumanFighter ? kHumanFight : kHumanGather;
    h.object.think = kHumanThinks[h.object.behaviour];
    return h;
  }
  static GameObject* serum(uint32_t index, float x, float z, uint32_t silent = 0) {
    GameObject* o = lying(index, x, z, 0x80000);
    // An infected human takes no notice of a serum with silent set; the default 0 gives one that
    // it turns to.
    asCollectable(o)->silent = silent;
    return o;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
  // The 3 x 3 part of the frame's determinant: 1 for a square frame.
  static double volumeOf(const KvMatrix* m) {
    const auto& a = m->m;
    // Expanded along the first row, in double so that the products add no float rounding. A turn
    // leaves the value at 1, while stretching each axis by a tenth gives 1.1 x 1.1 x 1.1 = 1.331.
    return double(a[0][0]) * (double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1]) -
           double(a[0][1]) * (double(a[1][0]) * a[2][2] - double(a[1][2]) * a[2][0]) +
           double(a[0][2]) * (double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0]);
  }
};

TEST_F(HumanInfectionTest, TouchingAHealthyHumanInfectsItWithAShiver) {
  struct Case {
    const char* name;
    uint32_t activity;  // of the target
    uint8_t kind;
    bool infects;
  };
  const Case cases[] = {
      {"a walking worker", kHumanWalk, kHumanWorker, true},
      {"an idle fighter", kHumanIdle, kHumanFighter, true},
      {"a dying worker", kHumanDying, kHumanWorker, false},
      {"a worker held by a bird", kHumanHeldByBird, kHumanWorker, false},
      {"an infected human", kHumanWalk, kHumanInfected, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two stand 0.02 units apart and the infected one has arrived, so the think acts on its
    // target at once instead of walking.
    HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanArrived);
    HumanObject& other = healthy(2, 20.52f, 20.5f, c.activity, c.kind);
    // Record 2 serves each case in turn, so its end is cleared: a 1540 found afterwards can only
    // come from this touch.
    other.infectionEnd = 0.0f;
    h.target = &other.object;
    think(h);
    EXPECT_EQ(h.target, nullptr);
    EXPECT_EQ(h.object.activity, kHumanWalk);
    EXPECT_EQ(h.object.behaviour, kHumanInfectedBehaviour);
    if (c.infects) {
      EXPECT_EQ(other.object.behaviour, kHumanInfectedBehaviour);
      EXPECT_EQ(other.object.activity, kHumanShiver);
      EXPECT_EQ(other.humanKind, kHumanInfected);
      EXPECT_EQ(other.savedKind, c.kind);
      EXPECT_EQ(other.infectionEnd, 1540.0f) << "1440 units from now";
      EXPECT_EQ(other.timer, 124.0f) << "a shiver of 24 units";
    } else {
      EXPECT_EQ(other.object.activity, c.activity);
      EXPECT_EQ(other.infectionEnd, 0.0f);
    }
  }
  // A target that is no human is only let go.
  HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanArrived);
  GameObject* item = lying(5, 20.52f, 20.5f, 0x1000);
  h.target = item;
  think(h);
  EXPECT_EQ(h.target, nullptr);
  EXPECT_EQ(h.object.activity, kHumanWalk);
  EXPECT_EQ(item->state, 3u);
}

TEST_F(HumanInfectionTest, OnAClientTheInfectionWaitsForTheHost) {
  networkClient();
  HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanArrived);
  HumanObject& other = healthy(2, 20.52f, 20.5f, kHumanWalk);
  h.target = &other.object;
  // The end of 50 lies before the clock's 100, so this one frame offers two reasons to change
  // something, the touch and the death, and the client must act on neither.
  h.infectionEnd = 50.0f;
  think(h);
  EXPECT_EQ(h.target, &other.object);
  EXPECT_EQ(h.object.activity, kHumanArrived) << "not killed either";
  EXPECT_EQ(other.object.behaviour, kHumanGather);
}

TEST_F(HumanInfectionTest, TheWalkKeepsOnlyAHealthyHumanInReachAsItsTarget) {
  struct Case {
    uint32_t activity;
    uint8_t kind;
    bool kept;
  };
  const Case cases[] = {
      {kHumanWalk, kHumanWorker, true},     {kHumanIdle, kHumanFighter, true},
      {kHumanArrived, kHumanWorker, true},  {kHumanNone, kHumanWorker, false},
      {kHumanCarried, kHumanWorker, false}, {kHumanHeldByBird, kHumanWorker, false},
      {kHumanDying, kHumanWorker, false},   {kHumanBitten, kHumanWorker, false},
      {kHumanEncased, kHumanWorker, false}, {kHumanWalk, kHumanInfected, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.activity << " kind " << int(c.kind));
    HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanWalk);
    HumanObject& other = healthy(2, 23.5f, 20.5f, c.activity, c.kind);
    h.target = &other.object;
    think(h);
    if (c.kept) {
      EXPECT_EQ(h.target, &other.object);
      EXPECT_EQ(h.object.activity, kHumanWalk);
    } else {
      // Nobody else to infect: it waits 48 units.
      EXPECT_EQ(h.target, nullptr);
      EXPECT_EQ(h.object.activity, kHumanIdle);
      EXPECT_EQ(h.timer, 148.0f);
    }
  }
}

TEST_F(HumanInfectionTest, WithoutATargetItTakesAHealthyHumanOfAnyTribeOrBehaviour) {
  HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanWalk);
  // The search looks at every third record: one of records 2 to 4 is
  // always among them. The infected ones nearer by are never taken.
  for (int32_t i = 2; i <= 4; i++) {
    // Consecutive records leave different remainders by three: 2, 3 and 4 leave 2, 0 and 1, so
    // wherever the search starts it meets one of them.
    HumanObject& other = healthy(i, 24.5f, 20.5f + float(i), kHumanWalk);
    other.object.behaviour = i == 3 ? kHumanSeek : kHumanGather;
    other.tribe = i == 4 ? tribeWithBeacon(1, 20, 40.5f, 40.5f, 3) : nullptr;
  }
  // Records 5 to 7 also cover the three remainders and stand one unit away, against more than 4.4
  // for the healthy ones, so a search by distance alone would pick an infected one.
  for (int32_t i = 5; i <= 7; i++) infected(i, 21.5f, 20.5f, kHumanInfectedBehaviour, kHumanWalk);
  think(h);
  const HumanObject* found = humanOf(h.target);
  ASSERT_NE(found, nullptr);
  EXPECT_GE(found - humans, 2);
  EXPECT_LE(found - humans, 4);
  EXPECT_EQ(h.object.activity, kHumanWalk);
}

TEST_F(HumanInfectionTest, ASerumWithinOneUnitTurnsItToTheSerum) {
  struct Case {
    const char* name;
    float dx;
    uint32_t silent;
    bool seeks;
  };
  const Case cases[] = {
      {"0.8 units away", 0.8f, 0, true},
      {"1.2 units away", 1.2f, 0, false},
      {"0.5 units away, silent", 0.5f, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanWalk);
    HumanObject& other = healthy(2, 25.5f, 20.5f, kHumanWalk);
    // The healthy target five units off gives the human a reason to walk on, so a change of
    // behaviour comes from the serum alone.
    h.target = &other.object;
    GameObject* s = serum(3, 20.5f + c.dx, 20.5f, c.silent);
    think(h);
    if (c.seeks) {
      EXPECT_EQ(h.object.behaviour, kHumanSeekSerum);
      EXPECT_EQ(h.object.activity, kHumanWalk);
      EXPECT_EQ(h.target, s);
      EXPECT_EQ(h.humanKind, kHumanInfected);
    } else {
      EXPECT_EQ(h.object.behaviour, kHumanInfectedBehaviour);
      EXPECT_EQ(h.target, &other.object);
    }
    // State 0 takes the serum out of play before record 3 is laid again for the next case.
    s->setState(s, 0);
  }
}

TEST_F(HumanInfectionTest, ThePassedInfectionKillsAndASecondFrameTakesTheBodyAway) {
  HumanObject& h = infected(1, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanWalk);
  h.infectionEnd = 99.5f;
  think(h);
  EXPECT_EQ(h.object.activity, kHumanDying);
  EXPECT_EQ(humansLost, 1);
  gameClock += 1.0;
  think(h);
  EXPECT_EQ(h.object.activity, kHumanNone) << "killed again while dying";
  EXPECT_EQ(humansLost, 1) << "counted once";
  // Its time not yet over (the clock at the end exactly), it lives.
  HumanObject& g = infected(2, 20.5f, 20.5f, kHumanInfectedBehaviour, kHumanWalk);
  // Without someone to walk to it would stand idle, and the walk expected below would not show
  // that it lives.
  g.target = &healthy(5, 25.5f, 20.5f, kHumanWalk).object;
  // The clock now reads 101, which a float holds exactly, so this is true equality: only a clock
  // beyond the end kills.
  g.infectionEnd = float(gameClock);
  think(g);
  EXPECT_EQ(g.object.activity, kHumanWalk);
  // A human making for a serum dies the same way.
  HumanObject& s = infected(3, 30.5f, 20.5f, kHumanSeekSerum, kHumanWalk);
  s.target = serum(4, 35.5f, 20.5f);
  s.infectionEnd = 100.0f;
  think(s);
  EXPECT_EQ(s.object.activity, kHumanDying);
  // Two deaths, the first human's and this one's; the human at its exact end added none.
  EXPECT_EQ(humansLost, 2);
}

TEST_F(HumanInfectionTest, ItWobblesOnlyInTheLast120Units) {
  struct Case {
    double left;  // units of the infection left
    bool wobbles;
  };
  for (const Case c : {Case{119.0, true}, Case{121.0, false}}) {
    SCOPED_TRACE(c.left);
    for (uint32_t behaviour : {kHumanInfectedBehaviour, kHumanSeekSerum}) {
      HumanObject& h = infected(1, 20.5f, 20.5f, behaviour, kHumanWalk);
      HumanObject& other = healthy(2, 25.5f, 20.5f, kHumanWalk);
      // Each behaviour gets the sort of target it keeps, since a lost one would change the
      // activity or the behaviour before the wobble is looked at.
      h.target = behaviour == kHumanSeekSerum ? serum(3, 25.5f, 20.5f) : &other.object;
      // With the clock at 100 the ends are 219 and 221, one unit to either side of the 120 at
      // which the wobble sets in.
      h.infectionEnd = float(gameClock + c.left);
      think(h);
      ASSERT_EQ(h.object.activity, kHumanWalk);
      const double volume = volumeOf(h.object.frame);
      if (c.wobbles) {
        EXPECT_GT(volume, 1.001) << behaviour;
        EXPECT_LT(volume, 2.0) << behaviour;
      } else {
        EXPECT_NEAR(volume, 1.0, 1e-5) << behaviour;
      }
    }
  }
}

TEST_F(HumanInfectionTest, TheWobbleStretchesTheFrameWhereItStands) {
  HumanObject& h = place(1, 20.5f, 0.0f, 20.5f, 30.0f);
  const KvV3d before = position(&h.object);
  wobbleHuman(&h);
  const KvV3d after = position(&h.object);
  // Compared exactly: the stretch may change the frame's axes but not its position, or the human
  // would drift a little with each wobble.
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.z, before.z);
  const double volume = volumeOf(h.object.frame);
  EXPECT_GE(volume, 1.0 - 1e-5);
  EXPECT_LT(volume, 2.0);
  // The walk's turn squares it again.
  h.targetPoint = KvV3d{25.0f, 0.0f, 25.0f};
  // The turn brings the volume back to 1, so stretches do not multiply from frame to frame: ten of
  // 1.1 would otherwise give about 2.6.
  turnObjectTowards(h.object.frame, &h.targetPoint, 0.5f, 1);
  EXPECT_NEAR(volumeOf(h.object.frame), 1.0, 1e-4);
}

TEST_F(HumanInfectionTest, TheSerumGoneSendsItBackToTheInfection) {
  struct Case {
    const char* name;
    uint32_t targetState;  // of the serum; none: no target
    uint32_t kind;
    bool keeps;
  };
  const Case cases[] = {
      {"a lying serum", 3, 0x80000, true},
      {"a serum taken away", 0, 0x80000, false},
      {"a serum landing", 2, 0x80000, false},
      {"a lying item that is no serum", 3, 0x1000, false},
      {"no target", 99, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = infected(1, 20.5f, 20.5f, kHumanSeekSerum, kHumanWalk);
    GameObject* item = nullptr;
    // The local item hides the fixture's helper of the same name, so the call needs this->. A
    // state of 99 is only the table's mark for no target and must not reach the helper.
    if (c.targetState != 99) item = this->item(3, 25.5f, 20.5f, c.targetState, c.kind);
    h.target = item;
    think(h);
    if (c.keeps) {
      EXPECT_EQ(h.object.behaviour, kHumanSeekSerum);
      EXPECT_EQ(h.target, item);
    } else {
      EXPECT_EQ(h.object.behaviour, kHumanInfectedBehaviour);
      EXPECT_EQ(h.object.activity, kHumanWalk);
    }
    if (item) item->setState(item, 0);
  }
  // A dying human whose serum went stays dying: the walk would have brought
  // it back to its feet.
  HumanObject& d = infected(2, 30.5f, 20.5f, kHumanSeekSerum, kHumanDying);
  d.target = nullptr;
  think(d);
  EXPECT_EQ(d.object.behaviour, kHumanSeekSerum);
  EXPECT_EQ(d.object.activity, kHumanDying);
}

TEST_F(HumanInfectionTest, AtTheSerumItIsCuredWithASpinAndItsKindBack) {
  struct Case {
    uint8_t savedKind;
    uint32_t behaviour;
  };
  for (const Case c : {Case{kHumanWorker, kHumanGather}, Case{kHumanFighter, kHumanFight}}) {
    SCOPED_TRACE(int(c.savedKind));
    HumanObject& h = infected(1, 20.5f, 20.5f, kHumanSeekSerum, kHumanArrived);
    // The cure takes the kind from savedKind, and the behaviour goes with that kind: a worker
    // gathers again, a fighter fights.
    h.savedKind = c.savedKind;
    GameObject* s = serum(3, 20.52f, 20.5f);
    h.target = s;
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
    EXPECT_EQ(h.humanKind, c.savedKind);
    EXPECT_EQ(h.object.activity, kHumanSpin);
    EXPECT_EQ(h.timer, 124.0f) << "a 24-unit spin";
    EXPECT_EQ(h.target, nullptr);
    EXPECT_EQ(s->state, 3u) << "the serum stays for the next one";
    // The spin turns it a quarter round each unit, then it goes back to
    // work.
    const KvV3d facing = frameRow(h.object.frame, 2);
    gameClock += 1.0;
    think(h);
    const KvV3d turned = frameRow(h.object.frame, 2);
    // The dot product of the two facings in the ground plane is the cosine of the angle between
    // them: 0 means a quarter turn, to either side.
    EXPECT_NEAR(double(facing.x) * turned.x + double(facing.z) * turned.z, 0.0, 1e-5);
    gameClock = 124.5;
    think(h);
    EXPECT_EQ(h.object.activity, kHumanWalk);
    // The clock goes back so that the second case again ends its spin at 124.
    gameClock = 100.0;
    s->setState(s, 0);
  }
}

}  // namespace
