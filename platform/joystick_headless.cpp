// The joystick's headless back-end: a scripted set of sticks.
#include <vector>

#include "platform/backends.h"
#include "platform/headless.h"
#include "platform/joystick.h"

// Serves joystick calls from a list held in memory, which the setters replace or edit at any time
// and the next read sees. Opening and closing leave the list alone, so sticks may be scripted
// before the open.
static std::vector<HeadlessStick> sticks;

static bool scriptedOpen() { return true; }
static void scriptedClose() {}
static int32_t scriptedCount() { return int32_t(sticks.size()); }

static bool scriptedCaps(int32_t device, JoystickCaps& out) {
  if (device >= int32_t(sticks.size())) return false;
  const HeadlessStick& s = sticks[size_t(device)];
  out.xMin = s.xMin;
  out.xMax = s.xMax;
  out.yMin = s.yMin;
  out.yMax = s.yMax;
  out.buttons = s.buttonCount;
  return true;
}

static bool scriptedRead(int32_t device, JoystickPosition& out) {
  // An unconnected stick fails here yet still has capabilities and counts as a device.
  if (device >= int32_t(sticks.size()) || !sticks[size_t(device)].connected) return false;
  const HeadlessStick& s = sticks[size_t(device)];
  out.x = s.x;
  out.y = s.y;
  out.buttons = s.buttons;
  return true;
}

const JoystickBackend kHeadlessJoystick = {"headless",    scriptedOpen, scriptedClose,
                                           scriptedCount, scriptedCaps, scriptedRead};

void headlessSetSticks(const std::vector<HeadlessStick>& all) { sticks = all; }

void headlessSetStick(int32_t device, const HeadlessStick& stick) {
  if (device < 0 || device > 15) return;
  // Setting device 3 in an empty list makes four sticks, the first three default ones.
  if (device >= int32_t(sticks.size())) sticks.resize(size_t(device) + 1);
  sticks[size_t(device)] = stick;
}

void headlessResetJoystick() {
  // This closes whichever back-end is open, not just this one.
  joystickClose();
  sticks.clear();
  joystickUseBackend(nullptr);
}
