// Engine-internal clump rendering: the render state, and the steps that
// rendering and picking share.
#pragma once

#include "engine/kv.h"

// The state of the clump being drawn, which immediate polygons and lines
// read. currentClump is set only while a clump's render callback runs.
struct KvRenderState {
  uint32_t clipOutcodes;       // 0 when nothing needs clipping; 63 in an immediate bracket
  KvClipStage firstClipStage;  // selected for clipOutcodes
  KvClump* currentClump;
  KvMatrix currentTransform;   // model to clip
  KvRect currentRect;          // the clump's screen rectangle
  int32_t immediateDepthTest;  // records that ask for it are drawn depth-tested
};

extern KvRenderState kvRenderState;

// Lights a clump that is about to be drawn: KvLightClump, unless a test
// watches the calls.
extern void (*kvClumpLighting)(KvClump* clump);

// Clears the render state words (clip outcodes, clip stage, immediate depth
// test) when the clump subsystem opens.
void kvResetClumpRenderState();

// A clump prepared for a camera: aligned, its bounds projected.
struct KvClumpView {
  KvMatrix modelToClip;
  KvRect rect;
  float depthRange[2];  // nearest and farthest camera depth
  uint32_t code;        // clip summary
  bool aligned;
  KvMatrix unalignedWorld;
};

// The camera's clip matrix brought up to date, the clump aligned, and its
// bounds projected with the whole depth range in force (unless the
// node-depth-range flag is set); the camera's range in force is put back
// and the clip summary becomes the clump's render outcodes.
void kvBeginClumpView(KvClump* clump, KvCamera* camera, KvClumpView* view);
// The clump's vertices transformed for the view, unless they still are;
// outside scene depth groups the clump's own depth range goes in force.
void kvTransformClumpForView(KvClump* clump, KvCamera* camera, const KvClumpView* view);
// Undoes the alignment.
void kvEndClumpView(KvClump* clump, const KvClumpView* view);
