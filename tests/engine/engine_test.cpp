/*
 * Opens, drives and closes the engine through its public calls, with two fake display devices
 * registered under the platform names and the built-in null device used as it is. Installing a
 * device runs its registered entry, which fills the engine's KvDevice with the fake callbacks and
 * points `entered` at the matching fake; the callbacks then find their settings and counters
 * through that pointer. The tests set the fake's switches before the open and afterwards compare
 * results, call counts and error codes. The fakes, the registered entries and the pending error
 * outlive a test, so the fixture resets them around each one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/kv.h"

namespace {

// A platform device for the tests: its capabilities, which pair ids it
// accepts, and counters of the calls it received.
struct FakeDevice {
  // fakeQuery hands out the address of this member, not a copy, so the fake has to outlive the
  // open device.
  KvDeviceCapabilities caps{};
  // The one pair id that fakeOpen marks. A pair with another id comes back unmarked, which the
  // engine reports as error 66.
  uint32_t acceptId = 1004;
  bool openSucceeds = true;
  bool probeSucceeds = true;
  int opens = 0, closes = 0, probes = 0, shutdowns = 0, entries = 0;
};

FakeDevice fakeWindows, fakeWinG;
FakeDevice* entered = nullptr;  // which fake the last entry filled

// CapabilityScoreAndRequirements measures its requirements against these numbers, so a word
// changed here changes which of its cases pass. Word 24 is 8, for example, and a requirement of 16
// there is refused.
KvDeviceCapabilities windowsCaps() {
  KvDeviceCapabilities c{};
  std::strcpy(c.name, "Windows");
  c.at(20) = 1;
  c.at(21) = 2;
  c.at(24) = 8;
  c.at(25) = 16;
  c.at(26) = 128;
  c.at(27) = 32;
  c.at(28) = 0x122;
  c.at(29) = c.at(30) = 3;
  for (int w = 31; w <= 34; w++) c.at(w) = 0x7B;
  return c;
}

// Null until an entry has run after SetUp. The callbacks dereference the result unchecked, so they
// may run only on a device that fill has set up.
FakeDevice* current() { return entered; }

// Code 12 writes a pointer to the capabilities into the buffer, so the size needed is that of a
// pointer, not of the structure. Other codes and short buffers return 0 and leave the buffer
// alone.
int32_t fakeQuery(int32_t code, void* buffer, int32_t size) {
  if (code != 12 || size < int32_t(sizeof(void*))) return 0;
  KvDeviceCapabilities* caps = &current()->caps;
  std::memcpy(buffer, &caps, sizeof caps);
  return 1;
}

int32_t fakeControl(int32_t code, intptr_t, intptr_t, intptr_t) { return code == 7 ? 1 : 0; }

// Marks accepted pairs in the caller's own array. It returns 1 even when no id matched: the device
// then counts as open, and it is left to the engine to find the unmarked pair and refuse it.
int32_t fakeOpen(KvDevice*, intptr_t, int32_t count, KvOptionPair* pairs) {
  current()->opens++;
  if (!current()->openSucceeds) return 0;
  for (int32_t i = 0; i < count; i++)
    if (pairs[i].id == current()->acceptId) pairs[i].id |= kKvPairAccepted;
  return 1;
}

int32_t fakeProbe(KvDevice*, intptr_t, int32_t, KvOptionPair*) {
  current()->probes++;
  return current()->probeSucceeds ? 1 : 0;
}

int32_t fakeClose(KvDevice*) {
  current()->closes++;
  return 1;
}

void fakeShutdown() { current()->shutdowns++; }

// Sets `entered` before the device can be called, so with two fakes the callbacks act on the one
// installed last. `entries` counts installs, including those made only to score a device.
int32_t fill(KvDevice* d, FakeDevice* fake) {
  entered = fake;
  fake->entries++;
  d->depth = 8;
  d->query = fakeQuery;
  d->control = fakeControl;
  d->open = fakeOpen;
  d->probe = fakeProbe;
  d->close = fakeClose;
  d->shutdown = fakeShutdown;
  return 1;
}

int32_t windowsEntry(KvDevice* d) { return fill(d, &fakeWindows); }
int32_t wingEntry(KvDevice* d) { return fill(d, &fakeWinG); }

class EngineTest : public ::testing::Test {
 protected:
  // Also called directly by tests that loop over cases, to bring the counters back to zero and the
  // entries back to the fakes between two opens.
  void SetUp() override {
    KvTakeError();
    fakeWindows = FakeDevice{};
    fakeWinG = FakeDevice{};
    fakeWindows.caps = fakeWinG.caps = windowsCaps();
    entered = nullptr;
    KvSetPlatformDeviceEntry("MSWindows", windowsEntry);
    KvSetPlatformDeviceEntry("MSWindowsWinG", wingEntry);
  }
  void TearDown() override {
    // A failing ASSERT returns from the test before its own close, so an engine still open is
    // closed here, while the device entries are still registered.
    if (KvIsEngineOpen()) KvCloseEngine();
    KvSetPlatformDeviceEntry("MSWindows", nullptr);
    KvSetPlatformDeviceEntry("MSWindowsWinG", nullptr);
    KvTakeError();
  }
};

TEST_F(EngineTest, GameOpenOnWindowsWithRenderDepthPair) {
  KvOptionPair pair = {1004, 8};
  // Two of the three entry calls counted below come from trying the two list items; the third
  // falls outside that choice.
  ASSERT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 1);
  EXPECT_EQ(KvGetError(), 0);
  EXPECT_EQ(pair.id, 1004u);  // the accepted mark is taken off again
  EXPECT_EQ(fakeWindows.opens, 1);
  // Both list items install the named device; the second scores no higher,
  // so only the first is probed.
  EXPECT_EQ(fakeWindows.entries, 3);
  EXPECT_EQ(fakeWindows.probes, 1);
  EXPECT_EQ(KvControlDevice(7, 1, 0, 0), 1);
  EXPECT_EQ(KvCloseEngine(), 1);
  EXPECT_EQ(fakeWindows.closes, 1);
  EXPECT_EQ(KvIsEngineOpen(), 0);
}

// Platform device names match in either letter case, while NullDevice must be spelled exactly. A
// name that matches nothing gives error 18.
TEST_F(EngineTest, DeviceChoiceByName) {
  struct Case {
    const char* name;
    bool opens;
    int32_t error;
    FakeDevice* device;
  };
  const Case cases[] = {
      {"MSWindows", true, 0, &fakeWindows},  {"mswindows", true, 0, &fakeWindows},
      {"MSWINDOWSWING", true, 0, &fakeWinG}, {"MSWindowsWinG", true, 0, &fakeWinG},
      {"NullDevice", true, 0, nullptr},      {"nulldevice", false, 18, nullptr},
      {"NULLDEVICE", false, 18, nullptr},    {"Glide", false, 18, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    // The fakes accept id 1004 and the null device id 1, so a pair is never the reason for a
    // failure here.
    KvOptionPair pair = {c.device ? 1004u : 1u, 8};
    EXPECT_EQ(KvOpenEngine(c.name, 0, 1, &pair), c.opens ? 1 : 0) << c.name;
    EXPECT_EQ(KvGetError(), c.error) << c.name;
    if (c.device) {
      EXPECT_EQ(c.device->opens, 1) << c.name;
    }
    if (c.opens && !c.device) {
      EXPECT_EQ(kvEngine->device.spareWord, 255u);
    }
    KvCloseEngine();
    KvTakeError();
  }
}

TEST_F(EngineTest, NullDeviceWithNoPairsOpensWithTheDefaultPair) {
  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  EXPECT_EQ(kvEngine->device.maxPolygonVertices, 32u);
  EXPECT_EQ(kvEngine->device.textureWidth, 1u);
  EXPECT_EQ(kvEngine->device.depth, 8u);
  EXPECT_EQ(KvCloseEngine(), 1);
}

// The engine walks the pairs in order after the device's open, taking off the mark of each
// accepted one, and stops at the first without a mark. With {1004, 1} the 1004 is already clean
// when 1 is refused; with {1, 1004} the walk ends at once and 1004 still carries its mark.
TEST_F(EngineTest, OptionPairAcceptance) {
  struct Case {
    const char* device;
    KvOptionPair pairs[2];
    int32_t count;
    int32_t result;
    int32_t error;
    uint32_t idsAfter[2];
  };
  const Case cases[] = {
      {"NullDevice", {{1, 0}}, 1, 1, 0, {1}},
      {"NullDevice", {{2, 0}}, 1, 0, 66, {2}},
      {"MSWindows", {{1004, 8}, {1, 0}}, 2, 0, 66, {1004, 1}},
      // Pairs after the refused one keep their marks.
      {"MSWindows", {{1, 0}, {1004, 8}}, 2, 0, 66, {1, 1004 | kKvPairAccepted}},
  };
  for (const auto& c : cases) {
    SetUp();
    // The open writes marks into the array it is given, so it works on a copy of the constant
    // case.
    KvOptionPair pairs[2] = {c.pairs[0], c.pairs[1]};
    EXPECT_EQ(KvOpenEngine(c.device, 0, c.count, pairs), c.result) << c.device;
    EXPECT_EQ(KvGetError(), c.error) << c.device;
    for (int i = 0; i < c.count; i++) EXPECT_EQ(pairs[i].id, c.idsAfter[i]) << c.device << i;
    KvCloseEngine();
    KvTakeError();
  }
}

// The device's own open has succeeded by the time the pair is refused, so the engine must close
// the device itself. The later engine close must not do so a second time.
TEST_F(EngineTest, RefusedPairClosesTheDeviceOnceOnly) {
  KvOptionPair pair = {1, 0};
  EXPECT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 0);
  EXPECT_EQ(KvGetError(), 66);
  EXPECT_EQ(fakeWindows.closes, 1);
  KvCloseEngine();
  EXPECT_EQ(fakeWindows.closes, 1);
}

// A device whose open returned 0 never became open, so its close must not be called, although the
// engine around it still needs closing.
TEST_F(EngineTest, FailingOpenGivesError79AndNoClose) {
  fakeWindows.openSucceeds = false;
  KvOptionPair pair = {1004, 8};
  EXPECT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 0);
  EXPECT_EQ(KvGetError(), 79);
  EXPECT_EQ(KvIsEngineOpen(), 1);  // the subsystems stay open until close
  EXPECT_EQ(KvCloseEngine(), 1);
  EXPECT_EQ(fakeWindows.closes, 0);
  EXPECT_EQ(KvIsEngineOpen(), 0);
}

TEST_F(EngineTest, NoDeviceQualifiesGivesError83) {
  // One switch is enough to fail both tries, because both list items install the entry of the
  // requested name, which is fakeWindows.
  fakeWindows.probeSucceeds = false;
  KvOptionPair pair = {1004, 8};
  EXPECT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 0);
  EXPECT_EQ(KvGetError(), 83);
  EXPECT_EQ(KvCloseEngine(), 1);
}

// Error 85 covers three states: before the open, with the device open but the slot empty, and
// after the close.
TEST_F(EngineTest, QueryAndControlNeedAnOpenDeviceWithTheSlot) {
  int32_t value = 0;
  EXPECT_EQ(KvQueryDevice(1, &value, 4), 0);
  EXPECT_EQ(KvTakeError(), 85);
  EXPECT_EQ(KvControlDevice(7, 0, 0, 0), 0);
  EXPECT_EQ(KvTakeError(), 85);

  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  EXPECT_EQ(KvQueryDevice(1, &value, 4), 1);
  EXPECT_EQ(value, 8);
  kvEngine->device.query = nullptr;  // an empty slot is refused, not called
  EXPECT_EQ(KvQueryDevice(1, &value, 4), 0);
  EXPECT_EQ(KvTakeError(), 85);
  KvCloseEngine();

  EXPECT_EQ(KvQueryDevice(1, &value, 4), 0);
  EXPECT_EQ(KvTakeError(), 85);
}

TEST_F(EngineTest, NullDeviceQueriesAndControls) {
  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  struct Case {
    int32_t code, size, result, error, value;
  };
  const Case cases[] = {
      {1, 4, 1, 0, 8},   {2, 4, 1, 0, 0},   {3, 4, 1, 0, 0},
      {1, 3, 0, 71, -1}, {3, 0, 0, 71, -1}, {9, 4, 0, 0, -1},
  };
  for (const auto& c : cases) {
    // The -1 shows whether the buffer was written: refused queries must leave it untouched. A
    // short buffer gives error 71, while the unknown code 9 returns 0 without an error.
    int32_t value = -1;
    EXPECT_EQ(KvQueryDevice(c.code, &value, c.size), c.result) << c.code;
    EXPECT_EQ(KvTakeError(), c.error) << c.code;
    EXPECT_EQ(value, c.value) << c.code;
  }
  KvDeviceCapabilities* caps = nullptr;
  EXPECT_EQ(KvQueryDevice(12, &caps, sizeof caps), 1);
  ASSERT_NE(caps, nullptr);
  EXPECT_STREQ(caps->name, "NullDevice");
  EXPECT_EQ(KvQueryDevice(12, &caps, 4), 0);  // an address needs a pointer-sized buffer
  EXPECT_EQ(KvTakeError(), 0);

  // The null device refuses with error 65 the same control that the fakes accept.
  EXPECT_EQ(KvControlDevice(7, 1, 0, 0), 0);
  EXPECT_EQ(KvTakeError(), 65);

  KvDevice& d = kvEngine->device;
  // Red and green keep only bits 8 to 15: 0x12345 gives 0x23 and 0xABCDE gives 0xBC, and the bits
  // above are dropped. 0x7F00 becomes the low half, which makes 0x23BC7F00. Going back, the lost
  // low bytes come out as zero, so red returns as 0x2300.
  int32_t rgb[3] = {0x12345, 0xABCDE, 0x7F00};
  uint32_t colour = d.colourFromRgb(rgb);
  EXPECT_EQ(colour, 0x23BC7F00u);
  int32_t back[3];
  d.rgbFromColour(colour, back);
  EXPECT_EQ(back[0], 0x2300);
  EXPECT_EQ(back[1], 0xBC00);
  EXPECT_EQ(back[2], 0x7F00);
  EXPECT_EQ(d.shadeColour(100, 5), 105u);
  KvCloseEngine();
}

TEST_F(EngineTest, NullDeviceTransformPutsEveryVertexAtTheFarEnd) {
  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  KvCamera camera{};
  camera.farInForce = 1.0f;
  camera.depthScaleInForce = 1000.0f;
  KvVertex v[3] = {};
  for (auto& x : v) {
    // Starting values that differ from the expected ones, so that the checks prove a write: of the
    // flags only the top two bits survive (0xFF becomes 0xC0), and screenX goes from 77 to 0.
    x.flags = 0xFF;
    x.screenX = 77;
  }
  kvEngine->device.transformVertices(v, 3, nullptr, &camera, 1);
  for (auto& x : v) {
    EXPECT_EQ(x.depth, 1 << 26);
    EXPECT_EQ(x.flags, 0xC0);
    EXPECT_EQ(x.screenX, 0);
    EXPECT_EQ(x.cameraPosition.z, 1.0f);
  }
  // Depth grows by the scale for each unit the far distance lies beyond 1: (3 - 1) * 1000 = 2000
  // on top of 1 << 26.
  camera.farInForce = 3.0f;
  kvEngine->device.transformVertices(v, 1, nullptr, &camera, 1);
  EXPECT_EQ(v[0].depth, (1 << 26) + 2000);
  KvCloseEngine();
}

// KvChooseDevice returns the position of the chosen list item, counted from 1, or 0 when none
// qualifies. Each case sets a single word of otherwise zeroed requirements, so one rule at a time
// decides the result.
TEST_F(EngineTest, CapabilityScoreAndRequirements) {
  ASSERT_EQ(KvOpenSubsystems(), 1);
  const char* list = KvGetDeviceNames();
  ASSERT_STREQ(list, "MSWindows;MSWindowsWinG");
  KvOptionPair pair = {1004, 8};
  // With the zeroed requirements both items score 28 and the first is kept.
  EXPECT_EQ(KvChooseDevice(list, nullptr, "MSWindows", 0, 1, &pair), 1);

  struct Case {
    int word;
    uint32_t value;
    int32_t chosen;
  };
  // The two capacity words compare in opposite directions. Word 26 refuses a requirement of 64
  // below the device's 128, while word 27 refuses 33 above the device's 32. For the masks, 0x22
  // lies within 0x122, but 0x1 does not.
  const Case cases[] = {
      {24, 8, 1},    {24, 16, 0},                              // exact match
      {26, 128, 1},  {26, 64, 0},   {27, 32, 1}, {27, 33, 0},  // capacity
      {28, 0x22, 1}, {28, 0x1, 0},                             // subset of the features
      {29, 3, 1},    {29, 4, 0},                               // subset of a supported mask
      {34, 0x7B, 1}, {34, 0x80, 0},
  };
  for (const auto& c : cases) {
    KvDeviceCapabilities req{};
    req.at(c.word) = c.value;
    EXPECT_EQ(KvChooseDevice(list, &req, "MSWindows", 0, 1, &pair), c.chosen)
        << c.word << " " << c.value;
  }
  EXPECT_EQ(pair.id, 1004u);
  KvCloseSubsystems();
}

TEST_F(EngineTest, HigherScoreWins) {
  ASSERT_EQ(KvOpenSubsystems(), 1);
  // Each install answers with the capabilities of the entry that names it;
  // naming no device's entry twice, the list decides only how often it is
  // tried. Give the second try a better score by changing the answer between
  // the tries.
  struct Scored {
    static int32_t query(int32_t code, void* buffer, int32_t size) {
      // Even calls answer for the first try and odd ones for the second, which holds only while
      // each try asks for the capabilities once. The count goes up only for a query that is
      // answered.
      static int calls = 0;
      if (code != 12 || size < int32_t(sizeof(void*))) return 0;
      // Static because the caller receives their addresses and reads them after this function has
      // returned.
      static KvDeviceCapabilities first = windowsCaps(), second = [] {
        KvDeviceCapabilities c = windowsCaps();
        c.at(35) = 1;  // a preferred feature scores 2
        return c;
      }();
      KvDeviceCapabilities* caps = (calls++ % 2 == 0) ? &first : &second;
      std::memcpy(buffer, &caps, sizeof caps);
      return 1;
    }
    static int32_t entry(KvDevice* d) {
      fill(d, &fakeWindows);
      // Must follow fill, which would otherwise put fakeQuery back in the slot.
      d->query = query;
      return 1;
    }
  };
  KvSetPlatformDeviceEntry("MSWindows", Scored::entry);
  KvOptionPair pair = {1004, 8};
  // The second try scores 28 + 2 = 30 against 28, so position 2 wins although both tries install
  // the same fake.
  EXPECT_EQ(KvChooseDevice(KvGetDeviceNames(), nullptr, "MSWindows", 0, 1, &pair), 2);
  KvCloseSubsystems();
}

// Items count from 1, and a number below 1 means the first. The size includes the terminating
// zero, so 6 leaves room for the five letters "MSWin" and the cut still counts as success. A size
// of 0 or a number past the end fails.
TEST_F(EngineTest, ListItems) {
  struct Case {
    const char* list;
    int32_t n, size, result;
    const char* item;
  };
  const Case cases[] = {
      {"MSWindows;MSWindowsWinG", 1, 64, 1, "MSWindows"},
      {"MSWindows;MSWindowsWinG", 0, 64, 1, "MSWindows"},
      {"MSWindows;MSWindowsWinG", -4, 64, 1, "MSWindows"},
      {"MSWindows;MSWindowsWinG", 2, 64, 1, "MSWindowsWinG"},
      {"MSWindows;MSWindowsWinG", 3, 64, 0, ""},
      {"MSWindows;MSWindowsWinG", 2, 6, 1, "MSWin"},
      {"MSWindows;MSWindowsWinG", 1, 0, 0, ""},
      {"", 1, 64, 0, ""},
  };
  for (const auto& c : cases) {
    char buffer[64] = "";
    EXPECT_EQ(KvGetListItem(c.list, c.n, buffer, c.size), c.result) << c.n;
    if (c.result) {
      EXPECT_STREQ(buffer, c.item);
    }
  }
}

TEST_F(EngineTest, DeviceNamesNeedAnOpenEngine) {
  EXPECT_EQ(KvGetDeviceNames(), nullptr);
  EXPECT_EQ(KvTakeError(), 85);
  EXPECT_EQ(KvInstallDevice("MSWindows", "MSWindows"), nullptr);
  EXPECT_EQ(KvTakeError(), 85);
  EXPECT_EQ(KvCloseSubsystems(), 0);
  EXPECT_EQ(KvTakeError(), 85);
}

TEST_F(EngineTest, OpenDeviceChecks) {
  ASSERT_EQ(KvOpenSubsystems(), 1);
  KvDevice* d = KvInstallDevice("NullDevice", "NullDevice");
  ASSERT_NE(d, nullptr);
  // A mark already set when the pairs come in fails without a code.
  KvOptionPair marked = {1 | kKvPairAccepted, 0};
  EXPECT_EQ(KvOpenDevice(d, 0, 1, &marked), 0);
  EXPECT_EQ(KvTakeError(), 0);
  // Emptying the slot gives error 78, distinct from the 79 of an open that was called and failed.
  // The marked pair had to be tried first, while the slot was still filled.
  d->open = nullptr;
  EXPECT_EQ(KvOpenDevice(d, 0, 0, nullptr), 0);
  EXPECT_EQ(KvTakeError(), 78);
  EXPECT_EQ(KvOpenDevice(nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvCloseDevice(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  KvCloseSubsystems();
}

TEST_F(EngineTest, ShapePathFromEnvironmentWhenTheEngineOpens) {
  ::setenv("KVSHAPEPATH", "a;b", 1);
  // Set before the open so that the check can tell that the environment's path replaces one
  // already there. The variable and the path are process-wide, so both are reset at the end to
  // keep them from later tests.
  KvSetShapePath("x", 1);
  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  EXPECT_STREQ(KvGetShapePath(), "a;b");
  KvCloseEngine();
  ::unsetenv("KVSHAPEPATH");
  KvSetShapePath("", 1);
}

TEST_F(EngineTest, RecordsAreFreedAtClose) {
  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  KvFreeList* list = KvCreateFreeList("clumplist", 200);
  for (int i = 0; i < 100; i++) ASSERT_NE(KvAllocRecord(list), nullptr);
  EXPECT_EQ(KvCloseEngine(), 1);  // leak checking sees every block go
  // A second open and close shows that the freed lists leave nothing behind that the next engine
  // would trip over.
  ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  EXPECT_EQ(KvCloseEngine(), 1);
}

}  // namespace
