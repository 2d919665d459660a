// Message 6, the player's state, as it is built and as it is taken: the
// width of every field group and what the receiver does with it, the
// destination rules, the sub-kinds' work, the messages dropped whole, and a
// client driving its vehicle with the host's copy following it over UDP on
// loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "actors/playerstate.h"
#include "tests/actors/player_checksum.h"
#include "tests/actors/player_fixture.h"
#include "tests/world/net_machines.h"
#include "world/littleendian.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"
#include "world/play.h"

namespace {

using Message = std::vector<uint8_t>;
// Filled by the trace hook that SetUp installs. It is shared by the tests, so SetUp and sendOne
// empty it before anything is counted.
std::vector<Message> sent;
// Copies the bytes out, so a message can be altered, or delivered after this machine has changed
// its role.
void keepSent(const uint8_t* m, int32_t length) { sent.emplace_back(m, m + length); }

// The common flag word takes 4 bytes when no common field is asked for.
constexpr size_t kBareCommon = 4;
// Holds for messages sent without common fields. A common field such as the speed lies between the
// flag word and the player mask and pushes the body further back.
constexpr size_t kBodyAt = kNetHeaderSize + kBareCommon + 4;  // after the player mask

// Plays sender and receiver in one process. beHost and beClient switch the globals that say which
// machine this is, sendOne captures the bytes sent in one role, and deliver hands them to the
// handler in another.
class PlayerMessageTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    networkGame = 1;
    playerCount = 3;
    sent.clear();
    netMessageTrace = keepSent;
    // With the level started at 100, a clock of 150 gives a level time of 50, the value the time
    // stamp case expects.
    gameClock = 150.0;
    levelStartTime = 100.0f;
  }
  void TearDown() override {
    // The hook and the other globals changed here outlive the fixture, so they are put back before
    // the next test.
    netMessageTrace = nullptr;
    netDestMask = kNetAllPlayers;
    localHitFlag = 0;
    localHitUntil = 0.0f;
    PlayerTest::TearDown();
  }
  // This machine: the host (player 0) or the client of player me.
  static void beHost() {
    isHost = 1;
    localPlayerIndex = 0;
  }
  static void beClient(int32_t me) {
    isHost = 0;
    localPlayerIndex = me;
  }
  // The one message the call queued.
  static Message sendOne(const std::function<void()>& send) {
    // Whatever was sent while the scene was set up is dropped, so the count below covers this call
    // alone. A failed expectation does not stop the function, hence the empty message instead of
    // back() on an empty vector.
    sent.clear();
    send();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Message{} : sent.back();
  }
  static void deliver(const Message& m, int32_t sender) {
    ASSERT_GE(m.size(), size_t(kNetHeaderSize));
    // Calls the handler directly, with no socket or queue between. Header bytes 3, 4 and 5 give
    // the message kind, the player and the sub-kind, while the sender is the test's own choice, so
    // a message can be made to come from the wrong machine. The body points into m, which must
    // live through the call.
    netMessageHandlers[kNetPlayerState](NetMessage{m.data() + kNetHeaderSize,
                                                   int32_t(m.size()) - kNetHeaderSize, m[3], m[4],
                                                   m[5], sender, playerRecord(m[4])});
  }
};

// The 52 is the sum of the widths in the next test: 1 state, 8 attitude, 20 hit, 4 energy, 1
// pick-up mode, 2 deliveries, 12 velocity, 4 time stamp and 0 for the link clearing. A new or
// wider group changes both tests.
TEST_F(PlayerMessageTest, TheFullMaskCarriesEveryGroupIn52BytesAfterTheMask) {
  beHost();
  place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround, 1);
  const Message m = sendOne([] { sendPlayerState(player(1), 0, 0, 0, 0, kPlayerMaskEvery); });
  EXPECT_EQ(m.size(), kBodyAt + 52);
  EXPECT_EQ(m[3], 6);
  EXPECT_EQ(m[4], 1) << "argument 1: the player";
  EXPECT_EQ(m[5], 0) << "argument 2: the sub-kind";
  EXPECT_EQ(getLittle32(m.data() + kNetHeaderSize + kBareCommon), 1u) << "the player mask";
  const Message change =
      sendOne([] { sendPlayerState(player(1), kPlayerNewState, 4, 0, 0, kPlayerMaskEvery); });
  EXPECT_EQ(change.size(), kBodyAt + 52 + 1) << "and the new state for sub-kind 1";
  EXPECT_EQ(change.back(), 4);
}

