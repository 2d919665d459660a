/*
 * Checks the engine's base layer: the pending error code, the record pools, pointer arrays, linked
 * lists, and the square root and trigonometry helpers. The tests call these functions directly and
 * read the fields of their structures, with no device or scene. The error code is shared state
 * that keeps the first value recorded, so the fixture empties it around each test. Pool tests end
 * by freeing all record blocks, and square root tests open the tables before calling KvSqrt.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include "engine/kv.h"

namespace {

// Takes any pending error on both sides of a test, because a code left over would keep the next
// one from being recorded.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { KvTakeError(); }
  void TearDown() override { KvTakeError(); }
};

// ---------------------------------------------------------------------------
// Error state
// ---------------------------------------------------------------------------

struct ErrorCase {
  std::vector<int32_t> recorded;  // codes recorded in turn
  int32_t pending;                // what KvGetError reads back
  int32_t raw;
};

TEST_F(CoreTest, FirstErrorWinsAndCodesAboveNinetyFiveClamp) {
  const ErrorCase cases[] = {
      {{3}, 3, 3},    {{3, 14}, 3, 3}, {{107}, 95, 107}, {{96, 3}, 95, 96},
      {{95}, 95, 95}, {{-5}, -5, -5},  // compared as signed: never raised above 95
  };
  for (const auto& c : cases) {
    KvTakeError();
    // KvSetError returns the code as given, even when what it stores is clamped: 107 comes back as
    // 107 while 95 is pending. KvRestoreError differs and returns the clamped value.
    for (int32_t code : c.recorded) EXPECT_EQ(KvSetError(code, 1234), code);
    EXPECT_EQ(KvGetError(), c.pending);
    EXPECT_EQ(kvRawError, c.raw);
  }
}

TEST_F(CoreTest, TakeClearsThePendingCodeSoTheNextIsRecorded) {
  KvSetError(10);
  EXPECT_EQ(KvTakeError(), 10);
  EXPECT_EQ(KvGetError(), 0);
  EXPECT_EQ(kvRawError, 10);  // the raw word keeps its value
  KvSetError(14);
  EXPECT_EQ(KvGetError(), 14);
}

TEST_F(CoreTest, RestoreErrorReturnsClampedCodeAndKeepsFirst) {
  EXPECT_EQ(KvRestoreError(100), 95);
  EXPECT_EQ(KvGetError(), 95);
  EXPECT_EQ(KvRestoreError(3), 3);
  EXPECT_EQ(KvGetError(), 95);
  KvTakeError();
  EXPECT_EQ(KvRestoreError(0), 0);
  EXPECT_EQ(KvGetError(), 0);  // putting back 0 leaves nothing pending
}

// ---------------------------------------------------------------------------
// Record pools
// ---------------------------------------------------------------------------

TEST_F(CoreTest, FreeListSizesOutsideRangeFailWithoutCode) {
  // 4085 is one past the largest size accepted, 4084. A refusal shows only in the null result, so
  // a caller cannot learn of it from KvGetError.
  for (int32_t size : {0, -1, 4085, 100000}) {
    EXPECT_EQ(KvCreateFreeList("bad", size), nullptr) << size;
    EXPECT_EQ(KvGetError(), 0) << size;
  }
  KvFreeAllRecordBlocks();
}

TEST_F(CoreTest, FreeListRecordSizeIsPointerSizedAndAligned) {
  struct Case {
    int32_t requested;
    uint32_t size;
  };
  // Sizes round up to a multiple of 8, enough for a pointer: 12 becomes 16 and 44 becomes 48.
  // Rounding 4084 up would give 4088, more than a block's 4080 bytes, so it gets 4080 and one
  // record per block.
  const Case cases[] = {{1, 8}, {4, 8}, {8, 8}, {12, 16}, {44, 48}, {4084, 4080}};
  for (const auto& c : cases) {
    KvFreeList* list = KvCreateFreeList("t", c.requested);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->recordSize, c.size) << c.requested;
    EXPECT_EQ(list->perBlock, kKvPoolBlockPayload / c.size) << c.requested;
  }
  KvFreeAllRecordBlocks();
}

TEST_F(CoreTest, RecordsComeFromBlocksInAddressOrderAndAreReused) {
  KvFreeList* list = KvCreateFreeList("t", 1);
  ASSERT_EQ(list->perBlock, 510u);  // 4080 / 8
  std::vector<uint8_t*> records;
  for (uint32_t i = 0; i < list->perBlock; i++)
    records.push_back(static_cast<uint8_t*>(KvAllocRecord(list)));
  // The stride is 8 although 1 byte was requested, since the record size was rounded up.
  for (size_t i = 1; i < records.size(); i++) EXPECT_EQ(records[i], records[i - 1] + 8);
  EXPECT_EQ(list->blockCount, 1u);
  EXPECT_EQ(list->inUse, 510u);

  void* next = KvAllocRecord(list);  // spills into a second block
  EXPECT_EQ(list->blockCount, 2u);
  EXPECT_EQ(list->inUse, 511u);

  KvFreeRecord(list, records[7]);
  EXPECT_EQ(list->inUse, 510u);
  EXPECT_EQ(KvAllocRecord(list), records[7]);  // last freed, first reused
  (void)next;
  KvFreeAllRecordBlocks();
}

TEST_F(CoreTest, FreeRecordWithNothingInUseDoesNothing) {
  KvFreeList* list = KvCreateFreeList("t", 16);
  void* a = KvAllocRecord(list);
  KvFreeRecord(list, a);
  EXPECT_EQ(list->inUse, 0u);
  void* head = list->freeHead;
  // Frees the same record again while nothing is in use. The count must not go below zero, and the
  // list head must stay put, or the record could be handed out twice.
  KvFreeRecord(list, a);
  EXPECT_EQ(list->inUse, 0u);
  EXPECT_EQ(list->freeHead, head);
  KvFreeAllRecordBlocks();
}

// ---------------------------------------------------------------------------
// Pointer arrays and lists
// ---------------------------------------------------------------------------

TEST_F(CoreTest, PointerArrayGrowsByAQuarter) {
  struct Case {
    int32_t requested, initial;
    std::vector<int32_t> growth;  // capacity after each overflow
  };
  // Growth is by a quarter, rounded to the nearest whole number: 10 gives 12.5 and becomes 12, 15
  // gives 18.75 and becomes 19, and 11 gives 13.75 and becomes 14. A request for 0 starts at 8.
  const Case cases[] = {
      {0, 8, {10, 12, 15, 19}},
      {8, 8, {10, 12}},
      {9, 9, {11, 14}},
      {20, 20, {25}},
  };
  int items[64];
  for (const auto& c : cases) {
    KvPointerArray* a = KvCreatePointerArray(c.requested);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->capacity, c.initial);
    int n = 0;
    for (int32_t expected : c.growth) {
      while (a->count < a->capacity) a = KvAppendPointer(a, &items[n++]);
      // The array is full here, so this append is the one that grows it. The caller must carry on
      // with the returned pointer.
      a = KvAppendPointer(a, &items[n++]);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->capacity, expected);
    }
    for (int i = 0; i < n; i++) EXPECT_EQ(a->items[i], &items[i]);
    EXPECT_EQ(KvDestroyPointerArray(a), 0);
  }
  EXPECT_EQ(KvDestroyPointerArray(nullptr), 0);
}

TEST_F(CoreTest, RemovePointerMovesLastIntoTheGapOrderedShifts) {
  int x[5];
  struct Case {
    bool ordered;
    int remove;  // index into x; 4 is absent
    std::vector<int> after;
  };
  // Removing item 0 from 0, 1, 2, 3 gives 3, 1, 2 when the last fills the gap, and 1, 2, 3 when
  // the rest shift down. An absent pointer changes nothing either way.
  const Case cases[] = {
      {false, 0, {3, 1, 2}}, {false, 3, {0, 1, 2}}, {false, 4, {0, 1, 2, 3}},
      {true, 0, {1, 2, 3}},  {true, 2, {0, 1, 3}},  {true, 4, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    KvPointerArray* a = KvCreatePointerArray(8);
    for (int i = 0; i < 4; i++) a = KvAppendPointer(a, &x[i]);
    if (c.ordered)
      KvRemovePointerOrdered(a, &x[c.remove]);
    else
      KvRemovePointer(a, &x[c.remove]);
    ASSERT_EQ(a->count, int32_t(c.after.size()));
    for (size_t i = 0; i < c.after.size(); i++) EXPECT_EQ(a->items[i], &x[c.after[i]]);
    KvDestroyPointerArray(a);
  }
}

TEST_F(CoreTest, ListAppendsAtTailAndTakesFromHead) {
  struct Node {
    // The list receives only the node's address and no offset for the link, so the link's place in
    // a node is fixed; here it stands first.
    Node* next;
    int value;
  } nodes[3] = {{nullptr, 1}, {nullptr, 2}, {nullptr, 3}};
  KvList list;
  KvClearList(&list);
  EXPECT_EQ(KvTakeListHead(&list), nullptr);
  for (auto& n : nodes) KvAppendListNode(&list, &n);
  EXPECT_EQ(list.count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(static_cast<Node*>(KvTakeListHead(&list))->value, i + 1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);
  // Taking the final node must reset last as well, or a later append would link onto a node no
  // longer in the list.
  EXPECT_EQ(list.last, nullptr);
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

TEST_F(CoreTest, SqrtBitPatterns) {
  KvOpenSqrtTables();
  struct Case {
    float in;
    uint32_t out;
  };
  const Case cases[] = {
      {0.0f, 0x00000000u}, {1.0f, 0x3F800000u},  {4.0f, 0x40000000u},
      {2.0f, 0x3FB504F3u}, {16.0f, 0x40800000u}, {0.25f, 0x3F000000u},
  };
  // Compares bits, so not even a rounding difference passes. 0x3FB504F3 is the float nearest to
  // the square root of 2.
  for (const auto& c : cases) EXPECT_EQ(std::bit_cast<uint32_t>(KvSqrt(&c.in)), c.out) << c.in;
}

TEST_F(CoreTest, SqrtIsWithinTablePrecisionOverManyMagnitudes) {
  KvOpenSqrtTables();
  for (float x = 1e-30f; x < 1e30f; x *= 1.37f) {
    float r = KvSqrt(&x);
    double exact = std::sqrt(double(x));
    // The ratio makes the limit relative, about 0.0005, so one bound suits roots from about 1e-15
    // to 1e15.
    EXPECT_NEAR(r / exact, 1.0, 1.0 / 2048) << x;
  }
}

TEST_F(CoreTest, SinCosInDegrees) {
  EXPECT_NEAR(KvSinDegrees(90.0f), 1.0, 1e-12);
  // Looser than the line above because the scale's rounding error shows directly at 60 degrees,
  // while at 90 the sine is flat and hides it.
  EXPECT_NEAR(KvCosDegrees(60.0f), 0.5, 1e-7);
  // The scale is the single-precision constant for pi / 180, not pi / 180.
  EXPECT_EQ(KvSinDegrees(30.0f), std::sin(30.0 * double(0.017453292f)));
}

}  // namespace
