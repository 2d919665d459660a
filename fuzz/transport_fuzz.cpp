// Feeds any bytes to the transport as datagrams from other machines on the
// headless hub, with this machine pumping, delivering, sending and opening
// again between them: nothing may be read or written outside a slot or the
// caller's buffer, the slots never number more than 64, and no body longer
// than 507 bytes is delivered.
//
// Input: a set-up byte (bit 0 host, bit 1 running session, bit 2 three
// players rather than two), then records of a tag byte, a u16 length (taken
// modulo 601) and that many bytes (fewer at the end). Tag bits 0-2 choose the
// sender 10.0.0.2 + n (the first playerCount - 1 are in the table, the rest
// are strangers; n = 7 is a stranger on the first peer's node, on the next
// port); bit 3 pumps after the record, bit 4 delivers everything;
// bit 5 makes the bytes a body this machine sends instead; bit 6 opens the
// transport again first; bit 7 turns the session between running and lobby.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/netinput.h"
#include "platform/datagram.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "shell/transport.h"

namespace {

constexpr uint32_t kSelf = 0x0A000001u;
constexpr uint8_t kGuard = 0xA5;

void deliverEverything() {
  uint8_t buffer[kIpxBodyLimit + 16];
  for (int32_t n = 0; n < 2 * kIpxSlotCount; n++) {
    std::memset(buffer + kIpxBodyLimit, kGuard, 16);
    int32_t length = -1;
    if (!ipxDeliverNext(buffer, &length)) return;
    if (length < 0 || length > kIpxBodyLimit) __builtin_trap();
    for (int32_t i = kIpxBodyLimit; i < kIpxBodyLimit + 16; i++)
      if (buffer[i] != kGuard) __builtin_trap();
  }
}

void check() {
  if (ipxCountUsedSlots() > kIpxSlotCount) __builtin_trap();
  for (const IpxReceiveSlot& s : ipx.slots)
    if (!s.free && s.bodyLength > uint32_t(kIpxBodyLimit)) __builtin_trap();
}

NetAddress peer(uint32_t n) { return {kSelf + 1 + n, ipx.socketNumber}; }

NetAddress sender(uint32_t n) {
  return n == 7 ? NetAddress{kSelf + 1, uint16_t(ipx.socketNumber + 1)} : peer(n);
}

// The table: the host first, then this machine or the first peer, then the
// second peer.
void open(bool host, int32_t players) {
  if (!ipxOpen(host ? 1 : 0)) __builtin_trap();
  playerCount = players;
  ipx.addresses[0] = host ? NetAddress{kSelf, ipx.socketNumber} : peer(0);
  ipx.addresses[1] = host ? peer(0) : NetAddress{kSelf, ipx.socketNumber};
  if (players > 2) ipx.addresses[2] = peer(1);
  joinedMask = uint8_t((1u << players) - 1);
  ipx.sendingEnabled = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  freshHubTransport(kSelf);

  bool host = data[0] & 1;
  sessionState = (data[0] & 2) ? kSessionRunning : kSessionHostLobby;
  int32_t players = (data[0] & 4) ? 3 : 2;
  open(host, players);
  const NetAddress self{kSelf, ipx.socketNumber};

  size_t at = 1;
  for (InputRecord record; nextInputRecord(data, size, &at, &record);) {
    const uint8_t tag = record.tag;
    const uint8_t* bytes = record.bytes;
    const size_t length = record.length;

    if (tag & 0x80)
      sessionState = sessionState == kSessionRunning ? kSessionHostLobby : kSessionRunning;
    if (tag & 0x40) open(host, players);
    if (tag & 0x20) {
      ipxSendSequenced(uint32_t(tag & 7), bytes, int32_t(length));
    } else {
      datagramHubInject(sender(tag & 7), self, bytes, uint32_t(length));
    }
    if (tag & 0x08) ipxPump();
    check();
    if (tag & 0x10) deliverEverything();
  }
  ipxPump();
  check();
  deliverEverything();
  closeNetwork();
  ipxHooks = {ipxNoWaitingLine, ipxDefaultWaitTurn};
  return 0;
}
