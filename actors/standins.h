// STAND-INS. Small versions of what other parts of the game own, so that the
// player family can be built, driven and tested before those parts are
// here. Each keeps the values it is given, or does the least the family
// needs, and nothing more; each goes when the real one arrives.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The player's think: the arrival at a level, the thrust and its top speed,
// the dust's ageing, the motion of each form, the height limits and the
// form changes they bring, and the cell, in the order the full think runs
// them. The death
// sequence only waits for the respawn time; energy, pick-ups, hoops,
// collisions and the hit shake come with the full think.
void standInThinkPlayer(GameObject* player);

// The session's in-play mask of the players is not kept yet.
void standInSetInPlay(int32_t playerIndex, int32_t inPlay);

// The carried items and the text lines: a drop of everything carried and a
// line are not made yet.
void standInDropAllCarried(int32_t playerIndex);
void standInShowTextLine(int32_t text, float duration, int32_t sample);
