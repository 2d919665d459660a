// The display wrapper over the platform's display surfaces.
#include "shell/display.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Puts the engine's rasters and cameras on top of the platform's display surfaces, with everything
// held in one state object. openDirectDraw lists the modes, and setDisplayMode must then succeed
// before there is a primary to draw on. A frame runs from beginCameraUpdate, which locks the
// camera's surface, through endCameraUpdate, which unlocks it, to showCamera, which copies it to
// the back buffer where needed and flips. Records tie a raster or camera to its surface and are
// found through the engine's user word. Fills, blits and flips restore lost surfaces and try once
// more.
constexpr int32_t kPaletteEntries = 256;

// Owns the palette, the off-screen surfaces and both kinds of record, and closeDirectDraw frees
// them. The front and back holders are part of the object itself and must never be deleted.
struct DisplayState {
  bool open = false;
  // Stays -1 while no mode is fully set up, which is also how a failed change is marked.
  int32_t currentMode = -1;
  std::vector<DisplayMode> modes;
  DisplaySurface front{};                // the primary
  DisplaySurface back{};                 // the back buffer of a flip chain
  DisplaySurface* backBuffer = nullptr;  // &back with a flip chain, else &front
  SurfacePalette* palette = nullptr;
  // The palette's entries while no palette exists: taken when a mode change
  // failed, so that the next change brings them back.
  SurfaceColour kept[kPaletteEntries] = {};
  bool keptValid = false;
  bool videoMemoryCameras = false;
  // The camera that draws straight into the flip chain's back buffer. While it is set,
  // createSurfaceCamera gives other cameras a surface of their own.
  KvCamera* backBufferOwner = nullptr;
  std::vector<DisplaySurface*> offscreen;  // every off-screen surface made here
  std::vector<SurfaceRecord*> records;
  std::vector<CameraRecord*> cameras;
};

DisplayState state;

bool isFrameSurface(const DisplaySurface* s) { return s == &state.front || s == &state.back; }

// Surfaces whose memory can go away under a raster: the primary, its back
// buffer and surfaces in video memory.
bool memoryMoves(const DisplaySurface* s) {
  return isFrameSurface(s) || (s->caps & kSurfaceVideoMemory);
}

// The pointer is compared with the known addresses and not followed, so a surface already deleted
// is simply reported as unknown.
bool knownSurface(const DisplaySurface* s) {
  if (!s) return false;
  if (isFrameSurface(s)) return true;
  return std::find(state.offscreen.begin(), state.offscreen.end(), s) != state.offscreen.end();
}

// A surface of ours whose platform surface is still there.
bool liveSurface(const DisplaySurface* s) { return knownSurface(s) && s->surface; }

// The settable palette range from the engine's device: entries 10..245 on
// the Windows device; the whole palette when the device does not say.
void settableRange(int32_t& first, int32_t& last) {
  int32_t v = 0;
  first = KvQueryDevice(kKvQueryFirstSettableEntry, &v, 4) ? v : 0;
  last = KvQueryDevice(kKvQueryLastSettableEntry, &v, 4) ? v : kPaletteEntries - 1;
  first = std::clamp(first, 0, kPaletteEntries - 1);
  // The lower bound here is first, so the range holds at least one entry even if the device
  // reports the two the wrong way round.
  last = std::clamp(last, first, kPaletteEntries - 1);
}

bool modeIsModeX() {
  // Mode 0 and the -1 between modes are ruled out before the number is used as an index.
  return state.currentMode > 0 && size_t(state.currentMode) < state.modes.size() &&
         state.modes[size_t(state.currentMode)].kind == kDisplayModeX;
}

// Starts the holder afresh, so locks, pixels and clipper of the surface it held before do not
// carry over. A null surface empties the holder and leaves its caps at 0.
void setFrameSurface(DisplaySurface& holder, Surface* surface) {
  holder.surface = surface;
  holder.locks = 0;
  holder.pixels = nullptr;
  holder.pitch = 0;
  holder.clipper = false;
  SurfaceInfo info;
  holder.caps = surface && surfaceGetInfo(surface, info) == kSurfaceOk ? info.caps : 0;
}

// Forgets the locks that rasters hold on a surface that goes away.
void forgetLocksOn(const DisplaySurface* s) {
  for (SurfaceRecord* r : state.records) {
    if (r->surface != s || r->lockCount == 0) continue;
    // With the count at 0, a later unlock of this raster does nothing. The null memory keeps the
    // engine from drawing into pixels that are about to be released.
    r->lockCount = 0;
    r->pixels = nullptr;
    KvSetRasterMemory(r->raster, KvGetRasterStride(r->raster), nullptr);
  }
}

// Releases the primary (and its back buffer), the palette and clipper
// detached first.
void dropFront() {
  if (state.front.surface) {
    surfaceSetPalette(state.front.surface, nullptr);
    surfaceSetClipper(state.front.surface, false);
    // Both frame surfaces must be cleared of raster locks before the release below, since the back
    // buffer goes away together with the primary.
    forgetLocksOn(&state.front);
    forgetLocksOn(&state.back);
    surfaceRelease(state.front.surface);
  }
  setFrameSurface(state.front, nullptr);
  setFrameSurface(state.back, nullptr);
  state.backBuffer = nullptr;
  state.backBufferOwner = nullptr;
}

