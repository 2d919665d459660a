/*
 * Checks how a pointer to a world object becomes a number and comes back, packed into one 32-bit
 * word for files and into one or two bytes for messages. A reference joins the bit number of the
 * object's family code with the record's index in its pool. The later tests look at those words
 * inside the common part of a saved object: writeCommon captures its bytes through a temporary
 * file, and fileOf feeds the same, altered or shortened bytes back for reading. The records,
 * players and grid cells belong to the fixture, and sampleBird changes them in place.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "tests/world/world_fixture.h"
#include "world/objectref.h"

namespace {

using ObjectRefTest = WorldTest;

struct FamilyCase {
  uint32_t code;
  // Position of the code's single set bit, so 0x800000 gives 23. It fills the low five bits of a
  // packed reference, which is why indexes are multiplied by 32.
  int32_t bit;
  int32_t row;  // -1: the players
  uint32_t records;
};

// Every family code, the five building codes each with its own bit.
const FamilyCase kFamilies[] = {
    {0x1, 0, -1, 8},       {0x2, 1, 0, 24},        {0x4, 2, 3, 45},       {0x8, 3, 4, 124},
    {0x10, 4, 5, 110},     {0x20, 5, 1, 12},       {0x40, 6, 2, 18},      {0x80, 7, 5, 110},
    {0x100, 8, 5, 110},    {0x200, 9, 5, 110},     {0x400, 10, 17, 1},    {0x800, 11, 6, 40},
    {0x1000, 12, 5, 110},  {0x2000, 13, 7, 2},     {0x4000, 14, 8, 15},   {0x8000, 15, 10, 10},
    {0x10000, 16, 9, 4},   {0x20000, 17, 11, 1},   {0x40000, 18, 12, 5},  {0x80000, 19, 13, 5},
    {0x100000, 20, 14, 6}, {0x200000, 21, 15, 10}, {0x800000, 23, 16, 5},
};

GameObject* recordOf(const FamilyCase& c, uint32_t index) {
  return c.row < 0 ? &stubPlayers[index].object : &stubRows[c.row][index].object;
}

TEST_F(ObjectRefTest, EveryFamilyCodeRoundTripsInFilesAndMessages) {
  for (const FamilyCase& c : kFamilies) {
    // The first and last record bound the pool. The boss has one record, so both passes use index
    // 0.
    for (uint32_t index : {0u, c.records - 1}) {
      GameObject* o = recordOf(c, index);
      // The five building codes share row 5, so the record's address alone cannot tell them apart.
      // The bit comes from typeCode, which must be set before encoding.
      o->typeCode = c.code;
      EXPECT_EQ(getTypeBitNumber(c.code), c.bit) << std::hex << c.code;
      EXPECT_EQ(getObjectIndex(o), int32_t(index)) << std::hex << c.code;
      EXPECT_EQ(getObjectByType(c.code, int32_t(index)), o) << std::hex << c.code;
      const int32_t word = encodeObjectRef(o);
      // The last bolt, for example, is 3 + 123 * 32 = 3939.
      EXPECT_EQ(word, c.bit + int32_t(index) * 32) << std::hex << c.code;
      EXPECT_EQ(decodeObjectRef(word), o) << std::hex << c.code;

      uint8_t bytes[2] = {0, 0};
      ASSERT_EQ(putMessageObjectRef(bytes, 2, o), 2u);
      EXPECT_EQ(bytes[0], index);
      EXPECT_EQ(bytes[1], c.bit);
      GameObject* back = nullptr;
      EXPECT_EQ(takeMessageObjectRef(bytes, 2, &back), 2u);
      EXPECT_EQ(back, o) << std::hex << c.code;
    }
  }
}

// A code has a bit number when exactly one bit is set and that bit belongs to a family. 0x1390
// joins all five building codes and so gives -1, as does 0x400000, a single bit without a family.
TEST_F(ObjectRefTest, TypeBitNumbersNameOnlyFamilies) {
  struct Case {
    uint32_t code;
    int32_t bit;
  } cases[] = {{0x1, 0},  {0x1000, 12}, {0x800000, 23},  {0x400000, -1},  {0, -1},
               {0x3, -1}, {0x1390, -1}, {0x1000000, -1}, {0x80000000, -1}};
  for (const Case& c : cases) EXPECT_EQ(getTypeBitNumber(c.code), c.bit) << std::hex << c.code;
}

// Decoding has to check the sign, the bit and the pool's count before it forms a pointer. For
// example, -32 + 1 still has 1, the birds' bit, in its low five bits but an index of -1, while 1 +
// 24 * 32 = 769 is one past the last bird.
TEST_F(ObjectRefTest, OutOfRangeReferencesNameNoObject) {
  struct Case {
    const char* what;
    int32_t word;
  } words[] = {
      {"none", -1},
      {"another negative word", -32},
      {"the lowest word", INT_MIN},
      {"a negative index with a family's bit", -32 + 1},
      {"bit 22", 22},
      {"bit 24", 24},
      {"bit 31", 31},
      {"birds at their count", 1 + 24 * 32},
      {"players at 8", 0 + 8 * 32},
      {"the boss at 1", 10 + 1 * 32},
      {"the highest index", INT_MAX},
  };
  for (const Case& c : words) EXPECT_EQ(decodeObjectRef(c.word), nullptr) << c.what;

  struct Lookup {
    uint32_t code;
    int32_t index;
  } lookups[] = {{0x2, -1}, {0x2, 24}, {0x1, 8}, {0x400000, 0}, {0x3, 0}, {0, 0}, {0x1390, 0}};
  for (const Lookup& l : lookups)
    EXPECT_EQ(getObjectByType(l.code, l.index), nullptr) << std::hex << l.code << " " << l.index;

  // A record outside its family's pool has no index and travels as none.
  GameObject loose{};
  // The code is a valid one, so the -1 here comes from the address lying outside the birds'
  // records.
  loose.typeCode = kTypeBirds;
  EXPECT_EQ(getObjectIndex(&loose), -1);
  EXPECT_EQ(encodeObjectRef(&loose), -1);
  EXPECT_EQ(getObjectIndex(nullptr), -1);
  EXPECT_EQ(encodeObjectRef(nullptr), -1);
  loose.typeCode = kTypeNoFamily;
  EXPECT_EQ(getObjectIndex(&loose), -1);
}

// The index byte is read as signed: 128 becomes -128 and 254 becomes -2, both refused although two
// bytes are consumed. 255 is -1, which means no object and ends the reference after one byte, so a
// reader must advance by the returned count, not by a fixed two.
TEST_F(ObjectRefTest, MessageReferencesReadAnIndexByteThenABitNumber) {
  GameObject* bird = object(kPoolBirds, 3);
  GameObject* bolt = object(kPoolBolt, 123);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t taken;
    GameObject* object;
  } cases[] = {
      {"none is one byte", {255, 1}, 1, nullptr},
      {"a bird", {3, 1}, 2, bird},
      {"the last bolt", {123, 3}, 2, bolt},
      {"index 128 reads as negative", {128, 1}, 2, nullptr},
      {"index 254 reads as negative", {254, 3}, 2, nullptr},
      {"bit 22", {3, 22}, 2, nullptr},
      {"bit 24", {3, 24}, 2, nullptr},
      {"bit 32", {3, 32}, 2, nullptr},
      {"bit 200", {3, 200}, 2, nullptr},
      {"birds beyond their count", {24, 1}, 2, nullptr},
      {"no bit-number byte", {3}, 0, nullptr},
      {"no bytes", {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    // An address that no case expects, so an output set to null can be told from one left
    // untouched.
    static GameObject sentinel{};
    GameObject* out = &sentinel;  // kept when nothing is taken
    GameObject* const before = out;
    EXPECT_EQ(takeMessageObjectRef(c.bytes.data(), c.bytes.size(), &out), c.taken) << c.what;
    EXPECT_EQ(out, c.taken ? c.object : before) << c.what;
  }

  uint8_t out[2] = {0, 0};
  EXPECT_EQ(putMessageObjectRef(out, 2, nullptr), 1u);
  EXPECT_EQ(out[0], 255);
  // Nothing is written unless the whole reference fits: no object needs one byte, a real object
  // two.
  EXPECT_EQ(putMessageObjectRef(out, 0, nullptr), 0u);
  EXPECT_EQ(putMessageObjectRef(out, 1, bird), 0u);
  EXPECT_EQ(putMessageObjectRef(out, 2, bolt), 2u);
  EXPECT_EQ(out[0], 123);
  EXPECT_EQ(out[1], 3);
}

// The last argument of serializeObjectCommon is 1 to write and 0 to read. The buffer is larger
// than the common part, so surplus output would show up in the returned size. The rewind is also
// what allows reading after writing on the same stream.
std::vector<uint8_t> writeCommon(GameObject* o) {
  FILE* f = std::tmpfile();
  EXPECT_EQ(serializeObjectCommon(o, f, 1), 0);
  std::vector<uint8_t> bytes(200);
  std::rewind(f);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// A file holding bytes, at its start.
FILE* fileOf(const std::vector<uint8_t>& bytes) {
  FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// A bird in the middle of a cell's list, last hit by player 1.
GameObject* sampleBird() {
  GameObject* bird = &stubRows[kPoolBirds][2].object;
  GameObject* next = &stubRows[kPoolBirds][5].object;
  // The neighbour and the attacker are saved as references too, so they need their family codes as
  // much as the bird itself does.
  bird->typeCode = kTypeBirds;
  next->typeCode = kTypeBirds;
  stubPlayers[1].object.typeCode = kTypePlayer;
  const float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.5f, 1.5f, 20.25f, 1};
  KvSetMatrixElements(bird->frame, frame);
  bird->cellNext = next;
  bird->cellPrev = nullptr;
  bird->cell = &worldGrid[3][7];
  bird->speed = 0.25f;
  bird->turnRate = 0.2f;
  bird->centre = KvV3d{1.0f, 2.0f, 3.0f};
  bird->radius = 0.5f;
  bird->hitPoints = 100.0f;
  bird->lastAttacker = &stubPlayers[1].object;
  bird->lod = 2;
  bird->lodScale = 256;
  bird->scoreValue = 300;
  return bird;
}

// The words can be worked out from sampleBird: next is bird 5, 1 + 5 * 32 = 161; the cell is 3 *
// 65 + 7 = 202; the attacker is player 1, 0 + 1 * 32 = 32. The floats appear as their IEEE bit
// patterns.
TEST_F(ObjectRefTest, TheCommonPartIsWrittenFieldByField) {
  const uint32_t words[31] = {
      161,        0xFFFFFFFF, 202,                        // next, prev, cell
      0x3F800000, 0,          0,          0,              // right
      0,          0x3F800000, 0,          0,              // up
      0,          0,          0x3F800000, 0,              // at
      0x41280000, 0x3FC00000, 0x41A20000, 0x3F800000,     // position
      0x3E800000, 0x3E4CCCCD,                             // speed, turn rate
      0x3F800000, 0x40000000, 0x40400000,                 // centre
      0x3F000000, 0x42C80000,                             // radius, hit points
      32,         2,          256,        300,        2,  // attacker .. type
  };
  std::vector<uint8_t> expected;
  // Each word goes out lowest byte first, so 161 becomes A1 00 00 00. The 31 words make 124 bytes.
  for (uint32_t w : words)
    for (int shift = 0; shift < 32; shift += 8) expected.push_back(uint8_t(w >> shift));
  ASSERT_EQ(expected.size(), kObjectCommonBytes);
  EXPECT_EQ(writeCommon(sampleBird()), expected);
}

TEST_F(ObjectRefTest, ReadingTurnsReferencesAndTheCellBackIntoPointers) {
  const std::vector<uint8_t> bytes = writeCommon(sampleBird());
  // A different record from the one written, so matching values must have come from the file.
  GameObject* copy = object(kPoolBirds, 9);
  FILE* f = fileOf(bytes);
  EXPECT_EQ(serializeObjectCommon(copy, f, 0), 0);
  std::fclose(f);
  EXPECT_EQ(copy->cellNext, object(kPoolBirds, 5));
  EXPECT_EQ(copy->cellPrev, nullptr);
  EXPECT_EQ(copy->cell, &worldGrid[3][7]);
  EXPECT_EQ(copy->lastAttacker, player(1));
  EXPECT_EQ(copy->frame->m[3][0], 10.5f);
  EXPECT_EQ(copy->frame->m[3][2], 20.25f);
  EXPECT_EQ(copy->frame->identity, 0);
  EXPECT_EQ(copy->speed, 0.25f);
  EXPECT_EQ(copy->centre.z, 3.0f);
  EXPECT_EQ(copy->scoreValue, 300u);
  EXPECT_EQ(copy->typeCode, uint32_t(kTypeBirds));
  EXPECT_EQ(writeCommon(copy), bytes);
}

// Cells are numbered row * 65 + column, yet only rows and columns 0 to 63 are real. The last real
// cell is 63 * 65 + 63 = 4158. A bad number yields a null cell, not a failed read.
TEST_F(ObjectRefTest, ACellNumberThatIsNotARealCellGivesNoCell) {
  struct Case {
    int32_t number;
    WorldCell* cell;
  } cases[] = {
      {-1, nullptr},           {0, &worldGrid[0][0]},
      {202, &worldGrid[3][7]}, {63 * 65 + 63, &worldGrid[63][63]},
      {64, nullptr},       // column 64 repeats column 0
      {64 * 65, nullptr},  // row 64
      {64 * 65 + 64, nullptr}, {65 * 65, nullptr},
      {99999, nullptr},        {-7, nullptr},
      {INT_MIN, nullptr},
  };
  std::vector<uint8_t> bytes = writeCommon(sampleBird());
  for (const Case& c : cases) {
    // The cell is the third word, bytes 8 to 11. The cast to unsigned gives negative numbers their
    // two's complement bytes.
    for (int i = 0; i < 4; i++) bytes[8 + i] = uint8_t(uint32_t(c.number) >> (8 * i));
    GameObject* copy = object(kPoolBirds, 9);
    // Starting from a real cell shows that a null result was stored by the read and not left over.
    copy->cell = &worldGrid[1][1];
    FILE* f = fileOf(bytes);
    EXPECT_EQ(serializeObjectCommon(copy, f, 0), 0);
    std::fclose(f);
    EXPECT_EQ(copy->cell, c.cell) << c.number;
  }
  // Writing a cell that is no grid cell writes -1.
  GameObject* bird = sampleBird();
  WorldCell elsewhere{};
  bird->cell = &elsewhere;
  const std::vector<uint8_t> written = writeCommon(bird);
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 8, written.begin() + 12),
            std::vector<uint8_t>(4, 0xFF));
}

// Tries each length from 0 to 123 bytes. The record must keep its old fields even when just the
// final byte is absent, so nothing may be stored until the whole part has been read.
TEST_F(ObjectRefTest, AShortCommonPartIsAnErrorAndChangesNothing) {
  const std::vector<uint8_t> bytes = writeCommon(sampleBird());
  GameObject* copy = object(kPoolBirds, 9);
  copy->speed = 7.0f;
  copy->cell = &worldGrid[1][1];
  for (size_t length = 0; length < kObjectCommonBytes; length++) {
    FILE* f = fileOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
    EXPECT_EQ(serializeObjectCommon(copy, f, 0), -1) << length;
    std::fclose(f);
    EXPECT_EQ(copy->speed, 7.0f) << length;
    EXPECT_EQ(copy->cell, &worldGrid[1][1]) << length;
    EXPECT_EQ(copy->cellNext, nullptr) << length;
  }
  EXPECT_EQ(serializeObjectCommon(copy, nullptr, 0), -1);
  EXPECT_EQ(serializeObjectCommon(nullptr, nullptr, 1), -1);
}

}  // namespace
