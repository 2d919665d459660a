// The families that are here: the players, the bolts, the humans, the
// collectables, the ground creatures and the buildings; the target filters'
// registry, filled again by every play set-up.
#include "actors/registration.h"

#include "actors/bolt.h"
#include "actors/boltflight.h"
#include "actors/buildings.h"
#include "actors/collectable.h"
#include "actors/creature.h"
#include "actors/human.h"
#include "actors/pickups.h"
#include "actors/humanmessages.h"
#include "actors/player.h"
#include "actors/playerstate.h"
#include "actors/tracker.h"
#include "world/bolts.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/netframe.h"
#include "world/netmessages.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/snapshot.h"
#include "world/view.h"
#include "world/weapons.h"

namespace {

// Connects the actor families to the world by filling shared registries and hook tables with their
// records, loaders, snapshot functions, network handlers and callbacks, and later empties those
// entries again. The written-out families go in one after another; the creature kinds are filled
// in by a loop over one table, called from the middle of that sequence. The unregister functions
// put nulls or empty values back, so a hook added on one side needs its partner on the other.
// Target filters differ: only a hook is set here, and the filters are registered when that hook is
// called.
int32_t humanKindOf(const GameObject* human) { return asHuman(human)->humanKind; }

}  // namespace

// Results are joined with &=, which does not short-circuit, so a failed step never stops the later
// ones: with results 1, 0, 1 the third call still runs and ok ends as 0. The plain hook
// assignments cannot fail and take no part in the result.
int32_t registerActorFamilies() {
  // The players have a pool object of their own; the other families take rows of objectPools.
  int32_t ok = registerObjectPool(&playerPool, players, sizeof(PlayerObject), kPlayerRecords,
                                  initPlayerObject);
  ok &= registerGeometryLoader(kGeometryPlayer, loadPlayerAssets);
  levelHooks.startPlayerTransform = arrivePlayerAtStart;
  // Members left out of the braces are null, so this family has just the two functions.
  snapshotFamilies[kSnapshotPlayers] = SnapshotFamily{serializePlayer, checkPlayerPart};
  ok &= setNetMessageHandler(kNetPlayerState, receivePlayerState);
  netSenders.playerState = sendPlayerState;
  playerHooks.fireWeapon = fireWeapon;
  playerHooks.resetHandling = resetPlayerHandling;
  playerHooks.isFast = isPlayerFast;

  ok &= registerObjectPool(&objectPools[kPoolBolt], bolts, sizeof(BoltObject), kBoltRecords,
                           initBoltObject);
  ok &= registerGeometryLoader(kGeometryBolt, loadBoltAssets);
  familyQueries.projectileLinks = boltProjectileLinks;
  boltHooks.sendState = sendBoltState;
  snapshotFamilies[kSnapshotBolts] = SnapshotFamily{serializeBolt, checkBoltPart};
  // Bolts have one think for each of two behaviours, so the table is filled by behaviour index;
  // both entries must be cleared again on the way out.
  boltOperations.thinks[kBoltMainBehaviour] = thinkBolt;
  boltOperations.thinks[kBoltCarrierBehaviour] = thinkCarrier;
  boltOperations.preRender = preRenderBolt;
  boltOperations.postRender = postRenderBolt;
  ok &= setNetMessageHandler(kNetBoltState, receiveBoltMessage);

  ok &= registerObjectPool(&objectPools[kPoolHuman], humans, sizeof(HumanObject), kHumanRecords,
                           initHumanObject);
  ok &= registerGeometryLoader(kGeometryHuman, loadHumanAssets);
  levelHooks.prepareTribeHuman = prepareTribeHuman;
  levelHooks.boostHuman = boostHuman;
  levelHooks.prepareLabKeeper = prepareLabKeeper;
  familyHitFields[kPoolHuman] = humanHitFields;
  weaponHooks.humanKind = humanKindOf;
  snapshotFamilies[kSnapshotHumans] = SnapshotFamily{serializeHuman, checkHumanPart, nullptr};
  ok &= setNetMessageHandler(kNetHumanState, receiveHumanState);
  netSenders.creatureState[kSyncHumans] = syncHumanState;

  ok &= registerObjectPool(&objectPools[kPoolCollectable], collectables, sizeof(CollectableObject),
                           kCollectableRecords, initCollectableObject);
  ok &= registerGeometryLoader(kGeometryCollectable, loadCollectableAssets);
  levelHooks.allocateCollectable = allocateCollectable;
  levelHooks.setBeaconRadius = setBeaconRadius;
  levelHooks.setPlacedCollectable = setPlacedCollectable;
  playHooks.neverRespawn = neverRespawn;
  boltOperations.collectableModelFor = collectableModelFor;
  boltOperations.landingFields = collectableLandingFields;
  // The third function is an extra check that the collectables supply; the families that have none
  // leave it null.
  snapshotFamilies[kSnapshotCollectables] =
      SnapshotFamily{serializeCollectable, checkCollectablePart, checkFirstCollectablePart};
  ok &= setNetMessageHandler(kNetCollectableState, receiveCollectableState);
  // The creature kinds add their own joined result, so one kind that fails turns the whole return
  // value to 0.
  ok &= registerCreatureFamilies();

  ok &= registerObjectPool(&objectPools[kPoolBuildings], buildings, sizeof(BuildingObject),
                           kBuildingRecords, initBuildingObject);
  ok &= registerGeometryLoader(kGeometryBuildings, loadBuildingAssets);
  levelHooks.fillBuilding = fillBuilding;
  familyQueries.buildingSolid = buildingSolid;
  familyHitFields[kPoolBuildings] = buildingHitFields;
  viewHooks.carrierOf = buildingCarrierOf;
  viewHooks.attachmentList = buildingAttachmentList;
  // The third place is null on purpose: the initialiser goes by position, and checkBuildingRecord
  // must land in the fourth.
  snapshotFamilies[kSnapshotBuildings] =
      SnapshotFamily{serializeBuilding, checkBuildingPart, nullptr, checkBuildingRecord};
  ok &= setNetMessageHandler(kNetBuildingState, receiveBuildingMessage);

  // Nothing is registered as a filter yet. setUpTargetFilters clears the registry before it fills
  // it, so calling the hook for each play set-up does not pile up duplicates.
  levelHooks.setUpTargetFilters = setUpTargetFilters;
  return ok;
}

