// The messages of a network game: the 6-byte header every message starts
// with, the batching of outgoing messages into one packet for the
// transport, the splitting of received packets back into messages, and the
// dispatcher that hands each message addressed to this machine to its
// type's handler, provided the session is in a state that takes the type
// and the sender may send it.
//
// Header, little-endian:
//
//   0  u16 total length, header included
//   2  u8  destination player mask (bit = player index; 255 = all)
//   3  u8  type (NetMessageType)
//   4  u8  arg1 (actor messages: the object's pool index)
//   5  u8  arg2 (actor messages: a sub-kind)
//
// A packet body is messages one after another, then a u16 zero length
// while room remains.
#pragma once

#include <array>
#include <cstdint>

#include "shell/transport.h"
#include "world/littleendian.h"

struct GameObject;

constexpr int32_t kNetHeaderSize = 6;
constexpr int32_t kNetPacketSize = kIpxBodyLimit;  // 507
// Messages of this length or more are never queued.
constexpr int32_t kNetMessageRefused = kNetPacketSize + 1;
// The zero length word follows the messages while the packet holds fewer
// bytes than this.
constexpr int32_t kNetZeroWordBelow = 506;
// At this read position or beyond, the next packet is taken.
constexpr int32_t kNetReadEnd = 505;
constexpr uint8_t kNetAllPlayers = 255;
// Every player of the game, as a destination of bits.
constexpr uint32_t kAllPlayersMask = 0xFF;

enum NetMessageType : uint8_t {
  kNetBirdState = 1,
  kNetBoltState = 2,
  kNetBuildingState = 3,
  kNetCollectableState = 4,
  kNetPlayerState = 6,
  kNetFactoryshipState = 7,
  kNetHumanState = 8,
  kNetLightningState = 9,
  kNetLizardState = 10,
  kNetRaftState = 12,
  kNetSoldierState = 13,
  kNetSpiderState = 14,
  kNetMammothState = 17,
  kNetYetiState = 18,
  kNetScorpionState = 19,
  kNetClockWord = 23,  // never sent, never taken
  kNetTextLine = 24,
  kNetJoinRequest = 26,
  kNetJoinAccepted = 27,
  kNetJoinRefused = 28,
  kNetGameStarting = 29,
  kNetReady = 30,
  kNetGo = 31,
  kNetAnnounce = 32,
  kNetSessionEnded = 33,
  kNetGameOver = 34,
  kNetPlayerStatus = 35,
  kNetHumansDelivered = 36,
  kNetTriceratopsState = 37,
  kNetVehicleState = 38,
  kNetBossState = 39,
  kNetCounters = 40,
  kNetPlayerCount = 41,
  kNetPlayerLeft = 42,
  kNetPlayerIndex = 43,
  kNetObjectUpdate = 44,
  kNetPlayerName = 45,
  kNetChatLine = 46,
  kNetPlayerTeam = 47,
  kNetReadyAcknowledge = 48,
  kNetLastType = 48,
};

// The sub-kind of the human message a client sends for its own player's
// call; every other human message comes from the host.
constexpr uint8_t kNetHumanCallSubKind = 5;

// The session states a type is taken in (a mask of SessionState values).
enum : int32_t {
  kNetGateRunning = kSessionRunningMask,  // 0x380
  kNetGatePlaying = kSessionRunning,      // 0x200
  kNetGateAny = -1,
};

// Who may send a type.
enum class NetSender : uint8_t {
  anyone,
  host,           // dropped from any other sender
  hostOrOwnCall,  // the host, or a client's call (human message sub-kind 5)
  author,         // on the host, only the player that arg1 names
};

// What the dispatcher knows of a type: gate 0 marks a type that is not
// defined. An actor message names its family, whose record of index arg1
// the message is about.
struct NetMessageRule {
  int32_t gate;
  NetSender from;
  uint32_t typeCode;
};
extern const std::array<NetMessageRule, kNetLastType + 1> netMessageRules;

// A message as its handler gets it: the payload (the bytes after the
// header) and its length, the header's fields, the sending player (-1 when
// the packet's sender is no player of the table) and, for an actor
// message, the record arg1 names.
struct NetMessage {
  const uint8_t* payload;
  int32_t length;
  uint8_t type;
  uint8_t arg1;
  uint8_t arg2;
  int32_t sender;
  GameObject* object;
};
using NetMessageHandler = void (*)(const NetMessage& message);

// The handler of each type; each family fills its slot when it lands, and
// an empty slot drops its type as a gate does. The world's own types (text
// lines, game over, counters, chat, the ready acknowledgement) are filled
// from the start.
extern std::array<NetMessageHandler, kNetLastType + 1> netMessageHandlers;
// Puts a handler (or null) into a type's slot; 0 for a type that is not
// defined.
int32_t setNetMessageHandler(uint8_t type, NetMessageHandler handler);
// Every family slot empty again, the world's own filled.
void resetNetMessageHandlers();

// The destination mask of the next header written: 255 unless a sender
// narrows it for one message.
extern uint8_t netDestMask;

// The queues: the outgoing packet and its used length, the received packet
// with its delivered length, read position and sending player, and the
// buffers of the message being built and the one being dispatched.
struct NetQueues {
  uint8_t packet[kNetPacketSize];
  int32_t used;
  uint8_t received[kNetPacketSize];
  int32_t receivedLength;
  int32_t readPosition = kNetPacketSize;  // a packet is taken at the first call
  int32_t packetSender = -1;
  uint8_t message[kNetPacketSize];
  uint8_t dispatched[kNetPacketSize];
};
extern NetQueues netQueues;
// Both queues empty, the read position at the end (a new session).
void resetNetQueues();


// Writes a header of length 6 with netDestMask at buffer + *offset and
// moves *offset past it; the sender appends its payload and the queue
// writes the length.
void writeNetMessageHeader(uint8_t type, uint8_t arg1, uint8_t arg2, uint8_t* buffer,
                           int32_t* offset);
// Called with every message as it is queued (tests and diagnostics; null:
// nothing).
extern void (*netMessageTrace)(const uint8_t* message, int32_t length);

// Appends a finished message of length bytes to the packet. Nothing while
// sending is disabled, or for a length of 508 or more, negative, or below a
// header (but 0, which only flushes). The length goes into the message's
// first two bytes; a message that does not fit behind the used part flushes
// the packet first. Unless batch is set, the packet is flushed at once when
// it holds anything.
void queueNetMessage(uint8_t* message, int32_t length, int32_t batch);
// Hands a packet to the transport: the host to every other player (when
// there are at least 2), a client to the host.
void flushNetMessages(const uint8_t* buffer, int32_t length);
// Copies the next received message addressed to the local player into out
// (room for 507 bytes): 1, or 0 when none is left. A length word below a
// header or beyond the delivered bytes ends that packet with 0.
int32_t nextNetMessage(uint8_t* out);
// Pumps the transport, then hands every message to its handler behind its
// gate and sender check; a type that is not defined prints its line and is
// skipped. The type of the last message handled, 0 when none was.
int32_t dispatchNetMessages(int32_t ignored);
