// The display wrapper: the game's layer over the platform's 8-bit display
// surfaces, in front of the engine's own display device.
//
// It keeps the list of display modes, switches between the window on the
// desktop (mode 0) and full-screen modes (Mode X included), owns the primary
// surface with its back buffer, the clipper and the palette, makes engine
// rasters and cameras whose pixels live in surfaces, and shows a camera by
// blitting its surface onto the back buffer and flipping. One control call
// and one query call handle the codes that concern modes, surfaces and the
// palette and pass every other code to the engine's device.
//
// Blits, fills and flips that find a surface lost restore every surface and
// try once more. A raster over a surface has pixels only while it is locked
// (a raster over system memory keeps them, since that memory stays put for
// the surface's life); a lock that fails leaves it without pixels, so nothing
// is drawn through a stale pointer.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "platform/screen.h"
#include "platform/surfaces.h"

// One entry of the mode list (20 bytes). Entry 0 is the desktop.
struct DisplayMode {
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
  uint32_t usable;  // 1
  uint32_t kind;    // DisplayModeKind
};

enum DisplayModeKind : uint32_t { kDisplayBlitOnly = 0, kDisplayPageFlip = 1, kDisplayModeX = 2 };

enum DisplayControlCode : int32_t {
  kDisplaySetMode = 3,             // mode number (0 windowed), window
  kDisplayGetMode = 4,             // mode number, DisplayMode out
  kDisplayVideoMemoryCameras = 6,  // flag, then passed to the engine
  kDisplaySetPaletteEntry = 10,    // index, 4 bytes r, g, b, flags
  kDisplayNearestColour = 1011,    // three floats r, g, b in 0..1
  kDisplaySetPaletteRange = 1013,  // count, count x 4 bytes
  kDisplayOpen = 1100,             // 1 open on the window, 0 close
  kDisplayBackBuffer = 1101,       // DisplaySurface* out
  kDisplayFrontSurface = 1102,     // DisplaySurface* out
};

enum DisplayQueryCode : int32_t { kDisplayQueryModeCount = 13 };

// The palette entry flags the palette keeps for entries the game animates.
enum : uint8_t { kPaletteReserved = 0x01, kPaletteNoCollapse = 0x04 };

// A surface as the wrapper hands it out: the platform surface, the
// references that rasters hold on it, and its lock.
struct DisplaySurface {
  Surface* surface;    // null when the platform surface is gone
  int32_t references;  // rasters wrapped around it
  int32_t locks;       // rasters that hold it locked
  uint8_t* pixels;     // while locked
  int32_t pitch;
  uint32_t caps;  // SurfaceCaps
  bool clipper;   // blits into it are cut at its edges
};

// Attached as user data to every engine raster made here.
struct SurfaceRecord {
  DisplaySurface* surface;
  KvRaster* raster;
  uint8_t* pixels;  // while locked
  int32_t lockCount;
  int32_t x, y;        // the raster's origin inside the surface
  int32_t byteOffset;  // x x bits per pixel / 8 + y x pitch
};

// Attached as user data to every engine camera made here.
struct CameraRecord {
  int32_t width;
  int32_t height;
  bool updating;  // between a begin-update that locked and its end
};

int32_t controlDisplay(int32_t code, intptr_t value, void* buffer, int32_t size);
int32_t queryDisplay(int32_t code, void* buffer, int32_t size);

int32_t openDirectDraw(Screen* window);
void closeDirectDraw();
bool displayIsOpen();
// -1 before a mode is set (or after a change failed), 0 windowed, n full
// screen.
int32_t currentDisplayMode();
int32_t displayModeCount();

int32_t getDisplayMode(int32_t number, DisplayMode* out);
int32_t setDisplayMode(int32_t number, Screen* window);
int32_t enterWindowedMode(Screen* window);
int32_t enterFullScreen(int32_t number, Screen* window);

void setPaletteRange(int32_t first, int32_t count, const uint8_t* entries);
int32_t setPaletteEntryInRange(int32_t index, const uint8_t* entry, int32_t size);
int32_t findNearestColour(float red, float green, float blue);
// The palette's 256 entries, 4 bytes each; false without a palette.
bool getDisplayPalette(uint8_t* out);
void reapplyPalette();

DisplaySurface* createOffscreenSurface(int32_t width, int32_t height, bool videoMemoryAllowed);
KvRaster* wrapSurfaceAsRaster(int32_t width, int32_t height, DisplaySurface* surface);
KvRaster* createSurfaceRaster(int32_t width, int32_t height);
DisplaySurface* getRasterSurface(const KvRaster* raster, int32_t* x, int32_t* y);
SurfaceRecord* getSurfaceRecord(const KvRaster* raster);
uint8_t* lockSurfaceRaster(KvRaster* raster);
KvRaster* unlockSurfaceRaster(KvRaster* raster, uint8_t* pixels);
void freeRasterSurface(KvRaster* raster);
void destroySurfaceRaster(KvRaster* raster);
KvRaster* duplicateRaster(KvRaster* raster);

KvCamera* createSurfaceCamera(int32_t width, int32_t height, KvRaster* ignored);
void destroySurfaceCamera(KvCamera* camera);
void setCameraSurfaceRect(KvCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t beginCameraUpdate(KvCamera* camera, Screen* window);
int32_t endCameraUpdate(KvCamera* camera);
KvCamera* showCamera(KvCamera* camera, Screen* window);
DisplaySurface* getCameraSurface(const KvCamera* camera);
// The camera that renders straight into the back buffer and owns it, or null.
KvCamera* backBufferOwner();

void getPresentRect(Screen* window, SurfaceRect* out);
int32_t fillSurface(DisplaySurface* surface, const SurfaceRect* rect, uint8_t colour);
int32_t bltSurface(DisplaySurface* destination, const SurfaceRect* destinationRect,
                   DisplaySurface* source, const SurfaceRect* sourceRect, uint32_t flags);
int32_t bltFastSurface(DisplaySurface* destination, int32_t x, int32_t y, DisplaySurface* source,
                       const SurfaceRect* sourceRect, uint32_t flags);
void restoreAllSurfaces();
int32_t flipScreen();
// The back buffer (the front surface when there is no flip chain) and the
// front surface; null before a mode is set.
DisplaySurface* backBufferSurface();
DisplaySurface* frontSurface();
