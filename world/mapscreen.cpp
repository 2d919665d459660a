// The map screen, the marker pass it shares with the radar, and the
// explored cells of a single-player game.
#include "world/mapscreen.h"

#include <cmath>

#include "shell/clock.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/video.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/players.h"
#include "world/standins.h"
#include "world/vectors.h"
#include "world/view.h"

// Draws the level map and its markers, and records which cells the local player has explored.
// openMapScreen loads the pictures and sets the map rectangle that the drawing helpers clip to;
// drawMapScreen then locks the viewport raster, covers unexplored cells, runs markerPass, adds the
// larger sprites and unlocks before blitting the legends. markerPass knows nothing of the map: it
// hands positions and colours to a callback, so another display can share it. Blinking follows
// whole units of gameClock, and a colour of -1 means that nothing is drawn.
MarkerColours markerColours = {};
// One query for each row of objectPools, in the same order. A null entry leaves the family's
// marker fields at zero.
MarkerFieldsQuery familyMarkerFields[kObjectPoolCount] = {};
MapScreen mapScreen = {};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMapSection = 50;  // + the level: the level's map
constexpr uint32_t kLargeMapSection = 100;
constexpr float kPaletteJump = 1.0f;
constexpr float kPaletteFadeIn = 3.0f;
constexpr int32_t kExploredRadius = 7;
// Activities in which a human is not marked: carried, in a building, gone.
constexpr uint32_t kUnmarkedHumanActivities[] = {4, 6, 13};
constexpr uint32_t kBlinkingHumanActivity = 11;
constexpr uint32_t kItemBeacon = 0x40000;
constexpr uint32_t kItemFuel = 0x1000, kItemShield = 0x200, kItemHealth = 0x400;
constexpr uint32_t kCollectableOnGround = 3, kCollectableTowed = 5;

// The sprites, row 0 first; '#' set.
constexpr const char* kSprites[5][11] = {
    {"###########", "###########", "###########", "###.....###", "###.....###", "###.....###",
     "###.....###", "###.....###", "###########", "###########", "###########"},
    {"....###....", "...#####...", "..#######..", "....###....", "..#######..", "..#######..",
     "....###....", "..#######..", "..#######..", "....###....", "..#######.."},
    {".....#.....", ".....#.....", "....###....", "....###....", "...#####...", "...#####...",
     "...#####...", "#..#####..#", "##.#####.##", "###########", "....###...."},
    {"...........", ".....#.....", "....###....", "....###....", "...#####...", "...#####...",
     "..#######..", "..##...##..", "...#...#...", "...........", "..........."},
    {"...#####...", "..#.....#..", ".#.......#.", "#.........#", "#.........#", "#.........#",
     "#.........#", "#.........#", ".#.......#.", "..#.....#..", "...#####..."},
};

bool spriteSet(int32_t sprite, int32_t column, int32_t row) {
  if (sprite < 0 || sprite > kSpritePlayerRing) return false;
  // Cells outside the 11 by 11 picture count as clear, so drawMapSprite can scan a box larger than
  // the sprite.
  if (column < 0 || column > 10 || row < 0 || row > 10) return false;
  return kSprites[sprite][row][column] == '#';
}

int32_t clockWhole() {
  const double c = gameClock;
  // Converting a double that doesn't fit int32_t is undefined, so a clock that is huge or not a
  // number counts as 0.
  return std::isfinite(c) && std::fabs(c) < 2e9 ? int32_t(c) : 0;
}

bool smallScreen() { return viewHeight < 400; }

// A team colour, -1 for a team outside 0..7 (a peer's byte can hold any).
int32_t teamColour(uint32_t team) { return team < kTeamColours ? markerColours.team[team] : -1; }

const GameObject* localRecord() { return localPlayer(); }

// A player another is hidden from: in a secret area the local player is
// not in.
bool hiddenFromLocal(const GameObject* object) {
  const GameObject* local = localRecord();
  // Without a local player in the world nobody is hidden, and the local player is not hidden from
  // itself.
  if (!local || !local->frame || object == local) return false;
  const KvV3d at = objectPosition(object), viewer = objectPosition(local);
  return isHiddenInSecretArea(&at, &viewer) != 0;
}

