// The datagram sockets' headless twin: an in-memory hub on the network
// 10.0.0.0/8 that can drop, duplicate, reorder and delay what it carries.
#include <cstring>
#include <deque>
#include <vector>

#include "platform/backends.h"
#include "platform/datagram.h"

namespace {

// An in-memory network for one process: a send finds its receivers among the open sockets by
// address, may be lost to a fault, and otherwise leaves a copy of the bytes in each receiver's
// queue. A receive takes the front of its own queue once the headless clock has reached the
// datagram's ready time. Sockets, fault settings, counters and the random state share one global
// hub without a lock, so calls must not overlap. Tests steer it through the datagramHub functions,
// while ordinary code reaches it through the backend table.
constexpr uint32_t kHubNetwork = 0x0A000000u, kHubMask = 0xFF000000u;
constexpr uint32_t kHubBroadcast = 0x0AFFFFFFu;

struct HubDatagram {
  std::vector<uint8_t> bytes;
  NetAddress from;
  int64_t readyAt;  // headless clock, microseconds
};

struct HubSocket {
  NetAddress address;
  bool broadcast = false;
  std::deque<HubDatagram> queue;
};

struct Hub {
  std::vector<HubSocket*> sockets;
  uint32_t defaultAddress = 0x0A000001u;
  DatagramHubFaults faults;
  uint32_t random = 1;
  int32_t dropNext = 0;
  uint64_t sent = 0, lost = 0;
};

Hub hub;

// The hub's own generator, so that a seeded run loses the same datagrams.
uint32_t hubRandom() {
  // A linear congruential step that wraps at 32 bits. The low bits of such a generator repeat
  // quickly, so the roll comes from the high half. From state 1 the state becomes 1103527590, its
  // high half is 16838, and the roll is 38.
  hub.random = hub.random * 1103515245u + 12345u;
  return (hub.random >> 16) % 100;
}

// Rolls run from 0 to 99, so 100 percent always hits. A percentage of 0 draws no number, so
// switching one fault on or off shifts the rolls the others get.
bool chance(uint32_t percent) { return percent && hubRandom() < percent; }

HubSocket* boundAt(const NetAddress& a) {
  for (HubSocket* s : hub.sockets)
    if (s->address == a) return s;
  return nullptr;
}

void deliver(HubSocket* to, const NetAddress& from, const void* data, uint32_t bytes) {
  HubDatagram d;
  d.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  d.from = from;
  // The delay is fixed at delivery; changing the faults later does not touch datagrams already
  // queued.
  d.readyAt = headlessElapsedMicroseconds() + int64_t(hub.faults.delayMs) * 1000;
  // Rolled before the reorder chance. Swapping the two would change what a given seed does.
  bool duplicate = chance(hub.faults.duplicatePercent);
  // A reordered datagram overtakes just the last one queued: C arriving at A, B gives A, C, B. Its
  // duplicate still goes to the end, giving A, C, B, C. The roll is spent even when the queue is
  // empty.
  if (chance(hub.faults.reorderPercent) && !to->queue.empty())
    to->queue.insert(to->queue.end() - 1, d);
  else
    to->queue.push_back(d);
  if (duplicate) to->queue.push_back(d);
}

bool hubProbe() { return true; }

void* hubOpen(uint32_t address, uint16_t port) {
  NetAddress a{address ? address : hub.defaultAddress, port};
  // Address and port together must be free, so one address can hold several sockets on different
  // ports.
  if ((a.ip & kHubMask) != kHubNetwork || a.ip == kHubBroadcast || boundAt(a)) return nullptr;
  auto* s = new HubSocket;
  s->address = a;
  hub.sockets.push_back(s);
  return s;
}

void hubClose(void* handle) {
  auto* s = static_cast<HubSocket*>(handle);
  for (size_t i = 0; i < hub.sockets.size(); i++)
    if (hub.sockets[i] == s) hub.sockets.erase(hub.sockets.begin() + long(i));
  delete s;
}

bool hubSetBroadcast(void* handle, bool on) {
  static_cast<HubSocket*>(handle)->broadcast = on;
  return true;
}

bool hubSetBuffers(void*, int32_t, int32_t) { return true; }

bool hubLocalAddress(const void* handle, NetAddress& out) {
  out = static_cast<const HubSocket*>(handle)->address;
  return true;
}

NetAddress hubBroadcastAddress(const void* handle) {
  return {kHubBroadcast, static_cast<const HubSocket*>(handle)->address.port};
}

// Looks at the front alone, so a datagram still delayed holds back those behind it, even if they
// are due.
bool hubReady(const HubSocket* s) {
  return !s->queue.empty() && s->queue.front().readyAt <= headlessElapsedMicroseconds();
}

bool hubReadable(void* handle) { return hubReady(static_cast<HubSocket*>(handle)); }

bool hubSend(void* handle, const NetAddress& to, const void* data, uint32_t bytes) {
  auto* s = static_cast<HubSocket*>(handle);
  bool everyone = to.ip == kHubBroadcast || to.ip == 0xFFFFFFFFu;
  if (everyone && !s->broadcast) return false;
  // Counts each permitted send once, however many sockets a broadcast reaches. A datagram to an
  // unbound address counts here but not as lost.
  hub.sent++;
  // Forced drops come before the random one and spend no roll. The sender sees success, as with
  // any lost datagram.
  if (hub.dropNext > 0) {
    hub.dropNext--;
    hub.lost++;
    return true;
  }
  // One roll decides for a whole broadcast, while duplicates and reordering are rolled per
  // receiver in deliver.
  if (chance(hub.faults.dropPercent)) {
    hub.lost++;
    return true;
  }
  if (everyone) {
    // Like a real broadcast, it comes back to the sender too.
    for (HubSocket* other : hub.sockets)
      if (other->address.port == to.port) deliver(other, s->address, data, bytes);
    return true;
  }
  // A datagram to nobody is lost without a word, as on a network.
  if (HubSocket* target = boundAt(to)) deliver(target, s->address, data, bytes);
  return true;
}

int32_t hubReceive(void* handle, void* buffer, uint32_t capacity, uint32_t& length,
                   NetAddress& from) {
  auto* s = static_cast<HubSocket*>(handle);
  if (!hubReady(s)) return 0;
  HubDatagram d = std::move(s->queue.front());
  s->queue.pop_front();
  // Reports the full size even when the buffer is smaller: 1500 bytes into a buffer of 1000 copies
  // 1000 and reports 1500. The rest is gone, as the datagram has left the queue.
  length = uint32_t(d.bytes.size());
  // An empty datagram has no bytes to copy (and its vector no storage).
  if (length) std::memcpy(buffer, d.bytes.data(), length < capacity ? length : capacity);
  from = d.from;
  return 1;
}

}  // namespace

