// The families that are here: the players and the bolts.
#include "actors/registration.h"

#include "actors/bolt.h"
#include "actors/player.h"
#include "world/bolts.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/objects.h"
#include "world/players.h"

int32_t registerActorFamilies() {
  int32_t ok = registerObjectPool(&playerPool, players, sizeof(PlayerObject), kPlayerRecords,
                                  initPlayerObject);
  ok &= registerGeometryLoader(kGeometryPlayer, loadPlayerAssets);
  levelHooks.startPlayerTransform = arrivePlayerAtStart;
  // Firing comes with the weapons; the hook stays empty until then.
  playerHooks.resetHandling = resetPlayerHandling;
  playerHooks.isFast = isPlayerFast;

  ok &= registerObjectPool(&objectPools[kPoolBolt], bolts, sizeof(BoltObject), kBoltRecords,
                           initBoltObject);
  ok &= registerGeometryLoader(kGeometryBolt, loadBoltAssets);
  familyQueries.projectileLinks = boltProjectileLinks;
  boltHooks.sendState = sendBoltState;
  return ok;
}

void unregisterActorFamilies() {
  registerObjectPool(&playerPool, nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryPlayer, nullptr);
  levelHooks.startPlayerTransform = nullptr;
  playerHooks.resetHandling = nullptr;
  playerHooks.isFast = nullptr;

  registerObjectPool(&objectPools[kPoolBolt], nullptr, 0, 0, nullptr);
  registerGeometryLoader(kGeometryBolt, nullptr);
  familyQueries.projectileLinks = nullptr;
  boltHooks.sendState = nullptr;
}
