// The datagram transport between the machines of a network game.
//
// Every ordinary packet a machine sends carries the next number of its send
// counter; received packets are delivered in order of their numbers and
// repeats are dropped. During a game the sender is paced by acknowledgement
// windows: at the end of each window it waits, at most 3 seconds, until
// every receiver has confirmed the previous one. The host talks to every
// client and the clients talk to the host (player 0). Addresses sit in a
// table indexed by player; entry 8 is the broadcast address.
//
// The session socket is a UDP port (one of four session numbers), a machine's
// node is its IPv4 address, and broadcast is its network's broadcast address
// (on loopback, where several programs each take an address 127.0.0.x, the
// platform delivers it to all of them). Datagram layout, little-endian:
//
//   0  u32 sequence number
//   4  u8  kind (IpxPacketKind)
//   5  body, at most 507 bytes; a body shorter than 506 bytes is followed by
//      two zero bytes, so that the message layer finds a zero length word
//      after its last message
//
// A peer is the address and port of its table entry: every machine sends
// from the session's port, so a datagram from the same address on another
// port is a stranger's. Beyond that peers are not authenticated, as in any
// game played on a LAN. Nothing is ever resent: what a full queue or a
// flood from a stranger pushes out is lost.
#pragma once

#include <cstdint>

#include "platform/datagram.h"

constexpr int32_t kIpxHeaderSize = 5;
constexpr int32_t kIpxBodyLimit = 507;
constexpr int32_t kIpxDatagramLimit = kIpxHeaderSize + kIpxBodyLimit;  // 512
// Bodies shorter than this get the two zero bytes.
constexpr int32_t kIpxPaddedBelow = 506;
constexpr int32_t kIpxSlotCount = 64;
// Waits stop once this many slots are in use.
constexpr int32_t kIpxWaitSlotLimit = 48;
constexpr int32_t kIpxPlayers = 8;
constexpr int32_t kIpxBroadcastEntry = 8;
constexpr uint32_t kIpxBroadcastMask = 1u << kIpxBroadcastEntry;
// Windows: the host sends 8 packets a window and its clients 4.
constexpr uint32_t kIpxHostWindow = 8;
constexpr uint32_t kIpxClientWindow = 4;
constexpr int64_t kIpxWaitSeconds = 3;
constexpr int64_t kIpxSilenceSeconds = 10;
// How far a peer's ordinary packet may stand from the last number taken from
// it and still belong to the same numbering: a late packet further below than
// this, or one further above, is no reorder or loss the 64 receive slots and
// the windows account for (see ipxProcessReceived).
constexpr uint32_t kIpxNumberingReach = uint32_t(kIpxSlotCount);

enum IpxPacketKind : uint8_t {
  kIpxOrdinary = 1,      // sequenced; the body holds messages
  kIpxAcknowledge = 2,   // body u32: the number confirmed (sequence received + window)
  kIpxOrdinary8 = 8,     // handled like 1
  kIpxSyncRequest = 16,  // the receiver waits for the release; empty
  kIpxSyncRelease = 32,  // empty
};

// The session socket numbers 0..3.
extern const uint16_t ipxSessionSockets[4];

// The session state word (SessionState): the transport sequences packets and
// paces windows only in a running session.
enum SessionState : int32_t {
  kSessionIdle = 1,
  kSessionOpened = 4,
  kSessionJoining = 8,
  kSessionInLobby = 16,
  kSessionChecking = 32,
  kSessionHostLobby = 64,
  kSessionStarting = 128,
  kSessionWaitingReady = 256,
  kSessionRunning = 512,
  kSessionGameOver = 1024,
};
constexpr int32_t kSessionRunningMask = kSessionStarting | kSessionWaitingReady | kSessionRunning;

// Session values the transport reads. The session layer (lobby and session
// control) writes them; isHost is also set by ipxOpen and ipxSetHost.
extern int32_t isHost;
extern int32_t sessionState;
extern int32_t playerCount;  // players 0 .. playerCount - 1
extern uint8_t joinedMask;   // bit i: player i is in play

struct IpxReceiveSlot {
  uint8_t free = 1;
  NetAddress sender;
  uint32_t bodyLength;  // bytes received - 5, at most 507
  uint32_t sequence;
  uint8_t kind;
  uint8_t body[kIpxBodyLimit];
  uint8_t processed;  // seen by the sequencing step
  uint8_t taken;      // taken into its sender's numbering in a running session
};