void releaseOffscreen(DisplaySurface* s) {
  // Must run before the release, while the surface is still the one the records point to. The
  // surface has to be in the off-screen list, since the erase below relies on finding it.
  forgetLocksOn(s);
  if (s->surface) surfaceRelease(s->surface);
  state.offscreen.erase(std::find(state.offscreen.begin(), state.offscreen.end(), s));
  delete s;
}

// A surface that no raster holds any more goes (never the frame surfaces).
void dropIfUnused(DisplaySurface* s) {
  // The reference count is the number of rasters wrapped over the surface. A surface just made has
  // 0, so this also cleans up after a wrap that failed.
  if (s && !isFrameSurface(s) && s->references <= 0 && knownSurface(s)) releaseOffscreen(s);
}

// A user word is taken as one of our records only while that record lives.
template <typename Record>
Record* liveRecord(void* word, const std::vector<Record*>& live) {
  // The engine's word is a bare pointer, perhaps set by other code or left over after
  // closeDirectDraw. Looking its address up in the live list comes before any use of what it
  // points to.
  auto* r = static_cast<Record*>(word);
  return r && std::find(live.begin(), live.end(), r) != live.end() ? r : nullptr;
}

SurfaceRecord* recordOf(const KvRaster* raster) {
  return raster ? liveRecord(KvGetRasterUserData(raster), state.records) : nullptr;
}

CameraRecord* cameraRecordOf(const KvCamera* camera) {
  return camera ? liveRecord(KvGetCameraUserData(camera), state.cameras) : nullptr;
}