// Undoes registerActorFamilies by passing null records with zero size and count, null loaders and
// null handlers through the same calls. The results are ignored, as there is nothing to fall back
// on while taking things out.
void unregisterActorFamilies() {
  registerObjectPool(&playerPool, nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryPlayer, nullptr);
  levelHooks.startPlayerTransform = nullptr;
  snapshotFamilies[kSnapshotPlayers] = SnapshotFamily{};
  setNetMessageHandler(kNetPlayerState, nullptr);
  netSenders.playerState = nullptr;
  playerHooks.fireWeapon = nullptr;
  playerHooks.resetHandling = nullptr;
  playerHooks.isFast = nullptr;

  registerObjectPool(&objectPools[kPoolBolt], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBolt, nullptr);
  familyQueries.projectileLinks = nullptr;
  boltHooks.sendState = nullptr;
  snapshotFamilies[kSnapshotBolts] = SnapshotFamily{};
  boltOperations.thinks[kBoltMainBehaviour] = nullptr;
  boltOperations.thinks[kBoltCarrierBehaviour] = nullptr;
  boltOperations.preRender = nullptr;
  boltOperations.postRender = nullptr;
  setNetMessageHandler(kNetBoltState, nullptr);

  registerObjectPool(&objectPools[kPoolHuman], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryHuman, nullptr);
  levelHooks.prepareTribeHuman = nullptr;
  levelHooks.boostHuman = nullptr;
  levelHooks.prepareLabKeeper = nullptr;
  familyHitFields[kPoolHuman] = nullptr;
  weaponHooks.humanKind = nullptr;
  snapshotFamilies[kSnapshotHumans] = SnapshotFamily{};
  setNetMessageHandler(kNetHumanState, nullptr);
  netSenders.creatureState[kSyncHumans] = nullptr;

  registerObjectPool(&objectPools[kPoolCollectable], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryCollectable, nullptr);
  levelHooks.allocateCollectable = nullptr;
  levelHooks.setBeaconRadius = nullptr;
  levelHooks.setPlacedCollectable = nullptr;
  playHooks.neverRespawn = nullptr;
  boltOperations.collectableModelFor = nullptr;
  boltOperations.landingFields = nullptr;
  snapshotFamilies[kSnapshotCollectables] = SnapshotFamily{};
  setNetMessageHandler(kNetCollectableState, nullptr);
  // The creature rows are emptied at the same place in the sequence at which they were filled.
  unregisterCreatureFamilies();

  registerObjectPool(&objectPools[kPoolBuildings], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBuildings, nullptr);
  levelHooks.fillBuilding = nullptr;
  familyQueries.buildingSolid = nullptr;
  familyHitFields[kPoolBuildings] = nullptr;
  viewHooks.carrierOf = nullptr;
  viewHooks.attachmentList = nullptr;
  snapshotFamilies[kSnapshotBuildings] = SnapshotFamily{};
  setNetMessageHandler(kNetBuildingState, nullptr);

  levelHooks.setUpTargetFilters = nullptr;
  // Leaves the registry with a count of 0, so targetFilterIndex finds no callback until
  // setUpTargetFilters runs again.
  clearTargetFilters();
}

