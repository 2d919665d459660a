// The play screen (screen mode 2): the frame handler that advances the
// whole world by one frame and draws it, the view step that ends it, the
// resize handler and the pointer handlers; the play-screen and level state
// they keep.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// ---------------------------------------------------------------------------
// Play-screen state
// ---------------------------------------------------------------------------

extern uint8_t stageComplete;
extern int32_t stageFailState;  // 0 normal, 1 too few humans left, 2 and 3 the ships' failure
extern float stageEndTimer;
extern float attackMusicUntil;
extern int32_t musicEmitter;
extern int32_t attackLoopEmitter;
extern float warningSoundTime;
extern float lastTextureStep;
extern KvV3d finaleCameraPoint;
extern int32_t viewRect[4];  // x, y, width, height of the 3D view on the screen
extern int32_t fullRedrawFrames;
extern float lastPointerX, lastPointerY;
extern float heldVerticalRate;  // set by the Up and Down commands

// Level state the play screen reads, set to its start values at every level
// start.
extern float levelStartTime;
extern int32_t humansSaved;
extern int32_t humansLost;
extern int32_t killCount;
extern int32_t liveCreatureCount;
extern int32_t bossesLaunched;
extern int32_t bossesKilled;
extern int32_t localHitFlag;  // 1 hit, 2 pick-up
extern float localHitUntil;
extern uint8_t chatActive;
extern uint8_t hudPanelsOn;
extern float radarRange;
extern uint8_t missileCamera;
// The human that answers the local player's call, chosen anew each frame.
extern GameObject* nearestHuman;

// The players' share of the network lag a client subtracts from the level's
// start time (kept by the session control).
extern float networkLag;

// ---------------------------------------------------------------------------
// What the frame asks of the families
// ---------------------------------------------------------------------------

struct PlayHooks {
  // A collectable's respawn delay becomes -1.0: a picked-up item never
  // returns.
  void (*neverRespawn)(GameObject* collectable);
  // The lightning object's strike point.
  void (*setStrikePoint)(GameObject* lightning, float x, float z);
};
extern PlayHooks playHooks;

// What the play screen asks of the front end above it, filled when the front
// end starts: the results screen of the stage just ended, which prepares
// itself and returns its screen mode. Without one a stage's end plays the
// closing video, after which the program ends.
struct FrontEndHooks {
  int32_t (*enterStageResults)(int32_t level);
};
extern FrontEndHooks frontEndHooks;
// The mode that follows the end of the level's stage: the results screen's,
// or the closing video's when there is no front end.
int32_t stageResultsMode(int32_t level);

// Time units of the stage's end sequence.
constexpr float kStageLineRepeat = 24.0f;
constexpr float kNetworkDeathDelay = 24.0f;
constexpr float kFinaleLength = 60.0f;
constexpr float kLockDuration = 720.0f;

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

// render: 1 from the router, 0 from the front end (the world runs on and
// nothing is drawn).
void playFrame(int32_t render);
void updateView(int32_t render);
void playResize(int32_t x, int32_t y, int32_t width, int32_t height);
void playLeftButtonDown(float x, float y, uint32_t modifiers, int32_t player);
void playRightButtonDown(float x, float y, uint32_t modifiers, int32_t player);
void playPointerMove(float x, float y, int32_t player);
void playLeftButtonUp(int32_t player);
void playRightButtonUp(int32_t player);
// The outro video's continuation: the stage results of the current level.
int32_t finishOutro();
// Plays the closing video "TEXT.SMK" (480 lines, a key or button skips it)
// and returns the mode that follows; after it quitAfterVideo ends the
// program: it sets the quit flag and no mode follows (-1).
int32_t playClosingVideo();
int32_t quitAfterVideo();

// Fills the Play row of the screen-mode handlers (its key handlers are the
// stand-in of world/playkeys.h), the sound listener and the level palette's
// application.
void installPlayScreen();
