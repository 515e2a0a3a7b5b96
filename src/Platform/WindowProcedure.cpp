/*
 * Turns window-system events into the input records a frame reads: key bits, the queue of typed
 * codes, pointer slots, wheel and mouse totals, and the game pad. handleWindowEvent takes the
 * events, and finishFrameInput has to run after the frame has read the records. Two sets of marks
 * join them: a press marks its key or pointer as unseen, a release that arrives while the mark
 * stands is held, and finishFrameInput carries it out. The clipboard functions at the end share
 * none of this state.
 */
#include "Platform/WindowProcedure.h"

#include "Foundation/ByteReader.h"
#include "Foundation/Utf8.h"
#include "OsLayer/OsLayer.h"
#include "OsLayer/PageAllocation.h"

// Indexed by virtual-key code, without shift: a character, a negative TypedCommand, or 0 for a key
// that types nothing. Enter (13) gives 10 and the left arrow (37) gives -4, TypedLeft.
const i32 typedKeyCodes[256] = {
    0,   0,   0,   0,   -3,  0,   0,   0,   -2,  9,   0,   0,   0,   10,  0,   0,    // 0-15
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   -3,  0,   0,   0,   0,    // 16-31
    32,  0,   0,   0,   0,   -4,  -6,  -5,  -7,  0,   0,   0,   0,   0,   -1,  0,    // 32-47
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0,   0,   0,   0,   0,   0,    // 48-63
    0,   'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',  // 64-79
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0,   0,   0,   0,   0,    // 80-95
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '+', ',', '-', '.', '/',  // 96-111
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 112-127
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 128-143
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 144-159
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 160-175
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   ';', '=', ',', '-', '.', '/',  // 176-191
    '`', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 192-207
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   '[', '\\', ']', '\'', 0,  // 208-223
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 224-239
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 240-255
};

// Follows the US layout: key 56 gives '*'. Letters need no table because their key codes are the
// capital letters' character codes. 0 sends pressKey back to the unshifted table.
static i32 shiftedCharacter(i32 key) {
  if (key >= 48 && key <= 57) return ")!@#$%^&*("[key - 48];
  if (key >= 65 && key <= 90) return key;
  if (key >= 186 && key <= 192) return ":+<_>?~"[key - 186];
  if (key >= 219 && key <= 222) return "{|}\""[key - 219];
  return 0;
}

// One bit per key code, as the key-down set holds them.
static bool keySetHas(const u64* set, i32 key) {
  return key >= 0 && key < KeyCodeCount && (set[key / 64] >> (key % 64)) & 1;
}
static void putInKeySet(u64* set, i32 key, bool on) {
  if (key < 0 || key >= KeyCodeCount) return;
  u64 bit = 1ull << (key % 64);
  if (on) set[key / 64] |= bit;
  else set[key / 64] &= ~bit;
}
static void setKeyBit(i32 key, KeyboardState* state, bool down) { putInKeySet(state->keyDown, key, down); }

// Looks at the left and right codes only, so the general KeyControl bit alone does not count as
// control.
static bool controlHeld(const KeyboardState* state) {
  return isKeyDown(state, KeyLeftControl) || isKeyDown(state, KeyRightControl);
}

static void appendTyped(i32 code, KeyboardState* state) {
  if (state->typedCount >= 0 && state->typedCount < TypedQueueCapacity) state->typed[state->typedCount++] = code;
}

// Sets the key's bit first, so a full queue loses the typed code but not the key state. It marks
// nothing as unseen; callers on the window's path do that with noteKeyDown.
void pressKey(i32 key, KeyboardState* state) {
  setKeyBit(key, state, true);
  if (state->typedCount < 0 || state->typedCount >= TypedQueueCapacity) return;
  if (key < 0 || key > 255) return;
  // With control held, keys from 48 up give an editing command or nothing. Those below 48, such as
  // the arrows and backspace, still type their usual code.
  if (key >= 48 && controlHeld(state)) {
    if (key == 'C') appendTyped(TypedCopy, state);
    else if (key == 'X') appendTyped(TypedCut, state);
    else if (key == 'V') appendTyped(TypedPaste, state);
    return;
  }
  bool shift = isKeyDown(state, KeyLeftShift) || isKeyDown(state, KeyRightShift) || state->shift;
  if (key >= 48 && shift) {
    i32 shifted = shiftedCharacter(key);
    if (shifted) {
      appendTyped(shifted, state);
      return;
    }
  }
  if (typedKeyCodes[key]) appendTyped(typedKeyCodes[key], state);
}

