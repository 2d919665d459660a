// The message header, the batch queue, the splitting of received packets
// and the dispatcher.
#include "world/netmessages.h"

#include <cstdio>
#include <cstring>

#include "world/netframe.h"
#include "world/objectref.h"
#include "world/objects.h"
#include "world/standins.h"

namespace {

// Outgoing messages are packed one behind another into a packet for the transport, and received
// packets are cut back into messages and passed to handlers. Both directions share netQueues,
// where the received bytes, the read position and the packet's sender describe the packet now
// being cut up. An incoming message must be of a defined type, fit the session state, find a
// filled handler slot, come from a permitted sender and, for an actor type, name an existing
// record. Failing one of these tests drops that message, and the loop goes on to the next.
constexpr int32_t kGateHostLobbyOrRunning = kSessionHostLobby | kSessionRunningMask;
constexpr int32_t kHostPlayer = 0;

constexpr NetMessageRule undefinedType() { return {0, NetSender::anyone, 0}; }
constexpr NetMessageRule fromHost(int32_t gate, uint32_t typeCode = 0) {
  return {gate, NetSender::host, typeCode};
}
constexpr NetMessageRule fromAnyone(int32_t gate, uint32_t typeCode = 0) {
  return {gate, NetSender::anyone, typeCode};
}

// The type numbers have gaps, such as 5 and 11. Filling the whole table with gate 0 first keeps
// those slots refused, and a new type stays refused until it gets a line here.
constexpr std::array<NetMessageRule, kNetLastType + 1> buildRules() {
  std::array<NetMessageRule, kNetLastType + 1> r{};
  for (NetMessageRule& rule : r) rule = undefinedType();
  // Only the host decides the objects: the actor messages come from it, but
  // for a client's own player state and its new bolts (which those families
  // check further) and a client's call.
  r[kNetBirdState] = fromHost(kNetGateRunning, kTypeBirds);
  r[kNetBoltState] = fromAnyone(kNetGatePlaying, kTypeBolt);
  r[kNetBuildingState] = fromHost(kNetGatePlaying, kTypeBuilding);
  r[kNetCollectableState] = fromHost(kNetGatePlaying, kTypeCollectable);
  r[kNetPlayerState] = fromAnyone(kNetGateRunning, kTypePlayer);
  r[kNetFactoryshipState] = fromHost(kNetGateRunning, kTypeFactoryship);
  r[kNetHumanState] = {kNetGateRunning, NetSender::hostOrOwnCall, kTypeHuman};
  r[kNetLightningState] = fromHost(kNetGatePlaying, kTypeLightning);
  r[kNetLizardState] = fromHost(kNetGateRunning, kTypeLizard);
  r[kNetRaftState] = fromHost(kNetGatePlaying, kTypeRaft);
  r[kNetSoldierState] = fromHost(kNetGateRunning, kTypeSoldier);
  r[kNetSpiderState] = fromHost(kNetGateRunning, kTypeSpider);
  r[kNetMammothState] = fromHost(kNetGateRunning, kTypeMammoth);
  r[kNetYetiState] = fromHost(kNetGateRunning, kTypeYeti);
  r[kNetScorpionState] = fromHost(kNetGateRunning, kTypeScorpion);
  r[kNetTriceratopsState] = fromHost(kNetGateRunning, kTypeTriceratops);
  r[kNetVehicleState] = fromHost(kNetGateRunning, kTypeVehicle);
  r[kNetBossState] = fromHost(kNetGateRunning, kTypeBoss);
  // The clock word would overwrite half of the game clock; nothing sends
  // it, and its slot stays empty.
  r[kNetClockWord] = fromHost(kNetGateRunning);
  // A client must not show lines, end the game or set the counters.
  r[kNetTextLine] = fromHost(kNetGatePlaying);
  r[kNetGameOver] = fromHost(kNetGatePlaying);
  r[kNetCounters] = fromHost(kNetGatePlaying);
  r[kNetObjectUpdate] = fromHost(kNetGatePlaying);
  r[kNetChatLine] = {kNetGatePlaying, NetSender::author, 0};
  r[kNetPlayerStatus] = fromAnyone(kNetGatePlaying);
  r[kNetHumansDelivered] = fromAnyone(kNetGatePlaying);
  // The lobby's messages: each handler checks the state further.
  r[kNetJoinRequest] = fromAnyone(kGateHostLobbyOrRunning);
  r[kNetJoinAccepted] = fromAnyone(kSessionJoining);
  r[kNetJoinRefused] = fromAnyone(kSessionJoining);
  r[kNetGameStarting] = fromAnyone(kSessionInLobby);
  r[kNetReady] = fromAnyone(kSessionStarting | kSessionWaitingReady);
  r[kNetGo] = fromAnyone(kSessionStarting);
  // This gate has all bits set, so it passes for a session state with at least one bit set; a
  // state of 0 would still drop the type.
  r[kNetAnnounce] = fromAnyone(kNetGateAny);
  r[kNetSessionEnded] = fromAnyone(kNetGateAny);
  r[kNetPlayerCount] = fromAnyone(kSessionInLobby);
  r[kNetPlayerLeft] = fromAnyone(kGateHostLobbyOrRunning);
  r[kNetPlayerIndex] = fromAnyone(kSessionInLobby);
  r[kNetPlayerName] = fromAnyone(kNetGateAny);
  r[kNetPlayerTeam] = fromAnyone(kNetGateAny);
  r[kNetReadyAcknowledge] = fromAnyone(kNetGateAny);
  return r;
}

// The client's start synchronisation sees the acknowledgement as the
// dispatcher's result; the message itself does nothing.
void onReadyAcknowledge(const NetMessage&) {}

// The braces start the slots as null, which the dispatcher treats as "drop the type". The same
// table serves program start and resetNetMessageHandlers, so a reset also undoes a replaced world
// handler.
constexpr std::array<NetMessageHandler, kNetLastType + 1> worldHandlers() {
  std::array<NetMessageHandler, kNetLastType + 1> slots{};
  slots[kNetTextLine] = onTextLine;
  slots[kNetGameOver] = onGameOver;
  slots[kNetCounters] = onCounters;
  slots[kNetChatLine] = onChatLine;
  slots[kNetReadyAcknowledge] = onReadyAcknowledge;
  return slots;
}

// A packet from an unknown address carries sender -1. That fails the host test, and it also fails
// the author test on the host, because arg1 is never negative.
bool senderMay(const NetMessageRule& rule, const NetMessage& m) {
  switch (rule.from) {
    case NetSender::anyone:
      return true;
    case NetSender::host:
      return m.sender == kHostPlayer;
    case NetSender::hostOrOwnCall:
      return m.sender == kHostPlayer || m.arg2 == kNetHumanCallSubKind;
    case NetSender::author:
      // The host relays chat: a client may speak only as itself.
      return !isNetworkHost() || m.sender == int32_t(m.arg1);
  }
  return false;
}

// Emptying resets just the count; the old bytes stay until later messages overwrite them. The test
// keeps an empty packet from being sent.
void flushAndEmpty() {
  NetQueues& q = netQueues;
  if (q.used > 0) flushNetMessages(q.packet, q.used);
  q.used = 0;
}

// The mask of players 1 .. playerCount - 1.
uint32_t clientPlayersMask() {
  const int32_t count = playerCount < kIpxPlayers ? playerCount : kIpxPlayers;
  // With 4 players, (1 << 4) - 1 is 15, and clearing bit 0 for the host leaves 14: players 1, 2
  // and 3. Counts below 2 leave before the shift, so a negative count never reaches it.
  return count < 2 ? 0 : ((1u << uint32_t(count)) - 1u) & ~1u;
}

}  // namespace

