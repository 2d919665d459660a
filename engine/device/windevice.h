// The Windows display device and its blit back-ends: what the two halves
// share. The device draws with the software core into 8-bit camera rasters
// and shows them through the graphics stand-in (platform/gdi.h) by one of
// three back-ends: device-independent bitmaps, DIB sections or WinG.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "platform/gdi.h"
#include "platform/system.h"

enum : int32_t {
  kWinBackEndNone = 0,
  kWinBackEndDib = 1,
  kWinBackEndDibSection = 2,
  kWinBackEndWinG = 3,
};

enum : int32_t {
  kWinVersionUnsupported = 0,
  kWinVersionNt = 1,
  kWinVersion95 = 2,
  kWinVersionWin32s = 3,
};

// First and last palette entries the game may set; the others are the
// system's fixed colours.
constexpr int32_t kWinFirstSettable = 10;
constexpr int32_t kWinLastSettable = 245;
constexpr int32_t kWinSettableCount = kWinLastSettable - kWinFirstSettable + 1;

// The device's state: one set, reset at the start of every open and probe.
struct WinDeviceState {
  int32_t versionClass;
  int32_t backEnd;
  int32_t paletteDisplay;  // the screen shows its pixels through a palette
  int32_t paletteManaged;  // the render depth is at most 8
  int32_t desktopDepth;
  int32_t renderDepth;
  int32_t requestedDepth;  // 0, 8 or 16
  int32_t gammaOption;
  int32_t forceDib;
  int32_t preferWinG;
  int32_t skip16BitProbe;
  int32_t wingRowOrder;  // -1, 0 or 1
  int32_t paletteMode;
  int32_t depthBuffer;  // 0 off, 1 on
  GdiPalette* palette;  // the device's GDI palette on a palette display
  bool opened;          // a close is owed
  // The core's operations that the device's own versions pass on to.
  void (*coreBeginUpdate)(KvCamera* camera, uintptr_t word);
  int32_t (*coreQuery)(int32_t code, void* buffer, int32_t size);
  int32_t (*coreControl)(int32_t code, intptr_t a, intptr_t b, intptr_t c);
};

extern WinDeviceState winDevice;

// The back-end record of a camera raster; the raster's back-end word points
// to it.
struct WinCameraRecord {
  GdiContext* context;      // back-ends 2 and 3
  uint8_t* bits;            // the bitmap's stored rows
  GdiBitmapHeader* header;  // header and colour table (back-end 1: and the bits)
  GdiBitmap* bitmap;        // back-ends 2 and 3
  GdiBitmap* previous;      // what the context held before
  int32_t outputWidth;      // -1: the viewport's own
  int32_t outputHeight;
};

// Output size of a camera raster (kKvControlOutputSize): {width, height,
// camera}; the control's size argument must be kWinOutputSizeBytes, the size
// callers give for it.
struct WinOutputSize {
  int32_t width;
  int32_t height;
  KvCamera* camera;
};
constexpr intptr_t kWinOutputSizeBytes = 12;

// The device entries for "MSWindows" and "MSWindowsWinG".
int32_t KvWindowsDeviceEntry(KvDevice* device);

// Back-ends (installed by the open).
void winInstallBackEnd(KvDevice* device);
int32_t winBackEndCreateCameraRaster(KvCamera* camera, int32_t width, int32_t height);
void winBackEndDestroyCameraRaster(KvCamera* camera);
int32_t winBackEndShowCameraRect(KvCamera* camera, const KvRect* rect, void* target);
void winBackEndRefreshCameraColours(KvCamera* camera);

// WinG, looked up through the platform's library registry.
int32_t KvLoadWinG();
void KvUnloadWinG();
bool winGLoaded();

// The WinG entry points, in our own types.
struct WinGEntries {
  GdiContext* (*createDC)();
  int32_t (*recommendDIBFormat)(GdiBitmapHeader* header);
  GdiBitmap* (*createBitmap)(GdiContext* context, const GdiBitmapHeader* header, void** bits);
  void* (*getDIBPointer)(GdiBitmap* bitmap, GdiBitmapHeader* header);
  int32_t (*getDIBColorTable)(GdiContext* context, int32_t first, int32_t count, GdiRgbQuad* out);
  int32_t (*setDIBColorTable)(GdiContext* context, int32_t first, int32_t count,
                              const GdiRgbQuad* colours);
  GdiPalette* (*createHalftonePalette)();
  void* (*createHalftoneBrush)(GdiContext* context, uint32_t colour, int32_t dither);
  int32_t (*bitBlt)(GdiContext* target, int32_t x, int32_t y, int32_t width, int32_t height,
                    GdiContext* source, int32_t sourceX, int32_t sourceY);
  int32_t (*stretchBlt)(GdiContext* target, int32_t x, int32_t y, int32_t width, int32_t height,
                        GdiContext* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight);
};

extern WinGEntries winG;

// The names WinG's entry points are looked up by, in the order of WinGEntries.
extern const char* const kWinGEntryNames[10];
