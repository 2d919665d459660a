// The network frame, the creature synchronisation and the world's own
// messages.
#include "world/netframe.h"

#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "shell/clock.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "world/littleendian.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/textlines.h"

// Runs the network side of a play frame and packs and unpacks the world's small messages. Arrived
// messages are dispatched first, then the client sends its own player while the host drops silent
// players and sends the states it has news of; a flush ends the frame. On every fifth call the
// host also advances a cursor through the creature pools. This table, the group enum and
// netSenders.creatureState share one index, so their orders must agree. Outgoing messages are
// built in the single buffer netQueues.message, so one must be queued before the next is begun.
const uint32_t kSyncGroupRows[kSyncGroups] = {
    kPoolBirds,       kPoolHuman,   kPoolSoldier, kPoolSpider,   kPoolBoss,        kPoolLizard,
    kPoolFactoryship, kPoolMammoth, kPoolYeti,    kPoolScorpion, kPoolTriceratops,
};

NetSenders netSenders = {};
NetFrameState netFrameState;

void resetNetSenders() { netSenders = NetSenders{}; }
void resetNetFrameState() { netFrameState = NetFrameState{}; }

namespace {

constexpr int32_t kHostPlayer = 0;
constexpr size_t kNameBytes = 32;
// Texts travel with a length byte that counts their NUL.
constexpr size_t kLongestSentText = 254;
// Chat travels as its bytes and a NUL, the rest of a message.
constexpr size_t kLongestChat = size_t(kNetPacketSize - kNetHeaderSize - 1);
// The energy drain's flag goes with every state sent while bit 3 of the
// clock is set.
constexpr int64_t kDrainClockBit = 8;

// A deadline of 0 means that no watch is running, so it can't expire.
bool pastDeadline(int64_t deadline) {
  return deadline != 0 && platformCalendarSeconds() > deadline;
}

void takeOutOfPlay(GameObject* player) {
  if (player && player->setState) player->setState(player, kPlayerOut);
}

void sendPlayerState(GameObject* player, uint32_t commonMask, uint32_t typeMask) {
  if (player && netSenders.playerState)
    netSenders.playerState(player, 0, 0, 0, commonMask, typeMask);
}

// Step 3: players who fell silent leave, and everyone is told.
void dropSilentPlayers() {
  // Starts at 1 because player 0 is the host itself, and stops at kIpxPlayers, the bound of the
  // deadline array.
  for (int32_t p = 1; p < playerCount && p < kIpxPlayers; p++) {
    if (!(joinedMask & (1u << uint32_t(p))) || !pastDeadline(ipx.silenceDeadline[p])) continue;
    GameObject* player = playerRecord(p);
    takeOutOfPlay(player);
    char name[kNameBytes];
    standInGetPlayerShortName(player, name, sizeof name);
    char line[kStatusLineBytes];
    const char* left = LanguageStrings[kTextPlayerLeft];
    std::snprintf(line, sizeof line, "%s %s", name, left ? left : "");
    // Player -1 both sends the line to the clients and shows it on the host.
    showTextLine(-1, line, kPlayerLeftLineTime, -1);
  }
}

// Step 4: a client sends its own player.
void sendOwnPlayer() {
  GameObject* player = localPlayer();
  if (!player) return;
  const PlayerObject* f = asPlayer(player);
  const float energy = f->status ? f->status->energy : 0.0f;
  // The flag needs a cooperative game, a player on the ground and energy left. Bit 3 makes it come
  // and go: set for clock values 8 to 15, clear for 16 to 23.
  const bool draining = f->drainStarted && !versusGame && player->state == kPlayerGround &&
                        energy > 0.0f && gameClockHasBits(kDrainClockBit);
  sendPlayerState(player, kCommonFullFrame, draining ? kPlayerMaskDrain : kPlayerMaskFrame);
}

// Step 5: the host sends every player it has news of (itself, and those
// whose state arrived), one of them in full: the first at or after the
// rotation index, taken round past the last player, so that a player
// without news at the index does not stop the full frames; the index then
// moves past the player served.
void sendPlayers() {
  sendCounters();
  NetFrameState& s = netFrameState;
  const int32_t count = playerCount < kIpxPlayers ? playerCount : kIpxPlayers;
  bool news[kIpxPlayers] = {};
  for (int32_t p = 0; p < count; p++) {
    const GameObject* player = playerRecord(p);
    const PlayerLinkBlock* link = player ? asPlayer(player)->link : nullptr;
    // The host's own player has no arriving samples to wait for, so it counts as news in each
    // frame.
    news[p] = player && (p == currentLocalPlayerIndex() || (link && link->newSample));
  }
  // The player count may have shrunk since the last frame, leaving the index past the end.
  if (s.rotation < 0 || s.rotation >= count) s.rotation = 0;
  int32_t full = -1;
  // With 4 players, the index at 2 and news from 0 and 1, the search tries 2, 3, then 0. Player 0
  // gets the full frame and the index becomes 1.
  for (int32_t k = 0; k < count && full < 0; k++)
    if (news[(s.rotation + k) % count]) full = (s.rotation + k) % count;
  for (int32_t p = 0; p < count; p++)
    if (news[p])
      sendPlayerState(playerRecord(p), p == full ? kCommonFullFrame : kCommonPosition,
                      kPlayerMaskFrame);
  if (full >= 0) s.rotation = (full + 1) % count;
}

// The record of the group at or after index whose live field is set; -1.
int32_t nextLiveRecord(const ObjectPool& pool, int32_t index) {
  // A pool without records reads as one with nothing live, so the walk passes on to the next
  // group.
  if (!pool.records) return -1;
  for (uint32_t i = uint32_t(index < 0 ? 0 : index); i < pool.count; i++)
    if (liveFieldValue(pool, poolRecord(pool, i)) != 0) return int32_t(i);
  return -1;
}

void nextSyncGroup() {
  NetFrameState& s = netFrameState;
  s.syncGroup = (s.syncGroup + 1) % kSyncGroups;
  s.syncIndex = 0;
}

// A text bounded by the message: at most size - 1 of the available bytes,
// up to the first NUL, terminated.
void takeText(const uint8_t* bytes, int32_t available, char* out, size_t size) {
  // Needs size of at least 1, as the closing NUL is written even when no byte is taken.
  size_t n = 0;
  while (n + 1 < size && int32_t(n) < available && bytes[n]) {
    out[n] = char(bytes[n]);
    n++;
  }
  out[n] = 0;
}

// Player 3 gives 8. An index outside the table, such as the 255 that stands for everyone, gives 0,
// and the callers rely on that.
uint8_t maskOf(uint8_t player) { return player < kIpxPlayers ? uint8_t(1u << player) : 0; }

}  // namespace

