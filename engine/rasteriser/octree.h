// The colour octree: the 8-bit device's nearest-colour search over the
// matchable palette entries.
//
// The tree starts as one leaf listing every candidate entry. A lookup walks
// down the octants of its colour; a leaf it reaches that still holds more
// than 8 candidates is divided into eight children, each keeping only the
// candidates that can be nearest somewhere in its box, so that repeated
// lookups in one region cost a walk of at most 8 levels and a search of at
// most 8 candidates, and the tree only holds the regions actually visited.
//
// Colours are compared in linear light: the candidates' palette colours are
// decoded through the gamma decode table when the tree is built, and a lookup
// must pass a linear colour. Palette or gamma changes take effect at the next
// build.
#pragma once

#include <cstdint>

// A leaf has a non-zero candidate count and its candidates; an interior node
// has count 0 and eight children, child k covering octant k (bit 0: red at or
// above the centre, bit 1: green, bit 2: blue).
struct KvOctreeNode {
  int32_t count;
  uint8_t* entries;  // leaf: count palette entry numbers
  KvOctreeNode* child[8];
};

// A node's box: a half-open range per channel.
struct KvOctreeBox {
  int32_t lo[3];
  int32_t hi[3];
};

struct KvColorOctree {
  KvOctreeNode* root;      // null when there is none
  uint8_t colour[256][3];  // decoded palette colours at build time
};

extern KvColorOctree kvColorOctree;

// Destroys any tree; with count >= 1 and a list, the root becomes one leaf
// holding a copy of the list (the root stays null when an allocation fails).
void KvBuildColorOctree(int32_t count, const uint8_t* entries);
void KvDestroyColorOctree();
// The nearest candidate to a linear-light colour; -1 when there is no tree.
// Ties go to the candidate listed first in the leaf searched.
int32_t KvOctreeNearest(const uint8_t* rgb);
// The device's nearestColour slot: KvOctreeNearest of (red, green, blue).
int32_t KvSoftNearestColor(int32_t red, int32_t green, int32_t blue);

// Parts of the search, exposed for the tests.
int32_t KvOctreeOctant(const KvOctreeBox& box, const uint8_t* rgb);
KvOctreeBox KvOctreeChildBox(const KvOctreeBox& box, int32_t octant);
// |colour - c|^2 - |colour - best|^2 over the decoded colours of two entries.
int32_t KvCompareColorDistance(int32_t best, int32_t c, const uint8_t* rgb);
// Removes from a leaf the candidates that are nowhere in the box strictly
// nearer than another candidate.
void KvPruneOctreeLeaf(KvOctreeNode* leaf, const KvOctreeBox& box);
