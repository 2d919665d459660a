// The joystick: the first one's position becomes the pointer position and its
// four buttons become button and key events (the main loop reads it when the
// input device setting is the joystick). Positions are scaled by the ranges
// the device reports; the game has no calibration of its own.
#pragma once

#include <cstdint>

#include "platform/joystick.h"

// The four buttons the game uses: bit 0 button 1 .. bit 3 button 4.
constexpr uint32_t kJoystickButtonMask = 0xF;

// What openJoystick read: the number of devices the service supports and one
// record of capabilities per device (null when there are none).
struct JoystickTable {
  int32_t count;
  JoystickCaps* caps;
};
extern JoystickTable joystickTable;

// Reads the device count and each device's capabilities. 1, or 0 when the
// table cannot be allocated. A service that cannot start leaves no devices.
int32_t openJoystick();
// Frees the table and closes the service. 1.
int32_t closeJoystick();
// Reads device's position onto the pointer's scale: x and y in -1..1 over the
// device's ranges, y growing downwards like the pointer, and the four
// buttons. When the read fails (no such device, disconnected) the outputs
// keep their values.
void readJoystick(int32_t device, float* x, float* y, uint32_t* buttons);

// Maps a position on the range minimum..maximum onto -1..1:
// (2 x position - maximum - minimum) / (maximum - minimum), in double, so
// that no unsigned difference wraps. An empty range (maximum equal to
// minimum) gives 0.
double joystickAxis(uint32_t position, uint32_t minimum, uint32_t maximum);
