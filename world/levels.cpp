// Level loading and release, the play set-up, the level reset and the start
// of play.
#include "world/levels.h"

#include <cstdio>
#include <cstdlib>

#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/transport.h"
#include "world/backdrop.h"
#include "world/camerarig.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/fire.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/levelsounds.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/loadingscreen.h"
#include "world/mapscreen.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/textlines.h"
#include "world/view.h"

const LevelSequence levelSequence = {2, {1, 3}};
const int32_t availableLanguages[1] = {kLanguageEnglish};

bool isLanguageAvailable(int32_t language) {
  for (int32_t available : availableLanguages)
    if (available == language) return true;
  return false;
}

int32_t loadedLanguageSounds = 0;
int32_t overlayHeight = -1;
int32_t backdropHeight = -1;
uint8_t depthCueWorld = 0;
LoadingBar loadingProgress = {0, 0, 0, 0, 0, 0, nullptr};

KvScene* levelScene = nullptr;
KvLight* levelLight = nullptr;
KvMaterial* levelMaterial = nullptr;
KvClump* backdropClump = nullptr;
KvClump* gridClump = nullptr;
KvTexture* hangarTexture = nullptr;
KvRaster* overlayFont = nullptr;
int32_t vertexIndexTable[256];
CellShadow* cellShadows = nullptr;

void (*traceMarkerHook)(const char* step) = nullptr;

namespace {

constexpr float kFadeTime = 3.0f;
constexpr int32_t kFadeStepLimit = 1000;
constexpr int32_t kTerrainSteps = 16;
constexpr int32_t kOverlaySteps = 5;
constexpr int32_t kFinaleWeaponSlot = 9;
constexpr float kNearClipping = 0.015f;
constexpr float kRadarRange = 0.84375f;

void pollNetwork() {
  if (inNetworkGame()) ipxPump();
}

// What initPlay keeps of the local player while the next level loads.
struct SavedPlayer {
  bool taken = false;
  uint32_t weapon = 0, itemSlot = 0, scoreBonus = 0;
  float health = 0.0f;
  PlayerStatus status{};
};
SavedPlayer savedPlayer;

}  // namespace

void saveLocalPlayer() {
  savedPlayer.taken = false;
  GameObject* record = localPlayer();
  if (!record) return;
  const PlayerObject* p = asPlayer(record);
  savedPlayer.weapon = p->weapon;
  savedPlayer.itemSlot = p->itemSlot;
  savedPlayer.scoreBonus = p->scoreBonus;
  savedPlayer.health = p->health;
  savedPlayer.status = p->status ? *p->status : PlayerStatus{};
  savedPlayer.taken = true;
}

namespace {

void emptyGroup(PlayerStatus& status, int32_t group) {
  const CarriedGroup& g = kCarriedGroupRuns[group];
  status.carriedCount[group] = 0;
  for (int32_t i = 0; i < g.capacity; i++) status.carried[g.first + i] = nullptr;
}

// The kinds the carried groups come back as; 0: a group that is not carried
// over.
constexpr uint32_t kGroupKinds[kCarriedGroups] = {
    kItemAtron, kItemRtron,  0,         0,          kItemTurret,
    kItemGate,  kItemGlider, kItemSave, kItemSerum, kItemBridge,
};

}  // namespace

void restoreLocalPlayer(int32_t level) {
  GameObject* record = localPlayer();
  if (!savedPlayer.taken || !record) return;
  PlayerObject* p = asPlayer(record);
  p->weapon = savedPlayer.weapon;
  p->itemSlot = savedPlayer.itemSlot;
  p->scoreBonus = savedPlayer.scoreBonus;
  p->health = savedPlayer.health;
  if (!p->status) return;
  PlayerStatus copy = savedPlayer.status;
  if (level >= 15 && level <= 17) emptyGroup(copy, kCarriedBridge);
  for (int32_t group = 0; group < kCarriedGroups; group++) {
    const CarriedGroup& g = kCarriedGroupRuns[group];
    if (kGroupKinds[group] == 0) {
      emptyGroup(copy, group);
      continue;
    }
    if (copy.carriedCount[group] > g.capacity) copy.carriedCount[group] = uint16_t(g.capacity);
    for (int32_t i = 0; i < copy.carriedCount[group]; i++) {
      GameObject* item = copy.carried[g.first + i];
      if (!item) continue;
      item->kind = kGroupKinds[group];
      if (item->setState) item->setState(item, 5);
    }
  }
  *p->status = copy;
}