void netFrame() {
  dispatchNetMessages(1);
  const bool host = isNetworkHost();
  // When the host has fallen silent, the client's player leaves play and the frame ends here, with
  // no sending and no flush.
  if (isNetworkClient() && pastDeadline(ipx.silenceDeadline[kHostPlayer])) {
    takeOutOfPlay(localPlayer());
    return;
  }
  if (host) dropSilentPlayers();
  if (isNetworkClient()) sendOwnPlayer();
  if (host) sendPlayers();
  NetFrameState& s = netFrameState;
  // Counts 0 to 4 and round again, so the creature step falls on the call that returns it to 0.
  s.calls = (s.calls + 1) % kSyncEvery;
  if (s.calls == 0) syncNextObject();
  queueNetMessage(nullptr, 0, 0);
}

// One call sends at most one creature's state. A group with nothing live left uses up its call
// just moving the cursor on.
void syncNextObject() {
  if (!isNetworkHost()) return;
  NetFrameState& s = netFrameState;
  if (s.syncGroup < 0 || s.syncGroup >= kSyncGroups) s.syncGroup = 0;
  const ObjectPool& pool = objectPools[kSyncGroupRows[s.syncGroup]];
  const int32_t found = nextLiveRecord(pool, s.syncIndex);
  if (found < 0) {
    nextSyncGroup();
    return;
  }
  if (ObjectStateSender send = netSenders.creatureState[s.syncGroup])
    send(poolRecord(pool, uint32_t(found)), 0, 0, 0, kCommonFullFrame, 0);
  // Moves on even when the group has no sender, so an empty entry can't hold up the walk.
  s.syncIndex = found + 1;
  // These three groups look ahead and hand over in the same call as their last live record. The
  // others find the end on their next turn, a call that sends nothing.
  const bool movesAtOnce =
      s.syncGroup == kSyncBirds || s.syncGroup == kSyncHumans || s.syncGroup == kSyncTriceratops;
  if (movesAtOnce && nextLiveRecord(pool, s.syncIndex) < 0) nextSyncGroup();
}

void showTextLine(int32_t player, const char* text, float duration, int32_t sample) {
  if (!text) text = "";
  // On the host, a line for player 2 is sent and not shown, one for player 0 is shown and not
  // sent, and -1 does both. A client sends nothing.
  if (isNetworkHost() && player != kHostPlayer)
    sendTextLine(player < 0 ? kNetAllPlayers : uint8_t(player), text, duration, sample);
  if (player < 0 || player == currentLocalPlayerIndex()) addStatusMessage(text, duration, sample);
}

