// Clump rendering. Not in this build yet: there is no render state to clear.
#include "engine/render_hook.h"

void kvResetClumpRenderState() {}
