/*
 * Packs a log entry's identity into a 64-bit key, counts keys in a sorted table and lets filter
 * rows hide or show groups of them. A frame's key runs from the broadest part in the top bits to
 * the finest in the low bits, so one mask picks out a whole branch of the tree. Counting fills the
 * table through a binary search that the lookups share. A row then gathers its matching keys,
 * applies a tap to their hidden bits and raises filterChanged, and isLogMessageKeyShown reads
 * those bits back for each key it is asked about.
 */
#include "FlightLog/LogMessageKeys.h"

#include <cmath>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Payloads/PayloadPacket.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"

namespace {

enum : u16 {
  // A DO_DIGICAM_CONTROL to the camera of system 1 whose first parameter is
  // below this gets its own sub-identifier per value.
  DigicamSubIdentifierBase = 20300,
  DigicamValueLimit = 74,
  V2ExtensionGroundSender = 255 << 8 | 190,
};

// Fills the low 16 bits of a key, splitting messages that carry many purposes under one message
// id. 0 stands for no finer split.
u16 subIdentifier(const MavlinkFrame* frame) {
  const MavlinkPayload& p = frame->payload;
  switch (frame->messageId) {
    case CommandIntId: return commandIntCommand(p);
    case CommandLongId: {
      u16 command = commandLongCommand(p);
      if (command == CommandDoDigicamControl && commandLongTargetSystem(p) == 1 && commandLongTargetComponent(p) == 0) {
        f32 param1 = commandLongParam1(p);
        // Truncated toward zero and taken as 16 bits; a value no integer holds
        // (NaN, out of range) counts as not below the limit.
        if (param1 > -2147483648.0f && param1 < 2147483648.0f) {
          // 5.9 becomes 5 and gives 20305. -1 becomes 65535 as 16 bits, fails the limit and falls
          // through to the plain command number.
          u16 value = (u16)(i32)param1;
          if (value < DigicamValueLimit) return (u16)(DigicamSubIdentifierBase + value);
        }
      }
      return command;
    }
    case CommandAckId: return commandAckCommand(p);
    // The type byte counts only behind the expected start byte; other data shares sub-identifier
    // 0.
    case EncapsulatedDataId: return p[0] == PayloadStartByte ? p[PayloadPacketTypeOffset] : 0;
    case V2ExtensionId: return frame->senderIds == V2ExtensionGroundSender ? v2ExtensionMessageType(p) : 0;
    default: return 0;
  }
}

// Index of the key, or -(insertion position) - 1.
i32 findKey(LogMessageKey key, const LogMessageKeyTable* table) {
  i32 low = 0, high = table->keyCount;
  if (high < 0) high = 0;
  if (high > (i32)LogMessageKeyCapacity) high = LogMessageKeyCapacity;
  // The key, if present, lies in [low, high). With keys 10, 20, 30 a search for 25 ends at low = 2
  // and returns -3; the extra -1 keeps a miss at position 0 apart from a hit at index 0.
  while (low < high) {
    i32 middle = low + (high - low) / 2;
    if (table->keys[middle] < key) {
      low = middle + 1;
    } else if (table->keys[middle] > key) {
      high = middle;
    } else {
      return middle;
    }
  }
  return -low - 1;
}

// Key 70 has its mark in word 1, bit 6.
bool isHidden(const LogMessageKeyTable* table, i32 i) { return (table->hiddenKeys[i / 64] >> (i % 64)) & 1; }

void setHidden(LogMessageKeyTable* table, i32 i, bool hidden) {
  // The cast comes before the shift because i % 64 reaches 63, more than a 32-bit integer can be
  // shifted by.
  u64 bit = (u64)1 << (i % 64);
  table->hiddenKeys[i / 64] = hidden ? table->hiddenKeys[i / 64] | bit : table->hiddenKeys[i / 64] & ~bit;
}

}  // namespace

LogMessageKey logMessageKeyPrefix(u8 entryType) {
  // A release takes the type of a press, so both fall under the same filter row.
  u8 type = entryType == FlightLogButtonReleased ? (u8)FlightLogButtonPressed : entryType;
  return (u64)type << 56;
}

LogMessageKey makeLogMessageKey(u8 entryType, const MavlinkFrame* frame) {
  u64 cls = entryType <= FlightLogOtherLinkMavlink ? LogKeyClassReceived : LogKeyClassSent;
  // The class sits in bits 56 to 63, the sender in 40 to 55, the message in 16 to 39 and the
  // sub-identifier below. Class 1, sender 0x0101, message 76 and sub-identifier 400 give
  // 0x01010100004C0190. The LogKeyMask constants rely on these positions.
  return cls << 56 | (u64)frame->senderIds << 40 | (u64)(frame->messageId & 0xFFFFFF) << 16 | subIdentifier(frame);
}

void countLogMessageKey(LogMessageKey key, LogMessageKeyTable* table) {
  i32 found = findKey(key, table);
  if (found >= 0) {
    table->keyCounts[found]++;
    return;
  }
  // A full table still counts the keys it holds, since those returned above; only new keys end up
  // in the shared counter.
  if (table->keyCount < 0 || table->keyCount >= (i32)LogMessageKeyCapacity) {
    table->otherKeyCount++;
    return;
  }
  i32 at = -found - 1;
  // Moving from the end downward reads each entry before it is overwritten and opens the slot that
  // keeps the keys ascending.
  for (i32 i = table->keyCount; i > at; --i) {
    table->keys[i] = table->keys[i - 1];
    table->keyCounts[i] = table->keyCounts[i - 1];
  }
  table->keys[at] = key;
  table->keyCounts[at] = 1;
  table->keyCount++;
}