void sendTextLine(uint8_t player, const char* text, float duration, int32_t sample) {
  uint8_t* m = netQueues.message;
  int32_t at = 0;
  const uint8_t narrowed = maskOf(player);
  // The destination mask is global, so it is narrowed just for writing the header and then put
  // back; left narrowed, later messages would miss players. Player 2 gives mask 4, while 255 gives
  // 0 and falls back to everyone.
  netDestMask = narrowed ? narrowed : kNetAllPlayers;
  writeNetMessageHeader(kNetTextLine, player, 0, m, &at);
  netDestMask = kNetAllPlayers;
  // The payload is the duration at 0, the sample at 4, the length byte at 8 and the text from 9,
  // the offsets onTextLine reads.
  putLittleFloat(m + at, duration);
  putLittle32(m + at + 4, uint32_t(sample));
  at += 8;
  size_t n = text ? std::strlen(text) : 0;
  // Cutting at 254 lets the length with its NUL, at most 255, fit in one byte.
  if (n > kLongestSentText) n = kLongestSentText;
  m[at++] = uint8_t(n + 1);
  if (n) std::memcpy(m + at, text, n);
  m[at + int32_t(n)] = 0;
  at += int32_t(n) + 1;
  queueNetMessage(m, at, 1);
}

void onTextLine(const NetMessage& message) {
  if (!inNetworkGame()) return;
  if (message.arg1 != kNetAllPlayers && int32_t(message.arg1) != currentLocalPlayerIndex()) return;
  constexpr int32_t kTextAt = 9;
  if (message.length < kTextAt) return;
  const uint8_t* p = message.payload;
  const float duration = getLittleFloat(p);
  const int32_t sample = int32_t(getLittle32(p + 4));
  const int32_t n = p[8];
  // The smaller of the length claimed and the bytes that came: a message of 12 bytes claiming 10
  // of text yields 3.
  const int32_t available = message.length - kTextAt < n ? message.length - kTextAt : n;
  char text[kStatusLineBytes];
  takeText(p + kTextAt, available, text, sizeof text);
  addStatusMessage(text, duration, sample);
}

void sendChatLine(uint8_t player, const char* text) {
  uint8_t* m = netQueues.message;
  int32_t at = 0;
  // Clears the writer's own bit, so the line isn't echoed to the player who typed it.
  netDestMask = uint8_t(kNetAllPlayers & ~maskOf(player));
  writeNetMessageHeader(kNetChatLine, player, 0, m, &at);
  netDestMask = kNetAllPlayers;
  size_t n = text ? std::strlen(text) : 0;
  if (n > kLongestChat) n = kLongestChat;
  if (n) std::memcpy(m + at, text, n);
  m[at + int32_t(n)] = 0;
  at += int32_t(n) + 1;
  queueNetMessage(m, at, 1);
}

void onChatLine(const NetMessage& message) {
  char text[kCentredLineBytes];
  takeText(message.payload, message.length, text, sizeof text);
  // The relay keeps the first sender's index from arg1, which is what leaves that player out. The
  // text passed on is already cut to the size of a centred line.
  if (isNetworkHost()) sendChatLine(message.arg1, text);
  showCentredMessage(text);
}

void sendGameOver() {
  uint8_t* m = netQueues.message;
  int32_t at = 0;
  writeNetMessageHeader(kNetGameOver, 0, 0, m, &at);
  // The last argument is 0 here, unlike the other messages, so this one goes out without waiting
  // for the batch.
  queueNetMessage(m, at, 0);
  if (isNetworkHost()) sessionState = kSessionGameOver;
}

void onGameOver(const NetMessage&) {
  takeOutOfPlay(localPlayer());
  sessionState = kSessionGameOver;
}

void sendCounters() {
  uint8_t* m = netQueues.message;
  int32_t at = 0;
  writeNetMessageHeader(kNetCounters, 0, 0, m, &at);
  // Each counter travels as its low byte and onCounters reads it back as signed, so -1 goes as 255
  // and returns as -1. Values outside -128 to 127 would not survive the trip.
  m[at++] = uint8_t(humansSaved);
  m[at++] = uint8_t(humansLost);
  queueNetMessage(m, at, 1);
}

void onCounters(const NetMessage& message) {
  if (!inNetworkGame() || message.length < 2) return;
  humansSaved = int8_t(message.payload[0]);
  humansLost = int8_t(message.payload[1]);
}