bool localCarriesHumans() {
  const PlayerObject* p = localPlayerWithStatus();
  return p && p->status->carriedCount[kCarriedHumans] > 0;
}

int32_t poolIndexOf(const GameObject* object) {
  ObjectPool* pool = poolOfType(object->typeCode);
  if (!pool || !pool->records || pool->stride == 0) return 0;
  // Recovers the index from the byte distance to the pool's start: 600 bytes in with a stride of
  // 200 is record 3.
  const auto offset =
      reinterpret_cast<const char*>(object) - reinterpret_cast<char*>(pool->records);
  return offset >= 0 ? int32_t(size_t(offset) / pool->stride) : 0;
}

// A tribe's beacon: a circle that grows and starts again every 8 units.
void beaconRing(const GameObject* object, MarkerPlot plot, void* context) {
  const float radius = markerFieldsOf(object).beaconRadius;
  // A negative radius from the level file has no root: no ring.
  if (!(radius >= 0.0f) || !std::isfinite(radius)) return;
  // Runs 0 to 7 with the clock: 10 gives phase 2. Records 0 to 255 pulse together, and record 256
  // is one step ahead.
  const int32_t phase = (poolIndexOf(object) / 256 + clockWhole()) & 7;
  // beaconRadius is used as a squared distance: 49 gives a ring of 7 at phase 7, 3 at phase 3 and
  // a single point at phase 0.
  const double r = std::sqrt(double(radius)) * phase / 7.0;
  const KvV3d c = objectPosition(object);
  for (int32_t k = 0; k < 36; k++) {
    const double a = k * 10.0 * kPi / 180.0;
    plot(object, float(c.x + r * std::cos(a)), float(c.z + r * std::sin(a)), markerColours.team[1],
         context);
  }
}

int32_t collectableColour(const GameObject* object, MarkerPlot plot, void* context) {
  const uint32_t state = object->state, kind = object->kind;
  // The ring is plotted here as a side effect, also for a towed beacon, which then gets no marker
  // of its own because the next test returns -1. A null plot asks for the colour alone.
  if (kind == kItemBeacon && (state == kCollectableOnGround || state == kCollectableTowed) && plot)
    beaconRing(object, plot, context);
  if (state != kCollectableOnGround) return -1;
  // These three kinds change colour with every whole clock unit; the other kinds keep a steady
  // one.
  if ((kind == kItemFuel || kind == kItemShield || kind == kItemHealth) && (clockWhole() & 1))
    return markerColours.team[2];
  return markerColours.team[4];
}

struct PassWork {
  MarkerPlot plot;
  void* context;
};

