// The buildings' snapshot part: its size by shapes and barrel, the round
// trip of every field, and the damage that refuses it whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/actors/building_fixture.h"
#include "world/littleendian.h"
#include "world/objectref.h"

namespace {

// Sends a building's part through a temporary file with serializeBuilding and reads it back, into
// another record or into the same one remade as a different building, so that old contents do not
// pass for a good read. The part opens with the state and the kind, holds its shapes from offset
// 144, and has the barrel flag 85 bytes after them, followed by the barrel's matrix when the flag
// is 1. The object's type is not in the part, so checkBuildingRecord takes the common part as
// well, while checkBuildingPart judges the part alone.
class BuildingPartTest : public BuildingTest {
 protected:
  // The part of record i written to a file and read back into record j.
  static std::vector<uint8_t> written(int32_t i) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    // The last argument is 1 to write and 0 to read. The file position after writing is the part's
    // size, so it is taken before the rewind.
    EXPECT_EQ(serializeBuilding(building(i), f, 1), 0);
    std::vector<uint8_t> bytes(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
  }
  static int32_t readInto(int32_t j, const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // C requires a positioning call between writing to a stream and reading from it, which the
    // rewind provides.
    std::rewind(f);
    const int32_t result = serializeBuilding(building(j), f, 0);
    std::fclose(f);
    return result;
  }
};

TEST_F(BuildingPartTest, ThePartIs253BytesWith28AShapeAnd64ForABarrel) {
  // A turret with one shape and a barrel comes to 253 + 28 + 64 = 345 bytes; rig1, with six shapes
  // and no barrel, to 253 + 168 = 421.
  struct Case {
    const char* type;
    uint32_t shapes;
    bool barrel;
  } cases[] = {{"m7back", 0, false},
               {"m1hut", 1, false},
               {"rig1", 6, false},
               {"turret", 1, true},
               {"hoop", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GameObject* b = building(0);
    b->reset(b);
    // The heading of 30 and a place away from record 1's give an inverse frame unlike the one
    // record 1 starts with.
    make(0, c.type, 20.5f, 20.5f, 30.0f);
    ASSERT_EQ(record(0).shapeCount, c.shapes);
    const std::vector<uint8_t> bytes = written(0);
    EXPECT_EQ(bytes.size(), 253 + 28 * c.shapes + (c.barrel ? 64 : 0));
    EXPECT_EQ(checkBuildingPart(bytes.data(), bytes.size()), int64_t(bytes.size()));
    EXPECT_EQ(getLittle32(&bytes[140]), c.shapes) << "the shape count";
    // The flag moves with the shapes: it is at 229 with none, 257 with one and 397 with six.
    EXPECT_EQ(getLittle32(&bytes[144 + 28 * c.shapes + 85]), c.barrel ? 1u : 0u);

    // Into a record that had another number of shapes and a barrel it
    // loses, or none and a barrel it gains.
    GameObject* other = building(1);
    other->reset(other);
    make(1, c.barrel ? "m1hut" : "basgun", 5.5f, 5.5f);
    other->typeCode = b->typeCode;  // as the common part before it says
    ASSERT_EQ(readInto(1, bytes), 0);
    const BuildingObject& a = record(0);
    const BuildingObject& r = record(1);
    EXPECT_EQ(other->state, b->state);
    EXPECT_EQ(other->kind, b->kind);
    EXPECT_EQ(r.strength, a.strength);
    EXPECT_EQ(r.boxMin.x, a.boxMin.x);
    EXPECT_EQ(r.boxMax.z, a.boxMax.z);
    EXPECT_EQ(r.skirt[5].y, a.skirt[5].y);
    EXPECT_EQ(r.countdown, a.countdown);
    ASSERT_EQ(r.shapeCount, c.shapes);
    for (uint32_t s = 0; s < c.shapes; s++) {
      EXPECT_EQ(r.shapes[s].kind, a.shapes[s].kind);
      EXPECT_EQ(r.shapes[s].f, a.shapes[s].f);
    }
    EXPECT_EQ(r.inverseFrame->m[3][0], a.inverseFrame->m[3][0]);
    EXPECT_EQ(r.order, a.order);
    EXPECT_EQ(r.drawFlags, a.drawFlags);
    EXPECT_EQ(r.barrelFrame != nullptr, c.barrel);
    if (c.barrel) {
      EXPECT_EQ(r.barrelFrame->m[0][0], a.barrelFrame->m[0][0]);
    }
    EXPECT_EQ(r.dependants, a.dependants);
    EXPECT_EQ(r.dependantCount, a.dependantCount);
    // The record must end up with the model set of the kind it was read as, not of the kind it had
    // before.
    EXPECT_EQ(other->clumps, buildingModelFor(other));
  }
}

TEST_F(BuildingPartTest, TheTurretsFieldsAndTheReferencesComeBack) {
  GameObject* t = make(4, "basgun", 20.5f, 20.5f);
  BuildingObject& r = record(4);
  // Each field gets a different value, so two fields read back in the wrong order would show.
  r.barrelPitch = 0.25f;
  r.searchCountdown = 6;
  r.target = &players[0].object;
  r.targetTime = 77.5f;
  r.fireTime = 12.0f;
  r.exhaustTime = -3.0f;
  KvRotateMatrix(r.barrelFrame, 1, 0, 0, 10.0f, kKvCombineReplace);
  const std::vector<uint8_t> bytes = written(4);
  // A hut has no barrel, so the read has to give the record a new one.
  t->reset(t);
  make(4, "m1hut", 1.5f, 1.5f);
  ASSERT_EQ(readInto(4, bytes), 0);
  EXPECT_EQ(t->typeCode, uint32_t(kTypeBuilding)) << "the common part carries the type";
  EXPECT_EQ(r.barrelPitch, 0.25f);
  EXPECT_EQ(r.searchCountdown, 6);
  EXPECT_EQ(r.target, &players[0].object);
  EXPECT_EQ(r.targetTime, 77.5f);
  EXPECT_EQ(r.fireTime, 12.0f);
  EXPECT_EQ(r.exhaustTime, -3.0f);
  ASSERT_NE(r.barrelFrame, nullptr);
  // A turn of 10 degrees about x puts its sine, about 0.1736, in row 1, column 2.
  EXPECT_FLOAT_EQ(r.barrelFrame->m[1][2], std::sin(10.0f * 3.14159265f / 180.0f));
  EXPECT_EQ(r.dependants, building(5));
}

TEST_F(BuildingPartTest, ADamagedPartIsRefusedWhole) {
  make(0, "turret", 20.5f, 20.5f);
  const std::vector<uint8_t> good = written(0);
  // With one shape this is 257. The target reference lies past the flag, the 64 matrix bytes and
  // one more word, at 329.
  const size_t flag = 144 + 28 + 85;
  auto with = [&](size_t at, uint32_t value) {
    // Each case patches one word in a fresh copy, so the damage does not add up from case to case.
    std::vector<uint8_t> b = good;
    putLittle32(&b[at], value);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool checked;  // checkBuildingPart takes it
  } cases[] = {
      {"state 6", with(0, 6), false},
      {"kind 84", with(4, 84), false},
      {"a turret of kind 2", with(4, 2), true},  // the type lies in the common part
      {"7 shapes", with(140, 7), false},
      {"barrel flag 2", with(flag, 2), false},
      {"a target naming no record", with(flag + 4 + 64 + 4, 0x7FFFFF00u), false},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
  };
  make(3, "m1hut", 7.5f, 7.5f);
  uint8_t turretCommon[kObjectCommonBytes] = {}, hutCommon[kObjectCommonBytes] = {};
  // The type code is the last word of the common part; the rest stays zero.
  putLittle32(turretCommon + kObjectCommonBytes - 4, kTypeTurret);
  putLittle32(hutCommon + kObjectCommonBytes - 4, kTypeBuilding);
  EXPECT_EQ(checkBuildingRecord(turretCommon, good.data(), good.size()), int64_t(good.size()));
  const std::vector<uint8_t> twelve = with(4, 12);
  EXPECT_EQ(checkBuildingRecord(hutCommon, twelve.data(), twelve.size()), int64_t(good.size()))
      << "kind 12 on a plain building";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The part alone does not say that its record is a turret, so kind 2 passes here and is
    // refused only where the type is known.
    EXPECT_EQ(checkBuildingPart(c.bytes.data(), c.bytes.size()) >= 0, c.checked);
    // With the turret's common part before it, the look a load makes first
    // refuses every one.
    EXPECT_EQ(checkBuildingRecord(turretCommon, c.bytes.data(), c.bytes.size()), -1);
    // Read into the turret: each is refused, and the record stays as it was.
    const BuildingObject before = record(0);
    EXPECT_EQ(unpackBuildingPart(building(0), c.bytes.data(), c.bytes.size()), -1);
    EXPECT_EQ(building(0)->state, before.object.state);
    EXPECT_EQ(building(0)->kind, before.object.kind);
    EXPECT_EQ(record(0).shapes, before.shapes);
    EXPECT_EQ(record(0).barrelFrame, before.barrelFrame);
    // The same bytes by way of a file, where the part cut short runs into the end of the file.
    EXPECT_EQ(readInto(0, c.bytes), -1);
  }
}

}  // namespace