const std::array<NetMessageRule, kNetLastType + 1> netMessageRules = buildRules();
std::array<NetMessageHandler, kNetLastType + 1> netMessageHandlers = worldHandlers();
uint8_t netDestMask = kNetAllPlayers;
NetQueues netQueues;
void (*netMessageTrace)(const uint8_t* message, int32_t length) = nullptr;

int32_t setNetMessageHandler(uint8_t type, NetMessageHandler handler) {
  if (type > kNetLastType || netMessageRules[type].gate == 0) return 0;
  netMessageHandlers[type] = handler;
  return 1;
}

void resetNetMessageHandlers() { netMessageHandlers = worldHandlers(); }

// Messages still waiting in the outgoing packet are discarded, not sent. The handler table is left
// alone.
void resetNetQueues() {
  netQueues = NetQueues{};
  netDestMask = kNetAllPlayers;
}

// The caller must have six bytes free at the offset, as no size is passed to check. A narrowed
// netDestMask has to be set before this call, since it is copied into the header here.
void writeNetMessageHeader(uint8_t type, uint8_t arg1, uint8_t arg2, uint8_t* buffer,
                           int32_t* offset) {
  uint8_t* at = buffer + *offset;
  putLittle16(at, uint32_t(kNetHeaderSize));
  at[2] = netDestMask;
  at[3] = type;
  at[4] = arg1;
  at[5] = arg2;
  *offset += kNetHeaderSize;
}

