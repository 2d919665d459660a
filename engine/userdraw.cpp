// User-draw overlays: application callbacks attached to a clump that draw a
// 2D overlay into the camera raster after the 3D rendering of a frame.
//
// Each render of the clump places every user draw's rectangle, relative to
// the clump's origin, one of its vertices, its screen rectangle or the
// viewport, and queues it on the camera when it overlaps the viewport. When
// the camera update ends, the queued callbacks run, most recently queued
// first, and their rectangles are marked damaged so that the overlay is
// shown and erased again with the next clear.
#include <algorithm>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/matrix.h"
#include "engine/userdraw.h"

namespace {

KvFreeList* userDrawPool = nullptr;

int32_t saturate(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void unlinkFromOwner(KvUserDraw* userDraw) {
  KvClump* owner = userDraw->owner;
  if (!owner) return;
  for (KvUserDraw** link = &owner->userDraws; *link; link = &(*link)->nextOfClump) {
    if (*link == userDraw) {
      *link = userDraw->nextOfClump;
      break;
    }
  }
  userDraw->owner = nullptr;
  userDraw->nextOfClump = nullptr;
}

void unlinkFromQueue(KvUserDraw* userDraw) {
  KvCamera* camera = userDraw->queuedCamera;
  if (!camera) return;
  for (KvUserDraw** link = &camera->queuedUserDraws; *link; link = &(*link)->nextQueued) {
    if (*link == userDraw) {
      *link = userDraw->nextQueued;
      break;
    }
  }
  userDraw->queuedCamera = nullptr;
  userDraw->nextQueued = nullptr;
}

void attachAtHead(KvClump* clump, KvUserDraw* userDraw) {
  userDraw->owner = clump;
  userDraw->nextOfClump = clump->userDraws;
  clump->userDraws = userDraw;
}

KvUserDraw* newRecord() {
  auto* userDraw = static_cast<KvUserDraw*>(userDrawPool ? KvAllocRecord(userDrawPool) : nullptr);
  if (!userDraw) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  *userDraw = KvUserDraw{};
  userDraw->mode = kKvUserDrawAtOrigin;
  return userDraw;
}

// A point of the reference rectangle by the anchor bits; halving is an
// arithmetic shift.
int64_t anchorOn(int64_t start, int64_t size, uint32_t bits, uint32_t low, uint32_t high) {
  if (bits & low) return start;
  if (bits & high) return start + size;
  return start + (size >> 1);
}

// Where the overlay's edge goes for an anchor coordinate.
int64_t alignAt(int64_t anchor, int64_t size, uint32_t bits, uint32_t low, uint32_t high) {
  if (bits & low) return anchor;
  if (bits & high) return anchor - size;
  return anchor - (size >> 1);
}

// The clump origin's whole-pixel screen position; false when it has none:
// a point at or behind the eye of a perspective camera projects nowhere.
bool originOnScreen(KvClump* clump, KvCamera* camera, int32_t* x, int32_t* y) {
  KvMatrix modelToClip = clump->world;
  KvMatrixMultiply(&clump->world, &camera->clipMatrix, &modelToClip);
  KvVertex origin{};
  kvEngine->device.transformVertices(&origin, 1, &modelToClip, camera, kKvTransformProject);
  if (camera->projection == kKvPerspective && !(origin.cameraPosition.z > 0.0f)) return false;
  if (origin.screenX == INT32_MIN || origin.screenY == INT32_MIN) return false;
  *x = origin.screenX >> 16;
  *y = origin.screenY >> 16;
  return true;
}

// Places the user draw; false when it has no place this time (and is not
// queued).
bool place(KvUserDraw* userDraw, KvClump* clump, const KvRect* clumpRect, KvCamera* camera) {
  KvRect& r = userDraw->rect;
  r.width = userDraw->width;
  r.height = userDraw->height;
  int64_t ax, ay;
  switch (userDraw->mode) {
    case kKvUserDrawAtOrigin: {
      int32_t x, y;
      if (!originOnScreen(clump, camera, &x, &y)) return false;
      r.x = saturate(int64_t(userDraw->offsetX) + x);
      r.y = saturate(int64_t(userDraw->offsetY) + y);
      return true;
    }
    case kKvUserDrawAtVertex: {
      int32_t x, y;
      // A vertex without a screen position this frame (out of view, or
      // beyond the near or far plane) gives no anchor.
      if (!KvGetVertexScreenPosition(clump, userDraw->anchor, &x, &y)) return false;
      ax = x;
      ay = y;
      break;
    }
    case kKvUserDrawOnClumpRect: {
      const auto bits = uint32_t(userDraw->anchor);
      ax = anchorOn(clumpRect->x, clumpRect->width, bits, kKvUserDrawLeft, kKvUserDrawRight);
      ay = anchorOn(clumpRect->y, clumpRect->height, bits, kKvUserDrawTop, kKvUserDrawBottom);
      break;
    }
    case kKvUserDrawOnViewport: {
      const auto bits = uint32_t(userDraw->anchor);
      ax = anchorOn(0, camera->viewportWidth, bits, kKvUserDrawLeft, kKvUserDrawRight);
      ay = anchorOn(0, camera->viewportHeight, bits, kKvUserDrawTop, kKvUserDrawBottom);
      break;
    }
    default:
      // The rectangle keeps its previous place.
      KvSetError(kKvErrorRenderIndex, userDraw->mode);
      return true;
  }
  const uint32_t a = userDraw->alignment;
  r.x = saturate(alignAt(ax, r.width, a, kKvUserDrawLeft, kKvUserDrawRight) + userDraw->offsetX);
  r.y = saturate(alignAt(ay, r.height, a, kKvUserDrawTop, kKvUserDrawBottom) + userDraw->offsetY);
  return true;
}

bool overlapsViewport(const KvRect& r, const KvCamera* camera) {
  return r.x < camera->viewportWidth && int64_t(r.x) + r.width > 0 &&
         r.y < camera->viewportHeight && int64_t(r.y) + r.height > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and settings
// ---------------------------------------------------------------------------

KvUserDraw* KvCreateUserDraw(KvUserDrawFn callback, void* userData) {
  if (!kvPresent(callback)) return nullptr;
  KvUserDraw* userDraw = newRecord();
  if (!userDraw) return nullptr;
  userDraw->callback = callback;
  userDraw->userData = userData;
  return userDraw;
}

KvUserDraw* KvSetUserDrawCallback(KvUserDraw* userDraw, KvUserDrawFn callback) {
  if (!kvPresent(userDraw, callback)) return nullptr;
  userDraw->callback = callback;
  return userDraw;
}

KvUserDraw* KvSetUserDrawUserData(KvUserDraw* userDraw, void* userData) {
  if (!kvPresent(userDraw)) return nullptr;
  userDraw->userData = userData;
  return userDraw;
}

void* KvGetUserDrawUserData(const KvUserDraw* userDraw) {
  return kvPresent(userDraw) ? userDraw->userData : nullptr;
}

KvUserDraw* KvSetUserDrawOffset(KvUserDraw* userDraw, int32_t x, int32_t y) {
  if (!kvPresent(userDraw)) return nullptr;
  userDraw->offsetX = x;
  userDraw->offsetY = y;
  return userDraw;
}

KvUserDraw* KvSetUserDrawSize(KvUserDraw* userDraw, int32_t width, int32_t height) {
  if (!kvPresent(userDraw)) return nullptr;
  if (width < 0 || height < 0) {
    KvSetError(kKvErrorOutOfRange);
    return nullptr;
  }
  userDraw->width = width;
  userDraw->height = height;
  return userDraw;
}

KvUserDraw* KvSetUserDrawMode(KvUserDraw* userDraw, int32_t mode) {
  if (!kvPresent(userDraw)) return nullptr;
  if (mode < kKvUserDrawAtOrigin || mode > kKvUserDrawOnViewport) {
    KvSetError(kKvErrorRenderIndex, mode);
    return nullptr;
  }
  userDraw->mode = mode;
  return userDraw;
}

KvUserDraw* KvSetUserDrawAlignment(KvUserDraw* userDraw, uint32_t alignment) {
  if (!kvPresent(userDraw)) return nullptr;
  userDraw->alignment = alignment;
  return userDraw;
}

KvUserDraw* KvSetUserDrawAnchor(KvUserDraw* userDraw, int32_t anchor) {
  if (!kvPresent(userDraw)) return nullptr;
  userDraw->anchor = anchor;
  return userDraw;
}

KvRect* KvGetUserDrawRect(const KvUserDraw* userDraw, KvRect* out) {
  if (!kvPresent(userDraw, out)) return nullptr;
  *out = userDraw->rect;
  return out;
}

KvClump* KvGetUserDrawClump(const KvUserDraw* userDraw) {
  return kvPresent(userDraw) ? userDraw->owner : nullptr;
}

// ---------------------------------------------------------------------------
// Ownership
// ---------------------------------------------------------------------------

KvUserDraw* KvCopyUserDraw(KvUserDraw* source) {
  if (!kvPresent(source)) return nullptr;
  KvUserDraw* copy = newRecord();
  if (!copy) return nullptr;
  copy->callback = source->callback;
  copy->userData = source->userData;
  copy->offsetX = source->offsetX;
  copy->offsetY = source->offsetY;
  copy->width = source->width;
  copy->height = source->height;
  copy->mode = source->mode;
  copy->alignment = source->alignment;
  copy->anchor = source->anchor;
  if (source->owner) attachAtHead(source->owner, copy);
  return copy;
}

KvClump* KvAttachUserDraw(KvClump* clump, KvUserDraw* userDraw) {
  if (!kvPresent(clump, userDraw)) return nullptr;
  if (userDraw->owner == clump) return clump;
  unlinkFromOwner(userDraw);
  attachAtHead(clump, userDraw);
  return clump;
}

int32_t KvDestroyUserDraw(KvUserDraw* userDraw) {
  if (!kvPresent(userDraw)) return 0;
  unlinkFromOwner(userDraw);
  unlinkFromQueue(userDraw);
  KvFreeRecord(userDrawPool, userDraw);
  return 1;
}

void kvDestroyClumpUserDraws(KvClump* clump) {
  while (KvUserDraw* userDraw = clump->userDraws) KvDestroyUserDraw(userDraw);
}

int32_t kvCopyClumpUserDraws(KvClump* copy, KvClump* source) {
  for (KvUserDraw* userDraw = source->userDraws; userDraw; userDraw = userDraw->nextOfClump) {
    // The copy goes to the head of the source's list, before the one being
    // copied, so the walk goes on with the source's next.
    KvUserDraw* made = KvCopyUserDraw(userDraw);
    if (!made || !KvAttachUserDraw(copy, made)) {
      if (made) KvDestroyUserDraw(made);
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Placing and drawing
// ---------------------------------------------------------------------------

KvClump* KvPlaceClumpUserDraws(KvClump* clump, const KvRect* rect, KvCamera* camera) {
  for (KvUserDraw* userDraw = clump->userDraws; userDraw; userDraw = userDraw->nextOfClump) {
    if (userDraw->queuedCamera) {
      KvSetError(kKvErrorUserDrawQueued);
      return nullptr;
    }
    if (!place(userDraw, clump, rect, camera)) continue;
    if (!overlapsViewport(userDraw->rect, camera)) continue;
    userDraw->queuedCamera = camera;
    userDraw->nextQueued = camera->queuedUserDraws;
    camera->queuedUserDraws = userDraw;
  }
  return clump;
}

KvCamera* KvDrawQueuedUserDraws(KvCamera* camera) {
  // Each record leaves the queue before its callback runs, and what the
  // call and the damage need is copied first: a callback may destroy its
  // own user draw, or others still queued.
  while (KvUserDraw* userDraw = camera->queuedUserDraws) {
    camera->queuedUserDraws = userDraw->nextQueued;
    userDraw->queuedCamera = nullptr;
    userDraw->nextQueued = nullptr;
    KvRect rect = userDraw->rect;
    const KvUserDrawFn callback = userDraw->callback;
    if (callback) callback(userDraw, camera->displayHandle, &rect, userDraw->userData);
    KvInvalidateCameraRect(camera, rect.x, rect.y, rect.width, rect.height);
  }
  return camera;
}

void kvUnqueueCameraUserDraws(KvCamera* camera) {
  while (KvUserDraw* userDraw = camera->queuedUserDraws) {
    camera->queuedUserDraws = userDraw->nextQueued;
    userDraw->queuedCamera = nullptr;
    userDraw->nextQueued = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenUserDraws() {
  userDrawPool = KvCreateFreeList("userdrawlist", int32_t(sizeof(KvUserDraw)));
  return userDrawPool ? 1 : 0;
}

int32_t KvCloseUserDraws() {
  KvDestroyFreeList(userDrawPool);
  userDrawPool = nullptr;
  return 1;
}
