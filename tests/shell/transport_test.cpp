// The transport between machines: each scenario is a script per machine, run
// on the headless hub (two and three machines) and over UDP on loopback
// between two processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/system.h"
#include "shell/transport.h"
#include "tests/shell/transport_net.h"

namespace {

std::string name(const std::string& base, int n) { return base + std::to_string(n); }

// Sends one sequenced text: the datagrams it cost and the milliseconds it took.
std::pair<uint32_t, int64_t> sendText(Net& net, uint32_t mask, const std::string& text) {
  Bytes b = bytesOf(text);
  uint32_t before = ipx.packetsSent;
  int64_t start = net.nowMs();
  EXPECT_EQ(ipxSendSequenced(mask, b.data(), int32_t(b.size())), 1) << text;
  return {ipx.packetsSent - before, net.nowMs() - start};
}

// The longest a wait of 3 s may take as measured: a little more over UDP,
// where the machine may be busy with other work.
int64_t atMost(const Net& net) { return net.overUdp() ? 3500 : 3050; }

void sendControl(uint32_t mask, uint8_t kind, const Bytes& body = {}) {
  EXPECT_EQ(ipxSend(mask, body.data(), int32_t(body.size()), ipx.sendCounter, kind), 1);
}

// ---------------------------------------------------------------------------
// Scenarios
// ---------------------------------------------------------------------------

// The host's window barrier: 1..7 go out at once, 15 waits until every client
// confirmed 15, and a silent client holds a window end 3 s at most. The last
// client acknowledges late, during the barrier, and the sync request holds it
// until the release.
std::vector<Script> hostBarrier(int machines) {
  std::vector<Script> scripts;
  scripts.push_back([](Net& net, int me) {
    joinSession(net, me);
    for (int c = 1; c < net.machines(); c++) ASSERT_TRUE(net.waitFor(name("ready", c)));
    uint32_t clients = othersMask(net, me);
    auto perPacket = uint32_t(net.machines() - 1);
    for (int s = 1; s <= 7; s++) EXPECT_EQ(sendText(net, clients, name("h", s)).first, perPacket);
    EXPECT_EQ(ipx.threshold, 15u);
    net.signal("sent7");
    for (int c = 1; c < net.machines() - 1; c++) ASSERT_TRUE(net.waitFor(name("acked", c)));
    for (int s = 8; s <= 14; s++) EXPECT_EQ(sendText(net, clients, name("h", s)).first, perPacket);
    net.signal("sent14");
    auto [sent, ms] = sendText(net, clients, "h15");
    // The packet, then a sync request and a release to every client.
    EXPECT_EQ(sent, 3 * perPacket);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(ipx.threshold, 23u);
    EXPECT_GE(countLines(me, kIpxWaitHostBarrier), 1);
    // Every client is silent from now on.
    int64_t longest = 0;
    for (int s = 16; s <= 31; s++)
      longest = std::max(longest, sendText(net, clients, name("h", s)).second);
    EXPECT_GE(longest, 1900);
    EXPECT_LE(longest, atMost(net));
    net.signal("done");
  });
  for (int c = 1; c < machines; c++)
    scripts.push_back([](Net& net, int me) {
      joinSession(net, me);
      net.signal(name("ready", me));
      ASSERT_TRUE(net.waitFor("sent7"));
      if (me < net.machines() - 1) {
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[0] >= 7; }));
        EXPECT_EQ(deliverAll(), texts("h", 1, 7));
        net.signal(name("acked", me));
      } else {
        ASSERT_TRUE(net.waitFor("sent14"));
        idle(net, 300);
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[0] >= 15; }));
        // The sync request that came with 15 was answered by the release.
        EXPECT_EQ(countLines(me, kIpxWaitRelease), 1);
        EXPECT_EQ(ipx.releasePending, 0);
        EXPECT_EQ(deliverAll(), texts("h", 1, 15));
      }
      EXPECT_TRUE(net.waitFor("done"));
    });
  return scripts;
}