int32_t markObject(GameObject* object, void* data) {
  const auto* work = static_cast<PassWork*>(data);
  if (!object->frame) return 1;
  // May already have plotted a beacon's ring, even when it returns -1 and no marker follows.
  const int32_t colour = markerColour(object, work->plot, work->context);
  if (colour >= 0) {
    const KvV3d at = objectPosition(object);
    work->plot(object, at.x, at.z, colour, work->context);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The map's drawing
// ---------------------------------------------------------------------------

struct MapPixels {
  uint8_t* pixels;
  int32_t stride;
  int32_t width, height;  // of the raster
};
// State of the current lock, shared by the helpers below. Null pixels mean that the raster isn't
// locked, and drawMapSprite relies on that to tell whether its caller holds the lock.
MapPixels drawing = {nullptr, 0, 0, 0};

bool lockMap() {
  if (!viewportRaster) return false;
  drawing.pixels = lockRaster(viewportRaster);
  drawing.stride = KvGetRasterStride(viewportRaster);
  drawing.width = KvGetRasterWidth(viewportRaster);
  drawing.height = KvGetRasterHeight(viewportRaster);
  // On failure pixels stays null, so setMapPixel ignores writes and unlockMap does nothing.
  return drawing.pixels != nullptr;
}

void unlockMap() {
  if (drawing.pixels) unlockRaster(viewportRaster, drawing.pixels);
  drawing.pixels = nullptr;
}

void setMapPixel(int32_t x, int32_t y, int32_t colour) {
  const MapScreen& m = mapScreen;
  if (!drawing.pixels || colour < 0) return;
  if (x < m.x || y < m.y || x >= m.x + m.width || y >= m.y + m.height) return;
  // The map rectangle comes from fixed sizes, not from the raster, so the raster's own bounds need
  // a second test before the write.
  if (x < 0 || y < 0 || x >= drawing.width || y >= drawing.height) return;
  // The row is widened to 64 bits before it is multiplied by the stride, so the offset can't
  // overflow 32 bits.
  drawing.pixels[int64_t(y) * drawing.stride + x] = uint8_t(colour);
}

// The map's pixel of a world position; false when it lies off the map (or
// is no number).
bool mapPoint(double x, double z, int32_t* px, int32_t* pz) {
  const MapScreen& m = mapScreen;
  // 64 world units span the map: with a width of 424, x = 32 gives column 212. Rounding down turns
  // -0.1 into a negative pixel, which is rejected; a plain cast would put it in column 0.
  const double u = std::floor(m.width * x / 64.0), v = std::floor(m.height * z / 64.0);
  // Written as a negated range test because comparisons with NaN are false, so NaN is refused as
  // well.
  if (!(u >= 0.0 && u < m.width && v >= 0.0 && v < m.height)) return false;
  *px = m.x + int32_t(u);
  *pz = m.y + int32_t(v);
  return true;
}

bool cellExplored(double x, double z) {
  if (!std::isfinite(x) || !std::isfinite(z)) return false;
  // The mask wraps positions beyond the edge onto the grid, -1 becoming the last cell. This works
  // only while kWorldSize is a power of two.
  const int32_t c = int32_t(std::floor(x)) & (kWorldSize - 1);
  const int32_t r = int32_t(std::floor(z)) & (kWorldSize - 1);
  return (worldGrid[r][c].flags & kCellExplored) != 0;
}

void plotMapMarker(const GameObject* object, float x, float z, int32_t colour, void*) {
  // Tests the object's own cell, not the plotted point, so a beacon's ring appears or vanishes as
  // a whole. The exit point comes with a null object and is shown even in unexplored ground.
  if (object && !inNetworkGame()) {
    const KvV3d at = objectPosition(object);
    if (!cellExplored(at.x, at.z)) return;
  }
  int32_t px = 0, pz = 0;
  if (mapPoint(x, z, &px, &pz)) setMapPixel(px, pz, colour);
}

// The parts of the map rectangle over cells not explored yet, in colour 0.
void hideUnexplored() {
  const MapScreen& m = mapScreen;
  for (int32_t r = 0; r < kWorldSize; r++) {
    const int32_t y0 = m.height * r / 64, y1 = m.height * (r + 1) / 64;
    for (int32_t c = 0; c < kWorldSize; c++) {
      if (worldGrid[r][c].flags & kCellExplored) continue;
      const int32_t x0 = m.width * c / 64, x1 = m.width * (c + 1) / 64;
      for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++) setMapPixel(m.x + x, m.y + y, 0);
    }
  }
}

void blitPicture(KvRaster* picture, int32_t x, int32_t y, bool keyed, int32_t maxWidth = -1,
                 int32_t maxHeight = -1) {
  if (!picture || !viewportRaster) return;
  int32_t w = KvGetRasterWidth(picture), h = KvGetRasterHeight(picture);
  // A negative limit means no limit. A picture that is too large loses its right and bottom parts.
  if (maxWidth >= 0 && w > maxWidth) w = maxWidth;
  if (maxHeight >= 0 && h > maxHeight) h = maxHeight;
  if (!beginBlit(8, picture, viewportRaster, nullptr, nullptr, 0)) return;
  if (keyed)
    blitRectKeyed(0, 0, x, y, w, h);
  else
    blitRect(0, 0, x, y, w, h);
  endBlit();
}

void destroyPicture(KvRaster*& picture) {
  if (picture) destroyRaster(picture);
  // The parameter is a reference, so the owner's pointer is cleared and the picture can't be
  // destroyed twice.
  picture = nullptr;
}

void freeMapPictures() {
  destroyPicture(mapScreen.map);
  for (KvRaster*& legend : mapScreen.legends) destroyPicture(legend);
}

// The palette at black at once, then the engine's (the level's) faded in.
void jumpToBlack() {
  fadePaletteToColour(kPaletteJump, 0.0f, 0.0f, 0.0f);
  stepPaletteFade(kPaletteJump);
}

void fadeInEnginePalette() {
  uint8_t palette[kPaletteBytes];
  if (KvIsEngineOpen() && KvGetPaletteEntries(0, 256, palette))
    fadePaletteTo(kPaletteFadeIn, palette, 0);
}

void drawPlayers() {
  const GameObject* local = localRecord();
  for (int32_t i = 0; i < playerCount && i < int32_t(kPlayerRecords); i++) {
    const GameObject* o = playerRecord(i);
    if (!o || !o->frame || o->state == kPlayerOut || o->state == kPlayerDestroyed) continue;
    if (o != local && hiddenFromLocal(o)) continue;
    int32_t colour;
    if (inNetworkGame()) {
      colour = teamColour(asPlayer(o)->team);
    } else {
      // A triangle wave: clock 0 gives entry 32, clock 32 gives 0 and clock 63 gives 31. The
      // marker thus swings between the ramp's blue and red ends, and the ramp needs at least 33
      // entries.
      const int32_t k = std::abs(32 - (clockWhole() & 63));
      colour = mapScreen.ramp[k];
    }
    if (colour < 0) continue;
    // In these two states the sprite turns with the player and has no ring; in the others the
    // fixed ring is drawn around it.
    if (o->state == kPlayerMorphToGround || o->state == kPlayerAir)
      drawMapSprite(o->frame, kSpritePlayerMoving, kSpriteNone, colour);
    else
      drawMapSprite(o->frame, kSpritePlayer, kSpritePlayerRing, colour);
  }
}

}  // namespace