// Acts on changes only, so repeating the same state types nothing more. A release here takes
// effect at once, without being held for a frame.
void setKeyState(i32 key, KeyboardState* state, i32 down) {
  bool isDown = isKeyDown(state, key);
  if (down && !isDown) pressKey(key, state);
  else if (!down && isDown) setKeyBit(key, state, false);
}

// A key of the window went down: the next frame sees it down whatever
// follows before that frame.
static void noteKeyDown(WindowInputState* w, i32 key) {
  putInKeySet(w->keysUnseen, key, true);
  // Drops a release held from an earlier press, so that down, up, down within one frame leaves the
  // key down afterwards.
  putInKeySet(w->keyReleasesHeld, key, false);
}

// A key of the window went up: at once, or at the end of the next frame when
// no frame has seen its press yet.
static void releaseWindowKey(WindowInputState* w, KeyboardState* keys, i32 key) {
  if (keySetHas(w->keysUnseen, key) && isKeyDown(keys, key)) {
    putInKeySet(w->keyReleasesHeld, key, true);
    return;
  }
  setKeyBit(key, keys, false);
}

// setKeyState for the window's own keys, buttons and pad buttons.
static void setWindowKeyState(WindowInputState* w, KeyboardState* keys, i32 key, bool down) {
  bool isDown = isKeyDown(keys, key);
  if (down && !isDown) {
    pressKey(key, keys);
    noteKeyDown(w, key);
  } else if (!down && isDown) {
    releaseWindowKey(w, keys, key);
  } else if (down) {
    putInKeySet(w->keyReleasesHeld, key, false);  // down again before its release took effect
  }
}

// A key from the window: printable characters come from the system's text
// input instead (so every keyboard layout types what its keys show); the key
// here still sets its bit and gives the editing commands.
static void pressWindowKey(WindowInputState* w, i32 key, KeyboardState* state) {
  noteKeyDown(w, key);
  i32 code = key >= 0 && key < 256 ? typedKeyCodes[key] : 0;
  // Control with a key from 48 up is not printable here even if it has a character, so control+V
  // reaches pressKey and becomes TypedPaste.
  bool printable = code >= 32 && !(key >= 48 && controlHeld(state));
  if (!printable) {
    pressKey(key, state);
    return;
  }
  setKeyBit(key, state, true);
}

// The mouse's press starts; it stays pressed for the next frame.
static void pressMouse(WindowInputState* w, i64 now, f32 pressX, f32 pressY) {
  w->mouseRecord.pressTime = now;
  w->mouseRecord.pressX = pressX;
  w->mouseRecord.pressY = pressY;
  w->mouseRecord.releaseTime = 0;  // the release of an earlier press is no longer this one's
  w->mouseRecord.state = 2;
  w->pointersUnseen |= 1;
  w->pointerReleasesHeld &= ~1u;
}

// Also called for moves without the left button, where it just marks the mouse as present (1).
// Unlike a touch slot, the mouse never goes back to 0 here.
static void releaseMouse(WindowInputState* w, i64 now) {
  if (w->mouseRecord.state != 2) {
    w->mouseRecord.state = 1;
    return;
  }
  w->mouseRecord.releaseTime = now;
  // The record stays at 2 while the press is unseen, though releaseTime already holds the true
  // time of the release.
  if (w->pointersUnseen & 1) w->pointerReleasesHeld |= 1;
  else w->mouseRecord.state = 1;
}

// Takes the buttons from the move's own mask, so a press or release that had no button event of
// its own is still picked up.
static void mouseMoved(WindowsAndApplicationMemory* block, const OsInputEvent* e, i64 now) {
  Platform* platform = &block->platform;
  KeyboardState* keys = &platform->input.keyboard;
  WindowInputState* w = &block->window.input;
  bool left = e->buttons & 1, right = e->buttons & 2;
  setWindowKeyState(w, keys, KeyLeftButton, left);
  setWindowKeyState(w, keys, KeyRightButton, right);
  w->mouseRecord.x = (f32)(u16)e->x;
  // Window rows count from the top and pointer positions from the bottom: with a height of 600,
  // row 0 becomes 599 and row 599 becomes 0.
  w->mouseRecord.y = (f32)(w->clientHeight - (i32)(u16)e->y - 1);
  if (left && w->mouseRecord.state != 2) {
    // A press first noticed in a move starts from the position in pointers[0], not from the point
    // just moved to.
    pressMouse(w, now, platform->input.pointers[0].x, platform->input.pointers[0].y);
  } else if (!left) {
    releaseMouse(w, now);
  }
  w->lastMouseMessageTime = now;
}