bool logMessageKeyTableHolds(LogMessageKey key, const LogMessageKeyTable* table) { return findKey(key, table) >= 0; }

i32 isLogMessageKeyShown(LogMessageKey key, const LogMessageKeyTable* table) {
  i32 found = findKey(key, table);
  if (found >= 0) return isHidden(table, found) ? 0 : 1;
  // Keys outside the table have no bit of their own and share one flag.
  return table->hideOtherKeys ? 0 : 1;
}

void drawLogFilterRow(i32 row, i32 level, const String& label, LogMessageKey key, u64 mask, LogFilterList* list,
                      f32 width, f32 textSize, WidgetId id, UiState* ui, RendererInterface* renderer) {
  LogMessageKeyTable* table = &list->table;
  PanZoomView* view = &list->view;
  // The band and the toggle square in the list's world, then on the screen.
  DrawPoint bandLow = worldToScreen(DrawPoint64{0, -(f64)(row + 1)}, view);
  DrawPoint bandHigh = worldToScreen(DrawPoint64{width, -(f64)row}, view);
  // Rows run downward, so row 2 spans y from -2 to -3. Each level moves the one-unit square one
  // unit to the right.
  DrawPoint squareLow = worldToScreen(DrawPoint64{(f64)level, -(f64)(row + 1)}, view);
  DrawPoint squareHigh = worldToScreen(DrawPoint64{(f64)level + 1, -(f64)row}, view);
  // Taking minimum and maximum keeps the edges in order whichever way the view maps an axis.
  DrawRect band = {fminf(bandLow.x, bandHigh.x), fmaxf(bandLow.x, bandHigh.x), fminf(bandLow.y, bandHigh.y),
                   fmaxf(bandLow.y, bandHigh.y)};
  DrawRect square = {fminf(squareLow.x, squareHigh.x), fmaxf(squareLow.x, squareHigh.x),
                     fminf(squareLow.y, squareHigh.y), fmaxf(squareLow.y, squareHigh.y)};
  // The row interacts through a copy of the view under its own id. Only the tapped pointers are
  // merged back, so other changes to the copy do not reach the list's view.
  PanZoomView tapView = *view;
  tapView.id = id;
  bool tapped = interactDragArea(&band, &tapView, ui);
  view->tappedPointers |= tapView.tappedPointers;

  u64 count = 0;
  bool on;
  // Mask 0 alone matches every key, so the all-ones key is what tells this row from the row for
  // everything.
  if (mask == 0 && key == LogKeyOthers) {
    count = table->otherKeyCount;
    if (tapped) {
      table->hideOtherKeys ^= 1;
      list->filterChanged = 1;
    }
    on = table->hideOtherKeys == 0;
  } else {
    i32 shown = 0, hidden = 0;
    i32 keyCount = table->keyCount < 0 ? 0 : table->keyCount;
    if (keyCount > (i32)LogMessageKeyCapacity) keyCount = LogMessageKeyCapacity;
    for (i32 i = 0; i < keyCount; ++i) {
      if ((table->keys[i] & mask) != (key & mask)) continue;
      (isHidden(table, i) ? hidden : shown)++;
      count += table->keyCounts[i];
    }
    // In the row for everything, the keys without room add their messages to the count but weigh
    // as a single entry in the vote below.
    if (mask == 0 && table->otherKeyCount != 0) {
      count += table->otherKeyCount;
      (table->hideOtherKeys ? hidden : shown)++;
    }
    // The majority decides and a tie counts as off: with two shown and two hidden, a tap shows all
    // four.
    on = shown > hidden;
    if (tapped) {
      for (i32 i = 0; i < keyCount; ++i) {
        // Here on is still the state before the tap, so a row that was on hides its keys and one
        // that was off shows them. Flipping it afterwards makes this same call draw the new state.
        if ((table->keys[i] & mask) == (key & mask)) setHidden(table, i, on);
      }
      list->filterChanged = 1;
      on = !on;
    }
  }

  f32 inset = textSize / 5;
  DrawRect box = {square.left + inset, square.right - inset, square.bottom + inset, square.top - inset};
  drawColoredRectWithRenderer(box, MenuDepth, list->clip, textSize / 15, inset,
                              on ? FilterToggleOnColor : FilterToggleOffColor, FilterToggleRimColor,
                              &renderer->uiColoredRect, renderer);
  if (on) {
    DrawPoint c = rectCenter(box);
    f32 q = (box.right - box.left) / 4;
    drawLine(DrawPoint{c.x - q, c.y}, DrawPoint{c.x, c.y - q}, MenuDepth, list->clip, FilterCheckMarkColor, 3,
             &renderer->uiLine2d);
    drawLine(DrawPoint{c.x + q, c.y + q}, DrawPoint{c.x, c.y - q}, MenuDepth, list->clip, FilterCheckMarkColor, 3,
             &renderer->uiLine2d);
  }
  TextStyle style = makeTextStyle(TextColor, textSize);
  f32 middle = (band.bottom + band.top) / 2;
  TextLayoutResult layout;
  drawAlignedText(&layout, label, AnchorLeftCentre, DrawPoint{square.right, middle}, MenuDepth, &list->clip, &style,
                  renderer);
  String counted;
  formatInt(&counted, "@ messages", (i64)count);
  drawAlignedText(&layout, counted, AnchorRightCentre, DrawPoint{band.right, middle}, MenuDepth, &list->clip, &style,
                  renderer);
}