struct IpxTransport {
  DatagramSocket* socket;
  int32_t opened;
  // Where the socket is bound: the node address (0: the machine's own, found
  // from its interfaces) and the session socket number.
  uint32_t nodeAddress;
  uint16_t socketNumber = 0x8567;  // session 0's
  NetAddress ownAddress;
  NetAddress broadcastAddress;
  NetAddress addresses[kIpxPlayers + 1];  // 8 players, then broadcast
  NetAddress replyAddress;                // sender of the last delivered packet
  uint32_t sendCounter;                   // last number used
  // Per player: the last number taken into its numbering (0: none since the
  // open), and the number of the last ordinary packet seen from it, taken or
  // dropped (see ipxProcessReceived).
  uint32_t lastSequence[kIpxPlayers];
  uint32_t previousSequence[kIpxPlayers];
  int64_t silenceDeadline[kIpxPlayers];  // calendar seconds, 0 when unset
  uint8_t acknowledged[kIpxPlayers];
  int32_t acknowledgements;
  uint32_t threshold;  // the number receivers must confirm at the next window end
  int32_t firstWindowSeen;
  int32_t releasePending;  // a release wait gave up: swallow the late release
  int32_t usedSlots;
  uint32_t packetsSent;       // datagrams handed to the socket
  uint32_t packetsDelivered;  // bodies given to the caller
  uint32_t packetsLost;       // received with no free slot
  int32_t sendingEnabled;
  IpxReceiveSlot slots[kIpxSlotCount];
};
// The transport of this machine.
extern IpxTransport ipx;
// Whether ipxProbe found datagram sockets.
extern int32_t ipxAvailable;

// Which wait shows the waiting line.
enum IpxWait : int32_t {
  kIpxWaitHostBarrier = 1,    // shown in Play mode outside the map screen
  kIpxWaitClientBarrier = 2,  // shown in Play mode, at every turn of the wait
  kIpxWaitRelease = 3,        // shown in Play mode
};
// What the transport needs of the layers above. showWaitingLine draws
// LanguageStrings 223 at (8, 8) (16, 16 on screens other than 200 lines) and
// shows the screen, when the current mode calls for it; turn counts the
// calls of one wait from 0 (the world installs it; until then nothing is
// shown). waitTurn runs between turns of a wait that found nothing new (by
// default the processor is given up for a millisecond).
struct IpxHooks {
  void (*showWaitingLine)(int32_t wait, int32_t turn);
  void (*waitTurn)();
};
extern IpxHooks ipxHooks;
void ipxNoWaitingLine(int32_t wait, int32_t turn);
void ipxDefaultWaitTurn();

// n in 0..3 selects the session's socket number: 1; 0 for any other n.
int32_t selectSession(int32_t n);
// The node address to bind ("a.b.c.d"; null or empty: the machine's own). 1,
// or 0 for a text that is not an address.
int32_t selectNodeAddress(const char* text);
// Whether the machine can open datagram sockets; records it in ipxAvailable.
// LF_IPX_ADDRESS in the environment selects the node address.
int32_t ipxProbe();
// Resets the counters, queues and the address table for a new session, sets
// isHost, and opens the socket when it is not open yet. 1, or 0 when the
// socket cannot be opened (the transport then stays closed; a later open
// tries again).
int32_t ipxOpen(int32_t host);
// A machine that opened as host and joins another's session instead.
void ipxSetHost(int32_t host);
// Closes the socket.
void closeNetwork();
// ipxReceive, ipxProcessReceived, ipxProcessControl. 1.
int32_t ipxPump();
// Reads every waiting datagram into a free slot. Datagrams shorter than the
// header, longer than 512 bytes or from this machine's own node are
// dropped; with no slot free a datagram is lost.
void ipxReceive();
// Sequencing and acknowledgements of the received packets.
void ipxProcessReceived();
// Acknowledgements, sync requests and releases. An acknowledgement that
// confirms more than the send counter plus the send window confirms nothing
// this machine sent: it is freed. A sync request counts only from the host's
// table entry.
void ipxProcessControl();
// Builds one datagram from sequence, kind and body and sends it to the reply
// address (mask 0) or to each table entry whose bit is set (bit 8: the
// broadcast address). While sending is disabled nothing is sent and the
// result is 1. 0 when a send fails or length is outside 0..507.
int32_t ipxSend(uint32_t mask, const uint8_t* body, int32_t length, uint32_t sequence,
                uint8_t kind);
// The next sequence number, kind 1.
int32_t ipxSendSequenced(uint32_t mask, const uint8_t* body, int32_t length);
int32_t ipxBroadcast(const uint8_t* body, int32_t length);
// Copies the body of the next packet in sequence order into buffer (room for
// kIpxBodyLimit bytes), its length into *length when not null; its sender
// becomes the reply address. 1, or 0 when none is waiting.
int32_t ipxDeliverNext(uint8_t* buffer, int32_t* length = nullptr);
// Drains the socket and frees every slot.
void ipxFlush();
// The last player 0 .. playerCount - 1 whose table entry holds address (its
// node and its port); -1 for none.
int32_t ipxPlayerOfAddress(const NetAddress& address);
// The pacing wait at a window end.
void ipxWindowBarrier();
// The wait after a sync request: 1 when the release came, 0 when the wait
// gave up (3 seconds, or 48 slots in use).
int32_t ipxWaitForRelease();
// The first free slot, -1 for none.
int32_t ipxFindFreeSlot();
// Slots in use.
int32_t ipxCountUsedSlots();
