// The buildings' states: what a change of state does, the think of every
// state and family (hoops, the volcano, the last world's guns and pieces,
// buildings that depend on others) and the kill that leaves burning rubble
// or, on the last level, takes a building away or splits it.
#include "actors/buildings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actors/standins.h"
#include "shell/clock.h"
#include "shell/random.h"
#include "shell/sound.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"
#include "world/motion.h"
#include "world/objectref.h"
#include "world/players.h"
#include "world/standins.h"
#include "world/terrain.h"

namespace {

constexpr float kBurnChance = 0.33333334f;
constexpr float kBurnTime = 180.0f;
constexpr int32_t kCollapseFrames = 4;
constexpr int32_t kLastBurningKind = 69;
// The second mask is the first plus bit 2, chosen by setBuildingState when the building's speed
// isn't zero.
constexpr uint32_t kCommonFrame = 16, kCommonFrameAndSpeed = 18;
// Both are field masks for the message body: 60 holds the bits of 12 and adds 16 and 32, so a
// record leaving the free state sends more than one already placed.
constexpr uint32_t kPlacedFields = 12, kNewFields = 60;
constexpr int32_t kExplodeSample = 20, kExplodeImportance = 16, kExplodePieces = 10;
constexpr uint32_t kFuelItem = 0x1000;
constexpr float kOpenHoopRespawn = 720.0f;
constexpr uint32_t kCollectableLying = 3, kCollectableConcealed = 4, kCollectableFalling = 2;
constexpr uint32_t kHumanConcealed = 10, kHumanWalking = 2;
constexpr float kWideSpin = 20.0f, kSlowSpin = 2.0f;
constexpr int32_t kScoreTurret[kTurretKinds] = {100, 500};
constexpr int32_t kScoreBase[4] = {200, 500, 1000, 500};
constexpr int32_t kScoreMet[5] = {300, 250, 200, 100, 50};
// Indexed by the kind of the piece that splits, counted from kKindMetFirst. The last kind doesn't
// split, so it has no entry.
constexpr int32_t kSplitStrength[4] = {80, 60, 40, 20};
// The volcano's lava bombs and the last world's shots.
constexpr int32_t kLavaKind = 50, kLavaDamage = 10;
constexpr uint32_t kLavaHitMask = 99;  // players, birds, soldiers, spiders
constexpr float kLavaTimer = 30.0f;
constexpr int32_t kShipShotKind = 4, kShipShotDamage = 5;
constexpr float kShipShotSpin = 90.0f, kShipShotSpeed = 0.3f, kShipShotTimer = 30.0f;
constexpr uint32_t kShipShotHitMask = kTypePlayer;
constexpr uint32_t kMetHitMask = 0x1391;  // players and buildings

BuildingObject* of(GameObject* o) { return asBuilding(o); }
// True in a single game and on the host. A network client gets false and waits for the host's
// messages instead of choosing state changes or shots itself.
bool hostDecides() { return !inNetworkGame() || isNetworkHost(); }
// The type code is tested as well because turrets number their kinds from 0 too, so a kind alone
// doesn't tell what a record is.
bool isPlain(const GameObject* o, int32_t kind) {
  return o->typeCode == kTypeBuilding && o->kind == uint32_t(kind);
}
bool isHoop(const GameObject* o) { return isPlain(o, kKindHoop) || isPlain(o, kKindShipHoop); }
bool isRopePiece(const GameObject* o) {
  const int32_t k = int32_t(o->kind);
  return o->typeCode == kTypeBuilding && (k == kKindRopeEndWest || k == kKindRopeWest ||
                                          k == kKindRopeEndEast || k == kKindRopeEast);
}
// Even orders turn one way and odd ones the other, so hoops with consecutive orders spin against
// each other.
float spinSign(const BuildingObject* b) { return b->order % 2 == 0 ? -1.0f : 1.0f; }

void freeShapes(BuildingObject* b) {
  std::free(b->shapes);
  b->shapes = nullptr;
  b->shapeCount = 0;
}

// ---------------------------------------------------------------------------
// Entering and leaving states
// ---------------------------------------------------------------------------

void firstPlacement(GameObject* o) {
  // Runs when a record leaves the free state, before the new state is stored and entered. Kind,
  // type code and box fields must already be filled in, since the model and the score are picked
  // from them.
  BuildingObject* b = of(o);
  o->clumps = buildingModelFor(o);
  placeBuilding(o);
  const int32_t kind = int32_t(o->kind);
  switch (o->typeCode) {
    case kTypeTurret:
      // A matrix the record still holds is used again, and either way it is reset to identity.
      // Entering the free state destroys it.
      if (!b->barrelFrame) b->barrelFrame = KvCreateMatrix();
      if (b->barrelFrame) KvSetMatrixIdentity(b->barrelFrame);
      b->drawFlags |= kDrawTurretArms;
      b->barrelPitch = 0.0f;
      // A start between 0 and 7 keeps turrets placed together from all counting in step.
      b->searchCountdown = bsdRandom() & 7;
      b->target = nullptr;
      // A kind outside the table leaves the score as it was.
      if (kind >= 0 && kind < kTurretKinds) o->scoreValue = uint32_t(kScoreTurret[kind]);
      break;
    case kTypeBuilding:
      if (kind >= kKindBaseAerial && kind <= kKindBaseCorner)
        o->scoreValue = uint32_t(kScoreBase[kind - kKindBaseAerial]);
      break;
    case kTypeM7met:
      if (kind >= kKindMetFirst && kind <= kKindMetLast)
        o->scoreValue = uint32_t(kScoreMet[kind - kKindMetFirst]);
      break;
    default:
      break;
  }
}

// The cells of the alien base, clamped to the world.
struct CellSpan {
  // The far edges x1 and z1 are exclusive.
  int32_t x0, z0, x1, z1;
};
CellSpan baseCells() {
  // Clamping the far edges to kWorldSize rather than kWorldSize - 1 suits the exclusive end. A
  // base edge at -3 becomes 0, and a base wholly outside the world gives an empty span, so the
  // loops over it do nothing.
  const AlienBase& a = alienBase;
  return CellSpan{std::clamp(a.x0, 0, kWorldSize), std::clamp(a.z0, 0, kWorldSize),
                  std::clamp(a.x1, 0, kWorldSize), std::clamp(a.z1, 0, kWorldSize)};
}

void dropOntoGround(GameObject* o) {
  if (!o->frame) return;
  KvV3d p = objectPosition(o);
  collideWithGroundBelow(&p);
  setObjectPosition(o, p);
}

// The alien base's centre falls: the base's ground rises to its height and
// what it hid comes out onto it.
void openAlienBase() {
  // Every height is raised in a pass of its own before anything is dropped, so no object settles
  // on ground that still has its old height.
  const CellSpan s = baseCells();
  for (int32_t z = s.z0; z < s.z1; z++)
    for (int32_t x = s.x0; x < s.x1; x++) worldGrid[z][x].height = alienBase.height;
  for (int32_t z = s.z0; z < s.z1; z++)
    for (int32_t x = s.x0; x < s.x1; x++)
      for (GameObject* o = worldGrid[z][x].objects; o; o = o->cellNext) {
        if (o->typeCode != kTypeCollectable) continue;
        // Collectables in other states, such as those still falling, are left alone.
        if (o->state != kCollectableLying && o->state != kCollectableConcealed) continue;
        dropOntoGround(o);
        alignObjectToGround(o);
      }
  const ObjectPool& humans = objectPools[kPoolHuman];
  // The pool's size caps the total, and a pool without records gives 0, so the loop stays inside
  // the array.
  const int32_t count = std::min(humansTotal, int32_t(humans.records ? humans.count : 0));
  for (int32_t i = 0; i < count; i++) {
    GameObject* h = poolRecord(humans, uint32_t(i));
    if (h->activity != kHumanConcealed) continue;
    dropOntoGround(h);
    if (h->setState) h->setState(h, kHumanWalking);
  }
}

void collapse(GameObject* o) {
  BuildingObject* b = of(o);
  // Rope pieces just lose their collision. They keep their draw flags and get no box for rubble.
  if (isRopePiece(o)) {
    freeShapes(b);
  } else {
    // The base's ground has to rise before the terrain snap further down, or the rubble would
    // settle at the old height.
    if (isPlain(o, kKindBaseCentre)) openAlienBase();
    freeShapes(b);
    if (currentLevel < kLastLevel) {
      // Taken before the model is chosen again at the end, so the boxes are measured on the model
      // that stood here.
      KvClump* standing = o->clumps ? o->clumps[0] : nullptr;
      KvV3d lo{0, 0, 0}, hi{0, 0, 0};
      if (standing) KvGetClumpBoundingBox(standing, &lo, &hi);
      b->shapes = static_cast<CollisionShape*>(std::calloc(1, sizeof(CollisionShape)));
      if (b->shapes) {
        b->shapeCount = 1;
        // The rubble's shape keeps the full width and depth but reaches from one unit under the
        // model's base up to the base. With a model from 0 to 5 high it spans -1 to 0, so the
        // walls stop being solid.
        const KvV3d low{lo.x, float(double(lo.y) - 1.0), lo.z}, high{hi.x, lo.y, hi.z};
        makeBuildingBoxShape(o, b->shapes, low, high);
      }
      // The clump must carry the building's frame before its world box is asked for.
      if (standing && o->frame) {
        KvTransformClump(standing, o->frame, kKvCombineReplace);
        KvGetClumpWorldBoundingBox(standing, &b->boxMin, &b->boxMax);
      }
      // The world box is flattened to a sliver: a base at 3.0 gives a top at 3.01.
      b->boxMax.y = float(double(b->boxMin.y) + 0.01);
      if (o->frame) {
        KvV3d p = objectPosition(o);
        snapToTerrain(&p);
        setObjectPosition(o, p);
        alignObjectToGround(o);
      }
    }
    // Clears the turret's arms along with the other flags. The burning flag comes later, on
    // entering the destroyed state.
    b->drawFlags = 0;
  }
  // The count is reset before the model is chosen, the same order buildingThink keeps when it
  // steps the count.
  b->collapseCount = 0;
  if (currentLevel < kLastLevel) o->clumps = buildingModelFor(o);
}

// An opened hoop leaves a fuel tank below it.
void leaveFuel(GameObject* o) {
  // On the last level, or with no hook or no free collectable, the hoop still opens but leaves
  // nothing.
  if (currentLevel >= kLastLevel || !levelHooks.allocateCollectable) return;
  GameObject* item = levelHooks.allocateCollectable();
  if (!item) return;
  if (item->frame && o->frame) {
    KvCopyMatrix(o->frame, item->frame);
    // Combined in front of the copied frame, the offset is taken along the hoop's own axes, so a
    // turned hoop still puts the tank under its real centre.
    KvTranslateMatrix(item->frame, o->centre.x, o->centre.y, o->centre.z, kKvCombinePre);
    KvV3d p = objectPosition(item);
    snapToTerrain(&p);
    setObjectPosition(item, p);
  }
  // The kind goes in before the hook and the state change, as both are handed the item itself.
  item->kind = kFuelItem;
  if (levelHooks.setPlacedCollectable)
    levelHooks.setPlacedCollectable(item, nullptr, kOpenHoopRespawn);
  if (item->setState) item->setState(item, kCollectableFalling);
}

void enter(GameObject* o, uint32_t state) {
  BuildingObject* b = of(o);
  switch (state) {
    case kBuildingFree:
      unlinkObjectFromCell(o->cell, o);
      if (o->typeCode == kTypeTurret) {
        b->drawFlags &= uint8_t(~kDrawTurretArms);
        // Destroyed and cleared together, so entering the free state twice can't destroy it twice.
        // firstPlacement makes a new one.
        if (b->barrelFrame) KvDestroyMatrix(b->barrelFrame);
        b->barrelFrame = nullptr;
      }
      break;
    case kBuildingStanding:
      o->clumps = buildingModelFor(o);
      // An absolute time: at clock 100 with an exhaust time of 60 the hoop gives out at 160. A
      // negative exhaust time turns this off in thinkStanding.
      if (isPlain(o, kKindHoop)) b->exhaustTime = float(gameClock + double(hoopExhaustTime));
      break;
    case kBuildingCollapsing:
      collapse(o);
      break;
    case kBuildingDestroyed:
      // The kind is tested first, so higher kinds use up no random draw. About one in three of the
      // rest burns.
      if (o->kind <= uint32_t(kLastBurningKind) && randomUnit() < kBurnChance) {
        b->fireTime = kBurnTime;
        b->drawFlags |= kDrawBurning;
      }
      break;
    case kBuildingGivenOut:
      o->clumps = buildingModelFor(o);
      break;
    case kBuildingOpen:
      o->clumps = buildingModelFor(o);
      leaveFuel(o);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// The think
// ---------------------------------------------------------------------------

// True when none of the records the building depends on stands; records
// past the pool's end count as down.
bool dependantsAllDown(const BuildingObject* b) {
  // The dependants are consecutive records: a first index of 10 and a count of 3 checks 10, 11 and
  // 12. A negative first index counts as all down.
  const int32_t first = getObjectIndex(b->dependants);
  if (first < 0) return true;
  // The 64-bit index keeps the sum from overflowing when the count is huge.
  for (int64_t index = first; index < int64_t(first) + b->dependantCount; index++) {
    GameObject* d = buildingRecord(int32_t(index));
    if (!d) break;  // the rest lie past the pool's end
    // Any other state counts as down, so a dependant that is still collapsing no longer holds its
    // building up.
    if (d->state == kBuildingStanding) return false;
  }
  return true;
}

void erupt(GameObject* volcano) {
  BuildingObject* v = of(volcano);
  GameObject* bolt = allocateBolt(kCreatureBoltsFirst, kCreatureBoltsEnd);
  if (bolt && bolt->frame && volcano->frame) {
    BoltObject* lava = asBolt(bolt);
    lava->kind = kLavaKind;
    lava->hitMask = kLavaHitMask;
    lava->owner = volcano;
    lava->damage = kLavaDamage;
    lava->timer = kLavaTimer;
    // One draw gives both the speed and the spin.
    const double r = randomUnit();
    // A draw of 0.25 gives speed 0.0625 and spin -20, a draw of 0.75 gives 0.0875 and +20. The
    // extra 10 either way keeps the spin from coming near zero.
    bolt->speed = float(0.05 + 0.05 * r);
    const double spin = (r - 0.5) * 40.0;
    lava->spinAngle = float(spin < 0.0 ? spin - 10.0 : spin + 10.0);
    KvMatrix* f = bolt->frame;
    const KvV3d p = objectPosition(volcano);
    // The rows point the bolt's third axis straight up and set it at the middle of the volcano,
    // level with the top of its box.
    const float rows[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, p.x, v->boxMax.y, p.z, 1};
    KvSetMatrixElements(f, rows);
    // Each rotation is combined in front, so the tilt of up to 60 degrees acts first and this turn
    // then swings it round the vertical. The third axis ends up anywhere in a cone about straight
    // up.
    KvRotateMatrix(f, 0.0f, 0.0f, 1.0f, float(360.0 * double(randomUnit())), kKvCombinePre);
    KvRotateMatrix(f, 0.0f, 1.0f, 0.0f, float(60.0 * double(randomUnit())), kKvCombinePre);
    if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, kBoltFalling);
  }
  // Set even when no bolt was free. The think erupts once the count drops below zero, so 0 means
  // the next think and 7 the eighth.
  v->countdown = bsdRandom() & 7;
}

void fireAtPlayer(GameObject* gun) {
  BuildingObject* g = of(gun);
  GameObject* target = playerRecord(currentLocalPlayerIndex());
  GameObject* bolt = allocateBolt(kCreatureBoltsFirst, kCreatureBoltsEnd);
  if (!bolt || !target) return;  // tried again next frame
  BoltObject* shot = asBolt(bolt);
  shot->kind = kShipShotKind;
  shot->spinAngle = kShipShotSpin;
  shot->hitMask = kShipShotHitMask;
  shot->owner = gun;
  shot->damage = kShipShotDamage;
  bolt->speed = kShipShotSpeed;
  shot->timer = kShipShotTimer;
  const float offset[3] = {0.0f, 0.0f, 0.0f};
  aimProjectileAt(bolt, gun, target, offset);
  if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, kBoltStraight);
  const float dt = currentFrameDelta();
  // Written this way round so that a NaN is caught as well as zero, before the division.
  if (!(dt > 0.0f)) {
    g->countdown = 0;
    return;
  }
  // One shot in four is followed by the long wait. With a delta of 0.5 the waits are 96 and 24
  // frames, with 1.0 they are 48 and 12, so the pause doesn't depend on the frame rate.
  const double frames = ((bsdRandom() & 3) == 0 ? 48.0 : 12.0) / dt;
  // Capped before the cast, since converting a double too large for the integer is undefined.
  g->countdown = frames < 2147483647.0 ? int32_t(frames) : INT32_MAX;
}

void thinkStanding(GameObject* o) {
  BuildingObject* b = of(o);
  if (hostDecides()) {
    // The count is tested first because dependantsAllDown is also true for a building with no
    // dependants. The return matters: the kill may already have changed or freed the record.
    if (b->dependantCount > 0 && dependantsAllDown(b)) {
      if (o->kill) o->kill(o);
      return;
    }
    // An exhaust time of exactly 0 still counts as set. After giving out, the hoop runs on through
    // the switch and spins this frame too.
    if (isPlain(o, kKindHoop) && !(hoopExhaustTime < 0.0f) && b->exhaustTime <= gameClock) {
      o->setState(o, kBuildingGivenOut);
    }
  }
  const float dt = currentFrameDelta();
  switch (o->typeCode) {
    case kTypeVolcano:
      b->countdown--;
      if (b->countdown < 0 && hostDecides()) erupt(o);
      break;
    case kTypeTurret:
      standInThinkTurret(o);
      break;
    case kTypeM7met: {
      // The rate grows with the kind: kind 75 turns at 2 times the delta, kind 77 at 4 times.
      spinAboutCentre(o, float((double(o->kind) - 73.0) * dt));
      GameObject* hit = advanceObject(o, 1, kMetHitMask);
      // The cell is brought up to date before a kill, because freeing the record unlinks it from
      // the cell stored in it.
      updateObjectCell(o);
      // Hitting a player doesn't destroy the piece, hitting a building does.
      if (hit && (hit->typeCode & kTypeBuildings) && o->kill) o->kill(o);
      break;
    }
    case kTypeBuilding:
      if (o->kind >= uint32_t(kKindShipBack) && o->kind <= uint32_t(kKindShipWingRight)) {
        b->countdown--;
        if (b->countdown < 0 && hostDecides()) fireAtPlayer(o);
      }
      if (isHoop(o)) spinAboutCentre(o, float(2.0 * dt * spinSign(b)));
      break;
    default:
      break;
  }
}

// A free bolt of the local player's slice, or null: a burning ship hoop
// never takes one that is in flight.
GameObject* freeLocalBolt() {
  int32_t first, last;
  if (!playerBoltSlice(currentLocalPlayerIndex(), &first, &last)) return nullptr;
  // The slice runs from first up to but not including last.
  for (int32_t i = first; i < last; i++) {
    GameObject* bolt = boltRecord(i);
    if (bolt && bolt->activity == kBoltFree) return bolt;
  }
  return nullptr;
}

void sparkFromShipHoop(GameObject* o) {
  GameObject* bolt = freeLocalBolt();
  if (!bolt || !bolt->frame || !o->frame) return;
  KvV3d p = objectPosition(o);
  // Each axis moves by up to 1 either way: a draw of 0.25 shifts it by -0.5. The wrap follows
  // because the shift can cross the world's edge.
  p.x = float(p.x + (double(randomUnit()) - 0.5) * 2.0);
  p.y = float(p.y + (double(randomUnit()) - 0.5) * 2.0);
  p.z = float(p.z + (double(randomUnit()) - 0.5) * 2.0);
  wrapPosition(&p);
  KvTranslateMatrix(bolt->frame, p.x, p.y, p.z, kKvCombineReplace);
  asBolt(bolt)->owner = o;
  if (bolt->setBehaviour) bolt->setBehaviour(bolt, kBoltMainBehaviour, kBoltExploding);
}

void thinkOpen(GameObject* o) {
  if (!isHoop(o)) return;
  const PlayerObject* local = playerObject(currentLocalPlayerIndex());
  const bool carrying = local && local->status && local->status->carriedCount[3] != 0;
  // In a network game the hoop turns at the wide rate whatever is carried. At that rate an odd
  // order and a delta of 0.5 give a turn of 10.
  const double rate = !inNetworkGame() && carrying ? kSlowSpin : kWideSpin;
  spinAboutCentre(o, float(rate * currentFrameDelta() * spinSign(of(o))));
}

// The last level: a drifting piece splits in two smaller ones; anything
// else leaves play.
void removeOrSplit(GameObject* o) {
  const int32_t kind = int32_t(o->kind);
  const bool splits = o->typeCode == kTypeM7met && kind >= kKindMetFirst && kind < kKindMetLast;
  // Kind, split test and position are read before the reset, which clears the record. That same
  // record may come back as one of the pieces.
  const KvV3d at = o->frame ? objectPosition(o) : KvV3d{0, 0, 0};
  o->setState(o, kBuildingFree);
  o->reset(o);
  if (!splits) return;
  for (int32_t k = 0; k < 2; k++) {
    GameObject* piece = findFreeBuilding();
    // With no free record left, one piece or none appears.
    if (!piece) return;
    BuildingObject* p = of(piece);
    KvV3d ground = at;
    jitterGroundPosition(&ground, 0.5f);
    // Filled in before setState, since leaving the free state runs firstPlacement on these values.
    // The height lies between 2 and 4.
    p->boxMin = KvV3d{ground.x, float(2.0 + 2.0 * double(randomUnit())), ground.z};
    p->boxMax.y = float(360.0 * double(randomUnit()));
    piece->typeCode = kTypeM7met;
    piece->kind = uint32_t(kind + 1);
    p->strength = kSplitStrength[kind - kKindMetFirst];
    piece->setState(piece, kBuildingStanding);
  }
}

}  // namespace

