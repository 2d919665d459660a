// The model-script reader's entry, used by KvLoadScriptFile.
#pragma once

#include <cstdio>

#include "engine/kv.h"

// Reads a model script from an open text file; the clump it builds or 0.
KvClump* kvReadModelScript(FILE* file);