void queueNetMessage(uint8_t* message, int32_t length, int32_t batch) {
  if (!sendingEnabled()) return;
  // A length of 507 is the largest that passes and fills a packet by itself. Length 0 passes so
  // that a call can flush without adding a message.
  if (length < 0 || length >= kNetMessageRefused || (length > 0 && length < kNetHeaderSize)) return;
  NetQueues& q = netQueues;
  if (length > 0 && message) {
    // The length is written before the trace call, so the trace sees the message as it will be
    // sent.
    putLittle16(message, uint32_t(length));
    if (netMessageTrace) netMessageTrace(message, length);
    // With 500 bytes used, a 20-byte message exceeds the 7 left, so the packet goes out first and
    // the message starts at 0. After a flush it must fit, because longer ones were refused above.
    if (length > kNetPacketSize - q.used) flushAndEmpty();
    std::memcpy(q.packet + q.used, message, size_t(length));
    q.used += length;
    // The two bytes need used to be at most 505, so that they end at the packet's last byte. They
    // are not counted in used, and the next message overwrites them.
    if (q.used < kNetZeroWordBelow) putLittle16(q.packet + q.used, 0);
  }
  if (!batch) flushAndEmpty();
}

// The whole packet goes to all clients whatever masks its messages carry; the receiver skips those
// not meant for it in nextNetMessage. A host without clients sends nothing, yet flushAndEmpty
// still empties the queue.
void flushNetMessages(const uint8_t* buffer, int32_t length) {
  if (isHost) {
    if (const uint32_t clients = clientPlayersMask()) ipxSendSequenced(clients, buffer, length);
  } else {
    ipxSendSequenced(1u << kHostPlayer, buffer, length);
  }
}

int32_t nextNetMessage(uint8_t* out) {
  NetQueues& q = netQueues;
  // Masking with 7 keeps the bit within the header's 8-bit player mask.
  const uint32_t own = 1u << uint32_t(currentLocalPlayerIndex() & 7);
  for (;;) {
    const int32_t at = q.readPosition;
    // The order matters: the position is checked against the delivered bytes before the length
    // word is read. A reset queue starts at position 507, beyond the read end, so the first call
    // goes straight to the transport.
    if (at >= kNetReadEnd || at + 2 > q.receivedLength || getLittle16(q.received + at) == 0) {
      int32_t delivered = 0;
      if (!ipxDeliverNext(q.received, &delivered)) {
        q.readPosition = kNetPacketSize;
        q.receivedLength = 0;
        return 0;
      }
      q.receivedLength = delivered < kNetPacketSize ? delivered : kNetPacketSize;
      q.readPosition = 0;
      // The sender is looked up once per packet and then holds for the messages cut from it.
      q.packetSender = ipxPlayerOfAddress(ipx.replyAddress);
      continue;
    }
    // Counted to the delivered length: a short packet never reads bytes of
    // the one before it. A length below a header would have the header
    // read past the message.
    const int32_t length = int32_t(int16_t(getLittle16(q.received + at)));
    // Read as signed, a length word of 0x8000 or more turns negative and fails the first test.
    // With 500 bytes delivered, a length of 40 at position 480 exceeds the 20 left. The rest of
    // the packet is given up, and the next call asks for a new one.
    if (length < kNetHeaderSize || length > q.receivedLength - at) {
      q.readPosition = kNetPacketSize;
      return 0;
    }
    std::memcpy(out, q.received + at, size_t(length));
    // The position moves on before the mask is tested, so a message for other players is stepped
    // over instead of being read again.
    q.readPosition = at + length;
    if (out[2] & own) return 1;
  }
}

int32_t dispatchNetMessages(int32_t) {
  ipxPump();
  int32_t last = 0;
  // This buffer is separate from the one outgoing messages are built in, so a handler can send
  // without overwriting the message it is reading.
  uint8_t* m = netQueues.dispatched;
  while (nextNetMessage(m)) {
    const uint8_t type = m[3];
    // The range test must come first: the type byte can be up to 255, while the table ends at
    // kNetLastType.
    if (type > kNetLastType || netMessageRules[type].gate == 0) {
      std::printf("ERROR: received unknown network message.\n");
      std::fflush(stdout);
      continue;
    }
    const NetMessageRule& rule = netMessageRules[type];
    if (!(sessionState & rule.gate)) continue;
    const NetMessageHandler handler = netMessageHandlers[type];
    if (!handler) continue;
    // The payload points into the dispatch buffer, which the next message overwrites; a handler
    // must copy what it wants to keep.
    NetMessage message{m + kNetHeaderSize,
                       int32_t(getLittle16(m)) - kNetHeaderSize,
                       type,
                       m[4],
                       m[5],
                       netQueues.packetSender,
                       nullptr};
    if (!senderMay(rule, message)) continue;
    if (rule.typeCode) {
      message.object = getObjectByType(rule.typeCode, message.arg1);
      if (!message.object) continue;
    }
    handler(message);
    // Dropped messages do not change the result, so a caller waiting for one type sees it only if
    // its handler ran and no later message was handled in the same call.
    last = type;
  }
  return last;
}
