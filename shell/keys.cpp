// The key-binding table, its defaults, rebinding and the key names shown on
// the controls station.
#include "shell/keys.h"

#include <cstdio>
#include <cstring>

#include "shell/language.h"

// Holds one byte per key code: the command in the bits of kKeyCommandMask, plus kKeyFixed for keys
// the player may not rebind. setDefaultKeyBindings fills the table, findKeyForCommand searches it
// backwards from command to key, and bindKey uses that search to release the old key before it
// writes the new one. Several keys may carry the same command, so a search returns just one of
// them. formatKeyName is independent of the bindings and only turns a key code into text.
uint8_t KeyBindings[kKeyBindingCount];

namespace {

// A fixed entry is stored with kKeyFixed, which makes bindKey refuse that key.
struct DefaultBinding {
  uint16_t key;
  uint8_t command;
  bool fixed;
};

// Letters and punctuation by virtual-key code; the left and right variants of
// Shift, Ctrl and Alt are separate keys.
constexpr DefaultBinding kDefaultBindings[] = {
    {kKeyMouseLeft, kCommandFire, false},
    {kKeyMouseRight, kCommandForward, false},
    {kKeyTab, kCommandToggleMap, true},
    {kKeyReturn, kCommandUseItem, false},
    {kKeyShift, kCommandForward, false},
    {kKeyControl, kCommandFire, false},
    {kKeyAlt, kCommandAltControl, false},
    {kKeyEscape, kCommandQuit, true},
    {kKeySpace, kCommandTurnAround, false},
    {kKeyEnd, kCommandChangeForm, false},
    {kKeyHome, kCommandTogglePickUp, false},
    {kKeyLeft, kCommandLeft, false},
    {kKeyUp, kCommandUp, false},
    {kKeyRight, kCommandRight, false},
    {kKeyDown, kCommandDown, false},
    {'0', 59, true},
    {'B', 1, false},
    {'C', 2, false},
    {'D', kCommandScreenshot, true},
    {'E', 61, false},
    {'F', 4, false},
    {'H', kCommandStartChat, true},
    {'K', 16, false},
    {'L', kCommandToggleTargetLock, false},
    {'M', kCommandToggleMissileCamera, true},
    {'N', kCommandEndNetworkGame, true},
    {'P', kCommandPause, true},
    {'Q', 10, false},
    {'R', kCommandToggleHudPanels, true},
    {'S', kCommandToggleShadows, true},
    {'T', kCommandSelectAimTarget, false},
    {'W', 17, false},
    {'X', kCommandRespawn, false},
    {'Y', 8, false},
    {kKeyRightShift, kCommandForward, false},
    {kKeyRightControl, kCommandFireRight, false},
    {kKeyRightAlt, kCommandAltControlRight, false},
    {187, kCommandViewLarger, true},     // '='
    {188, kCommandRadarWider, true},     // ','
    {189, kCommandViewSmaller, true},    // '-'
    {190, kCommandRadarNarrower, true},  // '.'
    {191, kCommandRestart, true},        // '/'
    {219, kCommandPrevItem, false},      // '['
    {220, kCommandBackward, false},      // '\'
    {221, kCommandNextItem, false},      // ']'
    {kKeyJoystickButton1, kCommandFire, false},
    {kKeyJoystickButton1 + 1, kCommandForward, false},
};

// Language texts that name keys.
struct KeyText {
  // The text member is an index into LanguageStrings, read when a name is formatted, so names
  // follow the strings loaded at that time.
  uint16_t key;
  uint16_t text;
};

constexpr KeyText kKeyTexts[] = {
    {kKeyMouseLeft, 177},
    {kKeyMouseRight, 179},
    {kKeyMouseMiddle, 178},
    {kKeyTab, 171},
    {kKeyReturn, 169},
    {kKeyShift, 173},
    {kKeyRightShift, 173},
    {kKeyControl, 172},
    {kKeyRightControl, 172},
    {kKeyAlt, 174},
    {kKeyRightAlt, 174},
    {kKeyEscape, 168},
    {kKeySpace, 170},
    {kKeyEnd, 176},
    {kKeyHome, 175},
    {kKeyLeft, 166},
    {kKeyUp, 164},
    {kKeyRight, 167},
    {kKeyDown, 165},
    {kKeyJoystickButton1, 180},
    {kKeyJoystickButton1 + 1, 181},
    {kKeyJoystickButton1 + 2, 182},
    {kKeyJoystickButton1 + 3, 183},
};

// Keys whose name is the same in every language.
struct KeySymbol {
  uint16_t key;
  const char* name;
};

// The bracket keys 219 and 221 are absent because their symbols depend on the language;
// formatKeyName handles them before it searches here.
constexpr KeySymbol kKeySymbols[] = {
    {kKeyBackspace, "<-"},
    {186, ";"},
    {187, "="},
    {188, ","},
    {189, "-"},
    {190, "."},
    {191, "/"},
    {192, "'"},
    {220, "\\"},
    {222, "#"},
};

bool isMouseButton(int32_t key) { return key >= 1 && key <= 4; }
bool isJoystickButton(int32_t key) {
  return key >= kKeyJoystickButton1 && key < kKeyJoystickButton1 + kKeyJoystickButtonCount;
}

// Both ends are included and the lowest matching key wins. The mask hides kKeyFixed, so fixed keys
// are found too.
int32_t searchRange(int32_t command, int32_t first, int32_t last) {
  for (int32_t key = first; key <= last; key++)
    if ((KeyBindings[key] & kKeyCommandMask) == command) return key;
  return -1;
}

void copyName(char* buffer, size_t size, const char* name) {
  if (size == 0) return;
  std::snprintf(buffer, size, "%s", name);
}

}  // namespace