// The client's barrier: window 4, the host's acknowledgement of every 4th
// packet carries its number + 4.
std::vector<Script> clientBarrier() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        net.signal("ready0");
        ASSERT_TRUE(net.waitFor("c3"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[1] >= 3; }));
        EXPECT_EQ(deliverAll(), texts("c", 1, 3));
        net.signal("acked3");
        ASSERT_TRUE(net.waitFor("c10"));
        idle(net, 300);
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[1] >= 11; }));
        EXPECT_TRUE(net.waitFor("done"));
      },
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("ready0"));
        for (int s = 1; s <= 3; s++) EXPECT_EQ(sendText(net, 1, name("c", s)).first, 1u);
        EXPECT_EQ(ipx.threshold, 7u);
        net.signal("c3");
        ASSERT_TRUE(net.waitFor("acked3"));
        int64_t longest = 0;
        for (int s = 4; s <= 7; s++)
          longest = std::max(longest, sendText(net, 1, name("c", s)).second);
        // The acknowledgement of 3 confirmed 7: the wait at 7 ends with its
        // first pump (the line is up for that pump only).
        EXPECT_LT(longest, 250);
        int lines = countLines(me, kIpxWaitClientBarrier);
        for (int s = 8; s <= 10; s++) sendText(net, 1, name("c", s));
        net.signal("c10");
        int64_t ms = sendText(net, 1, "c11").second;
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 2000);
        EXPECT_EQ(countLines(me, kIpxWaitClientBarrier), lines + 1);
        longest = 0;
        for (int s = 12; s <= 19; s++)
          longest = std::max(longest, sendText(net, 1, name("c", s)).second);
        EXPECT_GE(longest, 1900);
        EXPECT_LE(longest, atMost(net));
        net.signal("done");
      },
  };
}

// Sync requests: the release ends the wait; without one the wait gives up
// after 3 s and the late release is swallowed.
std::vector<Script> releaseWait() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("ready1"));
        sendControl(2, kIpxSyncRequest);
        net.signal("request1");
        idle(net, 300);
        sendControl(2, kIpxSyncRelease);
        ASSERT_TRUE(net.waitFor("ready2"));
        sendControl(2, kIpxSyncRequest);
        net.signal("request2");
        ASSERT_TRUE(net.waitFor("gave up"));
        sendControl(2, kIpxSyncRelease);
        net.signal("late");
        EXPECT_TRUE(net.waitFor("done"));
      },
      [](Net& net, int me) {
        joinSession(net, me);
        net.signal("ready1");
        ASSERT_TRUE(net.waitFor("request1"));
        int64_t start = net.nowMs();
        ASSERT_TRUE(pumpUntil(net, [&] { return countLines(me, kIpxWaitRelease) == 1; }));
        int64_t ms = net.nowMs() - start;
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 2000);
        EXPECT_EQ(ipx.releasePending, 0);
        EXPECT_EQ(ipxCountUsedSlots(), 0);
        net.signal("ready2");
        ASSERT_TRUE(net.waitFor("request2"));
        start = net.nowMs();
        ASSERT_TRUE(pumpUntil(net, [&] { return countLines(me, kIpxWaitRelease) == 2; }));
        ms = net.nowMs() - start;
        EXPECT_GE(ms, 1900);
        EXPECT_LE(ms, atMost(net));
        EXPECT_EQ(ipx.releasePending, 1);
        net.signal("gave up");
        ASSERT_TRUE(net.waitFor("late"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.releasePending == 0; }));
        EXPECT_EQ(ipxCountUsedSlots(), 0);
        EXPECT_EQ(countLines(me, kIpxWaitRelease), 2);
        net.signal("done");
      },
  };
}