const DatagramBackend kHubDatagrams = {
    "hub",           hubProbe,      hubOpen,         hubClose,
    hubSetBroadcast, hubSetBuffers, hubLocalAddress, hubBroadcastAddress,
    hubReadable,     hubSend,       hubReceive};

void datagramHubSetDefaultAddress(uint32_t ip) { hub.defaultAddress = ip; }

void datagramHubSetFaults(const DatagramHubFaults& faults) {
  hub.faults = faults;
  // Setting faults restarts the random sequence, even when only a percentage changes.
  hub.random = faults.seed;
}

void datagramHubDropNext(int32_t count) { hub.dropNext = count; }

// Skips the drop faults and the sent counter, but deliver still applies delay, duplication and
// reordering. The sender's address need not belong to an open socket.
bool datagramHubInject(const NetAddress& from, const NetAddress& to, const void* data,
                       uint32_t bytes) {
  HubSocket* target = boundAt(to);
  if (!target || (!data && bytes) || bytes > kDatagramLimit) return false;
  deliver(target, from, data, bytes);
  return true;
}

uint64_t datagramHubSent() { return hub.sent; }
uint64_t datagramHubLost() { return hub.lost; }

// Sockets stay open and keep their address and broadcast permission; only their queued datagrams
// go.
void datagramHubReset() {
  for (HubSocket* s : hub.sockets) s->queue.clear();
  hub.faults = DatagramHubFaults{};
  hub.random = 1;
  hub.dropNext = 0;
  hub.sent = hub.lost = 0;
  hub.defaultAddress = 0x0A000001u;
}
