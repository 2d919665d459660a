// STAND-INS: see actors/standins.h.
#include "actors/standins.h"

#include <cmath>

#include "actors/buildings.h"
#include "engine/kv.h"
#include "world/leveldesc.h"
#include "world/objects.h"

// Gives the player family minimal answers about hoops, raft and vehicle seats, turrets and target
// filters; its only state is one rider count shared between rafts.
int32_t standInHoopOrder(const GameObject* hoop) {
  if (!hoop) return 0;
  for (int32_t i = 0; i < hoopCount && i < kMaxHoops; i++)
    if (hoopList[i] == hoop) return i + 1;
  return 0;
}

int32_t standInRaftRiders = 0;

int32_t standInAddRaftRider(GameObject* raft, GameObject* human) {
  if (!raft || !human) return 0;
  standInRaftRiders++;
  return 1;
}

int32_t standInRemoveRaftRider(GameObject* raft, GameObject* human) {
  // Refusing below one keeps the count from going negative.
  if (!raft || !human || standInRaftRiders < 1) return 0;
  standInRaftRiders--;
  return 1;
}

int32_t standInAddVehiclePassenger(GameObject*, GameObject*) { return -1; }
GameObject* standInRemoveVehiclePassenger(GameObject*) { return nullptr; }

void standInThinkTurret(GameObject* turret) {
  BuildingObject* b = asBuilding(turret);
  // Copied anew at each call, so the barrel follows its turret's frame.
  if (b->barrelFrame && turret->frame) KvCopyMatrix(turret->frame, b->barrelFrame);
}

void standInRegisterScorpionTargetFilter() {}