// 48 slots in use end both waits at once: the host's barrier with a client's
// undelivered packets queued, and a client's release wait with the host's.
std::vector<Script> slotLimit() {
  // Sends 48 packets in four rounds, each pumped by the receiver before the
  // next, so that no socket buffer overflows; the sender paces nothing.
  auto flood = [](Net& net, uint32_t mask, const std::string& tag) {
    int32_t state = sessionState;
    sessionState = kSessionHostLobby;
    for (int round = 0; round < 4; round++) {
      for (int i = 0; i < 12; i++) sendText(net, mask, name("p", round * 12 + i + 1));
      net.signal(name(tag, round));
      ASSERT_TRUE(net.waitFor(name(tag + " pumped", round)));
    }
    sessionState = state;
  };
  auto take = [](Net& net, const std::string& tag) {
    for (int round = 0; round < 4; round++) {
      ASSERT_TRUE(net.waitFor(name(tag, round)));
      int want = (round + 1) * 12;
      ASSERT_TRUE(pumpUntil(net, [&] { return ipxCountUsedSlots() >= want; }));
      net.signal(name(tag + " pumped", round));
    }
    EXPECT_EQ(ipxCountUsedSlots(), 48);
  };
  return {
      [=](Net& net, int me) {
        joinSession(net, me);
        take(net, "client flood");
        for (int s = 1; s <= 14; s++) sendText(net, 2, name("h", s));
        auto [sent, ms] = sendText(net, 2, "h15");
        EXPECT_EQ(sent, 3u);  // no acknowledgement came, yet the wait ended at once
        EXPECT_LT(ms, 250);
        EXPECT_EQ(deliverAll(), texts("p", 1, 48));
        net.signal("h15");
        ASSERT_TRUE(net.waitFor("drained"));
        flood(net, 2, "host flood");
        sendControl(2, kIpxSyncRequest);
        net.signal("request");
        ASSERT_TRUE(net.waitFor("stopped"));
        sendControl(2, kIpxSyncRelease);
        net.signal("late");
        EXPECT_TRUE(net.waitFor("done"));
      },
      [=](Net& net, int me) {
        joinSession(net, me);
        flood(net, 1, "client flood");
        // The host's packets 1..15, its acknowledgements, request and release.
        ASSERT_TRUE(net.waitFor("h15"));
        idle(net, 50);
        ipxFlush();
        net.signal("drained");
        take(net, "host flood");
        ASSERT_TRUE(net.waitFor("request"));
        int64_t start = net.nowMs();
        ASSERT_TRUE(pumpUntil(net, [&] { return countLines(me, kIpxWaitRelease) == 1; }));
        EXPECT_LT(net.nowMs() - start, 250);
        EXPECT_EQ(ipx.releasePending, 1);
        EXPECT_EQ(deliverAll(), texts("p", 1, 48));
        net.signal("stopped");
        ASSERT_TRUE(net.waitFor("late"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.releasePending == 0; }));
        EXPECT_EQ(ipxCountUsedSlots(), 0);
        net.signal("done");
      },
  };
}

