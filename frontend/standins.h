// STAND-INS for what the front end calls of parts of the game that are not
// here yet. Each does the least its callers rely on, and nothing more; each
// goes when the real one arrives.
#pragma once

#include <cstddef>

struct GameObject;

// The player names: a player's own name slot of the shell's name table
// (slot 8, the local player's own name, for no player or a colour of 8 and
// above), at most 16 characters, always terminated. Colour and team names
// are not used yet.
void standInGetPlayerDisplayName(const GameObject* player, char* out, size_t size);
