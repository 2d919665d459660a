// The human's message 8 and its snapshot part.
#include "actors/humanmessages.h"

#include <cmath>

#include "actors/bytecursor.h"
#include "actors/human.h"
#include "actors/humansteps.h"
#include "actors/snapshotpart.h"
#include "world/cities.h"
#include "world/leveldesc.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/players.h"
#include "world/snapshot.h"
#include "world/standins.h"

namespace {

// The byte that stands for no object, city, node, tribe or player in message 8. It takes one value
// away from real indices, so 254 is the highest that can be sent.
constexpr uint8_t kNone = 255;

// A field travels when its own bit is set or when kHumanMaskEvery is, which brings in every field
// at once. Writer, parser and applier all ask this same question of the same mask, and that keeps
// their byte positions in step.
bool present(uint32_t mask, uint32_t field) { return (mask & (field | kHumanMaskEvery)) != 0; }

bool validActivity(int32_t activity) {
  return activity >= 0 && activity < int32_t(kHumanActivities);
}

// A tribe's row, -1 for none or a tribe outside the table.
int32_t tribeRow(const Tribe* tribe) {
  if (!tribe || tribe < tribes || tribe >= tribes + kTribeCount) return -1;
  // The row has two forms on the wire: in a message byteOf turns -1 into 255, while the snapshot
  // part keeps -1 as a whole word.
  return int32_t(tribe - tribes);
}

// An index that does not fit becomes none instead of being cut to its low byte: 256 gives 255, not
// 0, which would name the wrong record.
uint8_t byteOf(int32_t index) { return index < 0 || index > 254 ? kNone : uint8_t(index); }

// A node index read for a city: none for -1 (or without a city), false for
// an index the city does not have.
bool nodeOfCity(City* city, int32_t index, CityNode** out) {
  *out = nullptr;
  // Without a city any index passes and gives no node, so the caller gets true with a null
  // pointer. Only an index outside an existing city is an error.
  if (index == -1 || !city) return true;
  if (index < 0 || uint32_t(index) >= city->nodeCount) return false;
  *out = &city->nodes[index];
  return true;
}

// A destination node: -1, or one of the city's nodes (any node index
// without a city, where it means nothing).
bool validDestination(const City* city, int32_t node) {
  if (node == -1) return true;
  const int32_t count = city ? int32_t(city->nodeCount) : kCityNodes;
  return node >= 0 && node < count;
}

// The body's fields, read and checked before any is applied.
struct HumanBody {
  // Decides which of the members below were really read; the others keep the zero or null that
  // parseBody starts from and must not be applied.
  uint32_t mask;
  int32_t activity, behaviour, idleVariant;
  City* city;
  int32_t previous, current;  // node indices, -1 none
  int32_t destination;
  KvV3d targetPoint;
  GameObject* target;
  int32_t trailCount;
  GameObject* trail[kHumanTrailLength];
  int32_t trailCapacity;
  uint32_t boosted;
  GameObject* carrier;
  Tribe* tribe;
  GameObject* vehicle;
  // What follows the masked fields, by sub kind: an activity in first, or a behaviour and an
  // activity, or for a call the human's index and the player's number.
  int32_t first, second;  // the tail
};

GameObject* objectOfByte(uint32_t typeCode, uint32_t index) {
  return index == kNone ? nullptr : getObjectByType(typeCode, int32_t(int8_t(index)));
}

// Reads the fields in the exact order in which writeHumanBody puts them; a field added to one must
// be added at the same place in the other. Errors are gathered in ok and r.failed and judged at
// the end, and the human itself is only read, so a refused message leaves it as it was.
bool parseBody(const uint8_t* in, size_t length, uint32_t subKind, const HumanObject* h,
               HumanBody* b) {
  Bytes r = reader(in, length);
  *b = HumanBody{};
  b->mask = r.getU32();
  const uint32_t m = b->mask;
  bool ok = true;
  if (present(m, kHumanMaskActivity)) {
    // Activity and behaviour travel as signed bytes: 200 arrives as -56, which validActivity
    // refuses for the activity through its lower bound.
    b->activity = int8_t(r.getU8());
    b->behaviour = int8_t(r.getU8());
    ok = ok && validActivity(b->activity);
  }
  if (present(m, kHumanMaskIdle)) b->idleVariant = int8_t(r.getU8());
  // Without a city in the message the human's present one counts, since that is the city the nodes
  // will belong to. The city therefore has to be settled before any node is checked.
  b->city = h->city;
  if (present(m, kHumanMaskCity)) {
    const uint32_t city = r.getU8();
    ok = ok && (city == kNone || city < uint32_t(kCityCount));
    // A bad index also gives no city here, besides clearing ok, because the node checks below go
    // on and must not look through a pointer past the table.
    b->city = city == kNone || city >= uint32_t(kCityCount) ? nullptr : &cities[city];
  }
  // The nodes are of the city as it stands once the message is applied.
  auto node = [&](int32_t* out) {
    const uint32_t v = r.getU8();
    *out = v == kNone ? -1 : int32_t(v);
    CityNode* unused;
    ok = ok && nodeOfCity(b->city, *out, &unused);
  };
  if (present(m, kHumanMaskPrevious)) node(&b->previous);
  if (present(m, kHumanMaskCurrent)) node(&b->current);
  if (present(m, kHumanMaskDestination)) {
    b->destination = int8_t(r.getU8());
    ok = ok && validDestination(b->city, b->destination);
  }
  if (present(m, kHumanMaskTargetPoint)) {
    b->targetPoint = r.getV3();
    ok = ok && std::isfinite(b->targetPoint.x) && std::isfinite(b->targetPoint.y) &&
         std::isfinite(b->targetPoint.z);
  }
  // The reference takes a varying number of bytes, handed to its own reader as what is left of the
  // body. After a failed read the position cannot be relied on for that, so the step is skipped; a
  // size of 0 marks the failure.
  if (present(m, kHumanMaskTarget) && !r.failed) {
    const size_t n = takeMessageObjectRef(in + r.at, length - r.at, &b->target);
    if (n == 0) r.failed = true;
    r.at += n;
  }
  if (present(m, kHumanMaskTrail)) {
    b->trailCount = int8_t(r.getU8());
    ok = ok && b->trailCount >= 0 && b->trailCount <= kHumanTrailLength;
    // The test of ok keeps a count that was just refused from running past the end of the trail
    // array.
    for (int32_t i = 0; ok && i < b->trailCount; i++)
      b->trail[i] = objectOfByte(kTypeCollectable, r.getU8());
  }
  if (present(m, kHumanMaskCapacity)) {
    b->trailCapacity = int8_t(r.getU8());
    // Widened with its sign, so a value of -1 sent as 255 comes back as 0xFFFFFFFF, not as 255.
    b->boosted = uint32_t(int32_t(int8_t(r.getU8())));
  }
  if (present(m, kHumanMaskCarrier)) b->carrier = objectOfByte(kTypeBirds, r.getU8());
  if (present(m, kHumanMaskTribe)) {
    const uint32_t row = r.getU8();
    // The bound is the number of tribes the level has, tribeCount, not the size of the table.
    ok = ok && (row == kNone || int32_t(row) < tribeCount);
    b->tribe = row == kNone || int32_t(row) >= tribeCount ? nullptr : &tribes[row];
  }
  if (present(m, kHumanMaskVehicle)) b->vehicle = objectOfByte(kTypeVehicle, r.getU8());
  switch (subKind) {
    case kHumanFieldsOnly:
    case kHumanKilled:
      break;
    case kHumanNewActivity:
      b->first = int8_t(r.getU8());
      ok = ok && validActivity(b->first);
      break;
    case kHumanNewBehaviour:
      b->first = int8_t(r.getU8());
      b->second = int8_t(r.getU8());
      ok = ok && validActivity(b->second);
      break;
    case kHumanCall:
      // Unlike the other tails these are read unsigned: takeCall compares the second with 255 for
      // no player, and the first can then be checked against its upper bound alone.
      b->first = int32_t(r.getU8());
      b->second = int32_t(r.getU8());
      break;
    default:
      // An unknown sub kind refuses the whole message, the fields already read included.
      return false;
  }
  return ok && !r.failed;
}

// Cannot fail: parseBody has checked the values. The city must be stored before the two nodes, as
// nodeOfCity turns their indices into pointers into the city the human has by then.
void applyBody(GameObject* o, const HumanBody& b) {
  HumanObject* h = asHuman(o);
  const uint32_t m = b.mask;
  if (present(m, kHumanMaskActivity)) {
    // Stored as they come: the think follows the behaviour, as a loaded
    // game's does, and no activity is left or entered.
    o->activity = uint32_t(b.activity);
    o->behaviour = uint32_t(b.behaviour);
    o->think = thinkForBehaviour(kHumanThinks, kHumanBehaviours, o->behaviour);
  }
  if (present(m, kHumanMaskIdle)) h->idleVariant = b.idleVariant;
  if (present(m, kHumanMaskCity)) h->city = b.city;
  if (present(m, kHumanMaskPrevious)) nodeOfCity(h->city, b.previous, &h->previousNode);
  if (present(m, kHumanMaskCurrent)) nodeOfCity(h->city, b.current, &h->currentNode);
  if (present(m, kHumanMaskDestination)) h->destinationNode = int8_t(b.destination);
  if (present(m, kHumanMaskTargetPoint)) h->targetPoint = b.targetPoint;
  if (present(m, kHumanMaskTarget)) h->target = b.target;
  if (present(m, kHumanMaskTrail)) {
    h->trailCount = b.trailCount;
    // Copies the whole array, not just trailCount entries: those past the count are null from
    // parseBody, so items of an earlier, longer trail do not stay behind.
    for (int32_t i = 0; i < kHumanTrailLength; i++) h->trail[i] = b.trail[i];
  }
  if (present(m, kHumanMaskCapacity)) {
    h->trailCapacity = b.trailCapacity;
    h->boosted = b.boosted;
  }
  if (present(m, kHumanMaskCarrier)) h->carrier = b.carrier;
  if (present(m, kHumanMaskTribe)) h->tribe = b.tribe;
  if (present(m, kHumanMaskVehicle)) h->vehicle = b.vehicle;
}

// A client's call for its own player: the host sets the human going.
void takeCall(const NetMessage& message, const HumanBody& b) {
  // The human to call is named by the body's first byte, an index into the human records; one past
  // the end drops the call.
  if (b.first >= kHumanRecords) return;
  GameObject* player = nullptr;
  if (b.second != kNone) {
    // A client may call only for itself: a player number other than the sender's is ignored. With
    // 255 there is no player, and the human keeps the target it has.
    if (b.second != message.sender) return;
    player = playerRecord(b.second);
    if (!player) return;
  }
  GameObject* called = &humans[b.first].object;
  if (player) asHuman(called)->target = player;
  if (!isHumanUnavailable(message.object->activity))
    setHumanBehaviour(called, kHumanComeToPlayer, kHumanWalk);
}

}  // namespace

