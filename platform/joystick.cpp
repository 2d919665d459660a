// The joystick's front: the back-end choice and the opened device.
#include "platform/joystick.h"

#include "platform/backends.h"
#include "platform/system.h"

// Routes joystick calls to one back-end. Opening picks it and remembers it until close, so a
// back-end chosen meanwhile takes effect at the next open. While nothing is open the count is 0
// and caps and reads fail.
static const JoystickBackend* chosen = nullptr;
static const JoystickBackend* opened = nullptr;

void joystickUseBackend(const JoystickBackend* backend) { chosen = backend; }

static const JoystickBackend& ops() {
  if (opened) return *opened;
  if (chosen) return *chosen;
  return platformFamily() == kPlatformReal && kSdlJoystick ? *kSdlJoystick : kHeadlessJoystick;
}

bool joystickOpen() {
  if (opened) return true;
  const JoystickBackend& b = ops();
  if (!b.open()) return false;
  opened = &b;
  return true;
}

void joystickClose() {
  if (!opened) return;
  opened->close();
  opened = nullptr;
}

int32_t joystickCount() { return opened ? opened->count() : 0; }

bool joystickGetCaps(int32_t device, JoystickCaps& out) {
  // The headless and SDL back-ends check only the upper bound, so negatives stop here.
  return opened && device >= 0 && opened->caps(device, out);
}

bool joystickRead(int32_t device, JoystickPosition& out) {
  if (!opened || device < 0 || platformCallFails(kCallJoystickRead)) return false;
  // Read into a local so that a back-end failing halfway leaves out untouched.
  JoystickPosition p;
  if (!opened->read(device, p)) return false;
  out = p;
  return true;
}
