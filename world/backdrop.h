// The view's backdrop: the panorama of the eight backdrop textures and the
// dark horizon strip (the grid clump) that closes the gap between the drawn
// terrain and the panorama. Both are built by the level load and drawn by
// the view every frame.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// The panorama for the level at the screen height (200 lines: a coarser
// grid): rows of vertices x = -6..6 at modelling scale (1, 0.5, 1), bands of
// quads textured by band and column, lighting rate 0. Null when the model
// cannot be built.
KvClump* buildBackdrop(int32_t level, int32_t screenHeight);
// The horizon strip of n quads between a lower and an upper row of n + 1
// vertices, black, in the level scene.
KvClump* buildGridClump(int32_t n);
// The strip's quad count for the view window and view range in force.
int32_t gridClumpQuads();

// The panorama, or a cleared viewport when the 3D markers are off or the
// stage is failing.
void drawBackdrop();
// The strip along the highest terrain seen between distances near and far
// in every direction across the view.
void drawHorizonStrip(float nearDistance, float farDistance);

// The screen tints: the flash of a hit or a pick-up, the warm tint of
// protection and the cold tint of a failing stage.
enum : int32_t { kTintCold = 0, kTintHit = 1, kTintPickUp = 2, kTintWarm = 3, kTintNone = -1 };
// The flash map of a hit flash ending at until: 3 at its start, fading to 0,
// and never outside 0..3 whatever the end time says.
int32_t flashMapNumber(double until, double clock);
// The tint of this frame: the flash while it lasts, else protection (in
// its last 60 units only in frames whose clock has bit 2 set), else the
// failure tint, else kTintNone.
int32_t chooseViewTint();
// Every pixel of the viewport raster through the map of the kind, in groups
// of four from the start of each row (the one to three pixels after a row's
// last group keep their colour).
void tintView(int32_t kind);

// The aim markers, drawn straight into the viewport raster: the yellow
// cross-hair (views 0 and 7 only) and the bracket around the lock target
// drawn this frame (white; red in frames whose clock has bit 2 set while
// the lock is held), kept inside the 3D view.
void drawCrossHair();
void drawLockBracket();
