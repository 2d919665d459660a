// The datagram transport: numbered packets, delivery in sequence order,
// acknowledgement windows and their barriers, over the platform's datagram
// sockets.
#include "shell/transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/system.h"

const uint16_t ipxSessionSockets[4] = {0x8567, 0xB784, 0x4509, 0x9874};

int32_t isHost = 0;
int32_t sessionState = kSessionIdle;
int32_t playerCount = 1;
uint8_t joinedMask = 0;

IpxTransport ipx;
int32_t ipxAvailable = 0;

IpxHooks ipxHooks = {ipxNoWaitingLine, ipxDefaultWaitTurn};

namespace {

// A wait pumps this many datagrams at most per call of ipxReceive, so that a
// flood cannot hold the caller for ever; the rest wait for the next pump.
constexpr int32_t kReceiveBurst = 1024;

int64_t now() { return platformCalendarSeconds(); }

bool running() { return (sessionState & kSessionRunningMask) != 0; }

// The window this machine sends in, and the one its peers send in (which it
// acknowledges).
uint32_t sendWindow() { return isHost ? kIpxHostWindow : kIpxClientWindow; }
uint32_t peerWindow() { return isHost ? kIpxClientWindow : kIpxHostWindow; }

bool ordinary(uint8_t kind) { return kind == kIpxOrdinary || kind == kIpxOrdinary8; }
bool control(uint8_t kind) {
  return kind == kIpxAcknowledge || kind == kIpxSyncRequest || kind == kIpxSyncRelease;
}

void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void freeSlot(IpxReceiveSlot& s) {
  s.free = 1;
  s.processed = 0;
  s.taken = 0;
}

// The table's players 1 .. playerCount - 1 as a mask.
uint32_t clientMask() {
  uint32_t mask = 0;
  for (int32_t p = 1; p < playerCount && p < kIpxPlayers; p++) mask |= 1u << p;
  return mask;
}

// Every acknowledged flag cleared; on the host, the players not in play
// count as acknowledged already.
void restartAcknowledgements() {
  std::memset(ipx.acknowledged, 0, sizeof ipx.acknowledged);
  ipx.acknowledgements = 0;
  if (!isHost) return;
  for (int32_t p = 1; p < playerCount && p < kIpxPlayers; p++)
    if (!(joinedMask & (1u << p))) {
      ipx.acknowledged[p] = 1;
      ipx.acknowledgements++;
    }
}

// Whether an ordinary packet numbered s from player p goes into its
// numbering. L is the last number taken from p (0: none since the open), P
// the number of the packet seen from p just before this one, taken or not:
//
//   nothing taken since the open   take: the first number in a running
//                                  session may be anything (it follows the
//                                  lobby's)
//   L < s <= L + 64                take: the numbering goes on (a gap is loss)
//   s > L + 64, P < s <= P + 64    take: the numbering goes on after a loss
//                                  of more than 64 (P was the first after it)
//   s > L + 64, otherwise          drop: a stray number, or the first after a
//                                  long loss (it becomes P, see the row above)
//   s < L - 64                     take: the peer numbers again from a restart
//                                  (no reorder reaches that far back)
//   s < L, s = P + 1               take: the peer numbers again from a restart
//                                  (the second of a run below L)
//   otherwise (L - 64 <= s <= L)   drop: a repeat, or an old packet overtaken
//                                  by newer ones
//
// A taken s becomes L; every s seen becomes P. So a lone stray number, high
// or low, costs nothing and changes nothing; a single late packet never
// revives a repeat; after a restart the peer loses at most its first number,
// and after a loss of more than 64 in a row its first one after the loss.
// Two late packets in a row with consecutive numbers cannot be told from a
// restart: the numbering goes on from the second. Numbers are plain unsigned
// numbers: a session never sends 2^32 packets.
bool takeIntoNumbering(int32_t player, uint32_t s) {
  uint32_t last = ipx.lastSequence[player];
  uint32_t before = ipx.previousSequence[player];
  ipx.previousSequence[player] = s;
  bool take;
  if (last == 0)
    take = true;
  else if (s > last)
    take = s - last <= kIpxNumberingReach || (s > before && s - before <= kIpxNumberingReach);
  else
    take = last - s > kIpxNumberingReach || (s < last && uint64_t(before) + 1 == s);
  if (take) ipx.lastSequence[player] = s;
  return take;
}

bool openSocket() {
  DatagramSocket* s = datagramOpen(ipx.nodeAddress, ipx.socketNumber);
  if (!s) return false;
  if (!datagramSetBroadcast(s, true) || !datagramSetBuffers(s, 32768, 16384) ||
      !datagramLocalAddress(s, ipx.ownAddress)) {
    datagramClose(s);
    return false;
  }
  ipx.broadcastAddress = datagramBroadcastAddress(s);
  ipx.socket = s;
  return true;
}

}  // namespace

