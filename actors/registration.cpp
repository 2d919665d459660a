// The families that are here: the players and the bolts.
#include "actors/registration.h"

#include "actors/bolt.h"
#include "actors/boltflight.h"
#include "actors/player.h"
#include "world/bolts.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/netmessages.h"
#include "world/objects.h"
#include "world/players.h"
#include "world/weapons.h"

int32_t registerActorFamilies() {
  int32_t ok = registerObjectPool(&playerPool, players, sizeof(PlayerObject), kPlayerRecords,
                                  initPlayerObject);
  ok &= registerGeometryLoader(kGeometryPlayer, loadPlayerAssets);
  levelHooks.startPlayerTransform = arrivePlayerAtStart;
  playerHooks.fireWeapon = fireWeapon;
  playerHooks.resetHandling = resetPlayerHandling;

  ok &= registerObjectPool(&objectPools[kPoolBolt], bolts, sizeof(BoltObject), kBoltRecords,
                           initBoltObject);
  ok &= registerGeometryLoader(kGeometryBolt, loadBoltAssets);
  familyQueries.projectileLinks = boltProjectileLinks;
  boltHooks.sendState = sendBoltState;
  boltOperations.thinks[kBoltMainBehaviour] = thinkBolt;
  boltOperations.thinks[kBoltCarrierBehaviour] = thinkCarrier;
  boltOperations.preRender = preRenderBolt;
  boltOperations.postRender = postRenderBolt;
  ok &= setNetMessageHandler(kNetBoltState, receiveBoltMessage);
  return ok;
}

void unregisterActorFamilies() {
  registerObjectPool(&playerPool, nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryPlayer, nullptr);
  levelHooks.startPlayerTransform = nullptr;
  playerHooks.fireWeapon = nullptr;
  playerHooks.resetHandling = nullptr;

  registerObjectPool(&objectPools[kPoolBolt], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBolt, nullptr);
  familyQueries.projectileLinks = nullptr;
  boltHooks.sendState = nullptr;
  boltOperations.thinks[kBoltMainBehaviour] = nullptr;
  boltOperations.thinks[kBoltCarrierBehaviour] = nullptr;
  boltOperations.preRender = nullptr;
  boltOperations.postRender = nullptr;
  setNetMessageHandler(kNetBoltState, nullptr);
}
