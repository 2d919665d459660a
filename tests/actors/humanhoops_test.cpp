// The hoop course: the swept test of a hoop's opening, the glide from hoop
// to hoop in list order, and the human saved at the last hoop with its line
// for every player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "actors/humanhoops.h"
#include "actors/humanthinks.h"
#include "shell/language.h"
#include "tests/actors/human_fixture.h"
#include "world/textlines.h"

namespace {

class HumanHoopTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
    clearLanguageStrings();
    // The test's own language: text 44 a format of a number and a text.
    LanguageStrings[44] = "%d %s SAVED";
    LanguageStrings[45] = "HUMAN";
    statusLineText[0] = '\0';
  }
  void TearDown() override {
    clearLanguageStrings();
    statusLineText[0] = '\0';
    HumanTest::TearDown();
  }

  // A hoop of the test's own in record index of the buildings row: its
  // opening (a disc of radius r - 0.02, 0.5 thick) inside a ring of radius
  // r (0.2 wide), both about the hoop's own z axis and centred on its
  // position (x, y, z); turned by the heading about y; in the state.
  static GameObject* hoop(uint32_t index, float x, float y, float z, float r, uint32_t state,
                          float heading = 0.0f) {
    StubRecord& s = stubRows[kPoolBuildings][index];
    GameObject* o = &s.object;
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(o->frame, x, y, z, kKvCombinePost);
    if (!s.inverseFrame) s.inverseFrame = KvCreateMatrix();
    KvInvertMatrix(o->frame, s.inverseFrame);
    const KvV3d centre{0.0f, 0.0f, 0.0f};
    makeCylinderShape(&s.shapes[0], &centre, r - 0.02f, r - 0.02f, 0.5f);
    makeCylinderShape(&s.shapes[1], &centre, r, 0.02f, 0.2f);
    s.shapeCount = 2;
    s.solid = true;
    s.boxMin = KvV3d{x - r, y - r, z - r};
    s.boxMax = KvV3d{x + r, y + r, z + r};
    o->typeCode = kTypeBuilding;
    o->kind = 0;
    o->setState(o, state);
    updateObjectCell(o);
    return o;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
};

