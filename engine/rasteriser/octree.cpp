// The colour octree: nearest palette entry of a linear-light colour, refined
// lazily along the paths that lookups take.
#include "engine/rasteriser/octree.h"

#include <cstdlib>
#include <cstring>

#include "engine/rasteriser/tables.h"

KvColorOctree kvColorOctree;

// A box is never divided more than this many times (it is then one unit
// wide), and a leaf of at most this many candidates is not divided.
static constexpr int32_t kDivisionBudget = 8;
static constexpr int32_t kLeafCandidates = 8;

static void KvFreeOctreeNode(KvOctreeNode* node) {
  if (!node) return;
  if (node->count == 0) {
    for (KvOctreeNode* child : node->child) KvFreeOctreeNode(child);
  } else {
    std::free(node->entries);
  }
  std::free(node);
}

// A new leaf holding a copy of count entries; null when the heap refuses.
static KvOctreeNode* KvCopyOctreeLeaf(int32_t count, const uint8_t* entries) {
  auto* leaf = static_cast<KvOctreeNode*>(std::calloc(1, sizeof(KvOctreeNode)));
  if (!leaf) return nullptr;
  leaf->entries = static_cast<uint8_t*>(std::malloc(size_t(count)));
  if (!leaf->entries) {
    std::free(leaf);
    return nullptr;
  }
  std::memcpy(leaf->entries, entries, size_t(count));
  leaf->count = count;
  return leaf;
}

void KvDestroyColorOctree() {
  KvFreeOctreeNode(kvColorOctree.root);
  kvColorOctree.root = nullptr;
}

void KvBuildColorOctree(int32_t count, const uint8_t* entries) {
  KvDestroyColorOctree();
  if (count < 1 || !entries) return;
  // Lookups compare against the palette as it is now, in linear light.
  for (int32_t c = 0; c < 256; c++) {
    const uint8_t display[3] = {kvDevicePalette.red[c], kvDevicePalette.green[c],
                                kvDevicePalette.blue[c]};
    KvGammaDecodeRgb(display, kvColorOctree.colour[c]);
  }
  kvColorOctree.root = KvCopyOctreeLeaf(count, entries);
}

int32_t KvOctreeOctant(const KvOctreeBox& box, const uint8_t* rgb) {
  int32_t octant = 0;
  for (int32_t ch = 0; ch < 3; ch++)
    if (rgb[ch] >= (box.lo[ch] + box.hi[ch]) >> 1) octant |= 1 << ch;
  return octant;
}

KvOctreeBox KvOctreeChildBox(const KvOctreeBox& box, int32_t octant) {
  KvOctreeBox child = box;
  for (int32_t ch = 0; ch < 3; ch++) {
    const int32_t centre = (box.lo[ch] + box.hi[ch]) >> 1;
    if (octant & (1 << ch))
      child.lo[ch] = centre;
    else
      child.hi[ch] = centre;
  }
  return child;
}

int32_t KvCompareColorDistance(int32_t best, int32_t c, const uint8_t* rgb) {
  const uint8_t* b = kvColorOctree.colour[best];
  const uint8_t* k = kvColorOctree.colour[c];
  int32_t toC = 0, toBest = 0;
  for (int32_t ch = 0; ch < 3; ch++) {
    const int32_t dc = int32_t(rgb[ch]) - k[ch];
    const int32_t db = int32_t(rgb[ch]) - b[ch];
    toC += dc * dc;
    toBest += db * db;
  }
  return toC - toBest;
}

