// STAND-IN for the play screen's key commands. Until the key commands
// arrive, the keys bound in the settings (and the pointer buttons and the
// joystick buttons, which reach the play screen as keys 1, 2 and 256..259)
// drive the local player: the thrust, turn, vertical and alternative-control
// inputs of its motion, the fire button with its shot, the choice of weapon,
// the use and choice of items and the form change; the camera views
// (F1..F9), the map and the HUD toggle change the view; Escape closes the
// map, or plays the closing video, after which the program ends. Every
// other command is left for the key commands, and so are chat and pause.
#pragma once

#include <cstdint>

// The play row's key handlers: key is a game key code 0..259 (anything
// else is ignored), modifiers the ModifierBits, player a player index.
void standInPlayKeyDown(int32_t key, uint32_t modifiers, int32_t player);
void standInPlayKeyUp(int32_t key, uint32_t modifiers, int32_t player);

// The rate at which a held Up or Down key moves the ground form's aim.
constexpr float kHeldVerticalRate = 0.1f;
