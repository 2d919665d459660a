// The map screen and the markers it shares with the radar. The map is the
// whole 64 by 64 world drawn in place of the 3D view while the view mode is
// negative: the level's map picture, the cells a single player has not
// explored yet hidden, and markers for the objects, the factory ships, the
// exit point and the players. The world keeps running while it is open.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "world/objects.h"

struct GameObject;

// The marker colours chosen with the game colours at the level's start:
// the team colours (the nearest palette colours of the eight paint
// colours), the factory ships' amber, the blink white and the map's black.
constexpr int32_t kTeamColours = 8;
struct MarkerColours {
  int32_t team[kTeamColours];
  int32_t factoryship;
  int32_t blink;
  int32_t background;
};
extern MarkerColours markerColours;
void chooseMarkerColours();

// What the markers read of a record beyond its common part, filled by the
// family of the row when it registers; a null entry, or one that answers
// 0, tells nothing (all zero).
struct MarkerFields {
  int32_t carriedHumans;  // a vehicle's passengers
  float beaconRadius;     // a collectable's radius field
  int32_t strength;       // the boss: what is left of its strength
  int32_t fullStrength;   // and what it started with
};
using MarkerFieldsQuery = int32_t (*)(const GameObject* object, MarkerFields* out);
extern MarkerFieldsQuery familyMarkerFields[kObjectPoolCount];
MarkerFields markerFieldsOf(const GameObject* object);

// The types the radar and the map leave out: bolts, plain buildings and
// lightning.
constexpr uint32_t kUnmarkedTypes = kTypeBolt | kTypeBuilding | kTypeLightning;
constexpr uint32_t kMarkedTypes = kTypeEveryFamily & ~kUnmarkedTypes;

// A marker: the object (null for the exit point), x and z, a palette index.
using MarkerPlot = void (*)(const GameObject* object, float x, float z, int32_t colour,
                            void* context);
// Every marker of the types in the mask, in the order plain buildings,
// collectables, every type not named here, soldiers, birds, the boss,
// factory ships, the exit point (when the mask holds plain buildings and
// there is a hoop), vehicles, humans, players.
void markerPass(MarkerPlot plot, uint32_t mask, void* context);
// The object's colour, -1 for none; a beacon first plots its pulsing ring.
int32_t markerColour(const GameObject* object, MarkerPlot plot, void* context);
// The exit point's colour by the first hoop's state; -1 without hoops.
int32_t hoopMarkerColour();

// The map's pictures and rectangle, and the colour ramp from red to blue
// the single player's marker pulses through.
constexpr int32_t kMapRampEntries = 33;
struct MapScreen {
  KvRaster* map;
  KvRaster* legends[4];
  int32_t x, y, width, height;  // the map rectangle on the screen
  int32_t ramp[kMapRampEntries];
};
extern MapScreen mapScreen;
inline constexpr const char* kMapFile = "MAPS8.KVB";

void openMapScreen();
void closeMapScreen();
// Frees the map's pictures, as the level's release does: a level that ends
// with the map open leaves none behind.
void freeMapScreen();
void drawMapScreen();
// In a single-player game: the explored bit of the disc of cells around
// the local player.
void revealExploredCells();

// The 11 by 11 sprites of the map, row 0 first.
enum MapSprite : int32_t {
  kSpriteExit,          // fixed
  kSpriteFactoryship,   // turning
  kSpritePlayerMoving,  // turning: a player in states 2 and 4
  kSpritePlayer,        // turning: any other player
  kSpritePlayerRing,    // fixed
  kSpriteNone = -1,
};
// Draws the sprites centred on the frame's map position: the turning one
// with its row 0 ahead along the frame's look direction, the fixed one as it
// stands.
void drawMapSprite(const KvMatrix* frame, int32_t turning, int32_t fixed, int32_t colour);