void setDefaultKeyBindings() {
  // Clearing first removes the player's own bindings from keys that have no default.
  std::memset(KeyBindings, 0, sizeof KeyBindings);
  for (const auto& b : kDefaultBindings)
    KeyBindings[b.key] = uint8_t(b.command | (b.fixed ? kKeyFixed : 0));
  // For i = 2, key '3' gets kCommandSelectWeapon0 + 2 and F3 gets kCommandCameraView1 + 2, both
  // fixed.
  for (int32_t i = 0; i < 9; i++) {
    KeyBindings['1' + i] = uint8_t((kCommandSelectWeapon0 + i) | kKeyFixed);
    KeyBindings[kKeyF1 + i] = uint8_t((kCommandCameraView1 + i) | kKeyFixed);
  }
  KeyBindings[kKeyF1 + 9] = uint8_t(49 | kKeyFixed);
}

// Looks on the device named by kind first and falls back to the keyboard. With the defaults,
// kCommandFire gives the first joystick button, the left mouse button or Ctrl, depending on kind.
int32_t findKeyForCommand(int32_t command, int32_t kind) {
  int32_t found = -1;
  if (kind == kDeviceJoystick)
    found = searchRange(command, kKeyJoystickButton1,
                        kKeyJoystickButton1 + kKeyJoystickButtonCount - 1);
  else if (kind == kDeviceMouse)
    found = searchRange(command, 1, 4);
  if (found >= 0) return found;
  for (int32_t key = 0; key < kKeyBindingCount; key++) {
    // Buttons are skipped so that the fallback never answers with a button of another device.
    if (isMouseButton(key) || isJoystickButton(key)) continue;
    if ((KeyBindings[key] & kKeyCommandMask) == command) return key;
  }
  return -1;
}

int32_t bindKey(int32_t command, int32_t key, int32_t kind) {
  if (key < 0 || key >= kKeyBindingCount) return 0;
  if (KeyBindings[key] & kKeyFixed) return 0;
  // The search must come before the write below; afterwards it could return the new key itself,
  // and the binding just made would be cleared.
  int32_t previous = findKeyForCommand(command, kind);
  // Only the one key found is released. If kind is the mouse and no mouse button holds the
  // command, that is its keyboard key; if a button does hold it, the keyboard key stays bound as
  // well.
  if (previous >= 1 && previous <= 259 && key >= 1 && key <= 259) KeyBindings[previous] = 0;
  // The key's former command is overwritten and may be left without a key. The mask keeps the new
  // binding free of kKeyFixed, so it can be changed again.
  KeyBindings[key] = uint8_t(command & kKeyCommandMask);
  return 1;
}

char* formatKeyName(int32_t key, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  // A key that none of the cases below recognises keeps this line break as its name.
  copyName(buffer, size, "\n");
  if (key >= 'A' && key <= 'Z') {
    const char letter[2] = {char(key), 0};
    copyName(buffer, size, letter);
    return buffer;
  }
  if (key >= kKeyF1 && key <= kKeyF12) {
    // The tenth function key, kKeyF1 + 9, becomes "F10".
    std::snprintf(buffer, size, "F%d", int(key - kKeyF1 + 1));
    return buffer;
  }
  // The French layout prints other symbols on the two bracket keys.
  if (key == 219 || key == 221) {
    const bool french = getLanguage() == kLanguageFrench;
    copyName(buffer, size, key == 219 ? (french ? "^" : "[") : (french ? "$" : "]"));
    return buffer;
  }
  for (const auto& t : kKeyTexts)
    if (t.key == key) {
      copyName(buffer, size, LanguageStrings[t.text]);
      return buffer;
    }
  for (const auto& s : kKeySymbols)
    if (s.key == key) {
      copyName(buffer, size, s.name);
      return buffer;
    }
  return buffer;
}