// Delivery order: a repeat is delivered once; two senders merge by number;
// an old packet that comes late neither revives a repeat nor holds newer
// packets back. The second sender is a raw socket standing for player 2.
std::vector<Script> delivery() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        playerCount = 3;
        ipx.addresses[2] = net.spare(0);
        joinedMask = 7;
        DatagramSocket* other = datagramOpen(net.spare(0).ip, net.spare(0).port);
        ASSERT_NE(other, nullptr);
        net.signal("ready0");
        ASSERT_TRUE(net.waitFor("a1 twice"));
        idle(net, 50);
        ipxPump();
        EXPECT_EQ(deliverAll(), std::vector<std::string>{"a1"});
        net.signal("next");
        ASSERT_TRUE(net.waitFor("a2-a4"));
        for (uint32_t s = 1; s <= 5; s++) {
          Bytes d = datagram(s, kIpxOrdinary, bytesOf(name("b", int(s))));
          EXPECT_TRUE(datagramSend(other, net.address(me), d.data(), uint32_t(d.size())));
        }
        idle(net, 50);
        ipxPump();
        EXPECT_EQ(deliverAll(),
                  (std::vector<std::string>{"b1", "a2", "b2", "a3", "b3", "a4", "b4", "b5"}));
        net.signal("merged");
        ASSERT_TRUE(net.waitFor("old2"));
        idle(net, 50);
        ipxPump();
        EXPECT_TRUE(deliverAll().empty());
        EXPECT_EQ(ipx.lastSequence[1], 4u);
        net.signal("seen old");
        ASSERT_TRUE(net.waitFor("dup4 a5"));
        idle(net, 50);
        ipxPump();
        EXPECT_EQ(deliverAll(), std::vector<std::string>{"a5"});
        EXPECT_EQ(ipx.lastSequence[1], 5u);
        net.signal("next2");
        ASSERT_TRUE(net.waitFor("a6"));
        idle(net, 50);
        ipxPump();  // a6 is queued, not yet delivered
        net.signal("got a6");
        ASSERT_TRUE(net.waitFor("old3"));
        idle(net, 50);
        ipxPump();
        EXPECT_EQ(deliverAll(), std::vector<std::string>{"a6"});
        datagramClose(other);
        net.signal("done");
      },
      [](Net& net, int me) {
        joinSession(net, me);
        NetAddress host = ipx.addresses[0];
        ASSERT_TRUE(net.waitFor("ready0"));
        sendText(net, 1, "a1");
        Bytes a1 = bytesOf("a1");
        EXPECT_EQ(ipxSend(1, a1.data(), 2, ipx.sendCounter, kIpxOrdinary), 1);
        net.signal("a1 twice");
        ASSERT_TRUE(net.waitFor("next"));
        for (int s = 2; s <= 4; s++) sendText(net, 1, name("a", s));
        net.signal("a2-a4");
        ASSERT_TRUE(net.waitFor("merged"));
        EXPECT_TRUE(sendRaw(host, datagram(2, kIpxOrdinary, bytesOf("old2"))));
        net.signal("old2");
        ASSERT_TRUE(net.waitFor("seen old"));
        EXPECT_TRUE(sendRaw(host, datagram(4, kIpxOrdinary, bytesOf("dup4"))));
        sendText(net, 1, "a5");
        net.signal("dup4 a5");
        ASSERT_TRUE(net.waitFor("next2"));
        sendText(net, 1, "a6");
        net.signal("a6");
        ASSERT_TRUE(net.waitFor("got a6"));
        EXPECT_TRUE(sendRaw(host, datagram(3, kIpxOrdinary, bytesOf("old3"))));
        net.signal("old3");
        EXPECT_TRUE(net.waitFor("done"));
      },
  };
}

// Two clients' packets merge at the host in order of their numbers.
std::vector<Script> twoSenders() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        net.signal("ready0");
        ASSERT_TRUE(net.waitFor("b"));
        ipxPump();
        EXPECT_EQ(deliverAll(), (std::vector<std::string>{"a1", "b1", "a2", "b2", "b3", "b4"}));
      },
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("ready0"));
        for (int s = 1; s <= 2; s++) sendText(net, 1, name("a", s));
        net.signal("a");
      },
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("a"));
        for (int s = 1; s <= 4; s++) sendText(net, 1, name("b", s));
        net.signal("b");
      },
  };
}

// Datagrams of 0 to 4 bytes and of kinds nobody handles, from a member and
// from a stranger.
std::vector<Bytes> junk() {
  std::vector<Bytes> all;
  for (int copy = 0; copy < 4; copy++)
    for (size_t length = 0; length <= 4; length++) all.push_back(Bytes(length, uint8_t(copy + 1)));
  uint32_t s = 100;
  for (uint8_t kind : {0, 3, 4, 7, 9, 64, 128, 255})
    for (int copy = 0; copy < 4; copy++) all.push_back(datagram(s++, kind, bytesOf("junk")));
  return all;
}

