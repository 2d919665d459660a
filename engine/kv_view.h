// Lantern Fjord engine interface: cameras, rectangle sets, transform, clipping and rendering.
// Included at the end of engine/kv.h; include that header.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

struct KvCamera {
  KvCamera* next;
  KvMatrix frame;
  float viewOffset[3];
  int32_t viewportX, viewportY, viewportWidth, viewportHeight;
  float viewportWidth16, viewportHeight16;
  float nearClip, farClip;
  float depthScale;
  float nearInForce, farInForce;
  float depthScaleInForce;
  float viewWindowInvWidth, viewWindowInvHeight;
  uint32_t backgroundColour;
  uint32_t backgroundIndex;
  KvRaster* backdrop;
  int32_t backdropX, backdropY, backdropWidth, backdropHeight;
  int32_t backdropOffsetX, backdropOffsetY;
  KvMatrix clipMatrix;
  KvRaster* raster;
  void* displayHandle;
  uint32_t ownsRaster;
  void* queuedUserDraws;
  uint32_t tileShift;
  uint32_t damageMask[32];
  uint32_t shownMask[32];
  uint32_t projection;
  void* userData;
  uintptr_t deviceWord;
  int32_t changeCounter;
  uint32_t flags;
};