TEST_F(HumanHoopTest, OnlyAnOpenHoopsShapesCrossedThisFrameWithinOneUnitInXAndZCount) {
  struct Case {
    const char* name;
    uint32_t state;
    float radius, hoopHeading;
    float x, y, z;  // the human, facing +z (or +x with the heading 90)
    float heading, speed;
    bool through;
  };
  // The hoop stands at (20.5, 3.0, 20.5): its opening's near face is at
  // z 20.25. From z 20.23 to 20.28 the travel crosses it at 0.4.
  const Case cases[] = {
      {"into a standing hoop's opening", 1, 0.5f, 0.0f, 20.5f, 3.0f, 20.28f, 0.0f, 0.05f, true},
      {"an opened hoop", 5, 0.5f, 0.0f, 20.5f, 3.0f, 20.28f, 0.0f, 0.05f, true},
      {"a hoop that gave out", 4, 0.5f, 0.0f, 20.5f, 3.0f, 20.28f, 0.0f, 0.05f, false},
      {"a collapsing hoop", 2, 0.5f, 0.0f, 20.5f, 3.0f, 20.28f, 0.0f, 0.05f, false},
      {"short of the face (travel 20.15 to 20.2)", 1, 0.5f, 0.0f, 20.5f, 3.0f, 20.2f, 0.0f, 0.05f,
       false},
      {"already past the face when the frame began (20.26 to 20.28)", 1, 0.5f, 0.0f, 20.5f, 3.0f,
       20.28f, 0.0f, 0.02f, false},
      {"beside the ring, 0.6 off in x", 1, 0.5f, 0.0f, 21.1f, 3.0f, 20.28f, 0.0f, 0.05f, false},
      // A wide hoop (opening radius 1.98): the gate is the x-z distance.
      {"1.5 above the middle of a wide hoop", 1, 2.0f, 0.0f, 20.5f, 4.5f, 20.28f, 0.0f, 0.05f,
       true},
      {"0.97 off in x and 0.22 in z", 1, 2.0f, 0.0f, 21.47f, 3.0f, 20.28f, 0.0f, 0.05f, true},
      {"1.0 off in x and 0.22 in z", 1, 2.0f, 0.0f, 21.5f, 3.0f, 20.28f, 0.0f, 0.05f, false},
      // Turned a quarter, the opening faces along x: the human's own
      // travel is carried into the hoop's frame.
      {"along z through a turned hoop", 1, 0.5f, 90.0f, 20.5f, 3.0f, 20.28f, 0.0f, 0.05f, false},
      {"along x through a turned hoop", 1, 0.5f, 90.0f, 0.0f, 3.0f, 20.5f, 90.0f, 0.05f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* ring = hoop(3, 20.5f, 3.0f, 20.5f, c.radius, c.state, c.hoopHeading);
    HumanObject& h = place(0, c.x, c.y, c.z, c.heading, kHumanGlide);
    if (c.heading != 0.0f) {
      // 0.22 into the opening along the human's facing (the face is 0.25 out).
      const KvV3d f = frameRow(h.object.frame, 2);
      setObjectPosition(&h.object, KvV3d{float(20.5 - 0.22 * f.x), 3.0f, float(20.5 - 0.22 * f.z)});
    }
    h.object.speed = c.speed;
    EXPECT_EQ(passedThroughHoop(&h.object, ring), c.through ? ring : nullptr);
  }
}

TEST_F(HumanHoopTest, AcrossTheWorldsEdgeTheHoopIsFar) {
  // 0.4 apart the short way round, 63.6 the plain way: no wrap.
  GameObject* ring = hoop(3, 63.9f, 3.0f, 20.5f, 2.0f, 1);
  HumanObject& h = place(0, 0.3f, 3.0f, 20.28f, 0.0f, kHumanGlide);
  h.object.speed = 0.05f;
  EXPECT_EQ(passedThroughHoop(&h.object, ring), nullptr);
  EXPECT_EQ(passedThroughHoop(&h.object, nullptr), nullptr);
}

// A gliding human that comes within 2 units of a hoop takes the course:
// the hoops in list order, each counted when first passed, and at the last
// one it is saved, without any player.
TEST_F(HumanHoopTest, AGliderNearAHoopFliesTheCourseAndIsSavedAtTheLastHoop) {
  struct Case {
    int32_t hoops;
  };
  for (const Case c : {Case{1}, Case{2}}) {
    SCOPED_TRACE(c.hoops);
    humansSaved = 0;
    statusLineText[0] = '\0';
    hoopCount = 0;
    for (int32_t i = 0; i < c.hoops; i++)
      hoopList[hoopCount++] = hoop(uint32_t(3 + i), 20.5f, 3.0f, 20.5f + 6.0f * float(i), 0.5f, 1);
    Tribe* tribe = tribeWithBeacon(0, 0, 20.5f, 50.5f, 3);
    HumanObject& h = place(0, 20.5f, 3.0f, 18.7f, 0.0f, kHumanWalk);
    h.tribe = tribe;
    h.humanKind = kHumanWorker;
    setHumanBehaviour(&h.object, kHumanReturnHome, kHumanGlide);
    ASSERT_EQ(h.target, tribe->beacon);
    // 1.8 from the first hoop: the first frame turns to the course.
    think(h);
    EXPECT_EQ(h.object.behaviour, kHumanHoopCourse);
    EXPECT_EQ(h.object.activity, kHumanGlide);
    EXPECT_EQ(h.target, hoopList[0]);
    // The glide's entry cleared the index the course set: none still
    // aims at the first hoop.
    EXPECT_EQ(h.hoopIndex, -1);
    int32_t frames = 0, passedFirst = -1;
    while (h.object.activity == kHumanGlide && frames < 400) {
      gameClock += 1.0;
      think(h);
      frames++;
      if (passedFirst < 0 && h.target != hoopList[0]) passedFirst = frames;
    }
    ASSERT_EQ(h.object.activity, kHumanArrived);
    // Just past the near face of the last hoop.
    EXPECT_NEAR(position(&h.object).z, 20.25f + 6.0f * float(c.hoops - 1), 0.06f);
    EXPECT_EQ(h.object.behaviour, kHumanHoopCourse);
    if (c.hoops == 2) {
      EXPECT_EQ(h.target, hoopList[1]);
      EXPECT_EQ(h.hoopIndex, 1);
      // After the first frame, 1.5 to the first face at 0.05 a frame.
      EXPECT_NEAR(passedFirst, 30, 1);
    }
    EXPECT_EQ(humansSaved, 0) << "counted when the course ends";
    think(h);
    EXPECT_EQ(h.object.activity, kHumanNone);
    EXPECT_EQ(humansSaved, 1);
    EXPECT_STREQ(statusLineText, "1 HUMAN SAVED");
    EXPECT_EQ(h.object.cell, nullptr) << "out of play";
  }
}

struct SentLine {
  uint8_t player;
  float duration;
  int32_t sample;
  std::string text;
};
std::vector<SentLine> linesSent() {
  std::vector<SentLine> out;
  for (const auto& m : humanSent) {
    if (m.size() < size_t(kNetHeaderSize) + 10 || m[3] != kNetTextLine) continue;
    const uint8_t* p = m.data() + kNetHeaderSize;
    out.push_back(SentLine{m[4], getLittleFloat(p), int32_t(getLittle32(p + 4)),
                           std::string(reinterpret_cast<const char*>(p + 9))});
  }
  return out;
}

TEST_F(HumanHoopTest, TheSavedHumansLineGoesToEveryPlayerThroughTheCheckedFormatter) {
  struct Case {
    const char* name;
    bool host, client;
    const char* format;  // text 44
    const char* line;    // "" for none
    int32_t saved;
  };
  const Case cases[] = {
      {"single player", false, false, "%d %s SAVED", "1 HUMAN SAVED", 1},
      {"a network host", true, false, "%d %s SAVED", "1 HUMAN SAVED", 1},
      {"a format of other conversions, as it stands", false, false, "%s %d SAVED", "%s %d SAVED",
       1},
      {"a network client decides nothing", false, true, "%d %s SAVED", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    networkGame = c.host || c.client;
    isHost = c.host;
    humansSaved = 0;
    humanSent.clear();
    statusLineText[0] = '\0';
    LanguageStrings[44] = c.format;
    HumanObject& h = place(1, 12.5f, 0.0f, 12.5f, 0.0f, kHumanArrived);
    h.object.behaviour = kHumanHoopCourse;
    h.object.think = hoopCourseThink;
    think(h);
    EXPECT_EQ(humansSaved, c.saved);
    EXPECT_EQ(h.object.activity, c.saved ? kHumanNone : kHumanArrived);
    EXPECT_STREQ(statusLineText, c.line);
    const auto lines = linesSent();
    if (c.host) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].player, kNetAllPlayers);
      EXPECT_EQ(lines[0].duration, 24.0f);
      EXPECT_EQ(lines[0].sample, 77);
      EXPECT_EQ(lines[0].text, c.line);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(HumanHoopTest, AWalkingCourseHumanGoesHomeOutsideItsAreaWhileTheBeaconIsAway) {
  struct Case {
    const char* name;
    float x, z;
    uint32_t beaconState;
    uint32_t behaviour;
  };
  const Case cases[] = {
      {"outside, the beacon away", 40.5f, 40.5f, 5, kHumanReturnHome},
      {"outside, the beacon lying", 40.5f, 40.5f, 3, kHumanHoopCourse},
      {"inside, the beacon away", 10.6f, 10.5f, 5, kHumanHoopCourse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hoopList[0] = hoop(3, 50.5f, 3.0f, 50.5f, 0.5f, 1);
    hoopCount = 1;
    Tribe* tribe = tribeWithBeacon(0, 0, 10.5f, 10.5f, c.beaconState);
    HumanObject& h = place(2, c.x, 0.0f, c.z, 0.0f, kHumanWalk);
    h.tribe = tribe;
    h.humanKind = kHumanWorker;
    h.object.behaviour = kHumanHoopCourse;
    h.object.think = hoopCourseThink;
    h.target = hoopList[0];
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
    EXPECT_EQ(h.object.activity, kHumanWalk);
  }
}

}  // namespace
