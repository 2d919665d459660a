// Weapon fire's state.
#include "world/weapons.h"

float nextFireTime = 0.0f;