// Each case sends one group alone, so the message length gives that group's width. The receiver
// starts from values unlike the sent ones, which tells a stored field from an added or untouched
// one.
TEST_F(PlayerMessageTest, EachGroupHasItsWidthAndWhatTheReceiverDoesWithIt) {
  struct Case {
    const char* what;
    uint32_t mask;
    size_t width;
    std::function<void(PlayerObject&)> sender, receiver, check;
  };
  const Case cases[] = {
      {"state: stored without leaving or entering", kPlayerMaskState, 1,
       [](PlayerObject& p) { p.object.state = kPlayerAir; },
       [](PlayerObject& p) {
         // Starts in another state and without a model, so that both a missed store and any
         // entering work that sets the model would show.
         p.object.state = kPlayerGround;
         p.object.clumps = nullptr;
       },
       [](PlayerObject& p) {
         EXPECT_EQ(p.object.state, uint32_t(kPlayerAir));
         EXPECT_EQ(p.object.clumps, nullptr) << "no entering work";
       }},
      {"attitude: pitch and turn stored", kPlayerMaskAttitude, 8,
       [](PlayerObject& p) {
         p.pitch = 0.25f;
         p.turn = -0.5f;
       },
       [](PlayerObject& p) { p.pitch = p.turn = 0.0f; },
       [](PlayerObject& p) {
         EXPECT_EQ(p.pitch, 0.25f);
         EXPECT_EQ(p.turn, -0.5f);
       }},
      {"hit: the shake and health stored, the push added", kPlayerMaskHit, 20,
       [](PlayerObject& p) {
         p.shakeCount = 7;
         p.velocity = KvV3d{0.5f, 0.0f, -0.25f};
         p.health = 42.0f;
       },
       [](PlayerObject& p) {
         p.shakeCount = 0;
         p.velocity = KvV3d{1.0f, 1.0f, 1.0f};
         p.health = 100.0f;
       },
       [](PlayerObject& p) {
         EXPECT_EQ(p.shakeCount, 7);
         // The push is added to the receiver's own velocity: 1 + 0.5 gives 1.5, 1 + 0 stays 1, and
         // 1 - 0.25 gives 0.75. Storing it would leave 0.5, 0 and -0.25.
         EXPECT_EQ(p.velocity.x, 1.5f);
         EXPECT_EQ(p.velocity.y, 1.0f);
         EXPECT_EQ(p.velocity.z, 0.75f);
         EXPECT_EQ(p.health, 42.0f);
       }},
      {"energy stored", kPlayerMaskEnergy, 4, [](PlayerObject& p) { p.status->energy = 0.3f; },
       [](PlayerObject& p) { p.status->energy = 1.0f; },
       [](PlayerObject& p) { EXPECT_EQ(p.status->energy, 0.3f); }},
      {"pick-up mode stored", kPlayerMaskPickUp, 1, [](PlayerObject& p) { p.pickUpHumans = 1; },
       [](PlayerObject& p) { p.pickUpHumans = 0; },
       [](PlayerObject& p) { EXPECT_EQ(p.pickUpHumans, 1); }},
      {"deliveries stored", kPlayerMaskDelivered, 2,
       [](PlayerObject& p) {
         p.ownDelivered = 3;
         p.teamDelivered = 9;
       },
       [](PlayerObject& p) { p.ownDelivered = p.teamDelivered = 0; },
       [](PlayerObject& p) {
         EXPECT_EQ(p.ownDelivered, 3);
         EXPECT_EQ(p.teamDelivered, 9);
       }},
      {"velocity replaced", kPlayerMaskVelocity, 12,
       [](PlayerObject& p) {
         p.velocity = KvV3d{0.1f, 0.2f, 0.3f};
       },
       [](PlayerObject& p) {
         p.velocity = KvV3d{1.0f, 1.0f, 1.0f};
       },
       [](PlayerObject& p) {
         // Here the receiver's velocity of 1 must be gone; adding, as the hit group does, would
         // give 1.1 and 1.3.
         EXPECT_EQ(p.velocity.x, 0.1f);
         EXPECT_EQ(p.velocity.z, 0.3f);
       }},
      {"time stamp: the sender's level time, shifted in as the newest", kPlayerMaskTimeStamp, 4,
       [](PlayerObject&) {},
       [](PlayerObject& p) {
         // Three different stamps show the direction of the shift: 1, 2, 3 becomes 2, 3, 50, with
         // the oldest dropped from the front.
         p.link->timeStamps[0] = 1.0f;
         p.link->timeStamps[1] = 2.0f;
         p.link->timeStamps[2] = 3.0f;
       },
       [](PlayerObject& p) {
         EXPECT_EQ(p.link->timeStamps[0], 2.0f);
         EXPECT_EQ(p.link->timeStamps[1], 3.0f);
         EXPECT_EQ(p.link->timeStamps[2], 50.0f) << "150 less the level's start at 100";
       }},
      {"no bytes: the link block cleared", kPlayerMaskClearLink, 0, [](PlayerObject&) {},
       [](PlayerObject& p) {
         // The mask bit alone carries the order to clear, so the block is filled with non-zero
         // values first to make the clearing visible.
         p.link->sampleCount = 5;
         p.link->newSample = 1;
         p.link->timeStamps[2] = 3.0f;
       },
       [](PlayerObject& p) {
         EXPECT_EQ(p.link->sampleCount, 0u);
         EXPECT_EQ(p.link->newSample, 0u);
         EXPECT_EQ(p.link->timeStamps[2], 0.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The client of player 1 sends its own; the host takes it.
    beClient(1);
    place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround, 1);
    c.sender(vehicle(1));
    const Message m = sendOne([&] { sendPlayerState(player(1), 0, 0, 0, 0, c.mask); });
    EXPECT_EQ(m.size(), kBodyAt + c.width);
    beHost();
    // Sender and receiver share one record in this process. The receiver's values must go in after
    // the message is built and before it is delivered, or the check would pass on what the sender
    // left behind.
    c.receiver(vehicle(1));
    deliver(m, 1);
    c.check(vehicle(1));
  }
}

TEST_F(PlayerMessageTest, TheDestinationRulesApplyInOrderALaterOneOverridingAnEarlier) {
  // Bit n of a destination stands for player n. For player 2 alone that is 0x04, for all the
  // others 0xFF less 0x04, which is 0xFB, and the host, player 0, is 0x01.
  constexpr uint8_t kAlone = 0x04, kOthers = 0xFB, kAll = 0xFF;
  struct Case {
    const char* what;
    bool host;
    uint32_t subKind, state, playerMask;
    uint8_t callerMask, destination;
  };
  // The last row shows the order: the new state 5 asks for all players, then the pick-up from a
  // client narrows that to the host. The energy rows show that a rule for one group can give way
  // once another group is in the mask: 16 alone on the host goes to the player, 0x110 to all the
  // others.
  const Case cases[] = {
      {"a hit notice on the host: the player alone", true, 4, 0, 8, kAll, kAlone},
      {"a hit notice on a client: the mask the caller left", false, 4, 0, 8, 0x05, 0x05},
      {"the fields: all but the player", true, 0, 0, 0x100, kAll, kOthers},
      {"the caller's mask gives way to all but the player", false, 0, 0, 0x100, 0x01, kOthers},
      {"energy on the host: the player alone", true, 0, 0, 16, kAll, kAlone},
      {"energy from a client: all but the player", false, 0, 0, 16, kAll, kOthers},
      {"energy with more: all but the player", true, 0, 0, 0x110, kAll, kOthers},
      {"deliveries on the host: all", true, 0, 0, 64, kAll, kAll},
      {"deliveries from a client: all but the player", false, 0, 0, 64, kAll, kOthers},
      {"a new state 0: all", false, 1, 0, 0, kAll, kAll},
      {"a new state 5: all", true, 1, 5, 0, kAll, kAll},
      {"a new state 4: all but the player", true, 1, 4, 0x100, kAll, kOthers},
      {"the kill: all", true, 3, 0, 0, kAll, kAll},
      {"the pick-up on the host: the player alone", true, 0, 0, 32, kAll, kAlone},
      {"the pick-up from a client: the host alone", false, 0, 0, 32, kAll, 0x01},
      {"a new state with the pick-up from a client: the host", false, 1, 5, 32, kAll, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.host)
      beHost();
    else
      beClient(2);
    place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround, 2);
    // Set right before the send, since a send puts the mask back to all players, as checked below,
    // and an earlier message would use it up.
    netDestMask = c.callerMask;
    const Message m = sendOne(
        [&] { sendPlayerState(player(2), int32_t(c.subKind), c.state, 0, 0, c.playerMask); });
    // sendOne may return an empty message, so the length is checked before the destination byte is
    // read.
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[2], c.destination);
    EXPECT_EQ(netDestMask, kNetAllPlayers) << "all players again afterwards";
    // The rule function is asked directly as well, so the byte in the message and the rule on its
    // own must agree.
    EXPECT_EQ(playerStateDestination(2, c.subKind, c.state, c.playerMask, c.callerMask),
              c.destination);
  }
}

