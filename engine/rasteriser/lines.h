// Points, lines, outlines and open chains: the drawing of point-cloud,
// wireframe and open-polyline materials (their draw slots are in
// dispatch.h), in one ramp colour per polygon (facet light) or per vertex
// (vertex light), as for flat untextured polygons.
//
// Lines have no clipping of their own: the pipeline's clipper puts every end
// within [0, W] x [0, H] of the clip size (the viewport), and the vertices
// it makes carry the outcode bit of the plane they were made on. A line
// omits its far end. Depth tests: a line point is written when it is nearer
// than or as near as the stored depth, a point of a point cloud only when it
// is strictly nearer.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// The line from a to b in the ramp colour of the light word (16.16) for the
// material's device colour; the depth-tested form also steps the depth from
// a's to b's.
void KvDrawLine(const KvVertex* a, const KvVertex* b, const KvMaterial* material, int32_t light);
void KvDrawLineZ(const KvVertex* a, const KvVertex* b, const KvMaterial* material, int32_t light);
