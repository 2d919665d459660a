// Datagram sockets: the front, which enforces the buffer limits and keeps
// the counts.
#include "platform/datagram.h"

#include <cstdio>
#include <cstring>

#include "platform/backends.h"
#include "platform/system.h"

// Wraps a back-end's socket in a record that also holds its counts and the back-end that opened
// it. The current choice matters only for probing and opening; later calls go through the record,
// so switching back-ends leaves open sockets working. The caller owns the record from datagramOpen
// until datagramClose.
struct DatagramSocket {
  const DatagramBackend* backend;
  void* handle;
  DatagramStats stats;
};

static const DatagramBackend* chosen = nullptr;

void datagramUseBackend(const DatagramBackend* backend) { chosen = backend; }

static const DatagramBackend& ops() {
  if (chosen) return *chosen;
  return platformFamily() == kPlatformReal ? kUdpDatagrams : kHubDatagrams;
}

bool netParseAddress(const char* text, uint32_t& ip) {
  if (!text) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; part++) {
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + uint32_t(*p++ - '0');
      // Testing at each digit keeps n small. Leading zeros count as digits and are read as
      // decimal: 010 is 10, but 0010 fails.
      if (++digits > 3 || n > 255) return false;
    }
    value = (value << 8) | n;
    if (part < 3 && *p++ != '.') return false;
  }
  // Anything after the fourth part fails, even a space, and ip is left untouched.
  if (*p) return false;
  ip = value;
  return true;
}

void netFormatAddress(uint32_t ip, char* text) {
  std::snprintf(text, 16, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
}

bool datagramProbe() { return ops().probe(); }

DatagramSocket* datagramOpen(uint32_t address, uint16_t port) {
  if (platformCallFails(kCallDatagramOpen)) return nullptr;
  const DatagramBackend& b = ops();
  void* handle = b.open(address, port);
  if (!handle) return nullptr;
  return new DatagramSocket{&b, handle, {}};
}

void datagramClose(DatagramSocket* s) {
  if (!s) return;
  s->backend->close(s->handle);
  delete s;
}

bool datagramSetBroadcast(DatagramSocket* s, bool on) {
  return s && s->backend->setBroadcast(s->handle, on);
}

bool datagramSetBuffers(DatagramSocket* s, int32_t receiveBytes, int32_t sendBytes) {
  return s && receiveBytes > 0 && sendBytes > 0 &&
         s->backend->setBuffers(s->handle, receiveBytes, sendBytes);
}

bool datagramLocalAddress(const DatagramSocket* s, NetAddress& out) {
  return s && s->backend->localAddress(s->handle, out);
}

NetAddress datagramBroadcastAddress(const DatagramSocket* s) {
  return s ? s->backend->broadcastAddress(s->handle) : NetAddress{};
}

bool datagramReadable(DatagramSocket* s) { return s && s->backend->readable(s->handle); }

bool datagramSend(DatagramSocket* s, const NetAddress& to, const void* data, uint32_t bytes) {
  // Null data is accepted only with zero bytes.
  if (!s || (!data && bytes) || bytes > kDatagramLimit) return false;
  if (platformCallFails(kCallDatagramSend)) return false;
  if (!s->backend->send(s->handle, to, data, bytes)) return false;
  s->stats.sent++;
  return true;
}

int32_t datagramReceive(DatagramSocket* s, void* buffer, uint32_t capacity, uint32_t minimum,
                        NetAddress* from) {
  if (!s || !buffer || capacity == 0 || capacity > kDatagramLimit) return kDatagramError;
  if (platformCallFails(kCallDatagramReceive)) return kDatagramError;
  uint32_t length = 0;
  NetAddress sender;
  int32_t r = s->backend->receive(s->handle, buffer, capacity, length, sender);
  if (r == 0) return kDatagramNone;
  if (r < 0) return kDatagramError;
  // The back-end reports the whole length even when it copied less: 100 bytes arriving for a
  // 64-byte buffer are dropped here, though the buffer may already hold the first 64.
  if (length > capacity) {
    s->stats.droppedLong++;
    return kDatagramDropped;
  }
  // An empty datagram is dropped even when minimum is 0, because returning its length would read
  // as kDatagramNone.
  if (length < minimum || length == 0) {
    s->stats.droppedShort++;
    return kDatagramDropped;
  }
  s->stats.received++;
  // Written only for a datagram that is accepted; otherwise the caller's address keeps its old
  // value.
  if (from) *from = sender;
  return int32_t(length);
}

DatagramStats datagramStats(const DatagramSocket* s) { return s ? s->stats : DatagramStats{}; }
