// Display surfaces in memory over the window's framebuffer.
#include "platform/surfaces.h"

#include <algorithm>
#include <cstring>

#include "platform/screen.h"
#include "platform/system.h"

// Keeps 8-bit surfaces and palettes in two lists, and checks a caller's pointer against them
// before touching the object. The front primary has no pixels of its own and draws straight into
// the screen's index buffer, while other surfaces own a byte per pixel. Locks, blits, fills and
// flips first test that a surface is known, not lost and not locked, then work on its pixels and
// tell the screen when the visible picture changed. The primary and its back buffer carry the
// framebuffer's generation and count as lost once it moves on, until they are restored.
// surfacesOpen must succeed before anything can be created, and surfacesClose frees what is left.
struct SurfacePalette {
  SurfaceColour entries[256];
  // Mirrors Surface::palette. Both pointers are kept in step, so releasing either object clears
  // the other's link and leaves nothing dangling.
  Surface* attachedTo;
};

struct Surface {
  uint32_t caps = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // every surface's own, except the front primary's
  // Stays set once raised, even if the generations agree again; only surfaceRestore, directly or
  // through fitBackBuffer, clears it.
  bool lost = false;
  uint32_t generation = 0;  // the framebuffer's, for the primary and its back buffer
  // Either 0 or 1, since a second lock is refused as busy.
  int32_t locks = 0;
  bool keyed = false;
  uint8_t keyLow = 0, keyHigh = 0;
  bool clipper = false;
  Surface* back = nullptr;   // a primary's back buffer
  Surface* owner = nullptr;  // a back buffer's primary
  SurfacePalette* palette = nullptr;
};

static struct {
  bool open = false;
  // -1 until a mode has been set since opening, then an index into modes.
  int32_t mode = -1;
  // The window's size before full screen; a width of 0 means none was saved, and leaving full
  // screen then skips the resize.
  int32_t windowedWidth = 0, windowedHeight = 0;
  std::vector<SurfaceMode> modes;  // entry 0 the desktop
  std::vector<Surface*> surfaces;
  std::vector<SurfacePalette*> palettes;
  Surface* primary = nullptr;
} state;

static std::vector<SurfaceMode> offered = surfacesDefaultModes();

std::vector<SurfaceMode> surfacesDefaultModes() {
  return {{320, 200, 8, kModeFlip},
          {320, 240, 8, kModeFlip},
          {640, 400, 8, kModeFlip},
          {640, 480, 8, kModeFlip},
          {800, 600, 8, kModeFlip}};
}

// Takes effect at the next surfacesOpen, which copies this list; modes already numbered in an open
// session stay as they are.
void surfacesSetOfferedModes(const std::vector<SurfaceMode>& modes) { offered = modes; }

static bool isFrontPrimary(const Surface* s) { return s->caps & kSurfacePrimary; }
static bool onFramebuffer(const Surface* s) {
  return s->caps & (kSurfacePrimary | kSurfaceBackBuffer);
}

static uint8_t* pixelsOf(Surface* s) {
  return isFrontPrimary(s) ? screenGet().index.data() : s->pixels.data();
}

// Compares addresses without reading through the pointer, so null or an already released surface
// gives false. An address reused by a newer surface passes as that surface.
static bool known(const Surface* s) {
  return s && std::find(state.surfaces.begin(), state.surfaces.end(), s) != state.surfaces.end();
}

// A surface on the framebuffer is lost once the framebuffer is made anew.
static bool lostNow(Surface* s) {
  // Loss is noticed only when somebody asks, by comparing generations, so the screen needs no list
  // of the surfaces to tell.
  if (!s->lost && onFramebuffer(s) && s->generation != screenGet().generation) s->lost = true;
  return s->lost;
}

// ---------------------------------------------------------------------------
// Opening and modes
// ---------------------------------------------------------------------------

bool surfacesOpen() {
  if (state.open) return true;
  if (!screenIsOpen() || platformCallFails(kCallSurfacesOpen)) return false;
  state.modes.clear();
  SurfaceMode desktop;
  screenDesktop(desktop.width, desktop.height, desktop.bitsPerPixel);
  desktop.kind = kModeBlitOnly;
  state.modes.push_back(desktop);
  // Entries without a positive size are skipped and take no number: if the second of three is
  // dropped, the third becomes mode 2.
  for (const auto& m : offered)
    if (m.width > 0 && m.height > 0) state.modes.push_back(m);
  state.open = true;
  state.mode = -1;
  return true;
}

