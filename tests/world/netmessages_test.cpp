// The message layer: the batch queue, the splitting of received packets and
// the dispatcher's gates, sender checks and unknown types.
#include <string>
#include <vector>

#include "tests/world/net_fixture.h"

namespace {

// The messages the recording handler saw: type, arg1, arg2, sender, the
// payload's length and the record it was about.
struct Handled {
  uint8_t type, arg1, arg2;
  int32_t sender;
  int32_t length;
  GameObject* object;
};
// Shared by all the dispatcher tests and filled by recordMessage during a dispatch; it has to be
// emptied before each packet, or the types of an earlier packet would be counted again.
std::vector<Handled> handled;
// Keeps the payload's length but not its bytes, so tests that go through it can check routing and
// arguments, not payload contents.
void recordMessage(const NetMessage& m) {
  handled.push_back({m.type, m.arg1, m.arg2, m.sender, m.length, m.object});
}

class QueueTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The host of two players, outside a running session (no windows).
    openSession(0, 2, kSessionIdle);
  }

  // Queues a message of length bytes, its bytes numbered, and returns it.
  Bytes queue(int32_t length, int32_t batch) {
    // The buffer is 8 bytes longer than the message, so the header bytes exist even for length 0,
    // 1 or -6. The filler 0xAB shows later whether the queue wrote to it.
    Bytes m(size_t(length > 0 ? length : 0) + 8, 0xAB);
    // Numbering starts at 6, behind the header: the length word in bytes 0 and 1, the recipients
    // in 2, the type in 3 and the two arguments in 4 and 5.
    for (int32_t i = 6; i < length; i++) m[size_t(i)] = uint8_t(i);
    if (length >= 6) {
      m[2] = kNetAllPlayers;
      m[3] = kNetTextLine;
    }
    // The queue writes the length word into the caller's buffer, which is why the buffer is
    // returned for checking.
    queueNetMessage(m.data(), length, batch);
    return m;
  }
};