// Slots 1 to 4 hold touches; slot 0 is the mouse's. A touch keeps its slot from down to up, found
// again by touchId.
static void touched(WindowsAndApplicationMemory* block, const OsInputEvent* e, i64 now) {
  PlatformInput* input = &block->platform.input;
  WindowInputState* w = &block->window.input;
  w->lastTouchMessageTime = now;
  f32 x = (f32)e->x, y = (f32)(w->clientHeight - e->y);
  if (e->touchPhase == OsTouchDown) {
    for (u32 slot = 1; slot < PointerSlotCount; slot += 1) {
      PointerRecord* p = &input->pointers[slot];
      // A slot released since the last frame ended is passed over although it is free, otherwise
      // the frame would see two touches as one that never lifted.
      if (p->state != 0 || (w->releasedSlots >> slot) & 1) continue;
      *p = PointerRecord{2, x, y, now, x, y, 0};
      w->touchId[slot] = (u32)e->touchId;
      w->pointersUnseen |= 1u << slot;
      w->pointerReleasesHeld &= ~(1u << slot);
      return;
    }
    // With no slot left the touch is dropped, and its later moves and release find no match below.
    return;
  }
  for (u32 slot = 1; slot < PointerSlotCount; slot += 1) {
    PointerRecord* p = &input->pointers[slot];
    // Free slots keep their old touchId, so the state has to be checked along with it.
    if (p->state == 0 || w->touchId[slot] != (u32)e->touchId) continue;
    p->x = x;
    p->y = y;
    if (e->touchPhase == OsTouchUp) {
      p->releaseTime = now;
      if ((w->pointersUnseen >> slot) & 1) {
        w->pointerReleasesHeld |= 1u << slot;
      } else {
        p->state = 0;
        w->releasedSlots |= 1ull << slot;
      }
    }
    return;
  }
}

// Game pads known by their raw HID reports.
const OsHidDeviceId rawInputGamePads[RawInputGamePadCount] = {
    {0x054C, 0x09CC, 1, 5},  // Sony Dualshock 4
    {0x231D, 0x0125, 1, 4},  // VKB Sim MCG Pro
    {0x044F, 0xB687, 1, 4},  // a throttle that gives one axis
};

// -128..127 around the centre, with a dead zone of 4 each way.
static f32 dualshockStick(i32 v) {
  if (v < -4) return (f32)(v + 4) / 124.0f;
  if (v >= 4) return (f32)(v - 3) / 124.0f;
  return 0.0f;
}

static void dualshockReport(PlatformInput* input, WindowInputState* w, const u8* r, i64 now) {
  GamePadState* pad = &input->gamePad;
  *pad = GamePadState{};
  pad->name = makeString("Sony Dualshock 4");
  pad->padKind = 1;
  pad->lastReportTime = now;
  pad->axes[0] = dualshockStick(r[1] - 128);
  // Vertical axes are turned over so that up is positive: a raw 0 becomes 127 and gives 1.
  pad->axes[1] = dualshockStick((255 - r[2]) - 128);
  pad->axes[2] = dualshockStick(r[3] - 128);
  pad->axes[3] = dualshockStick((255 - r[4]) - 128);
  pad->axes[4] = (f32)r[8] / 255.0f;
  pad->axes[5] = (f32)r[9] / 255.0f;
  // The hat counts clockwise from 0 at up to 7 at up-left, and a diagonal presses two directions:
  // 1 is up and right. Values from 8 press none.
  u32 hat = r[5] & 15;
  // The order has to match the key codes from KeyPadA (223) to KeyPadBack (236), since the loop
  // below adds the index to KeyPadA.
  bool down[14] = {
      (r[5] >> 5 & 1) != 0,         (r[5] >> 6 & 1) != 0,         (r[5] >> 4 & 1) != 0,
      (r[5] >> 7 & 1) != 0,         hat >= 5 && hat <= 7,         hat >= 1 && hat <= 3,
      hat == 7 || hat <= 1,         hat >= 3 && hat <= 5,         (r[6] & 1) != 0,
      (r[6] >> 1 & 1) != 0,         (r[6] >> 6 & 1) != 0,         (r[6] >> 7 & 1) != 0,
      (r[6] >> 5 & 1) != 0,         (r[6] >> 4 & 1) != 0,
  };
  for (i32 i = 0; i < 14; i += 1) setWindowKeyState(w, &input->keyboard, KeyPadA + i, down[i]);
}