bool surfacesIsOpen() { return state.open; }

void surfacesClose() {
  if (!state.open) return;
  while (!state.palettes.empty()) paletteRelease(state.palettes.back());
  // Back buffers go with their primaries.
  while (!state.surfaces.empty()) {
    // surfaceRelease ignores a back buffer, so handing it one would leave the list unchanged and
    // this loop would never end. Releasing the owner removes both.
    Surface* s = state.surfaces.back();
    surfaceRelease(s->owner ? s->owner : s);
  }
  if (screenIsFullScreen()) {
    screenSetFullScreen(false);
    if (state.windowedWidth > 0) screenResize(state.windowedWidth, state.windowedHeight);
  }
  state.open = false;
  state.mode = -1;
  state.modes.clear();
}

int32_t surfacesModeCount() { return state.open ? int32_t(state.modes.size()) : 0; }

bool surfacesGetMode(int32_t number, SurfaceMode& out) {
  if (!state.open || number < 0 || number >= int32_t(state.modes.size())) return false;
  out = state.modes[size_t(number)];
  return true;
}

// Surfaces in system memory are passed over and keep their pixels. The others are only marked
// here; their contents are cleared when they are restored.
void surfacesLoseAll() {
  for (Surface* s : state.surfaces)
    if (onFramebuffer(s) || (s->caps & kSurfaceVideoMemory)) s->lost = true;
}

bool surfacesSetDisplayMode(int32_t number) {
  if (!state.open || number < 0 || number >= int32_t(state.modes.size())) return false;
  const SurfaceMode& m = state.modes[size_t(number)];
  // Every surface holds one byte per pixel, so a numbered mode must be 8-bit. The desktop, mode 0,
  // is exempt and may have any depth.
  if (number > 0 && m.bitsPerPixel != 8) return false;
  if (platformCallFails(kCallDisplayMode)) return false;
  bool wasFull = screenIsFullScreen();
  if (number == 0) {
    if (wasFull) {
      if (!screenSetFullScreen(false)) return false;
      if (state.windowedWidth > 0) screenResize(state.windowedWidth, state.windowedHeight);
    }
  } else {
    // Saved only when coming from a window. Going from one full-screen mode to another would
    // otherwise replace the window's size with the full-screen one.
    if (!wasFull) screenClientSize(state.windowedWidth, state.windowedHeight);
    if (!screenSetFullScreen(true)) return false;
    screenResize(m.width, m.height);
  }
  // Setting the current mode again marks nothing lost. As the mode starts at -1, the first
  // successful call after opening always does.
  if (number != state.mode) surfacesLoseAll();
  state.mode = number;
  return true;
}

int32_t surfacesDisplayMode() { return state.open ? state.mode : -1; }

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

static Surface* track(Surface* s) {
  state.surfaces.push_back(s);
  return s;
}

// The buffer must have the framebuffer's exact size, because surfaceFlip swaps the two vectors
// rather than copying; at 640 by 480 that is 307,200 bytes. Its old picture is cleared.
static void fitBackBuffer(Surface* back) {
  const Screen& screen = screenGet();
  back->width = screen.width;
  back->height = screen.height;
  back->pixels.assign(size_t(screen.width) * size_t(screen.height), 0);
  back->generation = screen.generation;
  back->lost = false;
}

Surface* surfaceCreatePrimary(int32_t backBuffers) {
  // Only one primary may exist at a time, with at most one back buffer, and that only in full
  // screen.
  if (!state.open || state.primary || backBuffers < 0 || backBuffers > 1 ||
      (backBuffers && !screenIsFullScreen()) || platformCallFails(kCallSurfaceCreate))
    return nullptr;
  const Screen& screen = screenGet();
  auto* p = new Surface;
  p->caps = kSurfacePrimary | kSurfaceVideoMemory;
  p->width = screen.width;
  p->height = screen.height;
  p->generation = screen.generation;
  SurfaceMode m;
  if (surfacesGetMode(state.mode, m) && state.mode > 0 && m.kind == kModeX)
    p->caps |= kSurfaceModeX;
  // The back buffer goes into the list as a surface of its own, so known() accepts it and
  // surfacesLiveObjects counts it beside its primary.
  if (backBuffers) {
    auto* b = new Surface;
    b->caps = kSurfaceBackBuffer | kSurfaceVideoMemory;
    fitBackBuffer(b);
    b->owner = p;
    p->back = b;
    p->caps |= kSurfaceFlip;
    track(b);
  }
  state.primary = p;
  return track(p);
}