void chooseMarkerColours() {
  for (int32_t c = 0; c < kTeamColours; c++) {
    const int32_t index = nearestDeviceColour(kPaintColours[c]);
    markerColours.team[c] = index >= 0 ? index : 0;
  }
  // Copied from gameColours, so those must be chosen first; chooseGameColours calls this once its
  // own loop is done.
  markerColours.factoryship = gameColours[kGameAmber];
  markerColours.blink = gameColours[kGameWhite];
  markerColours.background = gameColours[kGameBlack];
}

MarkerFields markerFieldsOf(const GameObject* object) {
  MarkerFields f{};
  if (!object) return f;
  for (uint32_t row = 0; row < kObjectPoolCount; row++) {
    if (!(objectPools[row].typeMask & object->typeCode)) continue;
    // A query that fails may have filled some fields already, so they are reset to zero. Only the
    // first pool whose mask matches the type is asked.
    if (familyMarkerFields[row] && !familyMarkerFields[row](object, &f)) f = MarkerFields{};
    break;
  }
  return f;
}

int32_t markerColour(const GameObject* object, MarkerPlot plot, void* context) {
  if (!object) return -1;
  switch (object->typeCode) {
    case kTypePlayer:
      // The local player gets no marker from this pass; drawPlayers draws it on the map as a
      // sprite.
      if (object == localRecord() || hiddenFromLocal(object)) return -1;
      return teamColour(asPlayer(object)->team);
    case kTypeBirds:
    case kTypeSoldier:
      return markerColours.team[7];
    case kTypeHuman:
      for (uint32_t a : kUnmarkedHumanActivities)
        if (object->activity == a) return -1;
      if (object->activity == kBlinkingHumanActivity && (clockWhole() & 1))
        return markerColours.blink;
      return markerColours.team[0];
    case kTypeSpider:
    case kTypeLizard:
    case kTypeMammoth:
    case kTypeYeti:
    case kTypeScorpion:
    case kTypeTriceratops:
      return markerColours.team[1];
    case kTypeBoss:
    case kTypeFactoryship:
      return markerColours.factoryship;
    case kTypeVehicle:
      // Testing bit 1 of the clock holds each colour for two whole units, while the tests of bit 0
      // switch at every unit.
      if (markerFieldsOf(object).carriedHumans > 0 && (clockWhole() & 2))
        return markerColours.team[0];
      return markerColours.team[3];
    case kTypeCollectable:
      return collectableColour(object, plot, context);
    default:
      return -1;
  }
}

