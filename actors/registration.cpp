// The families that are here: the players, the bolts, the humans and the
// collectables; the target filters' registry, filled again by every play
// set-up.
#include "actors/registration.h"

#include "actors/bolt.h"
#include "actors/collectable.h"
#include "actors/human.h"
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

int32_t registerActorFamilies() {
  int32_t ok = registerObjectPool(&playerPool, players, sizeof(PlayerObject), kPlayerRecords,
                                  initPlayerObject);
  ok &= registerGeometryLoader(kGeometryPlayer, loadPlayerAssets);
  levelHooks.startPlayerTransform = arrivePlayerAtStart;
  snapshotFamilies[kSnapshotPlayers] = SnapshotFamily{serializePlayer, checkPlayerPart};
  ok &= setNetMessageHandler(kNetPlayerState, receivePlayerState);
  netSenders.playerState = sendPlayerState;
  // Firing comes with the weapons; the hook stays empty until then.
  playerHooks.resetHandling = resetPlayerHandling;
  playerHooks.isFast = isPlayerFast;

  ok &= registerObjectPool(&objectPools[kPoolBolt], bolts, sizeof(BoltObject), kBoltRecords,
                           initBoltObject);
  ok &= registerGeometryLoader(kGeometryBolt, loadBoltAssets);
  familyQueries.projectileLinks = boltProjectileLinks;
  boltHooks.sendState = sendBoltState;
  snapshotFamilies[kSnapshotBolts] = SnapshotFamily{serializeBolt, checkBoltPart};
  ok &= setNetMessageHandler(kNetBoltState, receiveBoltMessage);

  ok &= registerObjectPool(&objectPools[kPoolHuman], humans, sizeof(HumanObject), kHumanRecords,
                           initHumanObject);
  ok &= registerGeometryLoader(kGeometryHuman, loadHumanAssets);
  levelHooks.prepareTribeHuman = prepareTribeHuman;
  levelHooks.boostHuman = boostHuman;
  levelHooks.prepareLabKeeper = prepareLabKeeper;
  familyHitFields[kPoolHuman] = humanHitFields;
  snapshotFamilies[kSnapshotHumans] = SnapshotFamily{serializeHuman, checkHumanPart, nullptr};
  ok &= setNetMessageHandler(kNetHumanState, receiveHumanState);

  ok &= registerObjectPool(&objectPools[kPoolCollectable], collectables, sizeof(CollectableObject),
                           kCollectableRecords, initCollectableObject);
  ok &= registerGeometryLoader(kGeometryCollectable, loadCollectableAssets);
  levelHooks.allocateCollectable = allocateCollectable;
  levelHooks.setBeaconRadius = setBeaconRadius;
  levelHooks.setPlacedCollectable = setPlacedCollectable;
  playHooks.neverRespawn = neverRespawn;
  boltOperations.collectableModelFor = collectableModelFor;
  snapshotFamilies[kSnapshotCollectables] =
      SnapshotFamily{serializeCollectable, checkCollectablePart, checkFirstCollectablePart};
  ok &= setNetMessageHandler(kNetCollectableState, receiveCollectableState);

  levelHooks.setUpTargetFilters = setUpTargetFilters;
  return ok;
}

void unregisterActorFamilies() {
  registerObjectPool(&playerPool, nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryPlayer, nullptr);
  levelHooks.startPlayerTransform = nullptr;
  snapshotFamilies[kSnapshotPlayers] = SnapshotFamily{};
  setNetMessageHandler(kNetPlayerState, nullptr);
  netSenders.playerState = nullptr;
  playerHooks.resetHandling = nullptr;
  playerHooks.isFast = nullptr;

  registerObjectPool(&objectPools[kPoolBolt], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBolt, nullptr);
  familyQueries.projectileLinks = nullptr;
  boltHooks.sendState = nullptr;
  snapshotFamilies[kSnapshotBolts] = SnapshotFamily{};
  setNetMessageHandler(kNetBoltState, nullptr);

  registerObjectPool(&objectPools[kPoolHuman], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryHuman, nullptr);
  levelHooks.prepareTribeHuman = nullptr;
  levelHooks.boostHuman = nullptr;
  levelHooks.prepareLabKeeper = nullptr;
  familyHitFields[kPoolHuman] = nullptr;
  snapshotFamilies[kSnapshotHumans] = SnapshotFamily{};
  setNetMessageHandler(kNetHumanState, nullptr);

  registerObjectPool(&objectPools[kPoolCollectable], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryCollectable, nullptr);
  levelHooks.allocateCollectable = nullptr;
  levelHooks.setBeaconRadius = nullptr;
  levelHooks.setPlacedCollectable = nullptr;
  playHooks.neverRespawn = nullptr;
  boltOperations.collectableModelFor = nullptr;
  snapshotFamilies[kSnapshotCollectables] = SnapshotFamily{};
  setNetMessageHandler(kNetCollectableState, nullptr);

  levelHooks.setUpTargetFilters = nullptr;
  clearTargetFilters();
}