// Malformed datagrams, unknown kinds and control packets from outside the
// table never take the slots for good, in a running session and in a lobby.
std::vector<Script> malformed() {
  constexpr int32_t states[] = {kSessionRunning, kSessionHostLobby};
  return {
      [=](Net& net, int me) {
        joinSession(net, me);
        DatagramSocket* stranger = datagramOpen(net.spare(0).ip, net.spare(0).port);
        ASSERT_NE(stranger, nullptr);
        std::vector<Bytes> foreign = junk();
        uint32_t s = 1;
        for (uint8_t kind : {kIpxAcknowledge, kIpxSyncRequest, kIpxSyncRelease})
          for (int copy = 0; copy < 10; copy++)
            foreign.push_back(datagram(s++, kind, kind == kIpxAcknowledge ? confirm(99) : Bytes{}));
        net.signal("ready0");
        for (int32_t state : states) {
          sessionState = state;
          std::vector<Bytes> mine = foreign;
          if (state == kSessionRunning)  // outside a session packets of strangers are lobby talk
            for (int copy = 0; copy < 10; copy++)
              mine.push_back(datagram(s++, kIpxOrdinary, bytesOf("x")));
          for (size_t i = 0; i < mine.size(); i++) {
            EXPECT_TRUE(
                datagramSend(stranger, net.address(me), mine[i].data(), uint32_t(mine[i].size())));
            if (i % 12 == 11) {
              idle(net, 10);
              ipxPump();
            }
          }
          for (int round = 0; round < 4; round++) {
            ASSERT_TRUE(net.waitFor(name(name("junk", state) + " ", round)));
            idle(net, 20);
            ipxPump();
            EXPECT_EQ(ipxCountUsedSlots(), 0) << state << " " << round;
            net.signal(name(name("pumped", state) + " ", round));
          }
          ASSERT_TRUE(net.waitFor(name("legit", state)));
          ASSERT_TRUE(pumpUntil(net, [] { return ipxCountUsedSlots() > 0; }));
          EXPECT_EQ(deliverAll(), std::vector<std::string>{name("ok", state)});
          EXPECT_EQ(ipx.packetsLost, 0u);
        }
        EXPECT_EQ(countLines(me, kIpxWaitRelease), 0);
        datagramClose(stranger);
      },
      [=](Net& net, int me) {
        joinSession(net, me);
        NetAddress host = ipx.addresses[0];
        std::vector<Bytes> mine = junk();
        ASSERT_TRUE(net.waitFor("ready0"));
        for (int32_t state : states) {
          sessionState = state;
          for (int round = 0; round < 4; round++) {
            for (size_t i = size_t(round) * mine.size() / 4;
                 i < size_t(round + 1) * mine.size() / 4; i++)
              EXPECT_TRUE(sendRaw(host, mine[i]));
            net.signal(name(name("junk", state) + " ", round));
            ASSERT_TRUE(net.waitFor(name(name("pumped", state) + " ", round)));
          }
          sendText(net, 1, name("ok", state));
          net.signal(name("legit", state));
        }
      },
  };
}

// A second open with the other role: its windows, a fresh sequence history,
// and the acknowledgement's bytes (the acknowledger's send counter as the
// number, the confirmed number as the body).
std::vector<Script> reopen() {
  return {
      [](Net& net, int me) {
        joinSession(net, me, 0);
        EXPECT_EQ(isHost, 1);
        ASSERT_TRUE(net.waitFor("open1"));
        for (int s = 1; s <= 3; s++) sendText(net, 2, name("x", s));
        EXPECT_EQ(ipx.threshold, 0u);  // a host's first window ends at 7
        net.signal("x3");
        ASSERT_TRUE(net.waitFor("got x"));
        joinSession(net, me, 1);
        EXPECT_EQ(isHost, 0);
        EXPECT_EQ(ipx.sendCounter, 0u);
        net.signal("reopen0");
        ASSERT_TRUE(net.waitFor("reopen1"));
        for (int s = 1; s <= 3; s++) sendText(net, 1, name("y", s));
        EXPECT_EQ(ipx.threshold, 7u);  // a client's window of 4
        net.signal("y3");
        EXPECT_EQ(receiveRaw(net, ipx.socket), datagram(1, kIpxOrdinary, bytesOf("z1")));
        EXPECT_EQ(receiveRaw(net, ipx.socket), datagram(1, kIpxAcknowledge, confirm(7)));
        net.signal("done");
      },
      [](Net& net, int me) {
        joinSession(net, me, 0);
        EXPECT_EQ(isHost, 0);
        net.signal("open1");
        ASSERT_TRUE(net.waitFor("x3"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[0] >= 3; }));
        EXPECT_EQ(deliverAll(), texts("x", 1, 3));
        net.signal("got x");
        ASSERT_TRUE(net.waitFor("reopen0"));
        joinSession(net, me, 1);
        EXPECT_EQ(isHost, 1);
        EXPECT_EQ(ipx.lastSequence[0], 0u);
        net.signal("reopen1");
        sendText(net, 2, "z1");
        ASSERT_TRUE(net.waitFor("y3"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[1] >= 3; }));
        EXPECT_EQ(deliverAll(), texts("y", 1, 3));
        EXPECT_TRUE(net.waitFor("done"));
      },
  };
}

