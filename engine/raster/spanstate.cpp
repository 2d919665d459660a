// The rasteriser's single span state record.
#include "engine/raster/spanstate.h"

KvSpanState kvSpanState;