int32_t hoopMarkerColour() {
  if (hoopCount <= 0 || !hoopList[0]) return -1;
  // Clock 0 and 1 give 0, 2 and 3 give 1, then it starts again, so the colour alternates every two
  // units.
  const int32_t pair = (clockWhole() / 2) & 1;
  switch (hoopList[0]->state) {
    case 1:
      return markerColours.team[pair ? 3 : 1];
    case 4:
      return markerColours.team[3];
    case 5:
      // State 5 blinks with a different colour when the local player carries humans in a
      // single-player game.
      if (!inNetworkGame() && localCarriesHumans()) return markerColours.team[pair ? 3 : 1];
      return markerColours.team[pair ? 2 : 1];
    default:
      return markerColours.blink;
  }
}

void markerPass(MarkerPlot plot, uint32_t mask, void* context) {
  if (!plot) return;
  PassWork work{plot, context};
  // The families with a place of their own in the order; the third group below takes all the
  // remaining ones.
  constexpr uint32_t kNamed = kTypeBuilding | kTypeCollectable | kTypeSoldier | kTypeBirds |
                              kTypeBoss | kTypeFactoryship | kTypeVehicle | kTypeHuman |
                              kTypePlayer;
  // Groups are plotted in this order, and on the map a later marker overwrites an earlier one on
  // the same pixel. Buildings are visited, but markerColour has no case for them and returns -1.
  for (uint32_t group : {uint32_t(kTypeBuilding), uint32_t(kTypeCollectable),
                         uint32_t(kTypeEveryFamily & ~kNamed), uint32_t(kTypeSoldier),
                         uint32_t(kTypeBirds), uint32_t(kTypeBoss), uint32_t(kTypeFactoryship)})
    if (mask & group) forEachObject(mask & group, markObject, &work);
  // The exit point: the last hoop, in the colour the first one's state gives.
  if (hoopCount > 0 && hoopList[hoopCount - 1] && hoopList[hoopCount - 1]->frame) {
    const int32_t colour = hoopMarkerColour();
    const KvV3d at = objectPosition(hoopList[hoopCount - 1]);
    if (colour >= 0) plot(nullptr, at.x, at.z, colour, context);
  }
  // Vehicles, humans and players come last, so the exit point doesn't cover them.
  for (uint32_t group : {uint32_t(kTypeVehicle), uint32_t(kTypeHuman), uint32_t(kTypePlayer)})
    if (mask & group) forEachObject(group, markObject, &work);
}

void revealExploredCells() {
  if (inNetworkGame()) return;
  const GameObject* local = localRecord();
  if (!local || !local->frame) return;
  const KvV3d at = objectPosition(local);
  // Keeps the casts below within int32_t; a NaN position fails the test too.
  if (!(std::fabs(at.x) < 1e6f && std::fabs(at.z) < 1e6f)) return;
  const int32_t x = int32_t(at.x), z = int32_t(at.z);
  for (int32_t r = 0; r <= 2 * kExploredRadius; r++)
    for (int32_t c = 0; c <= 2 * kExploredRadius; c++) {
      const int32_t dc = c - kExploredRadius, dr = r - kExploredRadius;
      // The limit is exclusive: an offset of (7, 0) gives 49 and is skipped, while (6, 3) gives 45
      // and is revealed.
      if (dc * dc + dr * dr >= kExploredRadius * kExploredRadius) continue;
      // Cells past the edge wrap to the other side, matching the lookup in cellExplored. The flag
      // is only added here, so explored ground stays explored.
      worldGrid[(z + dr) & (kWorldSize - 1)][(x + dc) & (kWorldSize - 1)].flags |= kCellExplored;
    }
}