// Without a back buffer the primary itself is returned, so a caller can draw to the result either
// way; its drawing then lands on the framebuffer directly.
Surface* surfaceBackBuffer(Surface* primary) {
  if (!known(primary) || !isFrontPrimary(primary)) return nullptr;
  return primary->back ? primary->back : primary;
}

Surface* surfaceCreate(int32_t width, int32_t height, bool videoMemory) {
  if (!state.open || width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
      platformCallFails(kCallSurfaceCreate))
    return nullptr;
  auto* s = new Surface;
  s->caps = videoMemory ? kSurfaceVideoMemory : kSurfaceSystemMemory;
  s->width = width;
  s->height = height;
  s->pixels.assign(size_t(width) * size_t(height), 0);
  return track(s);
}

// The surface must be in the list, since erasing at end() is undefined; surfaceRelease checks that
// first.
static void forget(Surface* s) {
  state.surfaces.erase(std::find(state.surfaces.begin(), state.surfaces.end(), s));
  delete s;
}

// A back buffer is refused here and goes only with its primary. An attached palette survives,
// merely detached, and releasing the primary makes room for a new one.
void surfaceRelease(Surface* s) {
  if (!known(s) || s->owner) return;
  if (s->palette) s->palette->attachedTo = nullptr;
  if (s->back) forget(s->back);
  if (s == state.primary) state.primary = nullptr;
  forget(s);
}

SurfaceResult surfaceGetInfo(const Surface* s, SurfaceInfo& out) {
  if (!known(s)) return kSurfaceInvalid;
  out.width = s->width;
  out.height = s->height;
  out.pitch = s->width;
  out.bitsPerPixel = 8;
  out.caps = s->caps;
  return kSurfaceOk;
}

// Checks a surface to be locked or either end of a blit: known, not lost,
// not locked.
static SurfaceResult usable(Surface* s) {
  if (!known(s)) return kSurfaceInvalid;
  // Loss is tested before the lock, so a surface lost while locked reports kSurfaceLost rather
  // than kSurfaceBusy.
  if (lostNow(s)) return kSurfaceLost;
  if (s->locks) return kSurfaceBusy;
  return kSurfaceOk;
}

// For the front primary the pointer leads into the screen's own index buffer. While the lock is
// held, blits, fills and flips of this surface are refused, so the buffer is not swapped away
// under the writer.
SurfaceResult surfaceLock(Surface* s, uint8_t*& pixels, int32_t& pitch) {
  if (SurfaceResult r = usable(s); r != kSurfaceOk) return r;
  if (platformCallFails(kCallSurfaceLock)) return kSurfaceFailed;
  s->locks = 1;
  pixels = pixelsOf(s);
  pitch = s->width;
  return kSurfaceOk;
}

SurfaceResult surfaceUnlock(Surface* s) {
  // Loss is deliberately not an error here: surfaceRestore refuses a locked surface, so one lost
  // during a lock must be unlocked before it can be restored.
  if (!known(s) || !s->locks) return kSurfaceInvalid;
  s->locks = 0;
  if (isFrontPrimary(s)) screenGet().changed = true;
  return kSurfaceOk;
}

void surfaceSetColourKey(Surface* s, uint8_t low, uint8_t high) {
  if (!known(s)) return;
  s->keyed = true;
  // The bounds are put in order because copyPixels subtracts low from high in a byte. Given 9 and
  // 4 it stores 4 to 9, a span of 5; unsorted, the span would wrap to 251 and key out nearly
  // everything.
  s->keyLow = std::min(low, high);
  s->keyHigh = std::max(low, high);
}

void surfaceClearColourKey(Surface* s) {
  if (known(s)) s->keyed = false;
}

bool surfaceColourKey(const Surface* s, uint8_t& low, uint8_t& high) {
  if (!known(s) || !s->keyed) return false;
  low = s->keyLow;
  high = s->keyHigh;
  return true;
}

