// Ground creatures: the state message of each family and its snapshot part.
#include "actors/creature.h"

#include <cmath>
#include <cstring>

#include "actors/bytecursor.h"
#include "world/grid.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/standins.h"

namespace {

bool finite(const KvV3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Bit 0x1 stands for every group: mask 0x1 carries them all, while 0x6 carries just the activity
// and the goal. The writer, parser and applier must all decide with this one test, since the body
// has no other sign of which groups follow.
bool present(uint32_t mask, uint32_t group) { return (mask & (group | kCreatureMaskEvery)) != 0; }

// Room is asked for before the helper runs: one byte for a null reference, two for an object. The
// position then moves by the length the helper reports.
void putRef(Bytes& w, const GameObject* object) {
  if (!w.room(object ? 2 : 1)) return;
  w.at += putMessageObjectRef(w.out + w.at, w.size - w.at, object);
}

// Null is a valid answer here (no object), so a reference that can't be read is told apart by
// r.failed, not by the return value.
GameObject* takeRef(Bytes& r) {
  GameObject* object = nullptr;
  if (r.failed) return nullptr;
  const size_t taken = takeMessageObjectRef(r.in + r.at, r.size - r.at, &object);
  if (taken == 0) {
    r.failed = true;
    return nullptr;
  }
  r.at += taken;
  return object;
}

// The fields of a body, read and checked before any is applied.
struct CreatureBody {
  uint32_t mask;
  uint32_t activity, behaviour;
  KvV3d goal;
  GameObject* lure;
  RouteState route;
  KvV3d fromPoint;
  uint32_t reached;
  float animPosition;
  uint32_t newState, newBehaviour;
};

// Reads the groups in the order writeCreatureBody writes them, so a change to one needs the same
// change in the other. A value out of range clears sound and the reading goes on; the record
// itself is not touched here.
bool parseBody(int32_t kind, const uint8_t* in, size_t length, uint32_t subKind, CreatureBody* b) {
  const CreatureType& t = creatureTypes[kind];
  Bytes r = reader(in, length);
  *b = CreatureBody{};
  b->mask = r.getU32();
  const uint32_t m = b->mask;
  bool sound = true;
  if (present(m, kCreatureMaskActivity)) {
    b->activity = r.getU8();
    b->behaviour = r.getU8();
    sound = b->activity < t.activities;
  }
  if (present(m, kCreatureMaskGoal)) {
    b->goal = r.getV3();
    sound = sound && finite(b->goal);
  }
  if (present(m, kCreatureMaskLure)) b->lure = takeRef(r);
  if (present(m, kCreatureMaskRoute)) {
    const uint32_t city = r.getU8();
    // 255 means no route. The route in the body then stays empty, and applyBody copies that over
    // the record's, which ends any route the creature was on.
    if (city != 255) {
      // A city beyond the table, or a node beyond the city's, is no route
      // the record can follow: the message is refused whole.
      const uint32_t current = r.getU8(), target = r.getU8();
      // These tests return at once instead of clearing sound, because the lines after them index
      // the city table and form node pointers from the numbers. With a node count of 8, nodes 0 to
      // 7 pass and 8 is refused.
      if (city >= uint32_t(kCityCount)) return false;
      City* c = &cities[city];
      if (current >= c->nodeCount || target >= c->nodeCount || current >= uint32_t(kCityNodes) ||
          target >= uint32_t(kCityNodes))
        return false;
      b->route.city = c;
      b->route.current = &c->nodes[current];
      b->route.next = &c->nodes[target];
      for (KvV3d& p : b->route.points) {
        p = r.getV3();
        sound = sound && finite(p);
      }
      // The from point and the reached flag travel just for families that steer along the arc.
      // Sender and receiver both take this from the family's row, so their rows must agree or the
      // rest of the body is read out of step.
      if (t.arcSteering) {
        b->fromPoint = r.getV3();
        b->reached = r.getU32();
        sound = sound && finite(b->fromPoint) && b->reached <= 1;
      }
    }
  }
  if (present(m, kCreatureMaskExtra)) {
    if (t.extra == CreatureExtra::animPosition) {
      b->animPosition = r.getF32();
      sound = sound && std::isfinite(b->animPosition);
    } else if (t.extra == CreatureExtra::trackedTarget) {
      // The tracker comes with the scorpion's own behaviours; the reference
      // is taken and checked for length.
      takeRef(r);
    }
  }
  // The tail depends on the sub-kind: a new state adds one byte, a new behaviour adds the
  // behaviour and then the state, and the other two add nothing. An unknown sub-kind refuses the
  // message.
  switch (subKind) {
    case kCreatureNewState:
      b->newState = r.getU8();
      sound = sound && b->newState < t.activities;
      break;
    case kCreatureNewBehaviour:
      b->newBehaviour = r.getU8();
      b->newState = r.getU8();
      sound = sound && b->newState < t.activities;
      break;
    case kCreatureFields:
    case kCreatureKill:
      break;
    default:
      return false;
  }
  // A body that ran short shows up here, after all the reads. Values read past the end mean
  // nothing, so both conditions must hold before the caller may use the body.
  return !r.failed && sound;
}

// Copies the groups first and runs the sub-kind's handler last, so setState, setBehaviour or kill
// works on a record that already holds the message's values and has the final say.
void applyBody(int32_t kind, GameObject* o, const CreatureBody& b, uint32_t subKind) {
  const CreatureType& t = creatureTypes[kind];
  CreatureObject* c = asCreature(o);
  const uint32_t m = b.mask;
  if (present(m, kCreatureMaskActivity)) {
    // Must come before the new activity is stored, because the old one tells whether the creature
    // is still in the world. Going from 2 to 0 unlinks it from its cell; going from 0 to 0 does
    // not unlink it a second time.
    if (b.activity == 0 && o->activity != 0) unlinkObjectFromCell(o->cell, o);
    o->activity = b.activity;
    o->behaviour = b.behaviour;
    // The think is a function pointer and does not travel, so it is chosen again from the
    // behaviour just received.
    o->think = creatureThinkFor(o, b.behaviour);
  }
  if (present(m, kCreatureMaskGoal)) c->goal = b.goal;
  if (present(m, kCreatureMaskLure)) c->lure = b.lure;
  if (present(m, kCreatureMaskRoute)) {
    c->route = b.route;
    // Without a city the body carried no from point or reached flag, so the record keeps its own
    // instead of taking the parser's zeros.
    if (t.arcSteering && b.route.city) {
      c->fromPoint = b.fromPoint;
      c->steering.reached = b.reached;
    }
  }
  if (present(m, kCreatureMaskExtra) && t.extra == CreatureExtra::animPosition)
    c->animPosition = b.animPosition;
  switch (subKind) {
    case kCreatureNewState:
      if (o->setState) o->setState(o, b.newState);
      break;
    case kCreatureNewBehaviour:
      if (o->setBehaviour) o->setBehaviour(o, b.newBehaviour, b.newState);
      break;
    case kCreatureKill:
      if (o->kill) o->kill(o);
      break;
    default:
      break;
  }
}

}  // namespace

// The mask goes first because the receiver needs it to know which groups follow. The state and
// behaviour arguments are what the sub-kind asks for, and may differ from the record's current
// values, which go into the activity group.
size_t writeCreatureBody(const GameObject* creature, uint32_t subKind, uint32_t state,
                         uint32_t behaviour, uint32_t typeMask, uint8_t* out, size_t room) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0 || !out) return 0;
  const CreatureType& t = creatureTypes[kind];
  const CreatureObject* c = reinterpret_cast<const CreatureObject*>(creature);
  Bytes w = writer(out, room);
  const uint32_t m = typeMask;
  w.u32(m);
  if (present(m, kCreatureMaskActivity)) {
    w.u8(creature->activity);
    w.u8(creature->behaviour);
  }
  if (present(m, kCreatureMaskGoal)) w.v3(c->goal);
  if (present(m, kCreatureMaskLure)) putRef(w, c->lure);
  if (present(m, kCreatureMaskRoute)) {
    const RouteState& r = c->route;
    // The three indices make sense just for a city with both its nodes, so anything less is sent
    // as the single byte 255.
    if (!followingRoute(c)) {
      w.u8(255);
    } else {
      w.u8(uint32_t(cityIndex(r.city)));
      w.u8(uint32_t(cityNodeIndex(r.city, r.current)));
      w.u8(uint32_t(cityNodeIndex(r.city, r.next)));
      for (const KvV3d& p : r.points) w.v3(p);
      if (t.arcSteering) {
        w.v3(c->fromPoint);
        w.u32(c->steering.reached);
      }
    }
  }
  // The family without its tracker still sends a null reference, which keeps the layout that
  // parseBody expects.
  if (present(m, kCreatureMaskExtra)) {
    if (t.extra == CreatureExtra::animPosition)
      w.f32(c->animPosition);
    else if (t.extra == CreatureExtra::trackedTarget)
      putRef(w, nullptr);
  }
  if (subKind == kCreatureNewState) {
    w.u8(state);
  } else if (subKind == kCreatureNewBehaviour) {
    w.u8(behaviour);
    w.u8(state);
  }
  // A body that did not fit counts as no body at all, so a cut one is never sent.
  return w.failed ? 0 : w.at;
}

