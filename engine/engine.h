// Engine-internal operations of the engine state and the installed device.
#pragma once

#include "engine/kv.h"

// 1 while the installed device is open (between a successful open and its
// close), else 0.
int32_t KvIsDeviceOpen();