template <typename Call>
int32_t withRecovery(Call call) {
  // There is one retry. A surface lost again during the second call counts as a failure, so the
  // function cannot loop while the display keeps going away.
  SurfaceResult r = call();
  if (r == kSurfaceLost) {
    restoreAllSurfaces();
    r = call();
  }
  return r == kSurfaceOk ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

int32_t openDirectDraw(Screen*) {
  if (state.open) return 1;
  // The platform's surfaces offer blits, fills and source-keyed blits on
  // every back-end, and page flipping in every full-screen mode.
  if (!surfacesOpen()) return 0;
  state.modes.clear();
  for (int32_t n = 0; n < surfacesModeCount(); n++) {
    SurfaceMode m;
    if (!surfacesGetMode(n, m)) continue;
    // Mode 0 keeps the blit-only kind, as the desktop has no pages to flip. The full-screen modes
    // become page-flip or Mode X below.
    DisplayMode d{uint32_t(m.width), uint32_t(m.height), uint32_t(m.bitsPerPixel), 1,
                  kDisplayBlitOnly};
    if (n > 0) d.kind = m.kind == kModeX ? kDisplayModeX : kDisplayPageFlip;
    state.modes.push_back(d);
  }
  state.open = true;
  state.currentMode = -1;
  state.keptValid = false;
  state.videoMemoryCameras = false;
  return 1;
}

void closeDirectDraw() {
  if (!state.open) return;
  // The order matters: dropFront detaches the palette before it is released. surfacesClose comes
  // last because it releases whatever the platform still has alive, and an earlier call would
  // leave the code here releasing those surfaces a second time.
  dropFront();
  if (state.palette) paletteRelease(state.palette);
  state.palette = nullptr;
  for (SurfaceRecord* r : state.records) delete r;
  // With the lists empty, user words still stored in the engine's rasters and cameras no longer
  // match a record, so later calls on them find nothing.
  state.records.clear();
  for (CameraRecord* c : state.cameras) delete c;
  state.cameras.clear();
  while (!state.offscreen.empty()) releaseOffscreen(state.offscreen.back());
  state.modes.clear();
  state.open = false;
  state.currentMode = -1;
  state.keptValid = false;
  surfacesClose();
}

bool displayIsOpen() { return state.open; }
int32_t currentDisplayMode() { return state.open ? state.currentMode : -1; }
int32_t displayModeCount() { return state.open ? int32_t(state.modes.size()) : 0; }
DisplaySurface* backBufferSurface() { return state.backBuffer; }
// Null until a mode has been set, although the holder itself exists throughout.
DisplaySurface* frontSurface() { return state.front.surface ? &state.front : nullptr; }
KvCamera* backBufferOwner() { return state.backBufferOwner; }

// ---------------------------------------------------------------------------
// Control and query
// ---------------------------------------------------------------------------

int32_t controlDisplay(int32_t code, intptr_t value, void* buffer, int32_t size) {
  // Opening is the one request handled here while the display is closed. The line below passes the
  // others to the engine's own device.
  if (code == kDisplayOpen && value == 1 && !state.open)
    return openDirectDraw(static_cast<Screen*>(buffer));
  if (!state.open) return KvControlDevice(code, value, reinterpret_cast<intptr_t>(buffer), size);
  switch (code) {
    case kDisplaySetMode:
      return setDisplayMode(int32_t(value), static_cast<Screen*>(buffer));
    case kDisplayGetMode:
      if (!buffer || size < int32_t(sizeof(DisplayMode))) return 0;
      return getDisplayMode(int32_t(value), static_cast<DisplayMode*>(buffer));
    case kDisplayVideoMemoryCameras:
      state.videoMemoryCameras = value != 0;
      // The engine is told as well, and its answer is the one returned. The flag affects cameras
      // made afterwards, not those that exist.
      return KvControlDevice(code, value, reinterpret_cast<intptr_t>(buffer), size);
    case kDisplaySetPaletteEntry:
      return setPaletteEntryInRange(int32_t(value), static_cast<const uint8_t*>(buffer), size);
    case kDisplayNearestColour: {
      // Twelve bytes are three floats. They are copied out because the caller's buffer need not be
      // aligned for float.
      if (!buffer || size < 12) return 0;
      float rgb[3];
      std::memcpy(rgb, buffer, sizeof rgb);
      return findNearestColour(rgb[0], rgb[1], rgb[2]);
    }
    case kDisplaySetPaletteRange:
      // Entries take 4 bytes each, so a full 256 needs 1024. The upper bound on value is tested
      // before the multiplication, which therefore cannot overflow.
      if (!buffer || value < 0 || value > kPaletteEntries || size < value * 4) return 0;
      setPaletteRange(0, int32_t(value), static_cast<const uint8_t*>(buffer));
      return 1;
    case kDisplayOpen:
      // A request to open while already open changes nothing and counts as success.
      if (value == 0) closeDirectDraw();
      return 1;
    case kDisplayBackBuffer:
    case kDisplayFrontSurface: {
      if (!buffer || size < int32_t(sizeof(void*))) return 0;
      DisplaySurface* s = code == kDisplayBackBuffer ? state.backBuffer : frontSurface();
      // The pointer itself is written to the buffer, null included. The return value says whether
      // there was a surface.
      std::memcpy(buffer, &s, sizeof s);
      return s != nullptr;
    }
    default:
      return KvControlDevice(code, value, reinterpret_cast<intptr_t>(buffer), size);
  }
}

int32_t queryDisplay(int32_t code, void* buffer, int32_t size) {
  // The engine answers the mode count too when the display is closed or the buffer cannot take 4
  // bytes.
  if (state.open && code == kDisplayQueryModeCount && buffer && size >= 4) {
    const int32_t count = displayModeCount();
    std::memcpy(buffer, &count, 4);
    return count;
  }
  return KvQueryDevice(code, buffer, size);
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

int32_t getDisplayMode(int32_t number, DisplayMode* out) {
  if (!state.open || !out || number < 0 || number >= int32_t(state.modes.size())) return 0;
  *out = state.modes[size_t(number)];
  return 1;
}

int32_t enterWindowedMode(Screen*) {
  // From full screen the platform gives the desktop back and the window its
  // client size again.
  if (!surfacesSetDisplayMode(0)) return 0;
  // No back buffer is asked for, so the primary also serves as the back buffer and drawing goes
  // straight to it.
  Surface* primary = surfaceCreatePrimary(0);
  if (!primary) return 0;
  setFrameSurface(state.front, primary);
  state.backBuffer = &state.front;
  // Without the clipper, a blit reaching past the client area would be refused as a whole instead
  // of being cut at the edge.
  surfaceSetClipper(primary, true);
  state.front.clipper = true;
  state.currentMode = 0;
  return 1;
}

int32_t enterFullScreen(int32_t number, Screen*) {
  // The platform keeps the window's client size to come back to.
  if (!surfacesSetDisplayMode(number)) return 0;
  // The first primary has no back buffer and is used to read the caps, which tell whether the mode
  // is Mode X. Other full-screen modes keep it and draw on it directly.
  Surface* primary = surfaceCreatePrimary(0);
  if (!primary) return 0;
  SurfaceInfo info;
  if (surfaceGetInfo(primary, info) == kSurfaceOk && (info.caps & kSurfaceModeX)) {
    // A Mode X primary is drawn through a flip chain.
    surfaceRelease(primary);
    primary = surfaceCreatePrimary(1);
    if (!primary) return 0;
  }
  setFrameSurface(state.front, primary);
  Surface* back = surfaceBackBuffer(primary);
  // surfaceBackBuffer returns the primary itself when there is no back buffer, so a plain null
  // test would not tell the two cases apart.
  if (back && back != primary) {
    setFrameSurface(state.back, back);
    state.backBuffer = &state.back;
  } else {
    state.backBuffer = &state.front;
  }
  // Must be set before the flip below, because flipScreen asks modeIsModeX, which reads it.
  state.currentMode = number;
  fillSurface(state.backBuffer, nullptr, 0);
  if (flipScreen() == 1) fillSurface(state.backBuffer, nullptr, 0);
  return 1;
}

int32_t setDisplayMode(int32_t number, Screen* window) {
  if (!state.open) return 0;
  // After a failed change the current mode is -1, so this shortcut cannot be taken and the mode is
  // set up again in full.
  if (number == state.currentMode && state.front.surface) return 1;
  // Bad numbers are refused before anything is torn down, which leaves the present mode working.
  if (number < 0 || number >= int32_t(state.modes.size()) || !state.modes[size_t(number)].usable)
    return 0;
  const DisplayMode& mode = state.modes[size_t(number)];
  // Has to come before paletteRelease below, as it detaches the palette from the primary.
  dropFront();

  // The palette's entries go with us to the new mode: from the palette, from
  // a change that failed before, or at first from the engine.
  SurfaceColour kept[kPaletteEntries] = {};
  bool haveKept = false;
  if (state.palette) {
    haveKept = paletteGetEntries(state.palette, 0, kPaletteEntries, kept) == kSurfaceOk;
    paletteRelease(state.palette);
    state.palette = nullptr;
  } else if (state.keptValid) {
    std::memcpy(kept, state.kept, sizeof kept);
    haveKept = true;
  } else if (mode.bitsPerPixel == 8) {
    uint8_t engine[kPaletteEntries * 4];
    haveKept = KvIsEngineOpen() && KvGetPaletteEntries(0, kPaletteEntries, engine) != nullptr;
    if (haveKept) {
      // The engine's entries are 4 bytes each, the size of SurfaceColour, so the 1024 bytes are
      // copied over as they are.
      std::memcpy(kept, engine, sizeof kept);
    } else {
      // With no engine palette to read, the entries come from the screen's present palette.
      const ScreenRgb* system = screenGet().palette;
      for (int32_t i = 0; i < kPaletteEntries; i++)
        kept[i] = {system[i].red, system[i].green, system[i].blue, 0};
      haveKept = true;
    }
  }
  if (haveKept) {
    // Stored before the change is tried, so each failure exit below leaves the colours for the
    // next attempt.
    std::memcpy(state.kept, kept, sizeof kept);
    state.keptValid = true;
  }

  // Until the new mode is whole there is no current mode, so that the next
  // change (the windowed fallback) is carried out in full.
  state.currentMode = -1;
  const int32_t entered = number == 0 ? enterWindowedMode(window) : enterFullScreen(number, window);
  if (!entered) {
    dropFront();
    state.currentMode = -1;
    return 0;
  }
  // The palette below is made for 8-bit modes. In another depth the stored entries stay valid for
  // a later change.
  if (mode.bitsPerPixel != 8 || !haveKept) return 1;

  int32_t first, last;
  settableRange(first, last);
  // Entries inside the settable range are marked reserved and not to be collapsed; those outside
  // it get no flags.
  for (int32_t i = 0; i < kPaletteEntries; i++)
    kept[i].flags = (i >= first && i <= last) ? uint8_t(kPaletteReserved | kPaletteNoCollapse) : 0;
  state.palette = paletteCreate(kept);
  if (!state.palette) {
    dropFront();
    state.currentMode = -1;
    return 0;
  }
  surfaceSetPalette(state.front.surface, state.palette);
  // The new palette now holds the entries, so the next change must read them from there and not
  // from the older copy.
  state.keptValid = false;
  return 1;
}

// ---------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------

void setPaletteRange(int32_t first, int32_t count, const uint8_t* entries) {
  // Cuts the request down to the settable entries. With a range of 10..245, a request for 256
  // entries from 0 skips 10, leaving 246 from entry 10, and is then cut to 236 so that it ends at
  // 245.
  if (!state.palette || !entries || first < 0 || count <= 0) return;
  int32_t lowest, highest;
  settableRange(lowest, highest);
  if (first < lowest) {
    const int32_t skip = lowest - first;
    if (skip >= count) return;
    // The source pointer moves with the start, so that each remaining colour still lands on its
    // own entry.
    entries += size_t(skip) * 4;
    count -= skip;
    first = lowest;
  }
  if (first + count - 1 > highest) count = highest - first + 1;
  if (count <= 0) return;
  // Large enough for what is left, as the cuts above keep the count within a range inside 0..255.
  SurfaceColour colours[kPaletteEntries];
  for (int32_t i = 0; i < count; i++)
    colours[i] = {entries[i * 4], entries[i * 4 + 1], entries[i * 4 + 2],
                  uint8_t(kPaletteReserved | kPaletteNoCollapse)};
  paletteSetEntries(state.palette, first, count, colours);
}

int32_t setPaletteEntryInRange(int32_t index, const uint8_t* entry, int32_t size) {
  // The range is checked only while a display palette exists; without one the index goes to the
  // engine as it is. The change goes through the engine's device, not directly into the palette
  // here.
  if (state.palette) {
    int32_t first, last;
    settableRange(first, last);
    if (index < first || index > last) return 0;
  }
  return KvControlDevice(kDisplaySetPaletteEntry, index, reinterpret_cast<intptr_t>(entry), size);
}

namespace {

// A channel x 255, truncated; values that are not numbers count as 0 and
// others are kept inside a range whose squares cannot overflow.
int32_t channelOf(float c) {
  double v = double(c) * 255.0;
  // Written as a negated comparison so that NaN, which fails every ordered comparison, also enters
  // this branch; v != v then picks it out. An input of 0.5 gives 127.5 and is truncated to 127.
  if (!(v > -65536.0)) return v != v ? 0 : -65536;
  if (v > 65536.0) return 65536;
  return int32_t(v);
}

}  // namespace

// The result has two forms: a palette index, or a packed colour when no palette exists. Callers
// have to know which kind of mode is set.
int32_t findNearestColour(float red, float green, float blue) {
  const int32_t r = channelOf(red), g = channelOf(green), b = channelOf(blue);
  if (!state.palette) {
    const auto byte = [](int32_t c) { return uint32_t(std::clamp(c, 0, 255)); };
    // Red is the lowest byte: 1.0, 0.5, 0.0 becomes 255, 127, 0 and packs to 0x007FFF.
    return int32_t((byte(b) << 16) | (byte(g) << 8) | byte(r));
  }
  // The engine's palette holds the true colours (the palette shown may be
  // part way through a fade).
  uint8_t entries[kPaletteEntries * 4];
  if (!KvIsEngineOpen() || !KvGetPaletteEntries(0, kPaletteEntries, entries)) return -1;
  int32_t first, last;
  settableRange(first, last);
  int32_t best = -1;
  // 0x30000 is 196608, just above 3 x 255 x 255 = 195075, the largest distance between two colours
  // in range. Any matchable entry therefore beats it for such a colour, while a colour far out of
  // range may match nothing and give -1.
  int64_t bestDistance = 0x30000;
  for (int32_t i = first; i <= last; i++) {
    int32_t matchable = 0;
    // An entry is skipped when the device marks it as not matchable, and also when the question
    // itself fails.
    if (!KvControlDevice(kKvControlGetMatchable, i, reinterpret_cast<intptr_t>(&matchable), 4) ||
        !matchable)
      continue;
    const int64_t dr = r - entries[i * 4], dg = g - entries[i * 4 + 1], db = b - entries[i * 4 + 2];
    const int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when two entries are equally near.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool getDisplayPalette(uint8_t* out) {
  SurfaceColour colours[kPaletteEntries];
  if (!state.palette || !out ||
      paletteGetEntries(state.palette, 0, kPaletteEntries, colours) != kSurfaceOk)
    return false;
  // Writes 1024 bytes, 256 entries of red, green, blue and flags, so the caller's buffer must hold
  // that many.
  std::memcpy(out, colours, sizeof colours);
  return true;
}

void reapplyPalette() {
  if (state.front.surface && state.palette) surfaceSetPalette(state.front.surface, state.palette);
}

// ---------------------------------------------------------------------------
// Surfaces and rasters
// ---------------------------------------------------------------------------

DisplaySurface* createOffscreenSurface(int32_t width, int32_t height, bool videoMemoryAllowed) {
  if (!state.open) return nullptr;
  Surface* s = surfaceCreate(width, height, videoMemoryAllowed);
  if (!s) return nullptr;
  auto* d = new DisplaySurface{};
  d->surface = s;
  SurfaceInfo info;
  // The caps tell what was actually granted, and restoreAllSurfaces and memoryMoves go by them. If
  // the query fails they stay 0, which counts as system memory.
  if (surfaceGetInfo(s, info) == kSurfaceOk) d->caps = info.caps;
  state.offscreen.push_back(d);
  return d;
}

KvRaster* wrapSurfaceAsRaster(int32_t width, int32_t height, DisplaySurface* surface) {
  SurfaceInfo info;
  // The raster may be smaller than its surface but not larger, since the engine would then draw
  // past the end of the rows.
  if (!KvIsEngineOpen() || !liveSurface(surface) ||
      surfaceGetInfo(surface->surface, info) != kSurfaceOk || width <= 0 || height <= 0 ||
      width > info.width || height > info.height)
    return nullptr;
  // The key runs from 0 to 0, so keyed blits from this surface leave out pixels of index 0.
  surfaceSetColourKey(surface->surface, 0, 0);
  // The raster starts without pixels. lockSurfaceRaster fills in the address for as long as the
  // lock lasts.
  KvRaster* raster = KvCreateRasterOnMemory(width, height, info.pitch, nullptr);
  if (!raster) return nullptr;
  auto* record = new SurfaceRecord{};
  record->surface = surface;
  record->raster = raster;
  KvSetRasterUserData(raster, record);
  state.records.push_back(record);
  // Several rasters may lie over one surface. It stays alive until freeRasterSurface has taken
  // back the last of these references.
  surface->references++;
  return raster;
}

KvRaster* createSurfaceRaster(int32_t width, int32_t height) {
  DisplaySurface* s = createOffscreenSurface(width, height, false);
  if (!s) return nullptr;
  KvRaster* raster = wrapSurfaceAsRaster(width, height, s);
  if (!raster) dropIfUnused(s);
  return raster;
}

SurfaceRecord* getSurfaceRecord(const KvRaster* raster) { return recordOf(raster); }

DisplaySurface* getRasterSurface(const KvRaster* raster, int32_t* x, int32_t* y) {
  SurfaceRecord* r = recordOf(raster);
  // The two offsets are left untouched when null is returned, so callers should not read them
  // then.
  if (!r || !r->surface || !r->surface->surface) return nullptr;
  if (x) *x = r->x;
  if (y) *y = r->y;
  return r->surface;
}

uint8_t* lockSurfaceRaster(KvRaster* raster) {
  SurfaceRecord* r = recordOf(raster);
  if (!r) return nullptr;
  // Nested locks share the pixels of the first, and the surface stays locked until as many unlocks
  // have followed.
  if (r->lockCount > 0) {
    r->lockCount++;
    return r->pixels;
  }
  DisplaySurface* s = r->surface;
  SurfaceInfo info;
  // The size is checked again at the time of the lock, because a primary restored after the window
  // was resized may now be smaller than the raster.
  bool fits = s && s->surface && surfaceGetInfo(s->surface, info) == kSurfaceOk &&
              KvGetRasterWidth(raster) <= info.width && KvGetRasterHeight(raster) <= info.height;
  // The platform surface is locked once, by the first raster to need it. Further rasters over the
  // same surface use the stored pixels and pitch and only raise the count.
  if (fits && s->locks == 0) {
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    fits = surfaceLock(s->surface, pixels, pitch) == kSurfaceOk;
    if (fits) {
      s->pixels = pixels;
      s->pitch = pitch;
    }
  }
  if (!fits) {
    // Nothing may draw through the pixels of an earlier lock.
    KvSetRasterMemory(raster, KvGetRasterStride(raster), nullptr);
    return nullptr;
  }
  s->locks++;
  r->lockCount = 1;
  // One byte per pixel, so the offset is x plus whole rows: x 16, y 2 and a pitch of 640 give
  // 1296.
  r->byteOffset = r->x + r->y * s->pitch;
  r->pixels = s->pixels + r->byteOffset;
  KvSetRasterMemory(raster, s->pitch, r->pixels);
  return r->pixels;
}

KvRaster* unlockSurfaceRaster(KvRaster* raster, uint8_t*) {
  SurfaceRecord* r = recordOf(raster);
  if (!r || r->lockCount == 0) return nullptr;
  if (--r->lockCount > 0) return raster;
  r->pixels = nullptr;
  DisplaySurface* s = r->surface;
  // The platform's lock is given back when the last raster on the surface lets go, not when this
  // raster does.
  if (s && s->locks > 0 && --s->locks == 0) {
    if (s->surface) surfaceUnlock(s->surface);
    s->pixels = nullptr;
  }
  // The primary, its back buffer and video memory may have another address at the next lock, so
  // the raster must not keep this one. Rasters in system memory keep their pointer after the
  // unlock.
  if (!s || memoryMoves(s)) KvSetRasterMemory(raster, KvGetRasterStride(raster), nullptr);
  return raster;
}

// Separates the raster from its surface but leaves the raster itself alive, without pixels. Locks
// still open are undone first, so that the surface's own lock count comes out right for the other
// rasters on it.
void freeRasterSurface(KvRaster* raster) {
  SurfaceRecord* r = recordOf(raster);
  if (!r) return;
  while (r->lockCount > 0) unlockSurfaceRaster(raster, nullptr);
  DisplaySurface* s = r->surface;
  // With the owner cleared, the back buffer is free for the next camera of the right size.
  if (s == state.backBuffer && s) state.backBufferOwner = nullptr;
  if (s) {
    s->references--;
    dropIfUnused(s);
  }
  // The record leaves the list after dropIfUnused, whose path through forgetLocksOn still walks
  // that list.
  state.records.erase(std::find(state.records.begin(), state.records.end(), r));
  delete r;
  KvSetRasterUserData(raster, nullptr);
  KvSetRasterMemory(raster, KvGetRasterStride(raster), nullptr);
}

void destroySurfaceRaster(KvRaster* raster) {
  if (!raster) return;
  // Must come first, as it reads the raster's user word and writes to the raster.
  freeRasterSurface(raster);
  KvDestroyRaster(raster);
}

namespace {

// Locks a raster of either kind: over a surface, or with pixels of its own.
uint8_t* lockAny(KvRaster* raster) {
  return recordOf(raster) ? lockSurfaceRaster(raster) : KvLockRasterPixels(raster);
}

void unlockAny(KvRaster* raster, uint8_t* pixels) {
  if (recordOf(raster))
    unlockSurfaceRaster(raster, pixels);
  else
    KvUnlockRasterPixels(raster, pixels);
}

}  // namespace

KvRaster* duplicateRaster(KvRaster* raster) {
  const int32_t width = KvGetRasterWidth(raster), height = KvGetRasterHeight(raster);
  if (!raster || width <= 0 || height <= 0 || KvGetRasterDepth(raster) != 8) return nullptr;
  KvRaster* copy = createSurfaceRaster(width, height);
  if (!copy) return nullptr;
  uint8_t* from = lockAny(raster);
  // The copy is not locked unless the source lock succeeded, so a non-null address here means that
  // both are held.
  uint8_t* to = from ? lockSurfaceRaster(copy) : nullptr;
  if (to) {
    // The strides are read after both locks, because locking sets a surface raster's stride to the
    // pitch of its surface.
    const int32_t fromStride = KvGetRasterStride(raster), toStride = KvGetRasterStride(copy);
    for (int32_t y = 0; y < height; y++)
      std::memcpy(to + int64_t(y) * toStride, from + int64_t(y) * fromStride, size_t(width));
    unlockSurfaceRaster(copy, to);
  }
  // Runs whether or not the copy could be locked, so a failure does not leave the source locked.
  if (from) unlockAny(raster, from);
  if (!to) {
    destroySurfaceRaster(copy);
    return nullptr;
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

KvCamera* createSurfaceCamera(int32_t width, int32_t height, KvRaster*) {
  if (!state.open) return nullptr;
  DisplaySurface* surface = nullptr;
  bool owns = false;
  SurfaceInfo info;
  DisplaySurface* back = state.backBuffer;
  // A camera may draw straight into the back buffer only in full screen, at exactly its size and
  // while no other camera owns it.
  if (state.currentMode > 0 && back && back->surface && !state.backBufferOwner &&
      surfaceGetInfo(back->surface, info) == kSurfaceOk && info.width == width &&
      info.height == height) {
    const bool flipChain = back == &state.back;
    // With video memory cameras switched on, the camera becomes the owner of the back buffer.
    // Otherwise a Mode X camera uses it without owning it, so further cameras can share it.
    if (state.videoMemoryCameras && flipChain) {
      surface = back;
      owns = true;
    } else if (modeIsModeX()) {
      surface = back;
    }
  }
  // The usual case: a surface in system memory, which showCamera later copies to the back buffer.
  if (!surface) surface = createOffscreenSurface(width, height, false);
  if (!surface) return nullptr;
  KvRaster* raster = wrapSurfaceAsRaster(width, height, surface);
  if (!raster) {
    // Deletes the surface made above; a frame surface is left alone by dropIfUnused.
    dropIfUnused(surface);
    return nullptr;
  }
  KvCamera* camera = KvCreateCamera(width, height, raster);
  if (!camera) {
    destroySurfaceRaster(raster);
    return nullptr;
  }
  auto* record = new CameraRecord{width, height, false};
  state.cameras.push_back(record);
  KvSetCameraUserData(camera, record);
  // Set at the very end, so a creation that failed half way does not leave the back buffer marked
  // as taken.
  if (owns) state.backBufferOwner = camera;
  return camera;
}

void destroySurfaceCamera(KvCamera* camera) {
  if (!camera) return;
  if (CameraRecord* record = cameraRecordOf(camera)) {
    state.cameras.erase(std::find(state.cameras.begin(), state.cameras.end(), record));
    delete record;
    KvSetCameraUserData(camera, nullptr);
  }
  if (state.backBufferOwner == camera) state.backBufferOwner = nullptr;
  KvRaster* raster = KvGetCameraRaster(camera);
  // Has to be asked before freeRasterSurface, which clears the user word by which the raster is
  // recognised.
  const bool ours = recordOf(raster) != nullptr;
  freeRasterSurface(raster);
  KvDestroyCamera(camera);
  // The camera's raster lies on caller memory, so the camera leaves it.
  if (ours) KvDestroyRaster(raster);
}

DisplaySurface* getCameraSurface(const KvCamera* camera) {
  return camera ? getRasterSurface(KvGetCameraRaster(camera), nullptr, nullptr) : nullptr;
}

void setCameraSurfaceRect(KvCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!camera) return;
  KvRaster* raster = KvGetCameraRaster(camera);
  SurfaceRecord* r = recordOf(raster);
  SurfaceInfo info;
  if (r && r->surface && r->surface->surface &&
      surfaceGetInfo(r->surface->surface, info) == kSurfaceOk) {
    // Kept inside the raster, as the engine keeps the viewport.
    r->x = std::clamp(x, 0, KvGetRasterWidth(raster));
    r->y = std::clamp(y, 0, KvGetRasterHeight(raster));
    // While locked, the pitch of that lock is the one the pixels follow; otherwise the surface's
    // reported pitch serves until lockSurfaceRaster works the offset out again.
    const int32_t pitch = r->lockCount > 0 ? r->surface->pitch : info.pitch;
    r->byteOffset = r->x + r->y * pitch;
    // A raster already locked has to be moved at once, as the engine is drawing through its
    // address. An unlocked one picks up the new offset at its next lock.
    if (r->lockCount > 0) {
      r->pixels = r->surface->pixels + r->byteOffset;
      KvSetRasterMemory(raster, pitch, r->pixels);
    }
  }
  KvSetCameraViewport(camera, x, y, width, height);
}

int32_t beginCameraUpdate(KvCamera* camera, Screen* window) {
  CameraRecord* record = cameraRecordOf(camera);
  // A second begin without an end is refused, which keeps locks and unlocks in pairs.
  if (!record || record->updating) return 0;
  // The lock comes before the engine's begin, which needs the pixels in place. If it fails, the
  // update has not started and must not be ended.
  if (!lockSurfaceRaster(KvGetCameraRaster(camera))) return 0;
  record->updating = true;
  KvBeginCameraUpdate(camera, reinterpret_cast<uintptr_t>(window));
  return 1;
}

int32_t endCameraUpdate(KvCamera* camera) {
  CameraRecord* record = cameraRecordOf(camera);
  if (!record || !record->updating) return 0;
  record->updating = false;
  // The engine finishes its drawing (queued overlays) while the pixels are
  // still locked.
  KvEndCameraUpdate(camera);
  unlockSurfaceRaster(KvGetCameraRaster(camera), nullptr);
  return 1;
}

KvCamera* showCamera(KvCamera* camera, Screen* window) {
  CameraRecord* record = cameraRecordOf(camera);
  DisplaySurface* surface = getCameraSurface(camera);
  if (!record || !surface || !state.front.surface || !state.backBuffer) return nullptr;
  // A camera that drew straight into the back buffer needs no copy, just the flip.
  if (surface != state.backBuffer) {
    // The primary is the window's client area, so the presentation
    // rectangle needs no move to screen coordinates.
    SurfaceRect present;
    getPresentRect(window, &present);
    // The whole camera is stretched to the presentation rectangle: a 320 x 240 camera fills a 640
    // x 480 client area at twice its size.
    const SurfaceRect whole = {0, 0, record->width, record->height};
    if (!bltSurface(state.backBuffer, &present, surface, &whole, 0)) return nullptr;
  }
  // The result is not used, since flipScreen also returns 0 in a window and in Mode X, where the
  // picture was shown all the same.
  flipScreen();
  return camera;
}

// ---------------------------------------------------------------------------
// Blits, fills and flips
// ---------------------------------------------------------------------------

void getPresentRect(Screen*, SurfaceRect* out) {
  if (!out) return;
  *out = {0, 0, 0, 0};
  // In full screen the size comes from the mode list. In mode 0, or with no mode set, it is the
  // window's present client size, so it follows a resize.
  if (state.currentMode > 0 && size_t(state.currentMode) < state.modes.size()) {
    const DisplayMode& m = state.modes[size_t(state.currentMode)];
    *out = {0, 0, int32_t(m.width), int32_t(m.height)};
    return;
  }
  int32_t w = 0, h = 0;
  screenClientSize(w, h);
  *out = {0, 0, w, h};
}

int32_t fillSurface(DisplaySurface* surface, const SurfaceRect* rect, uint8_t colour) {
  // A surface that was released, or whose mode is gone, is turned down here, before the platform
  // sees its pointer.
  if (!liveSurface(surface)) return 0;
  return withRecovery([&] { return surfaceFill(surface->surface, rect, colour); });
}

int32_t bltSurface(DisplaySurface* destination, const SurfaceRect* destinationRect,
                   DisplaySurface* source, const SurfaceRect* sourceRect, uint32_t flags) {
  if (!liveSurface(destination) || !liveSurface(source)) return 0;
  // Restored surfaces come back black. When the source was among those lost, the second try
  // succeeds but copies black, and the caller still has to redraw it.
  return withRecovery([&] {
    return surfaceBlit(destination->surface, destinationRect, source->surface, sourceRect, flags);
  });
}

int32_t bltFastSurface(DisplaySurface* destination, int32_t x, int32_t y, DisplaySurface* source,
                       const SurfaceRect* sourceRect, uint32_t flags) {
  if (!liveSurface(destination) || !liveSurface(source)) return 0;
  return withRecovery([&] {
    return surfaceBlitFast(destination->surface, x, y, source->surface, sourceRect, flags);
  });
}

void restoreAllSurfaces() {
  // System memory surfaces are passed over, as a mode change does not lose them and their pixels
  // are still good. Results are ignored; a surface that stays lost shows up when withRecovery
  // repeats its call.
  for (DisplaySurface* s : state.offscreen)
    if (s->surface && (s->caps & kSurfaceVideoMemory)) surfaceRestore(s->surface);
  if (state.front.surface) surfaceRestore(state.front.surface);
  if (state.back.surface) surfaceRestore(state.back.surface);
}

// Returns 1 when pages were flipped outside Mode X. Zero therefore does not mean failure: it also
// stands for a Mode X flip and for a primary shown without a flip chain.
int32_t flipScreen() {
  if (!state.front.surface) return 0;
  if (state.backBuffer == &state.back && state.back.surface) {
    const int32_t flipped = withRecovery([] { return surfaceFlip(state.front.surface); });
    return flipped && !modeIsModeX() ? 1 : 0;
  }
  // Without a flip chain what is drawn on the primary is shown as it is.
  withRecovery([] {
    SurfaceResult r = surfaceFlip(state.front.surface);
    // Here this answer means that the picture was presented, so it counts as success. A lost
    // primary still passes through and is restored.
    return r == kSurfaceNotFlippable ? kSurfaceOk : r;
  });
  return 0;
}
