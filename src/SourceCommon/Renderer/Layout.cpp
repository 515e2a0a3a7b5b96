/*
 * Computes rectangles inside other rectangles by plain arithmetic on edges, with y growing upward
 * so that top is normally above bottom. The functions share no state: each reads the caller's
 * rectangle through a pointer and returns a new one, so results can be fed into further calls.
 * Nothing is clipped to the outer rectangle.
 */
#include "SourceCommon/Renderer/Layout.h"

DrawRect alignRectInRect(f32 width, f32 height, Anchor anchor, const DrawRect* rect) {
  DrawRect box;
  if (anchorIsLeft(anchor)) {
    box.left = rect->left;
    box.right = rect->left + width;
  } else if (anchorIsRight(anchor)) {
    box.right = rect->right;
    box.left = rect->right - width;
  } else {
    f32 cx = (rect->left + rect->right) / 2;
    box.left = cx - width / 2;
    box.right = cx + width / 2;
  }
  if (anchorIsTop(anchor)) {
    box.top = rect->top;
    box.bottom = rect->top - height;
  } else if (anchorIsBottom(anchor)) {
    box.bottom = rect->bottom;
    box.top = rect->bottom + height;
  } else {
    f32 cy = (rect->bottom + rect->top) / 2;
    box.bottom = cy - height / 2;
    box.top = cy + height / 2;
  }
  // A negative width or height leaves the edges reversed, so they are swapped: width -10 at left
  // edge 100 gives 100 to 90, returned as 90 to 100.
  if (box.left > box.right) {
    f32 t = box.left;
    box.left = box.right;
    box.right = t;
  }
  if (box.bottom > box.top) {
    f32 t = box.bottom;
    box.bottom = box.top;
    box.top = t;
  }
  return box;
}

DrawRect fitAspectInRect(f32 aspectWidth, f32 aspectHeight, Anchor anchor, const DrawRect* rect) {
  f32 w = rect->right - rect->left, h = rect->top - rect->bottom;
  DrawRect box = *rect;
  // Cross-multiplying compares the two aspect ratios without dividing. A 200 x 100 rect with
  // aspect 1:1 is too wide (200 > 100), so the box keeps the full height, becomes 100 wide, and
  // leaves 50 on each side when centred.
  if (w * aspectHeight > h * aspectWidth) {
    f32 boxWidth = h * aspectWidth / aspectHeight;
    if (anchorIsHorizontallyCentred(anchor)) {
      box.left = (rect->left + rect->right) / 2 - boxWidth / 2;
    } else if (anchorIsLeft(anchor)) {
      box.left = rect->left;
    } else {
      box.left = rect->right - boxWidth;
    }
    box.right = box.left + boxWidth;
  } else {
    f32 boxHeight = w * aspectHeight / aspectWidth;
    if (anchorIsVerticallyCentred(anchor)) {
      box.bottom = (rect->bottom + rect->top) / 2 - boxHeight / 2;
    } else if (anchorIsTop(anchor)) {
      box.bottom = rect->top - boxHeight;
    } else {
      box.bottom = rect->bottom;
    }
    box.top = box.bottom + boxHeight;
  }
  return box;
}

// A negative d grows the rect; a d above half a side makes its edges cross, as nothing clamps it.
DrawRect insetRect(const DrawRect* rect, f32 d) {
  return DrawRect{rect->left + d, rect->right - d, rect->bottom + d, rect->top - d};
}

DrawRect insetRectHorizontally(const DrawRect* rect, f32 d) {
  return DrawRect{rect->left + d, rect->right - d, rect->bottom, rect->top};
}

// The fraction is taken off each end, so 0.25 keeps the middle half.
DrawRect insetRectVertically(const DrawRect* rect, f32 fraction) {
  f32 h = (rect->top - rect->bottom) * fraction;
  return DrawRect{rect->left, rect->right, rect->bottom + h, rect->top - h};
}

LayoutCells splitLayout(i32 axis, const f32* sizes, i32 count, f32 gap, const DrawRect* rect) {
  LayoutCells out = {};
  if (count <= 0) return out;
  i32 n = count < LayoutCellCapacity ? count : LayoutCellCapacity;
  f32 extent = axis == 1 ? rect->right - rect->left : rect->top - rect->bottom;
  // The gap count follows the cells asked for, even past the 20 made.
  f32 available = extent - (f32)(count - 1) * gap;
  f32 cellSize[LayoutCellCapacity];
  if (!sizes) {
    for (i32 i = 0; i < n; i += 1) cellSize[i] = available / (f32)count;
  } else {
    f32 fixed = 0, weights = 0;
    bool anyShare = false;
    for (i32 i = 0; i < n; i += 1) {
      // Positive sizes are fixed lengths; zero or negative ones are share weights, negated into a
      // positive sum.
      if (sizes[i] > 0) fixed += sizes[i];
      else anyShare = true, weights -= sizes[i];
    }
    for (i32 i = 0; i < n; i += 1) {
      f32 s = sizes[i];
      // Fixed cells that do not fit shrink in proportion and shares get nothing: 150 and 50 in 100
      // become 75 and 25.
      if (fixed > available) {
        cellSize[i] = s > 0 ? s * available / fixed : 0;
      } else if (s > 0) {
        cellSize[i] = s;
      } else {
        // Sizes 40, -1, -2 in 100 without gaps leave 60, split into 20 and 40.
        cellSize[i] = weights > 0 ? -s * (available - fixed) / weights : 0;
      }
    }
    // Fixed cells that leave room stretch the gaps so they reach both edges.
    if (!anyShare && fixed <= available && count > 1) gap = (extent - fixed) / (f32)(count - 1);
  }
  f32 offset = 0;
  for (i32 i = 0; i < n; i += 1) {
    DrawRect& c = out.cells[i];
    if (axis == 1) {
      c = DrawRect{rect->left + offset, rect->left + offset + cellSize[i], rect->bottom, rect->top};
    } else {
      // Any axis but 1 stacks cells downward from the top.
      c = DrawRect{rect->left, rect->right, rect->top - offset - cellSize[i], rect->top - offset};
    }
    offset += cellSize[i] + gap;
  }
  return out;
}
