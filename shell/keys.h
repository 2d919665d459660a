// Key bindings: the one table through which every key, mouse button and
// joystick button that reaches the play screen becomes a command.
//
// The table is indexed by game key code: 0..255 are virtual-key codes from the
// language's keyboard table (1, 2 and 4 double as the mouse buttons), 256..259
// the joystick buttons. Each entry holds a command in bits 0..6 and, in bit 7,
// the fixed flag: a fixed binding cannot be replaced by rebinding.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kKeyBindingCount = 260;
constexpr uint8_t kKeyFixed = 0x80;
constexpr uint8_t kKeyCommandMask = 0x7F;

// Game key codes that are not keys of the keyboard.
constexpr int kKeyMouseLeft = 1;
constexpr int kKeyMouseRight = 2;
constexpr int kKeyMouseMiddle = 4;
constexpr int kKeyJoystickButton1 = 256;  // buttons 1..4 are 256..259
constexpr int kKeyJoystickButtonCount = 4;

// Virtual-key codes the game names.
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyReturn = 13;
constexpr int kKeyShift = 16;
constexpr int kKeyControl = 17;
constexpr int kKeyAlt = 18;
constexpr int kKeyEscape = 27;
constexpr int kKeySpace = 32;
constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
constexpr int kKeyF1 = 112;
constexpr int kKeyF12 = 123;
constexpr int kKeyRightShift = 161;
constexpr int kKeyRightControl = 163;
constexpr int kKeyRightAlt = 165;

// The input device, which is also the kind of a rebinding.
enum InputDevice : int32_t {
  kDeviceKeyboard = 0,
  kDeviceJoystick = 1,
  kDeviceMouse = 2,
};

// Play-screen commands. The numbers not named here (1, 2, 4, 8, 10, 16, 17,
// 49, 59, 61) are bound to keys but do nothing in play.
enum KeyCommand : uint8_t {
  kCommandNone = 0,
  kCommandScreenshot = 3,
  kCommandStartChat = 5,
  kCommandToggleTargetLock = 6,
  kCommandToggleMissileCamera = 7,
  kCommandPause = 9,
  kCommandEndNetworkGame = 11,
  kCommandToggleHudPanels = 12,
  kCommandToggleShadows = 13,
  kCommandSelectAimTarget = 14,
  kCommandRespawn = 15,
  kCommandTogglePickUp = 18,
  kCommandChangeForm = 19,
  kCommandRadarWider = 20,
  kCommandRadarNarrower = 21,
  kCommandTurnAround = 22,
  kCommandToggleMap = 23,
  kCommandUseItem = 24,
  kCommandPrevItem = 25,
  kCommandNextItem = 26,
  kCommandViewSmaller = 27,
  kCommandViewLarger = 28,
  kCommandFire = 29,
  kCommandFireRight = 30,
  kCommandAltControl = 31,
  kCommandAltControlRight = 32,
  kCommandUp = 33,
  kCommandDown = 34,
  kCommandLeft = 35,
  kCommandRight = 36,
  kCommandForward = 37,
  kCommandBackward = 38,
  kCommandQuit = 39,
  kCommandCameraView1 = 40,    // 40..48, views of F1..F9
  kCommandSelectWeapon0 = 50,  // 50..58, weapon slots 0..8
  kCommandRestart = 60,
};

extern uint8_t KeyBindings[kKeyBindingCount];

// Clears all 260 entries and stores the default bindings.
void setDefaultKeyBindings();

// Binds key to command for the input device kind. 0 when refused (the key's
// binding is fixed, or the key is not a game key code), 1 when done.
int32_t bindKey(int32_t command, int32_t key, int32_t kind);

// The key bound to command (fixed flag ignored), -1 when none. The joystick
// looks at its buttons first, the mouse at its buttons, then every kind at
// the other keys in increasing order.
int32_t findKeyForCommand(int32_t command, int32_t kind);

// Writes the name shown for a key into buffer (size bytes, cut to fit) and
// returns buffer. A key with no name gives a single newline.
char* formatKeyName(int32_t key, char* buffer, size_t size);
