// The humans' changes of behaviour, row by row, on one small world: a tribe
// whose beacon lies at (10.5, 10.5) with an area of 5 units about it (lit
// and lying, unlit, hidden or carried), a collectable to gather, a serum, a
// stub creature to fight, other humans to meet or to be touched by, the
// local player calling and a hoop. Each row puts one human (record 1) in a
// behaviour and an activity, arranges what the row's condition needs, runs
// one frame and reads the behaviour and activity the human ends in. The
// frame is the human's own think, or, where another changes it, the think
// of that other: the infected human touching it or boarding beside it, or
// the player's frame after the human's, which makes the call.
//
// The rows are grouped by the behaviour they leave.
#include <gtest/gtest.h>

#include <iterator>

#include "actors/humanthinks.h"
#include "actors/player.h"
#include "actors/playerthink.h"
#include "tests/actors/human_fixture.h"
#include "world/players.h"

namespace {

// The beacon's states.
constexpr uint32_t kUnlit = 0;
constexpr uint32_t kLying = 3;
constexpr uint32_t kHidden = 4;
constexpr uint32_t kCarried = 5;

// Where the human stands: inside the area, or well outside it.
struct Spot {
  float x, z;
};
constexpr Spot kInside{12.0f, 11.0f};
constexpr Spot kOutside{30.5f, 30.5f};
constexpr Spot kAtBeacon{10.5f, 10.6f};

// The things of the world a row may want, each placed near the human.
enum Arrange : uint32_t {
  kNothing = 0,
  kItemNear = 1u << 0,         // a free collectable lying 0.6 units away
  kCreatureNear = 1u << 1,     // a stub yeti walking 1.5 units away
  kPartnerNear = 1u << 2,      // workers of the same tribe 1.0 units away
  kTrailFull = 1u << 3,        // capacity 1, and the row arrives at kItemNear
  kGrudge = 1u << 4,           // hurt by the yeti, angry for 50 more units
  kTrailHeld = 1u << 5,        // one item already in the trail
  kSerumNear = 1u << 6,        // a serum lying 0.6 units away, the target of a SeekSerum human
  kSerumFar = 1u << 7,         // a serum lying 1.5 units away
  kSerumGone = 1u << 8,        // the serum taken out of play
  kFormerFighter = 1u << 9,    // infected, it was a fighter before
  kInfectionOver = 1u << 10,   // the infection's end has passed (else 400 units to go)
  kSeekersNear = 1u << 11,     // as kPartnerNear, seeking
  kPartnerMet = 1u << 12,      // a seeker of the tribe beside it is the target
  kPartnerTry = 1u << 13,      // the draw makes the one try in 16 (else it does not)
  kHoopNear = 1u << 14,        // a hoop 1.5 units away, 3 units up where gliders fly
  kHoopFar = 1u << 15,         // the hoop 2.5 units away
  kCaller = 1u << 16,          // the local player 2 units away, calling, is the target
  kCallEnded = 1u << 17,       // the player no longer calls
  kPlayerGrudge = 1u << 18,    // hurt by the player, angry for 50 more units
  kVehicleFull = 1u << 19,     // five humans aboard already
  kCall = 1u << 20,            // the player 2 units away calls: its frame follows
  kInfectedTouch = 1u << 21,   // an infected human arrived at it: its frame runs
  kInfectedBoards = 1u << 22,  // aboard, an infected human boards: its frame runs
  kInfectedAboard = 1u << 23,  // aboard with an infected human: its frame runs
};

struct TransitionRow {
  const char* name;
  uint32_t fromBehaviour;
  uint32_t fromActivity;
  uint8_t kind;  // worker, fighter or infected
  Spot at;
  uint32_t beacon;  // the beacon's state
  uint32_t arrange;
  uint32_t toBehaviour;
  uint32_t toActivity;
};

const TransitionRow kRows[] = {
    // ---- 0 Gather ----
    {"0 to 3: the trail full", kHumanGather, kHumanArrived, kHumanWorker, kInside, kLying,
     kItemNear | kTrailFull, kHumanReturnHome, kHumanWalk},
    {"0 stays while the trail has room", kHumanGather, kHumanArrived, kHumanWorker, kInside, kLying,
     kItemNear, kHumanGather, kHumanWalk},
    {"0 to 3: nothing to gather inside the area", kHumanGather, kHumanWalk, kHumanWorker, kInside,
     kLying, kNothing, kHumanReturnHome, kHumanWalk},
    {"0 to 3: outside the area while the beacon is carried", kHumanGather, kHumanWalk, kHumanWorker,
     kOutside, kCarried, kItemNear, kHumanReturnHome, kHumanWalk},
    {"0 stays: an item to gather outside the area", kHumanGather, kHumanWalk, kHumanWorker,
     kOutside, kLying, kItemNear, kHumanGather, kHumanWalk},
    {"0 stays: an item to gather inside the area", kHumanGather, kHumanWalk, kHumanWorker, kInside,
     kLying, kItemNear, kHumanGather, kHumanWalk},
    {"0 to 2: nothing to gather outside the area", kHumanGather, kHumanWalk, kHumanWorker, kOutside,
     kLying, kNothing, kHumanSeek, kHumanWalk},
    {"0 to 2: nothing to gather inside the area, the beacon hidden", kHumanGather, kHumanWalk,
     kHumanWorker, kInside, kHidden, kNothing, kHumanSeek, kHumanWalk},

    // ---- 3 ReturnHome ----
    {"3 to 0: a worker finds an item inside the area", kHumanReturnHome, kHumanWalk, kHumanWorker,
     kInside, kLying, kItemNear, kHumanGather, kHumanWalk},
    {"3 to 1: a fighter finds a creature inside the area", kHumanReturnHome, kHumanWalk,
     kHumanFighter, kInside, kLying, kCreatureNear, kHumanFight, kHumanWalk},
    {"3 to 4: an infected human finds a partner inside the area", kHumanReturnHome, kHumanWalk,
     kHumanInfected, kInside, kLying, kPartnerNear, kHumanInfectedBehaviour, kHumanWalk},
    {"3 stays: work found outside the area", kHumanReturnHome, kHumanWalk, kHumanWorker, kOutside,
     kLying, kItemNear, kHumanReturnHome, kHumanWalk},
    {"3 stays: an item inside the area, but a trail to bring home", kHumanReturnHome, kHumanWalk,
     kHumanWorker, kInside, kLying, kItemNear | kTrailHeld, kHumanReturnHome, kHumanWalk},
    {"3 to 1: a fighter with a grudge", kHumanReturnHome, kHumanWalk, kHumanFighter, kOutside,
     kLying, kGrudge, kHumanFight, kHumanWalk},
    {"3 waits for an unlit beacon", kHumanReturnHome, kHumanWalk, kHumanWorker, kOutside, kUnlit,
     kNothing, kHumanReturnHome, kHumanIdle},
    {"3 to 0: done at the beacon with an item near", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kLying, kItemNear | kTrailHeld, kHumanGather, kHumanWalk},
    {"3 to 1: done at the beacon with a creature near", kHumanReturnHome, kHumanArrived,
     kHumanFighter, kAtBeacon, kLying, kCreatureNear, kHumanFight, kHumanWalk},
    {"3 to 1: done at the beacon, angry", kHumanReturnHome, kHumanArrived, kHumanFighter, kAtBeacon,
     kLying, kGrudge, kHumanFight, kHumanWalk},
    {"3 to 0: done outside the area", kHumanReturnHome, kHumanArrived, kHumanWorker, kOutside,
     kLying, kNothing, kHumanGather, kHumanWalk},
    {"3 stays at the beacon with nothing to do", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kLying, kTrailHeld, kHumanReturnHome, kHumanArrived},
    {"3 back to walking: the beacon carried off", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kCarried, kTrailHeld, kHumanReturnHome, kHumanWalk},

    // ---- 1 Fight ----
    {"1 to 3: nothing to fight inside the area", kHumanFight, kHumanWalk, kHumanFighter, kInside,
     kLying, kNothing, kHumanReturnHome, kHumanWalk},
    {"1 to 2: nothing to fight outside the area", kHumanFight, kHumanWalk, kHumanFighter, kOutside,
     kLying, kNothing, kHumanSeek, kHumanWalk},
    {"1 to 2: inside the area, the beacon hidden (no search)", kHumanFight, kHumanWalk,
     kHumanFighter, kInside, kHidden, kCreatureNear, kHumanSeek, kHumanWalk},
    {"1 stays: a creature to fight outside the area", kHumanFight, kHumanWalk, kHumanFighter,
     kOutside, kLying, kCreatureNear, kHumanFight, kHumanWalk},
    {"1 to 3: a creature outside the area while the beacon is carried", kHumanFight, kHumanWalk,
     kHumanFighter, kOutside, kCarried, kCreatureNear, kHumanReturnHome, kHumanWalk},
    // With nothing to fight the search's answer comes first and the walk
    // ends there, as a worker's does: the carried beacon sends home only a
    // fighter that has something to fight.
    {"1 to 2: nothing to fight outside the area while the beacon is carried", kHumanFight,
     kHumanWalk, kHumanFighter, kOutside, kCarried, kNothing, kHumanSeek, kHumanWalk},
    {"1 stays: a grudge makes the attacker its target", kHumanFight, kHumanWalk, kHumanFighter,
     kOutside, kLying, kGrudge, kHumanFight, kHumanWalk},

    // ---- 2 Seek ----
    {"2 to 3: inside the area", kHumanSeek, kHumanWalk, kHumanWorker, kInside, kLying, kNothing,
     kHumanReturnHome, kHumanWalk},
    {"2 stays inside the area while the beacon is hidden", kHumanSeek, kHumanWalk, kHumanWorker,
     kInside, kHidden, kNothing, kHumanSeek, kHumanWalk},
    {"2 to 3: no partner found on the try", kHumanSeek, kHumanWalk, kHumanWorker, kOutside, kLying,
     kPartnerTry, kHumanReturnHome, kHumanWalk},
    {"2 to 3: only workers about on the try", kHumanSeek, kHumanWalk, kHumanWorker, kOutside,
     kLying, kPartnerNear | kPartnerTry, kHumanReturnHome, kHumanWalk},
    {"2 stays: a seeker found on the try", kHumanSeek, kHumanWalk, kHumanWorker, kOutside, kLying,
     kSeekersNear | kPartnerTry, kHumanSeek, kHumanWalk},
    {"2 stays: no try this frame", kHumanSeek, kHumanWalk, kHumanWorker, kOutside, kLying, kNothing,
     kHumanSeek, kHumanWalk},
    {"2 to 1: a fighter with a grudge", kHumanSeek, kHumanWalk, kHumanFighter, kOutside, kLying,
     kGrudge, kHumanFight, kHumanWalk},
    // A failed try sends the seeker home and ends its walk before the
    // grudge is looked at; the way home turns an angry fighter back to the
    // fight on its next frame.
    {"2 to 3: a fighter with a grudge whose try fails goes home first", kHumanSeek, kHumanWalk,
     kHumanFighter, kOutside, kLying, kGrudge | kPartnerTry, kHumanReturnHome, kHumanWalk},
    {"2 stays: a worker with a grudge", kHumanSeek, kHumanWalk, kHumanWorker, kOutside, kLying,
     kGrudge, kHumanSeek, kHumanWalk},
    {"2 to 0 (activity 1): a worker meets its partner", kHumanSeek, kHumanArrived, kHumanWorker,
     kOutside, kLying, kPartnerMet, kHumanGather, kHumanIdle},
    {"2 to 1 (activity 1): a fighter meets its partner", kHumanSeek, kHumanArrived, kHumanFighter,
     kOutside, kLying, kPartnerMet, kHumanFight, kHumanIdle},
    {"2 to 4 (activity 1): an infected human meets its partner", kHumanSeek, kHumanArrived,
     kHumanInfected, kOutside, kLying, kPartnerMet, kHumanInfectedBehaviour, kHumanIdle},

    // ---- 4 Infected ----
    {"4 to 6: a serum within 1 unit", kHumanInfectedBehaviour, kHumanWalk, kHumanInfected, kInside,
     kLying, kSerumNear, kHumanSeekSerum, kHumanWalk},
    {"4 stays: a serum 1.5 away, and nobody to infect: it waits", kHumanInfectedBehaviour,
     kHumanWalk, kHumanInfected, kInside, kLying, kSerumFar, kHumanInfectedBehaviour, kHumanIdle},
    {"4 stays: someone to infect", kHumanInfectedBehaviour, kHumanWalk, kHumanInfected, kInside,
     kLying, kPartnerNear, kHumanInfectedBehaviour, kHumanWalk},
    {"4 dies: the infection's end passed", kHumanInfectedBehaviour, kHumanWalk, kHumanInfected,
     kInside, kLying, kPartnerNear | kInfectionOver, kHumanInfectedBehaviour, kHumanDying},

    // ---- 6 SeekSerum ----
    {"6 to 0 (activity 7): a former worker reaches the serum", kHumanSeekSerum, kHumanArrived,
     kHumanInfected, kInside, kLying, kSerumNear, kHumanGather, kHumanSpin},
    {"6 to 1 (activity 7): a former fighter reaches the serum", kHumanSeekSerum, kHumanArrived,
     kHumanInfected, kInside, kLying, kSerumNear | kFormerFighter, kHumanFight, kHumanSpin},
    {"6 stays: walking to the serum", kHumanSeekSerum, kHumanWalk, kHumanInfected, kInside, kLying,
     kSerumNear, kHumanSeekSerum, kHumanWalk},
    {"6 to 4: the serum gone", kHumanSeekSerum, kHumanWalk, kHumanInfected, kInside, kLying,
     kSerumNear | kSerumGone, kHumanInfectedBehaviour, kHumanWalk},
    {"6 to 4: the serum gone as it arrives", kHumanSeekSerum, kHumanArrived, kHumanInfected,
     kInside, kLying, kSerumNear | kSerumGone, kHumanInfectedBehaviour, kHumanWalk},
    {"6 to 4: no serum to seek at all", kHumanSeekSerum, kHumanWalk, kHumanInfected, kInside,
     kLying, kNothing, kHumanInfectedBehaviour, kHumanWalk},
    // A dying human is left to die: going back to behaviour 4 would set it
    // walking again.
    {"6 stays dying when the serum is gone", kHumanSeekSerum, kHumanDying, kHumanInfected, kInside,
     kLying, kSerumNear | kSerumGone, kHumanSeekSerum, kHumanDying},
    {"6 dies: the infection's end passed", kHumanSeekSerum, kHumanWalk, kHumanInfected, kInside,
     kLying, kSerumNear | kInfectionOver, kHumanSeekSerum, kHumanDying},

    // ---- 5 ComeToPlayer ----
    {"5 to 0: the call ended", kHumanComeToPlayer, kHumanWalk, kHumanWorker, kInside, kLying,
     kCaller | kCallEnded, kHumanGather, kHumanWalk},
    {"5 to 1: the call ended, a fighter", kHumanComeToPlayer, kHumanWalk, kHumanFighter, kInside,
     kLying, kCaller | kCallEnded, kHumanFight, kHumanWalk},
    {"5 to 4: the call ended, an infected human", kHumanComeToPlayer, kHumanWalk, kHumanInfected,
     kInside, kLying, kCaller | kCallEnded, kHumanInfectedBehaviour, kHumanWalk},
    {"5 to 0: a grudge against the player", kHumanComeToPlayer, kHumanWalk, kHumanWorker, kInside,
     kLying, kCaller | kPlayerGrudge, kHumanGather, kHumanWalk},
    {"5 stays: a grudge against a creature", kHumanComeToPlayer, kHumanWalk, kHumanWorker, kInside,
     kLying, kCaller | kGrudge, kHumanComeToPlayer, kHumanWalk},
    {"5 boards (activity 4) with room aboard", kHumanComeToPlayer, kHumanArrived, kHumanWorker,
     kInside, kLying, kCaller, kHumanComeToPlayer, kHumanCarried},
    {"5 to 1: the vehicle full", kHumanComeToPlayer, kHumanArrived, kHumanFighter, kInside, kLying,
     kCaller | kVehicleFull, kHumanFight, kHumanWalk},
    // The target came from a message or a file and is no player: there is
    // no call to answer.
    {"5 to 0: its target is no player", kHumanComeToPlayer, kHumanWalk, kHumanWorker, kInside,
     kLying, kNothing, kHumanGather, kHumanWalk},
    {"5 to 0: its target is no player as it arrives", kHumanComeToPlayer, kHumanArrived,
     kHumanWorker, kInside, kLying, kNothing, kHumanGather, kHumanWalk},

    // ---- 7 HoopCourse, and any gliding ----
    {"3 gliding to 7 (activity 3): within 2 units of a hoop", kHumanReturnHome, kHumanGlide,
     kHumanWorker, kOutside, kLying, kHoopNear, kHumanHoopCourse, kHumanGlide},
    {"0 gliding to 7 (activity 3): within 2 units of a hoop", kHumanGather, kHumanGlide,
     kHumanWorker, kOutside, kLying, kHoopNear, kHumanHoopCourse, kHumanGlide},
    {"3 glides on 2.5 units from a hoop", kHumanReturnHome, kHumanGlide, kHumanWorker, kOutside,
     kLying, kHoopFar, kHumanReturnHome, kHumanGlide},
    {"7 to 3: outside the area while the beacon is carried", kHumanHoopCourse, kHumanWalk,
     kHumanWorker, kOutside, kCarried, kNothing, kHumanReturnHome, kHumanWalk},
    {"7 stays: outside the area, the beacon lying", kHumanHoopCourse, kHumanWalk, kHumanWorker,
     kOutside, kLying, kNothing, kHumanHoopCourse, kHumanWalk},
    {"7 stays: inside the area, the beacon carried", kHumanHoopCourse, kHumanWalk, kHumanWorker,
     kInside, kCarried, kNothing, kHumanHoopCourse, kHumanWalk},

    // ---- any ----
    {"any, bitten: to 4 when the timer has passed", kHumanGather, kHumanBitten, kHumanWorker,
     kInside, kLying, kNothing, kHumanInfectedBehaviour, kHumanWalk},

    // The call: the human's frame makes it the nearest, the player's frame
    // calls it.
    {"0 to 5: a worker called", kHumanGather, kHumanWalk, kHumanWorker, kInside, kLying,
     kItemNear | kCall, kHumanComeToPlayer, kHumanWalk},
    {"1 to 5: a fighter called on its hunt", kHumanFight, kHumanWalk, kHumanFighter, kOutside,
     kLying, kCreatureNear | kCall, kHumanComeToPlayer, kHumanWalk},
    {"3 to 5: called at the beacon", kHumanReturnHome, kHumanArrived, kHumanWorker, kAtBeacon,
     kLying, kTrailHeld | kCall, kHumanComeToPlayer, kHumanWalk},
    {"4 to 5: an infected human called", kHumanInfectedBehaviour, kHumanWalk, kHumanInfected,
     kInside, kLying, kPartnerNear | kCall, kHumanComeToPlayer, kHumanWalk},
    {"7 to 5: a course human walking called", kHumanHoopCourse, kHumanWalk, kHumanWorker, kOutside,
     kLying, kCall, kHumanComeToPlayer, kHumanWalk},
    {"0 stays: not called with a grudge against the player", kHumanGather, kHumanWalk, kHumanWorker,
     kInside, kLying, kItemNear | kCall | kPlayerGrudge, kHumanGather, kHumanWalk},
    {"0 stays: not called while held by a bird", kHumanGather, kHumanHeldByBird, kHumanWorker,
     kInside, kLying, kCall, kHumanGather, kHumanHeldByBird},
    {"8 stays: never called on its errands", kHumanBaseKeeper, kHumanWalk, kHumanWorker, kOutside,
     kLying, kCall, kHumanBaseKeeper, kHumanWalk},
    {"3 stays: not called while gliding", kHumanReturnHome, kHumanGlide, kHumanWorker, kOutside,
     kLying, kHoopFar | kCall, kHumanReturnHome, kHumanGlide},

    // The touch of an infected human: to 4, activity 8 (the shiver).
    {"0 to 4 (activity 8): touched by an infected human", kHumanGather, kHumanWalk, kHumanWorker,
     kInside, kLying, kItemNear | kInfectedTouch, kHumanInfectedBehaviour, kHumanShiver},
    {"1 to 4 (activity 8): touched by an infected human", kHumanFight, kHumanWalk, kHumanFighter,
     kOutside, kLying, kCreatureNear | kInfectedTouch, kHumanInfectedBehaviour, kHumanShiver},
    {"2 to 4 (activity 8): touched by an infected human", kHumanSeek, kHumanWalk, kHumanWorker,
     kOutside, kLying, kInfectedTouch, kHumanInfectedBehaviour, kHumanShiver},
    {"3 to 4 (activity 8): touched at the beacon", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kLying, kInfectedTouch, kHumanInfectedBehaviour, kHumanShiver},
    {"4 stays: an infected human is not touched again", kHumanInfectedBehaviour, kHumanWalk,
     kHumanInfected, kInside, kLying, kInfectedTouch, kHumanInfectedBehaviour, kHumanWalk},
    {"5 stays aboard: out of the touch's reach", kHumanComeToPlayer, kHumanCarried, kHumanWorker,
     kInside, kLying, kCaller | kInfectedTouch, kHumanComeToPlayer, kHumanCarried},

    // Aboard the player's vehicle with an infected human: to 4, activity 4.
    {"5 aboard to 4 (activity 4): an infected human boards", kHumanComeToPlayer, kHumanCarried,
     kHumanWorker, kInside, kLying, kCaller | kInfectedBoards, kHumanInfectedBehaviour,
     kHumanCarried},
    {"5 aboard to 4 (activity 4): an infected human aboard", kHumanComeToPlayer, kHumanCarried,
     kHumanFighter, kInside, kLying, kCaller | kInfectedAboard, kHumanInfectedBehaviour,
     kHumanCarried},
};

class HumanTransitionTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
  }
  void TearDown() override {
    players[0].object.state = kPlayerOut;
    players[0].pickUpHumans = 0;
    hoopCount = 0;
    HumanTest::TearDown();
  }

  // The row's world and human (record 1), as the row asks.
  HumanObject& arrange(const TransitionRow& row) {
    resetAllObjects();
    // The stub records keep their state through the reset: the last row's
    // creature and hoop leave play.
    for (GameObject* stubbed : {record(kPoolYeti, 0), record(kPoolBuildings, kHoopRecord)}) {
      stubbed->setState(stubbed, 0);
      unlinkObjectFromCell(stubbed->cell, stubbed);
    }
    nearestHuman = nullptr;
    hoopCount = 0;
    mover = nullptr;
    const uint32_t a = row.arrange;
    Tribe* tribe = tribeWithBeacon(0, 0, 10.5f, 10.5f, row.beacon);
    const bool gliding = row.fromActivity == kHumanGlide;
    const float y = gliding ? 3.0f : 0.0f;
    HumanObject& h = place(1, row.at.x, y, row.at.z, 90.0f, row.fromActivity);
    GameObject* o = &h.object;
    h.tribe = tribe;
    h.humanKind = row.kind;
    h.savedKind = row.kind;
    if (row.kind == kHumanInfected)
      h.savedKind = (a & kFormerFighter) ? kHumanFighter : kHumanWorker;
    h.infectionEnd = float(gameClock + ((a & kInfectionOver) ? -1.0 : 400.0));
    h.trailCapacity = (a & kTrailFull) != 0 ? 1 : 4;
    h.trailCount = 0;
    h.timer = float(gameClock - 1.0);
    o->behaviour = row.fromBehaviour;
    o->think = kHumanThinks[row.fromBehaviour];
    // A returning or gliding human goes for its beacon.
    h.target = row.fromBehaviour == kHumanReturnHome || gliding ? tribe->beacon : nullptr;

    // The local player: 2 units away when the row has it, calling, with
    // nobody aboard; far off and out of play otherwise.
    PlayerObject& p = players[0];
    const bool withPlayer = (a & (kCaller | kCall)) != 0;
    setObjectPosition(
        &p.object, withPlayer ? KvV3d{row.at.x + 2.0f, 0.0f, row.at.z} : KvV3d{60.5f, 0.0f, 60.5f});
    p.object.radius = 0.1f;
    p.object.state = (a & kCall) ? kPlayerGround : kPlayerOut;
    p.pickUpHumans = withPlayer && !(a & kCallEnded) ? 1 : 0;
    p.pickUpLocked = 0;
    p.itemSlot = 0;
    EXPECT_NE(p.status, nullptr);
    PlayerStatus& status = *p.status;
    status.carriedCount[kCarriedHumans] = 0;
    GameObject** aboard = &status.carried[kCarriedGroupRuns[kCarriedHumans].first];
    // Only the count is read when the vehicle is full.
    if (a & kVehicleFull) status.carriedCount[kCarriedHumans] = 5;
    if (row.fromBehaviour == kHumanComeToPlayer) {
      // A target that is no player: the beacon.
      h.target = (a & kCaller) ? &p.object : tribe->beacon;
      if (row.fromActivity == kHumanCarried) {
        aboard[0] = o;
        status.carriedCount[kCarriedHumans] = 1;
      }
    }
    if (a & kPlayerGrudge) {
      o->lastAttacker = &p.object;
      h.angryUntil = float(gameClock + 50.0);
    }

    if (a & kItemNear) {
      GameObject* item = lying(6, row.at.x + 0.6f, row.at.z, 0x1000);
      if (row.fromActivity == kHumanArrived && row.fromBehaviour == kHumanGather) h.target = item;
    }
    if (a & kTrailHeld) {
      GameObject* carried = lying(7, row.at.x, row.at.z - 0.2f, 0x2000);
      hold(carried);
      h.trail[h.trailCount++] = carried;
    }
    if (a & (kSerumNear | kSerumFar)) {
      GameObject* serum =
          lying(8, row.at.x + ((a & kSerumNear) ? 0.6f : 1.5f), row.at.z, kKindSerum);
      if (row.fromBehaviour == kHumanSeekSerum) h.target = serum;
      if (a & kSerumGone) serum->setState(serum, 0);
    }
    if (a & (kCreatureNear | kGrudge))
      creature = stub(kPoolYeti, 0, row.at.x - 1.5f, 0.0f, row.at.z, 2);
    if (a & kGrudge) {
      o->lastAttacker = creature;
      h.angryUntil = float(gameClock + 50.0);
    }
    // The partner search looks at every third record from a random one:
    // one partner in each of three records in a row is always seen.
    for (int32_t k = 0; a & (kPartnerNear | kSeekersNear) && k < 3; k++) {
      HumanObject& partner =
          place(2 + k, row.at.x + 0.3f * float(k), 0.0f, row.at.z + 1.0f, 0.0f, kHumanWalk);
      partner.tribe = tribe;
      partner.humanKind = kHumanWorker;
      partner.object.behaviour = (a & kSeekersNear) ? kHumanSeek : kHumanGather;
      partner.object.think = kHumanThinks[partner.object.behaviour];
    }
    if (a & kPartnerMet) {
      HumanObject& partner = place(2, row.at.x + 0.05f, 0.0f, row.at.z, 0.0f, kHumanWalk);
      partner.tribe = tribe;
      partner.humanKind = kHumanWorker;
      partner.object.behaviour = kHumanSeek;
      partner.object.think = seekThink;
      h.target = &partner.object;
    }
    if (a & (kHoopNear | kHoopFar)) {
      const float away = (a & kHoopNear) ? 1.5f : 2.5f;
      hoopList[0] = hoopAt(kHoopRecord, row.at.x + away, 3.0f, row.at.z);
      hoopCount = 1;
    }
    // The infected human that changes this one: beside it, having reached
    // it; at the player, having reached it; or aboard with it.
    if (a & (kInfectedTouch | kInfectedBoards | kInfectedAboard)) {
      const KvV3d at =
          (a & kInfectedTouch) ? KvV3d{row.at.x + 0.05f, 0.0f, row.at.z} : position(&p.object);
      const uint32_t activity = (a & kInfectedAboard) ? kHumanCarried : kHumanArrived;
      HumanObject& infected = place(2, at.x, 0.0f, at.z, 0.0f, activity);
      infected.tribe = tribe;
      infected.humanKind = kHumanInfected;
      infected.savedKind = kHumanWorker;
      infected.infectionEnd = float(gameClock + 400.0);
      if (a & kInfectedTouch) {
        infected.object.behaviour = kHumanInfectedBehaviour;
        infected.target = o;
      } else {
        infected.object.behaviour = kHumanComeToPlayer;
        infected.target = &p.object;
      }
      infected.object.think = kHumanThinks[infected.object.behaviour];
      if (a & kInfectedAboard) {
        aboard[1] = &infected.object;
        status.carriedCount[kCarriedHumans] = 2;
      }
      mover = &infected.object;
    }
    firstDrawTries((a & kPartnerTry) != 0);
    return h;
  }

  // One frame: the think of whoever changes the human, then, for the call,
  // the player's.
  void frame(const TransitionRow& row, HumanObject& h) {
    GameObject* o = mover ? mover : &h.object;
    o->think(o);
    if (row.arrange & kCall) thinkPlayer(&players[0].object);
  }

  // A hoop of the level (record index of the buildings row) at (x, y, z):
  // standing, with nothing to collide with.
  static GameObject* hoopAt(uint32_t index, float x, float y, float z) {
    StubRecord& r = stubRows[kPoolBuildings][index];
    GameObject* o = &r.object;
    KvTranslateMatrix(o->frame, x, y, z, kKvCombineReplace);
    o->typeCode = kTypeBuilding;
    o->kind = 0;
    r.shapeCount = 0;
    r.solid = false;
    o->setState(o, 1);
    updateObjectCell(o);
    return o;
  }

  // Seeds the generator so that its first draw AND 15 is 1 (a seeker's
  // try is made) or is not.
  static void firstDrawTries(bool tries) {
    for (uint32_t seed = 1;; seed++) {
      bsdSrandom(seed);
      if (((bsdRandom() & 15) == 1) == tries) {
        bsdSrandom(seed);
        return;
      }
    }
  }

  static constexpr uint32_t kHoopRecord = 3;
  GameObject* creature = nullptr;
  GameObject* mover = nullptr;  // another that changes the human, or none
};

TEST_F(HumanTransitionTest, EachRowLeadsFromItsBehaviourToTheNext) {
  for (const TransitionRow& row : kRows) {
    SCOPED_TRACE(row.name);
    HumanObject& h = arrange(row);
    ASSERT_EQ(h.object.behaviour, row.fromBehaviour);
    frame(row, h);
    EXPECT_EQ(h.object.behaviour, row.toBehaviour);
    EXPECT_EQ(h.object.activity, row.toActivity);
    EXPECT_EQ(h.object.think, kHumanThinks[row.toBehaviour]) << "the think follows";
  }
}

// A network client takes none of the changes: its human walks on in the
// behaviour it has until the host's message comes.
TEST_F(HumanTransitionTest, AClientTakesNoneOfTheChanges) {
  networkClient();
  for (const TransitionRow& row : kRows) {
    if (row.toBehaviour == row.fromBehaviour && row.toActivity == row.fromActivity) continue;
    SCOPED_TRACE(row.name);
    HumanObject& h = arrange(row);
    frame(row, h);
    EXPECT_EQ(h.object.behaviour, row.fromBehaviour);
    EXPECT_EQ(h.object.activity, row.fromActivity);
  }
}

}  // namespace
