// The program's own start: the families plug into the world while the
// program's statics are made, before main, in whatever order the linker
// gives the files. Linked as the program is, with the install files: what
// the registration put in is still there when main runs.
#include <gtest/gtest.h>

#include <cstring>

#include "actors/registration.h"
#include "world/snapshot.h"

namespace {

// The snapshot's table for every group, as the families filled it before
// main, is the table a registration made now fills: none of its hooks (the
// collectables' first-record look, the buildings' record look among them)
// was cleared by a file made after the registration ran.
TEST(ProgramStart, TheFamiliesSnapshotHooksSurviveTheStaticsMadeAfterThem) {
  SnapshotFamily before[kSnapshotGroups];
  std::memcpy(before, snapshotFamilies, sizeof before);
  EXPECT_NE(before[kSnapshotCollectables].checkFirst, nullptr);
  EXPECT_NE(before[kSnapshotBuildings].checkRecord, nullptr);
  unregisterActorFamilies();
  ASSERT_EQ(registerActorFamilies(), 1);
  for (int32_t g = 0; g < kSnapshotGroups; g++) {
    SCOPED_TRACE(g);
    EXPECT_EQ(before[g].serialize, snapshotFamilies[g].serialize);
    EXPECT_EQ(before[g].check, snapshotFamilies[g].check);
    EXPECT_EQ(before[g].checkFirst, snapshotFamilies[g].checkFirst);
    EXPECT_EQ(before[g].checkRecord, snapshotFamilies[g].checkRecord);
  }
}

}  // namespace
