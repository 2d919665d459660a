// The human's network message (type 8) and its part of the saved game.
//
// Message 8: argument 1 the human's pool index, argument 2 the sub-kind.
// After the common fields of the common mask: a u32 human mask and the
// fields it names, in this order (bit 0 names them all): 0x2 the activity
// and the behaviour (i8 each), 0x4 the idle variant (i8), 0x8 the city's
// table index (u8, 255 none), 0x10 and 0x20 the previous and current node
// indices in that city (u8, 255 none), 0x40 the destination node (i8),
// 0x80 the target point (3 f32), 0x100 the target (an object reference in
// its message form), 0x200 the trail (a u8 count, then each item's
// collectable index, 255 none), 0x400 the trail's capacity and the boost
// (i8 each), 0x800 the carrying bird's index, 0x1000 the tribe's row and
// 0x2000 the vehicle's index (u8 each, 255 none). Then the tail of the
// sub-kind: 1 the new activity, 2 the behaviour and the activity, 5 the
// human's index and the calling player's index (u8 each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "world/netmessages.h"
#include "world/objects.h"

enum : uint32_t {
  kHumanFieldsOnly = 0,
  kHumanNewActivity = 1,
  kHumanNewBehaviour = 2,
  kHumanKilled = 3,
  kHumanCall = 5,
};
enum : uint32_t {
  kHumanMaskEvery = 0x1,
  kHumanMaskActivity = 0x2,
  kHumanMaskIdle = 0x4,
  kHumanMaskCity = 0x8,
  kHumanMaskPrevious = 0x10,
  kHumanMaskCurrent = 0x20,
  kHumanMaskDestination = 0x40,
  kHumanMaskTargetPoint = 0x80,
  kHumanMaskTarget = 0x100,
  kHumanMaskTrail = 0x200,
  kHumanMaskCapacity = 0x400,
  kHumanMaskCarrier = 0x800,
  kHumanMaskTribe = 0x1000,
  kHumanMaskVehicle = 0x2000,
};
// The longest body: the mask, every field with a full trail, a tail of two.
constexpr size_t kHumanBodyMost = 4 + 2 + 1 + 3 + 1 + 12 + 2 + 1 + 5 + 2 + 3 + 2;

// The body after the common fields: its length, 0 when it does not fit.
// first and second are the tail (see above).
size_t writeHumanBody(const GameObject* human, uint32_t subKind, uint32_t humanMask, int32_t first,
                      int32_t second, uint8_t* out, size_t room);
// Queues the message with the batch to every player.
void queueHumanState(GameObject* human, int32_t subKind, uint32_t commonMask, uint32_t humanMask,
                     int32_t first, int32_t second);
// The periodic synchronisation's sender (netSenders): the host sends the
// human's common fields of the mask (a full frame), no human fields.
void syncHumanState(GameObject* human, int32_t subKind, uint32_t state, uint32_t argument,
                    uint32_t commonMask, uint32_t humanMask);
// Dispatcher slot 8, in a network game only. The message is dropped whole
// (nothing changes) for common fields the layer refuses, a body shorter
// than its mask asks, a sub-kind other than 0, 1, 2, 3 and 5, an activity
// outside 0..21, a city beyond the table, a node beyond its city's nodes, a
// destination that is neither -1 nor a node of the city, a trail count
// outside 0..5 or a tribe row at or beyond the level's tribes. Sub-kind 5
// is taken on the host only, for a human index below 45 and a player index
// of 255 or the sender's own, and carries no fields.
void receiveHumanState(const NetMessage& message);

// The snapshot part after the common part: 169 bytes, little-endian.
constexpr size_t kHumanPartBytes = 169;
size_t packHumanPart(const GameObject* human, uint8_t* out, size_t room);
// Reads the part into the record: 0, or -1 when the file fails or ends or
// a value lies outside its range (the record is unchanged then). The
// models, part lists and think are chosen again from the activity and the
// behaviour read.
int32_t serializeHuman(GameObject* human, FILE* file, int32_t writing);
// Looks at a part without taking it: its length, or -1.
int64_t checkHumanPart(const uint8_t* part, size_t available);