void sendCreatureState(GameObject* creature, int32_t subKind, uint32_t state, uint32_t behaviour,
                       uint32_t commonMask, uint32_t typeMask) {
  const int32_t kind = creatureKindOf(creature);
  if (!inNetworkGame() || kind < 0) return;
  const int32_t index = getObjectIndex(creature);
  if (index < 0) return;
  // The largest body has room to spare: mask 4, activity and behaviour 2, goal 12, lure 2, route 3
  // + 36, from point and flag 16, extra 4, new behaviour and state 2, which makes 81 of 96 bytes.
  uint8_t body[kCreatureBodyMost];
  const size_t length =
      writeCreatureBody(creature, uint32_t(subKind), state, behaviour, typeMask, body, sizeof body);
  if (length == 0) return;
  sendObjectMessage(creatureTypes[kind].message, kAllPlayersMask, uint8_t(index), uint8_t(subKind),
                    creature, commonMask, body, length);
}

// Works in two stages: the common fields and the body are both read and checked first, and then
// both are applied. Applying the common fields any earlier would leave the record half changed
// when the body is refused.
void receiveCreatureState(const NetMessage& message) {
  GameObject* o = message.object;
  const int32_t kind = creatureKindOf(o);
  // The record's family must also own the message type, since the body is parsed by that family's
  // row.
  if (!inNetworkGame() || kind < 0 || creatureTypes[kind].message != message.type) return;
  ObjectCommonFields common;
  int32_t at = 0;
  if (!takeObjectCommon(o, message.payload, message.length, &at, &common)) return;
  CreatureBody body;
  // The common fields end at the offset at, and the body is the rest: with a payload of 40 bytes
  // and at 28, it is 12 bytes long.
  if (!parseBody(kind, message.payload + at, size_t(message.length - at), message.arg2, &body))
    return;
  applyObjectCommon(o, common);
  applyBody(kind, o, body, message.arg2);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

namespace {

// These sizes must match what packField writes and unpackField reads. unpackPart compares the
// bytes it took with their sum, so a wrong size here gets the family's parts refused.
size_t fieldBytes(CreatureField f) {
  switch (f) {
    case CreatureField::goal:
    case CreatureField::fromPoint:
      return 12;
    case CreatureField::route:
      return kRouteStateBytes;
    case CreatureField::steering:
      return kWaypointSteeringBytes;
    default:
      return 4;
  }
}

// The words of a field that are f32 numbers and must be finite.
float* floatField(CreatureObject* c, CreatureField f) {
  // Packing and unpacking both go through the pointer returned here. Null sends them on to
  // wordField and then to their own switch, so a new four-byte field needs a case in one of these
  // two functions or in both switches.
  switch (f) {
    case CreatureField::animPosition:
      return &c->animPosition;
    case CreatureField::rollAngle:
      return &c->rollAngle;
    case CreatureField::targetSince:
      return &c->targetSince;
    case CreatureField::nextChaseTime:
      return &c->nextChaseTime;
    case CreatureField::restUntil:
      return &c->restUntil;
    case CreatureField::phaseStart:
      return &c->phaseStart;
    case CreatureField::activityUntil:
      return &c->activityUntil;
    case CreatureField::avengeUntil:
      return &c->avengeUntil;
    default:
      return nullptr;
  }
}

// Signed fields pass as their raw bits: a health of -1 is stored as 0xFFFFFFFF and comes back as
// -1.
uint32_t* wordField(CreatureObject* c, CreatureField f) {
  switch (f) {
    case CreatureField::behaviour:
      return &c->object.behaviour;
    case CreatureField::activity:
      return &c->object.activity;
    case CreatureField::animFrame:
      return reinterpret_cast<uint32_t*>(&c->animFrame);
    case CreatureField::spare:
      return &c->spare;
    case CreatureField::health:
      return reinterpret_cast<uint32_t*>(&c->health);
    case CreatureField::turning:
      return &c->turning;
    case CreatureField::snowballs:
      return reinterpret_cast<uint32_t*>(&c->snowballs);
    case CreatureField::attackPending:
      return &c->attackPending;
    case CreatureField::circleSide:
      return &c->circleSide;
    case CreatureField::phase:
      return &c->phase;
    default:
      return nullptr;
  }
}

void packField(CreatureObject* c, CreatureField f, Bytes& w) {
  if (float* v = floatField(c, f)) return w.f32(*v);
  if (uint32_t* v = wordField(c, f)) return w.u32(*v);
  switch (f) {
    case CreatureField::goal:
      return w.v3(c->goal);
    case CreatureField::fromPoint:
      return w.v3(c->fromPoint);
    case CreatureField::lure:
      // A pointer would mean nothing in a later session, so the lure is stored as an encoded word;
      // unpackField reads -1 as no lure.
      return w.u32(uint32_t(encodeObjectRef(c->lure)));
    case CreatureField::route:
      // The route and steering helpers are given no buffer size, so the room is checked here and
      // the position moved by hand.
      if (w.room(kRouteStateBytes)) {
        packRouteState(c->route, w.out + w.at);
        w.at += kRouteStateBytes;
      }
      return;
    case CreatureField::steering:
      if (w.room(kWaypointSteeringBytes)) {
        packWaypointSteering(c->steering, w.out + w.at);
        w.at += kWaypointSteeringBytes;
      }
      return;
    default:
      return;
  }
}

// One field into the copy: false when it lies outside its range.
bool unpackField(int32_t kind, CreatureObject* c, CreatureField f, Bytes& r) {
  const CreatureType& t = creatureTypes[kind];
  if (float* v = floatField(c, f)) {
    *v = r.getF32();
    return std::isfinite(*v);
  }
  if (uint32_t* v = wordField(c, f)) {
    *v = r.getU32();
    // The other words have no limit here. A refused value has already landed in c, which is why
    // callers pass a copy and drop it on false.
    if (f == CreatureField::activity) return *v < t.activities;
    if (f == CreatureField::turning) return *v <= 1;
    return true;
  }
  switch (f) {
    case CreatureField::goal:
      c->goal = r.getV3();
      return finite(c->goal);
    case CreatureField::fromPoint:
      c->fromPoint = r.getV3();
      return finite(c->fromPoint);
    case CreatureField::lure: {
      const int32_t word = int32_t(r.getU32());
      c->lure = decodeObjectRef(word);
      // A null lure is right just for the word -1. Any other word that decodes to no object
      // refuses the part.
      return word == -1 || c->lure;
    }
    case CreatureField::route: {
      if (!r.room(kRouteStateBytes)) return false;
      unpackRouteState(r.in + r.at, &c->route);
      r.at += kRouteStateBytes;
      // The points are tested before the route is judged, so a number that is not finite refuses
      // the part even when the route would be dropped anyway.
      for (const KvV3d& p : c->route.points)
        if (!finite(p)) return false;
      // A city whose node names none is no route: the creature walks
      // straight rather than into a missing node.
      if (!followingRoute(c)) c->route = RouteState{};
      return true;
    }
    case CreatureField::steering:
      if (!r.room(kWaypointSteeringBytes)) return false;
      unpackWaypointSteering(r.in + r.at, &c->steering);
      r.at += kWaypointSteeringBytes;
      return checkWaypointSteering(c->steering);
    default:
      return false;
  }
}

bool unpackPart(int32_t kind, const uint8_t* in, size_t available, CreatureObject* read) {
  const CreatureType& t = creatureTypes[kind];
  Bytes r = reader(in, available);
  for (int32_t i = 0; i < t.fieldCount; i++)
    if (!unpackField(kind, read, t.fields[i], r) || r.failed) return false;
  // Bytes beyond the part are allowed, so a part can be checked at the front of a longer buffer.
  // What was taken must still equal the family's length exactly.
  return r.at == creaturePartBytes(kind);
}

}  // namespace

size_t creaturePartBytes(int32_t kind) {
  if (kind < 0 || kind >= kCreatureKinds) return 0;
  size_t bytes = 0;
  const CreatureType& t = creatureTypes[kind];
  for (int32_t i = 0; i < t.fieldCount; i++) bytes += fieldBytes(t.fields[i]);
  return bytes;
}

size_t packCreaturePart(const GameObject* creature, uint8_t* out, size_t room) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0 || !out) return 0;
  const CreatureType& t = creatureTypes[kind];
  // packField needs a record it could write to, because it shares its field pointers with the
  // unpacking, so a const creature is packed from a copy.
  CreatureObject copy = *reinterpret_cast<const CreatureObject*>(creature);
  Bytes w = writer(out, room);
  for (int32_t i = 0; i < t.fieldCount; i++) packField(&copy, t.fields[i], w);
  return w.failed ? 0 : w.at;
}