// Writes the mask, then the fields it names, then the tail of the sub kind, in the order parseBody
// reads. Returns the bytes written, or 0 when there is no human, no buffer or too little room.
size_t writeHumanBody(const GameObject* human, uint32_t subKind, uint32_t humanMask, int32_t first,
                      int32_t second, uint8_t* out, size_t room) {
  if (!human || !out) return 0;
  const HumanObject* h = asHuman(human);
  Bytes w = writer(out, room);
  const uint32_t m = humanMask;
  w.u32(m);
  if (present(m, kHumanMaskActivity)) {
    w.u8(human->activity);
    w.u8(human->behaviour);
  }
  if (present(m, kHumanMaskIdle)) w.u8(uint32_t(h->idleVariant));
  if (present(m, kHumanMaskCity)) w.u8(byteOf(cityIndex(h->city)));
  if (present(m, kHumanMaskPrevious)) w.u8(byteOf(cityNodeIndex(h->city, h->previousNode)));
  if (present(m, kHumanMaskCurrent)) w.u8(byteOf(cityNodeIndex(h->city, h->currentNode)));
  if (present(m, kHumanMaskDestination)) w.u8(uint32_t(int32_t(h->destinationNode)));
  if (present(m, kHumanMaskTargetPoint)) w.v3(h->targetPoint);
  // putMessageObjectRef writes straight into the buffer, past the cursor's own checks, so it is
  // called only while the cursor is good, and the position is moved on by hand.
  if (present(m, kHumanMaskTarget) && !w.failed) {
    const size_t n = putMessageObjectRef(out + w.at, room - w.at, h->target);
    if (n == 0) w.failed = true;
    w.at += n;
  }
  if (present(m, kHumanMaskTrail)) {
    // Clamped because the receiver refuses a whole message whose count lies outside 0 to
    // kHumanTrailLength; a count of -1 goes out as 0.
    const int32_t count = h->trailCount < 0                   ? 0
                          : h->trailCount > kHumanTrailLength ? kHumanTrailLength
                                                              : h->trailCount;
    w.u8(uint32_t(count));
    for (int32_t i = 0; i < count; i++) w.u8(byteOf(getObjectIndex(h->trail[i])));
  }
  if (present(m, kHumanMaskCapacity)) {
    w.u8(uint32_t(h->trailCapacity));
    w.u8(h->boosted);
  }
  if (present(m, kHumanMaskCarrier)) w.u8(byteOf(getObjectIndex(h->carrier)));
  if (present(m, kHumanMaskTribe)) w.u8(byteOf(tribeRow(h->tribe)));
  if (present(m, kHumanMaskVehicle)) w.u8(byteOf(getObjectIndex(h->vehicle)));
  // The tail has no bit in the mask; its length follows from the sub kind alone, so the receiver
  // must switch on the same one.
  if (subKind == kHumanNewActivity) w.u8(uint32_t(first));
  if (subKind == kHumanNewBehaviour || subKind == kHumanCall) {
    w.u8(uint32_t(first));
    w.u8(uint32_t(second));
  }
  return w.failed ? 0 : w.at;
}