void ipxNoWaitingLine(int32_t, int32_t) {}

void ipxDefaultWaitTurn() { clockSleep(1); }

int32_t selectSession(int32_t n) {
  if (n < 0 || n > 3) return 0;
  ipx.socketNumber = ipxSessionSockets[n];
  return 1;
}

int32_t selectNodeAddress(const char* text) {
  if (!text || !*text) {
    ipx.nodeAddress = 0;
    return 1;
  }
  uint32_t ip = 0;
  if (!netParseAddress(text, ip)) return 0;
  ipx.nodeAddress = ip;
  return 1;
}

int32_t ipxProbe() {
  if (const char* address = std::getenv("LF_IPX_ADDRESS")) selectNodeAddress(address);
  ipxAvailable = datagramProbe() ? 1 : 0;
  return ipxAvailable;
}

int32_t ipxOpen(int32_t host) {
  ipx.sendCounter = 0;
  std::memset(ipx.lastSequence, 0, sizeof ipx.lastSequence);
  std::memset(ipx.previousSequence, 0, sizeof ipx.previousSequence);
  std::memset(ipx.silenceDeadline, 0, sizeof ipx.silenceDeadline);
  ipx.releasePending = 0;
  ipx.firstWindowSeen = 0;
  ipx.threshold = 0;
  std::memset(ipx.acknowledged, 1, sizeof ipx.acknowledged);
  ipx.acknowledgements = kIpxPlayers;
  for (NetAddress& a : ipx.addresses) a = NetAddress{};
  ipx.replyAddress = NetAddress{};
  ipxFlush();
  // Every open takes the role it is given: a machine that hosted one game
  // and joins the next paces and acknowledges as a client.
  isHost = host ? 1 : 0;
  if (!ipx.opened) {
    for (IpxReceiveSlot& s : ipx.slots) freeSlot(s);
    if (!openSocket()) return 0;
    ipx.opened = 1;
  }
  ipx.addresses[kIpxBroadcastEntry] = ipx.broadcastAddress;
  return 1;
}

void ipxSetHost(int32_t host) { isHost = host ? 1 : 0; }

void closeNetwork() {
  datagramClose(ipx.socket);
  ipx.socket = nullptr;
  ipx.opened = 0;
}

int32_t ipxPump() {
  ipxReceive();
  ipxProcessReceived();
  ipxProcessControl();
  return 1;
}

void ipxReceive() {
  if (!ipx.socket) return;
  for (int32_t n = 0; n < kReceiveBurst && datagramReadable(ipx.socket); n++) {
    uint8_t datagram[kIpxDatagramLimit];
    NetAddress from;
    int32_t got = datagramReceive(ipx.socket, datagram, kIpxDatagramLimit, kIpxHeaderSize, &from);
    if (got == kDatagramNone || got == kDatagramError) break;
    if (got < kIpxHeaderSize || from.ip == ipx.ownAddress.ip) continue;
    int32_t free = ipxFindFreeSlot();
    if (free < 0) {
      ipx.packetsLost++;
      continue;
    }
    IpxReceiveSlot& s = ipx.slots[free];
    s.free = 0;
    s.processed = 0;
    s.taken = 0;
    s.sender = from;
    s.sequence = getU32(datagram);
    s.kind = datagram[4];
    s.bodyLength = uint32_t(got - kIpxHeaderSize);
    std::memcpy(s.body, datagram + kIpxHeaderSize, s.bodyLength);
  }
}

