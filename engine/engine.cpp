// The engine state, the device record, device choice and installation, and
// the order in which the engine's subsystems open and close.
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/kv.h"
#include "engine/matrix.h"
#include "engine/scene.h"

// Holds the single engine state record and drives start-up and shutdown around it. KvOpenEngine
// opens the subsystems, scores the listed devices, installs the best one into the device record
// and opens it; KvCloseEngine undoes this in the opposite order. Choosing and installing share
// that one device record, so each candidate overwrites the last and has to be installed again once
// chosen. Two flags steer the rest: engineOpen gates installing, releasing and querying, and
// deviceCloseOwed records that a device's close call is still due.
static KvEngine engineRecord;
KvEngine* kvEngine = &engineRecord;

// Set only after every open step has succeeded, and cleared only after every close step has run,
// so close steps still see an open engine.
static bool engineOpen = false;
// The device installed by KvOpenEngine, and whether its close is still owed:
// a close runs at most once per successful open.
static KvDevice* installedDevice = nullptr;
static bool deviceCloseOwed = false;
// Heap copy of the name list, built on the first KvGetDeviceNames call and freed by
// KvCloseSubsystems; pointers handed out earlier die with it.
static char* deviceNames = nullptr;

int32_t KvIsEngineOpen() { return engineOpen ? 1 : 0; }

// Turns 0 before the device's own close function runs, because closeDeviceOnce clears the flag
// first.
int32_t KvIsDeviceOpen() { return engineOpen && installedDevice && deviceCloseOwed ? 1 : 0; }

// ---------------------------------------------------------------------------
// Subsystem open and close steps
// ---------------------------------------------------------------------------

// Open steps run in table order; close steps run in reverse. The step that
// resets the device record has no close step.
struct SubsystemStep {
  // A return of 0 means the step failed, which makes KvOpenSubsystems roll back the steps before
  // it.
  int32_t (*open)();
  int32_t (*close)();
};

static int32_t resetDeviceStep() { return KvResetDevice(nullptr); }

static const SubsystemStep subsystemSteps[] = {
    {resetDeviceStep, nullptr},
    {KvOpenSqrtTables, KvCloseSqrtTables},
    {KvOpenChunkReader, KvCloseChunkReader},
    {KvOpenMatrices, KvCloseMatrices},
    {KvOpenListPool, KvCloseListPool},
    {KvOpenMaterials, KvCloseMaterials},
    {KvOpenPolygons, KvClosePolygons},
    {KvOpenPlaneNodes, KvClosePlaneNodes},
    {KvOpenRasters, KvCloseRasters},
    {KvOpenTextures, KvCloseTextures},
    {KvOpenUserDraws, KvCloseUserDraws},
    {KvOpenMetaRects, KvCloseMetaRects},
    {KvOpenClumps, KvCloseClumps},
    {KvOpenCameras, KvCloseCameras},
    {KvOpenLights, KvCloseLights},
    {KvOpenScenes, KvCloseScenes},
    // The modelling interface and the model-script reader close first.
    {KvOpenModelling, KvCloseModelling},
};
static constexpr int32_t kStepCount = int32_t(sizeof subsystemSteps / sizeof subsystemSteps[0]);

// Takes the number of steps that opened, not an index: steps opened - 1 down to 0 are closed, so a
// later subsystem closes while the earlier ones are still up.
static int32_t closeSteps(int32_t opened) {
  int32_t result = 1;
  for (int32_t i = opened - 1; i >= 0; i--)
    if (subsystemSteps[i].close) result = subsystemSteps[i].close();
  return result;
}

// Does nothing and succeeds when already open. If KvOpenMatrices (index 3) fails, closeSteps(3)
// closes the chunk reader and then the square root tables; step 0 has nothing to close.
int32_t KvOpenSubsystems() {
  if (engineOpen) return 1;
  for (int32_t i = 0; i < kStepCount; i++) {
    if (!subsystemSteps[i].open()) {
      // Undo the steps that did open, so that a failed open leaks nothing.
      closeSteps(i);
      KvFreeAllRecordBlocks();
      return 0;
    }
  }
  engineOpen = true;
  // Applied last, so the environment's search path is set only on an engine that opened fully.
  if (const char* path = std::getenv("KVSHAPEPATH")) KvSetShapePath(path, 1);
  return 1;
}

int32_t KvCloseSubsystems() {
  if (!engineOpen) {
    KvSetError(kKvErrorNotOpen);
    return 0;
  }
  std::free(deviceNames);
  deviceNames = nullptr;
  closeSteps(kStepCount);
  // Runs after all the close steps, which may still be giving records back to these blocks.
  KvFreeAllRecordBlocks();
  engineOpen = false;
  return 1;
}