// Outside a network game this does nothing, so callers need not ask first. A human that is no
// record of the table has no index to be named by, and a body that did not fit is not sent at all,
// never in part.
void queueHumanState(GameObject* human, int32_t subKind, uint32_t commonMask, uint32_t humanMask,
                     int32_t first, int32_t second) {
  if (!inNetworkGame() || !human) return;
  const int32_t index = getObjectIndex(human);
  if (index < 0) return;
  uint8_t body[kHumanBodyMost];
  const size_t length =
      writeHumanBody(human, uint32_t(subKind), humanMask, first, second, body, sizeof body);
  if (length == 0) return;
  sendObjectMessage(kNetHumanState, netDestMask, uint8_t(index), uint8_t(subKind), human,
                    commonMask, body, length);
}

void syncHumanState(GameObject* human, int32_t subKind, uint32_t, uint32_t, uint32_t commonMask,
                    uint32_t humanMask) {
  // A client stays silent here, since the host's word on a human's state is the one that counts.
  // Both tail values go out as 0.
  if (isNetworkHost()) queueHumanState(human, subKind, commonMask, humanMask, 0, 0);
}

// Takes a message in two stages: the common fields and the body are both read and checked, and
// only then is either applied. The fields come first and the sub kind's action last, so a new
// activity or behaviour starts from the host's values.
void receiveHumanState(const NetMessage& message) {
  GameObject* o = message.object;
  if (!inNetworkGame() || !humanOf(o)) return;
  const uint32_t subKind = message.arg2;
  // Only the host takes a call, and only the host sends everything else.
  if ((subKind == kHumanCall) != isNetworkHost()) return;
  ObjectCommonFields common;
  int32_t at = 0;
  if (!takeObjectCommon(o, message.payload, message.length, &at, &common)) return;
  HumanBody body;
  // The body starts where the common fields ended: at holds the bytes they used.
  if (!parseBody(message.payload + at, size_t(message.length - at), subKind, asHuman(o), &body))
    return;
  if (subKind == kHumanCall) {
    // A call carries no fields: a client writes none of the host's.
    if (common.flags != 0 || body.mask != 0) return;
    takeCall(message, body);
    return;
  }
  applyObjectCommon(o, common);
  applyBody(o, body);
  HumanObject* h = asHuman(o);
  switch (subKind) {
    case kHumanNewActivity:
      // The range under way ends at once, so that the next starts now.
      if (h->animDirection == 1) h->animFrame = h->animLast;
      // A range played backwards ends at its first frame, so that is where it is put.
      if (h->animDirection == -1) h->animFrame = h->animFirst;
      setHumanState(o, uint32_t(body.first));
      break;
    case kHumanNewBehaviour:
      setHumanBehaviour(o, uint32_t(body.first), uint32_t(body.second));
      break;
    case kHumanKilled:
      // The fields are already in place, so the human dies with the state the host sent along.
      killHuman(o);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

size_t packHumanPart(const GameObject* human, uint8_t* out, size_t room) {
  // Writes the fixed layout that unpackPart reads back field by field. A field added, dropped or
  // moved here must change there too, and kHumanPartBytes with it, or the length test there
  // refuses the part.
  if (!human || !out) return 0;
  const HumanObject* h = asHuman(human);
  Bytes w = writer(out, room);
  auto ref = [&](const GameObject* o) { w.u32(uint32_t(encodeObjectRef(o))); };
  w.u32(human->behaviour);
  w.u32(human->activity);
  w.u32(h->animFrame);
  w.u32(uint32_t(h->animDirection));
  w.u32(h->animFirst);
  w.u32(h->animLast);
  w.u32(h->animStep);
  w.f32(h->animStart);
  ref(h->carrier);
  ref(h->target);
  w.v3(h->targetPoint);
  w.f32(h->timer);
  w.u32(uint32_t(h->idleVariant));
  w.u32(uint32_t(h->health));
  w.u8(h->humanKind);
  w.u8(h->savedKind);
  w.u32(uint32_t(tribeRow(h->tribe)));
  const int32_t city = cityIndex(h->city);
  w.u32(uint32_t(city));
  // Without a known city the nodes are written as -1, the value both checks in unpackPart accept
  // for none.
  w.u32(uint32_t(city < 0 ? -1 : cityNodeIndex(h->city, h->previousNode)));
  w.u32(uint32_t(city < 0 ? -1 : cityNodeIndex(h->city, h->currentNode)));
  // The sign survives the single byte: -1 is written as 255 and read back through int8_t as -1.
  // The same holds for hoopIndex below.
  w.u8(uint32_t(int32_t(h->destinationNode)));
  ref(h->home);
  ref(h->raft);
  for (uint8_t b : h->reserved) w.u8(b);
  // Every slot is written whatever trailCount says, which keeps the part's length fixed.
  for (const GameObject* item : h->trail) ref(item);
  w.u32(uint32_t(h->trailCount));
  w.u32(uint32_t(h->trailCapacity));
  ref(h->weapon);
  w.u32(h->boosted);
  w.f32(h->infectionEnd);
  ref(h->vehicle);
  w.u8(uint32_t(int32_t(h->hoopIndex)));
  w.u8(h->reservedByte);
  w.u32(uint32_t(h->partsDelivered));
  w.f32(h->angryUntil);
  w.v3(h->formationOffset);
  return w.failed ? 0 : w.at;
}

namespace {

// A reference word read: false for a word that names no record.
bool takeRef(Bytes* r, GameObject** out) {
  // Pointers are stored as encoded words. -1 is the accepted none; another word that decodes to
  // nothing spoils the part instead of quietly becoming none.
  const int32_t word = int32_t(r->getU32());
  *out = decodeObjectRef(word);
  return word == -1 || *out;
}

// The part read into a copy of the record: false when the bytes end first
// or a value lies outside its range. level: the level's own tables (the
// tribes, the hoops and the cities' nodes) bound the rows read; without it
// the tables' sizes do.
bool unpackPart(const uint8_t* in, size_t available, HumanObject* read, bool level) {
  // Reading goes on after a bad value and ok collects the verdict, so each field is still taken
  // from its place. The record may be half filled when this returns false, which is why callers
  // pass a copy or a scratch record.
  Bytes r = reader(in, available);
  GameObject& o = read->object;
  bool ok = true;
  o.behaviour = r.getU32();
  o.activity = r.getU32();
  read->animFrame = r.getU32();
  read->animDirection = int32_t(r.getU32());
  read->animFirst = r.getU32();
  read->animLast = r.getU32();
  read->animStep = r.getU32();
  read->animStart = r.getF32();
  ok &= takeRef(&r, &read->carrier);
  ok &= takeRef(&r, &read->target);
  read->targetPoint = r.getV3();
  read->timer = r.getF32();
  read->idleVariant = int32_t(r.getU32());
  read->health = int32_t(r.getU32());
  read->humanKind = uint8_t(r.getU8());
  read->savedKind = uint8_t(r.getU8());
  const int32_t tribe = int32_t(r.getU32());
  const int32_t tribes_ = level ? tribeCount : kTribeCount;
  ok &= tribe >= -1 && tribe < tribes_;
  // The range is tested again so that a bad row gives null and not a pointer outside the table;
  // the city below is treated the same way.
  read->tribe = tribe >= 0 && tribe < tribes_ ? &tribes[tribe] : nullptr;
  const int32_t city = int32_t(r.getU32());
  ok &= city >= -1 && city < kCityCount;
  read->city = city >= 0 && city < kCityCount ? &cities[city] : nullptr;
  const int32_t previous = int32_t(r.getU32());
  const int32_t current = int32_t(r.getU32());
  read->destinationNode = int8_t(r.getU8());
  // The nodes are read above but resolved only here, after the city is known.
  if (level) {
    // A node index means something only with a city.
    ok &= nodeOfCity(read->city, previous, &read->previousNode);
    ok &= nodeOfCity(read->city, current, &read->currentNode);
    ok &= validDestination(read->city, read->destinationNode);
  } else {
    // Looked at before the file's level is loaded, while the table may
    // hold another level's cities or none: the table's size bounds them.
    for (const int32_t node : {previous, current}) ok &= node >= -1 && node < kCityNodes;
    ok &= validDestination(nullptr, read->destinationNode);
  }
  ok &= takeRef(&r, &read->home);
  ok &= takeRef(&r, &read->raft);
  for (uint8_t& b : read->reserved) b = uint8_t(r.getU8());
  for (GameObject*& item : read->trail) ok &= takeRef(&r, &item);
  read->trailCount = int32_t(r.getU32());
  read->trailCapacity = int32_t(r.getU32());
  ok &= read->trailCount >= 0 && read->trailCount <= kHumanTrailLength;
  ok &= read->trailCapacity >= 1 && read->trailCapacity <= 4;
  ok &= takeRef(&r, &read->weapon);
  read->boosted = r.getU32();
  read->infectionEnd = r.getF32();
  ok &= takeRef(&r, &read->vehicle);
  read->hoopIndex = int8_t(r.getU8());
  read->reservedByte = uint8_t(r.getU8());
  // -1 is allowed for no hoop. A list of 3 hoops accepts -1 to 2 with the level loaded; before
  // that, kMaxHoops is the bound.
  ok &= read->hoopIndex >= -1 && read->hoopIndex < (level ? hoopCount : kMaxHoops);
  read->partsDelivered = int32_t(r.getU32());
  read->angryUntil = r.getF32();
  read->formationOffset = r.getV3();
  // The position must match the constant exactly, so a layout changed without its size is caught
  // as well as a part cut short.
  if (r.failed || r.at != kHumanPartBytes || !ok) return false;
  // The activity is unsigned, so this one comparison also refuses a stored -1, which reads as
  // 0xFFFFFFFF.
  if (o.activity >= kHumanActivities) return false;
  const float floats[] = {read->animStart,
                          read->targetPoint.x,
                          read->targetPoint.y,
                          read->targetPoint.z,
                          read->timer,
                          read->infectionEnd,
                          read->angryUntil,
                          read->formationOffset.x,
                          read->formationOffset.y,
                          read->formationOffset.z};
  // A time that is not a number would make every comparison with the clock false: an infectionEnd
  // like that would never pass, and the infection would not end.
  for (float f : floats)
    if (!std::isfinite(f)) return false;
  return true;
}

// The models and part lists of the activity read.
void modelsOfActivity(GameObject* o) {
  // The part holds no model pointers; they are chosen again from the activity. A human that is
  // gone, carried, a passenger or concealed gets no model, and an activity not named here gets the
  // ordinary one.
  HumanShared& s = humanShared;
  switch (o->activity) {
    case kHumanNone:
    case kHumanCarried:
    case kHumanPassenger:
    case kHumanConcealed:
      o->clumps = nullptr;
      o->parts = nullptr;
      break;
    case kHumanGlide:
      o->clumps = s.gliderModel;
      o->parts = nullptr;
      break;
    case kHumanBitten:
      o->clumps = s.bittenModel;
      o->parts = nullptr;
      break;
    case kHumanEncased:
      o->clumps = s.encasedModel;
      o->parts = s.encasedPartList;
      break;
    default:
      o->clumps = s.humanModel;
      o->parts = s.partLists;
      break;
  }
}

}  // namespace

// Tests a part without touching any human: it is unpacked into a scratch record that is then
// dropped. Returns the part's length, by which a caller can step over it, or -1 when it is bad.
int64_t checkHumanPart(const uint8_t* part, size_t available) {
  if (!part) return -1;
  HumanObject scratch{};
  return unpackPart(part, available, &scratch, false) ? int64_t(kHumanPartBytes) : -1;
}

// One function for both directions: writing picks between the packing and the unpacking function
// handed to serializeFixedPart.
int32_t serializeHuman(GameObject* human, FILE* file, int32_t writing) {
  if (!human || !file) return -1;
  HumanObject* h = asHuman(human);
  return serializeFixedPart<kHumanPartBytes>(
      file, writing, [&](uint8_t* out, size_t room) { return packHumanPart(human, out, room); },
      [&](const uint8_t* in, size_t available) -> int64_t {
        // Starts from the present record so that members the part does not hold keep their values
        // when the copy is written back. The copy replaces the record only after the whole part
        // has passed; a bad one leaves the human unchanged.
        HumanObject read = *h;
        if (!unpackPart(in, available, &read, true)) return -1;
        *h = read;
        modelsOfActivity(human);
        // The think is a function pointer and not in the part, so it is looked up from the
        // behaviour just read. This has to follow the copy back, which would otherwise overwrite
        // it with the old one.
        human->think = thinkForBehaviour(kHumanThinks, kHumanBehaviours, human->behaviour);
        return int64_t(kHumanPartBytes);
      });
}