static void vkbReport(PlatformInput* input, WindowInputState* w, const u8* r, i64 now) {
  GamePadState* pad = &input->gamePad;
  // The throttle is a separate device that writes axes[1] on its own, so its last value is carried
  // over the reset of the record.
  f32 throttle = pad->axes[1];
  *pad = GamePadState{};
  pad->axes[1] = throttle;
  pad->name = makeString("VKB Sim MCG Pro");
  pad->padKind = 1;
  pad->lastReportTime = now;
  // A raw 0 gives -1, 2048 gives 0 and 4095 just under 1.
  pad->axes[2] = ((f32)loadU16Le(r + 1) - 2048.0f) / 2048.0f;
  pad->axes[3] = -((f32)loadU16Le(r + 3) - 2048.0f) / 2048.0f;
  pad->axes[0] = ((f32)loadU16Le(r + 13) - 1024.0f) / 1024.0f;
  setWindowKeyState(w, &input->keyboard, KeyPadA, (r[17] >> 3) & 1);
}

// One input report of a raw HID pad. Reports too short for the bytes their
// pad's layout reads are ignored like unknown devices.
static void rawGamePadReport(PlatformInput* input, WindowInputState* w, const OsInputEvent* e, i64 now) {
  if (!e->report || e->reportLength >= 1024) return;
  const OsHidDeviceId& d = e->device;
  // While holdFlag is set, raw reports leave the record and the pad buttons alone.
  if (d.usagePage != 1 || input->gamePad.holdFlag) return;
  const u8* r = e->report;
  u32 length = e->reportLength;
  if (d.usage == 5 && d.vendor == 0x054C && d.product == 0x09CC) {
    // Each minimum length is one more than the last byte read: dualshockReport reads up to r[9],
    // vkbReport up to r[17], and the throttle bytes 15 and 16.
    if (length >= 10) dualshockReport(input, w, r, now);
  } else if (d.usage == 4 && d.vendor == 0x231D && d.product == 0x0125) {
    if (length >= 18) vkbReport(input, w, r, now);
  } else if (d.usage == 4 && d.vendor == 0x044F && d.product == 0xB687) {
    // Changes this one axis and leaves the pad's name, kind and report time alone. A raw 0 gives 1
    // and 32768 gives 0.
    if (length >= 17) input->gamePad.axes[1] = -((f32)loadU16Le(r + 15) - 32768.0f) / 32768.0f;
  }
}

void handleWindowEvent(WindowsAndApplicationMemory* block, const OsInputEvent* e, i64 now) {
  Platform* platform = &block->platform;
  PlatformInput* input = &platform->input;
  KeyboardState* keys = &input->keyboard;
  WindowInputState* w = &block->window.input;
  switch (e->kind) {
    case OsEventQuit: setSystemRunning(block, false); break;
    case OsEventFocus:
      // Every key goes up; one pressed since the last frame (SDL tells of a
      // gained focus a little late, after the first keys) still reaches the
      // next frame first.
      for (i32 i = 0; i < 5; i += 1) {
        // Keeps only the bits no frame has seen; the next line holds a release for them, so they
        // go up even if no key-up event follows.
        keys->keyDown[i] &= w->keysUnseen[i];
        w->keyReleasesHeld[i] = w->keysUnseen[i];
      }
      break;
    case OsEventKey:
      if (!e->down) {
        releaseWindowKey(w, keys, e->key);
        break;
      }
      pressWindowKey(w, e->key & 255, keys);
      if (e->key == KeyF4 && e->altHeld) setSystemRunning(block, false);
      break;
    case OsEventText:
      // With control held, the key event has already given the command, so the character must not
      // be typed as well.
      if (e->codePoint > 0 && !controlHeld(keys)) appendTyped(e->codePoint, keys);
      break;
    case OsEventMouseButton:
      if (e->key == KeyLeftButton) {
        w->mouseRecord.x = (f32)e->x;
        w->mouseRecord.y = (f32)(w->clientHeight - e->y - 1);
        // The left button is kept twice, as a key bit and as the mouse's pointer record, and both
        // have to change together. The right button has only its key bit.
        setWindowKeyState(w, keys, KeyLeftButton, e->down);
        if (e->down) pressMouse(w, now, w->mouseRecord.x, w->mouseRecord.y);
        else releaseMouse(w, now);
        w->lastMouseMessageTime = now;
      } else if (e->key == KeyRightButton) {
        setWindowKeyState(w, keys, KeyRightButton, e->down);
      }
      break;
    case OsEventMouseMove: mouseMoved(block, e, now); break;
    // A notch of the wheel is 120 units, so 240 adds two steps to the running total.
    case OsEventMouseWheel: input->wheelSteps += e->dy / 120; break;
    case OsEventRawMouse:
      input->rawMouseX += e->dx;
      // Subtracted so that the total grows upward, as pointer positions do.
      input->rawMouseY -= e->dy;
      break;
    case OsEventTouch: touched(block, e, now); break;
    case OsEventHidReport: rawGamePadReport(input, w, e, now); break;
    default: break;
  }
}

