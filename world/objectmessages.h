// The common fields that begin every actor message's payload, after the
// header: a flag word, then the fields it asks for, little-endian, in this
// order:
//
//   flags          u32   always
//   speed          f32   bit 0 or bit 1
//   turn rate      f32   bit 0 or bit 2
//   last attacker  ref   bit 0 or bit 3: index byte (255 none), then the
//                        type-bit number unless none
//   frame          8 f32 bit 0 or bit 4: position (wrapped into [0, 64)),
//                        at vector, and the two up components on the axes
//                        other than the at vector's dominant axis
//   position       3 f32 bit 5: the frame's position, wrapped
//
// Bit 0 stands for bits 1 to 4 together; bit 5 is asked for on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"

struct GameObject;

enum : uint32_t {
  kCommonAll = 0x01,
  kCommonSpeed = 0x02,
  kCommonTurnRate = 0x04,
  kCommonAttacker = 0x08,
  kCommonFrame = 0x10,
  kCommonPositionOnly = 0x20,
};

// The axis (0 x, 1 y, 2 z) whose component of the at vector leads: z on
// ties with y and with x, y on a tie with x.
int32_t dominantAxis(const KvV3d& at);

// Writes the common fields the flags ask for at buffer + *offset, within
// size bytes of buffer, and moves *offset past them: 1, or 0 (nothing
// written) when they do not fit.
int32_t writeObjectCommon(const GameObject* object, uint8_t* buffer, int32_t size, int32_t* offset,
                          uint32_t flags);
// The common fields of a message as they will be stored: the frame's four
// rows already rebuilt, the positions wrapped.
struct ObjectCommonFields {
  uint32_t flags;
  float speed, turnRate;
  GameObject* attacker;
  KvV3d framePosition, at;
  float up[2];
  KvV3d position;
  bool framed;  // the rows are the object's new frame
  KvV3d rows[4];
};

// Takes the common fields at buffer + *offset, within length bytes of
// buffer, for the object and moves *offset past them: 1, or 0 when the
// message is to be dropped (*offset untouched): the fields end first, a
// speed, turn rate, position, at or up component is not finite, a position
// cannot be wrapped, or the frame rebuilt from them would not be finite.
// The up vector's third component is made orthogonal to at (a zero at
// vector leaves the object's up row as it was) and the right vector is
// up x at, divided by the at vector's length when its square is not within
// 0.001 of 1. Nothing is stored yet.
int32_t takeObjectCommon(const GameObject* object, const uint8_t* buffer, int32_t length,
                         int32_t* offset, ObjectCommonFields* out);
// Stores them: a frame or position counts as an arrival in a player's link
// block; an object in a cell moves to the cell under its new position.
void applyObjectCommon(GameObject* object, const ObjectCommonFields& fields);
// Both: 1, or 0 with the object untouched.
int32_t readObjectCommon(GameObject* object, const uint8_t* buffer, int32_t length,
                         int32_t* offset);

// An actor message queued with the batch: the header (type, arg1, arg2) to
// the players of destination's low 8 bits, the object's common fields of
// commonMask, then the family's body. Nothing when it does not fit.
void sendObjectMessage(uint8_t type, uint32_t destination, uint8_t arg1, uint8_t arg2,
                       const GameObject* object, uint32_t commonMask, const uint8_t* body,
                       size_t length);