TEST_F(PlayerMessageTest, TheSubKindsChangeTheStateKillAndFlashTheLocalPlayer) {
  beHost();
  place(10.5f, 2.0f, 10.5f, 0.0f, kPlayerAir, 1);
  // All three messages are built while this machine is the host; they are kept and delivered after
  // the switch to a client.
  const Message toGround =
      sendOne([] { sendPlayerState(player(1), kPlayerNewState, kPlayerMorphToGround, 0, 0, 0); });
  const Message kill = sendOne([] { sendPlayerState(player(1), kPlayerKill, 0, 0, 0, 0); });
  const Message notice =
      sendOne([] { sendPlayerState(player(1), kPlayerHitNotice, 0, 0, 0, kPlayerMaskHit); });

  // The client of player 1 takes them from the host.
  beClient(1);
  // Back in the air, so that the morph state and its model found below come from the delivered
  // message.
  place(10.5f, 2.0f, 10.5f, 0.0f, kPlayerAir, 1);
  deliver(toGround, 0);
  EXPECT_EQ(player(1)->state, uint32_t(kPlayerMorphToGround));
  EXPECT_EQ(player(1)->clumps, playerMorphModel()) << "the new state entered";
  EXPECT_EQ(vehicle(1).morphStep, 0u);

  // The ground model is put on first, so that the air model seen after the kill can be told from
  // one already there.
  player(1)->clumps = playerGroundModel();
  deliver(kill, 0);
  EXPECT_EQ(player(1)->clumps, playerAirModel()) << "the kill ran";
  EXPECT_EQ(player(1)->state, uint32_t(kPlayerMorphToGround)) << "a client waits for the host";

  localHitFlag = 0;
  deliver(notice, 0);
  EXPECT_EQ(localHitFlag, 1);
  // The flash lasts 3 past the current clock, so with the clock at 150 it ends at 153.
  EXPECT_EQ(localHitUntil, float(gameClock + 3.0));
  beClient(2);
  localHitFlag = 0;
  deliver(notice, 0);
  EXPECT_EQ(localHitFlag, 0) << "another player's notice flashes nothing here";
}

