/*
 * Exercises the datagram layer through two back-ends: a simulated hub whose losses and clock the
 * tests control, and real UDP sockets on loopback addresses. Each fixture chooses its back-end in
 * SetUp, before a socket is opened, and keeps the opened sockets in a vector that TearDown closes.
 * Hub tests can read straight after a send, because time moves when the test advances it. UDP
 * tests poll with a bound instead, because the kernel delivers in its own time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/datagram.h"
#include "tests/platform/headless_fixture.h"

namespace {

// The two bytes differ, so a port handed back with its bytes swapped (0x6785) would fail the
// checks on from.port.
constexpr uint16_t kPort = 0x8567;
// Addresses are plain integers with the first number in the top byte: 0x0A000001 is 10.0.0.1.
constexpr uint32_t kA = 0x0A000001u, kB = 0x0A000002u, kC = 0x0A000003u;

class Hub : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // Chosen after the base set-up has reset the headless state, so the hub is the last choice
    // made before a test opens sockets.
    datagramUseBackend(&kHubDatagrams);
  }
  void TearDown() override {
    // Sockets go before the base class resets the platform. A test that closes a socket itself
    // must also take it out of this list, or it would be closed twice.
    for (DatagramSocket* s : opened) datagramClose(s);
    Headless::TearDown();
  }
  // A refused open is returned as null and not recorded, so tests can check for refusal while
  // TearDown sees real sockets only.
  DatagramSocket* open(uint32_t ip, uint16_t port = kPort) {
    DatagramSocket* s = datagramOpen(ip, port);
    if (s) opened.push_back(s);
    return s;
  }
  // The destination port is fixed to kPort; reaching a socket on another port takes a direct
  // datagramSend.
  static bool send(DatagramSocket* from, uint32_t ip, const std::string& text) {
    return datagramSend(from, {ip, kPort}, text.data(), uint32_t(text.size()));
  }
  // Every datagram waiting, as text.
  static std::vector<std::string> received(DatagramSocket* s) {
    std::vector<std::string> all;
    char buffer[600];
    int32_t n;
    // Only kDatagramNone ends the loop. A datagram that was dropped on reading adds no text, and
    // reading goes on with the next one.
    while ((n = datagramReceive(s, buffer, sizeof buffer, 1, nullptr)) != kDatagramNone)
      if (n > 0) all.emplace_back(buffer, size_t(n));
    return all;
  }
  std::vector<DatagramSocket*> opened;
};

TEST_F(Hub, TwoMachinesExchangeDatagrams) {
  DatagramSocket* a = open(kA);
  DatagramSocket* b = open(kB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(datagramReadable(b));
  ASSERT_TRUE(send(a, kB, "hello"));
  EXPECT_TRUE(datagramReadable(b));
  char buffer[16];
  NetAddress from;
  // The result is the datagram's length and no terminator is stored, which is why the text is
  // compared through a string of exactly 5 characters.
  ASSERT_EQ(datagramReceive(b, buffer, sizeof buffer, 1, &from), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(from.ip, kA);
  EXPECT_EQ(from.port, kPort);
  // The first read consumed the datagram, so a second finds nothing.
  EXPECT_EQ(datagramReceive(b, buffer, sizeof buffer, 1, &from), kDatagramNone);
  NetAddress me;
  ASSERT_TRUE(datagramLocalAddress(b, me));
  EXPECT_EQ(me.ip, kB);
  EXPECT_EQ(datagramStats(a).sent, 1u);
  EXPECT_EQ(datagramStats(b).received, 1u);
}

TEST_F(Hub, AddressesAndPortsAreExclusive) {
  ASSERT_NE(open(0), nullptr);  // the default machine, 10.0.0.1
  EXPECT_EQ(open(kA), nullptr);
  // What is exclusive is the pair of address and port: the same machine may open the next port.
  EXPECT_NE(open(kA, kPort + 1), nullptr);
  EXPECT_EQ(open(0x7F000001u), nullptr);  // not on the hub's network
}

TEST_F(Hub, BroadcastReachesEverySocketOnThePort) {
  DatagramSocket* a = open(kA);
  DatagramSocket* b = open(kB);
  DatagramSocket* c = open(kC);
  DatagramSocket* other = open(kC, kPort + 1);
  NetAddress everyone = datagramBroadcastAddress(a);
  // The refused "x" must also leave nothing queued: the lists below hold "all" alone.
  EXPECT_FALSE(datagramSend(a, everyone, "x", 1));  // not allowed yet
  ASSERT_TRUE(datagramSetBroadcast(a, true));
  ASSERT_TRUE(datagramSend(a, everyone, "all", 3));
  EXPECT_EQ(received(b), std::vector<std::string>{"all"});
  EXPECT_EQ(received(c), std::vector<std::string>{"all"});
  EXPECT_EQ(received(a), std::vector<std::string>{"all"});  // the sender hears it too
  // This socket shares its address with c, so the port alone keeps the broadcast away.
  EXPECT_TRUE(received(other).empty());
}

TEST_F(Hub, DropsDuplicatesReordersAndDelays) {
  DatagramSocket* a = open(kA);
  DatagramSocket* b = open(kB);
  datagramHubDropNext(2);
  // The two drops use up "1" and "2", so "3" is the first to get through and the lost count stands
  // at 2.
  for (const char* t : {"1", "2", "3"}) send(a, kB, t);
  EXPECT_EQ(received(b), std::vector<std::string>{"3"});
  EXPECT_EQ(datagramHubLost(), 2u);

  DatagramHubFaults always;
  always.duplicatePercent = 100;
  datagramHubSetFaults(always);
  send(a, kB, "twice");
  EXPECT_EQ(received(b), (std::vector<std::string>{"twice", "twice"}));

  // A fresh structure replaces the previous faults whole. If duplication were still on, the next
  // read would return more than two texts.
  DatagramHubFaults swap;
  swap.reorderPercent = 100;
  datagramHubSetFaults(swap);
  send(a, kB, "first");
  // Both are sent before either is read, since a swap needs two datagrams under way.
  send(a, kB, "second");
  EXPECT_EQ(received(b), (std::vector<std::string>{"second", "first"}));

  DatagramHubFaults late;
  late.delayMs = 30;
  datagramHubSetFaults(late);
  send(a, kB, "late");
  EXPECT_FALSE(datagramReadable(b));
  // The delay runs on the headless clock, so no real time passes. At 29 ms the datagram is still
  // hidden; at 29 + 1 = 30 ms, exactly the delay, it must be readable.
  headlessAdvanceMilliseconds(29);
  EXPECT_FALSE(datagramReadable(b));
  headlessAdvanceMilliseconds(1);
  EXPECT_EQ(received(b), std::vector<std::string>{"late"});
}

TEST_F(Hub, SeededLossesRepeat) {
  DatagramSocket* a = open(kA);
  DatagramSocket* b = open(kB);
  auto run = [&] {
    DatagramHubFaults f;
    f.dropPercent = 30;
    f.duplicatePercent = 10;
    f.reorderPercent = 10;
    f.seed = 77;
    // Setting the faults with the same seed must restart the random sequence, or the second run
    // would lose different datagrams. Draining the queue in received() lets that run start empty.
    datagramHubSetFaults(f);
    for (int i = 0; i < 100; i++) send(a, kB, std::to_string(i));
    return received(b);
  };
  std::vector<std::string> first = run();
  EXPECT_EQ(run(), first);
  // Of 100 sent, about 70 survive the drops and duplication adds about 7, so roughly 77 are
  // expected. The bounds are wide enough not to depend on the exact random sequence.
  EXPECT_LT(first.size(), 100u);
  EXPECT_GT(first.size(), 50u);
}

TEST_F(Hub, ShortAndOversizedDatagramsAreCountedAndDropped) {
  DatagramSocket* b = open(kB);
  std::vector<uint8_t> big(600, 0x5A);
  // Injection needs no socket at the sending address: nothing is open at kA here. The receiver
  // must exist, as the last check shows.
  ASSERT_TRUE(datagramHubInject({kA, kPort}, {kB, kPort}, big.data(), 600));
  ASSERT_TRUE(datagramHubInject({kA, kPort}, {kB, kPort}, "abc", 3));
  ASSERT_TRUE(datagramHubInject({kA, kPort}, {kB, kPort}, "abcdef", 6));
  // A 512-byte buffer with guard bytes after it.
  std::vector<uint8_t> buffer(512 + 16, 0xEE);
  // With room for 512 bytes and a minimum of 5, the 600-byte datagram is too long, the 3-byte one
  // too short and the 6-byte one fits. Each call uses up one datagram, even when it is dropped.
  EXPECT_EQ(datagramReceive(b, buffer.data(), 512, 5, nullptr), kDatagramDropped);
  EXPECT_EQ(datagramReceive(b, buffer.data(), 512, 5, nullptr), kDatagramDropped);
  EXPECT_EQ(datagramReceive(b, buffer.data(), 512, 5, nullptr), 6);
  for (size_t i = 512; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 0xEE) << i;
  DatagramStats s = datagramStats(b);
  EXPECT_EQ(s.droppedLong, 1u);
  EXPECT_EQ(s.droppedShort, 1u);
  EXPECT_EQ(s.received, 1u);
  EXPECT_FALSE(datagramHubInject({kA, kPort}, {kC, kPort}, "x", 1));  // nobody there
}

TEST_F(Hub, FailureSwitchesAndBadArguments) {
  // The switch fails one call and then lets go, so the same open succeeds on the next line.
  platformFailCalls(kCallDatagramOpen, 1);
  EXPECT_EQ(open(kA), nullptr);
  DatagramSocket* a = open(kA);
  platformFailCalls(kCallDatagramSend, 1);
  EXPECT_FALSE(send(a, kB, "x"));
  // Null data with a non-zero length is refused, as is a length one byte above kDatagramLimit.
  EXPECT_FALSE(datagramSend(a, {kB, kPort}, nullptr, 4));
  std::vector<uint8_t> huge(kDatagramLimit + 1);
  EXPECT_FALSE(datagramSend(a, {kB, kPort}, huge.data(), uint32_t(huge.size())));
  char buffer[8];
  EXPECT_EQ(datagramReceive(a, buffer, 0, 0, nullptr), kDatagramError);
  platformFailCalls(kCallDatagramReceive, 1);
  // Nothing is queued, so without the switch this read would report kDatagramNone rather than an
  // error.
  EXPECT_EQ(datagramReceive(a, buffer, 8, 0, nullptr), kDatagramError);
}

TEST(NetAddresses, ParseAndFormat) {
  uint32_t ip = 0;
  ASSERT_TRUE(netParseAddress("127.0.0.2", ip));
  EXPECT_EQ(ip, 0x7F000002u);
  char text[16];
  netFormatAddress(0xC0A80105u, text);
  EXPECT_STREQ(text, "192.168.1.5");
  // In turn: empty, too few parts, too many, a part above 255, a trailing space, letters, an empty
  // part, and a part of four digits.
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3", "0001.2.3.4"})
    EXPECT_FALSE(netParseAddress(bad, ip)) << bad;
}

// ---------------------------------------------------------------------------
// UDP on loopback
// ---------------------------------------------------------------------------

class Udp : public ::testing::Test {
 protected:
  void SetUp() override { datagramUseBackend(&kUdpDatagrams); }
  void TearDown() override {
    for (DatagramSocket* s : opened) datagramClose(s);
    datagramUseBackend(nullptr);
  }
  // Two programs on one machine: sockets on 127.0.0.2 and 127.0.0.3 on one
  // port, chosen away from other test runs by the process number.
  bool openPair() {
    for (int attempt = 0; attempt < 20; attempt++) {
      // Ports fall in 20000 to 49999, which fits 16 bits. Process 5000 first tries 20000 + 35000 %
      // 30000 = 25000, and its next attempt is 131 higher, 25131.
      port = uint16_t(20000 + (uint32_t(::getpid()) * 7 + uint32_t(attempt) * 131) % 30000);
      DatagramSocket* a = datagramOpen(0x7F000002u, port);
      DatagramSocket* b = a ? datagramOpen(0x7F000003u, port) : nullptr;
      if (a && b) {
        opened = {a, b};
        return true;
      }
      // When only the second open failed, a is still open and is not in opened, so TearDown would
      // not close it.
      datagramClose(a);
    }
    return false;
  }
  // Reads with a bound of about a second for the datagram to arrive.
  static int32_t receive(DatagramSocket* s, void* buffer, uint32_t capacity, uint32_t minimum,
                         NetAddress* from) {
    for (int i = 0; i < 1000; i++) {
      int32_t n = datagramReceive(s, buffer, capacity, minimum, from);
      // Anything but kDatagramNone ends the wait at once, so drops and errors reach the caller as
      // they are.
      if (n != kDatagramNone) return n;
      ::usleep(1000);
    }
    return kDatagramNone;
  }
  std::vector<DatagramSocket*> opened;
  uint16_t port = 0;
};

TEST_F(Udp, TwoSocketsOnLoopbackExchangeDatagrams) {
  ASSERT_TRUE(datagramProbe());
  ASSERT_TRUE(openPair());
  DatagramSocket *a = opened[0], *b = opened[1];
  ASSERT_TRUE(datagramSetBuffers(a, 32768, 16384));
  NetAddress where;
  ASSERT_TRUE(datagramLocalAddress(b, where));
  EXPECT_EQ(where.ip, 0x7F000003u);
  EXPECT_EQ(where.port, port);
  ASSERT_TRUE(datagramSend(a, where, "ping", 4));
  char buffer[64];
  NetAddress from;
  ASSERT_EQ(receive(b, buffer, sizeof buffer, 1, &from), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_EQ(from.ip, 0x7F000002u);
  EXPECT_EQ(from.port, port);
  // The reply goes to the address the read reported, which shows that it can be used as a
  // destination unchanged.
  ASSERT_TRUE(datagramSend(b, from, "pong!", 5));
  ASSERT_EQ(receive(a, buffer, sizeof buffer, 1, &from), 5);
  EXPECT_EQ(std::string(buffer, 5), "pong!");
  // The same address and port cannot be taken twice.
  EXPECT_EQ(datagramOpen(0x7F000002u, port), nullptr);
}

TEST_F(Udp, BroadcastReachesTheOtherProgramsOnLoopback) {
  ASSERT_TRUE(openPair());
  DatagramSocket *a = opened[0], *b = opened[1];
  NetAddress everyone = datagramBroadcastAddress(a);
  EXPECT_EQ(everyone.ip, 0x7FFFFFFFu);
  EXPECT_EQ(everyone.port, port);
  ASSERT_TRUE(datagramSetBroadcast(a, true));
  ASSERT_TRUE(datagramSend(a, everyone, "anyone?", 7));
  char buffer[64];
  NetAddress from;
  ASSERT_EQ(receive(b, buffer, sizeof buffer, 1, &from), 7);
  EXPECT_EQ(std::string(buffer, 7), "anyone?");
  EXPECT_EQ(from.ip, 0x7F000002u);
}

TEST_F(Udp, TruncatedAndShortDatagramsAreRefused) {
  ASSERT_TRUE(openPair());
  DatagramSocket *a = opened[0], *b = opened[1];
  NetAddress to;
  datagramLocalAddress(b, to);
  std::vector<uint8_t> big(600);
  for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i);
  ASSERT_TRUE(datagramSend(a, to, big.data(), 600));
  ASSERT_TRUE(datagramSend(a, to, "abc", 3));
  ASSERT_TRUE(datagramSend(a, to, "abcdefgh", 8));
  std::vector<uint8_t> buffer(512 + 16, 0xEE);
  EXPECT_EQ(receive(b, buffer.data(), 512, 5, nullptr), kDatagramDropped);
  // Checked right after the oversized datagram, the one that could have run past the 512 bytes
  // offered.
  for (size_t i = 512; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 0xEE) << i;
  EXPECT_EQ(receive(b, buffer.data(), 512, 5, nullptr), kDatagramDropped);
  EXPECT_EQ(receive(b, buffer.data(), 512, 5, nullptr), 8);
  DatagramStats s = datagramStats(b);
  EXPECT_EQ(s.droppedLong, 1u);
  EXPECT_EQ(s.droppedShort, 1u);
  EXPECT_EQ(s.received, 1u);
}

}  // namespace
