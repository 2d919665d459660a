// Object references in files and messages, and the common record part of
// the snapshots.
#include "world/objectref.h"

#include <bit>
#include <cmath>

#include "world/grid.h"
#include "world/littleendian.h"
#include "world/objects.h"

// Turns object pointers into values that can leave the process, and back. An object is identified
// by its family's type bit and its index in that family's pool; messages carry the two as bytes,
// while snapshots pack them into one 32-bit word. Both forms rest on getObjectIndex for one
// direction and getObjectByType for the other. The snapshot code below uses the word form for the
// links in a fixed byte layout, which checkObjectCommon can examine without changing an object.
int32_t getTypeBitNumber(uint32_t typeCode) {
  if (!(typeCode & kTypeEveryFamily) || !std::has_single_bit(typeCode)) return -1;
  return std::countr_zero(typeCode);
}

// The index comes from the address alone, so the object's type code must name the pool it lies in.
// With a stride of 200, a record 600 bytes past the first gives index 3, while 610 leaves a
// remainder of 10 and gives -1. The arithmetic uses integers because the pointer may lie outside
// the pool's array.
int32_t getObjectIndex(const GameObject* object) {
  if (!object) return -1;
  const ObjectPool* pool = poolOfType(object->typeCode);
  if (!pool || !pool->records) return -1;
  const uintptr_t at = reinterpret_cast<uintptr_t>(object);
  const uintptr_t first = reinterpret_cast<uintptr_t>(pool->records);
  if (at < first || (at - first) % pool->stride != 0) return -1;
  const uintptr_t index = (at - first) / pool->stride;
  return index < pool->count ? int32_t(index) : -1;
}

GameObject* getObjectByType(uint32_t typeCode, int32_t index) {
  const ObjectPool* pool = poolOfType(typeCode);
  return pool ? poolRecordAt(*pool, index) : nullptr;
}

int32_t encodeObjectRef(const GameObject* object) {
  const int32_t index = getObjectIndex(object);
  if (index < 0) return -1;
  // The low 5 bits hold the type bit and the rest the index: bit 4 with index 3 gives 4 + 3 * 32 =
  // 100. Decoding takes 100 & 31 = 4 and 100 >> 5 = 3.
  return getTypeBitNumber(object->typeCode) + index * 32;
}

GameObject* decodeObjectRef(int32_t word) {
  // Negative words stand for no object; -1 is the one encodeObjectRef writes.
  if (word < 0) return nullptr;
  return getObjectByType(1u << (word & 31), word >> 5);
}

namespace {

constexpr uint8_t kNoObjectByte = 255;

GameObject* objectOfBitNumber(uint32_t bitNumber, int32_t index) {
  // Bit numbers past the highest family's would shift by 32 or more.
  if (bitNumber > uint32_t(kHighestTypeBit)) return nullptr;
  return getObjectByType(1u << bitNumber, index);
}

}  // namespace

// Returns the number of bytes written, and 0 when the room is too small. "No object" takes a
// single byte, so writeObjectCommon must count the size by the same index test.
size_t putMessageObjectRef(uint8_t* out, size_t room, const GameObject* object) {
  const int32_t index = getObjectIndex(object);
  if (index < 0) {
    if (room < 1) return 0;
    out[0] = kNoObjectByte;
    return 1;
  }
  if (room < 2) return 0;
  out[0] = uint8_t(index);
  out[1] = uint8_t(getTypeBitNumber(object->typeCode));
  return 2;
}

// A result of 0 means too few bytes, and *object is then not set. A result of 2 can still come
// with a null object, when the bytes name no record.
size_t takeMessageObjectRef(const uint8_t* in, size_t available, GameObject** object) {
  if (available < 1) return 0;
  if (in[0] == kNoObjectByte) {
    *object = nullptr;
    return 1;
  }
  if (available < 2) return 0;
  *object = objectOfBitNumber(in[1], int8_t(in[0]));
  return 2;
}

