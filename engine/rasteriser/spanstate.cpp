// The rasteriser's single span state record.
#include "engine/rasteriser/spanstate.h"

KvSpanState kvSpanState;