// ---------------------------------------------------------------------------
// The device record
// ---------------------------------------------------------------------------

static int32_t drawNothing(KvPolygon*, int32_t) { return 0; }
// This stub and its neighbours fill the device's function slots, so that a slot the device's entry
// leaves alone can still be called.
static uint32_t colourZero(const int32_t*) { return 0; }
static void rgbZero(uint32_t, int32_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 0; }
static uint32_t shadeZero(uint32_t, int32_t) { return 0; }
static int32_t probeAccept(KvDevice*, intptr_t, int32_t, KvOptionPair*) { return 1; }

// Puts the defaults in first and then lets the entry overwrite what it supports; the order
// matters, since resetting afterwards would wipe the device's own functions. A null entry leaves
// just the defaults and succeeds.
int32_t KvResetDevice(KvDeviceEntry entry) {
  KvDevice& d = kvEngine->device;
  for (int i = 0; i < 64; i++) {
    d.draw[i] = drawNothing;
    d.drawDepthTested[i] = drawNothing;
  }
  // These slots have no stub and stay null until an entry fills them, so callers test them first,
  // as KvControlDevice does with control.
  d.control = nullptr;
  d.clumpHook = nullptr;
  d.setPalette = nullptr;
  d.getPalette = nullptr;
  d.refreshCameraColours = nullptr;
  d.colourFromRgb = colourZero;
  d.rgbFromColour = rgbZero;
  d.shadeColour = shadeZero;
  d.probe = probeAccept;
  d.maxPolygonVertices = 4;
  d.flags = 0;
  return entry ? entry(&d) : 1;
}

// ---------------------------------------------------------------------------
// Platform devices and device names
// ---------------------------------------------------------------------------

// Both names install the same Windows display device.
struct PlatformDevice {
  const char* name;
  KvDeviceEntry entry;
  KvDeviceEntry builtIn;
};

static PlatformDevice platformDevices[] = {
    {"MSWindows", KvWindowsDeviceEntry, KvWindowsDeviceEntry},
    {"MSWindowsWinG", KvWindowsDeviceEntry, KvWindowsDeviceEntry},
};

// The name must match exactly here. A null entry restores the built-in one, and a change takes
// effect at the next install, since KvFindPlatformDevice reads the table each time.
int32_t KvSetPlatformDeviceEntry(const char* name, KvDeviceEntry entry) {
  for (auto& p : platformDevices)
    if (std::strcmp(p.name, name) == 0) {
      p.entry = entry ? entry : p.builtIn;
      return 1;
    }
  return 0;
}

// Works in three ways: a name looks up its entry, or null if unknown; no name but a buffer writes
// the names separated by semicolons and returns null; neither gives the first table entry as the
// default.
KvDeviceEntry KvFindPlatformDevice(const char* name, char* listBuffer, int32_t listSize,
                                   KvEngine*) {
  if (name) {
    for (auto& p : platformDevices)
      if (KvNamesEqual(p.name, name)) return p.entry;
    return nullptr;
  }
  if (listBuffer) {
    if (listSize <= 0) return nullptr;
    listBuffer[0] = 0;
    size_t used = 0;
    for (size_t i = 0; i < sizeof platformDevices / sizeof platformDevices[0]; i++) {
      const char* item = platformDevices[i].name;
      size_t need = std::strlen(item) + (i ? 1 : 0);
      // Counts the separator and the closing zero, and drops a name that does not fit whole. The
      // two names need 9 + 14 + 1 = 24 bytes; with 23 only the first is listed.
      if (used + need + 1 > size_t(listSize)) break;
      if (i) listBuffer[used++] = ';';
      std::memcpy(listBuffer + used, item, std::strlen(item) + 1);
      used += std::strlen(item);
    }
    return nullptr;
  }
  return platformDevices[0].entry;
}

const char* KvGetDeviceNames() {
  if (!engineOpen) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  if (deviceNames) return deviceNames;
  char buffer[256];
  KvFindPlatformDevice(nullptr, buffer, int32_t(sizeof buffer), kvEngine);
  size_t n = std::strlen(buffer) + 1;
  deviceNames = static_cast<char*>(std::malloc(n));
  if (!deviceNames) {
    KvSetError(kKvErrorDeviceList);
    return nullptr;
  }
  std::memcpy(deviceNames, buffer, n);
  return deviceNames;
}

