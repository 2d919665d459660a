// The player's part of the snapshots: 494 bytes after the common part,
// little-endian, in this order:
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
