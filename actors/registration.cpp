// The families that are here: the players, the bolts and the buildings.
#include "actors/registration.h"

#include "actors/bolt.h"
#include "actors/buildings.h"
#include "actors/player.h"
#include "world/bolts.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/objects.h"
#include "world/players.h"
#include "world/view.h"

int32_t registerActorFamilies() {
  int32_t ok = registerObjectPool(&playerPool, players, sizeof(PlayerObject), kPlayerRecords,
                                  initPlayerObject);
  ok &= registerGeometryLoader(kGeometryPlayer, loadPlayerAssets);
  levelHooks.startPlayerTransform = arrivePlayerAtStart;
  // Firing comes with the weapons; the hook stays empty until then.
  playerHooks.resetHandling = resetPlayerHandling;

  ok &= registerObjectPool(&objectPools[kPoolBolt], bolts, sizeof(BoltObject), kBoltRecords,
                           initBoltObject);
  ok &= registerGeometryLoader(kGeometryBolt, loadBoltAssets);
  familyQueries.projectileLinks = boltProjectileLinks;
  boltHooks.sendState = sendBoltState;

  ok &= registerObjectPool(&objectPools[kPoolBuildings], buildings, sizeof(BuildingObject),
                           kBuildingRecords, initBuildingObject);
  ok &= registerGeometryLoader(kGeometryBuildings, loadBuildingAssets);
  levelHooks.fillBuilding = fillBuilding;
  familyQueries.buildingSolid = buildingSolid;
  familyHitFields[kPoolBuildings] = buildingHitFields;
  viewHooks.carrierOf = buildingCarrierOf;
  viewHooks.attachmentList = buildingAttachmentList;
  return ok;
}

void unregisterActorFamilies() {
  registerObjectPool(&playerPool, nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryPlayer, nullptr);
  levelHooks.startPlayerTransform = nullptr;
  playerHooks.resetHandling = nullptr;

  registerObjectPool(&objectPools[kPoolBolt], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBolt, nullptr);
  familyQueries.projectileLinks = nullptr;
  boltHooks.sendState = nullptr;

  registerObjectPool(&objectPools[kPoolBuildings], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBuildings, nullptr);
  levelHooks.fillBuilding = nullptr;
  familyQueries.buildingSolid = nullptr;
  familyHitFields[kPoolBuildings] = nullptr;
  viewHooks.carrierOf = nullptr;
  viewHooks.attachmentList = nullptr;
}
