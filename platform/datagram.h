// Datagram sockets: unreliable messages between machines, addressed by an
// IPv4 address and a port. A socket is bound to one port (a game session's)
// on one of the machine's addresses, or on all of them. Broadcast reaches
// every socket on the port on the local network; several programs on one
// machine bound to different loopback addresses (127.0.0.x) reach each other
// the same way, each receiving the others' datagrams and broadcasts.
//
// Back-ends: UDP sockets, and an in-memory hub where each socket stands for
// a machine and which can drop, duplicate, reorder and delay datagrams.
#pragma once

#include <cstdint>

struct NetAddress {
  uint32_t ip = 0;  // host byte order: 127.0.0.1 is 0x7F000001
  uint16_t port = 0;
};
inline bool operator==(const NetAddress& a, const NetAddress& b) {
  return a.ip == b.ip && a.port == b.port;
}

// "a.b.c.d" to an address; false for anything else.
bool netParseAddress(const char* text, uint32_t& ip);
// Writes "a.b.c.d" (at most 16 bytes with the NUL).
void netFormatAddress(uint32_t ip, char* text);

// The largest datagram that can be sent.
constexpr uint32_t kDatagramLimit = 65507;

// Results of datagramReceive besides a length.
enum : int32_t {
  kDatagramNone = 0,      // nothing waiting
  kDatagramDropped = -1,  // one was waiting but was too short or too long: it is gone
  kDatagramError = -2,
};

struct DatagramStats {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t droppedShort = 0;  // shorter than the minimum asked for
  uint64_t droppedLong = 0;   // longer than the buffer
};

struct DatagramSocket;

// Whether the service can open sockets at all.
bool datagramProbe();
// Opens a socket bound to address:port (address 0: every address of the
// machine); null when the port is taken or the service refuses.
DatagramSocket* datagramOpen(uint32_t address, uint16_t port);
void datagramClose(DatagramSocket* socket);
bool datagramSetBroadcast(DatagramSocket* socket, bool on);
bool datagramSetBuffers(DatagramSocket* socket, int32_t receiveBytes, int32_t sendBytes);
// The address other machines see this socket at (never 0).
bool datagramLocalAddress(const DatagramSocket* socket, NetAddress& out);
// Where to send to reach every socket on the port on the local network.
NetAddress datagramBroadcastAddress(const DatagramSocket* socket);
// A datagram is waiting (the call does not wait).
bool datagramReadable(DatagramSocket* socket);
// Broadcasts need datagramSetBroadcast first. False when refused.
bool datagramSend(DatagramSocket* socket, const NetAddress& to, const void* data, uint32_t bytes);
// Takes the next waiting datagram into buffer: its length, or a result
// above. Nothing is ever written past capacity; a datagram longer than
// capacity or shorter than minimum is counted and dropped.
int32_t datagramReceive(DatagramSocket* socket, void* buffer, uint32_t capacity, uint32_t minimum,
                        NetAddress* from);
DatagramStats datagramStats(const DatagramSocket* socket);

struct DatagramBackend {
  const char* name;
  bool (*probe)();
  void* (*open)(uint32_t address, uint16_t port);
  void (*close)(void* socket);
  bool (*setBroadcast)(void* socket, bool on);
  bool (*setBuffers)(void* socket, int32_t receiveBytes, int32_t sendBytes);
  bool (*localAddress)(const void* socket, NetAddress& out);
  NetAddress (*broadcastAddress)(const void* socket);
  bool (*readable)(void* socket);
  bool (*send)(void* socket, const NetAddress& to, const void* data, uint32_t bytes);
  // 1 with the datagram's whole length in length (at most capacity bytes
  // copied), 0 when none waits, -1 on error.
  int32_t (*receive)(void* socket, void* buffer, uint32_t capacity, uint32_t& length,
                     NetAddress& from);
};
extern const DatagramBackend kUdpDatagrams;
extern const DatagramBackend kHubDatagrams;
// Serves sockets opened from now on from this back-end; null returns to the
// family's (UDP for the real family, the hub for headless).
void datagramUseBackend(const DatagramBackend* backend);

// ---------------------------------------------------------------------------
// The hub
// ---------------------------------------------------------------------------

// The hub's network is 10.0.0.0/8; a socket opened on address 0 stands for
// the machine at the default address (10.0.0.1 at the start).
void datagramHubSetDefaultAddress(uint32_t ip);
// Chances in percent, drawn from the hub's own generator (seeded), and a
// delay in milliseconds of the headless clock before a datagram can be read.
struct DatagramHubFaults {
  uint32_t dropPercent = 0;
  uint32_t duplicatePercent = 0;
  uint32_t reorderPercent = 0;  // arrives before the one sent just ahead of it
  uint32_t delayMs = 0;
  uint32_t seed = 1;
};
void datagramHubSetFaults(const DatagramHubFaults& faults);
// The next count datagrams sent through the hub are lost.
void datagramHubDropNext(int32_t count);
// Delivers a datagram to the hub as though a machine sent it (for malformed
// datagrams from a peer); false when no socket is bound there.
bool datagramHubInject(const NetAddress& from, const NetAddress& to, const void* data,
                       uint32_t bytes);
// Datagrams sent through the hub, and those lost on the way.
uint64_t datagramHubSent();
uint64_t datagramHubLost();
// Forgets every queued datagram, the faults and the counts (sockets stay).
void datagramHubReset();
