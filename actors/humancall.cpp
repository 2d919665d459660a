// The player's call: the rules of behaviour 5.
#include "actors/humancall.h"

#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/humanthinks.h"
#include "actors/playerstate.h"
#include "shell/clock.h"
#include "shell/language.h"
#include "world/netframe.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"

namespace {

constexpr float kWalkArrival = 0.05f;
constexpr float kLineTime = 24.0f;
// The boarding lines and voices by kind (worker, fighter, infected), and
// the lines of a full vehicle with their one voice.
constexpr int32_t kAboardTexts[3] = {33, 34, 35};
constexpr int32_t kAboardSamples[3] = {72, 73, 71};
constexpr int32_t kFullTexts[3] = {36, 37, 38};
constexpr int32_t kFullSample = 99;
constexpr uint32_t kHumansItemSlot = 3;  // the item command then sets a human down
constexpr int32_t kStatusCounts = 6;     // the status message's sub-code of group counts
constexpr uint32_t kStatusHumans = 16;   // its flag of the carried-human group

bool decides() { return !isNetworkClient(); }

// The caller: the player the human is called by. A target that is no
// player (from a message or a file) gives none.
PlayerObject* callerOf(const HumanObject* h) {
  return playerIndexOf(h->target) >= 0 ? asPlayer(h->target) : nullptr;
}

// The row of the lines by kind; a kind beyond the three reads as infected.
int32_t kindRow(const HumanObject* h) {
  return h->humanKind <= kHumanInfected ? h->humanKind : kHumanInfected;
}

// The call is over: back to the work of its kind.
void giveUp(HumanObject* h) { setHumanBehaviour(&h->object, behaviourOfKind(h), kHumanWalk); }

bool grudgeAgainst(const HumanObject* h, const PlayerObject* p) {
  return double(h->angryUntil) > gameClock && h->object.lastAttacker == &p->object;
}

// The humans carried by the player catch the infection: every one, or
// only those not yet infected.
void infectTheOthersAboard(const PlayerObject* p, bool onlyHealthy) {
  const int32_t n = carriedCount(p->status, kCarriedHumans);
  for (int32_t i = 0; i < n; i++) {
    HumanObject* other = humanOf(carriedAt(p->status, kCarriedHumans, i));
    if (other && !(onlyHealthy && other->humanKind == kHumanInfected))
      setHumanBehaviour(&other->object, kHumanInfectedBehaviour, kHumanCarried);
  }
}

// Room for one more human in the player's carried-human group.
bool roomAboard(const PlayerObject* p) {
  const int32_t limit = inNetworkGame() ? kHumansAboardNetwork : kHumansAboard;
  return carriedCount(p->status, kCarriedHumans) < limit;
}

}  // namespace

bool comeToPlayerWalk(HumanObject* h) {
  GameObject* o = &h->object;
  PlayerObject* p = callerOf(h);
  if (!p) {
    if (decides()) giveUp(h);
    return true;
  }
  humanWalkStep(h, kWalkArrival);
  if (o->activity != kHumanWalk) return false;
  walkAnimationOfKind(h);
  if (decides() && (!p->pickUpHumans || grudgeAgainst(h, p))) giveUp(h);
  return true;
}

bool comeToPlayerArrive(HumanObject* h) {
  GameObject* o = &h->object;
  PlayerObject* p = callerOf(h);
  if (!p || !p->status) {
    if (decides()) giveUp(h);
    return true;
  }
  const int32_t index = playerIndexOf(&p->object);
  const int32_t row = kindRow(h);
  if (roomAboard(p)) {
    p->itemSlot = kHumansItemSlot;
    if (!decides()) return true;
    // An infected boarder infects everyone already aboard (the infected
    // ones again: their time starts anew).
    if (h->humanKind == kHumanInfected) infectTheOthersAboard(p, false);
    PlayerStatus* s = p->status;
    const int32_t n = carriedCount(s, kCarriedHumans);
    s->carried[kCarriedGroupRuns[kCarriedHumans].first + n] = o;
    s->carriedCount[kCarriedHumans] = uint16_t(n + 1);
    if (isNetworkHost()) standInSendPlayerStatus(&p->object, kStatusCounts, kStatusHumans);
    setHumanState(o, kHumanCarried);
    showTextLine(index, LanguageStrings[kAboardTexts[row]], kLineTime, kAboardSamples[row]);
    return false;
  }
  if (!decides()) return true;
  showTextLine(index, LanguageStrings[kFullTexts[row]], kLineTime, kFullSample);
  giveUp(h);
  p->pickUpHumans = 0;
  if (isNetworkHost()) sendPlayerState(&p->object, kPlayerFields, 0, 0, 0, kPlayerMaskPickUp);
  return true;
}

bool comeToPlayerAboard(HumanObject* h) {
  if (!decides() || h->humanKind != kHumanInfected) return true;
  if (const PlayerObject* p = callerOf(h)) infectTheOthersAboard(p, true);
  return true;
}
