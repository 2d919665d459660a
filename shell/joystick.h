// The joystick's axes on the pointer's scale.
#pragma once

#include <cstdint>

// Maps a position on the range minimum..maximum onto -1..1:
// (2 x position - maximum - minimum) / (maximum - minimum), in double, so
// that no unsigned difference wraps. An empty range (maximum equal to
// minimum) gives 0.
double joystickAxis(uint32_t position, uint32_t minimum, uint32_t maximum);
