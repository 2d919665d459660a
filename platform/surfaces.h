// Display surfaces: the 8-bit display modes, the primary surface shown in
// the window (with a back buffer to flip with in full screen), off-screen
// surfaces, locks, blits with a source colour key, fills, palettes and lost
// surfaces. They lie in memory; the primary is the window's framebuffer
// (platform/screen.h), so what is drawn on it is what the window presents.
//
// Display mode 0 is the desktop, on which the window shows its client area;
// modes 1.. are the full-screen modes, at 8 bits per pixel. Changing the
// mode, or the window's size, loses the primary and every surface in video
// memory: they refuse locks, blits and flips until restored, and come back
// black.
#pragma once

#include <cstdint>
#include <vector>

enum SurfaceModeKind : int32_t { kModeBlitOnly = 0, kModeFlip = 1, kModeX = 2 };

struct SurfaceMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 8;
  SurfaceModeKind kind = kModeFlip;
};

enum SurfaceResult : int32_t {
  kSurfaceOk = 0,
  kSurfaceLost,          // restore the surface first
  kSurfaceBusy,          // the surface is locked
  kSurfaceInvalid,       // a bad surface, argument or rectangle
  kSurfaceNotFlippable,  // no back buffer to flip with
  kSurfaceFailed,        // the back-end refused
};

// Opens the surfaces on the open window; false when no window is open.
bool surfacesOpen();
// Releases every surface and palette still alive and leaves full screen.
void surfacesClose();
bool surfacesIsOpen();

int32_t surfacesModeCount();
bool surfacesGetMode(int32_t number, SurfaceMode& out);
// 0: the window on the desktop, which gets back the client size it had;
// n: full screen in mode n. False for a mode out of the list, one that is not
// 8 bits per pixel, or when the back-end refuses.
bool surfacesSetDisplayMode(int32_t number);
// -1 before the first mode is set, else the mode number.
int32_t surfacesDisplayMode();
// Loses every surface that can be lost, as when another program takes the
// display.
void surfacesLoseAll();

struct Surface;

enum SurfaceCaps : uint32_t {
  kSurfacePrimary = 1,
  kSurfaceBackBuffer = 2,
  kSurfaceVideoMemory = 4,
  kSurfaceSystemMemory = 8,
  kSurfaceFlip = 16,   // a primary with a back buffer
  kSurfaceModeX = 32,  // a primary of a Mode X display mode
};

struct SurfaceInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;  // bytes from one row to the next
  int32_t bitsPerPixel = 8;
  uint32_t caps = 0;
};

// The primary surface, with 0 or 1 back buffers (a back buffer only in full
// screen). Only one primary exists at a time.
Surface* surfaceCreatePrimary(int32_t backBuffers);
// The primary's back buffer, or the primary itself when it has none.
Surface* surfaceBackBuffer(Surface* primary);
// An off-screen surface (system memory unless videoMemory), black.
Surface* surfaceCreate(int32_t width, int32_t height, bool videoMemory);
// Releases a surface; a primary takes its back buffer with it, and a back
// buffer cannot be released on its own.
void surfaceRelease(Surface* surface);
SurfaceResult surfaceGetInfo(const Surface* surface, SurfaceInfo& out);

SurfaceResult surfaceLock(Surface* surface, uint8_t*& pixels, int32_t& pitch);
SurfaceResult surfaceUnlock(Surface* surface);

// Source pixels from low to high (inclusive) are not copied by keyed blits.
void surfaceSetColourKey(Surface* surface, uint8_t low, uint8_t high);
void surfaceClearColourKey(Surface* surface);
bool surfaceColourKey(const Surface* surface, uint8_t& low, uint8_t& high);
// With a clipper, blits and fills into the surface are cut at its edges (for
// the primary: at the window's client area); without one, a destination
// rectangle that leaves the surface is refused.
void surfaceSetClipper(Surface* surface, bool clip);

// Rectangles run from left, top up to (not including) right, bottom.
struct SurfaceRect {
  int32_t left, top, right, bottom;
};
enum : uint32_t { kBlitSourceKey = 1 };

// Copies the source rectangle (the whole source when null) onto the
// destination rectangle (the whole destination when null), stretching when
// the sizes differ; a source rectangle must lie inside its surface.
SurfaceResult surfaceBlit(Surface* target, const SurfaceRect* targetRect, Surface* source,
                          const SurfaceRect* sourceRect, uint32_t flags);
// Copies without stretching or clipping to (x, y).
SurfaceResult surfaceBlitFast(Surface* target, int32_t x, int32_t y, Surface* source,
                              const SurfaceRect* sourceRect, uint32_t flags);
SurfaceResult surfaceFill(Surface* target, const SurfaceRect* rect, uint8_t colour);
// Shows the back buffer: the primary and its back buffer change places and
// the window presents the new front. A primary without a back buffer only
// presents what was drawn on it, and reports kSurfaceNotFlippable.
SurfaceResult surfaceFlip(Surface* primary);
bool surfaceIsLost(const Surface* surface);
// A lost surface comes back black (a primary at the window's present size).
SurfaceResult surfaceRestore(Surface* surface);

struct SurfaceColour {
  uint8_t red, green, blue, flags;
};
struct SurfacePalette;
// A palette of 256 entries; attached to the primary it is the window's.
SurfacePalette* paletteCreate(const SurfaceColour* entries);
void paletteRelease(SurfacePalette* palette);
SurfaceResult paletteSetEntries(SurfacePalette* palette, int32_t first, int32_t count,
                                const SurfaceColour* entries);
SurfaceResult paletteGetEntries(const SurfacePalette* palette, int32_t first, int32_t count,
                                SurfaceColour* entries);
// Attaches the palette to the primary (null detaches it).
SurfaceResult surfaceSetPalette(Surface* primary, SurfacePalette* palette);

// Surfaces and palettes alive: tests check that a close gives back all.
int32_t surfacesLiveObjects();

// The full-screen modes offered (the real back-end's, or the headless
// list, which tests may replace). Entry 0, the desktop, is added in front.
void surfacesSetOfferedModes(const std::vector<SurfaceMode>& modes);
std::vector<SurfaceMode> surfacesDefaultModes();
