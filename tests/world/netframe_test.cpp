// The network frame: the players' states from host and client, the silent
// host and the silent clients, the rotating synchronisation of the
// creatures, and the world's own messages as they leave this machine.
#include <string>
#include <vector>

#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/standins.h"
#include "tests/world/net_fixture.h"
#include "world/objectmessages.h"

namespace {

// The creature states the synchronisation sent: "family index" each.
std::vector<std::string> synced;
// Stands in for a creature family's state sender. It checks that the walk asks for a full frame,
// 0x10, with no state, argument or type fields, then adds the record's name to synced. Tests clear
// synced before a call to see what that one call sent.
void recordSync(GameObject* object, int32_t subKind, uint32_t state, uint32_t argument,
                uint32_t commonMask, uint32_t typeMask) {
  EXPECT_EQ(subKind, 0);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(argument, 0u);
  EXPECT_EQ(commonMask, 0x10u) << "a full frame";
  EXPECT_EQ(typeMask, 0u) << "no type fields";
  synced.push_back(stubName(object));
}

// Player states and packets are read by two routes. NetTest's SetUp calls keepPlayerStates, so the
// player states a frame sends land in keptPlayerStates and are read through sends(), while the
// counters, text and chat lines go through the queue to the peers' sockets and are read with
// sentTo().
class NetFrameTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    synced.clear();
    for (PlayerLinkBlock& l : links) l = PlayerLinkBlock{};
    // Each stub player gets its own link block, reset just above, so a test can say through
    // newSample which clients the host has heard from this frame.
    for (int32_t p = 0; p < 8; p++) stubPlayers[size_t(p)].player.link = &links[p];
    versusGame = 0;
  }
  void TearDown() override {
    // The link blocks die with this test object, so no player record may go on pointing at them.
    for (StubRecord& r : stubPlayers) r.player.link = nullptr;
    NetTest::TearDown();
  }

  // The player states sent since the last call: (player, common mask) each.
  static std::vector<std::pair<int32_t, uint32_t>> sends() {
    std::vector<std::pair<int32_t, uint32_t>> out;
    // The bound is checked first because the loop reads entries up to count.
    EXPECT_LE(keptPlayerStates.count, kKeptMessages);
    for (int32_t k = 0; k < keptPlayerStates.count; k++) {
      const KeptPlayerState& s = keptPlayerStates.entries[k];
      EXPECT_EQ(s.type, 0);
      EXPECT_EQ(s.playerMask, 0x100u);
      out.emplace_back(playerIndexOf(s.player), s.commonMask);
    }
    // Emptying the list here makes each call return just the sends since the one before, so a test
    // can compare frame by frame.
    keptPlayerStates.clear();
    return out;
  }

  PlayerLinkBlock links[8];
};

using Sends = std::vector<std::pair<int32_t, uint32_t>>;

TEST_F(NetFrameTest, TheHostSendsOnePlayerInFullAndTheOthersPositionsInTurn) {
  openSession(0, 3);
  // Set once for all four frames: the expected sends need the flags to hold from frame to frame,
  // so netFrame leaves them set.
  links[1].newSample = links[2].newSample = 1;
  // Mask 0x10 brings the 32 bytes of a full frame and 0x20 just the 12 bytes of a position. One
  // player per frame gets the full form, and with three players the turn is back at player 0 in
  // the fourth frame.
  const Sends frames[] = {
      {{0, 0x10}, {1, 0x20}, {2, 0x20}},
      {{0, 0x20}, {1, 0x10}, {2, 0x20}},
      {{0, 0x20}, {1, 0x20}, {2, 0x10}},
      {{0, 0x10}, {1, 0x20}, {2, 0x20}},
  };
  for (const Sends& expected : frames) {
    netFrame();
    EXPECT_EQ(sends(), expected);
  }
}

TEST_F(NetFrameTest, TheHostSendsOnlyThePlayersItHasNewsOf) {
  openSession(0, 3);
  links[1].newSample = 1;
  // A count of earlier samples is not news: without newSample player 2 is left out of the sends
  // altogether.
  links[2].sampleCount = 5;  // arrived before, but not this frame
  netFrame();
  EXPECT_EQ(sends(), (Sends{{0, 0x10}, {1, 0x20}}));
  netFrame();
  EXPECT_EQ(sends(), (Sends{{0, 0x20}, {1, 0x10}}));
  // Player 2 at the rotation has no news: the full frame goes round to the
  // host's own player.
  netFrame();
  EXPECT_EQ(sends(), (Sends{{0, 0x10}, {1, 0x20}}));
  netFrame();
  EXPECT_EQ(sends(), (Sends{{0, 0x20}, {1, 0x10}}));
}

