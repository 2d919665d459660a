// The engine as the fuzz targets of the game's data readers open it: the
// null device with the game's 128-texel textures and an empty search path,
// so that nothing is read from the machine's files.
#pragma once

#include "engine/kv.h"

inline bool openGameEngine() {
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return false;
  kvEngine->device.textureWidth = 128;
  kvEngine->device.textureHeight = 128;
  KvSetShapePath("", 1);
  KvTakeError();
  return true;
}
