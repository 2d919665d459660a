// Feeds any bytes to the message layer as packets from the other players'
// machines on the headless hub: each is split by nextNetMessage and handed
// by the dispatcher to the handlers of every type (the world's own, every
// family's that is here, and for a family not here yet one that reads the
// common fields into its record), with the network frame run between them.
// Nothing may be read or written outside a buffer, the text lines stay
// terminated within their buffers, the queues within their packets, and
// every record's frame finite.
//
// Input: a set-up byte (bit 0 host, bits 1-2 this machine's player 0..3 on
// a client, bit 3 four players rather than three, bits 4-6 the session
// state: running, starting, waiting for ready, host lobby, in the lobby,
// joining, game over, idle), then records of a tag byte, a u16 length
// (taken modulo 601) and that many bytes (fewer at the end). Tag bits 0-1
// choose the sending player's machine (the host's, or the next ones';
// this machine's own number is a stranger's); bit 2 sends the body
// unpadded; bit 3 runs the network frame after it, bit 4 a dispatch; bit 5
// sends a chat line and bit 6 a text line from this machine first.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "actors/registration.h"
#include "engine/kv.h"
#include "fuzz/gameengine.h"
#include "fuzz/netinput.h"
#include "platform/datagram.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/transport.h"
#include "world/grid.h"
#include "world/netframe.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/textlines.h"

namespace {

constexpr uint32_t kSelf = 0x0A000001u;
constexpr int32_t kStates[8] = {kSessionRunning,   kSessionStarting, kSessionWaitingReady,
                                kSessionHostLobby, kSessionInLobby,  kSessionJoining,
                                kSessionGameOver,  kSessionIdle};

// Records for the families that are not here yet.
struct StandInRecord {
  GameObject object;
};
std::vector<StandInRecord> standIns[kObjectPoolCount];

void initialiseStandIn(GameObject* object) {
  object->frame = KvCreateMatrix();
  object->setState = applyObjectState;
}

void readCommonFields(const NetMessage& m) {
  int32_t at = 0;
  readObjectCommon(m.object, m.payload, m.length, &at);
}

bool finiteFrame(const GameObject* o) {
  if (!o->frame) return true;
  for (int32_t r = 0; r < 4; r++)
    for (int32_t c = 0; c < 3; c++)
      if (!std::isfinite(o->frame->m[r][c])) return false;
  return true;
}

bool terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

void check() {
  const NetQueues& q = netQueues;
  if (q.used < 0 || q.used > kNetPacketSize) __builtin_trap();
  if (q.readPosition < 0 || q.readPosition > kNetPacketSize) __builtin_trap();
  if (q.receivedLength < 0 || q.receivedLength > kNetPacketSize) __builtin_trap();
  if (!terminated(statusLineText, sizeof statusLineText)) __builtin_trap();
  if (!terminated(centredLineText, sizeof centredLineText)) __builtin_trap();
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    forEachRecord(objectPools[row], [](GameObject* o) {
      if (!finiteFrame(o)) __builtin_trap();
    });
  forEachRecord(playerPool, [](GameObject* o) {
    if (!finiteFrame(o)) __builtin_trap();
  });
}

bool setUp() {
  // The dispatcher's line for an unknown type goes to standard output; the
  // fuzzer reports on standard error.
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  if (!openGameEngine()) return false;
  soundEnabled = 0;
  registerActorFamilies();
  for (uint32_t row = 0; row < kObjectPoolCount; row++) {
    ObjectPool& pool = objectPools[row];
    if (pool.records) continue;
    standIns[row].assign(pool.count, StandInRecord{});
    registerObjectPool(&pool, standIns[row].data(), sizeof(StandInRecord), pool.count,
                       initialiseStandIn);
  }
  initialiseObjectPools();
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    if (!standIns[row].empty())
      for (StandInRecord& r : standIns[row]) r.object.typeCode = objectPools[row].typeMask;
  for (uint8_t type = 1; type <= kNetLastType; type++)
    if (netMessageRules[type].typeCode && !netMessageHandlers[type])
      setNetMessageHandler(type, readCommonFields);
  KvTakeError();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready || size == 0) return 0;
  freshHubTransport(kSelf);
  resetNetQueues();
  resetNetFrameState();
  clearTextLines();
  std::memset(worldGrid, 0, sizeof worldGrid);
  resetWorldGrid();
  completeWorldGridEdges();
  resetAllObjects();
  gameClock = 100.0;
  frameDelta = 1.0f;
  humansSaved = humansLost = 0;

  const bool host = data[0] & 1;
  const int32_t players = (data[0] & 8) ? 4 : 3;
  const int32_t me = host ? 0 : 1 + ((data[0] >> 1) & 3) % (players - 1);
  if (!ipxOpen(host ? 1 : 0)) __builtin_trap();
  playerCount = players;
  localPlayerIndex = me;
  networkGame = 1;
  for (int32_t p = 0; p < players; p++)
    ipx.addresses[p] = {kSelf + uint32_t(p == me ? 0 : 1 + p), ipx.socketNumber};
  joinedMask = uint8_t((1u << uint32_t(players)) - 1);
  sessionState = kStates[(data[0] >> 4) & 7];
  ipx.sendingEnabled = 1;
  uint32_t sequences[8] = {};

  size_t at = 1;
  for (InputRecord record; nextInputRecord(data, size, &at, &record);) {
    const uint8_t tag = record.tag;
    const uint8_t* bytes = record.bytes;
    const size_t length = record.length;

    if (tag & 0x20) sendChatLine(uint8_t(me), "chat");
    if (tag & 0x40) showTextLine(int32_t(tag & 3) - 1, "line", 24.0f, -1);
    const int32_t from = tag & 3;
    uint8_t datagram[kIpxDatagramLimit + 600];
    const uint32_t sequence = ++sequences[from];
    for (int32_t i = 0; i < 4; i++) datagram[i] = uint8_t(sequence >> (8 * i));
    datagram[4] = kIpxOrdinary;
    std::memcpy(datagram + 5, bytes, length);
    size_t total = 5 + length;
    if (!(tag & 4) && length < 506) {
      datagram[total++] = 0;
      datagram[total++] = 0;
    }
    const NetAddress sender{kSelf + 1 + uint32_t(from), ipx.socketNumber};
    datagramHubInject(sender, {kSelf, ipx.socketNumber}, datagram, uint32_t(total));
    if (tag & 0x08) netFrame();
    if (tag & 0x10) dispatchNetMessages(1);
    check();
  }
  dispatchNetMessages(1);
  netFrame();
  check();
  closeNetwork();
  ipxHooks = {ipxNoWaitingLine, ipxDefaultWaitTurn};
  networkGame = 0;
  sessionState = kSessionIdle;
  return 0;
}