int64_t checkCreaturePart(int32_t kind, const uint8_t* part, size_t available) {
  if (kind < 0 || kind >= kCreatureKinds || !part) return -1;
  // One scratch record serves all calls, so two threads must not check parts at the same time. It
  // is cleared each time and its contents are not handed out.
  static CreatureObject scratch;
  scratch = CreatureObject{};
  return unpackPart(kind, part, available, &scratch) ? int64_t(creaturePartBytes(kind)) : -1;
}

int64_t checkYetiPart(const uint8_t* part, size_t available) {
  return checkCreaturePart(kCreatureYeti, part, available);
}
int64_t checkTriceratopsPart(const uint8_t* part, size_t available) {
  return checkCreaturePart(kCreatureTriceratops, part, available);
}
int64_t checkMammothPart(const uint8_t* part, size_t available) {
  return checkCreaturePart(kCreatureMammoth, part, available);
}
int64_t checkScorpionPart(const uint8_t* part, size_t available) {
  return checkCreaturePart(kCreatureScorpion, part, available);
}
int64_t checkLizardPart(const uint8_t* part, size_t available) {
  return checkCreaturePart(kCreatureLizard, part, available);
}

// Returns 0 when the part was written or taken and -1 otherwise. A failed read leaves the creature
// as it was, though the file position may have moved.
int32_t serializeCreature(GameObject* creature, FILE* file, int32_t writing) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0 || !file) return -1;
  // A row of 13 fields with the goal, from point, route and steering once each takes 12 + 12 + 48
  // + 120 and nine words of 4, which is 228 bytes. A row that outgrows the buffer fails below
  // before the buffer is used.
  constexpr size_t kMostPartBytes = 256;
  uint8_t bytes[kMostPartBytes];
  const size_t size = creaturePartBytes(kind);
  if (size > sizeof bytes) return -1;
  if (writing) {
    if (packCreaturePart(creature, bytes, size) != size) return -1;
    return std::fwrite(bytes, 1, size, file) == size ? 0 : -1;
  }
  if (std::fread(bytes, 1, size, file) != size) return -1;
  CreatureObject* c = asCreature(creature);
  // Starts from the live record, not an empty one, so that fields the family does not store keep
  // their present values when the copy is put back.
  CreatureObject read = *c;
  if (!unpackPart(kind, bytes, size, &read)) return -1;
  *c = read;
  // The part holds no pointers to code or model data. The think follows from the behaviour just
  // restored, so this must come after the copy; the clumps and part lists are pointed at the
  // family's shared ones again.
  creature->think = creatureThinkFor(creature, creature->behaviour);
  const CreatureShared& s = creatureShared[kind];
  creature->clumps = const_cast<KvClump**>(s.model);
  creature->parts = const_cast<KvPolygon*(*)[kPartListLength]>(s.parts);
  return 0;
}