// Acknowledgements at the host: the one that confirms the threshold counts
// and goes; one of a later window counts once and stays queued for that
// window; one below the threshold only goes; one above the send counter plus
// the window confirms nothing that was sent and goes at once.
std::vector<Script> acknowledgements() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("ready1"));
        for (int s = 1; s <= 7; s++) sendText(net, 2, name("h", s));
        net.signal("h7");
        ASSERT_TRUE(net.waitFor("acked"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.acknowledgements == 1; }));
        EXPECT_EQ(deliverAll(), texts("c", 1, 2));
        EXPECT_EQ(ipxCountUsedSlots(), 0);
        net.signal("counted");
        ASSERT_TRUE(net.waitFor("more"));
        // Nothing is pumped until the barrier at 15: the send counter is 15
        // when the acknowledgements are looked at, so 23 is one that could
        // be true and 24 is not.
        idle(net, 20);
        for (int s = 8; s <= 14; s++) sendText(net, 2, name("h", s));
        auto [sent, ms] = sendText(net, 2, "h15");
        EXPECT_EQ(sent, 1u);  // already acknowledged: no sync request
        EXPECT_EQ(ipx.threshold, 23u);
        EXPECT_EQ(ipxCountUsedSlots(), 1);  // the confirmation of 23
        ipxPump();
        EXPECT_EQ(ipx.acknowledgements, 1);  // the queued one counts for this window
        EXPECT_EQ(ipxCountUsedSlots(), 0);
        net.signal("done");
      },
      [](Net& net, int me) {
        joinSession(net, me);
        for (int s = 1; s <= 2; s++) sendText(net, 1, name("c", s));
        net.signal("ready1");
        ASSERT_TRUE(net.waitFor("h7"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipx.lastSequence[0] >= 7; }));
        net.signal("acked");
        ASSERT_TRUE(net.waitFor("counted"));
        sendControl(1, kIpxAcknowledge, confirm(23));
        sendControl(1, kIpxAcknowledge, confirm(9));
        sendControl(1, kIpxAcknowledge, confirm(24));
        net.signal("more");
        EXPECT_TRUE(net.waitFor("done"));
      },
  };
}

// While sending is disabled nothing goes out, window ends included.
std::vector<Script> disabled() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("ready1"));
        ipx.sendingEnabled = 0;
        for (int s = 1; s <= 20; s++) EXPECT_EQ(sendText(net, 2, name("q", s)).first, 0u);
        EXPECT_EQ(ipx.sendCounter, 20u);
        Bytes b = bytesOf("all");
        EXPECT_EQ(ipxBroadcast(b.data(), 3), 1);
        sendControl(2, kIpxSyncRequest);
        EXPECT_EQ(ipx.packetsSent, 0u);
        net.signal("quiet");
        ASSERT_TRUE(net.waitFor("checked"));
        ipx.sendingEnabled = 1;
        sendText(net, 2, "on");
        net.signal("on");
        EXPECT_TRUE(net.waitFor("done"));
      },
      [](Net& net, int me) {
        joinSession(net, me);
        net.signal("ready1");
        ASSERT_TRUE(net.waitFor("quiet"));
        idle(net, 100);
        ipxPump();
        EXPECT_EQ(ipxCountUsedSlots(), 0);
        EXPECT_EQ(countLines(me, kIpxWaitRelease), 0);
        net.signal("checked");
        ASSERT_TRUE(net.waitFor("on"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipxCountUsedSlots() > 0; }));
        EXPECT_EQ(deliverAll(), std::vector<std::string>{"on"});
        net.signal("done");
      },
  };
}

