// Joysticks: how many the service supports, each one's capabilities (the
// ranges its axes report and its buttons), and its present position.
// Positions lie on the ranges of the capabilities, y growing downwards.
#pragma once

#include <cstdint>

struct JoystickCaps {
  uint32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  int32_t buttons = 0;
};

struct JoystickPosition {
  uint32_t x = 0, y = 0;
  uint32_t buttons = 0;  // bit 0 button 1, bit 1 button 2 ...
};

bool joystickOpen();
void joystickClose();
// Devices supported (connected or not).
int32_t joystickCount();
bool joystickGetCaps(int32_t device, JoystickCaps& out);
// False when the device is not connected or cannot be read; out is then
// left as it was.
bool joystickRead(int32_t device, JoystickPosition& out);

struct JoystickBackend {
  const char* name;
  bool (*open)();
  void (*close)();
  int32_t (*count)();
  bool (*caps)(int32_t device, JoystickCaps& out);
  bool (*read)(int32_t device, JoystickPosition& out);
};
extern const JoystickBackend kHeadlessJoystick;
extern const JoystickBackend* const kSdlJoystick;  // null when built without SDL2
void joystickUseBackend(const JoystickBackend* backend);