void surfaceSetClipper(Surface* s, bool clip) {
  if (known(s)) s->clipper = clip;
}

bool surfaceIsLost(const Surface* s) { return known(s) && lostNow(const_cast<Surface*>(s)); }

SurfaceResult surfaceRestore(Surface* s) {
  if (!known(s)) return kSurfaceInvalid;
  if (!lostNow(s)) return kSurfaceOk;
  if (s->locks) return kSurfaceBusy;
  // A back buffer is restored through its primary, which refits both to the present screen size
  // and generation.
  if (s->owner) s = s->owner;
  if (isFrontPrimary(s)) {
    const Screen& screen = screenGet();
    s->width = screen.width;
    s->height = screen.height;
    s->generation = screen.generation;
    s->lost = false;
    screenGet().index.assign(screenGet().index.size(), 0);
    if (s->back) fitBackBuffer(s->back);
    // Attaching the same palette again writes its colours back to the screen.
    if (s->palette) surfaceSetPalette(s, s->palette);
  } else {
    // An off-screen surface keeps its size but comes back filled with 0, so the caller has to draw
    // its picture again.
    std::fill(s->pixels.begin(), s->pixels.end(), uint8_t(0));
    s->lost = false;
  }
  return kSurfaceOk;
}

// ---------------------------------------------------------------------------
// Blits
// ---------------------------------------------------------------------------

static SurfaceRect whole(const Surface* s) { return {0, 0, s->width, s->height}; }

// Right and bottom are exclusive, so 0, 0, 320, 200 just fits a 320 by 200 surface. Empty and
// reversed rectangles fail too, which keeps zero sizes out of copyPixels' divisions.
static bool inside(const SurfaceRect& r, const Surface* s) {
  return r.left >= 0 && r.top >= 0 && r.right <= s->width && r.bottom <= s->height &&
         r.left < r.right && r.top < r.bottom;
}

static void touched(Surface* s) {
  if (isFrontPrimary(s)) screenGet().changed = true;
}

// Copies source onto target with nearest-pixel stretching; only the part of
// the target rectangle inside clip is written. Each target pixel takes the
// source pixel its centre falls on.
static void copyPixels(Surface* target, const SurfaceRect& to, const SurfaceRect& clip,
                       Surface* source, const SurfaceRect& from, bool keyed) {
  int64_t tw = to.right - to.left, th = to.bottom - to.top;
  int64_t sw = from.right - from.left, sh = from.bottom - from.top;
  std::vector<uint8_t> copy;
  const uint8_t* src = pixelsOf(source);
  if (source == target) {  // overlapping rectangles read the picture before the blit
    copy.assign(src, src + size_t(source->width) * size_t(source->height));
    src = copy.data();
  }
  uint8_t* dst = pixelsOf(target);
  uint8_t low = source->keyLow, high = source->keyHigh;
  // The source column of each target column, worked out once per blit; 1:1
  // rows are copied whole.
  const bool unscaled = tw == sw;
  const int32_t columns = clip.right - clip.left;
  // Empty for unscaled blits, whose branches use firstColumn instead. Otherwise the entry is (2i +
  // 1) * sw / (2 * tw), rounded down, with i counted from the target rectangle's left edge, not
  // the clip's, so clipping does not shift the picture. Two source pixels over four targets give
  // 0, 0, 1, 1; four over two give 1, 3.
  std::vector<int32_t> column(unscaled ? 0 : size_t(columns));
  for (int32_t i = 0; i < int32_t(column.size()); i++)
    column[size_t(i)] = int32_t(from.left + ((clip.left + i - to.left) * sw * 2 + sw) / (tw * 2));
  const int64_t firstColumn = from.left + (clip.left - to.left);
  // Keyed pixels are those whose distance above low is at most the key's span.
  const uint8_t span = uint8_t(high - low);
  const uint8_t* previous = nullptr;  // the last opaque target row and its source row
  int64_t previousSource = -1;
  for (int32_t y = clip.top; y < clip.bottom; y++) {
    int64_t sy = from.top + ((y - to.top) * sh * 2 + sh) / (th * 2);
    const uint8_t* srow = src + sy * source->width;
    uint8_t* drow = dst + int64_t(y) * target->width + clip.left;
    // previousSource starts at -1, which no source row equals, so previous is never read while
    // null. Keyed rows cannot take this shortcut, since their transparent pixels must keep what
    // each target row already held.
    if (!keyed && sy == previousSource) {
      std::memcpy(drow, previous, size_t(columns));  // a row stretched downwards
    } else if (unscaled && !keyed) {
      std::memcpy(drow, srow + firstColumn, size_t(columns));
    } else if (unscaled) {
      const uint8_t* s = srow + firstColumn;
      // One unsigned byte comparison covers both bounds. With a key of 10 to 12 the span is 2: 11
      // gives 1 and is skipped, 13 gives 3 and is drawn, and 9 wraps to 255 and is drawn.
      for (int32_t x = 0; x < columns; x++) drow[x] = uint8_t(s[x] - low) <= span ? drow[x] : s[x];
    } else if (keyed) {
      for (int32_t x = 0; x < columns; x++) {
        const uint8_t v = srow[column[size_t(x)]];
        drow[x] = uint8_t(v - low) <= span ? drow[x] : v;
      }
    } else {
      for (int32_t x = 0; x < columns; x++) drow[x] = srow[column[size_t(x)]];
    }
    previous = drow;
    previousSource = sy;
  }
}

