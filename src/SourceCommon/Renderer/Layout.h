#pragma once
// Rectangle layout shared by drawing and widgets: boxes placed by an Anchor
// (SourceCommon/Renderer/Renderer.h), boxes of a given aspect, insets and
// splits into rows or columns.
#include "SourceCommon/Renderer/Renderer.h"

enum : i32 { LayoutCellCapacity = 20 };

struct LayoutCells {
  DrawRect cells[LayoutCellCapacity];
};

// The box of that size placed in the rectangle by the anchor; it may stick
// out of the rectangle. A negative size lands on the other side of the anchor.
DrawRect alignRectInRect(f32 width, f32 height, Anchor anchor, const DrawRect* rect);
// The largest box of the aspect inside the rectangle, placed by the anchor
// along the axis with room to spare.
DrawRect fitAspectInRect(f32 aspectWidth, f32 aspectHeight, Anchor anchor, const DrawRect* rect);
DrawRect insetRect(const DrawRect* rect, f32 d);
DrawRect insetRectHorizontally(const DrawRect* rect, f32 d);
DrawRect insetRectVertically(const DrawRect* rect, f32 fraction);
// axis 1 splits from left to right, any other from top to bottom. A size > 0
// is fixed pixels, a size <= 0 a share of weight -size; no list shares evenly.
LayoutCells splitLayout(i32 axis, const f32* sizes, i32 count, f32 gap, const DrawRect* rect);