namespace {

// Levels 16 and 17: the nuke's parts, made into the bridge group's slots.
void giveNukeParts(int32_t level) {
  PlayerObject* p = localPlayerWithStatus();
  if (!p || !levelHooks.allocateCollectable) return;
  const uint32_t kinds[2] = {kItemNukeDetonator, kItemNukePower};
  const CarriedGroup& g = kCarriedGroupRuns[kCarriedBridge];
  for (int32_t n = 0; n < (level == 16 ? 1 : 2); n++) {
    const int32_t at = p->status->carriedCount[kCarriedBridge];
    if (at >= g.capacity) break;
    GameObject* item = levelHooks.allocateCollectable();
    if (!item) break;
    item->kind = kinds[n];
    if (item->setState) item->setState(item, 5);
    p->status->carried[g.first + at] = item;
    p->status->carriedCount[kCarriedBridge] = uint16_t(at + 1);
  }
}

void destroyBackdrop() {
  if (backdropClump) KvDestroyClump(backdropClump);
  backdropClump = nullptr;
  backdropHeight = -1;
}

void readOverlayScreen() {
  if (openDataFile(kOverlayFile) &&
      enterDataSection(viewHeight < 400 ? kPicturesLowSection : kPicturesHighSection)) {
    loadHud();
    overlayFont = readImageChunk(dataStream);
  }
  closeDataFile();
}

void destroyLevelScene() {
  if (levelScene) {
    const ErrorGuard guard;
    if (!KvDestroyScene(levelScene)) guard.settle();
  }
  levelScene = nullptr;
  levelLight = nullptr;
}

// What the loaded terrain set brings: its terrain, the families' geometry,
// the overlays and its texture dictionary.
void releaseTerrainSet() {
  releaseTerrain();
  releaseGeometry();
  releaseOverlays();
  const ErrorGuard guard;
  if (!KvPopTextureDictionary()) guard.settle();
}

void freeCellShadows() {
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) cell.shadow = nullptr;
  std::free(cellShadows);
  cellShadows = nullptr;
}

}  // namespace

void traceMarker(const char* step) {
  if (traceMarkerHook) traceMarkerHook(step);
}

void runPaletteFadeToEnd() {
  for (int32_t i = 0; i < kFadeStepLimit; i++) {
    stepClock(1);
    const float step = frameDelta > kShortestFadeStep ? frameDelta : kShortestFadeStep;
    if (stepPaletteFade(step) != 1) break;
  }
}

void advanceLoadingBar(int32_t steps, int32_t draw) {
  loadingProgress.count += steps;
  if (!draw || loadingProgress.total <= 0) return;
  int32_t w =
      int32_t(int64_t(loadingProgress.width) * loadingProgress.count / loadingProgress.total);
  // A job that takes more steps than it counted fills the bar, no more.
  if (w > loadingProgress.width) w = loadingProgress.width;
  if (w > 0 && loadingProgress.raster) {
    const int32_t h = (w + 1) / 2;
    if (beginBlit(8, loadingProgress.raster, viewportRaster, nullptr, nullptr, 0)) {
      blitRect(0, 0, loadingProgress.x, loadingProgress.y, h, loadingProgress.height);
      blitRect(loadingProgress.width - w + h, 0, loadingProgress.x + h, loadingProgress.y, w - h,
               loadingProgress.height);
      endBlit();
    }
    if (viewportCamera)
      KvInvalidateCameraRect(viewportCamera, loadingProgress.x, loadingProgress.y, w,
                             loadingProgress.height);
    presentViewport();
  }
  pumpMessagesExceptInput();
}

// ---------------------------------------------------------------------------
// Overlays, terrain, backdrop and music
// ---------------------------------------------------------------------------

void releaseOverlays() {
  if (gridClump) KvDestroyClump(gridClump);
  gridClump = nullptr;
  if (overlayFont) destroyRaster(overlayFont);
  overlayFont = nullptr;
  freeHud();
  overlayHeight = -1;
}

void loadOverlays(int32_t pass) {
  if (overlayHeight >= 0 && overlayHeight != viewHeight && pass == 1) releaseOverlays();
  if (overlayHeight != viewHeight) {
    if (pass == 1) {
      readOverlayScreen();
      overlayHeight = viewHeight;
      traceMarker("overlays");
    }
    advanceLoadingBar(kOverlaySteps, pass);
  }
  showNetworkScores(inNetworkGame() ? 1 : 0);
  const int32_t n = gridClumpQuads();
  if (gridClump && KvGetClumpNumPolygons(gridClump) == n) return;
  if (pass == 1) {
    if (gridClump) KvDestroyClump(gridClump);
    gridClump = buildGridClump(n);
  }
  advanceLoadingBar(1, pass);
}

void releaseTerrain() {
  forEachRecord(objectPools[kPoolWaterfall], [](GameObject* w) {
    if (w->state != 0 && w->setState) w->setState(w, 0);
  });
  freeSecretAreas();
  destroyBackdrop();
  destroyTerrainTextures();
}