// Each case puts some bytes into the packet, queues one more message and compares what stays with
// what was sent. With 450 held, 100 more would make 550, so the 450 go out and the 100 start a new
// packet; 400 and 107 make exactly 507 and stay. Unbatched, the 100 follow the 450 at once in a
// second packet.
TEST_F(QueueTest, BatchesIntoPacketsOf507Bytes) {
  struct Case {
    const char* name;
    int32_t held;  // queued batched before
    int32_t length;
    int32_t batch;
    bool sending;
    // The fill level of the packet after the call; a message that was dropped leaves it at held.
    int32_t usedAfter;
    std::vector<int32_t> flushed;  // packet lengths handed to the transport
  };
  const Case cases[] = {
      {"450 held and 100 more flushes the 450 first", 450, 100, 1, true, 100, {450}},
      {"a message that just fits stays", 400, 107, 1, true, 507, {}},
      {"507 fits an empty packet", 0, 507, 1, true, 507, {}},
      {"508 is dropped", 0, 508, 1, true, 0, {}},
      {"508 is dropped and the held stay", 100, 508, 0, true, 100, {}},
      {"unbatched flushes at once", 0, 30, 0, true, 0, {30}},
      {"unbatched takes the held with it", 450, 50, 0, true, 0, {500}},
      {"unbatched that does not fit goes in a packet of its own", 450, 100, 0, true, 0, {450, 100}},
      {"length 5 is below a header", 100, 5, 0, true, 100, {}},
      {"length 1 is below a header", 100, 1, 0, true, 100, {}},
      {"a negative length", 100, -6, 0, true, 100, {}},
      {"the flush's 0", 100, 0, 0, true, 0, {100}},
      {"the flush's 0 with nothing held", 0, 0, 0, true, 0, {}},
      {"the flush's 0 batched keeps the held", 100, 0, 1, true, 100, {}},
      {"nothing while sending is disabled", 100, 50, 0, false, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Discards what the case before left in the packet without sending it, so the cases do not
    // depend on their order.
    netQueues.used = 0;
    ipx.sendingEnabled = 1;
    // The held bytes are queued while sending is still enabled, because a disabled queue would
    // take nothing and the case would start empty.
    if (c.held) queue(c.held, 1);
    // Reading the sent packets also removes them, so the later read sees only what the message
    // under test caused.
    sentTo(1);
    ipx.sendingEnabled = c.sending ? 1 : 0;
    const Bytes m = queue(c.length, c.batch);
    ipx.sendingEnabled = 1;
    EXPECT_EQ(netQueues.used, c.usedAfter);
    std::vector<int32_t> flushed;
    for (const Bytes& body : sentTo(1)) {
      const auto n = int32_t(body.size());
      // Bodies below 506 bytes come with the transport's two zero bytes.
      flushed.push_back(n >= 508 ? n : n - 2);
    }
    EXPECT_EQ(flushed, c.flushed);
    // Just the accepted lengths, 6 to 507, get their length word; 508, the short ones and the
    // flush's 0 are left out of this check.
    if (c.length >= 6 && c.length < 508 && c.sending)
      EXPECT_EQ(getLittle16(m.data()), uint32_t(c.length)) << "the length word is written";
    // Had the queue written the length word before looking at the switch, the first byte would be
    // 50 instead of the filler.
    if (!c.sending) EXPECT_EQ(m[0], 0xAB) << "the message is not touched";
  }
}

// The zero word is the end mark that the reading side relies on: nextNetMessage takes a length of
// zero as the end of a packet. Two bytes must be free for it, so after 505 bytes it just fits (505
// + 2 = 507), while after 506 a single byte is left and nothing is written.
TEST_F(QueueTest, AZeroLengthWordFollowsThePacketWhileItHasRoom) {
  struct Case {
    int32_t length;
    bool zeroWord;
  };
  const Case cases[] = {{100, true}, {505, true}, {506, false}, {507, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Filled with a value other than zero, so that a zero found behind the message must have been
    // written by the queue.
    std::memset(netQueues.packet, 0xEE, sizeof netQueues.packet);
    netQueues.used = 0;
    queue(c.length, 1);
    if (c.zeroWord) {
      EXPECT_EQ(getLittle16(netQueues.packet + c.length), 0u);
    } else if (c.length < kNetPacketSize) {
      // At 506 the one free byte must keep its filler, since half a length word would be no use.
      // At 507 the packet is full and there is no byte to look at.
      EXPECT_EQ(netQueues.packet[c.length], 0xEE);
    }
  }
}

TEST_F(QueueTest, TheHostFlushesToEveryOtherPlayerAndAClientToTheHost) {
  // Two players: the other one gets the packet.
  queue(40, 0);
  ASSERT_EQ(sentTo(1).size(), 1u);
  // Alone, the host sends nothing.
  playerCount = 1;
  // With one player there is nobody to send to, but the packet must still be emptied, or the bytes
  // would stay and go out with a later flush.
  queue(40, 0);
  EXPECT_TRUE(sentTo(1).empty());
  EXPECT_EQ(netQueues.used, 0) << "the packet is emptied all the same";
}

class NextMessageTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // Player 1 of three, outside a running session.
    openSession(1, 3, kSessionIdle);
    ipxPump();
  }
};