void setBuildingState(GameObject* building, uint32_t state) {
  if (!isBuildingRecord(building)) return;
  const uint32_t old = building->state;
  // Sent before anything changes here, so the body holds the values from before the placement and
  // the client runs the same placement on them.
  if (isNetworkHost())
    sendBuildingState(building, kBuildingNewState, state, 0,
                      building->speed != 0.0f ? kCommonFrameAndSpeed : kCommonFrame,
                      old == kBuildingFree ? kNewFields : kPlacedFields);
  if (old == kBuildingFree && state != kBuildingFree) firstPlacement(building);
  // The collapse left a flat shape and a rubble model, so both are restored from the kind. The
  // state field still reads destroyed here, hence the direct look in the table.
  if (old == kBuildingDestroyed && state != kBuildingDestroyed) {
    building->clumps =
        building->kind < uint32_t(kBuildingKinds) ? buildingShared.models[building->kind] : nullptr;
    buildBuildingShapes(building);
  }
  // Stored before entering, as the model choice in enter is given just the building.
  building->state = state;
  enter(building, state);
}

void buildingThink(GameObject* building) {
  BuildingObject* b = of(building);
  b->drawList = nullptr;
  switch (building->state) {
    case kBuildingStanding:
      thinkStanding(building);
      break;
    case kBuildingCollapsing:
      b->collapseCount++;
      building->clumps = buildingModelFor(building);
      // The count goes 1, 2, 3, 4 and the host moves on at 4. A client keeps counting until the
      // new state arrives.
      if (hostDecides() && b->collapseCount == kCollapseFrames)
        building->setState(building, kBuildingDestroyed);
      break;
    case kBuildingDestroyed:
      if (isPlain(building, kKindShipHoop)) sparkFromShipHoop(building);
      break;
    case kBuildingOpen:
      thinkOpen(building);
      break;
    default:
      break;
  }
}

void killBuilding(GameObject* building) {
  if (!isBuildingRecord(building)) return;
  // Sent first so that clients play the same sound and explosion through their own kill.
  if (isNetworkHost()) sendBuildingState(building, kBuildingKilled, 0, 0, 0, 0);
  startObjectSound(kExplodeSample, kExplodeImportance, building);
  explodeObject(building, kExplodePieces);
  // A client stops after the effects. The collapse or the removal reaches it as a separate state
  // message from the host.
  if (isNetworkClient()) return;
  if (currentLevel < kLastLevel)
    building->setState(building, kBuildingCollapsing);
  else
    removeOrSplit(building);
}
