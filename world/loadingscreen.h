// The loading screen with its bar, and the briefing screen: the static
// file's picture, bar and font, the level's briefing text over them.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// Clears the screen, fades towards the static file's palette, shows the
// loading picture with the level's briefing and keeps the bar's picture
// and rectangle for advanceLoadingBar.
void showLoadingScreen(int32_t level);
// The level's briefing lines from the language's briefing file, centred,
// drawn with the font into target (null: the screen) from y on.
void drawBriefingText(int32_t level, KvRaster* font, KvRaster* target, int32_t y);
// The line under the briefing that asks for a key (or, in a network game,
// says that the others are awaited).
void showBriefingScreen();
// The bar's picture, when one is kept.
void destroyLoadingBar();
