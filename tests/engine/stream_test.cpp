/*
 * Checks the engine's byte streams and the chunk reading built on them. Bytes are made by hand or
 * with ChunkWriter, opened as a memory block, a named file or an already open file, and read back
 * through the same calls. Running past the end gives 88 for each kind. A chunk is a tag, a
 * big-endian length and a body; a search stops just after the tag, so the length is the next word
 * to read. Errors are taken after each expected failure, or they would show up in a later check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "tests/support/tempdir.h"
#include "tools/chunkwriter.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { KvTakeError(); }
  void TearDown() override { KvTakeError(); }
};

// The block dies on return, so the stream can rely only on the address and length taken from it
// during the open. The bytes belong to the caller and must outlive the stream.
KvStream* memoryStream(const std::vector<uint8_t>& bytes) {
  KvMemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
  return KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
}

// The same bytes as a memory stream, a named file and a caller's file, so
// every case runs against every kind.
struct StreamKinds {
  TempDir dir;
  std::string path;
  std::vector<uint8_t> bytes;

  explicit StreamKinds(const std::vector<uint8_t>& b) : bytes(b) {
    path = dir.write("data.KVB", std::string(b.begin(), b.end()));
  }
  // Each call gives a new stream at the first byte, so cases don't affect one another's position.
  KvStream* open(int kind) {
    switch (kind) {
      case kKvStreamMemory:
        return memoryStream(bytes);
      case kKvStreamNamedFile:
        return KvOpenStream(kKvStreamNamedFile, kKvStreamRead, path.c_str());
      default:
        return KvOpenStream(kKvStreamFile, kKvStreamRead, std::fopen(path.c_str(), "rb"));
    }
  }
};

const int kKinds[] = {kKvStreamMemory, kKvStreamNamedFile, kKvStreamFile};

TEST_F(StreamTest, ReadsUntilTheEndThenFailsWith88) {
  StreamKinds data({1, 2, 3, 4, 5, 6, 7, 8});
  for (int kind : kKinds) {
    KvStream* s = data.open(kind);
    ASSERT_NE(s, nullptr) << kind;
    uint8_t b[4];
    EXPECT_EQ(KvReadStream(s, b, 4), 1);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(KvReadStream(s, b, 4), 1);
    EXPECT_EQ(b[3], 8);
    EXPECT_EQ(KvReadStream(s, b, 4), 0);
    EXPECT_EQ(KvTakeError(), 88) << kind;
    // The position is compared for memory streams only; it must still be 8 after the failed read,
    // not 12.
    if (kind == kKvStreamMemory) {
      EXPECT_EQ(s->position, 8u);
    }
    EXPECT_EQ(KvCloseStream(s, nullptr), 1);
  }
}

TEST_F(StreamTest, SkipStopsAtTheEndWith88) {
  StreamKinds data({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    uint32_t first, second;
    int32_t secondResult, error;
  };
  // In the fourth case 4 + 0xFFFFFFFF wraps to 3 in 32 bits, which would pass a plain check
  // against the length of 8. A skip that lands exactly on the end, such as 2 + 6, succeeds.
  const Case cases[] = {
      {2, 6, 1, 0},   {0, 8, 1, 0},
      {0, 10, 0, 88}, {4, 0xFFFFFFFFu, 0, 88},  // never wraps round to a small skip
      {8, 1, 0, 88},
  };
  for (int kind : kKinds) {
    for (const auto& c : cases) {
      KvStream* s = data.open(kind);
      EXPECT_EQ(KvSkipStream(s, c.first), 1);
      EXPECT_EQ(KvSkipStream(s, c.second), c.secondResult) << kind << " " << c.second;
      EXPECT_EQ(KvTakeError(), c.error);
      if (kind == kKvStreamMemory) {
        // A failed skip still moves the stream to the end rather than leaving it where it was.
        EXPECT_EQ(s->position, c.secondResult ? c.first + c.second : 8u);
      }
      uint8_t b;
      EXPECT_EQ(KvReadStream(s, &b, 1), 0);  // at the end in every case
      // Drops the 88 from the read above; otherwise the next case that expects 0 would fail.
      KvTakeError();
      KvCloseStream(s, nullptr);
    }
  }
}

TEST_F(StreamTest, OpenErrors) {
  struct Case {
    int32_t kind, access;
    bool nullData;
    int32_t error;
  };
  // A bad kind gives 87, a bad access 86 and null data 1. Each row has a single fault, so the
  // table doesn't depend on which check runs first.
  const Case cases[] = {
      {0, 1, false, 87},
      {4, 1, false, 87},
      {kKvStreamNamedFile, 1, true, 1},
      {kKvStreamFile, 1, true, 1},
      {kKvStreamNamedFile, 4, false, 86},
      {kKvStreamMemory, 0, false, 86},
      {kKvStreamMemory, 1, true, 1},
  };
  uint8_t bytes[4] = {};
  KvMemoryBlock block = {bytes, 4};
  for (const auto& c : cases) {
    // The block also stands in for the unknown kinds. The only row for an open file passes null,
    // so the block is never taken for a FILE.
    const void* data = c.nullData                     ? nullptr
                       : c.kind == kKvStreamNamedFile ? static_cast<const void*>("x")
                                                      : static_cast<const void*>(&block);
    EXPECT_EQ(KvOpenStream(c.kind, c.access, data), nullptr);
    EXPECT_EQ(KvTakeError(), c.error) << c.kind << " " << c.access;
  }
  TempDir dir;
  EXPECT_EQ(KvOpenStream(kKvStreamNamedFile, 1, (dir.path + "/absent").c_str()), nullptr);
  EXPECT_EQ(KvTakeError(), 14);
}

TEST_F(StreamTest, ReadArgumentsAndAccess) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4};
  KvStream* s = memoryStream(bytes);
  uint8_t b[4];
  EXPECT_EQ(KvReadStream(nullptr, b, 1), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvReadStream(s, nullptr, 1), 0);
  EXPECT_EQ(KvTakeError(), 1);
  // A read of 0 bytes is an argument error, while a skip of 0 bytes succeeds.
  EXPECT_EQ(KvReadStream(s, b, 0), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSkipStream(s, 0), 1);
  KvCloseStream(s, nullptr);

  KvMemoryBlock block = {bytes.data(), 4};
  KvStream* w = KvOpenStream(kKvStreamMemory, kKvStreamWrite, &block);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(KvReadStream(w, b, 1), 0);
  EXPECT_EQ(KvTakeError(), 86);
  EXPECT_EQ(KvSkipStream(w, 1), 0);
  EXPECT_EQ(KvTakeError(), 86);
  // Filled with values that the close must overwrite. Nothing was written, so it hands back null
  // and 0, not the block given at the open.
  KvMemoryBlock out = {&block, 99};
  EXPECT_EQ(KvCloseStream(w, &out), 1);
  EXPECT_EQ(out.address, nullptr);
  EXPECT_EQ(out.length, 0u);

  // Unlike writing, appending starts from the caller's block, so closing at once returns the same
  // address and length.
  KvStream* a = KvOpenStream(kKvStreamMemory, kKvStreamAppend, &block);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(KvCloseStream(a, &out), 1);
  EXPECT_EQ(out.address, bytes.data());
  EXPECT_EQ(out.length, 4u);
  a = KvOpenStream(kKvStreamMemory, kKvStreamAppend, &block);
  // Closing an append stream needs somewhere to put the resulting block; a read stream closes with
  // null.
  EXPECT_EQ(KvCloseStream(a, nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvCloseStream(nullptr, nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(StreamTest, FindChunk) {
  ChunkWriter w;
  w.chunk("ABCD", "\1\2\3", 3);
  w.chunk("ZERO", "", 0);
  w.begin("CLUM");
  w.word(0x01020304);
  w.end();
  StreamKinds data(w.bytes);
  struct Case {
    uint32_t tag;
    int32_t found, error;
    uint32_t lengthAfter;  // the word the stream is left at
  };
  // 0x00000003 is the length word of the first chunk. The search must step from header to header,
  // so it is passed over and the search runs to the end.
  const Case cases[] = {
      {KvTag("ABCD"), 1, 0, 3},  {KvTag("ZERO"), 1, 0, 0}, {KvTag("CLUM"), 1, 0, 4},
      {KvTag("MISS"), 0, 88, 0}, {0x00000003u, 0, 88, 0},  // a length word is never taken for a tag
  };
  for (int kind : kKinds) {
    for (const auto& c : cases) {
      KvStream* s = data.open(kind);
      EXPECT_EQ(KvFindChunk(s, c.tag), c.found) << kind << " " << std::hex << c.tag;
      EXPECT_EQ(KvTakeError(), c.error);
      if (c.found) {
        EXPECT_EQ(KvReadBigEndianInt(s), c.lengthAfter);
      }
      KvCloseStream(s, nullptr);
    }
  }
}

TEST_F(StreamTest, FindChunkThroughTruncatedAndHugeLengths) {
  ChunkWriter w;
  w.tag("JUNK");
  // After this header the position is 8, and 8 + 0xFFFFFFF8 wraps to 0 in 32 bits. A search that
  // wrapped would start again at JUNK and never finish.
  w.word(0xFFFFFFF8u);  // runs far past the end
  w.chunk("CLUM", "", 0);
  StreamKinds data(w.bytes);
  for (int kind : kKinds) {
    KvStream* s = data.open(kind);
    EXPECT_EQ(KvFindChunk(s, KvTag("CLUM")), 0);
    EXPECT_EQ(KvTakeError(), 88);
    KvCloseStream(s, nullptr);
  }
  // The tag is whole but only two bytes of its length are there, so the search fails while reading
  // the header.
  std::vector<uint8_t> shortHeader = {'A', 'B', 'C', 'D', 0, 0};
  KvStream* s = memoryStream(shortHeader);
  EXPECT_EQ(KvFindChunk(s, KvTag("CLUM")), 0);
  EXPECT_EQ(KvTakeError(), 88);
  KvCloseStream(s, nullptr);
}

TEST_F(StreamTest, SkipChunkBody) {
  ChunkWriter w;
  w.word(3);
  w.raw("abc", 3);
  w.word(0);
  w.word(0xAABBCCDD);
  std::vector<uint8_t> bytes = w.bytes;
  KvStream* s = memoryStream(bytes);
  // Reads the length itself, then skips that many bytes: 4 + 3 takes the stream to 7, and the
  // empty body to 11. The word there is read next, which leaves nothing for the last call.
  EXPECT_EQ(KvSkipChunkBody(s), 1);
  EXPECT_EQ(KvSkipChunkBody(s), 1);  // length 0 skips nothing
  EXPECT_EQ(KvReadBigEndianInt(s), 0xAABBCCDDu);
  EXPECT_EQ(KvSkipChunkBody(s), 0);
  EXPECT_EQ(KvTakeError(), 88);
  KvCloseStream(s, nullptr);
}

TEST_F(StreamTest, BigEndianReads) {
  ChunkWriter w;
  w.word(0x434C554D);
  w.word(0x00000001);
  w.real(-2.5f);
  w.raw("\x11\x22", 2);
  std::vector<uint8_t> bytes = w.bytes;
  KvStream* s = memoryStream(bytes);
  // The first letter of a tag is its highest byte: "CLUM" is 0x434C554D.
  EXPECT_EQ(KvReadBigEndianInt(s), KvTag("CLUM"));
  uint32_t words[2] = {};
  // A byte count of 6 swaps one whole word and leaves the last two bytes.
  EXPECT_EQ(KvReadBigEndianInts(s, words, 6), 1);
  EXPECT_EQ(words[0], 1u);
  // The two bytes left over are the start of -2.5, which is 0xC0200000, still in file order.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(&words[1]);
  EXPECT_EQ(tail[0], 0xC0);
  EXPECT_EQ(tail[1], 0x20);
  KvCloseStream(s, nullptr);

  s = memoryStream(bytes);
  KvSkipStream(s, 8);
  float f[1];
  EXPECT_EQ(KvReadBigEndianReals(s, f, 4), 1);
  EXPECT_EQ(f[0], -2.5f);
  // A stored 0 looks the same, so only the error tells the two apart.
  EXPECT_EQ(KvReadBigEndianInt(s), 0u);  // two bytes left: a failure reads as 0
  EXPECT_EQ(KvTakeError(), 88);
  uint32_t after = 0x11223344;
  // The buffer changes although nothing was read, so a caller must test the result before using
  // the value.
  EXPECT_EQ(KvReadBigEndianInts(s, &after, 4), 0);  // swapped even when the read fails
  EXPECT_EQ(after, 0x44332211u);
  KvTakeError();
  KvCloseStream(s, nullptr);
}

TEST_F(StreamTest, FileStreamsReadChunkFilesByMixedCaseName) {
  TempDir dir;
  ChunkWriter w;
  w.begin("CLUM");
  w.word(42);
  w.end();
  dir.write("LEVELS/Level01.kvb", std::string(w.bytes.begin(), w.bytes.end()));
  ScopedChdir here(dir.path);
  // The name differs from the one on disk in case and separator, and must still open.
  KvStream* s = KvOpenStream(kKvStreamNamedFile, kKvStreamRead, "levels\\LEVEL01.KVB");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KvFindChunk(s, KvTag("CLUM")), 1);
  EXPECT_EQ(KvReadBigEndianInt(s), 4u);
  EXPECT_EQ(KvReadBigEndianInt(s), 42u);
  EXPECT_EQ(KvCloseStream(s, nullptr), 1);
}

}  // namespace