Bytes pattern(size_t length) {
  Bytes b(length);
  for (size_t i = 0; i < length; i++) b[i] = uint8_t(i * 7 + length + 1);
  return b;
}

// What goes on the wire, read by a raw socket: number, kind, body and the two
// zero bytes for bodies below 506; bodies above 507 are refused; mask 0 goes
// to the sender of the last delivered packet, bit 8 to everyone.
std::vector<Script> layout() {
  return {
      [](Net& net, int me) {
        joinSession(net, me);
        ASSERT_TRUE(net.waitFor("ready1"));
        sendText(net, 2, "hi");
        net.signal("ready0");
        ASSERT_TRUE(net.waitFor("sent"));
        uint32_t s = 1;
        for (size_t length : {0, 1, 10, 505}) {
          Bytes d = receiveRaw(net, ipx.socket);
          EXPECT_EQ(d.size(), 5 + length + 2);
          EXPECT_EQ(d, datagram(s++, kIpxOrdinary, pattern(length), true)) << length;
        }
        for (size_t length : {506, 507}) {
          Bytes d = receiveRaw(net, ipx.socket);
          EXPECT_EQ(d.size(), 5 + length);
          EXPECT_EQ(d, datagram(s++, kIpxOrdinary, pattern(length), false)) << length;
        }
        // The broadcast and the reply, in either order (over UDP a broadcast
        // comes in on a socket of its own).
        const Bytes all = {7, 0, 0, 0, 1, 'a', 'l', 'l', 0, 0};
        const Bytes reply = {0x78, 0x56, 0x34, 0x12, 8, 'r', 'e', 0, 0};
        Bytes first = receiveRaw(net, ipx.socket), second = receiveRaw(net, ipx.socket);
        EXPECT_TRUE((first == all && second == reply) || (first == reply && second == all));
        net.signal("done");
      },
      [](Net& net, int me) {
        joinSession(net, me);
        sessionState = kSessionInLobby;  // no windows
        net.signal("ready1");
        ASSERT_TRUE(net.waitFor("ready0"));
        ASSERT_TRUE(pumpUntil(net, [] { return ipxCountUsedSlots() > 0; }));
        EXPECT_EQ(deliverAll(), std::vector<std::string>{"hi"});
        for (size_t length : {0, 1, 10, 505, 506, 507}) {
          Bytes b = pattern(length);
          EXPECT_EQ(ipxSendSequenced(1, b.data(), int32_t(length)), 1);
        }
        Bytes big = pattern(508);
        EXPECT_EQ(ipxSendSequenced(1, big.data(), 508), 0);
        EXPECT_EQ(ipxSend(1, big.data(), 508, 9, kIpxOrdinary), 0);
        EXPECT_EQ(ipx.sendCounter, 6u);
        Bytes all = bytesOf("all");
        EXPECT_EQ(ipxBroadcast(all.data(), 3), 1);
        Bytes re = bytesOf("re");
        EXPECT_EQ(ipxSend(0, re.data(), 2, 0x12345678u, kIpxOrdinary8), 1);
        net.signal("sent");
        EXPECT_TRUE(net.waitFor("done"));
      },
  };
}

// ---------------------------------------------------------------------------
// Each scenario on the hub and over UDP
// ---------------------------------------------------------------------------

ON_HUB_AND_UDP(HostBarrier, hostBarrier(2))
ON_HUB_AND_UDP(ClientBarrier, clientBarrier())
ON_HUB_AND_UDP(SyncRequestWaitsForTheRelease, releaseWait())
ON_HUB_AND_UDP(FortyEightSlotsEndTheWaits, slotLimit())
ON_HUB_AND_UDP(DeliveryOrder, delivery())
ON_HUB_AND_UDP(MalformedDatagramsNeverExhaustTheSlots, malformed())
ON_HUB_AND_UDP(SecondOpenTakesTheOtherRole, reopen())
ON_HUB_AND_UDP(AcknowledgementsAgainstTheThreshold, acknowledgements())
ON_HUB_AND_UDP(NothingSentWhileDisabled, disabled())
ON_HUB_AND_UDP(DatagramLayout, layout())

