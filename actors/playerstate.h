// The player's network message (type 6) and its part of the snapshots.
//
// Message 6: argument 1 the player's index, argument 2 the sub-kind (0 the
// fields only, 1 a change of state, 3 the kill, 4 the hit notice); the common
// fields of the common mask, then a u32 player mask and the groups it names,
// in this order (bit 0 names every group, bit 9 has no bytes):
//
//   0x02  state                      i8
//   0x04  pitch, turn                2 f32
//   0x08  shake count, a push added to the velocity, health
//                                    i32, 3 f32, f32
//   0x10  flight energy              f32
//   0x20  pick-up mode               u8
//   0x40  own and team deliveries    2 u8
//   0x80  velocity                   3 f32
//   0x100 time stamp: the game time of the sender's level when it sent
//                                    f32
//   0x200 the link block is cleared
//
// and for sub-kind 1 the new state (u8).
//
// The snapshot part: 494 bytes after the common part, little-endian, in
// this order:
//
//   0    the status: energy, the ammunition of the ten weapons and the counts
//        of the ten carried groups (u16 each), the 24 carried slots as
//        object references                                          140
//   140  the link block: the new-sample flag, the sample count, the 16
//        floats of each of its three matrices, the three time stamps  212
//   352  state, pointer buttons, morph step, pitch, vertical input, turn,
//        turn input, track phase, throttle, its rate and ceiling, top
//        speed, weapon, item slot (4 bytes each)                        56
//   408  thrust input, pick-up mode, water mode, alternative control (u8)
//   412  score, score bonus, health, shake count, death count
//   432  velocity, spin
//   456  frozen until, protected until, respawn time
//   468  the lock target (an object reference), the lock's end
//   476  next hoop, hoop step (i8 each)
//   478  the engine sound's emitter, the end sequence
//   486  drain started, pick-ups locked, own and team deliveries (u8)
//   490  attackers
//
// The team, the colour, the blocks' pointers and the dust particles are not
// saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "world/netmessages.h"
#include "world/players.h"

constexpr size_t kPlayerStatusBytes = 140;
constexpr size_t kPlayerLinkBytes = 212;
constexpr size_t kPlayerPartBytes = 494;

// Rows 1 and 2 of the part; each reads or writes its bytes at the file's
// position: 0, or -1 when the file fails or ends (a row that could not be
// read whole changes nothing).
int32_t serializePlayerStatus(PlayerStatus* status, FILE* file, int32_t writing);
int32_t serializePlayerMatrices(PlayerLinkBlock* link, FILE* file, int32_t writing);
// The whole part, after the record's common part (serializeObjectCommon).
// Reading stops the engine sound first and starts the one of the state read
// afterwards (the saved emitter is dropped); the record draws the models of
// its state.
int32_t serializePlayer(GameObject* player, FILE* file, int32_t writing);
// Looks at a player part without taking it: kPlayerPartBytes, or -1 when
// fewer bytes are there or a value lies outside its range (a state outside
// 0..6, a weapon outside 0..9, an item slot outside 0..10, a carried count
// above its group's capacity, a reference that names no record, a number
// that is not finite).
int64_t checkPlayerPart(const uint8_t* part, size_t available);

// ---------------------------------------------------------------------------
// Message 6
// ---------------------------------------------------------------------------

enum : uint32_t {
  kPlayerFields = 0,
  kPlayerNewState = 1,
  kPlayerKill = 3,
  kPlayerHitNotice = 4,
};
enum : uint32_t {
  kPlayerMaskEvery = 0x001,
  kPlayerMaskState = 0x002,
  kPlayerMaskAttitude = 0x004,
  kPlayerMaskHit = 0x008,
  kPlayerMaskEnergy = 0x010,
  kPlayerMaskPickUp = 0x020,
  kPlayerMaskDelivered = 0x040,
  kPlayerMaskVelocity = 0x080,
  kPlayerMaskTimeStamp = 0x100,
  kPlayerMaskClearLink = 0x200,
};
// Every group (player mask 1) but the sub-kind's byte.
constexpr size_t kPlayerBodyMost = 4 + 52 + 1;

// The destination of a message about player index, by the rules in order,
// a later one overriding an earlier: the hit notice goes to the player alone
// on the host (on a client, to the mask the caller left); every other
// sub-kind to all but the player; on the host the fields of player mask 16
// to the player alone and of mask 64 to all; a change to state 0 or 5, and
// the kill, to all; the pick-up (mask 32) to the player alone on the host
// and to the host from a client.
uint8_t playerStateDestination(int32_t index, uint32_t subKind, uint32_t state, uint32_t playerMask,
                               uint8_t callerMask);
// The body after the common fields: its length, 0 when it does not fit.
size_t writePlayerBody(const GameObject* player, uint32_t subKind, uint32_t state,
                       uint32_t playerMask, uint8_t* out, size_t room);
// Builds message 6 and queues it with the batch, to the destination above;
// the destination mask is all players again afterwards. behaviour is not
// sent. Nothing outside a network game.
void sendPlayerState(GameObject* player, int32_t subKind, uint32_t state, uint32_t behaviour,
                     uint32_t commonMask, uint32_t playerMask);
// Dispatcher slot 6, in a network game only: the message is dropped whole
// (nothing changes) for an index of 8 or more, on the host for a player
// other than the sender's own, for a state or new state outside 0..6, a
// number that is not finite, common fields the layer refuses, or a body
// shorter than its mask asks. Otherwise the common fields, then the groups,
// then the sub-kind's work.
void receivePlayerState(const NetMessage& message);
