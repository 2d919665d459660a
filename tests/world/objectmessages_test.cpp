// The common fields of the actor messages: their bytes for each flag, the
// frame rebuilt from the at vector and two up components, and the messages
// dropped whole.
#include <cmath>
#include <limits>

#include "tests/world/world_fixture.h"
#include "world/littleendian.h"
#include "world/objectmessages.h"
#include "world/objectref.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CommonFieldsTest : public WorldTest {
 protected:
  // A bird at (65, 2, -1), facing +z with up +y, speed 0.5, turn rate
  // 0.25, last hit by bird 3.
  GameObject* bird() {
    // Takes the same record on each call and sets its fields again, so a test can call this in a
    // loop and start from known values.
    GameObject* o = object(kPoolBirds, 0);
    o->speed = 0.5f;
    o->turnRate = 0.25f;
    o->lastAttacker = object(kPoolBirds, 3);
    // Replacing the matrix also resets its rotation rows, which is what makes the bird face +z
    // with up +y.
    KvTranslateMatrix(o->frame, 65.0f, 2.0f, -1.0f, kKvCombineReplace);
    return o;
  }

  static Bytes written(const GameObject* o, uint32_t flags) {
    // Large enough for the longest block written in these tests, 58 bytes for flags 0x21.
    uint8_t buffer[100];
    int32_t at = 0;
    EXPECT_EQ(writeObjectCommon(o, buffer, sizeof buffer, &at, flags), 1);
    return Bytes(buffer, buffer + at);
  }

  // Reads bytes into the object: the result and the bytes taken.
  static int32_t read(GameObject* o, const Bytes& bytes, int32_t* taken = nullptr) {
    // Reading starts at offset 0, so the offset afterwards is the number of bytes taken, and 0
    // after a failed read.
    int32_t at = 0;
    const int32_t ok = readObjectCommon(o, bytes.data(), int32_t(bytes.size()), &at);
    if (taken) *taken = at;
    return ok;
  }

  static Bytes floats(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
      uint8_t w[4];
      putLittleFloat(w, v);
      b.insert(b.end(), w, w + 4);
    }
    return b;
  }
  static Bytes flagWord(uint32_t flags) {
    Bytes b(4);
    putLittle32(b.data(), flags);
    return b;
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  // Row 0 of a frame is the right vector, row 1 up, row 2 at and row 3 the position.
  static void expectRow(const GameObject* o, int32_t row, KvV3d v, float tolerance = 1e-6f) {
    const KvV3d r = frameRow(o->frame, row);
    EXPECT_NEAR(r.x, v.x, tolerance) << "row " << row;
    EXPECT_NEAR(r.y, v.y, tolerance) << "row " << row;
    EXPECT_NEAR(r.z, v.z, tolerance) << "row " << row;
  }
};