// The least and greatest value over the integer points of the box of
// |x - Ci|^2 - |x - Cj|^2 = sum over channels of (2x - (Ci + Cj)) (Cj - Ci),
// which is linear in x: each channel's term is extreme at lo or hi - 1.
static void differenceRange(int32_t i, int32_t j, const KvOctreeBox& box, int32_t* least,
                            int32_t* greatest) {
  const uint8_t* ci = kvColorOctree.colour[i];
  const uint8_t* cj = kvColorOctree.colour[j];
  int32_t lo = 0, hi = 0;
  for (int32_t ch = 0; ch < 3; ch++) {
    const int32_t d = int32_t(cj[ch]) - ci[ch];
    const int32_t sum = int32_t(ci[ch]) + cj[ch];
    const int32_t atLo = (2 * box.lo[ch] - sum) * d;
    const int32_t atHi = (2 * (box.hi[ch] - 1) - sum) * d;
    lo += atLo < atHi ? atLo : atHi;
    hi += atLo < atHi ? atHi : atLo;
  }
  *least = lo;
  *greatest = hi;
}

void KvPruneOctreeLeaf(KvOctreeNode* leaf, const KvOctreeBox& box) {
  uint8_t* e = leaf->entries;
  int32_t n = leaf->count;
  const int32_t original = n;
  for (int32_t i = 0; i < n; i++) {
    int32_t j = n - 1;
    while (j > i) {
      int32_t least, greatest;
      differenceRange(e[i], e[j], box, &least, &greatest);
      if (least >= 0) {
        // i is nowhere strictly nearer than j: the last candidate takes its
        // place and is compared from the new end of the list.
        e[i] = e[--n];
        j = n - 1;
      } else if (greatest <= 0) {
        // j is nowhere strictly nearer than i.
        e[j] = e[--n];
        j--;
      } else {
        j--;
      }
    }
  }
  leaf->count = n;
  if (n < original) {
    // A shrinking reallocation that fails leaves the longer block in place.
    if (auto* shorter = static_cast<uint8_t*>(std::realloc(e, size_t(n)))) leaf->entries = shorter;
  }
}

// An interior node whose children are the leaf's candidates pruned to each
// octant of the box; null when an allocation fails.
static KvOctreeNode* divideLeaf(const KvOctreeNode* leaf, const KvOctreeBox& box) {
  auto* node = static_cast<KvOctreeNode*>(std::calloc(1, sizeof(KvOctreeNode)));
  if (!node) return nullptr;
  for (int32_t k = 0; k < 8; k++) {
    node->child[k] = KvCopyOctreeLeaf(leaf->count, leaf->entries);
    if (!node->child[k]) {
      KvFreeOctreeNode(node);
      return nullptr;
    }
    KvPruneOctreeLeaf(node->child[k], KvOctreeChildBox(box, k));
  }
  return node;
}

int32_t KvOctreeNearest(const uint8_t* rgb) {
  KvOctreeNode** slot = &kvColorOctree.root;
  if (!*slot) return -1;
  KvOctreeBox box = {{0, 0, 0}, {256, 256, 256}};
  int32_t budget = kDivisionBudget;
  while ((*slot)->count == 0 && budget > 0) {
    budget--;
    const int32_t octant = KvOctreeOctant(box, rgb);
    box = KvOctreeChildBox(box, octant);
    slot = &(*slot)->child[octant];
  }
  while ((*slot)->count > kLeafCandidates && budget > 0) {
    budget--;
    KvOctreeNode* divided = divideLeaf(*slot, box);
    if (!divided) break;  // search the undivided leaf: still exact
    KvFreeOctreeNode(*slot);
    *slot = divided;
    const int32_t octant = KvOctreeOctant(box, rgb);
    box = KvOctreeChildBox(box, octant);
    slot = &divided->child[octant];
  }
  const KvOctreeNode* leaf = *slot;
  int32_t best = leaf->entries[0];
  for (int32_t i = 1; i < leaf->count; i++)
    if (KvCompareColorDistance(best, leaf->entries[i], rgb) < 0) best = leaf->entries[i];
  return best;
}

static uint8_t channelByte(int32_t value) {
  return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

int32_t KvSoftNearestColor(int32_t red, int32_t green, int32_t blue) {
  const uint8_t rgb[3] = {channelByte(red), channelByte(green), channelByte(blue)};
  return KvOctreeNearest(rgb);
}