void finishFrameInput(WindowsAndApplicationMemory* block) {
  WindowInputState* w = &block->window.input;
  PlatformInput* input = &block->platform.input;
  // Cleared before the loop below adds to it: this frame has seen the earlier releases as free,
  // but not the ones about to be carried out.
  w->releasedSlots = 0;
  for (i32 i = 0; i < 5; i += 1) {
    input->keyboard.keyDown[i] &= ~w->keyReleasesHeld[i];
    w->keyReleasesHeld[i] = w->keysUnseen[i] = 0;
  }
  if (w->pointerReleasesHeld & 1) w->mouseRecord.state = 1;
  // A touch slot released now stays taken until the next frame has seen it
  // free, as one released between frames does.
  for (u32 slot = 1; slot < PointerSlotCount; slot += 1) {
    if (!((w->pointerReleasesHeld >> slot) & 1)) continue;
    input->pointers[slot].state = 0;
    w->releasedSlots |= 1ull << slot;
  }
  // Presses from here on count as unseen until the next call, so clearing these before the frame
  // has read its input would lose short taps.
  w->pointersUnseen = w->pointerReleasesHeld = 0;
}

// Decodes into a temporary buffer of 1 MiB and copies one code point at a time. Malformed bytes
// are skipped, a NUL ends the text, and a writer that has already overflowed gets nothing.
void pasteClipboardText(ByteWriter* writer) {
  if (writer->overflow) return;
  enum { ClipboardCapacity = 1 << 20 };
  u8* text = (u8*)allocatePages(ClipboardCapacity);
  if (!text) return;
  i64 length = osGetClipboardText(text, ClipboardCapacity);
  i64 at = 0;
  while (at < length) {
    i32 codePoint = (i32)text[at];
    i64 size = 1;
    if (codePoint >= 0x80) {
      i64 cursor = at;
      codePoint = decodeNextCodePoint(text, length, &cursor);
      size = cursor - at;
      if (codePoint < 0) {
        // Moves on by at least one byte, so a decoder that consumed nothing cannot stall the loop.
        at += size > 0 ? size : 1;
        continue;
      }
    }
    if (codePoint == 0) break;
    at += size;
    // Only a CR directly before an LF is dropped; a lone CR is kept.
    if (codePoint == '\r' && at < length && text[at] == '\n') continue;
    i64 before = writer->position;
    writeCodePoint(codePoint, writer);
    if (writer->overflow) {
      // Goes back to the end of the last whole character, so no partial UTF-8 sequence stays in
      // the text. The overflow flag stays set for the caller.
      writer->position = before;
      break;
    }
  }
  freePages(text);
}

void copyTextToClipboard(ByteWriter* writer) {
  if (writer->position < 1 || !writer->buffer) {
    osSetClipboardText("", 0);
    return;
  }
  // Only the well-formed UTF-8 before the first NUL or malformed sequence.
  i64 end = 0;
  // end moves only past accepted code points, so the copy stops on a character boundary: 'a', 'b',
  // NUL, 'c' copies two bytes. Malformed input stops the text here, whereas pasting skips over it.
  while (end < writer->position) {
    i64 cursor = end;
    i32 codePoint = decodeNextCodePoint(writer->buffer, writer->position, &cursor);
    if (codePoint <= 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) break;
    end = cursor;
  }
  osSetClipboardText((const char*)writer->buffer, end);
}
