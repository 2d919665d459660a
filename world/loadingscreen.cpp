// The loading and briefing screens.
#include "world/loadingscreen.h"

#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/video.h"
#include "world/bitmaptext.h"
#include "world/datafile.h"
#include "world/levels.h"
#include "world/lighting.h"
#include "world/standins.h"

namespace {

// Language texts of the briefing screen.
enum : int32_t {
  kTextPressAKey = 230,
  kTextWaitingForPlayers = 162,
  kTextVersusLine1 = 224,
  kTextVersusLine2 = 225,
  kTextTeamLine1 = 226,
  kTextTeamLine2 = 227,
};
constexpr float kScreenFade = 3.0f;

// Two separate tests: fewer than 400 lines selects the low pictures and font, but the tighter text
// spacing applies at exactly 200 lines.
bool lowScreen() { return viewHeight < 400; }
uint32_t pictureSection() { return lowScreen() ? kPicturesLowSection : kPicturesHighSection; }
bool shortScreen() { return viewHeight == 200; }

void showWholeScreen() {
  if (viewportCamera) KvInvalidateCamera(viewportCamera);
  presentViewport();
}

// The font of the loading and briefing screens, from the open static file.
KvRaster* readScreenFont() {
  if (!enterDataSection(pictureSection() + kFontSectionOffset)) return nullptr;
  return readImageChunk(dataStream);
}

void drawCentred(const char* text, int32_t y, KvRaster* font, KvRaster* target) {
  // The first call only measures. A text 200 wide in a view of 640 then starts at 320 - 100 = 220.
  const int32_t width = drawBitmapText(text, 0, 0, font, target, kTextMeasure);
  drawBitmapText(text, viewWidth / 2 - width / 2, y, font, target, kTextKeyed);
}

}  // namespace

void destroyLoadingBar() {
  if (loadingProgress.raster) destroyRaster(loadingProgress.raster);
  loadingProgress.raster = nullptr;
}

void showLoadingScreen(int32_t level) {
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  getVirtualScreenRect(&vx, &vy, &vw, &vh);
  clearScreen(gameColours[kGameBlack]);
  destroyLoadingBar();
  KvRaster* font = nullptr;
  if (openDataFile(kStaticFile)) {
    uint8_t palette[kPaletteBytes];
    // Only starts the fade; runPaletteFadeToEnd at the end of the function completes it, after the
    // picture and text have been shown.
    if (readPaletteChunk(dataStream, palette)) fadePaletteTo(kScreenFade, palette, 0);
    if (enterDataSection(pictureSection())) {
      if (KvRaster* picture = readImageChunk(dataStream)) {
        if (beginBlit(8, picture, viewportRaster, nullptr, nullptr, 0)) {
          blitRect(0, 0, vx, vy, KvGetRasterWidth(picture), KvGetRasterHeight(picture));
          endBlit();
        }
        showWholeScreen();
        destroyRaster(picture);
      }
      // Read from where the picture's image ended, so the picture has to be read first. The old
      // bar was destroyed above, so replacing the pointer leaks nothing.
      loadingProgress.raster = readImageChunk(dataStream);
      uint32_t rect[4] = {0, 0, 0, 0};
      // Without this chunk the rectangle stays zero, giving a bar of no width or height at the
      // virtual screen's origin.
      if (findDataChunk(dataStream, KvTag("RECT"))) {
        const ErrorGuard guard;
        if (!KvReadChunk(dataStream, KvTag("RECT"), rect, 0)) guard.settle();
      }
      loadingProgress.x = int32_t(rect[0]) + vx;
      loadingProgress.y = int32_t(rect[1]) + vy;
      loadingProgress.width = int32_t(rect[2]);
      loadingProgress.height = int32_t(rect[3]);
      // The font comes from the same open file, so it must be read before closeDataFile; the
      // raster itself is used after that.
      font = readScreenFont();
    }
  }
  closeDataFile();
  if (font) {
    drawBriefingText(level, font, nullptr, vy);
    showWholeScreen();
    destroyRaster(font);
  }
  runPaletteFadeToEnd();
}

void drawBriefingText(int32_t level, KvRaster* font, KvRaster* target, int32_t y) {
  char lines[kBriefingLines][kBriefingLineBytes + 1];
  readBriefingLines(level, lines);
  // From y = 0 on a taller screen the first line is at 32 and the next at 52; an empty line adds
  // only 10. At 200 lines these steps are halved.
  const int32_t lineHeight = shortScreen() ? 10 : 20;
  int32_t at = y + (shortScreen() ? 16 : 32);
  const int32_t count = inNetworkGame() ? 2 : kBriefingLines;
  for (int32_t i = 0; i < count; i++) {
    if (lines[i][0] == 0) {
      at += lineHeight / 2;
      continue;
    }
    drawCentred(lines[i], at, font, target);
    at += lineHeight;
  }
  if (inNetworkGame()) {
    // After two full lines from y = 0, at is 72, so the network texts land at 172 and 192.
    at += 5 * lineHeight;
    drawCentred(LanguageStrings[versusGame ? kTextVersusLine1 : kTextTeamLine1], at, font, target);
    drawCentred(LanguageStrings[versusGame ? kTextVersusLine2 : kTextTeamLine2], at + lineHeight,
                font, target);
  }
}

void showBriefingScreen() {
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  getVirtualScreenRect(&vx, &vy, &vw, &vh);
  KvRaster* font = nullptr;
  if (openDataFile(kStaticFile)) font = readScreenFont();
  closeDataFile();
  // Without a font nothing is drawn. The screen isn't cleared here, so the prompt joins whatever
  // is already shown.
  if (!font) return;
  const int32_t text = inNetworkGame() ? kTextWaitingForPlayers : kTextPressAKey;
  drawCentred(LanguageStrings[text], vy + (shortScreen() ? 168 : 336), font, nullptr);
  showWholeScreen();
  destroyRaster(font);
}
