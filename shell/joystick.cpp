// The joystick: its capabilities read once, its position scaled onto the
// pointer's range.
#include "shell/joystick.h"

#include <cstdlib>

#include "platform/joystick.h"

// Keeps one capability record per device, so that each reading can be scaled by that device's own
// ranges. openJoystick fills the table, readJoystick depends on it, and closeJoystick empties it.
JoystickTable joystickTable = {0, nullptr};

// On a range of 0 to 1000, position 750 gives (1500 - 1000) / 1000 = 0.5.
double joystickAxis(uint32_t position, uint32_t minimum, uint32_t maximum) {
  double range = double(maximum) - double(minimum);
  if (range == 0.0) return 0.0;
  return (2.0 * double(position) - double(maximum) - double(minimum)) / range;
}

int32_t openJoystick() {
  // Closing first frees an earlier table and leaves an empty one for the early returns below.
  closeJoystick();
  int32_t count = joystickOpen() ? joystickCount() : 0;
  if (count <= 0) return 1;
  auto* caps = static_cast<JoystickCaps*>(std::calloc(size_t(count), sizeof(JoystickCaps)));
  if (!caps) return 0;
  // A device whose capabilities cannot be read keeps an empty range.
  for (int32_t i = 0; i < count; i++) joystickGetCaps(i, caps[i]);
  joystickTable = {count, caps};
  return 1;
}

int32_t closeJoystick() {
  std::free(joystickTable.caps);
  // A count of 0 makes readJoystick refuse every device.
  joystickTable = {0, nullptr};
  joystickClose();
  return 1;
}

void readJoystick(int32_t device, float* x, float* y, uint32_t* buttons) {
  if (device < 0 || device >= joystickTable.count) return;
  JoystickPosition p;
  if (!joystickRead(device, p)) return;
  const JoystickCaps& c = joystickTable.caps[device];
  *x = float(joystickAxis(p.x, c.xMin, c.xMax));
  *y = float(joystickAxis(p.y, c.yMin, c.yMax));
  *buttons = p.buttons & kJoystickButtonMask;
}