void ipxProcessReceived() {
  ipx.usedSlots = ipxCountUsedSlots();
  for (;;) {
    IpxReceiveSlot* next = nullptr;
    for (IpxReceiveSlot& s : ipx.slots)
      if (!s.free && !s.processed && (!next || s.sequence < next->sequence)) next = &s;
    if (!next) return;
    IpxReceiveSlot& s = *next;
    if (s.sender.ip == ipx.ownAddress.ip) {
      freeSlot(s);
      continue;
    }
    s.processed = 1;
    // A kind nobody handles would hold its slot for ever, and so would a
    // control packet from a machine outside the table: neither stays.
    if (!ordinary(s.kind) && !control(s.kind)) {
      freeSlot(s);
      continue;
    }
    int32_t player = ipxPlayerOfAddress(s.sender);
    if (control(s.kind)) {
      if (player < 0) freeSlot(s);
      continue;
    }
    if (!running()) continue;
    if (player < 0 || (isHost && !(joinedMask & (1u << player)))) {
      freeSlot(s);
      continue;
    }
    ipx.silenceDeadline[player] = now() + kIpxSilenceSeconds;
    if (!takeIntoNumbering(player, s.sequence)) {
      freeSlot(s);
      continue;
    }
    s.taken = 1;
    uint32_t w = peerWindow();
    if (s.sequence % w == w - 1) {
      uint8_t confirm[4];
      putU32(confirm, s.sequence + w);
      ipxSend(1u << player, confirm, 4, ipx.sendCounter, kIpxAcknowledge);
    }
  }
}

void ipxProcessControl() {
  for (IpxReceiveSlot& s : ipx.slots) {
    if (s.free || !s.processed) continue;
    int32_t player = ipxPlayerOfAddress(s.sender);
    if (player < 0) continue;
    switch (s.kind) {
      case kIpxAcknowledge: {
        if (s.bodyLength < 4) {  // no number to read
          freeSlot(s);
          break;
        }
        uint32_t confirmed = getU32(s.body);
        // A true acknowledgement confirms a number this machine sent plus the
        // window; a higher one would wait in its slot for a window that never
        // comes.
        if (uint64_t(confirmed) > uint64_t(ipx.sendCounter) + sendWindow()) {
          freeSlot(s);
          break;
        }
        if (confirmed >= ipx.threshold && !ipx.acknowledged[player]) {
          ipx.acknowledged[player] = 1;
          ipx.acknowledgements++;
        }
        // An acknowledgement of a later window stays for that window.
        if (confirmed <= ipx.threshold) freeSlot(s);
        break;
      }
      case kIpxSyncRequest:
        // Only the host paces its clients; a request from anyone else would
        // only hold this machine's loop.
        freeSlot(s);
        if (player == 0 && !isHost) ipxWaitForRelease();
        break;
      case kIpxSyncRelease:
        if (ipx.releasePending) {
          ipx.releasePending = 0;
          freeSlot(s);
        }
        break;
      default:
        break;
    }
  }
}

int32_t ipxSend(uint32_t mask, const uint8_t* body, int32_t length, uint32_t sequence,
                uint8_t kind) {
  if (!ipx.sendingEnabled) return 1;
  if (length < 0 || length > kIpxBodyLimit || (length > 0 && !body)) return 0;
  uint8_t datagram[kIpxDatagramLimit];
  putU32(datagram, sequence);
  datagram[4] = kind;
  if (length > 0) std::memcpy(datagram + kIpxHeaderSize, body, size_t(length));
  int32_t bytes = kIpxHeaderSize + length;
  if (length < kIpxPaddedBelow) {
    datagram[bytes++] = 0;
    datagram[bytes++] = 0;
  }
  if (!ipx.socket) return 0;
  auto sendTo = [&](const NetAddress& to) {
    // An entry never filled names no machine: nothing goes there.
    if (to.ip == 0) return true;
    if (!datagramSend(ipx.socket, to, datagram, uint32_t(bytes))) return false;
    ipx.packetsSent++;
    return true;
  };
  if (mask == 0) {
    if (!sendTo(ipx.replyAddress)) return 0;
  } else {
    for (int32_t i = 0; i <= kIpxBroadcastEntry; i++) {
      if (!(mask & (1u << i))) continue;
      if (!sendTo(ipx.addresses[i])) return 0;
    }
  }
  uint32_t w = sendWindow();
  if (kind == kIpxOrdinary && running() && sequence % w == w - 1) {
    if (ipx.firstWindowSeen) {
      ipxWindowBarrier();
    } else {
      // The first window only sets the mark: its acknowledgements are
      // awaited at the next window end.
      ipx.firstWindowSeen = 1;
      restartAcknowledgements();
    }
    ipx.threshold = sequence + w;
  }
  return 1;
}

int32_t ipxSendSequenced(uint32_t mask, const uint8_t* body, int32_t length) {
  if (length < 0 || length > kIpxBodyLimit) return 0;
  ipx.sendCounter++;
  return ipxSend(mask, body, length, ipx.sendCounter, kIpxOrdinary);
}

