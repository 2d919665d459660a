// Untextured polygons: flat (one ramp entry for the polygon) and smooth
// (vertex levels interpolated and dithered between neighbouring ramp
// entries), each opaque or translucent (a stipple: a pixel is written only
// where its dither byte is below the material's opacity), each without or
// with a depth test. Their drivers are draw slots (dispatch.h).
//
// Colour comes from the material's device colour, whose low 16 bits are a
// byte offset into the colour-ramp table: the 256-byte page (offset & 0xFF00),
// the ramp's start in the page (offset & 0xE0) and the reversed flag
// (offset & 0x20: odd ramps are stored from level 31 down).
//
// Depth tests: the opaque loops write a pixel whose depth is nearer than or
// equal to the stored one; the translucent loops only a strictly nearer one.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "engine/rasteriser/spanstate.h"

// The ramp entry of a 16.16 light level for a device colour: level rounded
// down in an even ramp, up in a reversed one, clamped to the ramp's 32
// entries.
uint8_t KvFlatRampColour(uint32_t deviceColour, int32_t light);

// Triangle set-ups: (polygon, a, b, c); a triangle that does not run
// counter-clockwise on the screen in the order received draws nothing.
void KvDrawFlatTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawFlatTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawSmoothTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawSmoothTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentFlatTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentFlatTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentSmoothTriangle(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);
void KvDrawTranslucentSmoothTriangleZ(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c);

// Span loops: draw line count lines from the row address down and leave the
// edges, values, rows and row dither advanced in the state.
void KvSpanFlat(KvSpanState* state);
void KvSpanFlatZ(KvSpanState* state);
void KvSpanSmooth(KvSpanState* state);
void KvSpanSmoothZ(KvSpanState* state);
void KvSpanTranslucentFlat(KvSpanState* state);
void KvSpanTranslucentFlatZ(KvSpanState* state);
void KvSpanTranslucentSmooth(KvSpanState* state);
void KvSpanTranslucentSmoothZ(KvSpanState* state);