TEST_F(PlayerMessageTest, ADamagedOrForeignMessageIsDroppedWhole) {
  beClient(1);
  place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround, 1);
  // The value the message carries. The receivers below start at 0.1, so 0.75 turning up there
  // means the message was taken.
  vehicle(1).pitch = 0.75f;
  const Message fields = sendOne([] {
    sendPlayerState(player(1), 0, 0, 0, kCommonSpeed,
                    kPlayerMaskState | kPlayerMaskAttitude | kPlayerMaskTimeStamp);
  });
  const Message change = sendOne([] { sendPlayerState(player(1), kPlayerNewState, 4, 0, 0, 0); });
  // Where the fields lie: the speed after the flag word, the body after it.
  constexpr size_t kSpeedAt = kNetHeaderSize + 4;
  // The speed makes the common part 8 bytes instead of 4, so kBodyAt does not apply here. The 4
  // bytes of the player mask follow, then one byte of state, and the pitch right after it.
  constexpr size_t kStateAt = kNetHeaderSize + 8 + 4;
  constexpr size_t kPitchAt = kStateAt + 1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both helpers take the message by value, so each case spoils its own copy and the good one
  // stays usable at the end.
  const auto with = [](Message m, size_t at, float v) {
    putLittleFloat(m.data() + at, v);
    return m;
  };
  const auto byteAt = [](Message m, size_t at, uint8_t v) {
    m[at] = v;
    return m;
  };
  // The time stamp is the last field, so two bytes less cut it in half while the state and
  // attitude before it are still whole. Those must not be stored either.
  Message cut = fields;
  cut.resize(cut.size() - 2);
  // Players count from 0, so an index of 8 names a ninth one.
  Message ninth = fields;
  ninth[4] = 8;
  struct Case {
    const char* what;
    Message message;
    bool host;
    int32_t sender;
  };
  // Each row has one thing wrong, and the bad value lies at different depths. The spoiled time
  // stamp comes after a good state and pitch, so a receiver that stored fields as it read them
  // would fail the checksum.
  const Case cases[] = {
      {"a ninth player", ninth, false, 0},
      {"on the host, another player's state", fields, true, 2},
      {"a state of 7", byteAt(fields, kStateAt, 7), false, 0},
      {"a state below 0", byteAt(fields, kStateAt, 0xFF), false, 0},
      {"a new state of 7", byteAt(change, change.size() - 1, 7), false, 0},
      {"a pitch that is not a number", with(fields, kPitchAt, nan), false, 0},
      {"a time stamp past every number", with(fields, fields.size() - 4, INFINITY), false, 0},
      {"a speed that is not a number", with(fields, kSpeedAt, nan), false, 0},
      {"a body cut short", cut, false, 0},
      {"a change cut before its state", Message(change.begin(), change.end() - 1), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.host)
      beHost();
    else
      beClient(2);
    place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround, 1);
    PlayerObject& p = vehicle(1);
    p.pitch = 0.1f;
    p.link->timeStamps[2] = 9.0f;
    // Taken after the pitch and stamp are set, so any difference afterwards is the delivery's
    // work.
    const uint64_t before = playerStateChecksum(p);
    deliver(c.message, c.sender);
    EXPECT_EQ(playerStateChecksum(p), before);
    EXPECT_EQ(p.pitch, 0.1f);
    EXPECT_EQ(p.link->timeStamps[2], 9.0f);
  }
  // The good ones are taken.
  beHost();
  // The same bytes that were dropped when player 2 sent them are taken from player 1, so on the
  // host the sender decides.
  deliver(fields, 1);
  EXPECT_EQ(vehicle(1).pitch, 0.75f) << "the host takes a client's own";
  beClient(2);
  deliver(change, 0);
  EXPECT_EQ(player(1)->state, uint32_t(kPlayerAir)) << "a client takes the host's";
  networkGame = 0;
  // Placed on the ground again, because the delivery before has just put the vehicle in the air.
  place(10.5f, 0.03f, 10.5f, 0.0f, kPlayerGround, 1);
  deliver(change, 0);
  EXPECT_EQ(player(1)->state, uint32_t(kPlayerGround)) << "only in a network game";
}