// The recipients byte holds one bit per player, so player 1 answers to 0x02 and 255 reaches
// everyone, while 0x04 and 0x05 pass this machine by. A zero length moves on to the next packet
// within the same call. A bad length makes the call return nothing and gives up the rest of that
// packet, and the following call goes on with the next one.
TEST_F(NextMessageTest, SplitsPacketsIntoTheMessagesForThisPlayer) {
  const Bytes text = netMessage(kNetTextLine, 255, 0, 0, Bytes(20, 7));
  const Bytes over = netMessage(kNetGameOver, 255, 0, 0);
  // A bare length word without the rest of a header, for building messages whose claimed length is
  // wrong.
  auto word = [](uint32_t length) {
    Bytes b(2);
    putLittle16(b.data(), length);
    return b;
  };
  struct Packet {
    Bytes body;
    bool pad;
  };
  struct Case {
    const char* name;
    std::vector<Packet> packets;
    // Its size is also the number of calls made. A 0 in the middle marks a call that ended a bad
    // packet, not the end of the input.
    std::vector<int32_t> types;  // of each call's message, 0 for none
  };
  // In the overlong case, 60 bytes are claimed at offset 6 of a packet of 18. 0x8006 must be read
  // as a signed word, -32762. In the last case the 90 bytes claimed at offset 6 would fit into the
  // 332 bytes of the packet before, so the reader has to go by the length of the current packet
  // and not by what an earlier one left behind.
  const Case cases[] = {
      {"a first message for another player yields the second",
       {{joined({netMessage(kNetTextLine, 0x04, 2, 0), netMessage(kNetCounters, 0x02, 0, 0)}),
         true}},
       {kNetCounters, 0}},
      {"a message for everyone", {{over, true}}, {kNetGameOver, 0}},
      {"none for this player", {{netMessage(kNetGameOver, 0x05, 0, 0), true}}, {0}},
      {"a zero length takes the next packet",
       {{text, true}, {over, true}},
       {kNetTextLine, kNetGameOver, 0}},
      {"an empty packet is passed over", {{{}, false}, {over, true}}, {kNetGameOver, 0}},
      {"length 1 ends the packet",
       {{joined({word(1), Bytes(4, 0), over}), true}, {over, true}},
       {0, kNetGameOver, 0}},
      {"length 5 ends the packet", {{joined({word(5), Bytes(4, 0), over}), true}}, {0, 0}},
      {"a length beyond the packet ends it",
       {{joined({over, word(60), Bytes(10, 1)}), false}, {text, true}},
       {kNetGameOver, 0, kNetTextLine, 0}},
      {"a negative length ends the packet",
       {{joined({word(0x8006), Bytes(4, 0), over}), true}},
       {0, 0}},
      {"a packet shorter than the one before",
       {{joined({text, netMessage(kNetCounters, 255, 0, 0, Bytes(300, 9))}), true},
        // Its last message claims bytes the packet does not hold.
        {joined({over, word(90), Bytes{255, kNetCounters}}), false}},
       {kNetTextLine, kNetCounters, kNetGameOver, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetNetQueues();
    for (const Packet& p : c.packets) receiveFrom(0, p.body, p.pad);
    // The received packets have to be pumped in before nextNetMessage can find them.
    ipxPump();
    std::vector<int32_t> types;
    // One packet's size is enough for the longest message, since a message never spans two
    // packets.
    uint8_t out[kNetPacketSize];
    for (size_t call = 0; call < c.types.size(); call++)
      types.push_back(nextNetMessage(out) ? out[3] : 0);
    EXPECT_EQ(types, c.types);
    // Reads out whatever is left, so that a surplus message cannot turn up in the next case.
    while (nextNetMessage(out)) {
    }
  }
}

TEST_F(NextMessageTest, CopiesTheWholeMessageAndKnowsItsSender) {
  const Bytes text = netMessage(kNetTextLine, 255, 3, 4, Bytes(20, 7));
  receiveFrom(2, text);
  ipxPump();
  uint8_t out[kNetPacketSize];
  ASSERT_EQ(nextNetMessage(out), 1);
  EXPECT_EQ(Bytes(out, out + text.size()), text);
  // The header has no field for the sender; it is known from the packet, and the arguments 3 and 4
  // have no part in it.
  EXPECT_EQ(netQueues.packetSender, 2);
}

class DispatchTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    handled.clear();
  }

  // Routes every type to the recording handler.
  static void recordEveryType() {
    // Numbers that name no type are refused by setNetMessageHandler with 0, so the loop need not
    // skip the gaps between types.
    for (uint8_t t = 1; t <= kNetLastType; t++) setNetMessageHandler(t, recordMessage);
  }

  // Hands the packet from player p to the dispatcher; the types handled.
  std::vector<int32_t> dispatchFrom(int32_t p, const Bytes& body, int32_t* result = nullptr) {
    // Emptied on each call, so the types returned belong to this packet alone. No pump is needed
    // here, because the dispatch takes in the received packet itself.
    handled.clear();
    receiveFrom(p, body);
    const int32_t last = dispatchNetMessages(1);
    if (result) *result = last;
    std::vector<int32_t> types;
    for (const Handled& h : handled) types.push_back(h.type);
    return types;
  }
};