int32_t ipxBroadcast(const uint8_t* body, int32_t length) {
  return ipxSendSequenced(kIpxBroadcastMask, body, length);
}

int32_t ipxDeliverNext(uint8_t* buffer, int32_t* length) {
  IpxReceiveSlot* next = nullptr;
  bool inSession = running();
  for (IpxReceiveSlot& s : ipx.slots) {
    if (s.free || !s.processed || !ordinary(s.kind)) continue;
    // A packet kept from before the session ran waits until its sender's
    // numbering reaches it; one already taken goes (after a restart its
    // number may lie above the new numbering).
    if (inSession && !s.taken) {
      int32_t player = ipxPlayerOfAddress(s.sender);
      if (player >= 0 && s.sequence > ipx.lastSequence[player]) continue;
    }
    if (!next || s.sequence < next->sequence) next = &s;
  }
  if (!next) return 0;
  uint32_t n = next->bodyLength <= uint32_t(kIpxBodyLimit) ? next->bodyLength : kIpxBodyLimit;
  std::memcpy(buffer, next->body, n);
  // What follows the body is no message: the reader sees zeros, never the
  // bytes of an earlier packet.
  std::memset(buffer + n, 0, size_t(kIpxBodyLimit) - n);
  if (length) *length = int32_t(n);
  ipx.replyAddress = next->sender;
  freeSlot(*next);
  ipx.packetsDelivered++;
  return 1;
}

void ipxFlush() {
  if (ipx.socket) {
    uint8_t scratch[kIpxDatagramLimit];
    for (int32_t n = 0; n < kReceiveBurst * 16 && datagramReadable(ipx.socket); n++)
      if (datagramReceive(ipx.socket, scratch, sizeof scratch, 1, nullptr) == kDatagramError) break;
  }
  for (IpxReceiveSlot& s : ipx.slots) freeSlot(s);
  ipx.usedSlots = 0;
  std::memset(ipx.lastSequence, 0, sizeof ipx.lastSequence);
  std::memset(ipx.previousSequence, 0, sizeof ipx.previousSequence);
}

int32_t ipxPlayerOfAddress(const NetAddress& address) {
  int32_t found = -1;
  for (int32_t p = 0; p < playerCount && p < kIpxPlayers; p++)
    if (ipx.addresses[p] == address) found = p;
  return found;
}

void ipxWindowBarrier() {
  int64_t deadline = now() + kIpxWaitSeconds;
  if (isHost) {
    ipxPump();
    if (ipx.acknowledgements < playerCount - 1) {
      ipxHooks.showWaitingLine(kIpxWaitHostBarrier, 0);
      uint32_t clients = clientMask();
      ipxSend(clients, nullptr, 0, ipx.sendCounter, kIpxSyncRequest);
      while (ipx.acknowledgements < playerCount - 1 && now() < deadline &&
             ipxCountUsedSlots() < kIpxWaitSlotLimit) {
        ipxHooks.waitTurn();
        ipxPump();
      }
      ipxSend(clients, nullptr, 0, ipx.sendCounter, kIpxSyncRelease);
    }
  } else {
    for (int32_t turn = 0;
         ipx.acknowledgements < 1 && now() < deadline && ipxCountUsedSlots() < kIpxWaitSlotLimit;
         turn++) {
      ipxHooks.showWaitingLine(kIpxWaitClientBarrier, turn);
      ipxPump();
      if (ipx.acknowledgements < 1) ipxHooks.waitTurn();
    }
  }
  restartAcknowledgements();
}

int32_t ipxWaitForRelease() {
  int64_t deadline = now() + kIpxWaitSeconds;
  ipxHooks.showWaitingLine(kIpxWaitRelease, 0);
  while (now() < deadline && ipxCountUsedSlots() < kIpxWaitSlotLimit) {
    ipxReceive();
    for (IpxReceiveSlot& s : ipx.slots)
      if (!s.free && s.kind == kIpxSyncRelease) {
        freeSlot(s);
        return 1;
      }
    ipxProcessReceived();
    ipxHooks.waitTurn();
  }
  ipx.releasePending = 1;
  return 0;
}

int32_t ipxFindFreeSlot() {
  for (int32_t i = 0; i < kIpxSlotCount; i++)
    if (ipx.slots[i].free) return i;
  return -1;
}

int32_t ipxCountUsedSlots() {
  int32_t used = 0;
  for (const IpxReceiveSlot& s : ipx.slots) used += s.free ? 0 : 1;
  return used;
}
