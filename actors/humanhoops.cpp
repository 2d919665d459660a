// The hoop course: the rules of behaviour 7.
#include "actors/humanhoops.h"

#include "actors/buildings.h"
#include "actors/humanmotion.h"
#include "actors/humanthinks.h"
#include "shell/language.h"
#include "world/leveldesc.h"
#include "world/motion.h"
#include "world/netframe.h"
#include "world/play.h"
#include "world/standins.h"
#include "world/textlines.h"
#include "world/vectors.h"

namespace {

constexpr float kWalkArrival = 0.05f;
constexpr double kHoopReach = 1.0;  // squared: within 1.0 in x and z
// The saved human's line: text 44 (a format: a number, then a text) with
// the number 1 and text 45, for every player.
constexpr int32_t kSavedText = 44;
constexpr int32_t kOneHumanText = 45;
constexpr float kSavedLineTime = 24.0f;
constexpr int32_t kSavedSample = 77;
constexpr int32_t kEveryPlayer = -1;

bool decides() { return !isNetworkClient(); }

}  // namespace

GameObject* passedThroughHoop(GameObject* human, GameObject* hoop) {
  if (!human || !human->frame || !hoop || !hoop->frame) return nullptr;
  const uint32_t state = getObjectState(hoop);
  if (state != kBuildingStanding && state != kBuildingOpen) return nullptr;
  const KvV3d at = objectPosition(human), centre = objectPosition(hoop);
  const double dx = double(at.x) - centre.x, dz = double(at.z) - centre.z;
  if (!(dx * dx + dz * dz < kHoopReach)) return nullptr;
  const KvV3d from = alongOf(at, frameRow(human->frame, 2), -double(human->speed));
  return segmentCrossesBuilding(hoop, from, at) ? hoop : nullptr;
}

bool hoopCourseWalk(HumanObject* h) {
  const int32_t in = humanWalkStep(h, kWalkArrival);
  if (h->object.activity != kHumanWalk) return false;
  walkAnimationOfKind(h);
  homeWhenBeaconAway(h, in);
  return true;
}

bool hoopCourseGlide(HumanObject* h) {
  GameObject* o = &h->object;
  humanGlideStep(h);
  if (o->activity != kHumanGlide || !passedThroughHoop(o, h->target)) return true;
  // Entering the glide clears the index the behaviour's entry set to the
  // first hoop, which is still the target: none reads as that first hoop,
  // so that no hoop has to be passed twice.
  const int32_t passed = h->hoopIndex < 0 ? 0 : h->hoopIndex;
  if (passed >= hoopCount - 1) {
    if (decides()) setHumanState(o, kHumanArrived);
    return true;
  }
  h->hoopIndex = int8_t(passed + 1);
  h->target = hoopList[passed + 1];
  return true;
}

bool hoopCourseArrive(HumanObject* h) {
  if (!decides()) return true;
  setHumanState(&h->object, kHumanNone);
  humansSaved++;
  const LanguageArgument args[2] = {languageNumber(1),
                                    languageText(LanguageStrings[kOneHumanText])};
  char line[kStatusLineBytes];
  formatLanguageText(line, sizeof line, LanguageStrings[kSavedText], args, 2);
  showTextLine(kEveryPlayer, line, kSavedLineTime, kSavedSample);
  return false;
}
