// The common fields of the actor messages.
#include "world/objectmessages.h"

#include <cmath>
#include <cstring>

#include "world/grid.h"
#include "world/littleendian.h"
#include "world/netmessages.h"
#include "world/objectref.h"
#include "world/objects.h"
#include "world/players.h"

namespace {

// Converts the fields shared by actor messages between an object and their byte form. Sending
// builds header, common fields and family body in netQueues.message and queues the result.
// Receiving has two steps: takeObjectCommon parses and checks everything into an
// ObjectCommonFields, and applyObjectCommon then stores it, so a refused message leaves the object
// as it was. Sender and receiver both derive the dominant axis from the same at vector, which is
// why the message need not say which up components it carries.
constexpr uint32_t kSpeedBits = kCommonAll | kCommonSpeed;
constexpr uint32_t kTurnRateBits = kCommonAll | kCommonTurnRate;
constexpr uint32_t kAttackerBits = kCommonAll | kCommonAttacker;
constexpr uint32_t kFrameBits = kCommonAll | kCommonFrame;
constexpr int32_t kFrameBytes = 8 * 4;
constexpr int32_t kPositionBytes = 3 * 4;
// The right vector is rescaled unless the at vector's squared length lies
// this close to 1.
constexpr double kUnitTolerance = 0.001;

// The two up components sent for each dominant axis.
constexpr int32_t kSentUp[3][2] = {{1, 2}, {0, 2}, {0, 1}};

float component(const KvV3d& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void setComponent(KvV3d& v, int32_t axis, float value) {
  (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}

bool finite(const KvV3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Wraps a copy, so sending a position does not move the object.
KvV3d wrappedPosition(const GameObject* object) {
  KvV3d p = objectPosition(object);
  wrapPosition(&p);
  return p;
}

void putVector(uint8_t* out, const KvV3d& v) {
  putLittleFloat(out, v.x);
  putLittleFloat(out + 4, v.y);
  putLittleFloat(out + 8, v.z);
}

KvV3d takeVector(const uint8_t* in) {
  return KvV3d{getLittleFloat(in), getLittleFloat(in + 4), getLittleFloat(in + 8)};
}

// Objects that are not players leave at the index test, which has to come before the player cast.
// A player without a link block is not counted either.
void countArrival(GameObject* object) {
  if (playerIndexOf(object) < 0) return;
  PlayerLinkBlock* link = asPlayer(object)->link;
  if (!link) return;
  link->newSample = 1;
  link->sampleCount++;
}

// The frame rows (right, up, at, position) from a received position, at
// vector and two up components, the up row starting from the one the object
// has: false when a row would not be finite.
bool buildFrame(const ObjectCommonFields& f, const KvV3d& oldUp, KvV3d rows[4]) {
  const KvV3d at = f.at;
  KvV3d up = oldUp;
  const int32_t axis = dominantAxis(at);
  const double lead = component(at, axis);
  // The dominant component has the largest magnitude, so it is zero only when the whole at vector
  // is zero. Then nothing can be solved for, and the old up row stays.
  if (lead != 0.0) {
    const int32_t a = kSentUp[axis][0], b = kSentUp[axis][1];
    setComponent(up, a, f.up[0]);
    setComponent(up, b, f.up[1]);
    // Solves up · at = 0 for the component that was not sent. With at (0, 0.6, 0.8) the axis is z;
    // sent components 0 and 0.8 give rest 0.48, so z becomes -0.48 / 0.8 = -0.6, and the products
    // 0.48 and -0.48 cancel.
    const double rest = double(component(at, a)) * f.up[0] + double(component(at, b)) * f.up[1];
    setComponent(up, axis, float(-rest / lead));
  }
  KvV3d right{0.0f, 0.0f, 0.0f};
  KvComputeCrossProduct(&up, &at, &right);
  const double square = double(at.x) * at.x + double(at.y) * at.y + double(at.z) * at.z;
  // A zero at vector leaves the right row zero rather than divide by it.
  if (std::fabs(1.0 - square) >= kUnitTolerance && square > 0.0) {
    // Only the right row is scaled; up and at are kept as received. With at (0, 0, 2) and up (0,
    // 1, 0) the cross product is (2, 0, 0), the square is 4, and the scale 0.5 makes it (1, 0, 0).
    const double scale = 1.0 / std::sqrt(square);
    right = KvV3d{float(right.x * scale), float(right.y * scale), float(right.z * scale)};
  }
  rows[0] = right;
  rows[1] = up;
  rows[2] = at;
  rows[3] = f.framePosition;
  // The caller has already checked at and the position. These two rows are computed, and large
  // finite inputs can still overflow a float.
  return finite(right) && finite(up);
}

}  // namespace

// Both ends must pick the same axis, ties included, or the receiver would put the two up
// components on the wrong axes.
int32_t dominantAxis(const KvV3d& at) {
  const float x = std::fabs(at.x), y = std::fabs(at.y), z = std::fabs(at.z);
  if (z >= y) return x <= z ? 2 : 0;
  return x <= y ? 1 : 0;
}

int32_t writeObjectCommon(const GameObject* object, uint8_t* buffer, int32_t size, int32_t* offset,
                          uint32_t flags) {
  if (!object || !buffer || !offset) return 0;
  // The full size is added up before the first byte is written, so a message that does not fit
  // leaves buffer and offset unchanged. With kCommonAll and an attacker it is 4 + 4 + 4 + 2 + 32 =
  // 46 bytes, or 45 without one.
  int32_t need = 4;
  if (flags & kSpeedBits) need += 4;
  if (flags & kTurnRateBits) need += 4;
  if (flags & kAttackerBits) need += getObjectIndex(object->lastAttacker) < 0 ? 1 : 2;
  const bool frame = (flags & kFrameBits) && object->frame;
  const bool position = (flags & kCommonPositionOnly) && object->frame;
  // The bytes are counted even when the object has no frame. The reader goes by the flag word
  // alone, so the fields must be present, and zeros are written for them.
  if (flags & kFrameBits) need += kFrameBytes;
  if (flags & kCommonPositionOnly) need += kPositionBytes;
  // Subtracting the offset from the size, after ruling out a negative offset, avoids a sum that
  // could overflow.
  if (*offset < 0 || need > size - *offset) return 0;

  uint8_t* out = buffer + *offset;
  putLittle32(out, flags);
  out += 4;
  if (flags & kSpeedBits) {
    putLittleFloat(out, object->speed);
    out += 4;
  }
  if (flags & kTurnRateBits) {
    putLittleFloat(out, object->turnRate);
    out += 4;
  }
  if (flags & kAttackerBits) out += putMessageObjectRef(out, 2, object->lastAttacker);
  if (flags & kFrameBits) {
    std::memset(out, 0, kFrameBytes);
    if (frame) {
      const KvV3d at = frameRow(object->frame, 2), up = frameRow(object->frame, 1);
      const int32_t axis = dominantAxis(at);
      putVector(out, wrappedPosition(object));
      putVector(out + 12, at);
      putLittleFloat(out + 24, component(up, kSentUp[axis][0]));
      putLittleFloat(out + 28, component(up, kSentUp[axis][1]));
    }
    out += kFrameBytes;
  }
  if (flags & kCommonPositionOnly) {
    if (position)
      putVector(out, wrappedPosition(object));
    else
      std::memset(out, 0, kPositionBytes);
    out += kPositionBytes;
  }
  *offset = int32_t(out - buffer);
  return 1;
}

// Parses into a local copy and sets the output and the offset at the very end, so each early
// return leaves both untouched. Every field is checked against the remaining bytes before it is
// read.
int32_t takeObjectCommon(const GameObject* object, const uint8_t* buffer, int32_t length,
                         int32_t* offset, ObjectCommonFields* out) {
  if (!object || !buffer || !offset || !out || *offset < 0 || *offset > length) return 0;
  const uint8_t* in = buffer + *offset;
  const uint8_t* end = buffer + length;
  auto room = [&](int32_t bytes) { return end - in >= bytes; };
  ObjectCommonFields f{};
  if (!room(4)) return 0;
  f.flags = getLittle32(in);
  in += 4;
  if (f.flags & kSpeedBits) {
    if (!room(4)) return 0;
    f.speed = getLittleFloat(in);
    in += 4;
    if (!std::isfinite(f.speed)) return 0;
  }
  if (f.flags & kTurnRateBits) {
    if (!room(4)) return 0;
    f.turnRate = getLittleFloat(in);
    in += 4;
    if (!std::isfinite(f.turnRate)) return 0;
  }
  if (f.flags & kAttackerBits) {
    // A bit number or index naming no record reads as none.
    const size_t taken = takeMessageObjectRef(in, size_t(end - in), &f.attacker);
    // Zero means the bytes ended inside the reference. A reference to no object still takes one
    // byte and is accepted.
    if (taken == 0) return 0;
    in += taken;
  }
  if (f.flags & kFrameBits) {
    if (!room(kFrameBytes)) return 0;
    f.framePosition = takeVector(in);
    f.at = takeVector(in + 12);
    f.up[0] = getLittleFloat(in + 24);
    f.up[1] = getLittleFloat(in + 28);
    in += kFrameBytes;
    if (!finite(f.framePosition) || !finite(f.at) || !std::isfinite(f.up[0]) ||
        !std::isfinite(f.up[1]) || !wrapPosition(&f.framePosition))
      return 0;
  }
  if (f.flags & kCommonPositionOnly) {
    if (!room(kPositionBytes)) return 0;
    f.position = takeVector(in);
    in += kPositionBytes;
    if (!finite(f.position) || !wrapPosition(&f.position)) return 0;
  }
  // For an object without a frame the bytes are still read and checked, so that the offset comes
  // out right, but no rows are built.
  f.framed = (f.flags & kFrameBits) && object->frame;
  if (f.framed && !buildFrame(f, frameRow(object->frame, 1), f.rows)) return 0;
  *out = f;
  *offset = int32_t(in - buffer);
  return 1;
}

// Expects fields that takeObjectCommon accepted, and does not check the values again.
void applyObjectCommon(GameObject* object, const ObjectCommonFields& f) {
  if (!object) return;
  if (f.flags & kSpeedBits) object->speed = f.speed;
  if (f.flags & kTurnRateBits) object->turnRate = f.turnRate;
  if (f.flags & kAttackerBits) object->lastAttacker = f.attacker;
  // Speed, turn rate and attacker are already stored by now; the rest needs a frame to write to.
  if (!object->frame) return;
  if (f.framed) {
    for (int32_t r = 0; r < 4; r++) setFrameRow(object->frame, r, f.rows[r]);
    countArrival(object);
  }
  // Comes after the frame rows, so if a message carries both, this position is the one that stays.
  if (f.flags & kCommonPositionOnly) {
    setObjectPosition(object, f.position);
    countArrival(object);
  }
  // Must come last, because the cell follows from the new position. An object that is in no cell
  // is not put into one.
  if (object->cell && (f.flags & (kFrameBits | kCommonPositionOnly))) updateObjectCell(object);
}

int32_t readObjectCommon(GameObject* object, const uint8_t* buffer, int32_t length,
                         int32_t* offset) {
  ObjectCommonFields fields;
  if (!takeObjectCommon(object, buffer, length, offset, &fields)) return 0;
  applyObjectCommon(object, fields);
  return 1;
}

void sendObjectMessage(uint8_t type, uint32_t destination, uint8_t arg1, uint8_t arg2,
                       const GameObject* object, uint32_t commonMask, const uint8_t* body,
                       size_t length) {
  uint8_t* m = netQueues.message;
  int32_t at = 0;
  netDestMask = uint8_t(destination);
  writeNetMessageHeader(type, arg1, arg2, m, &at);
  // Restored before the first early return, so a narrowed destination cannot leak into the next
  // header.
  netDestMask = kNetAllPlayers;
  if (!writeObjectCommon(object, m, kNetPacketSize, &at, commonMask)) return;
  // By now the offset is at most the packet size, so the difference is not negative. A refusal
  // here leaves bytes in the build buffer, but nothing has been queued.
  if (length > size_t(kNetPacketSize - at) || (length > 0 && !body)) return;
  if (length > 0) std::memcpy(m + at, body, length);
  // Batch is set, so the message waits in the packet until a later flush or until the packet lacks
  // room for another message.
  queueNetMessage(m, at + int32_t(length), 1);
}