// ---------------------------------------------------------------------------
// Two processes
// ---------------------------------------------------------------------------

// The client's recorded input: from each frame on, thrust and turn.
struct Input {
  // The input set at this frame is held until the next row's frame.
  int32_t frame;
  uint8_t thrust;
  float turn;
};
// Rows must stand in rising frame order, because the drive loop walks them with a single index and
// compares frames for equality; a row out of order would block those after it.
constexpr Input kRecorded[] = {
    {0, 1, 0.0f},
    {20, 1, 0.6f},
    {45, 1, -0.4f},
    {70, 0, 0.0f},
};
// The last row, at frame 70, releases the thrust, which leaves 130 - 70 = 60 frames for the
// vehicle to settle before the positions are compared.
constexpr int32_t kFrames = 130;  // the last 60 without input
constexpr float kDelta = 0.5f;

// The host's copy of the client's player, as a line of text.
void sayWhere(const GameObject* player, char* out, size_t size) {
  // Five decimals keep the rounding of the text far below the 0.01 allowed in the comparison.
  const KvV3d p = objectPosition(player);
  std::snprintf(out, size, "%.5f %.5f %.5f", double(p.x), double(p.y), double(p.z));
}

// One script for each machine, the index being the player: 0 hosts and 1 drives. The client runs
// its frames, the host waits for them all and sends its copy's position back as a text line, and
// the client compares that with its own. The processes share no variables, so the position has to
// travel as a message.
std::vector<Script> clientDrives() {
  auto s = std::vector<Script>(2);
  s[0] = [](Net& net, int me) {
    startGame(net, me);
    GameObject* copy = playerRecord(1);
    // Waits on the number of samples received rather than on a time, so that the position is read
    // after the client's last frame has come in.
    EXPECT_TRUE(dispatchUntil(
        net, [&] { return asPlayer(copy)->link->sampleCount >= uint32_t(kFrames); }, 20000))
        << "every frame of the client arrived";
    char line[64];
    sayWhere(copy, line, sizeof line);
    showTextLine(1, line, 100.0f, -1);
    queueNetMessage(nullptr, 0, 0);
    // The host stays until the client has compared, so that it does not leave the game while its
    // line may still be on the way.
    EXPECT_TRUE(net.waitFor("compared"));
  };
  s[1] = [](Net& net, int me) {
    startGame(net, me);
    GameObject* own = playerRecord(me);
    PlayerObject* p = asPlayer(own);
    KvTranslateMatrix(own->frame, 20.5f, 0.03f, 30.5f, kKvCombineReplace);
    size_t next = 0;
    for (int32_t f = 0; f < kFrames; f++) {
      // Input is applied before the vehicle thinks, so a row takes effect in its own frame.
      while (next < std::size(kRecorded) && kRecorded[next].frame == f) {
        p->thrustInput = kRecorded[next].thrust;
        p->turnInput = kRecorded[next].turn;
        next++;
      }
      frameDelta = kDelta;
      // The clock is moved by hand by the same step as the frame, 130 times 0.5 or 65 in all, so
      // the drive does not depend on how fast the machine runs.
      gameClock += double(kDelta);
      own->think(own);
      netFrame();
      net.turn();
    }
    // Read before waiting, so nothing dispatched during the wait can change the position being
    // compared.
    const KvV3d here = objectPosition(own);
    EXPECT_TRUE(dispatchUntil(
        net, [] { return statusLineText[0] != 0; }, 20000));
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(statusLineText, "%f %f %f", &x, &y, &z), 3) << statusLineText;
    EXPECT_NEAR(x, here.x, 0.01) << "the host's copy agrees";
    EXPECT_NEAR(y, here.y, 0.01);
    EXPECT_NEAR(z, here.z, 0.01);
    // Two copies that never moved would agree as well, so the vehicle must also have left its
    // starting point at 20.5, 30.5.
    EXPECT_GT(std::fabs(here.x - 20.5f) + std::fabs(here.z - 30.5f), 1.0f) << "it drove";
    net.signal("compared");
  };
  return s;
}

class PlayerTravelTest : public PlayerTest {
 protected:
  // The games are begun on top of the player fixture and ended before it is torn down, in reverse
  // order.
  void SetUp() override {
    PlayerTest::SetUp();
    beginGames();
  }
  void TearDown() override {
    endGames();
    PlayerTest::TearDown();
  }
};

TEST_F(PlayerTravelTest, AClientDrivesAndTheHostsCopyFollowsOverUdp) {
  // A machine without UDP on loopback cannot run the two processes, so the test is skipped there
  // instead of failing.
  if (!runOverUdp(clientDrives())) GTEST_SKIP() << "no UDP on loopback here";
}

}  // namespace
