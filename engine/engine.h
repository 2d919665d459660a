// Engine-internal operations of the engine state and the installed device,
// and the core's helpers.
#pragma once

#include "engine/kv.h"

// 1 while the installed device is open (between a successful open and its
// close), else 0.
int32_t KvIsDeviceOpen();

// A heap copy of the text, for std::free; 0 with error 3 when there is no
// memory for it.
char* kvCopyText(const char* text);
