// Lantern Fjord engine interface: the software rasteriser's shade tables as
// a caller reaches them.
//
// The 8-bit rasteriser shades through two tables: the shade table (32 light
// levels x 256 palette colours, each entry a palette index, rows on 256-byte
// boundaries) for textured polygons, and the colour-ramp table (144 ramps of
// 32 entries and a grey ramp, 4640 bytes, 256-aligned) for untextured ones.
// It reaches both through the two pointers below, read anew for every
// triangle, so a caller may point them at a pair of tables of its own
// between draws and back again. The engine rebuilds whichever tables the
// pointers name whenever the engine colour is set (KvSetEngineColor) or the
// device is told that the palette changed (KvControlDevice code 12); that is
// how a caller fills its own pair. The engine frees only the pair it made
// itself; a caller's pair is the caller's to free, after pointing the
// rasteriser back at the engine's.
#pragma once

#include "engine/kv.h"

struct KvShadeTable;
struct KvColourRampTable;

extern KvShadeTable* kvShadeTable;
extern KvColourRampTable* kvColourRampTable;