TEST_F(NetFrameTest, TheHostSendsTheCountersEveryFrameAndFlushes) {
  openSession(0, 2);
  // Each counter leaves as its low byte, so 130 goes out as 130 and -1 as 255.
  humansSaved = 130;
  humansLost = -1;
  netFrame();
  // No flush is asked for here, so a packet on the socket shows that netFrame sends the batch
  // itself.
  const std::vector<Bytes> packets = sentTo(1);
  ASSERT_EQ(packets.size(), 1u) << "one packet per frame";
  const std::vector<Bytes> messages = messagesOf(packets[0]);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], netMessage(kNetCounters, 255, 0, 0, {130, 255}));
}

TEST_F(NetFrameTest, AClientSendsItsOwnPlayerWithTheDrainFlagByTheClock) {
  struct Case {
    const char* name;
    double clock;
    uint8_t drain;
    int32_t versus;
    uint32_t state;
    float energy;
    uint32_t mask;
  };
  // The first case meets all the conditions for the drain flag 0x10 beside 0x100, and the later
  // ones change the clock or break one condition. The clock is cut to a whole number, not rounded:
  // 8.5 gives 8, with bit 3 set; 7.9 gives 7, with it clear; 31.9 gives 31, with it set, where 32
  // would have it clear.
  const Case cases[] = {
      {"draining on the ground with bit 3 of the clock", 8.5, 1, 0, 1, 0.5f, 0x110},
      {"bit 3 clear", 7.9, 1, 0, 1, 0.5f, 0x100},
      {"bit 3 clear at 16", 16.0, 1, 0, 1, 0.5f, 0x100},
      {"bit 3 set at 31", 31.9, 1, 0, 1, 0.5f, 0x110},
      {"no drain", 8.5, 0, 0, 1, 0.5f, 0x100},
      {"a versus game", 8.5, 1, 1, 1, 0.5f, 0x100},
      {"in the air", 8.5, 1, 0, 4, 0.5f, 0x100},
      {"no energy left", 8.5, 1, 0, 1, 0.0f, 0x100},
  };
  openSession(1, 2);
  PlayerObject& me = stubPlayers[1].player;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gameClock = c.clock;
    me.drainStarted = c.drain;
    versusGame = c.versus;
    me.object.state = c.state;
    stubPlayers[1].playerStatus.energy = c.energy;
    netFrame();
    // A client sends one state per frame, its own, although the session has two players. This must
    // be fatal, since last() is read next.
    ASSERT_EQ(keptPlayerStates.count, 1);
    const KeptPlayerState s = keptPlayerStates.last();
    keptPlayerStates.clear();
    EXPECT_EQ(s.player, player(1));
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.commonMask, 0x10u);
    EXPECT_EQ(s.playerMask, c.mask);
  }
  EXPECT_TRUE(synced.empty()) << "a client synchronises nothing";
}