// Items count from 1, and a smaller n is taken as 1. For "a;b;c" and n = 2 the loop skips one
// semicolon and copies "b". Returns 0 past the last item or for an empty list, which is what ends
// the loop in KvChooseDevice; an item too long for the buffer is cut.
int32_t KvGetListItem(const char* list, int32_t n, char* buffer, int32_t size) {
  if (!list || !buffer || size <= 0) return 0;
  if (n < 1) n = 1;
  const char* p = list;
  if (*p == 0) return 0;
  for (int32_t i = 1; i < n; i++) {
    p = std::strchr(p, ';');
    if (!p) return 0;
    p++;
  }
  size_t len = std::strcspn(p, ";");
  if (len > size_t(size - 1)) len = size_t(size - 1);
  std::memcpy(buffer, p, len);
  buffer[len] = 0;
  return 1;
}

int32_t KvCountBits(uint32_t word) { return __builtin_popcount(word); }

// ---------------------------------------------------------------------------
// Device choice, installation, open and close
// ---------------------------------------------------------------------------

KvDevice* KvInstallDevice(const char* candidate, const char* name) {
  if (!engineOpen) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  KvDeviceEntry entry;
  // The candidate is only tested for being present; the name alone decides which entry is
  // installed.
  if (candidate && name && std::strcmp(name, "NullDevice") == 0) {
    entry = KvNullDeviceEntry;
  } else {
    entry = KvFindPlatformDevice(name, nullptr, 0, kvEngine);
    if (!entry) {
      KvSetError(kKvErrorUnknownDevice, name);
      return nullptr;
    }
  }
  if (!KvResetDevice(entry)) return nullptr;
  return &kvEngine->device;
}

// Counterpart of KvInstallDevice: it calls shutdown, not close, so an open device must go through
// KvCloseDevice first.
int32_t KvReleaseDevice(KvDevice* device) {
  if (!engineOpen) {
    KvSetError(kKvErrorNotOpen);
    return 0;
  }
  if (!device) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (device->shutdown) device->shutdown();
  return 1;
}

static void clearPairMarks(int32_t count, KvOptionPair* pairs) {
  for (int32_t i = 0; i < count; i++) pairs[i].id &= ~kKvPairAccepted;
}

// Installs, scores and releases each listed device in turn, and returns the 1-based index of the
// best, or 0 if none qualifies. The winner is released too, so the caller installs it again.
int32_t KvChooseDevice(const char* list, const KvDeviceCapabilities* requirements, const char* name,
                       intptr_t deviceArgument, int32_t pairCount, KvOptionPair* pairs) {
  KvDeviceCapabilities zeroed{};
  const bool callerRequirements = requirements != nullptr;
  const KvDeviceCapabilities& req = requirements ? *requirements : zeroed;
  // Scores can be negative, so the start value lies below any real score.
  int32_t best = INT32_MIN;
  int32_t chosen = 0;
  char item[256];
  for (int32_t index = 1; KvGetListItem(list, index, item, int32_t(sizeof item)); index++) {
    KvDevice* device = KvInstallDevice(item, name);
    if (!device) continue;
    KvDeviceCapabilities* caps = nullptr;
    if (!device->query || !device->query(kKvQueryCapabilities, &caps, int32_t(sizeof caps)) ||
        !caps) {
      KvReleaseDevice(device);
      continue;
    }
    int32_t score = 0;
    bool qualifies = true;
    static const int shifts[3] = {3, 4, 7};
    for (int w = 24; w <= 26; w++) {
      if (req.at(w) != 0) {
        if (req.at(w) != caps->at(w)) qualifies = false;
      } else {
        // A word the caller left at 0 costs points by size instead: a value of 640 in word 24
        // takes off 640 >> 3 = 80.
        score -= int32_t(caps->at(w) >> shifts[w - 24]);
      }
    }
    if (req.at(27) != 0 && req.at(27) > caps->at(27)) qualifies = false;
    if (req.at(28) != 0) {
      if ((req.at(28) & ~caps->at(28)) != 0) qualifies = false;
    } else {
      score += KvCountBits(caps->at(28));
    }
    for (int i = 0; i < 6; i++) {
      if ((req.at(29 + i) & ~caps->at(29 + i)) != 0) {
        qualifies = false;
        break;
      }
      if (callerRequirements)
        score += KvCountBits(caps->at(35 + i) & req.at(29 + i));
      else
        score += 2 * KvCountBits(caps->at(35 + i)) + KvCountBits(caps->at(29 + i));
    }
    // The strict comparison lets the earlier item win a tie, and the probe runs only for a device
    // that would take the lead.
    if (qualifies && score > best) {
      if (!device->probe || device->probe(device, deviceArgument, pairCount, pairs)) {
        chosen = index;
        best = score;
      }
      // A probe may mark pairs as accepted; marks left behind would make KvOpenDevice refuse the
      // same array.
      clearPairMarks(pairCount, pairs);
    }
    KvReleaseDevice(device);
  }
  return chosen;
}