TEST_F(CommonFieldsTest, GoldenBytesOfEachFlagWord) {
  GameObject* o = bird();
  // 0.5 = 3F000000, 0.25 = 3E800000, 1 = 3F800000, 2 = 40000000, 63 = 427C0000:
  // the position (65, 2, -1) goes out wrapped as (1, 2, 63).
  const Bytes position = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x7C, 0x42};
  const Bytes at = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
  // Facing +z (dominant z): up.x and up.y, 0 and 1.
  const Bytes up = {0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
  struct Case {
    uint32_t flags;
    Bytes bytes;
  };
  // Bit 0 stands for speed, turn rate, attacker and frame together, while bits 1 to 4 ask for them
  // one by one and bit 5 adds the position. For 0x21 that is 4 + 4 + 4 + 2 + 32 + 12 = 58 bytes,
  // with the position in it twice. A reference is the index followed by the number of the family,
  // so bird 3 is 3, 1.
  const Case cases[] = {
      {0x21, cat({{0x21, 0, 0, 0},
                  {0x00, 0x00, 0x00, 0x3F},
                  {0x00, 0x00, 0x80, 0x3E},
                  {3, 1},
                  position,
                  at,
                  up,
                  position})},
      {0x10, cat({{0x10, 0, 0, 0}, position, at, up})},
      {0x20, cat({{0x20, 0, 0, 0}, position})},
      {0x06, cat({{0x06, 0, 0, 0}, {0x00, 0x00, 0x00, 0x3F}, {0x00, 0x00, 0x80, 0x3E}})},
      {0x00, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(written(o, c.flags), c.bytes);
  }
  EXPECT_EQ(objectPosition(o).x, 65.0f) << "the object's own position is not wrapped";
  o->lastAttacker = nullptr;
  EXPECT_EQ(written(o, 0x08), (Bytes{0x08, 0, 0, 0, 255})) << "none is the single byte 255";
}

TEST_F(CommonFieldsTest, FieldsThatDoNotFitAreNotWritten) {
  GameObject* o = bird();
  uint8_t buffer[68];
  int32_t at = 10;
  // From offset 10 the fields end at 68, one byte past a limit of 67. The write is refused as a
  // whole and the offset stays, so a caller can go on from the same place.
  EXPECT_EQ(writeObjectCommon(o, buffer, 67, &at, 0x21), 0) << "58 bytes from 10";
  EXPECT_EQ(at, 10);
  EXPECT_EQ(writeObjectCommon(o, buffer, 68, &at, 0x21), 1);
  EXPECT_EQ(at, 68);
}

TEST_F(CommonFieldsTest, WhatIsWrittenReadsBack) {
  GameObject* from = bird();
  GameObject* to = object(kPoolBirds, 1);
  const Bytes bytes = written(from, 0x21);
  int32_t taken = 0;
  ASSERT_EQ(read(to, bytes, &taken), 1);
  EXPECT_EQ(taken, int32_t(bytes.size()));
  EXPECT_EQ(to->speed, 0.5f);
  EXPECT_EQ(to->turnRate, 0.25f);
  EXPECT_EQ(to->lastAttacker, object(kPoolBirds, 3));
  expectRow(to, 0, {1, 0, 0});
  expectRow(to, 1, {0, 1, 0});
  expectRow(to, 2, {0, 0, 1});
  // The sender wrapped the position into the 64 by 64 world, 65 - 64 = 1 and -1 + 64 = 63, and the
  // height is left as it is.
  expectRow(to, 3, {1, 2, 63});
}

TEST_F(CommonFieldsTest, TheDominantAxisOfTheAtVector) {
  struct Case {
    KvV3d at;
    int32_t axis;
  };
  // Magnitudes are compared, so -3 beats 2. On a tie the later axis wins: x and z equal give z, x
  // and y equal give y, and the zero vector gives z. Writer and reader must agree on this choice,
  // since it decides which two up components are in the message.
  const Case cases[] = {
      {{0, 0, 1}, 2},  {{0, 0, -1}, 2}, {{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{1, 0, 1}, 2},
      {{1, 1, 0}, 1},  {{1, 1, 1}, 2},  {{2, 1, 1}, 0}, {{1, 2, 1}, 1}, {{-3, 1, 2}, 0},
      {{0, -2, 1}, 1}, {{0, 0, 0}, 2},  {{2, 3, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
    EXPECT_EQ(dominantAxis(c.at), c.axis);
  }
}

// The component of up that is not sent follows from up and at being orthogonal. It is divided by
// the dominant component of at, the largest one, so the divisor is not zero unless the whole
// vector is. In "x past y" this gives up.x = -(0.8 * 0.6 + 0 * 0) / 0.8 = -0.6. The right vector
// is then up x at.
TEST_F(CommonFieldsTest, TheUpVectorIsRebuiltOrthogonalToAt) {
  struct Case {
    const char* name;
    KvV3d at;
    float sent[2];
    KvV3d up, right;
  };
  const Case cases[] = {
      // Dominant z sends up.x and up.y: up.z = -(0 * 0 + 0.6 * 0.8) / 0.8.
      {"z", {0, 0.6f, 0.8f}, {0, 0.8f}, {0, 0.8f, -0.6f}, {1, 0, 0}},
      // Dominant x (from |y| > |z|) sends up.y and up.z.
      {"x past y", {0.8f, 0.6f, 0}, {0.8f, 0}, {-0.6f, 0.8f, 0}, {0, 0, -1}},
      // Dominant x (from |z| >= |y|).
      {"x past z", {0.8f, 0, 0.6f}, {1, 0}, {0, 1, 0}, {0.6f, 0, -0.8f}},
      // Dominant y sends up.x and up.z: looking straight up.
      {"y", {0, 1, 0}, {0, -1}, {0, 0, -1}, {1, 0, 0}},
      // (0, 0, 1) gives up.z 0.
      {"straight along z", {0, 0, 1}, {0, 1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* o = object(kPoolBirds, 5);
    KvTranslateMatrix(o->frame, 5, 0, 5, kKvCombineReplace);
    const Bytes bytes = cat({flagWord(0x10), floats({5, 1, 5, c.at.x, c.at.y, c.at.z}),
                             floats({c.sent[0], c.sent[1]})});
    ASSERT_EQ(read(o, bytes), 1);
    expectRow(o, 1, c.up);
    expectRow(o, 0, c.right);
    expectRow(o, 2, c.at);
    const KvV3d up = frameRow(o->frame, 1), at = frameRow(o->frame, 2);
    // The products are taken in double, so that the sum shows the error of the stored rows and not
    // that of the check.
    EXPECT_NEAR(double(up.x) * at.x + double(up.y) * at.y + double(up.z) * at.z, 0.0, 1e-6);
  }
  GameObject* o = object(kPoolBirds, 5);
  ASSERT_EQ(read(o, cat({flagWord(0x10), floats({5, 1, 5, 0, 0, 1, 0, 1})})), 1);
  EXPECT_EQ(frameRow(o->frame, 1).z, 0.0f) << "(0, 0, 1) gives up.z 0";
}

// The squared length is what gets compared: 1.0006 squared is about 1.0012, off by more than
// 0.001, and is rescaled, while 1.0004 squared is about 1.0008 and its right vector keeps the
// small error.
TEST_F(CommonFieldsTest, TheRightVectorIsRescaledOnlyForAnAtVectorNotOfUnitLength) {
  struct Case {
    float atZ;
    float rightY;
  };
  // up (1, 0, 0) x at (0, 0, z) = (0, -z, 0), divided by z when |1 - z^2| >= 0.001.
  const Case cases[] = {{2.0f, -1.0f}, {1.0006f, -1.0f},    {1.0004f, -1.0004f},
                        {0.5f, -1.0f}, {0.9996f, -0.9996f}, {1.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atZ);
    GameObject* o = object(kPoolBirds, 6);
    ASSERT_EQ(read(o, cat({flagWord(0x10), floats({5, 1, 5, 0, 0, c.atZ, 1, 0})})), 1);
    EXPECT_FLOAT_EQ(frameRow(o->frame, 0).y, c.rightY);
  }
}

// With a zero vector the dominant component is 0 and could not be divided by. The up components
// 0.3 and 0.4 are therefore ignored, the old up row stays, and its cross product with zero makes
// the right row zero. The position is still taken.
TEST_F(CommonFieldsTest, AZeroAtVectorKeepsTheUpRowAndDividesByNothing) {
  GameObject* o = object(kPoolBirds, 7);
  KvTranslateMatrix(o->frame, 5, 0, 5, kKvCombineReplace);
  ASSERT_EQ(read(o, cat({flagWord(0x10), floats({5, 1, 5, 0, 0, 0, 0.3f, 0.4f})})), 1);
  expectRow(o, 1, {0, 1, 0});
  expectRow(o, 0, {0, 0, 0});
  expectRow(o, 3, {5, 1, 5});
}

TEST_F(CommonFieldsTest, APlayersLinkBlockCountsEachFrameAndPosition) {
  PlayerLinkBlock link{};
  stubPlayers[2].player.link = &link;
  GameObject* p = player(2);
  struct Case {
    uint32_t flags;
    uint32_t arrivals;
  };
  const Case cases[] = {{0x10, 1}, {0x20, 1}, {0x01, 1}, {0x21, 2}, {0x30, 2}, {0x0E, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Cleared for each case, so the count is that of a single message: 0x21 holds a frame and a
    // separate position and counts 2, 0x0E holds neither and counts 0.
    link = PlayerLinkBlock{};
    ASSERT_EQ(read(p, written(bird(), c.flags)), 1);
    EXPECT_EQ(link.sampleCount, c.arrivals);
    // Set to 1 however many samples the message brought.
    EXPECT_EQ(link.newSample, c.arrivals ? 1u : 0u);
  }
  // The link block is a local variable, so the player record must not go on pointing at it when
  // the test ends.
  stubPlayers[2].player.link = nullptr;
  // A bird has no link block: nothing is counted.
  EXPECT_EQ(read(object(kPoolBirds, 9), written(bird(), 0x21)), 1);
}

TEST_F(CommonFieldsTest, AnObjectInACellMovesToTheCellOfItsWrappedPosition) {
  GameObject* o = putInWorld(object(kPoolBirds, 8), 10.5f, 0, 10.5f);
  ASSERT_EQ(o->cell, &worldGrid[10][10]);
  ASSERT_EQ(read(o, cat({flagWord(0x20), floats({65.5f, 0, -61.5f})})), 1);
  // The grid is indexed by z first and then x: 65.5 wraps to x 1.5 and -61.5 to z 2.5, which is
  // row 2, column 1.
  EXPECT_EQ(o->cell, &worldGrid[2][1]);
  expectRow(o, 3, {1.5f, 0, 2.5f});
  // An object outside the world stays out.
  GameObject* out = object(kPoolBirds, 9);
  ASSERT_EQ(read(out, cat({flagWord(0x20), floats({3.5f, 0, 3.5f})})), 1);
  EXPECT_EQ(out->cell, nullptr);
}

TEST_F(CommonFieldsTest, AReferenceNamingNoRecordIsNone) {
  struct Case {
    Bytes ref;
    GameObject* expected;
  };
  const Case cases[] = {
      {{3, 1}, object(kPoolBirds, 3)},
      {{2, 2}, object(kPoolHuman, 2)},
      {{3, 22}, nullptr},   // bit 22 names no family
      {{3, 30}, nullptr},   // past the highest family
      {{24, 1}, nullptr},   // 24 birds
      {{200, 1}, nullptr},  // an index byte above 127
      {{255}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.ref[0]));
    GameObject* o = object(kPoolBirds, 10);
    // Starts with another bird as attacker, so a reference to no record has to clear the field and
    // not merely leave it alone.
    o->lastAttacker = object(kPoolBirds, 11);
    int32_t taken = 0;
    ASSERT_EQ(read(o, cat({flagWord(0x08), c.ref}), &taken), 1);
    EXPECT_EQ(o->lastAttacker, c.expected);
    // A reference that names no record still uses up its two bytes, and the lone 255 one byte;
    // otherwise the fields behind it would be read from the wrong place.
    EXPECT_EQ(taken, int32_t(4 + c.ref.size()));
  }
}

// Everything is read and checked before anything is stored, so an error in the last field leaves
// the earlier ones unapplied too. Finite input is not enough, as the rebuilt rows can overflow:
// with at (1, 1, 1) and 3e38 sent twice, up.z would be -6e38, beyond the float limit of about
// 3.4e38.
TEST_F(CommonFieldsTest, MalformedFieldsDropTheWholeMessage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Bytes frame = floats({5, 1, 5, 0, 0, 1, 0, 1});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no flag word", {0x21, 0}},
      {"the speed cut short", cat({flagWord(0x02), {0, 0}})},
      {"a speed that is not a number", cat({flagWord(0x02), floats({nan})})},
      {"an infinite turn rate", cat({flagWord(0x04), floats({-inf})})},
      {"a reference cut short", cat({flagWord(0x08), {3}})},
      {"the frame cut short", cat({flagWord(0x10), floats({5, 1, 5, 0, 0, 1, 0})})},
      {"a position that is not a number",
       cat({flagWord(0x10), floats({nan, 1, 5, 0, 0, 1, 0, 1})})},
      {"an infinite height", cat({flagWord(0x10), floats({5, inf, 5, 0, 0, 1, 0, 1})})},
      {"an at vector that is not a number",
       cat({flagWord(0x10), floats({5, 1, 5, 0, nan, 1, 0, 1})})},
      {"an infinite up component", cat({flagWord(0x10), floats({5, 1, 5, 0, 0, 1, inf, 1})})},
      {"a position too far to wrap", cat({flagWord(0x20), floats({1e30f, 0, 5})})},
      {"an infinite position", cat({flagWord(0x20), floats({5, 0, -inf})})},
      {"an up row past the float range",
       cat({flagWord(0x10), floats({5, 1, 5, 1, 1, 1, 3e38f, 3e38f})})},
      {"a right row past the float range",
       cat({flagWord(0x10), floats({5, 1, 5, 0, 0, 1e10f, 3e38f, 0})})},
      {"bit 0 asks for the frame too", cat({flagWord(0x01), floats({0.5f, 0.25f}), {255}})},
      {"the position after the frame cut short", cat({flagWord(0x30), frame, floats({1, 2})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* o = bird();
    // A copy of the whole matrix, compared byte for byte afterwards, so that even a change to a
    // single row would show.
    const KvMatrix before = *o->frame;
    int32_t taken = -1;
    EXPECT_EQ(read(o, c.bytes, &taken), 0);
    EXPECT_EQ(taken, 0) << "the offset stays";
    EXPECT_EQ(o->speed, 0.5f);
    EXPECT_EQ(o->turnRate, 0.25f);
    EXPECT_EQ(o->lastAttacker, object(kPoolBirds, 3));
    EXPECT_EQ(std::memcmp(before.m, o->frame->m, sizeof before.m), 0) << "the frame is untouched";
  }
}

TEST_F(CommonFieldsTest, TakingTheFieldsStoresNothingUntilTheyAreApplied) {
  const Bytes bytes = written(bird(), 0x21);
  GameObject* to = object(kPoolBirds, 12);
  ObjectCommonFields fields;
  int32_t at = 0;
  // Taking moves the offset past the block and fills fields, while the object keeps its old values
  // until applyObjectCommon. A caller can thus still turn down the message after the common part
  // has been read.
  ASSERT_EQ(takeObjectCommon(to, bytes.data(), int32_t(bytes.size()), &at, &fields), 1);
  EXPECT_EQ(at, int32_t(bytes.size()));
  EXPECT_EQ(to->speed, 0.0f);
  expectRow(to, 3, {0, 0, 0});
  applyObjectCommon(to, fields);
  EXPECT_EQ(to->speed, 0.5f);
  expectRow(to, 3, {1, 2, 63});
}

}  // namespace
