// Peers of the transport: how a peer's numbering takes its ordinary packets
// (repeats, late packets, restarts, long losses, stray numbers), and what a
// machine forging from a peer's node on a port of its own, or a member that
// is not the host, can do to the others. Each case is a list of steps between
// three machines: the host 0, its client 1, and a third member 2 that also
// holds sockets on the host's and the client's nodes, on ports of their own.
// A step's datagrams are taken and delivered before the next step's are sent.
// Every case runs on the hub and over UDP on loopback between three processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/transport.h"
#include "tests/shell/transport_net.h"

namespace {

enum Sender {
  kHost,         // the host's transport
  kClient,       // the client's transport
  kMember,       // the third member's transport (player 2)
  kHostsNode,    // the third machine, from the host's node on a port of its own
  kClientsNode,  // the third machine, from the client's node on a port of its own
};

int machineOf(Sender s) { return s == kHost ? 0 : s == kClient ? 1 : 2; }

struct Step {
  Sender from;
  int to;  // the machine
  std::vector<Bytes> datagrams;
  bool deliver = true;  // false: the target only pumps
};

// A body: the tag and a number.
Bytes tagged(const char* tag, uint64_t n) {
  std::string text = tag;
  text += std::to_string(n);
  return bytesOf(text);
}

// Ordinary packets numbered first..last, each body the tag and its number.
Step numbers(Sender from, int to, uint32_t first, uint32_t last, const char* tag = "n") {
  Step step{from, to, {}};
  for (uint64_t n = first; n <= last; n++)
    step.datagrams.push_back(datagram(uint32_t(n), kIpxOrdinary, tagged(tag, n)));
  return step;
}

Step one(Sender from, int to, uint32_t n, const char* tag = "n") {
  return numbers(from, to, n, n, tag);
}

Step copies(Sender from, int to, int count, uint8_t kind, const Bytes& body = {}) {
  return {from, to, std::vector<Bytes>(size_t(count), datagram(0, kind, body))};
}

Step undelivered(Step step) {
  step.deliver = false;
  return step;
}

std::vector<std::string> join(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct PeerCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> atHost, atClient;  // the bodies delivered
  uint32_t clientNumbering;                   // at the host, the last number taken from the client
  int clientLines = 0;                        // release waits shown on the client
};

const std::vector<PeerCase>& peerCases() {
  constexpr uint32_t kWild = 0xFFFFFFF0u;
  static const std::vector<PeerCase> cases = {
      // The client's numbering at the host.
      {"RepeatIsDeliveredOnce",
       {numbers(kClient, 0, 1, 3), one(kClient, 0, 3)},
       texts("n", 1, 3),
       {},
       3},
      {"LatePacketThenARepeatOfTheLast",
       {numbers(kClient, 0, 1, 5), one(kClient, 0, 3), one(kClient, 0, 5), one(kClient, 0, 6)},
       texts("n", 1, 6),
       {},
       6},
      // 4 then 6: late, but no run.
      {"TwoLateNumbersApartStayDropped",
       {numbers(kClient, 0, 1, 10), one(kClient, 0, 4), one(kClient, 0, 6), one(kClient, 0, 11)},
       texts("n", 1, 11),
       {},
       11},
      // 1 is 39 below 40, within a reorder's reach: dropped; 2 follows it:
      // the restart. 29 of the 30.
      {"RestartFortyThenOneToThirty",
       {numbers(kClient, 0, 1, 40), numbers(kClient, 0, 1, 30)},
       join({texts("n", 1, 40), texts("n", 2, 30)}),
       {},
       30},
      // Two late numbers in a row, 5 following 4, cannot be told from a
      // restart: the numbering goes on from 5.
      {"TwoLateNumbersInARowCountAsARestart",
       {numbers(kClient, 0, 1, 10), one(kClient, 0, 4), one(kClient, 0, 5), one(kClient, 0, 6)},
       join({texts("n", 1, 10), {"n5", "n6"}}),
       {},
       6},
      // 38..40 are taken but still wait when the restart comes: they go
      // with the new numbering, by their numbers.
      {"RestartWhileTakenPacketsWait",
       {numbers(kClient, 0, 1, 37), undelivered(numbers(kClient, 0, 38, 40)),
        numbers(kClient, 0, 1, 2)},
       join({texts("n", 1, 37), {"n2", "n38", "n39", "n40"}}),
       {},
       2},
      // 36 is 64 below 100: late; 35 is 65 below: a restart.
      {"RestartMoreThanSixtyFourBelow",
       {one(kClient, 0, 100), one(kClient, 0, 36), one(kClient, 0, 35), one(kClient, 0, 36)},
       {"n100", "n35", "n36"},
       {},
       36},
      // 41..110 lost: 111 is 71 above 40 and dropped, 112 follows it.
      {"LossOfSeventyInARow",
       {numbers(kClient, 0, 1, 40), numbers(kClient, 0, 111, 130)},
       join({texts("n", 1, 40), texts("n", 112, 130)}),
       {},
       130},
      // 74 is 64 above 10; 139 is 65 above 74.
      {"JumpOfSixtyFourTakenOfSixtyFiveKept",
       {one(kClient, 0, 10), one(kClient, 0, 74), one(kClient, 0, 139), one(kClient, 0, 140)},
       {"n10", "n74", "n140"},
       {},
       140},
      {"FirstRunningNumberAboveSixtyFour",
       {numbers(kClient, 0, 150, 160)},
       texts("n", 150, 160),
       {},
       160},
      {"LoneWildNumberFromThePeer",
       {numbers(kClient, 0, 1, 5), one(kClient, 0, kWild), numbers(kClient, 0, 6, 10)},
       texts("n", 1, 10),
       {},
       10},
      // Two in a row are taken; the true numbers then lie far below.
      {"TwoWildNumbersThenTheTrueOnes",
       {numbers(kClient, 0, 1, 5), one(kClient, 0, kWild), one(kClient, 0, kWild + 1),
        numbers(kClient, 0, 6, 8)},
       join({texts("n", 1, 5), {"n4294967281"}, texts("n", 6, 8)}),
       {},
       8},

      // Forgeries from the client's node on another port, and from a member.
      {"WildNumberFromThePeersNodeOnAnotherPort",
       {numbers(kClient, 0, 1, 5), one(kClientsNode, 0, kWild, "f"), numbers(kClient, 0, 6, 10)},
       texts("n", 1, 10),
       {},
       10},
      {"NextNumbersFromThePeersNodeOnAnotherPort",
       {numbers(kClient, 0, 1, 5), numbers(kClientsNode, 0, 6, 8, "f"), numbers(kClient, 0, 6, 8)},
       texts("n", 1, 8),
       {},
       8},
      {"AcknowledgementsFromThePeersNodeOnAnotherPort",
       {copies(kClientsNode, 0, 64, kIpxAcknowledge, confirm(0xFFFFFFFFu)),
        numbers(kClient, 0, 1, 3)},
       texts("n", 1, 3),
       {},
       3},
      // The host has sent nothing: a true acknowledgement confirms 8 at most.
      {"AcknowledgementsBeyondTheSendCounterFromThePeer",
       {copies(kClient, 0, 64, kIpxAcknowledge, confirm(0xFFFFFFFFu)), numbers(kClient, 0, 1, 3)},
       texts("n", 1, 3),
       {},
       3},
      {"SyncRequestsFromTheHostsNodeOnAnotherPort",
       {copies(kHostsNode, 1, 10, kIpxSyncRequest), one(kHost, 1, 1)},
       {},
       {"n1"},
       0},
      {"SyncRequestsFromAMemberThatIsNotTheHost",
       {copies(kMember, 1, 10, kIpxSyncRequest), one(kHost, 1, 1)},
       {},
       {"n1"},
       0},
      {"SyncRequestsFromAClientToTheHost",
       {copies(kClient, 0, 10, kIpxSyncRequest), one(kClient, 0, 1)},
       {"n1"},
       {},
       1},
      // The one that counts: the host's request, and its release.
      {"SyncRequestFromTheHostWaitsForItsRelease",
       {{kHost, 1, {datagram(0, kIpxSyncRequest, {}), datagram(0, kIpxSyncRelease, {})}},
        one(kHost, 1, 1)},
       {},
       {"n1"},
       0,
       1},
  };
  return cases;
}

// Datagrams go in rounds of this many, each taken before the next is sent,
// so that no socket buffer overflows.
constexpr size_t kRound = 12;

// One script for every machine: each sends its steps' rounds and takes those
// sent to it, then checks what it delivered.
Script peerScript(const PeerCase& c) {
  return [&c](Net& net, int me) {
    joinSession(net, me);
    DatagramSocket* nodes[2] = {nullptr, nullptr};  // the third machine's, on the others' nodes
    if (me == 2)
      for (int m = 0; m < 2; m++) {
        nodes[m] = datagramOpen(net.elsewhere(m).ip, net.elsewhere(m).port);
        ASSERT_NE(nodes[m], nullptr);
      }
    std::vector<std::string> got;
    int64_t longest = 0;
    std::string previous;
    for (size_t k = 0; k < c.steps.size(); k++) {
      const Step& step = c.steps[k];
      for (size_t at = 0; at < step.datagrams.size(); at += kRound) {
        size_t end = std::min(step.datagrams.size(), at + kRound);
        std::string round = std::to_string(k) + "." + std::to_string(at);
        if (me == machineOf(step.from)) {
          if (!previous.empty()) {
            ASSERT_TRUE(net.waitFor("taken " + previous));
          }
          DatagramSocket* from = step.from == kHostsNode     ? nodes[0]
                                 : step.from == kClientsNode ? nodes[1]
                                                             : ipx.socket;
          NetAddress to = net.address(step.to);
          for (size_t i = at; i < end; i++) {
            const Bytes& d = step.datagrams[i];
            EXPECT_TRUE(datagramSend(from, to, d.data(), uint32_t(d.size())));
          }
          net.signal("sent " + round);
        }
        if (me == step.to) {
          ASSERT_TRUE(net.waitFor("sent " + round));
          uint64_t want = datagramStats(ipx.socket).received + (end - at);
          int64_t start = net.nowMs();
          EXPECT_TRUE(pumpUntil(net, [&] { return datagramStats(ipx.socket).received >= want; }))
              << round;
          longest = std::max(longest, net.nowMs() - start);
          if (step.deliver)
            for (const std::string& t : deliverAll()) got.push_back(t);
          net.signal("taken " + round);
        }
        previous = round;
      }
    }
    ASSERT_TRUE(net.waitFor("taken " + previous));
    if (me == 0) {
      EXPECT_EQ(got, c.atHost);
      EXPECT_EQ(ipx.lastSequence[1], c.clientNumbering);
      EXPECT_EQ(countLines(me, kIpxWaitRelease), 0);
    }
    if (me == 1) {
      EXPECT_EQ(got, c.atClient);
      EXPECT_EQ(countLines(me, kIpxWaitRelease), c.clientLines);
    }
    if (me < 2) {
      EXPECT_EQ(ipxCountUsedSlots(), 0);
      EXPECT_EQ(ipx.packetsLost, 0u);
      // No wait held the loop (a forged sync request used to, for 3 s).
      EXPECT_LT(longest, 1000);
    }
    net.signal(std::to_string(me) + " checked");
    for (int m = 0; m < net.machines(); m++)
      EXPECT_TRUE(net.waitFor(std::to_string(m) + " checked"));
    for (DatagramSocket* s : nodes) datagramClose(s);
  };
}

std::vector<Script> peerScripts(const PeerCase& c) {
  Script s = peerScript(c);
  return {s, s, s};
}

class PeerCases : public ::testing::TestWithParam<size_t> {};

TEST_P(PeerCases, OnTheHub) { runOnHub(peerScripts(peerCases()[GetParam()])); }

TEST_P(PeerCases, OverUdpBetweenThreeProcesses) {
  if (!runOverUdp(peerScripts(peerCases()[GetParam()]))) GTEST_SKIP() << "no UDP on loopback here";
}

INSTANTIATE_TEST_SUITE_P(Transport, PeerCases, ::testing::Range(size_t(0), peerCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(peerCases()[info.param].name);
                         });

// ---------------------------------------------------------------------------
// A flood from a stranger
// ---------------------------------------------------------------------------

constexpr int kFlood = 30000;
constexpr uint32_t kGenuine = 200, kAfter = 10;

// The flood's datagrams, every body starting with "f": ordinary packets with
// any number and with the client's own next numbers, acknowledgements, sync
// requests and releases, unknown kinds, and datagrams too short or too long.
Bytes floodDatagram(int i, uint32_t& random) {
  random = random * 1103515245u + 12345u;
  switch (i % 8) {
    case 0:
      return datagram(random, kIpxOrdinary, bytesOf("f"));
    case 1:
      return datagram(uint32_t(i / 8) % (kGenuine + kAfter) + 1, kIpxOrdinary8, bytesOf("f"));
    case 2:
      return datagram(random, kIpxAcknowledge, confirm(0xFFFFFFFFu));
    case 3:
      return datagram(random, kIpxAcknowledge, confirm(random >> 8));
    case 4:
      return datagram(random, kIpxSyncRequest, {});
    case 5:
      return datagram(random, kIpxSyncRelease, {});
    case 6:
      return datagram(random, uint8_t(64 + (random >> 24) % 64), bytesOf("f"));
    default:
      return (i / 8) % 2 ? Bytes(size_t(1 + (random >> 24) % 4), 'f') : Bytes(600, 'f');
  }
}

// A stranger on the client's node floods the host while the client sends 200
// packets; afterwards the client sends 10 more. The flood costs what it
// pushes out of the slots and the socket, nothing more: whatever of the 200
// comes through comes once and in order, no forged body is delivered, no wait
// runs, the slots empty, and the 10 sent afterwards all arrive.
std::vector<Script> flood() {
  Script host = [](Net& net, int me) {
    joinSession(net, me);
    std::vector<std::string> got;
    auto take = [&] {
      for (const std::string& t : deliverAll()) got.push_back(t);
    };
    int64_t longest = 0;
    while (!(net.signalled("flooded") && net.signalled("genuine"))) {
      int64_t start = net.nowMs();
      ipxPump();
      longest = std::max(longest, net.nowMs() - start);
      take();
      net.turn();
    }
    idle(net, 50);
    ipxPump();
    take();
    EXPECT_EQ(ipxCountUsedSlots(), 0);
    net.signal("drained");
    ASSERT_TRUE(net.waitFor("after"));
    EXPECT_TRUE(pumpUntil(net, [&] {
      take();
      return ipx.lastSequence[1] == kGenuine + kAfter;
    }));
    take();
    uint32_t previous = 0;
    for (const std::string& t : got) {
      ASSERT_EQ(t[0], 'n') << t;
      auto n = uint32_t(std::stoul(t.substr(1)));
      EXPECT_GT(n, previous) << t;
      EXPECT_LE(n, kGenuine + kAfter);
      previous = n;
    }
    ASSERT_GE(got.size(), size_t(kAfter));
    EXPECT_EQ(std::vector<std::string>(got.end() - kAfter, got.end()),
              texts("n", kGenuine + 1, kGenuine + kAfter));
    EXPECT_EQ(ipxCountUsedSlots(), 0);
    EXPECT_TRUE(waitingLines().empty());
    EXPECT_EQ(ipx.releasePending, 0);
    EXPECT_EQ(ipx.acknowledgements, kIpxPlayers);  // untouched since the open
    EXPECT_LT(longest, 1000);
    // On the hub every flood round is read whole: what finds no slot is lost.
    if (!net.overUdp()) {
      EXPECT_GT(ipx.packetsLost, 0u);
    }
    net.signal("checked");
  };
  Script client = [](Net& net, int me) {
    joinSession(net, me);
    NetAddress to = net.address(0);
    ASSERT_TRUE(net.waitFor("flooding"));
    for (uint32_t n = 1; n <= kGenuine; n++) {
      EXPECT_TRUE(sendRaw(to, datagram(n, kIpxOrdinary, tagged("n", n))));
      net.turn();
    }
    net.signal("genuine");
    ASSERT_TRUE(net.waitFor("drained"));
    for (uint32_t n = kGenuine + 1; n <= kGenuine + kAfter; n++)
      EXPECT_TRUE(sendRaw(to, datagram(n, kIpxOrdinary, tagged("n", n))));
    net.signal("after");
    EXPECT_TRUE(net.waitFor("checked"));
  };
  Script stranger = [](Net& net, int me) {
    joinSession(net, me);
    DatagramSocket* s = datagramOpen(net.elsewhere(1).ip, net.elsewhere(1).port);
    ASSERT_NE(s, nullptr);
    NetAddress to = net.address(0);
    net.signal("flooding");
    uint32_t random = 12345;
    for (int i = 0; i < kFlood; i++) {
      Bytes d = floodDatagram(i, random);
      // A full send buffer refuses some: a flood does not wait.
      datagramSend(s, to, d.data(), uint32_t(d.size()));
      if (i % 100 == 99) net.turn();
    }
    net.signal("flooded");
    EXPECT_TRUE(net.waitFor("checked"));
    datagramClose(s);
  };
  return {host, client, stranger};
}

ON_HUB_AND_UDP(FloodFromAStrangerLeavesTheSessionConsistent, flood())

}  // namespace