// Rectangles that do not meet give crossed edges, which empty() detects: columns 0 to 10 and 20 to
// 30 give left 20, right 10.
static SurfaceRect intersect(const SurfaceRect& a, const SurfaceRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

static bool empty(const SurfaceRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The part of the target rectangle that is written: with a clipper what of
// it lies on the target (perhaps nothing); without one the whole rectangle,
// which must lie on the target (false otherwise).
static bool clipToTarget(const Surface* target, const SurfaceRect& to, SurfaceRect& clip) {
  if (!target->clipper) {
    clip = to;
    return inside(to, target);
  }
  clip = intersect(to, whole(target));
  return true;
}

SurfaceResult surfaceBlit(Surface* target, const SurfaceRect* targetRect, Surface* source,
                          const SurfaceRect* sourceRect, uint32_t flags) {
  SurfaceResult r = usable(target);
  if (r == kSurfaceOk) r = usable(source);
  if (r != kSurfaceOk) return r;
  SurfaceRect to = targetRect ? *targetRect : whole(target);
  SurfaceRect from = sourceRect ? *sourceRect : whole(source);
  SurfaceRect clip;
  // The source rectangle must lie wholly on its surface even when the target has a clipper; only
  // the target rectangle may hang over the edge.
  if (!inside(from, source) || empty(to) || !clipToTarget(target, to, clip)) return kSurfaceInvalid;
  if (empty(clip)) return kSurfaceOk;
  if (platformCallFails(kCallSurfaceBlit)) return kSurfaceFailed;
  // Keying needs both the flag and a key set on the source; the flag alone gives a plain copy.
  copyPixels(target, to, clip, source, from, (flags & kBlitSourceKey) && source->keyed);
  touched(target);
  return kSurfaceOk;
}

SurfaceResult surfaceBlitFast(Surface* target, int32_t x, int32_t y, Surface* source,
                              const SurfaceRect* sourceRect, uint32_t flags) {
  SurfaceResult r = usable(target);
  if (r == kSurfaceOk) r = usable(source);
  if (r != kSurfaceOk) return r;
  SurfaceRect from = sourceRect ? *sourceRect : whole(source);
  if (!inside(from, source)) return kSurfaceInvalid;
  SurfaceRect to = {x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
  // The target's clipper is not consulted, so a rectangle that sticks out is refused here where
  // surfaceBlit might trim it.
  if (!inside(to, target)) return kSurfaceInvalid;
  if (platformCallFails(kCallSurfaceBlit)) return kSurfaceFailed;
  copyPixels(target, to, to, source, from, (flags & kBlitSourceKey) && source->keyed);
  touched(target);
  return kSurfaceOk;
}

SurfaceResult surfaceFill(Surface* target, const SurfaceRect* rect, uint8_t colour) {
  SurfaceResult r = usable(target);
  if (r != kSurfaceOk) return r;
  SurfaceRect clip;
  if (!clipToTarget(target, rect ? *rect : whole(target), clip)) return kSurfaceInvalid;
  if (empty(clip)) return kSurfaceOk;
  if (platformCallFails(kCallSurfaceBlit)) return kSurfaceFailed;
  uint8_t* p = pixelsOf(target);
  for (int32_t y = clip.top; y < clip.bottom; y++)
    std::memset(p + int64_t(y) * target->width + clip.left, colour, size_t(clip.right - clip.left));
  touched(target);
  return kSurfaceOk;
}

SurfaceResult surfaceFlip(Surface* primary) {
  if (!known(primary) || !isFrontPrimary(primary)) return kSurfaceInvalid;
  SurfaceResult r = usable(primary);
  if (r == kSurfaceOk && primary->back) r = usable(primary->back);
  if (r != kSurfaceOk) return r;
  // Drawing went straight to the framebuffer, so it is still presented, although the result says
  // that nothing was flipped.
  if (!primary->back) {
    screenPresent();
    return kSurfaceNotFlippable;
  }
  // Afterwards the back buffer holds the picture shown before, not a copy of the new one. The
  // storage changes hands too, so a pixel pointer from an earlier lock now belongs to the other
  // surface.
  screenGet().index.swap(primary->back->pixels);
  screenPresent();
  return kSurfaceOk;
}

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

static bool knownPalette(const SurfacePalette* p) {
  return p && std::find(state.palettes.begin(), state.palettes.end(), p) != state.palettes.end();
}

static void showPalette(const SurfacePalette* p) {
  Screen& screen = screenGet();
  for (int i = 0; i < 256; i++)
    screen.palette[i] = {p->entries[i].red, p->entries[i].green, p->entries[i].blue};
  screen.changed = true;
}

// The caller must supply all 256 entries; they are copied, so its array need not outlive the call.
SurfacePalette* paletteCreate(const SurfaceColour* entries) {
  if (!state.open || !entries || platformCallFails(kCallPaletteCreate)) return nullptr;
  auto* p = new SurfacePalette;
  std::memcpy(p->entries, entries, sizeof p->entries);
  p->attachedTo = nullptr;
  state.palettes.push_back(p);
  return p;
}

void paletteRelease(SurfacePalette* p) {
  if (!knownPalette(p)) return;
  // The screen keeps the colours last shown; only the link is dropped.
  if (p->attachedTo) p->attachedTo->palette = nullptr;
  state.palettes.erase(std::find(state.palettes.begin(), state.palettes.end(), p));
  delete p;
}

static bool rangeValid(int32_t first, int32_t count) {
  // Subtracting from 256 instead of adding first and count avoids overflow. From 200 at most 56
  // entries fit, and a count of 0 is valid even at 256.
  return first >= 0 && count >= 0 && first <= 256 && count <= 256 - first;
}

SurfaceResult paletteSetEntries(SurfacePalette* p, int32_t first, int32_t count,
                                const SurfaceColour* entries) {
  if (!knownPalette(p) || !entries || !rangeValid(first, count)) return kSurfaceInvalid;
  std::memcpy(p->entries + first, entries, size_t(count) * sizeof *entries);
  // Only an attached palette reaches the screen; changes to others wait until surfaceSetPalette
  // attaches them.
  if (p->attachedTo) showPalette(p);
  return kSurfaceOk;
}

SurfaceResult paletteGetEntries(const SurfacePalette* p, int32_t first, int32_t count,
                                SurfaceColour* entries) {
  if (!knownPalette(p) || !entries || !rangeValid(first, count)) return kSurfaceInvalid;
  std::memcpy(entries, p->entries + first, size_t(count) * sizeof *entries);
  return kSurfaceOk;
}

SurfaceResult surfaceSetPalette(Surface* primary, SurfacePalette* p) {
  if (!known(primary) || !isFrontPrimary(primary) || (p && !knownPalette(p)))
    return kSurfaceInvalid;
  // The old palette forgets this primary before the new one is linked, or releasing it later would
  // clear the new link. A null palette just detaches and leaves the screen's colours alone.
  if (primary->palette && primary->palette != p) primary->palette->attachedTo = nullptr;
  primary->palette = p;
  if (p) {
    if (p->attachedTo && p->attachedTo != primary) p->attachedTo->palette = nullptr;
    p->attachedTo = primary;
    showPalette(p);
  }
  return kSurfaceOk;
}

int32_t surfacesLiveObjects() { return int32_t(state.surfaces.size() + state.palettes.size()); }
