// The joystick's axes on the pointer's scale.
#include "shell/joystick.h"

double joystickAxis(uint32_t position, uint32_t minimum, uint32_t maximum) {
  double range = double(maximum) - double(minimum);
  if (range == 0.0) return 0.0;
  return (2.0 * double(position) - double(maximum) - double(minimum)) / range;
}