TEST(TransportHub, HostBarrierWithTwoClients) { runOnHub(hostBarrier(3)); }
TEST(TransportHub, TwoSendersMergeBySequence) { runOnHub(twoSenders()); }

// ---------------------------------------------------------------------------
// One machine
// ---------------------------------------------------------------------------

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    datagramHubReset();
    saved = ipx;
    ipx = IpxTransport{};
    ipx.socketNumber = ipxSessionSockets[0];
  }
  void TearDown() override {
    closeNetwork();
    ipx = saved;
    isHost = 0;
    playerCount = 1;
    sessionState = kSessionIdle;
    platformClearFailures();
  }
  IpxTransport saved;
};

TEST_F(Transport, AFailedOpenReportsAndLeavesTheTransportClosed) {
  platformFailCalls(kCallDatagramOpen, 1);
  EXPECT_EQ(ipxOpen(1), 0);
  EXPECT_EQ(ipx.opened, 0);
  EXPECT_EQ(ipx.socket, nullptr);
  EXPECT_EQ(ipxOpen(1), 1);
  EXPECT_EQ(ipx.opened, 1);
  EXPECT_EQ(ipx.ownAddress.ip, 0x0A000001u);
  EXPECT_EQ(ipx.ownAddress.port, 0x8567);
  EXPECT_EQ(ipx.addresses[kIpxBroadcastEntry].ip, 0x0AFFFFFFu);
  EXPECT_EQ(ipxCountUsedSlots(), 0);
  // Sending with no socket open fails rather than claiming success.
  closeNetwork();
  ipx.sendingEnabled = 1;
  EXPECT_EQ(ipxSendSequenced(1, nullptr, 0), 0);
}

TEST_F(Transport, SessionSocketsAndNodeAddresses) {
  const uint16_t sockets[] = {0x8567, 0xB784, 0x4509, 0x9874};
  for (int32_t n = 0; n < 4; n++) {
    EXPECT_EQ(selectSession(n), 1);
    EXPECT_EQ(ipx.socketNumber, sockets[n]);
  }
  EXPECT_EQ(selectSession(4), 0);
  EXPECT_EQ(selectSession(-1), 0);
  EXPECT_EQ(ipx.socketNumber, 0x9874);
  EXPECT_EQ(selectNodeAddress("127.0.0.5"), 1);
  EXPECT_EQ(ipx.nodeAddress, 0x7F000005u);
  EXPECT_EQ(selectNodeAddress("127.0.0"), 0);
  EXPECT_EQ(ipx.nodeAddress, 0x7F000005u);
  EXPECT_EQ(selectNodeAddress(""), 1);
  EXPECT_EQ(ipx.nodeAddress, 0u);
  EXPECT_EQ(ipxProbe(), 1);
  EXPECT_EQ(ipxAvailable, 1);
}

TEST_F(Transport, PlayerOfAddressMatchesNodeAndPortAndTheLastEntryWins) {
  ASSERT_EQ(ipxOpen(1), 1);
  playerCount = 5;
  ipx.addresses[0] = {0x0A000001u, 1};
  ipx.addresses[1] = {0x0A000002u, 1};
  ipx.addresses[2] = {0x0A000002u, 2};
  ipx.addresses[3] = {0x0A000003u, 1};
  ipx.addresses[4] = {0x0A000002u, 1};
  ipx.addresses[5] = {0x0A000005u, 1};  // beyond the player count
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000002u, 1}), 4);
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000002u, 2}), 2);
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000003u, 1}), 3);
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000003u, 2}), -1);  // a node's other port is a stranger
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000001u, 0}), -1);
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000005u, 1}), -1);
  EXPECT_EQ(ipxPlayerOfAddress({0x0A000009u, 1}), -1);
  ipxSetHost(0);
  EXPECT_EQ(isHost, 0);
}

}  // namespace
