// The world's operations in the entry's table of services.
#include "world/services.h"

#include "shell/entry.h"
#include "shell/transport.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/netmessages.h"
#include "world/snapshot.h"
#include "world/textlines.h"

namespace {

// The hook is called without arguments, so this wrapper supplies the fixed 1 that
// dispatchNetMessages takes.
void dispatchBetweenCreations() { dispatchNetMessages(1); }

}  // namespace

void installWorldServices() {
  worldServices.resetLevelState = resetLevelState;
  worldServices.restoreSnapshot = restoreSnapshot;
  worldServices.initPlay = initPlay;
  worldServices.startPlay = startPlay;
  // Read once, at install time: a later change to levels[0] does not reach the table until this
  // runs again.
  worldServices.firstLevel = levelSequence.levels[0];
  levelHooks.dispatchIncoming = dispatchBetweenCreations;
  ipxHooks.showWaitingLine = showWaitingLine;
}
