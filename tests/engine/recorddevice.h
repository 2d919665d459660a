// A display device for engine tests that records what reaches its slots,
// installed as "MSWindows". Its draw slots record every call with the
// polygon's vertices as they were at the call; its clear, backdrop-copy,
// depth-clear and show slots record their rectangles; its vertex transform
// is the engine's own (KvTransformVertices).
//
// Camera rasters it makes are 8-bit, top-down, width x height bytes. Its
// clear fills the rectangle with the camera's background index and its copy
// copies backdrop pixels, both at the rectangle's place in the raster (the
// viewport's corner is not added, as the software core does); a rectangle
// part outside the raster, or a copy from outside the backdrop, is counted
// in outsideWrites and not touched.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/kv.h"

struct RecordedVertex {
  const KvVertex* vertex;
  int32_t screenX, screenY, depth;
  uint8_t flags;
  KvV3d cameraPosition;
  int32_t light[3];
  int32_t u, v;
};

struct RecordedDraw {
  int32_t slot;  // device slot: 16 + index for draw, 80 + index for drawDepthTested
  const KvPolygon* polygon;
  const KvPolygon* head;  // the polygon's split-group head, read at the call
  const KvMaterial* material;
  int32_t backFace;
  std::vector<RecordedVertex> vertices;
};

struct RecordedCopy {
  KvRect source;  // backdrop pixels
  int32_t x, y;   // where they go
};

struct RecordedShow {
  KvRect rect;
  void* target;
};

struct RecordDevice {
  // Settings, read when the device is installed or when a slot runs.
  uint32_t flags = 0;  // device flags (bit 0: double-buffered cameras)
  uint32_t maxPolygonVertices = 32;
  bool failCreateCameraRaster = false;
  int32_t nearestIndex = -1;  // -1: nearestColour gives (r + g + b) / 3

  // What the device saw.
  std::vector<RecordedDraw> draws;
  std::vector<KvRect> clears;
  std::vector<RecordedCopy> copies;
  std::vector<KvRect> depthClears;
  std::vector<RecordedShow> shows;
  std::vector<KvCamera*> begins;
  std::vector<uintptr_t> beginArguments;
  std::vector<KvCamera*> ends;
  std::vector<KvCamera*> createdRasters;
  std::vector<KvCamera*> destroyedRasters;
  int32_t nearestCalls = 0;
  int32_t nearestRgb[3] = {0, 0, 0};
  int64_t outsideWrites = 0;

  // Forgets what was seen; the settings stay.
  void clearRecords();
};

extern RecordDevice recordDevice;

int32_t recordDeviceEntry(KvDevice* device);

// colourFromRgb packs the top byte of each 16.16 component: red << 16,
// green << 8, blue.
uint32_t recordedColour(int32_t red, int32_t green, int32_t blue);

// Opens the engine on the recording device (records cleared); 1 on success.
// closeRecordEngine closes it and takes the entry away again.
int32_t openRecordEngine();
void closeRecordEngine();
