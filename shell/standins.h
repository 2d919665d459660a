// STAND-INS. Small versions of operations that other parts of the game own,
// so that the settings can be read, written and tested, and the program can
// start and end, before those parts are here. Each keeps the values it is
// given, or takes the failure path of the real one, and nothing more; each
// goes when the real one arrives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

// Stand-ins for the player-name table and the front end's application of the
// settings, the default operations of settingsHandlers (shell/settings.h).
// The name table has nine slots; slot 8 is the local player's own name. A
// name keeps at most 16 characters.
constexpr int32_t kStandInNameSlots = 9;
constexpr int32_t kLocalNameSlot = 8;
void standInSetPlayerName(int32_t slot, const char* name);
void standInGetLocalPlayerName(char* out, size_t size);
const char* standInPlayerName(int32_t slot);
void standInApplySettings();
// How many times standInApplySettings ran.
extern int32_t standInApplyCount;

// Stand-ins for the world's services to the entry, the default operations of
// worldServices (shell/entry.h).
// Slots 0..7 of the name table take the default name (text 184).
void standInResetPlayerNames();