void openMapScreen() {
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  getVirtualScreenRect(&vx, &vy, &vw, &vh);
  // Releases pictures from an earlier opening before their pointers are replaced.
  freeMapPictures();
  const bool small = smallScreen();
  MapScreen& m = mapScreen;
  // The large layout doubles each of the small one's numbers. They start from the virtual screen's
  // corner, so the map stays in place when that corner isn't at zero.
  m.x = vx + (small ? 15 : 30);
  m.y = vy + (small ? 12 : 24);
  m.width = small ? 212 : 424;
  m.height = small ? 175 : 350;

  // The language's map file: its palette, the title and the four legends.
  jumpToBlack();
  openDataFile(buildLocalisedPath(nullptr, kMapFile));
  uint8_t palette[kPaletteBytes];
  // dataStream is tested before each read, so a missing language file leaves the title and legends
  // null, which blitPicture skips.
  if (dataStream && readPaletteChunk(dataStream, palette))
    fadePaletteTo(kPaletteFadeIn, palette, 0);
  else
    fadeInEnginePalette();  // the map in the level's colours
  for (int32_t k = 0; k < kMapRampEntries; k++) {
    // Goes from red at entry 0 through half red and half blue at 16 to blue at 32.
    const float rgb[3] = {float(1.0 - k / 32.0), 0.0f, float(k / 32.0)};
    const int32_t index = nearestDeviceColour(rgb);
    m.ramp[k] = index >= 0 ? index : 0;
  }
  const uint32_t section = small ? kMapSection : kLargeMapSection;
  KvRaster* title = nullptr;
  if (dataStream && enterDataSection(section)) title = readImageChunk(dataStream);
  for (KvRaster*& legend : m.legends)
    if (dataStream && enterDataSection(section + 1)) legend = readImageChunk(dataStream);
  clearScreen(markerColours.background);
  for (int32_t shown = 0; shown < 2; shown++) {
    blitPicture(title, vx, vy, false);
    if (viewportCamera) KvInvalidateCamera(viewportCamera);
    presentViewport();
  }
  destroyPicture(title);
  // Closed before the level's map is opened below, because both files are read through the same
  // dataStream.
  closeDataFile();

  // The level's map, from the working directory's map file.
  const int32_t level = currentLevel >= 0 ? currentLevel : 0;
  // Level 4 is section 54 for a small screen and 104 for a large one. With 19 levels the small
  // maps end at 68, well short of 100.
  if (openDataFile(kMapFile) && enterDataSection(section + uint32_t(level)))
    m.map = readImageChunk(dataStream);
  closeDataFile();
  drawMapScreen();
}

void freeMapScreen() { freeMapPictures(); }

void closeMapScreen() {
  // The pictures can go before the palette turns black, since they were already copied to the
  // screen.
  freeMapPictures();
  jumpToBlack();
  fadeInEnginePalette();
}

