// The buildings' message 3 and their snapshot part.
#include "actors/buildings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "actors/bytecursor.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/standins.h"

namespace {

// Callers pass a field's bit joined with kBuildingFieldsAll, so either one asks for the field.
bool present(uint32_t mask, uint32_t field) { return (mask & field) != 0; }
bool finite(const KvV3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The kinds a record of the type code can hold.
bool kindFits(uint32_t typeCode, int64_t kind) {
  // The wide parameter lets one test serve both sources: a signed byte can arrive negative, while
  // 0xFFFFFFFF from a snapshot stays a large positive number and fails the upper bound.
  if (kind < 0) return false;
  return typeCode == kTypeTurret ? kind < kTurretKinds : kind < kBuildingKinds;
}

// ---------------------------------------------------------------------------
// Message 3
// ---------------------------------------------------------------------------

struct BuildingBody {
  // Holds a whole message until it has been checked, so a refused one changes nothing in the
  // building.
  uint32_t mask;
  int32_t state;
  float fireTime;
  uint32_t drawFlags;
  KvV3d boxMin, boxMax;
  int32_t kind;
  int32_t newState;
};

bool parseBody(const GameObject* building, const uint8_t* body, size_t length, uint32_t subKind,
               BuildingBody* out) {
  // Reads every field in the order writeBuildingBody writes them and checks the values afterwards.
  // Changing the order or a width on one side alone shifts all that follows.
  Bytes r = reader(body, length);
  BuildingBody& p = *out;
  p.mask = r.getU32();
  const uint32_t m = p.mask;
  // Read as signed, so a byte of 0xFF becomes -1 and is refused by the range check below.
  if (present(m, kBuildingFieldState | kBuildingFieldsAll)) p.state = int8_t(r.getU8());
  if (present(m, kBuildingFieldFireTime | kBuildingFieldsAll)) p.fireTime = r.getF32();
  if (present(m, kBuildingFieldDrawFlags | kBuildingFieldsAll)) p.drawFlags = r.getU8();
  if (present(m, kBuildingFieldBoxes | kBuildingFieldsAll)) {
    p.boxMin = r.getV3();
    p.boxMax = r.getV3();
  }
  if (present(m, kBuildingFieldKind | kBuildingFieldsAll)) p.kind = int8_t(r.getU8());
  if (subKind == kBuildingNewState) p.newState = int8_t(r.getU8());
  // One test covers all the reads above, before any value from a body that was too short is looked
  // at.
  if (r.failed) return false;
  const auto inStates = [](int32_t s) { return s >= 0 && s < int32_t(kBuildingStates); };
  if (present(m, kBuildingFieldState | kBuildingFieldsAll) && !inStates(p.state)) return false;
  // An infinite or NaN time would spoil later arithmetic on it, so the whole message is refused.
  // The boxes get the same test.
  if (present(m, kBuildingFieldFireTime | kBuildingFieldsAll) && !std::isfinite(p.fireTime))
    return false;
  if (present(m, kBuildingFieldBoxes | kBuildingFieldsAll) &&
      !(finite(p.boxMin) && finite(p.boxMax)))
    return false;
  if (present(m, kBuildingFieldKind | kBuildingFieldsAll) && !kindFits(building->typeCode, p.kind))
    return false;
  if (subKind == kBuildingNewState && !inStates(p.newState)) return false;
  return true;
}

void applyBody(GameObject* building, const BuildingBody& p, uint32_t subKind) {
  BuildingObject* b = asBuilding(building);
  const uint32_t m = p.mask;
  // Written directly, without setState's work. When the mask carries the state, this becomes the
  // old state that setState compares the new one with below.
  if (present(m, kBuildingFieldState | kBuildingFieldsAll)) building->state = uint32_t(p.state);
  if (present(m, kBuildingFieldFireTime | kBuildingFieldsAll)) b->fireTime = p.fireTime;
  if (present(m, kBuildingFieldDrawFlags | kBuildingFieldsAll)) b->drawFlags = uint8_t(p.drawFlags);
  if (present(m, kBuildingFieldBoxes | kBuildingFieldsAll)) {
    b->boxMin = p.boxMin;
    b->boxMax = p.boxMax;
  }
  if (present(m, kBuildingFieldKind | kBuildingFieldsAll)) building->kind = uint32_t(p.kind);
  // Comes after the fields because setState may place the building from its kind and boxes, which
  // must be the sender's by then.
  if (subKind == kBuildingNewState && building->setState)
    building->setState(building, uint32_t(p.newState));
  else if (subKind == kBuildingKilled && building->kill)
    building->kill(building);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

// Offsets of the part's fixed head.
enum : size_t {
  // Follows from the order in packBuildingPart: three words take 12 bytes, the two boxes 24, the
  // skirt 96 and the two counters 8, which puts the shape count at 140 and the shapes at 144.
  kAtState = 0,
  kAtKind = 4,
  kAtShapeCount = 140,
  kAtShapes = 144,
};
// After the shapes: touched shape 4, inverse frame 64, order 4, fire time
// 4, draw flags 1, exhaust time 4, barrel pitch 4, then the barrel flag.
constexpr size_t kBarrelFlagAfterShapes = 85;

void putMatrix(Bytes& w, const KvMatrix* m) {
  // A missing matrix is written as sixteen zeros, so the part's later offsets don't depend on it.
  for (int32_t i = 0; i < 16; i++) w.f32(m ? m->m[i / 4][i % 4] : 0.0f);
}
void takeMatrix(Bytes& r, float* elements) {
  for (int32_t i = 0; i < 16; i++) elements[i] = r.getF32();
}

bool takeFileRef(Bytes& r, GameObject** object) {
  // -1 stands for no object and is accepted. Any other word must decode to an object, or the part
  // is refused.
  const int32_t word = int32_t(r.getU32());
  *object = decodeObjectRef(word);
  return word == -1 || *object != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Message 3
// ---------------------------------------------------------------------------

size_t writeBuildingBody(const GameObject* building, uint32_t subKind, uint32_t buildingMask,
                         uint32_t state, uint8_t* out, size_t room) {
  // Returns the length written, or 0 when an argument is null or the body doesn't fit. Senders
  // take 0 as nothing to send.
  if (!building || !out) return 0;
  const BuildingObject* b = asBuilding(building);
  Bytes w = writer(out, room);
  const uint32_t m = buildingMask;
  w.u32(m);
  // The state the building has now. The state it is changing to goes last, and just for
  // kBuildingNewState.
  if (present(m, kBuildingFieldState | kBuildingFieldsAll)) w.u8(building->state);
  if (present(m, kBuildingFieldFireTime | kBuildingFieldsAll)) w.f32(b->fireTime);
  if (present(m, kBuildingFieldDrawFlags | kBuildingFieldsAll)) w.u8(b->drawFlags);
  if (present(m, kBuildingFieldBoxes | kBuildingFieldsAll)) {
    w.v3(b->boxMin);
    w.v3(b->boxMax);
  }
  if (present(m, kBuildingFieldKind | kBuildingFieldsAll)) w.u8(building->kind);
  if (subKind == kBuildingNewState) w.u8(state);
  return w.failed ? 0 : w.at;
}

namespace {

GameObject* takeBuildingState(const uint8_t* body, size_t length, uint32_t subKind, uint32_t index,
                              BuildingBody* parsed) {
  // The index is tested while still unsigned, before the cast that could turn a large one
  // negative.
  if (!inNetworkGame() || !body || index >= kBuildingRecords) return nullptr;
  GameObject* building = buildingRecord(int32_t(index));
  if (!building || !parseBody(building, body, length, subKind, parsed)) return nullptr;
  return building;
}

}  // namespace

int32_t receiveBuildingState(const uint8_t* body, size_t length, uint32_t subKind, uint32_t index) {
  // Zeroed so that fields the mask leaves out have a defined value. applyBody tests the same mask
  // and doesn't use them.
  BuildingBody parsed{};
  GameObject* building = takeBuildingState(body, length, subKind, index, &parsed);
  if (!building) return 0;
  applyBody(building, parsed, subKind);
  return 1;
}

void receiveBuildingMessage(const NetMessage& message) {
  ObjectCommonFields common;
  int32_t at = 0;
  // The common fields vary in length, and at receives the place where the building's own body
  // starts.
  if (!takeObjectCommon(message.object, message.payload, message.length, &at, &common)) return;
  BuildingBody parsed{};
  // The body is parsed in full before the common fields are applied, so a bad body leaves the
  // frame untouched too.
  GameObject* building = takeBuildingState(message.payload + at, size_t(message.length - at),
                                           message.arg2, message.arg1, &parsed);
  if (!building) return;
  // The frame first: a new state places the building where it says.
  applyObjectCommon(building, common);
  applyBody(building, parsed, message.arg2);
}

void sendBuildingState(GameObject* building, uint32_t subKind, uint32_t state, uint32_t,
                       uint32_t commonMask, uint32_t buildingMask) {
  if (!inNetworkGame() || !building) return;
  uint8_t body[kBuildingBodyMost];
  const size_t length =
      writeBuildingBody(building, subKind, buildingMask, state, body, sizeof body);
  // On the wire the record is known by its index alone, so a building without one can't be sent.
  const int32_t index = getObjectIndex(building);
  if (length == 0 || index < 0) return;
  sendObjectMessage(kBuildingMessage, kAllPlayersMask, uint8_t(index), uint8_t(subKind), building,
                    commonMask, body, length);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

size_t packBuildingPart(const GameObject* building, uint8_t* out, size_t room) {
  if (!building || !out) return 0;
  const BuildingObject* b = asBuilding(building);
  Bytes w = writer(out, room);
  // The order and widths here are the snapshot format: the offsets above, checkBuildingPart,
  // unpackBuildingPart and the reads in serializeBuilding all rest on them.
  w.u32(building->state);
  w.u32(building->kind);
  w.u32(uint32_t(b->strength));
  w.v3(b->boxMin);
  w.v3(b->boxMax);
  for (const KvV3d& c : b->skirt) w.v3(c);
  w.u32(uint32_t(b->collapseCount));
  w.u32(uint32_t(b->countdown));
  // A missing array is written as no shapes, whatever the stored count says.
  const uint32_t shapes = b->shapes ? b->shapeCount : 0;
  w.u32(shapes);
  for (uint32_t i = 0; i < shapes; i++) {
    const CollisionShape& s = b->shapes[i];
    // Each shape takes 28 bytes, a word and six floats.
    w.u32(s.kind);
    for (float f : {s.a, s.b, s.c, s.d, s.e, s.f}) w.f32(f);
  }
  w.u32(b->touchedShape);
  putMatrix(w, b->inverseFrame);
  w.u32(b->order);
  w.f32(b->fireTime);
  w.u8(b->drawFlags);
  w.f32(b->exhaustTime);
  w.f32(b->barrelPitch);
  // The flag tells the reader whether 64 bytes of matrix follow, so the part's length depends on
  // it as well as on the shape count.
  w.u32(b->barrelFrame ? 1 : 0);
  if (b->barrelFrame) putMatrix(w, b->barrelFrame);
  w.u32(uint32_t(b->searchCountdown));
  // Pointers mean nothing in another run, so objects are stored as reference words.
  w.u32(uint32_t(encodeObjectRef(b->target)));
  w.f32(b->targetTime);
  w.u32(uint32_t(encodeObjectRef(b->dependants)));
  w.u32(b->dependantCount);
  return w.failed ? 0 : w.at;
}

int64_t checkBuildingPart(const uint8_t* part, size_t available) {
  // The fixed head must be there before its words are read at their offsets.
  if (!part || available < kAtShapes) return -1;
  const uint32_t state = getLittle32(part + kAtState);
  const uint32_t kind = getLittle32(part + kAtKind);
  const uint32_t shapes = getLittle32(part + kAtShapeCount);
  // The cap on shapes comes before the length sums, which keeps them small enough not to overflow.
  if (state >= kBuildingStates || kind >= uint32_t(kBuildingKinds) || shapes > kMostShapes)
    return -1;
  // Two shapes of 28 bytes put the flag at 144 + 56 + 85 = 285.
  const size_t flagAt = kAtShapes + shapes * kBuildingShapeBytes + kBarrelFlagAfterShapes;
  if (available < flagAt + 4) return -1;
  const uint32_t barrel = getLittle32(part + flagAt);
  if (barrel > 1) return -1;
  const size_t length =
      kBuildingPartBytes + shapes * kBuildingShapeBytes + (barrel ? kBuildingBarrelBytes : 0);
  if (available < length) return -1;
  // The target and the dependants.
  const size_t refs = flagAt + 4 + (barrel ? kBuildingBarrelBytes : 0) + 4;
  // The target's word comes after the search countdown. The second reference lies 8 bytes on, past
  // the target and its time.
  for (size_t at : {refs, refs + 8}) {
    const int32_t word = int32_t(getLittle32(part + at));
    if (word != -1 && !decodeObjectRef(word)) return -1;
  }
  return int64_t(length);
}

int64_t checkBuildingRecord(const uint8_t* common, const uint8_t* part, size_t available) {
  const int64_t length = checkBuildingPart(part, available);
  if (length < 0 || !common) return -1;
  // The type code is the last word of the common part. It is needed because a turret allows fewer
  // kinds than checkBuildingPart lets through.
  const uint32_t typeCode = getLittle32(common + kObjectCommonBytes - 4);
  return kindFits(typeCode, getLittle32(part + kAtKind)) ? length : -1;
}

int64_t unpackBuildingPart(GameObject* building, const uint8_t* in, size_t available) {
  if (!isBuildingRecord(building) || !in) return -1;
  const int64_t length = checkBuildingPart(in, available);
  // Tested against the type code the record has now, so the common part with the type code has to
  // be restored before this one.
  if (length < 0 || !kindFits(building->typeCode, getLittle32(in + kAtKind))) return -1;
  BuildingObject* b = asBuilding(building);
  Bytes r = reader(in, size_t(length));
  // Everything is read into a copy, and the live record is replaced at the end. Fields the part
  // doesn't hold keep their present values through the copy.
  BuildingObject read = *b;
  GameObject& o = read.object;
  o.state = r.getU32();
  o.kind = r.getU32();
  read.strength = int32_t(r.getU32());
  read.boxMin = r.getV3();
  read.boxMax = r.getV3();
  for (KvV3d& c : read.skirt) c = r.getV3();
  read.collapseCount = int32_t(r.getU32());
  read.countdown = int32_t(r.getU32());
  const uint32_t shapes = r.getU32();
  // Large enough because checkBuildingPart refuses more than kMostShapes.
  CollisionShape shape[kMostShapes];
  for (uint32_t i = 0; i < shapes; i++) {
    shape[i].kind = r.getU32();
    for (float* f : {&shape[i].a, &shape[i].b, &shape[i].c, &shape[i].d, &shape[i].e, &shape[i].f})
      *f = r.getF32();
  }
  read.touchedShape = r.getU32();
  float inverse[16], barrel[16];
  takeMatrix(r, inverse);
  read.order = r.getU32();
  read.fireTime = r.getF32();
  read.drawFlags = uint8_t(r.getU8());
  read.exhaustTime = r.getF32();
  read.barrelPitch = r.getF32();
  const bool hasBarrel = r.getU32() == 1;
  if (hasBarrel) takeMatrix(r, barrel);
  read.searchCountdown = int32_t(r.getU32());
  bool refs = takeFileRef(r, &read.target);
  read.targetTime = r.getF32();
  // The call stands left of the && so that it runs even when the target failed. Otherwise its word
  // would stay unread and the count after it would come from the wrong place.
  refs = takeFileRef(r, &read.dependants) && refs;
  read.dependantCount = r.getU32();
  if (r.failed || !refs) return -1;

  // The heap and the matrices, now that nothing can refuse the part.
  if (shapes != b->shapeCount || (shapes > 0 && !b->shapes)) {
    CollisionShape* fresh =
        shapes ? static_cast<CollisionShape*>(std::calloc(shapes, sizeof shape[0])) : nullptr;
    if (shapes && !fresh) return -1;
    std::free(b->shapes);
    read.shapes = fresh;
  } else {
    read.shapes = b->shapes;
  }
  read.shapeCount = shapes;
  if (shapes) std::memcpy(read.shapes, shape, shapes * sizeof shape[0]);
  // The copy shares its matrices with the live record, so this already changes the building. That
  // is why it waits until no return with -1 is left.
  if (read.inverseFrame) KvSetMatrixElements(read.inverseFrame, inverse);
  if (hasBarrel) {
    if (!read.barrelFrame) read.barrelFrame = KvCreateMatrix();
    if (read.barrelFrame) KvSetMatrixElements(read.barrelFrame, barrel);
  } else if (read.barrelFrame) {
    // The live record still points at the destroyed matrix until the copy is stored a few lines
    // down, so nothing in between may use it.
    KvDestroyMatrix(read.barrelFrame);
    read.barrelFrame = nullptr;
  }
  // The draw list isn't part of the snapshot, and the old pointer belongs to the state before
  // loading.
  read.drawList = nullptr;
  *b = read;
  // Chosen after the copy is stored, so that the model matches the loaded state and kind. Turrets
  // keep the part list they had.
  building->clumps = buildingModelFor(building);
  if (building->typeCode == kTypeBuilding || building->typeCode == kTypeM7met)
    building->parts = buildingPartList(int32_t(building->kind));
  return length;
}

int32_t serializeBuilding(GameObject* building, FILE* file, int32_t writing) {
  if (!building || !file) return -1;
  uint8_t bytes[kBuildingPartMost];
  if (writing) {
    // A part that can't be packed and a short write both give -1. Success is 0 for writing and
    // reading alike.
    const size_t n = packBuildingPart(building, bytes, sizeof bytes);
    return n != 0 && std::fwrite(bytes, 1, n, file) == n ? 0 : -1;
  }
  // The head to the shape count, then the shapes and what follows them up
  // to the barrel flag, then the barrel and the tail.
  if (std::fread(bytes, 1, kAtShapes, file) != kAtShapes) return -1;
  const uint32_t shapes = getLittle32(bytes + kAtShapeCount);
  // Checked before the count sets the size of the next read, which has to fit the fixed buffer.
  if (shapes > kMostShapes) return -1;
  size_t have = kAtShapes;
  // The 4 takes in the barrel flag itself, which is then the last word read.
  const size_t toFlag = shapes * kBuildingShapeBytes + kBarrelFlagAfterShapes + 4;
  if (std::fread(bytes + have, 1, toFlag, file) != toFlag) return -1;
  have += toFlag;
  const uint32_t barrel = getLittle32(bytes + have - 4);
  if (barrel > 1) return -1;
  // The tail is five words: search countdown, target, target time, dependants and their count.
  const size_t rest = (barrel ? kBuildingBarrelBytes : 0) + 20;
  if (std::fread(bytes + have, 1, rest, file) != rest) return -1;
  have += rest;
  // If the part is refused here the building keeps its values, but the file has already moved past
  // the bytes read.
  return unpackBuildingPart(building, bytes, have) < 0 ? -1 : 0;
}
