// Draw-slot fill for 8-bit devices: the drawing routines are not in this
// build yet, so every slot of a drawn render index stays the core's no-draw.
#include "engine/raster/dispatch.h"

#include "engine/raster/softdevice.h"

int32_t KvFillDrawSlots(KvDevice* device, int32_t) {
  static const int kDrawn[] = {0, 1, 4, 5, 8, 9, 12, 13, 14, 15, 20, 21, 22, 23};
  for (int i : kDrawn) {
    device->draw[i] = KvSoftNoDraw;
    device->drawDepthTested[i] = KvSoftNoDraw;
  }
  return 1;
}