namespace {

// Offsets of the common part.
enum : size_t {
  kAtCellNext = 0,
  kAtCellPrev = 4,
  kAtCell = 8,
  // Sixteen floats take 64 bytes, so the next field starts at 12 + 64 = 76.
  kAtFrame = 12,
  kAtSpeed = 76,
  kAtTurnRate = 80,
  kAtCentre = 84,
  kAtRadius = 96,
  kAtHitPoints = 100,
  kAtLastAttacker = 104,
  kAtLod = 108,
  kAtLodScale = 112,
  kAtScoreValue = 116,
  kAtTypeCode = 120,
};

// Pointers are written as reference words and the cell as its number, since addresses mean nothing
// in a later run. An object without a frame writes sixteen zeros, which keeps the later offsets
// fixed.
void packCommon(const GameObject* object, uint8_t* out) {
  putLittle32(out + kAtCellNext, uint32_t(encodeObjectRef(object->cellNext)));
  putLittle32(out + kAtCellPrev, uint32_t(encodeObjectRef(object->cellPrev)));
  putLittle32(out + kAtCell, uint32_t(worldCellNumber(object->cell)));
  for (int32_t i = 0; i < 16; i++)
    putLittleFloat(out + kAtFrame + 4 * i, object->frame ? object->frame->m[i / 4][i % 4] : 0.0f);
  putLittleFloat(out + kAtSpeed, object->speed);
  putLittleFloat(out + kAtTurnRate, object->turnRate);
  putLittleFloat(out + kAtCentre, object->centre.x);
  putLittleFloat(out + kAtCentre + 4, object->centre.y);
  putLittleFloat(out + kAtCentre + 8, object->centre.z);
  putLittleFloat(out + kAtRadius, object->radius);
  putLittleFloat(out + kAtHitPoints, object->hitPoints);
  putLittle32(out + kAtLastAttacker, uint32_t(encodeObjectRef(object->lastAttacker)));
  putLittle32(out + kAtLod, object->lod);
  putLittle32(out + kAtLodScale, object->lodScale);
  putLittle32(out + kAtScoreValue, object->scoreValue);
  putLittle32(out + kAtTypeCode, object->typeCode);
}

void unpackCommon(GameObject* object, const uint8_t* in) {
  object->cellNext = decodeObjectRef(int32_t(getLittle32(in + kAtCellNext)));
  object->cellPrev = decodeObjectRef(int32_t(getLittle32(in + kAtCellPrev)));
  object->cell = worldCellOfNumber(int32_t(getLittle32(in + kAtCell)));
  // The frame pointer itself is not in the record. The object keeps its own frame and gets new
  // contents; without a frame, the stored elements are skipped.
  if (object->frame) {
    float elements[16];
    for (int32_t i = 0; i < 16; i++) elements[i] = getLittleFloat(in + kAtFrame + 4 * i);
    KvSetMatrixElements(object->frame, elements);
  }
  object->speed = getLittleFloat(in + kAtSpeed);
  object->turnRate = getLittleFloat(in + kAtTurnRate);
  object->centre = KvV3d{getLittleFloat(in + kAtCentre), getLittleFloat(in + kAtCentre + 4),
                         getLittleFloat(in + kAtCentre + 8)};
  object->radius = getLittleFloat(in + kAtRadius);
  object->hitPoints = getLittleFloat(in + kAtHitPoints);
  object->lastAttacker = decodeObjectRef(int32_t(getLittle32(in + kAtLastAttacker)));
  object->lod = getLittle32(in + kAtLod);
  object->lodScale = getLittle32(in + kAtLodScale);
  object->scoreValue = getLittle32(in + kAtScoreValue);
  object->typeCode = getLittle32(in + kAtTypeCode);
}

}  // namespace

int32_t serializeObjectCommon(GameObject* object, FILE* file, int32_t writing) {
  if (!object || !file) return -1;
  uint8_t bytes[kObjectCommonBytes];
  if (writing) {
    packCommon(object, bytes);
    return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes ? 0 : -1;
  }
  // The whole record is read before anything is unpacked, so a short read leaves the object
  // unchanged. A failed write, however, may already have put some bytes into the file.
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return -1;
  unpackCommon(object, bytes);
  return 0;
}

// Needs the full common part in bytes. The links are filled only on success, and as raw words, so
// the caller can compare them across records.
bool checkObjectCommon(const uint8_t* bytes, uint32_t typeMask, ObjectCommonLinks* links) {
  const auto word = [&](size_t at) { return int32_t(getLittle32(bytes + at)); };
  const auto finite = [&](size_t at, int32_t count) {
    for (int32_t i = 0; i < count; i++)
      if (!std::isfinite(getLittleFloat(bytes + at + 4 * size_t(i)))) return false;
    return true;
  };
  // Only -1 is accepted as "no object". Another negative word such as -2 would also decode to
  // null, but it is refused here.
  const auto names = [&](size_t at) { return word(at) == -1 || decodeObjectRef(word(at)); };
  const int32_t cell = word(kAtCell);
  const uint32_t typeCode = getLittle32(bytes + kAtTypeCode);
  if (!names(kAtCellNext) || !names(kAtCellPrev) || !names(kAtLastAttacker)) return false;
  if (cell != -1 && !worldCellOfNumber(cell)) return false;
  // Neighbouring floats are checked as runs: two from the speed cover the turn rate, and five from
  // the centre cover its three components, the radius and the hit points, ending at 84 + 20 = 104,
  // where the attacker word begins.
  if (!finite(kAtFrame, 16) || !finite(kAtSpeed, 2) || !finite(kAtCentre, 5)) return false;
  if (getLittle32(bytes + kAtLod) > 2) return false;
  // A type code of 0 passes; any other must be a single bit that lies within the caller's mask.
  if (typeCode != 0 && (!std::has_single_bit(typeCode) || !(typeCode & typeMask))) return false;
  if (links) *links = ObjectCommonLinks{word(kAtCellNext), word(kAtCellPrev), cell};
  return true;
}
