// Reads any bytes as a snapshot part of a target tracker or of a gun mount,
// chosen by the first byte (even: the tracker, odd: the mount). A part that
// is taken is written out again and stepped as its owner would step it: the
// tracker updated (searching, checking and leading its target), the mount
// updated, aimed and drawn, so that every value a part can hold meets the
// arithmetic that reads it. The second byte sets the frame time (a sixteenth
// a step) and whether this machine is a network client (bit 7).
//
// The owner is a record of no pool at the middle of a flat world; the
// players and bolts are there as candidates, and every bolt a mount fires is
// reset after. The registry holds five filters, so that only an index of -1
// names none.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "actors/gunmount.h"
#include "actors/tracker.h"
#include "engine/kv.h"
#include "fuzz/familyengine.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/transport.h"
#include "world/grid.h"
#include "world/objects.h"

namespace {

uint32_t baseline = 0;
GameObject owner{};
GunMount* mount = nullptr;

int32_t nearOnly(GameObject*, GameObject* candidate) { return candidate->typeCode == kTypePlayer; }
int32_t refuseAll(GameObject*, GameObject*) { return 0; }

constexpr GunMountTemplate kTemplate = {
    nullptr,         nullptr, nullptr, 1.0f, 0.5f,  0.25f, 0,  0,     kTypePlayer | kTypeBolt,
    acceptAnyTarget, 0.5f,    400.0f,  0.3f, 40.0f, 25,    30, 0x1391};

bool openEngine() {
  if (!openFamilyEngine(&baseline)) return false;
  std::memset(worldGrid, 0, sizeof worldGrid);
  resetWorldGrid();
  completeWorldGridEdges();
  clearTargetFilters();
  registerAcceptAllTargetFilter();
  registerTargetFilter(nearOnly);
  registerTargetFilter(refuseAll);
  registerTargetFilter(nearOnly);
  registerTargetFilter(acceptAnyTarget);
  owner.frame = KvCreateMatrix();
  if (!owner.frame) return false;
  KvTranslateMatrix(owner.frame, 32.0f, 1.0f, 32.0f, kKvCombineReplace);
  mount = createGunMount(&owner, &kTemplate);
  if (!mount) return false;
  // A player in play among the candidates.
  if (GameObject* p = playerRecord(0)) {
    p->state = 4;
    KvTranslateMatrix(p->frame, 34.0f, 2.0f, 30.0f, kKvCombineReplace);
  }
  baseline = KvCountPoolRecords();
  return true;
}

void setting(uint8_t byte) {
  frameDelta = float(byte & 0x7F) / 16.0f;
  networkGame = byte & 0x80 ? 1 : 0;
  isHost = 0;
  playerCount = networkGame ? 2 : 1;
  localPlayerIndex = networkGame ? 1 : 0;
}

void readTracker(const uint8_t* data, size_t size) {
  TargetFilter filter{};
  TargetTracker tracker{};
  tracker.filter = &filter;
  if (unpackTargetTracker(&tracker, data, size) < 0) return;
  uint8_t out[kTrackerPartBytes];
  packTargetTracker(&tracker, out, sizeof out);
  KvV3d aim{1.0f, 0.0f, 1.0f};
  float distance = 0.0f;
  for (int32_t k = 0; k < 20; k++) updateTargetTracker(&tracker, &owner, &aim, &distance, 0.09f);
  holdTrackedTarget(&tracker);
}

void readMount(const uint8_t* data, size_t size) {
  if (unpackGunMount(mount, data, size) < 0) return;
  uint8_t out[kGunMountPartBytes];
  packGunMount(mount, out, sizeof out);
  for (int32_t k = 0; k < 20; k++) {
    gameClock += frameDelta;
    updateGunMount(mount, k & 1);
  }
  aimGunMount(mount);
  drawGunMount(mount, 0, 0);
  drawGunMount(mount, 2, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 2) return 0;
  setting(data[1]);
  gameClock = 100.0;
  if (data[0] & 1)
    readMount(data + 2, size - 2);
  else
    readTracker(data + 2, size - 2);
  // The bolts fired go back; the player stays in play.
  forEachRecord(objectPools[kPoolBolt], [](GameObject* bolt) {
    if (bolt->reset) bolt->reset(bolt);
  });
  networkGame = 0;
  playerCount = 1;
  localPlayerIndex = 0;
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
