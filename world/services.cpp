// The world's operations in the entry's table of services.
#include "world/services.h"

#include "shell/entry.h"
#include "world/levels.h"
#include "world/snapshot.h"

void installWorldServices() {
  worldServices.resetLevelState = resetLevelState;
  worldServices.restoreSnapshot = restoreSnapshot;
  worldServices.initPlay = initPlay;
  worldServices.startPlay = startPlay;
  worldServices.firstLevel = levelSequence.levels[0];
}