TEST_F(DispatchTest, GatesTakeATypeOnlyInItsSessionStates) {
  // This machine is a client and the packets come from the host, so the sender checks let these
  // types through and the session state alone decides.
  openSession(1, 2);
  recordEveryType();
  struct Case {
    uint8_t type;
    int32_t state;
    bool handled;
  };
  const Case cases[] = {
      {kNetBirdState, kSessionHostLobby, false},
      {kNetBirdState, kSessionStarting, true},
      {kNetBirdState, kSessionWaitingReady, true},
      {kNetBirdState, kSessionRunning, true},
      {kNetBirdState, kSessionGameOver, false},
      {kNetBuildingState, kSessionRunning, true},
      {kNetBuildingState, kSessionWaitingReady, false},
      {kNetBuildingState, kSessionStarting, false},
      {kNetTextLine, kSessionRunning, true},
      {kNetTextLine, kSessionIdle, false},
      {kNetJoinRequest, kSessionHostLobby, true},
      {kNetJoinRequest, kSessionRunning, true},
      {kNetJoinRequest, kSessionInLobby, false},
      {kNetJoinAccepted, kSessionJoining, true},
      {kNetJoinAccepted, kSessionRunning, false},
      {kNetAnnounce, kSessionIdle, true},
      {kNetAnnounce, kSessionGameOver, true},
      {kNetReady, kSessionWaitingReady, true},
      {kNetReady, kSessionRunning, false},
      {kNetPlayerName, kSessionInLobby, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " in state " + std::to_string(c.state));
    // Set directly, without the steps that normally lead to the state, so nothing but the gate
    // differs between the cases.
    sessionState = c.state;
    // The output is what tells two kinds of drop apart: a gated type is dropped silently, an
    // unknown one prints a line.
    testing::internal::CaptureStdout();
    const std::vector<int32_t> types = dispatchFrom(0, netMessage(c.type, 255, 0, 0, Bytes(8, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a gate drops without a line";
    EXPECT_EQ(types, c.handled ? std::vector<int32_t>{c.type} : std::vector<int32_t>{});
  }
}

TEST_F(DispatchTest, AnUnknownTypePrintsItsLineAndTheNextMessageIsHandled) {
  openSession(1, 2);
  recordEveryType();
  for (uint8_t type : {0, 5, 11, 15, 16, 20, 21, 22, 25, 49, 255}) {
    SCOPED_TRACE(int(type));
    testing::internal::CaptureStdout();
    // Starts at a value the dispatcher does not return, so the 0 or the type checked later must
    // come from the call.
    int32_t result = -1;
    const std::vector<int32_t> types = dispatchFrom(
        0, joined({netMessage(type, 255, 0, 0), netMessage(kNetCounters, 255, 0, 0, {1, 2})}),
        &result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: received unknown network message.\n");
    // The unknown message is stepped over by its length word; if the dispatcher gave up the packet
    // instead, the counters behind it would be lost.
    EXPECT_EQ(types, std::vector<int32_t>{kNetCounters});
    EXPECT_EQ(result, kNetCounters);
  }
}

TEST_F(DispatchTest, TheResultIsTheLastTypeHandled) {
  openSession(1, 2);
  recordEveryType();
  // Empties the slot of a type that is defined and passes its gate, which gives a message that is
  // dropped for want of a handler.
  setNetMessageHandler(kNetGameOver, nullptr);
  struct Case {
    const char* name;
    Bytes packet;
    int32_t result;
  };
  // Messages that reach no handler do not change the result: a text line followed by type 20 still
  // gives the text line, and 0 means that nothing was handled. The recipients byte 0x01 names
  // player 0, while this machine is player 1.
  const Case cases[] = {
      {"two handled",
       joined({netMessage(kNetTextLine, 255, 0, 0), netMessage(kNetCounters, 255, 0, 0)}),
       kNetCounters},
      {"an unknown type last",
       joined({netMessage(kNetTextLine, 255, 0, 0), netMessage(20, 255, 0, 0)}), kNetTextLine},
      {"an empty slot last",
       joined({netMessage(kNetCounters, 255, 0, 0), netMessage(kNetGameOver, 255, 0, 0)}),
       kNetCounters},
      {"only one for another player", netMessage(kNetTextLine, 0x01, 0, 0), 0},
      {"only a gated type", netMessage(kNetJoinAccepted, 255, 0, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    int32_t result = -1;
    dispatchFrom(0, c.packet, &result);
    // The case with the unknown type prints its line; the capture is ended here and its text
    // dropped, as another test checks it.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
  }
  EXPECT_EQ(dispatchNetMessages(1), 0) << "no message came";
}

TEST_F(DispatchTest, HandlersGetThePayloadTheArgumentsTheSenderAndTheRecord) {
  openSession(1, 3);
  recordEveryType();
  dispatchFrom(0, netMessage(kNetHumanState, 255, 44, 3, Bytes(9, 0)));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].arg1, 44);
  EXPECT_EQ(handled[0].arg2, 3);
  EXPECT_EQ(handled[0].sender, 0);
  // The six header bytes are not counted in the length a handler sees.
  EXPECT_EQ(handled[0].length, 9);
  // The type selects the pool and the first argument is the index in it, so 44 in a human message
  // is human 44.
  EXPECT_EQ(handled[0].object, object(kPoolHuman, 44));
  // A player's state names a player record.
  dispatchFrom(0, netMessage(kNetPlayerState, 255, 2, 0));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].object, player(2));
}

TEST_F(DispatchTest, AnActorMessageNamingNoRecordIsDropped) {
  openSession(1, 2);
  recordEveryType();
  // Index 23 is the last of 24 birds and shows that the limit is not one too low; 24 is the first
  // index that names no record.
  EXPECT_EQ(dispatchFrom(0, netMessage(kNetBirdState, 255, 23, 0)),
            std::vector<int32_t>{kNetBirdState});
  EXPECT_TRUE(dispatchFrom(0, netMessage(kNetBirdState, 255, 24, 0)).empty()) << "24 birds";
  EXPECT_TRUE(dispatchFrom(0, netMessage(kNetBossState, 255, 1, 0)).empty()) << "one boss";
  EXPECT_TRUE(dispatchFrom(0, netMessage(kNetPlayerState, 255, 8, 0)).empty()) << "8 players";
  ObjectPool& yetis = objectPools[kPoolYeti];
  // The pool table is shared with other tests, so the entry is copied before it is registered as
  // empty and put back at the end. The check between them is an EXPECT, which carries on after a
  // failure and so still reaches the restoring line.
  const ObjectPool kept = yetis;
  registerObjectPool(&yetis, nullptr, 0, 0, nullptr);
  EXPECT_TRUE(dispatchFrom(0, netMessage(kNetYetiState, 255, 0, 0)).empty()) << "no yetis here";
  yetis = kept;
}

TEST_F(DispatchTest, SendersMaySendOnlyWhatTheirRoleAllows) {
  struct Case {
    const char* name;
    int32_t me;      // 0: this machine hosts
    int32_t sender;  // player index of the sending machine
    uint8_t type, arg1, arg2;
    bool handled;
  };
  // From another client, a client takes player states and bolts but no birds or lines. The host
  // compares the message with its sender: chat from player 1 passes with author 1 and is dropped
  // with author 2. For a human message the second argument decides, since a client may send the
  // call and nothing else of that type.
  const Case cases[] = {
      {"a client takes a bird from the host", 1, 0, kNetBirdState, 0, 0, true},
      {"a client takes no bird from another client", 1, 2, kNetBirdState, 0, 0, false},
      {"a client takes a line from the host", 1, 0, kNetTextLine, 1, 0, true},
      {"a client takes no line from another client", 1, 2, kNetTextLine, 1, 0, false},
      {"a client takes a player's state from anyone", 1, 2, kNetPlayerState, 2, 0, true},
      {"a client takes a bolt from anyone", 1, 2, kNetBoltState, 100, 0, true},
      {"the host takes no line from a client", 0, 1, kNetTextLine, 0, 0, false},
      {"the host takes no game over from a client", 0, 1, kNetGameOver, 0, 0, false},
      {"the host takes no counters from a client", 0, 1, kNetCounters, 0, 0, false},
      {"the host takes no object update from a client", 0, 1, kNetObjectUpdate, 0, 0, false},
      {"the host takes no clock word", 0, 1, kNetClockWord, 0, 0, false},
      {"the host takes no creature from a client", 0, 1, kNetYetiState, 0, 0, false},
      {"the host takes no triceratops from a client", 0, 1, kNetTriceratopsState, 0, 0, false},
      {"the host takes no boss from a client", 0, 2, kNetBossState, 0, 0, false},
      {"the host takes no building from a client", 0, 2, kNetBuildingState, 0, 0, false},
      {"the host takes a client's own player", 0, 1, kNetPlayerState, 1, 0, true},
      {"the host takes a client's new bolt", 0, 2, kNetBoltState, 102, 2, true},
      {"the host takes a client's call", 0, 1, kNetHumanState, 7, kNetHumanCallSubKind, true},
      {"the host takes no other human message from a client", 0, 1, kNetHumanState, 7, 2, false},
      {"the host takes a client's chat as its own", 0, 1, kNetChatLine, 1, 0, true},
      {"the host takes no chat in another's name", 0, 1, kNetChatLine, 2, 0, false},
      {"a client takes chat relayed by the host", 1, 0, kNetChatLine, 2, 0, true},
      {"the host takes a player's name from a client", 0, 2, kNetPlayerName, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The role changes from case to case, so the session is opened anew and the recording handlers
    // are set again each time. Three players are needed for a client to hear from another client.
    reopenSession(c.me, 3);
    recordEveryType();
    const std::vector<int32_t> types =
        dispatchFrom(c.sender, netMessage(c.type, 255, c.arg1, c.arg2, Bytes(4, 0)));
    EXPECT_EQ(types, c.handled ? std::vector<int32_t>{c.type} : std::vector<int32_t>{});
  }
}

TEST_F(DispatchTest, TheClockWordAndEveryFamilySlotStartEmpty) {
  openSession(1, 2);
  testing::internal::CaptureStdout();
  int32_t result = -1;
  // No handler has been set in this test, so the four messages meet the slots as they are after
  // opening a session.
  dispatchFrom(0,
               joined({netMessage(kNetClockWord, 255, 0, 0, wordBytes(0xFFFFFFFF)),
                       netMessage(kNetBirdState, 255, 0, 0), netMessage(kNetPlayerName, 255, 0, 0),
                       netMessage(kNetJoinAccepted, 255, 0, 0)}),
               &result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "empty slots drop like gates";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gameClock, 100.0) << "the clock word is not taken";
  // Returns 0 for a number without a defined type and 1 when the handler was taken.
  EXPECT_EQ(setNetMessageHandler(20, recordMessage), 0) << "type 20 is not defined";
  EXPECT_EQ(setNetMessageHandler(49, recordMessage), 0);
  EXPECT_EQ(setNetMessageHandler(kNetBirdState, recordMessage), 1);
}

}  // namespace
