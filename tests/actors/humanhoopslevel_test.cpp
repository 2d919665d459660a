// The sample world's level 1 with its hoops: a worker gliding home past a
// hoop takes the course through the level's spinning hoops in list order
// and is saved at the last, while the level is played.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/human.h"
#include "actors/humanmotion.h"
#include "tests/actors/actorplay_fixture.h"
#include "world/leveldesc.h"
#include "world/play.h"
#include "world/textlines.h"

namespace {

class HoopCourseLevelTest : public ActorPlayTest {};

TEST_F(HoopCourseLevelTest, AWorkerGlidingPastAHoopFliesTheCourseAndIsSaved) {
  ASSERT_NO_FATAL_FAILURE(playLevelFromOverview(5, 0));
  ASSERT_GE(hoopCount, 1);
  GameObject* first = hoopList[0];
  // 1.8 short of the first hoop's middle, level with it, facing it.
  KvV3d centre = objectPosition(first);
  if (first->clumps && first->clumps[0]) {
    KvV3d lo{}, hi{};
    KvGetClumpBoundingBox(first->clumps[0], &lo, &hi);
    centre = KvV3d{float(0.5 * (double(lo.x) + hi.x)), float(0.5 * (double(lo.y) + hi.y)),
                   float(0.5 * (double(lo.z) + hi.z))};
    KvTransformPoint(&centre, first->frame);
  }
  HumanObject& h = humans[0];
  ASSERT_EQ(h.humanKind, kHumanWorker);
  const KvV3d axis = frameRow(first->frame, 2);
  const double n = std::sqrt(double(axis.x) * axis.x + double(axis.z) * axis.z);
  const KvV3d start{float(centre.x - 1.8 * axis.x / n), centre.y,
                    float(centre.z - 1.8 * axis.z / n)};
  KvRotateMatrix(h.object.frame, 0.0f, 1.0f, 0.0f,
                 float(std::atan2(double(axis.x), double(axis.z)) * 180.0 / 3.141592653589793),
                 kKvCombineReplace);
  KvTranslateMatrix(h.object.frame, start.x, start.y, start.z, kKvCombinePost);
  updateObjectCell(&h.object);
  setHumanBehaviour(&h.object, kHumanReturnHome, kHumanGlide);
  const int32_t savedBefore = humansSaved;
  runPlayFrames(1);
  ASSERT_EQ(h.object.behaviour, kHumanHoopCourse) << "within 2 units of the hoop";
  EXPECT_EQ(h.target, first);
  int32_t frames = 0, reached = 0;
  GameObject* aim = first;
  while (h.object.activity == kHumanGlide && frames < 6000) {
    runPlayFrames(1);
    frames++;
    if (h.target != aim) {
      reached++;
      aim = h.target;
    }
  }
  EXPECT_EQ(reached, hoopCount - 1) << "each hoop after the first in turn";
  ASSERT_EQ(h.object.activity, kHumanArrived) << frames << " frames: past the last hoop";
  EXPECT_EQ(humansSaved, savedBefore) << "saved on the next frame";
  runPlayFrames(1);
  EXPECT_EQ(h.object.activity, kHumanNone);
  EXPECT_EQ(humansSaved, savedBefore + 1);
  EXPECT_STRNE(statusLineText, "");
}

}  // namespace
