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
