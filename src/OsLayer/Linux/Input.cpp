// Keys and game pads on SDL2: scancodes become the Windows virtual-key codes
// the system's tables use; game controllers are read in the XInput layout.
#include <SDL2/SDL.h>

#include "OsLayer/Linux/HidGamePads.h"
#include "OsLayer/OsLayer.h"

// Returns 0 for a key without a mapping. The range tests rely on SDL numbering these keys
// consecutively, as the virtual-key codes do: SDL_SCANCODE_C is two past A and gives 'C', KP_5
// gives 97 + 4 = 101.
i32 sdlScancodeToVirtualKey(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return 112 + (code - SDL_SCANCODE_F1);
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) return 97 + (code - SDL_SCANCODE_KP_1);
  switch (code) {
    // SDL places 0 after 9, on the main row and the keypad, while the virtual-key codes place it
    // before 1, so both zeros stand outside the ranges.
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    // Shares 13 with the main Return key, so the result can't tell the two apart.
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_RETURN: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_PAGEUP: return 33;
    case SDL_SCANCODE_PAGEDOWN: return 34;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    // Scancodes name positions on a US keyboard, so these punctuation codes follow the key's
    // place, not the character another layout prints on it.
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    // Left and right modifiers get their own codes, 160 to 165, rather than the shared 16 to 18.
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    default: return 0;
  }
}

// Reports one pad, the first usable among numbers 0 to 3. On false, *pad is left untouched.
bool osPollGamePad(OsGamePad* pad) {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return false;
  // Refreshes the state that the getters below read.
  SDL_GameControllerUpdate();
  for (i32 number = 0; number < 4; number += 1) {
    SDL_GameController* controller = SDL_GameControllerFromPlayerIndex(number);
    if (!controller) {
      // No open controller has this player index, so the number is now tried as a device index,
      // which must be below the joystick count.
      if (number >= SDL_NumJoysticks() || !SDL_IsGameController(number)) continue;
      controller = SDL_GameControllerOpen(number);
    }
    if (!controller || !SDL_GameControllerGetAttached(controller)) continue;
    // A pad read through its HID reports fills the record there.
    if (isHidGamePadOpen(SDL_GameControllerGetVendor(controller), SDL_GameControllerGetProduct(controller))) continue;
    struct Mapping {
      SDL_GameControllerButton button;
      u16 bit;
    };
    // The bits are XInput's button mask: D-pad up together with A gives 0x1001.
    static const Mapping mappings[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},      {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_A, 0x1000},          {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},          {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    };
    *pad = OsGamePad{};
    // Set after the reset above, which also clears the buttons that the loop then ORs in.
    pad->number = number;
    for (const Mapping& m : mappings) {
      if (SDL_GameControllerGetButton(controller, m.button)) pad->buttons |= m.bit;
    }
    // SDL's stick y grows downwards and its triggers run 0..32767; XInput's
    // y grows upwards and its triggers run 0..255.
    auto axis = [&](SDL_GameControllerAxis a) { return (i32)SDL_GameControllerGetAxis(controller, a); };
    // Negating -32768 gives 32768, which doesn't fit an i16 and would wrap back to -32768, turning
    // a stick pushed fully one way into the opposite. It is held at 32767; 100 simply becomes
    // -100.
    auto flip = [](i32 v) { return (i16)(v == -32768 ? 32767 : -v); };
    pad->thumbLX = (i16)axis(SDL_CONTROLLER_AXIS_LEFTX);
    pad->thumbLY = flip(axis(SDL_CONTROLLER_AXIS_LEFTY));
    pad->thumbRX = (i16)axis(SDL_CONTROLLER_AXIS_RIGHTX);
    pad->thumbRY = flip(axis(SDL_CONTROLLER_AXIS_RIGHTY));
    // Multiplies before dividing, since dividing first would give 0 for anything short of a full
    // pull. 16384 * 255 / 32767 gives 127, and 32767 gives 255; the product fits the i32 that axis
    // returns.
    pad->leftTrigger = (u8)(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) * 255 / 32767);
    pad->rightTrigger = (u8)(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) * 255 / 32767);
    // Later pads are not looked at, so a lower number wins when several are connected.
    return true;
  }
  return false;
}