// Calls the device's close slot when a close is still owed for its open.
static int32_t closeDeviceOnce(KvDevice* device) {
  if (!deviceCloseOwed) return 1;
  // Cleared before the call, so a nested or repeated close does not reach the device twice.
  deviceCloseOwed = false;
  return device->close ? device->close(device) : 1;
}

int32_t KvOpenDevice(KvDevice* device, intptr_t deviceArgument, int32_t pairCount,
                     KvOptionPair* pairs) {
  // The accepted mark is the device's answer, so it must be clear on entry.
  for (int32_t i = 0; i < pairCount; i++)
    if (pairs[i].id & kKvPairAccepted) return 0;
  if (device && !device->open) {
    KvSetError(kKvErrorNoDeviceOpen);
    return 0;
  }
  KvOptionPair defaultPair = {kKvOptionNone, 0};
  // Without options the device gets one placeholder pair, which it must accept like any other.
  if (pairCount == 0) {
    pairCount = 1;
    pairs = &defaultPair;
  }
  if (!device) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (!device->open(device, deviceArgument, pairCount, pairs)) {
    clearPairMarks(pairCount, pairs);
    KvSetError(kKvErrorDeviceOpenFailed);
    return 0;
  }
  // Set before the options are checked, so that closeDeviceOnce really closes the device when one
  // is refused.
  deviceCloseOwed = true;
  for (int32_t i = 0; i < pairCount; i++) {
    if (!(pairs[i].id & kKvPairAccepted)) {
      KvSetError(kKvErrorOptionRefused, pairs[i].id);
      closeDeviceOnce(device);
      return 0;
    }
    pairs[i].id &= ~kKvPairAccepted;
  }
  // The dictionary that the device's textures go to, above the base one.
  return KvPushTextureDictionary();
}

int32_t KvCloseDevice(KvDevice* device) {
  if (!device) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  // Cameras, clumps and lights go while the device is still open, because destroying them may call
  // into it.
  KvDestroyAllCameras();
  if (KvScene* scene = KvGetDefaultScene()) {
    KvDestroySceneClumps(scene);
    KvDestroySceneLights(scene);
  }
  // With only the base dictionary left the pop records error 34; the close
  // goes on.
  KvPopTextureDictionary();
  KvResetMaterialStack();
  closeDeviceOnce(device);
  return 1;
}

int32_t KvOpenEngine(const char* deviceName, intptr_t deviceArgument, int32_t pairCount,
                     KvOptionPair* pairs) {
  if (!KvOpenSubsystems()) return 0;
  const char* list = KvGetDeviceNames();
  if (!list) return 0;
  int32_t index = KvChooseDevice(list, nullptr, deviceName, deviceArgument, pairCount, pairs);
  if (index == 0) {
    KvSetError(kKvErrorNoDeviceQualifies);
    return 0;
  }
  char item[256];
  KvGetListItem(list, index, item, int32_t(sizeof item));
  KvDevice* device = KvInstallDevice(item, deviceName);
  if (!device) return 0;
  // Recorded before the open, so queries reach the device while it opens and KvCloseEngine
  // releases it even if the open fails.
  installedDevice = device;
  return KvOpenDevice(device, deviceArgument, pairCount, pairs) ? 1 : 0;
}

int32_t KvCloseEngine() {
  if (installedDevice) {
    // After a failed open this still clears the scene objects, but skips the device's close
    // because none is owed.
    KvCloseDevice(installedDevice);
    KvReleaseDevice(installedDevice);
    installedDevice = nullptr;
  }
  deviceCloseOwed = false;
  return KvCloseSubsystems();
}

// The current device, when the engine is open and a device is installed.
static KvDevice* currentDevice() {
  return engineOpen && installedDevice ? installedDevice : nullptr;
}

// Needs an installed device, not an open one; a device without a query function reports the same
// error as a closed engine.
int32_t KvQueryDevice(int32_t code, void* buffer, int32_t size) {
  KvDevice* device = currentDevice();
  if (!device || !device->query) {
    KvSetError(kKvErrorNotOpen);
    return 0;
  }
  return device->query(code, buffer, size);
}

int32_t KvControlDevice(int32_t code, intptr_t a, intptr_t b, intptr_t c) {
  KvDevice* device = currentDevice();
  if (!device || !device->control) {
    KvSetError(kKvErrorNotOpen);
    return 0;
  }
  return device->control(code, a, b, c);
}