void loadTerrainBackdropAndMusic(int32_t level, int32_t pass) {
  currentLevel = level;
  const bool changed = level != loadedLevel;
  if (changed && loadedLevel >= 0 && pass == 1) {
    destroyBackdrop();
    destroyTerrainTextures();
  }
  if (pass == 1) loadTerrain(level);
  traceMarker("terrain");
  advanceLoadingBar(kTerrainSteps, pass);
  if (changed || backdropHeight != viewHeight) {
    if (pass == 1) {
      destroyBackdrop();
      backdropClump = buildBackdrop(level, viewHeight);
      backdropHeight = viewHeight;
    }
    traceMarker("backdrop");
  }
  if (changed) advanceLoadingBar(1, pass);
  if (soundOn() && changed) {
    if (pass == 1) releaseMusic();
    loadMusic(level, pass);
    traceMarker("music");
  }
}

// ---------------------------------------------------------------------------
// Set-up, reset and release
// ---------------------------------------------------------------------------

int32_t playSetUp() {
  if (viewportCamera) KvSetCameraNearClipping(viewportCamera, kNearClipping);
  createChaseCamera(&chaseCamera);
  levelScene = KvCreateScene();
  if (!levelScene) return 0;
  KvSetSceneDepthCueing(levelScene, kKvDepthCueOn);
  levelLight = KvCreateLight(kKvLightDirectional, 0.5f, -1.0f, 0.5f, 1.0f);
  if (!levelLight) {
    destroyLevelScene();
    return 0;
  }
  KvAddLightToScene(levelScene, levelLight);
  allocateLevelShadeTables();
  for (KvTexture*& t : terrainTextures) t = nullptr;
  for (KvTexture*& t : extraTextures) t = nullptr;
  for (KvTexture*& t : animatedTextures) t = nullptr;
  animatedTextureCount = 0;
  fillWaveTable();
  cellShadows =
      static_cast<CellShadow*>(std::calloc(size_t(kWorldSize) * kWorldSize, sizeof(CellShadow)));
  if (cellShadows)
    for (int32_t z = 0; z < kWorldSize; z++)
      for (int32_t x = 0; x < kWorldSize; x++)
        worldGrid[z][x].shadow = &cellShadows[z * kWorldSize + x];
  traceMarker("shadow buffers");
  levelMaterial = KvCreateMaterial();
  for (int32_t i = 0; i < 256; i++) vertexIndexTable[i] = i + 1;
  initialiseObjectPools();
  traceMarker("object inits");
  hudPanelsOn = 1;
  radarRange = kRadarRange;
  viewedPlayer = localPlayerIndex;
  missileCamera = 0;
  if (levelHooks.setUpTargetFilters) levelHooks.setUpTargetFilters();
  return 1;
}

void resetLevelPlayState() {
  levelStartTime = 0.0f;
  warningSoundTime = 0.0f;
  stageEndTimer = 0.0f;
  stageFailState = 0;
  humansLost = 0;
  humansSaved = 0;
  killCount = 0;
  liveCreatureCount = 0;
  bossesLaunched = 0;
  bossesKilled = 0;
  paused = 0;
  hoopCount = 0;
  stageComplete = 0;
  if (viewMode != 0) setViewMode(0);
  localHitFlag = 0;
  localHitUntil = 0.0f;
  statusLineEnd = 0.0f;
  clearTextLines();
  resetWorldGrid();
}

int32_t releaseLevel() {
  if (loadedLevel < 0) return 1;
  releaseTerrainSet();
  // The families take their fire effects away with their models; one left
  // behind would draw into a texture that is gone.
  removeAllFireEffects();
  hangarTexture = nullptr;
  if (soundOn()) {
    clearEmitters();
    musicEmitter = attackLoopEmitter = -1;
    releaseMusic();
    releaseLanguageSounds();
    releaseGameSounds();
  }
  releaseAllObjects();
  freeMapScreen();
  if (levelMaterial) KvDestroyMaterial(levelMaterial);
  levelMaterial = nullptr;
  freeCellShadows();
  freeLevelShadeTables();
  freeShadingLists();
  destroyLevelScene();
  destroyChaseCamera(&chaseCamera);
  loadedLevel = -1;
  return 1;
}

int32_t releaseplay() {
  releaseLevel();
  traceMarker("releaseplay");
  return 1;
}

void resetLevelState() {
  loadedLevel = -1;
  currentLevel = -1;
  lastSavedSlot = kNoSavedSlot;
}

// ---------------------------------------------------------------------------
// The level load
// ---------------------------------------------------------------------------

