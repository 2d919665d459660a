// The network message tests' fixture: the world fixture's stub families, and
// this machine's transport open on the in-memory datagram hub, where the
// tests hand it packets from the other players' addresses and read what it
// sends on their sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/datagram.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/language.h"
#include "shell/transport.h"
#include "tests/world/player_sends.h"
#include "tests/world/world_fixture.h"
#include "world/littleendian.h"
#include "world/netframe.h"
#include "world/netmessages.h"
#include "world/play.h"
#include "world/playstandins.h"
#include "world/textlines.h"

using Bytes = std::vector<uint8_t>;

// A message laid out by hand: the header, then the payload.
inline Bytes netMessage(uint8_t type, uint8_t dest, uint8_t arg1, uint8_t arg2,
                        const Bytes& payload = {}) {
  Bytes m(6 + payload.size());
  putLittle16(m.data(), uint32_t(m.size()));
  m[2] = dest;
  m[3] = type;
  m[4] = arg1;
  m[5] = arg2;
  if (!payload.empty()) std::memcpy(m.data() + 6, payload.data(), payload.size());
  return m;
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes floatBytes(float v) {
  Bytes b(4);
  putLittleFloat(b.data(), v);
  return b;
}
inline Bytes wordBytes(uint32_t v) {
  Bytes b(4);
  putLittle32(b.data(), v);
  return b;
}
// The text and its NUL.
inline Bytes cText(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

class NetTest : public WorldTest {
 protected:
  static constexpr uint16_t kPort = 0x8567;
  // This machine, and the other players' machines.
  static constexpr uint32_t kSelf = 0x0A000001u;
  static uint32_t peerIp(int32_t k) { return 0x0A000011u + uint32_t(k); }

  void SetUp() override {
    WorldTest::SetUp();
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    datagramHubReset();
    datagramUseBackend(&kHubDatagrams);
    resetNetQueues();
    resetNetFrameState();
    resetNetSenders();
    resetNetMessageHandlers();
    keepPlayerStates();
    clearTextLines();
    soundEnabled = 0;
    gameClock = 100.0;
    humansSaved = humansLost = 0;
    fullRedrawFrames = 0;
    for (int32_t i = 0; i < kLanguageStringCount; i++) savedTexts[i] = LanguageStrings[i];
  }

  void TearDown() override {
    for (DatagramSocket* s : peers)
      if (s) datagramClose(s);
    closeNetwork();
    datagramUseBackend(nullptr);
    sessionState = kSessionIdle;
    isHost = 0;
    playerCount = 1;
    joinedMask = 0;
    networkGame = 0;
    localPlayerIndex = 0;
    ipx.sendingEnabled = 0;
    resetNetQueues();
    resetNetMessageHandlers();
    resetNetSenders();
    for (int32_t i = 0; i < kLanguageStringCount; i++) LanguageStrings[i] = savedTexts[i];
    WorldTest::TearDown();
  }

  // This machine in a session of players players as player me (0: the
  // host), every other player at its own address with a socket the test
  // reads; sending enabled, every player joined.
  void openSession(int32_t me, int32_t players, int32_t state = kSessionRunning) {
    ipx.nodeAddress = kSelf;
    ipx.socketNumber = kPort;
    ASSERT_EQ(ipxOpen(me == 0 ? 1 : 0), 1);
    playerCount = players;
    int32_t k = 0;
    for (int32_t p = 0; p < players; p++) {
      if (p == me) {
        ipx.addresses[p] = NetAddress{kSelf, kPort};
        peers.push_back(nullptr);
        continue;
      }
      ipx.addresses[p] = NetAddress{peerIp(k), kPort};
      peers.push_back(datagramOpen(peerIp(k), kPort));
      ASSERT_NE(peers.back(), nullptr);
      k++;
    }
    joinedMask = uint8_t((1u << uint32_t(players)) - 1);
    sessionState = state;
    ipx.sendingEnabled = 1;
    networkGame = 1;
    localPlayerIndex = me;
  }

  // The transport closed, the other players' sockets too, and this machine
  // in a new session.
  void reopenSession(int32_t me, int32_t players) {
    for (DatagramSocket* s : peers)
      if (s) datagramClose(s);
    peers.clear();
    closeNetwork();
    std::memset(sequences, 0, sizeof sequences);
    openSession(me, players);
  }

  // A packet body from player p, numbered in turn (so that a running
  // session's sequencing takes every one), as its datagram; unpadded when
  // asked.
  void receiveFrom(int32_t p, const Bytes& body, bool pad = true) {
    Bytes d(5 + body.size() + (pad && body.size() < 506 ? 2 : 0), 0);
    const uint32_t sequence = ++sequences[p];
    putLittle32(d.data(), sequence);
    d[4] = kIpxOrdinary;
    if (!body.empty()) std::memcpy(d.data() + 5, body.data(), body.size());
    ASSERT_TRUE(datagramHubInject(ipx.addresses[p], NetAddress{kSelf, kPort}, d.data(),
                                  uint32_t(d.size())));
  }

  // The bodies of the ordinary packets player p's machine received from
  // this one so far, each with its padding.
  std::vector<Bytes> sentTo(int32_t p) {
    std::vector<Bytes> bodies;
    uint8_t buffer[1024];
    NetAddress from;
    for (;;) {
      const int32_t n = datagramReceive(peers[size_t(p)], buffer, sizeof buffer, 1, &from);
      if (n <= 0) break;
      if (n >= 5 && buffer[4] == kIpxOrdinary) bodies.emplace_back(buffer + 5, buffer + n);
    }
    return bodies;
  }

  // The messages of a packet body, up to its zero length word.
  static std::vector<Bytes> messagesOf(const Bytes& body) {
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 2 <= body.size()) {
      const uint32_t length = getLittle16(body.data() + at);
      if (length < 6 || at + length > body.size()) break;
      out.emplace_back(body.begin() + long(at), body.begin() + long(at + length));
      at += length;
    }
    return out;
  }

  static void setText(int32_t number, const char* text) { LanguageStrings[number] = text; }

  std::vector<DatagramSocket*> peers;
  uint32_t sequences[8] = {};
  const char* savedTexts[kLanguageStringCount] = {};
};
