// Draw-slot fill for 8-bit devices.
#pragma once

#include "engine/kv.h"

int32_t KvFillDrawSlots(KvDevice* device, int32_t depthTestOn);