int32_t initPlay(int32_t level, int32_t flags) {
  const LevelInfo* info = levelInfo(level);
  if (!info) {
    std::fprintf(stderr, "initPlay: there is no level %d\n", int(level));
    return kModeNone;
  }
  installPlayScreen();
  applyViewDetail(detailLevel);
  traceMarker("initPlay");
  // 1. The play world, or what the player carries into the next level.
  if (loadedLevel < 0) {
    playSetUp();
    if (soundOn()) loadGameSounds();
  } else {
    saveLocalPlayer();
  }
  pollNetwork();
  // 3. The palette (the briefing-only reload keeps the one shown).
  if (renderDepth == 8 && flags != kShowBriefing) loadLevelPalette(int32_t(info->terrainSet));
  traceMarker("palette");
  // 4. The terrain set's textures.
  const bool newSet = loadedLevel < 0 || levelTable[loadedLevel].terrainSet != info->terrainSet;
  if (newSet) {
    if (loadedLevel >= 0) releaseTerrainSet();
    KvPushTextureDictionary();
    setWorldLighting(level, 1);
    chooseGameColours();
    loadNamedTextures(int32_t(info->terrainSet));
  } else {
    setWorldLighting(level, 0);
  }
  traceMarker("texturedict");
  // 5. The language's voices.
  if (soundOn() && getLanguage() != loadedLanguageSounds) {
    if (loadedLanguageSounds != 0) releaseLanguageSounds();
    loadLanguageSounds();
  }
  traceMarker("sounds");
  // 6. The texture of secret areas seen from inside.
  {
    const ErrorGuard guard;
    hangarTexture = KvReadTexture("hangar");
    if (!hangarTexture) guard.settle();
  }
  // 7. The counting pass.
  loadingProgress.count = 0;
  loadingProgress.total = 0;
  loadOverlays(0);
  loadGeometry(info->content, 0);
  loadTerrainBackdropAndMusic(level, 0);
  // 8. The loading screen for a long job, or when the briefing is asked for.
  if (loadingProgress.count >= kLoadingScreenSteps || (flags & kShowBriefing)) {
    loadingProgress.total = loadingProgress.count;
    if (renderDepth == 8) {
      fadePaletteToColour(kFadeTime, 0.0f, 0.0f, 0.0f);
      runPaletteFadeToEnd();
    }
    showLoadingScreen(level);
    pollNetwork();
  }
  // 9. The loading pass.
  loadingProgress.count = 0;
  loadOverlays(1);
  pollNetwork();
  loadGeometry(info->content, 1);
  loadTerrainBackdropAndMusic(level, 1);
  if (loadingProgress.total) destroyLoadingBar();
  loadingProgress.total = 0;
  // 10. A new game from the first level starts afresh.
  if (level == 0 && (flags & kRestartLevel)) {
    surplusHumans = 0;
    stageFailState = 0;
    chatActive = 0;
  }
  // 11. A new level, or the level again: reset and describe it.
  if (level != loadedLevel || (flags & kRestartLevel)) {
    if (soundOn()) {
      clearEmitters();
      musicEmitter = startEmitter(kMusicSlot, 0, nullptr);
      attackLoopEmitter = startEmitter(kAttackLoopSlot, 0, nullptr);
    }
    attackMusicUntil = 0.0f;
    resetAllObjects();
    resetLevelPlayState();
    if (level == kLastLevel) surplusHumans = 0;
    if (flags & kCarryEquipment) restoreLocalPlayer(level);
    if (level == 16 || level == 17) giveNukeParts(level);
    if (level == kLastLevel) {
      PlayerObject* p = localPlayerWithStatus();
      if (p && p->status->ammo[kFinaleWeaponSlot] == 0) p->status->ammo[kFinaleWeaponSlot] = 1;
    }
    readLevelDescription(level);
    dropCityNodesToGround();
    createTribes();
    warmUpFireEffects();
  }
  // 12. The level is loaded; its shading.
  loadedLevel = level;
  if (levelScene) applyShadingPreset(levelScene, depthCueWorld ? 2 : 1);
  applyShadingPreset(KvGetDefaultScene(), 0);
  // 13. The briefing waits for a key in a single-player game.
  if (flags & kShowBriefing) {
    showBriefingScreen();
    if (!inNetworkGame()) return kModeLevelReady;
  }
  return startPlay();
}

int32_t startPlay() {
  const double clock = gameClock;
  const float delta = frameDelta;
  if (renderDepth == 8) {
    fadePaletteToColour(kFadeTime, 0.0f, 0.0f, 0.0f);
    stepPaletteFade(kFadeTime * 0.5f);
    runPaletteFadeToEnd();
    uint8_t palette[kPaletteBytes];
    if (KvIsEngineOpen() && KvGetPaletteEntries(0, 256, palette))
      fadePaletteTo(kFadeTime, palette, 0);
  }
  gameClock = clock;
  frameDelta = delta;
  if (levelStartTime == 0.0f) {
    levelStartTime = float(gameClock);
    if (isNetworkClient()) levelStartTime = float(double(levelStartTime) - networkLag);
  }
  installPlayScreen();
  return kModePlay;
}