void drawMapScreen() {
  MapScreen& m = mapScreen;
  // Later steps draw over earlier ones: the map, the cover of unexplored cells, markers, sprites,
  // legends and the HUD. If the raster can't be locked, the steps that write pixels are skipped
  // but the legends and HUD are still drawn.
  blitPicture(m.map, m.x, m.y, false, m.width, m.height);
  if (lockMap()) {
    // Has to come before the markers, or colour 0 would wipe out those near unexplored cells.
    if (!inNetworkGame()) hideUnexplored();
    markerPass(plotMapMarker, kMarkedTypes, nullptr);
    // Sprites don't go through the explored test in plotMapMarker, so an active factoryship shows
    // on unexplored ground too.
    forEachRecord(objectPools[kPoolFactoryship], [](GameObject* ship) {
      if (ship->activity != 0 && ship->frame)
        drawMapSprite(ship->frame, kSpriteFactoryship, kSpriteNone, markerColours.factoryship);
    });
    if (hoopCount > 0 && hoopList[hoopCount - 1] && hoopList[hoopCount - 1]->frame)
      drawMapSprite(hoopList[hoopCount - 1]->frame, kSpriteNone, kSpriteExit, hoopMarkerColour());
    drawPlayers();
    // Released before the legends, which blitPicture copies into the same raster.
    unlockMap();
  }
  const bool small = smallScreen();
  // Positions for the small and the large layout, relative to the virtual screen, one for each
  // corner of the map.
  static const int32_t kLegends[2][4][2] = {{{14, 12}, {222, 12}, {14, 177}, {222, 177}},
                                            {{28, 24}, {443, 24}, {28, 354}, {443, 354}}};
  int32_t vx = 0, vy = 0;
  getVirtualScreenRect(&vx, &vy, nullptr, nullptr);
  for (int32_t i = 0; i < 4; i++)
    blitPicture(m.legends[i], vx + kLegends[small ? 0 : 1][i][0],
                vy + kLegends[small ? 0 : 1][i][1], true);
  if (viewportCamera) KvInvalidateCamera(viewportCamera);
  drawHud(0);
  presentViewport();
}

void drawMapSprite(const KvMatrix* frame, int32_t turning, int32_t fixed, int32_t colour) {
  if (!frame || colour < 0) return;
  // Under drawMapScreen the raster is already locked, so that lock is used and left open; called
  // alone, the function takes and releases its own.
  const bool locked = drawing.pixels != nullptr;
  if (!locked && !lockMap()) return;
  const KvV3d at = frameRow(frame, 3);
  int32_t cx = 0, cy = 0;
  if (mapPoint(at.x, at.z, &cx, &cy)) {
    // One sprite cell covers s pixels each way: 1 at a height of 200 and 2 at 400.
    const double s = viewHeight * 0.005;
    // The look direction across the map; with none the sprite faces +z.
    const KvV3d look = frameRow(frame, 2);
    double hx = look.x, hz = look.z;
    double length = std::sqrt(hx * hx + hz * hz);
    if (!(length > 0.0) || !std::isfinite(length)) {
      hx = 0.0;
      hz = 1.0;
      length = 1.0;
    }
    // The heading isn't normalised, so dividing by s * length both makes it a unit vector and
    // scales pixels to sprite cells.
    const double sl = s * length;
    // Wide enough for the sprite at any angle, whose corners lie about 7.8 cells from the centre.
    // At a scale of 2 the box runs from -18 to 20.
    const int32_t low = int32_t(std::floor(-9.0 * s)), high = int32_t(std::ceil(10.0 * s));
    for (int32_t dy = low; dy <= high; dy++)
      for (int32_t dx = low; dx <= high; dx++) {
        bool set = false;
        // Each screen pixel looks up its sprite cell, instead of each cell being projected, so
        // scaling and turning leave no holes. At a scale of 2 the fixed sprite's offsets 0 and 1
        // both fall in column 5.
        if (fixed != kSpriteNone)
          set = spriteSet(fixed, int32_t(std::floor(dx / s + 0.25)) + 5,
                          5 - int32_t(std::floor(dy / s + 0.25)));
        // Splits the offset into parts across and along the heading; row 0 lies ahead, so the
        // sprite's top points where the object looks. Facing +x at a scale of 2, the pixel 4 to
        // the right is 2 cells ahead: column 5, row 3.
        if (!set && turning != kSpriteNone)
          set = spriteSet(turning, int32_t(std::floor((dx * hz - dy * hx) / sl + 0.5)) + 5,
                          5 - int32_t(std::floor((dx * hx + dy * hz) / sl + 0.5)));
        if (set) setMapPixel(cx + dx, cy + dy, colour);
      }
  }
  if (!locked) unlockMap();
}
