// Reads any bytes as one of the bolts' three kinds of outside bytes, chosen
// by the first byte (modulo 3):
//   0  the bolts' part of the geometry file, from its first marker on; the
//      second byte chooses the groups wanted (bit k the k-th of the seven).
//      Everything is unloaded again, so that the record pools hold what
//      they held.
//   1  a message 2 body; the second byte is the sub-kind, the third the
//      bolt's index, the fourth says whether this machine is the host (bit
//      0) and which player sent it (bits 1..3).
//   2  a bolt's snapshot part.
// Whatever was taken is written out again; a bolt taken from a part then
// thinks three frames and is drawn through its hooks each time, over
// stand-in models (one clump of eight vertices for every kind, with
// animation tables), and every bolt is reset after.
// The engine runs on the null device; sound is off.
#include <cstddef>
#include <cstdint>

#include "actors/bolt.h"
#include "actors/boltflight.h"
#include "engine/kv.h"
#include "fuzz/familyengine.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/transport.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/objects.h"

namespace {

constexpr uint32_t kGroups[7] = {
    kBoltContentLasers,  kBoltContentPulse,       kBoltContentPlasma,    kBoltContentSonic,
    kBoltContentWeapons, kBoltContentTurretShots, kBoltContentExplosions};

uint32_t baseline = 0;
KvClump* standInModel = nullptr;

bool openEngine() {
  if (!openFamilyEngine(&baseline)) return false;
  standInModel = KvCreateClump(8, 0);
  for (int32_t v = 0; v < 8; v++)
    KvAddClumpVertex(standInModel, float(v & 1), float((v >> 1) & 1), float(v >> 2));
  baseline = KvCountPoolRecords();
  return standInModel != nullptr;
}

// The stand-in models of every kind while a bolt flies and is drawn.
void useStandInModels(bool on) {
  BoltShared& s = boltShared;
  for (auto& set : s.models)
    for (KvClump*& c : set) c = on ? standInModel : nullptr;
  s.pulseShape =
      on ? VertexAnimationShape{kAnimationFrames, kPulseVertices} : VertexAnimationShape{0, 0};
  s.cannonShape =
      on ? VertexAnimationShape{kAnimationFrames, kCannonVertices} : VertexAnimationShape{0, 0};
}

void flyAndDraw(GameObject* bolt) {
  useStandInModels(true);
  frameDelta = 1.0f;
  for (int32_t k = 0; k < 3; k++) {
    gameClock += 1.0;
    if (bolt->think) bolt->think(bolt);
    if (bolt->preRender && bolt->clumps && bolt->preRender(bolt, 0) && bolt->postRender)
      bolt->postRender(bolt);
  }
  resetAllObjects();
  useStandInModels(false);
}

void readGeometry(const uint8_t* data, size_t size) {
  if (size < 1) return;
  KvMemoryBlock block{data + 1, uint32_t(size - 1)};
  dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!dataStream) return;
  KvPushTextureDictionary();
  uint32_t wanted[2] = {0, 0};
  for (int32_t k = 0; k < 7; k++)
    if (data[0] & (1u << k)) wanted[0] |= kGroups[k];
  loadBoltAssets(wanted, 1);
  // The models drawn as the kinds find them.
  for (int32_t kind = 0; kind <= 100; kind++) {
    bolts[0].kind = kind;
    boltModelFor(&bolts[0].object);
  }
  const uint32_t none[2] = {0, 0};
  loadBoltAssets(none, 1);
  KvPopTextureDictionary();
  closeDataFile();
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
}

void readMessage(const uint8_t* data, size_t size) {
  if (size < 3) return;
  networkGame = 1;
  isHost = data[2] & 1;
  playerCount = 8;
  localPlayerIndex = isHost ? 0 : 1;
  const int32_t sender = (data[2] >> 1) & 7;
  if (receiveBoltState(data + 3, size - 3, data[0], data[1], sender)) {
    uint8_t out[kBoltBodyMost];
    writeBoltBody(boltRecord(data[1] % int32_t(kBoltRecords)), data[0] % 3, 0xFFFF, 0, 0, out,
                  sizeof out);
  }
  networkGame = 0;
  isHost = 0;
  playerCount = 1;
  localPlayerIndex = 0;
}

void readPart(const uint8_t* data, size_t size) {
  GameObject* bolt = boltRecord(5);
  if (unpackBoltPart(bolt, data, size) >= 0) {
    uint8_t out[kBoltPartMost];
    packBoltPart(bolt, out, sizeof out);
    uint8_t body[kBoltBodyMost];
    writeBoltBody(bolt, 0, 0xFFFF, 0, 0, body, sizeof body);
    flyAndDraw(bolt);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      readGeometry(data + 1, size - 1);
      break;
    case 1:
      readMessage(data + 1, size - 1);
      break;
    default:
      readPart(data + 1, size - 1);
      break;
  }
  resetAllObjects();
  KvTakeError();
  return 0;
}