TEST_F(NetFrameTest, ASilentHostTakesTheClientsPlayerOutAndNothingElseHappens) {
  openSession(1, 2);
  GameObject* me = player(1);
  me->setState(me, 1);
  const int64_t now = platformCalendarSeconds();
  struct Case {
    const char* name;
    int64_t deadline;
    bool silent;
  };
  // A deadline of 0 means the host was never heard from and does not count as silence, nor does a
  // deadline equal to the present second. The silent case has to come last, because it leaves the
  // player in state 0 and nothing puts it back.
  const Case cases[] = {{"never heard from", 0, false},
                        {"heard from until now", now, false},
                        {"silent past the deadline", now - 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ipx.silenceDeadline[0] = c.deadline;
    // A batch or packet left from the case before would be taken for this frame's, so the queue is
    // reset and the host's socket read empty.
    resetNetQueues();
    sentTo(0);
    // Gives the batch something to send, so that an empty socket afterwards means the flush was
    // skipped and not that there was nothing to flush.
    sendChatLine(1, "held in the batch");
    netFrame();
    EXPECT_EQ(me->state, c.silent ? 0u : 1u);
    EXPECT_EQ(keptPlayerStates.count == 0, c.silent) << "the player's state is not sent";
    EXPECT_EQ(sentTo(0).empty(), c.silent) << "nor is the batch flushed";
    keptPlayerStates.clear();
  }
}

TEST_F(NetFrameTest, TheHostTellsEveryoneOfAClientWhoFellSilent) {
  setText(184, "Player");
  // Player 1 keeps the default name and has colour 5, so the line names it by text 47 + 5,
  // "Violet". Player 2 has a name of its own, which is used instead of its colour.
  setText(47 + 5, "Violet");
  setText(219, "has left the game");
  standInResetPlayerNames();
  standInSetPlayerName(2, "Ragnhild");
  openSession(0, 4);
  stubPlayers[1].player.colour = 5;
  stubPlayers[2].player.colour = 2;
  for (int32_t p = 1; p < 4; p++) player(p)->setState(player(p), 1);
  const int64_t now = platformCalendarSeconds();
  struct Case {
    const char* name;
    int32_t player;
    int64_t deadline;
    bool joined;
    const char* line;  // null: nobody left
  };
  const Case cases[] = {
      {"a player who kept the default name", 1, now - 1, true, "Violet has left the game"},
      {"a named player", 2, now - 3, true, "Ragnhild has left the game"},
      {"one who is not in play", 3, now - 1, false, nullptr},
      {"one still heard from", 3, now + 2, true, nullptr},
      {"one never heard from", 3, 0, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTextLines();
    // With the other deadlines at 0, the case's player is the one client that can be found silent.
    for (int32_t p = 1; p < 4; p++) ipx.silenceDeadline[p] = 0;
    // For player 3 out of play the mask is 0x0F without bit 3, which is 0x07. Its deadline has
    // passed, yet no line is shown and its state stays 1.
    joinedMask = uint8_t(c.joined ? 0x0F : 0x0F & ~(1u << uint32_t(c.player)));
    ipx.silenceDeadline[c.player] = c.deadline;
    // Reads away the last frame's packet, so that exactly one is expected below.
    sentTo(1);
    netFrame();
    EXPECT_EQ(player(c.player)->state, c.line ? 0u : 1u);
    if (!c.line) {
      EXPECT_STREQ(statusLineText, "");
      continue;
    }
    EXPECT_STREQ(statusLineText, c.line);
    EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
    // The line goes to everyone, in the frame's packet.
    const std::vector<Bytes> packets = sentTo(1);
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<Bytes> messages = messagesOf(packets[0]);
    ASSERT_FALSE(messages.empty());
    // The payload is the duration, the word for -1, the text's length with its NUL, and the text:
    // "Violet has left the game" has 24 characters, so its length byte is 25.
    EXPECT_EQ(messages[0], netMessage(kNetTextLine, 255, 255, 0,
                                      joined({floatBytes(24.0f),
                                              wordBytes(0xFFFFFFFF),
                                              {uint8_t(std::strlen(c.line) + 1)},
                                              cText(c.line)})));
    // Back in play, so the next case starts with the same players as this one.
    player(c.player)->setState(player(c.player), 1);
  }
}

TEST_F(NetFrameTest, TheSynchronisationWalksTheCreaturesOnePerCall) {
  openSession(0, 2);
  // Every family gets the recorder, so a send from a group that should be empty would show up as
  // well.
  for (ObjectStateSender& send : netSenders.creatureState) send = recordSync;
  object(kPoolBirds, 3)->activity = 1;
  object(kPoolBirds, 7)->activity = 2;
  object(kPoolHuman, 0)->activity = 1;
  object(kPoolSoldier, 5)->activity = 1;
  object(kPoolTriceratops, 2)->activity = 1;
  object(kPoolBuildings, 0)->state = 1;  // not a group of the walk
  // Birds, humans and triceratops move on in the call of their last send,
  // the other groups one call later; an empty group takes a call.
  const std::vector<std::string> calls[] = {
      {"birds 3"}, {"birds 7"}, {"human 0"}, {"soldier 5"},     {},          {}, {}, {}, {},
      {},          {},          {},          {"triceratops 2"}, {"birds 3"},
  };
  // Calling syncNextObject directly leaves out netFrame's wait of five frames. Call 4 sends the
  // soldier and call 5 finds no more of them; calls 6 to 12 pass empty groups, call 13 sends the
  // triceratops and call 14 is back at the first bird.
  for (size_t i = 0; i < std::size(calls); i++) {
    SCOPED_TRACE(i + 1);
    synced.clear();
    syncNextObject();
    EXPECT_EQ(synced, calls[i]);
  }
}

TEST_F(NetFrameTest, EveryFifthFrameSynchronisesOneCreatureOnTheHostOnly) {
  openSession(0, 2);
  for (ObjectStateSender& send : netSenders.creatureState) send = recordSync;
  object(kPoolBirds, 3)->activity = 1;
  object(kPoolBirds, 7)->activity = 1;
  // Two active birds give the walk something to send at both turns, so the frames noted here show
  // the interval and not gaps in the walk.
  std::vector<size_t> at;
  for (size_t frame = 1; frame <= 12; frame++) {
    synced.clear();
    netFrame();
    if (!synced.empty()) at.push_back(frame);
  }
  EXPECT_EQ(at, (std::vector<size_t>{5, 10}));
  // A family not here yet sends nothing, and the walk moves on the same.
  resetNetSenders();
  resetNetFrameState();
  syncNextObject();
  // Bird 3 was the one whose turn it was, so the index now stands one past it, at 4, though
  // nothing was sent.
  EXPECT_EQ(netFrameState.syncIndex, 4);
}

TEST_F(NetFrameTest, TextLinesGoToTheirPlayerFromTheHost) {
  openSession(0, 3);
  struct Case {
    const char* name;
    int32_t player;
    bool sent;
    uint8_t dest, arg1;
    bool shownHere;
  };
  // Player -1 becomes 255 in both header bytes, while player 2 becomes the destination bit 1 << 2,
  // 0x04, with the plain number 2 in arg1. A line for the host itself is shown here and not sent.
  const Case cases[] = {
      {"to everyone", -1, true, 255, 255, true},
      {"to the host itself", 0, false, 0, 0, true},
      {"to player 2", 2, true, 0x04, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTextLines();
    sentTo(1);
    showTextLine(c.player, "Mind the gap", 12.0f, 7);
    // A call with no message sends the batch, which would otherwise wait for the end of a frame.
    queueNetMessage(nullptr, 0, 0);
    EXPECT_STREQ(statusLineText, c.shownHere ? "Mind the gap" : "");
    // Player 1's socket is read even for player 2's line: the packet reaches both machines, and
    // the destination byte says whom it is for.
    const std::vector<Bytes> packets = sentTo(1);
    ASSERT_EQ(packets.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    EXPECT_EQ(messagesOf(packets[0]),
              std::vector<Bytes>{netMessage(
                  kNetTextLine, c.dest, c.arg1, 0,
                  joined({floatBytes(12.0f), wordBytes(7), {13}, cText("Mind the gap")}))});
  }
  // A client sends no line, and shows only its own.
  reopenSession(1, 3);
  clearTextLines();
  showTextLine(2, "not mine", 12.0f, -1);
  queueNetMessage(nullptr, 0, 0);
  EXPECT_TRUE(sentTo(0).empty());
  EXPECT_STREQ(statusLineText, "");
  showTextLine(1, "mine", 12.0f, -1);
  EXPECT_STREQ(statusLineText, "mine");
}

TEST_F(NetFrameTest, ChatGoesToEveryoneButItsAuthorAndGameOverAtOnce) {
  openSession(1, 3);
  sendChatLine(1, "Hello- all");
  EXPECT_TRUE(sentTo(0).empty()) << "batched";
  queueNetMessage(nullptr, 0, 0);
  // The destination is 255 without the author's bit: player 1 is 1 << 1, so 0xFD. The two zero
  // bytes are the length word that ends the body, seen here because the body is compared whole and
  // not split by messagesOf.
  EXPECT_EQ(sentTo(0), std::vector<Bytes>{joined(
                           {netMessage(kNetChatLine, 0xFD, 1, 0, cText("Hello- all")), {0, 0}})});
  sendGameOver();
  // This packet is there without a flush, unlike the chat line.
  EXPECT_EQ(sentTo(0), std::vector<Bytes>{joined({netMessage(kNetGameOver, 255, 0, 0), {0, 0}})});
  EXPECT_EQ(sessionState, kSessionRunning) << "a client's session goes on";
  reopenSession(0, 2);
  sendGameOver();
  EXPECT_EQ(sentTo(1).size(), 1u);
  EXPECT_EQ(sessionState, kSessionGameOver) << "the host's is over";
}

TEST_F(NetFrameTest, ReceivedLinesAreBoundedByTheirMessage) {
  openSession(1, 2);
  struct Case {
    const char* name;
    Bytes payload;
    std::string shown;
  };
  // Lays out a text line's payload with a count n that need not match the text, so the cases can
  // make the two disagree.
  const auto line = [](uint8_t n, const Bytes& text) {
    return joined({floatBytes(24.0f), wordBytes(0xFFFFFFFF), {n}, text});
  };
  // The text shown ends at whichever comes first: the count, the end of the message, a NUL or 63
  // characters. The fields before the text take 4 + 4 + 1 = 9 bytes, so a payload of 8 is dropped.
  const Case cases[] = {
      {"a line", line(6, cText("Hoops")), "Hoops"},
      {"a count past the message", line(200, {'H', 'i'}), "Hi"},
      {"no NUL", line(3, {'O', 'k', '!', 'x', 'y'}), "Ok!"},
      {"a NUL inside", line(6, {'A', 0, 'B', 'C', 0}), "A"},
      {"cut to 63", line(71, cText(std::string(70, 'A'))), std::string(63, 'A')},
      {"no text", line(0, {}), ""},
      {"too short for its header", Bytes(8, 0), "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearTextLines();
    // Tells a dropped message, which leaves "before" standing, from an accepted line with no text,
    // which replaces it with an empty one.
    std::strcpy(statusLineText, "before");
    receiveFrom(0, netMessage(kNetTextLine, 255, 255, 0, c.payload));
    dispatchNetMessages(1);
    EXPECT_EQ(std::string(statusLineText), c.shown);
  }
  // Chat: cut to 51 and terminated, centred as 40 cells.
  const int32_t height = viewHeight;
  viewHeight = 200;
  clearTextLines();
  receiveFrom(0, netMessage(kNetChatLine, 255, 0, 0, Bytes(80, 'c')));
  dispatchNetMessages(1);
  EXPECT_EQ(std::string(centredLineText), std::string(51, 'c'));
  // Centring does not stop at the left edge: 51 characters on 40 cells of 4 give -44.
  EXPECT_EQ(chatX, (40 - 51) * 4);
  viewHeight = height;
}

TEST_F(NetFrameTest, CountersAreTakenAsSignedBytes) {
  openSession(1, 2);
  receiveFrom(0, netMessage(kNetCounters, 255, 0, 0, {130, 255}));
  dispatchNetMessages(1);
  // The byte 130 is read as 130 - 256 = -126, so a count above 127 does not arrive as it was sent.
  EXPECT_EQ(humansSaved, -126);
  EXPECT_EQ(humansLost, -1);
  // One byte where two are needed: the 9 must not be taken for the first counter.
  receiveFrom(0, netMessage(kNetCounters, 255, 0, 0, {9}));
  dispatchNetMessages(1);
  EXPECT_EQ(humansSaved, -126) << "a short payload is dropped";
}

TEST_F(NetFrameTest, AnActorMessageIsItsHeaderItsCommonFieldsAndItsBody) {
  openSession(0, 3);
  GameObject* bird = object(kPoolBirds, 3);
  KvTranslateMatrix(bird->frame, 65.0f, 2.0f, -1.0f, kKvCombineReplace);
  // The body is a temporary that is gone when this statement ends, while the batch is sent later,
  // so the call has to copy it. The destination 0xFFFD goes out as its low byte, 0xFD.
  sendObjectMessage(kNetBirdState, 0xFFFD, 3, 1, bird, 0x20, Bytes{7, 8, 9}.data(), 3);
  EXPECT_TRUE(sentTo(1).empty()) << "batched";
  queueNetMessage(nullptr, 0, 0);
  // (65, 2, -1) goes out wrapped as (1, 2, 63).
  EXPECT_EQ(messagesOf(sentTo(1).at(0)), std::vector<Bytes>{netMessage(kNetBirdState, 0xFD, 3, 1,
                                                                       joined({wordBytes(0x20),
                                                                               floatBytes(1.0f),
                                                                               floatBytes(2.0f),
                                                                               floatBytes(63.0f),
                                                                               {7, 8, 9}}))});
  // A body that does not fit behind the fields is not sent.
  const Bytes big(500, 1);
  // Mask 0x21 selects all the common fields, 57 or 58 bytes with the flag word, so header, fields
  // and the 500 bytes of body would come to more than 560. The message is dropped whole, not cut.
  sendObjectMessage(kNetBirdState, 0xFF, 3, 1, bird, 0x21, big.data(), big.size());
  queueNetMessage(nullptr, 0, 0);
  EXPECT_TRUE(sentTo(1).empty());
}

}  // namespace
