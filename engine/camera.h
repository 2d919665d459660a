// Engine-internal camera operations.
#pragma once

#include "engine/kv.h"

// The next value of the engine-wide view version. Every change of any
// camera's view takes a new one, so a version is never seen twice, not even
// on a camera record that is reused after a destroy.
int32_t kvNextCameraVersion();
// The camera's view changed: a new version, and its world-to-clip matrix is
// marked for rebuilding.
void kvMarkCameraChanged(KvCamera* camera);
// Returns the camera to the pool: its owned raster is destroyed (the
// device's storage zeroed first), it leaves the camera list, and it stops
// being the current camera.
void KvFreeCameraRecord(KvCamera* camera);
