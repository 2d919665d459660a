// Object references: how a pointer to an object travels outside memory, in
// saved games, demos and network messages, as the object's family (the bit
// number of its type code) and its index in its pool. Every record lives in
// a static pool, so a reference decodes at any moment, before or after the
// object it names is itself read.
//
// In a file a reference is one little-endian word, bit number + index * 32,
// -1 for none. In a message it is an index byte (255 for none) followed,
// unless it is 255, by a bit-number byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GameObject;

// The position of the code's one bit, 0 (player) to 23 (triceratops); -1 for
// a value that is no family's code.
int32_t getTypeBitNumber(uint32_t typeCode);
// The object's index in its family's pool (every building code chooses the
// buildings pool); -1 for null, a code that names no family, or a record
// that is not in its family's pool.
int32_t getObjectIndex(const GameObject* object);
// The record at index of the family's pool; null for a negative index, one
// not below the pool's count, a code that is no family or an empty row.
GameObject* getObjectByType(uint32_t typeCode, int32_t index);

int32_t encodeObjectRef(const GameObject* object);
// Null for -1, every other negative word, a bit number that names no
// family and an index beyond the pool.
GameObject* decodeObjectRef(int32_t word);

// Writes the message form of a reference at out, with room bytes there;
// returns the bytes written (1 for none, else 2), 0 when there is no room.
size_t putMessageObjectRef(uint8_t* out, size_t room, const GameObject* object);
// Reads the message form from the available bytes at in; returns the bytes
// taken (1 or 2) with the object, or null, in *object; 0 when the bytes end
// first. The index byte reads as a signed byte, so 128..254 name no object;
// so does a bit number above the highest family's.
size_t takeMessageObjectRef(const uint8_t* in, size_t available, GameObject** object);

// The common part of every record in a snapshot: 124 bytes.
constexpr size_t kObjectCommonBytes = 124;
// Writes (writing non-zero) or reads the common part at the file's position.
// Reading turns the three references and the cell number back into
// pointers at once; a cell number that is not one of the 64 by 64 real
// cells gives no cell. Returns 0; -1 when the file ends or fails first, and
// a record whose part could not be read whole is left as it was.
int32_t serializeObjectCommon(GameObject* object, FILE* file, int32_t writing);

// The links of a record in its cell's list, as a common part holds them.
struct ObjectCommonLinks {
  int32_t cellNext;  // object reference words
  int32_t cellPrev;
  int32_t cell;  // cell number, -1 for none
};
// Looks at the common part of a record (kObjectCommonBytes at bytes) of a
// pool whose type codes are typeMask, changing nothing: true when every value
// lies in its range (finite numbers, a cell number of none or of a real
// cell, references of none or naming a record, a level of detail 0..2, a type
// code of none or one of the mask's), with the record's cell links in *links.
bool checkObjectCommon(const uint8_t* bytes, uint32_t typeMask, ObjectCommonLinks* links);
