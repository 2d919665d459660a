// Integer rectangles and lists of disjoint rectangles: a rectangle added to a
// list is cut against the rectangles already there, so that no area is held
// twice and the union is kept.
#include "engine/kv.h"

static KvFreeList* metaRectList = nullptr;

int32_t KvOpenMetaRects() {
  metaRectList = KvCreateFreeList("metarectlist", int32_t(sizeof(KvMetaRect)));
  return metaRectList ? 1 : 0;
}

int32_t KvCloseMetaRects() {
  KvDestroyFreeList(metaRectList);
  metaRectList = nullptr;
  return 1;
}

static int32_t right(const KvRect& r) { return r.x + r.width; }
static int32_t bottom(const KvRect& r) { return r.y + r.height; }

int32_t KvClassifyRects(const KvRect* a, const KvRect* b) {
  if (right(*b) <= a->x || bottom(*b) <= a->y || right(*a) <= b->x || bottom(*a) <= b->y)
    return kKvRectsDisjoint;
  if (b->x >= a->x && right(*b) <= right(*a) && b->y >= a->y && bottom(*b) <= bottom(*a))
    return kKvRectInside;
  if (b->x <= a->x && right(*b) >= right(*a) && b->y <= a->y && bottom(*b) >= bottom(*a))
    return kKvRectCovers;
  return kKvRectsOverlap;
}

int32_t KvSplitRect(const KvRect* cutter, const KvRect* rect, KvRect* out) {
  const KvRect& t = *cutter;
  KvRect r = *rect;
  int32_t n = 0;
  // Top and bottom bands span the whole width; left and right pieces only
  // the band left between them.
  if (r.y < t.y) {
    out[n++] = {r.x, r.y, r.width, t.y - r.y};
    r.height -= t.y - r.y;
    r.y = t.y;
  }
  if (bottom(r) > bottom(t)) {
    out[n++] = {r.x, bottom(t), r.width, bottom(r) - bottom(t)};
    r.height = bottom(t) - r.y;
  }
  if (t.x > r.x) {
    out[n++] = {r.x, r.y, t.x - r.x, r.height};
    r.width -= t.x - r.x;
    r.x = t.x;
  }
  if (right(r) > right(t)) out[n++] = {right(t), r.y, right(r) - right(t), r.height};
  return n;
}

// Adds r to the list that starts at *link, working in place.
static void insertAt(KvMetaRect** link, KvRect r) {
  for (;;) {
    KvMetaRect* k = *link;
    if (!k) {
      auto* record = static_cast<KvMetaRect*>(metaRectList ? KvAllocRecord(metaRectList) : nullptr);
      if (!record) {
        KvSetError(kKvErrorNoMemory);  // the rectangle is not added; the list stays as it is
        return;
      }
      record->next = nullptr;
      record->rect = r;
      *link = record;
      return;
    }
    switch (KvClassifyRects(&k->rect, &r)) {
      case kKvRectsDisjoint:
        link = &k->next;
        break;
      case kKvRectInside:
        return;
      case kKvRectCovers:
        *link = k->next;
        KvFreeRecord(metaRectList, k);
        break;
      default: {
        KvRect pieces[4];
        const int32_t n = KvSplitRect(&k->rect, &r, pieces);
        if (n == 3) {
          // r bites into one side of k: k keeps what lies outside r, and r
          // goes on whole, one record instead of three.
          KvRect rest[4];
          KvSplitRect(&r, &k->rect, rest);
          k->rect = rest[0];
          link = &k->next;
          break;
        }
        for (int32_t i = 0; i < n; i++) insertAt(&k->next, pieces[i]);
        return;
      }
    }
  }
}

KvMetaRect* KvInsertMetaRect(KvMetaRect* list, const KvRect* rect) {
  if (!rect || rect->width < 1 || rect->height < 1) return list;
  insertAt(&list, *rect);
  return list;
}

KvMetaRect* KvAddMetaRect(KvMetaRect* list, const KvRect* rect) {
  return KvInsertMetaRect(list, rect);
}

KvMetaRect* KvFreeMetaRects(KvMetaRect* list) {
  while (list) {
    KvMetaRect* next = list->next;
    KvFreeRecord(metaRectList, list);
    list = next;
  }
  return nullptr;
}