namespace {

// Indexed by the same k as creatureTypes, so the order here must match that table: a swapped pair
// would load one kind's assets for another. Too few entries would still compile and leave null
// loaders at the end.
constexpr GeometryLoader kCreatureLoaders[kCreatureKinds] = {
    loadYetiAssets, loadTriceratopsAssets, loadMammothAssets, loadScorpionAssets, loadLizardAssets};
// The kinds share one serializer and differ in the check. This table follows the order of
// kCreatureLoaders.
constexpr SnapshotFamily kCreatureParts[kCreatureKinds] = {
    {serializeCreature, checkYetiPart, nullptr},
    {serializeCreature, checkTriceratopsPart, nullptr},
    {serializeCreature, checkMammothPart, nullptr},
    {serializeCreature, checkScorpionPart, nullptr},
    {serializeCreature, checkLizardPart, nullptr},
};

// Returns the address of the lure field, not its value, so the caller can replace the lure in
// place as well as read it. Null when the object has no creature part.
GameObject** creatureLure(GameObject* creature) {
  CreatureObject* c = creaturePart(creature);
  return c ? &c->lure : nullptr;
}

}  // namespace

// Takes each kind's pool row, geometry family, snapshot group, message and sync group from its
// creatureTypes entry, so a kind is added through the tables and not by new lines here. The
// creature callbacks are shared between kinds, which is why the same functions go into several
// rows.
int32_t registerCreatureFamilies() {
  int32_t ok = 1;
  for (int32_t k = 0; k < kCreatureKinds; k++) {
    const CreatureType& t = creatureTypes[k];
    ok &= registerObjectPool(&objectPools[t.poolRow], t.records, sizeof(CreatureObject),
                             t.recordCount, initCreatureObject);
    ok &= registerGeometryLoader(t.geometryFamily, kCreatureLoaders[k]);
    snapshotFamilies[t.snapshotGroup] = kCreatureParts[k];
    ok &= setNetMessageHandler(t.message, receiveCreatureState);
    netSenders.creatureState[t.syncGroup] = sendCreatureState;
    familyHitFields[t.poolRow] = creatureHitFields;
    // The reaction is stored by pool row, like the hit fields. The lured and scared behaviours are
    // given as a pair and then singly, and only the lizard gets a last callback; for the other
    // kinds it is null.
    tronReactions[t.poolRow] = TronReaction{{t.lured, t.scared},
                                            t.lured,
                                            t.scared,
                                            1,
                                            creatureLure,
                                            k == kCreatureLizard ? lizardLetsGoOfPrey : nullptr};
    // Each behaviour slot gets a function, so none is left null. If t.lured were 2 and t.scared 5,
    // slots 2 and 5 would get creatureLureThink and the others idleThink.
    for (uint32_t b = 0; b < kMostCreatureBehaviours; b++)
      creatureThinks[k][b] = b == t.lured || b == t.scared ? creatureLureThink : idleThink;
  }
  // One hook serves the creature kinds together, so it is set once, outside the loop.
  levelHooks.setCreatureGoal = setCreatureGoal;
  return ok;
}

// Finds the rows to empty through creatureTypes again, so the indices in that table must be the
// same as when the kinds were registered.
void unregisterCreatureFamilies() {
  for (int32_t k = 0; k < kCreatureKinds; k++) {
    const CreatureType& t = creatureTypes[k];
    registerObjectPool(&objectPools[t.poolRow], nullptr, 0, 0, nullptr);
    registerGeometryLoader(t.geometryFamily, nullptr);
    snapshotFamilies[t.snapshotGroup] = SnapshotFamily{};
    setNetMessageHandler(t.message, nullptr);
    netSenders.creatureState[t.syncGroup] = nullptr;
    familyHitFields[t.poolRow] = nullptr;
    tronReactions[t.poolRow] = TronReaction{};
  }
  levelHooks.setCreatureGoal = nullptr;
}
