// The model-script reader. The statement reader is not in this build yet:
// every script ends without producing a clump (error 40), which is what a
// script with no statements gives.
#include "engine/script_hook.h"

KvClump* kvReadModelScript(FILE*) {
  KvSetError(40);
  return nullptr;
}
