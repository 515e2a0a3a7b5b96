/*
 * Builds scrolling menus in immediate mode: nothing about a row is stored, so the screen calls
 * every row again each frame between beginScrollMenu and endScrollMenu. The functions share the
 * PanZoomView, whose rowCursor starts at 0 and goes down (negative) by each row's height. The
 * value it holds after endScrollMenu becomes the content height that the next beginScrollMenu
 * scrolls within. A row takes its layout from the cursor, draws into the renderer's batches, moves
 * the cursor and then asks for taps; endScrollMenu handles the view's own input after the rows.
 * The slider, the scrollbar and the map callout use the same drawing and interaction calls but not
 * the cursor.
 */
#include "SourceCommon/UserInterface/ScrollMenu.h"

#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Interaction.h"

// The fields are in the order left, right, bottom, top, with y growing upwards. A keyboardTop
// above contentBottom is the sign that the keyboard shows: with keyboardTop 300 and margin 10 the
// menu starts at 310, otherwise at 10.
DrawRect fullScreenMenuArea(const RendererInterface* renderer, const ScreenChrome* chrome, f32 margin) {
  return DrawRect{chrome->contentLeft + margin, renderer->windowRect.right - margin,
                  chrome->keyboardTop > chrome->contentBottom ? chrome->keyboardTop + margin : margin,
                  renderer->windowRect.top - margin};
}

DrawRect settingsMenuArea(const RendererInterface* renderer, const ScreenChrome* chrome, f32 margin) {
  return DrawRect{chrome->contentLeft + margin, renderer->windowRect.right - margin, margin,
                  renderer->windowRect.top - margin};
}

bool beginMenuScreen(u32* initialised, PanZoomView* menu, WidgetId id, u32 clearColor, const DrawRect& area,
                     const Platform* platform, RendererInterface* renderer) {
  // A new view replaces the old one whole, so the scroll position and the expanded row start
  // afresh. This has to happen before beginScrollMenu, which reads and updates the view.
  bool first = *initialised == 0;
  if (first) {
    *initialised = 1;
    *menu = makePanZoomView(id);
  }
  renderer->clearColor = clearColor;
  beginScrollMenu(&area, platform, renderer, menu);
  return first;
}

// The caller passes the square separately from the row, so it may be another one than
// row.layout.icon. A 50 pixel square gives a 40 pixel box around the same centre. A row out of
// view returns before the image is looked up.
void drawMenuRowIcon(const MenuRow& row, const DrawRect& icon, const char* image, f32 depth,
                     const PanZoomView* view, RendererInterface* renderer) {
  if (!row.visible) return;
  f32 w = (icon.right - icon.left) * 0.8f, h = (icon.top - icon.bottom) * 0.8f;
  f32 cx = (icon.left + icon.right) / 2, cy = (icon.bottom + icon.top) / 2;
  DrawRect box = {cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2};
  drawImageInRect(&box, &view->interactionRect, depth, AnchorCentre, 0, findImageAsset(image),
                  &renderer->uiTextured2d, renderer);
}

void beginScrollMenu(const DrawRect* rect, const Platform* platform, const RendererInterface* renderer,
                     PanZoomView* view) {
  // The content runs from 0 at the top down to rowCursor, which still holds where the previous
  // frame's rows ended. It must therefore be read before it is reset below. The content is as wide
  // as rect, so a view fitted to that width shows one world unit per pixel.
  WorldBox content = {0, (f64)(rect->right - rect->left), view->rowCursor, 0};
  updatePanZoomView(view, rect, rect, &content, 0, platform->input.wheelSteps, 1);
  view->rowCursor = 0;
  view->rowUnit = interfaceUnit(renderer);
  view->rowMargin = view->rowUnit / 2;
  view->rowTitleSize = 1.2f * view->rowUnit;
  // One title line, one description line and a margin above and below. With a rowUnit of 20 the
  // margin is 10, the title 24 and the row 10 + 24 + 20 + 10 = 64.
  view->rowHeight = 2 * view->rowMargin + view->rowTitleSize + view->rowUnit;
}

PanZoomTaps endScrollMenu(UiState* ui, RendererInterface* renderer, PanZoomView* view) {
  const DrawRect& r = view->interactionRect;
  drawColoredRect(r, MenuDepth, r, 0, 0, MenuBackgroundColor, MenuBackgroundColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  // Adds empty room below the rows, the menu's height less one row, so that the last row can be
  // scrolled up to the top edge. With rows ending at -1000, a menu 400 high and rows of 64, the
  // content ends at -1336; scrolled right down, the view shows -936 to -1336, and a last row of
  // plain height starts at -936.
  view->rowCursor -= (f64)(view->screenRect.top - view->screenRect.bottom) - view->rowHeight;
  drawScrollbar(4, MenuTextColor, MenuScrollbarDepth, view, renderer);
  // Comes after the rows, whose interactDragArea calls must have had their turn at the pointers
  // before the view takes the remaining taps.
  return handlePanZoomInput(view, ui);
}

// World y is negative below the menu's start. With -300 to 0 in view, a span from -350 to -320
// gives a shift of -350 + 300 = -50, and the view then shows -350 to -50. A span higher than the
// view is aligned by its top, even when that top is already visible further down.
void scrollMenuToShow(PanZoomView* view, f64 bottom, f64 top) {
  const WorldBox& seen = view->visibleBounds;
  f64 shift = 0;
  if (top > seen.top || top - bottom > seen.top - seen.bottom) shift = top - seen.top;
  else if (bottom < seen.bottom) shift = bottom - seen.bottom;
  // Less than a pixel is rounding, and a move ends a drag.
  if (std::fabs(shift * view->scale) < 0.5) return;
  // Only y changes; the x centre and the scale are passed back as they were.
  setViewCenterAndScale(view, DrawPoint64{view->centre.x, view->centre.y + shift}, view->scale);
}

TextStyle menuTextStyle(const PanZoomView* view) { return makeTextStyle(MenuTextColor, view->rowUnit); }

// extra: the height a row grows by below its first description line.
static MenuRowLayout layoutGrownMenuRow(u32 hasIcon, u32 hasAccessory, f32 extra, const PanZoomView* view) {
  // Every part is derived from the row's rectangle on screen, so the parts follow the scrolling.
  // The world height uses rowUnit sizes as world units while the insets below use them as pixels;
  // the two agree at a scale of 1.
  MenuRowLayout l = {};
  f32 u = view->rowUnit, m = view->rowMargin, h = view->rowHeight;
  l.world = WorldBox{view->content.left, view->content.right, view->rowCursor - h - extra, view->rowCursor};
  DrawPoint topLeft = worldToScreen(DrawPoint64{l.world.left, l.world.top}, view);
  DrawPoint bottomRight = worldToScreen(DrawPoint64{l.world.right, l.world.bottom}, view);
  DrawRect R = {topLeft.x, bottomRight.x, bottomRight.y, topLeft.y};
  l.row = R;
  // Measured down from the top by h, not by the grown height, so the icon stays a square beside
  // the title when the row grows. The accessory below spans the full height instead, which centres
  // its mark in the grown row.
  l.icon = DrawRect{R.left + m, R.left + h - m, R.top - h + m, R.top - m};
  l.accessory = DrawRect{R.right - 0.66f * h, R.right, R.bottom, R.top};
  f32 left = hasIcon ? R.left + h : R.left + 1.5f * m;
  f32 right = hasAccessory ? l.accessory.left - m : R.right - m;
  // The title box and the description box meet at one edge. For a 64 pixel row the title takes the
  // upper 10 + 24 = 34 and the description the lower 10 + 20 = 30, plus extra. Title text sits on
  // that edge and description text hangs from it, so all growth goes below the first description
  // line.
  l.title = DrawRect{left, right, R.top - m - view->rowTitleSize, R.top};
  l.description = DrawRect{left, right, R.bottom, R.bottom + m + u + extra};
  return l;
}

MenuRowLayout layoutMenuRow(u32 hasIcon, u32 hasAccessory, const PanZoomView* view) {
  return layoutGrownMenuRow(hasIcon, hasAccessory, 0, view);
}

// The description's lines beyond the first, in pixels, when the menu wraps
// its descriptions.
static f32 extraDescriptionHeight(const String* description, u32 hasIcon, u32 hasAccessory,
                                  const RendererInterface* renderer, const PanZoomView* view) {
  // Without wrapping, or without a description, a row keeps its basic height.
  if (!view->wrapDescriptions || !description || description->length == 0) return 0;
  // Laid out once without growth just to learn the description's width, which depends on the icon
  // and the accessory but not on the height. The flags must be those of the final layout, or the
  // line count would not match the text drawn.
  MenuRowLayout l = layoutMenuRow(hasIcon, hasAccessory, view);
  TextStyle style = menuTextStyle(view);
  ByteWriter text = makeByteWriter((void*)description->text, description->length);
  text.position = description->length;
  i64 lines = countWrappedTextLines(&text, l.description.right - l.description.left, &style, renderer->fontMetrics);
  // The basic row already has room for one line, so three lines at a rowUnit of 20 add 40.
  return lines > 1 ? (f32)(lines - 1) * view->rowUnit : 0;
}

// Boxes that only touch count as overlapping.
static bool rectsOverlap(const DrawRect& a, const DrawRect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Texts are cropped to the menu; one whose box lies wholly outside it would
// emit nothing, so it is not laid out at all (a list of a thousand rows
// costs only the rows in view).
static void drawRowText(const String* text, Anchor anchor, const DrawRect* box, const TextStyle* style,
                        const PanZoomView* view, RendererInterface* renderer) {
  if (!text || text->length == 0 || !rectsOverlap(*box, view->interactionRect)) return;
  TextLayoutResult layout;
  drawTextInRect(&layout, *text, anchor, box, &view->interactionRect, MenuDepth, style, 0, 0, DrawPoint{0, 0},
                 renderer);
}

// Both texts go through drawRowText, which skips null and empty ones, so a row may leave out its
// title or its description.
static void drawRowTexts(const MenuRowLayout* l, const String* title, const String* description,
                         const PanZoomView* view, RendererInterface* renderer) {
  TextStyle titleStyle = makeTextStyle(MenuTitleColor, view->rowTitleSize);
  TextStyle descriptionStyle = menuTextStyle(view);
  drawRowText(title, AnchorBottomLeft, &l->title, &titleStyle, view, renderer);
  drawRowText(description, AnchorTopLeft, &l->description, &descriptionStyle, view, renderer);
}

// Compares in world coordinates with what the view shows, edges included. The result decides only
// about drawing; layout and cursor go on for hidden rows as well, since the rows after them and
// the content height depend on it.
static u32 isRowVisible(const WorldBox& w, const PanZoomView* view) {
  const WorldBox& v = view->visibleBounds;
  return w.left <= v.right && v.left <= w.right && w.bottom <= v.top && v.bottom <= w.top;
}

static void menuLine(DrawPoint a, DrawPoint b, u32 color, f32 thickness, const PanZoomView* view,
                     RendererInterface* renderer) {
  drawLine(a, b, MenuDepth, view->interactionRect, color, thickness, &renderer->uiLine2d);
}

// Sets *s to a quarter of the accessory's width, the unit the marks are drawn in. A mark reaching
// from -s to +s thus fills half the width: for an accessory 40 wide, s is 10 and the mark 20.
static DrawPoint accessoryCentre(const MenuRowLayout* l, f32* s) {
  *s = (l->accessory.right - l->accessory.left) / 4;
  return DrawPoint{(l->accessory.left + l->accessory.right) / 2, (l->accessory.bottom + l->accessory.top) / 2};
}

// Layout, texts, cursor, visibility and separator, shared by the plain rows.
static MenuRow beginPlainRow(const String* title, const String* description, u32 hasIcon, u32 hasAccessory,
                             RendererInterface* renderer, PanZoomView* view, f32 grownBy = 0) {
  MenuRow row = {};
  // The height must be known before the layout, because the row hangs from the cursor and its
  // bottom, hence the next row's top, depends on it. grownBy adds the caller's own room to that of
  // the wrapped lines.
  f32 extra = extraDescriptionHeight(description, hasIcon, hasAccessory, renderer, view) + grownBy;
  row.layout = layoutGrownMenuRow(hasIcon, hasAccessory, extra, view);
  drawRowTexts(&row.layout, title, description, view, renderer);
  // Moves the cursor for hidden rows too; otherwise the rows below would shift as rows scroll out
  // of view.
  view->rowCursor = row.layout.world.bottom;
  row.visible = isRowVisible(row.layout.world, view);
  const DrawRect& R = row.layout.row;
  row.separator = SeparatorLine{R.left, R.right, R.bottom, R.bottom};
  if (row.visible) menuLine(DrawPoint{R.left, R.bottom}, DrawPoint{R.right, R.bottom}, MenuTextColor, 1, view, renderer);
  return row;
}

MenuRow doLabelValueRow(const String* title, const String* description, u32 hasIcon, RendererInterface* renderer,
                        PanZoomView* view) {
  return beginPlainRow(title, description, hasIcon, 0, renderer, view);
}

MenuRow doTallLabelRow(const String* title, const String* description, f32 extraHeight, u32 hasIcon,
                       RendererInterface* renderer, PanZoomView* view) {
  return beginPlainRow(title, description, hasIcon, 0, renderer, view, extraHeight);
}

// Draws the state given in ticked and reports the tap, but does not change the state; the caller
// does that. The whole row reacts, not only the box.
MenuRow doCheckboxRow(const String* title, const String* description, u32 hasIcon, u32 ticked, UiState* ui,
                      RendererInterface* renderer, PanZoomView* view) {
  MenuRow row = beginPlainRow(title, description, hasIcon, 1, renderer, view);
  if (row.visible) {
    f32 s;
    DrawPoint c = accessoryCentre(&row.layout, &s);
    DrawRect box = {c.x - s, c.x + s, c.y - s, c.y + s};
    drawColoredRect(box, MenuDepth, view->interactionRect, 2, view->rowMargin / 2,
                    ticked ? MenuTickedColor : MenuBackgroundColor, MenuTextColor, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    if (ticked) {
      // The tick is two lines that meet at this low point: a short one from the left and a longer
      // one from the upper right.
      DrawPoint bottom = {c.x, c.y - s / 2};
      menuLine(DrawPoint{c.x - s / 2, c.y}, bottom, MenuTickMarkColor, 3, view, renderer);
      menuLine(DrawPoint{c.x + s / 2, c.y + s / 2}, bottom, MenuTickMarkColor, 3, view, renderer);
    }
  }
  // Outside the visibility test, so the area is offered every frame, whether or not the mark was
  // drawn.
  row.tapped = interactDragArea(&row.layout.row, view, ui);
  return row;
}

MenuRow doNavigationRow(const String* title, const String* description, u32 hasIcon, UiState* ui,
                        RendererInterface* renderer, PanZoomView* view) {
  MenuRow row = beginPlainRow(title, description, hasIcon, 1, renderer, view);
  if (row.visible) {
    f32 s;
    DrawPoint c = accessoryCentre(&row.layout, &s);
    // The arrow's shaft ends here, and both barbs start half a unit back and run to the same tip.
    DrawPoint tip = {c.x + s, c.y};
    menuLine(DrawPoint{c.x - s, c.y}, tip, MenuTextColor, 1, view, renderer);
    menuLine(DrawPoint{c.x + s / 2, c.y + s / 2}, tip, MenuTextColor, 1, view, renderer);
    menuLine(DrawPoint{c.x + s / 2, c.y - s / 2}, tip, MenuTextColor, 1, view, renderer);
  }
  row.tapped = interactDragArea(&row.layout.row, view, ui);
  return row;
}

// The view remembers a single expandedRow, so opening one row closes another. The expanded state
// is read once at the start and a tap changes it only at the end: a tap on frame N shows its
// effect on frame N + 1, and the layout stays consistent within a frame. The caller draws the
// contents in the room of extraHeight below the row.
MenuRow doSelectableRow(const String* title, const String* description, f32 extraHeight, u32 hasIcon, UiState* ui,
                        RendererInterface* renderer, PanZoomView* view, const WidgetId* id) {
  MenuRow row = {};
  row.layout = layoutMenuRow(hasIcon, 1, view);
  u32 expanded = isSameWidgetId(&view->expandedRow, id);
  // Reports that the row is open, not that it was tapped on this frame.
  row.tapped = expanded;
  // True on one frame only, the first on which the row is drawn open, because the flag is cleared
  // below. It lets the caller set up the contents once.
  row.justExpanded = expanded && view->rowJustExpanded;
  drawRowTexts(&row.layout, title, description, view, renderer);
  const DrawRect& R = row.layout.row;
  row.separator = SeparatorLine{R.left, R.right, R.bottom, R.bottom};
  if (expanded) {
    // The separator moves below the extra room, while rowBottom keeps the lower edge of the row
    // itself. The cursor skips the same room, so the next row starts under the contents.
    row.separator.y = R.bottom - extraHeight;
    view->rowJustExpanded = 0;
    view->rowCursor = row.layout.world.bottom - extraHeight;
  } else {
    view->rowCursor = row.layout.world.bottom;
  }
  // The layout does not include extraHeight, so this speaks of the row's own part and not of the
  // contents below it.
  row.visible = isRowVisible(row.layout.world, view);
  if (row.visible) {
    f32 s;
    DrawPoint c = accessoryCentre(&row.layout, &s);
    // An open row shows a flat line, a closed one an arrowhead pointing down.
    if (expanded) {
      menuLine(DrawPoint{c.x - s, c.y}, DrawPoint{c.x + s, c.y}, MenuTextColor, 1, view, renderer);
    } else {
      DrawPoint bottom = {c.x, c.y - s / 2};
      menuLine(DrawPoint{c.x - s, c.y + s / 2}, bottom, MenuTextColor, 1, view, renderer);
      menuLine(DrawPoint{c.x + s, c.y + s / 2}, bottom, MenuTextColor, 1, view, renderer);
    }
    menuLine(DrawPoint{row.separator.x0, row.separator.y}, DrawPoint{row.separator.x1, row.separator.y},
             MenuTextColor, 1, view, renderer);
  }
  // A tap on an open row clears the id and closes it; on a closed one it stores the id and sets
  // the flag that the next frame reports as justExpanded.
  if (interactDragArea(&row.layout.row, view, ui)) {
    if (expanded) {
      view->expandedRow = WidgetId{};
    } else {
      view->expandedRow = *id;
      view->rowJustExpanded = 1;
    }
  }
  return row;
}

// With an inner width of 320, a margin of 10 and three cells, each is (320 - 20) / 3 = 100 wide
// and cell 1 starts 110 from the left. count must be at least 1, as it divides.
DrawRect expandedRowCell(const MenuRow& row, f32 extraHeight, f32 margin, u32 index, u32 count) {
  const DrawRect& r = row.layout.row;
  DrawRect area = {r.left + margin, r.right - margin, r.bottom - extraHeight + margin, r.bottom - margin};
  f32 width = (area.right - area.left - margin * (f32)(count - 1)) / (f32)count;
  f32 left = area.left + (width + margin) * (f32)index;
  return DrawRect{left, left + width, area.bottom, area.top};
}

i32 doIntegerSlider(i32 maximum, i32 value, const DrawRect* track, const DrawRect* crop, u32 thumbColor,
                    u32 trackColor, f32 depth, RendererInterface* renderer, UiState* ui, const WidgetId* id) {
  // Only the part of the track inside crop reacts, so a slider scrolled partly out of a menu
  // cannot be grabbed where it is not drawn.
  DrawRect area = {track->left > crop->left ? track->left : crop->left,
                   track->right < crop->right ? track->right : crop->right,
                   track->bottom > crop->bottom ? track->bottom : crop->bottom,
                   track->top < crop->top ? track->top : crop->top};
  PointerInteraction interaction = interactRect(&area, 0, ui, id);
  f32 height = track->top - track->bottom;
  f32 r = height / 2;
  // The thumb's centre travels between these ends, half the track's height in from each side, so
  // the round thumb never leaves the track.
  f32 x0 = track->left + r, x1 = track->right - r;
  f32 cy = (track->bottom + track->top) / 2;
  if (interaction.primaryPointer >= 0) {
    f32 x = ui->pointers[interaction.primaryPointer].x;
    // The value follows the pointer's position itself, not its movement, so pressing anywhere
    // jumps there. With 200 pixels of travel and maximum 4, a pointer 60 pixels in gives 60 * 4 /
    // 200 = 1.2, hence 1, and the thumb snaps to 50 pixels. A pointer beyond the ends is brought
    // back by the limits below, which also apply to the value passed in.
    value = (i32)roundHalfAwayFromZero((f64)(x - x0) * maximum / (x1 - x0));
  }
  if (value < 0) value = 0;
  if (value > maximum) value = maximum;
  f32 thumbX = x0 + (f32)value * (x1 - x0) / (f32)maximum;
  DrawRect thumb = {thumbX - r, thumbX + r, cy - r, cy + r};
  drawColoredRect(thumb, depth + 0.01f, *crop, 0, r, thumbColor, thumbColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  f32 t = 0.1f * height;
  DrawRect line = {x0 - t, x1 + t, cy - t, cy + t};
  drawColoredRect(line, depth, *crop, 0, t, trackColor, trackColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  return value;
}

void drawScrollbar(i32 side, u32 color, f32 depth, const PanZoomView* view, RendererInterface* renderer) {
  if (side != 0 && side != 4) return;
  f32 w = renderer->halfWindowWidth / 200;
  if (w < 2) w = 2;
  const DrawRect& s = view->screenRect;
  f64 contentHeight = view->content.top - view->content.bottom;
  // Written as a negation so that a NaN height leaves here too, before the divisions.
  if (!(contentHeight > 0)) return;
  f32 h = s.top - s.bottom;
  DrawRect bar;
  bar.left = side == 0 ? s.left : s.right - w;
  bar.right = side == 0 ? s.left + w : s.right;
  // The bar is to the edge as the visible span is to the content. In a 400 pixel view over 1600
  // units of content, showing 400 of them, the bar is 100 pixels long.
  bar.bottom = s.bottom + (f32)(h * (view->visibleBounds.bottom - view->content.bottom) / contentHeight);
  bar.top = s.bottom + (f32)(h * (view->visibleBounds.top - view->content.bottom) / contentHeight);
  // Very long content would shrink the bar to almost nothing, so it keeps at least twice its width
  // in height, around the same middle.
  if (bar.top - bar.bottom < 2 * w) {
    f32 middle = (bar.top + bar.bottom) / 2;
    bar.bottom = middle - w;
    bar.top = middle + w;
  }
  drawColoredRect(bar, depth, view->interactionRect, 0, 0, color, color, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

MapCalloutResult drawMapCallout(const String* text, f32 size, DrawPoint anchorPoint, f32 depth, PanZoomView* view,
                                UiState* ui, RendererInterface* renderer) {
  MapCalloutResult result = {};
  // Taken before anything is drawn: what each batch holds from its mark up to its count on return
  // belongs to this callout.
  result.sdfGlyphMark = renderer->sdfText.glyphCount;
  result.mapColoredRectVertexMark = renderer->mapColoredRect.vertexCount;
  result.mapColoredRectTriangleMark = renderer->mapColoredRect.triangleCount;
  result.mapColored2dVertexMark = renderer->mapColored2d.vertexCount;
  result.mapColored2dTriangleMark = renderer->mapColored2d.triangleCount;
  f32 s = size / 2.6f;
  f32 x = anchorPoint.x, y = anchorPoint.y;
  TextStyle style = makeTextStyle(TextOnLightColor, size / 1.3f);
  // The balloon stands above the point; where the map ends too close above
  // it (under the Fly Screen's top bar) it hangs below, pointing up, so
  // that no line is hidden.
  ByteWriter bytes = makeByteWriter((void*)text->text, text->length);
  bytes.position = text->length;
  f32 height = measureTextLines(&bytes, &style, renderer->fontMetrics).y;
  // Adds up the height needed above the point: 1.5 s to the text, the text and s / 2 of padding.
  // The text is measured first because its anchor depends on this choice; up then mirrors every
  // vertical offset.
  f32 up = y + 1.5f * s + height + s / 2 <= view->interactionRect.top ? 1.0f : -1.0f;
  TextLayoutResult layout;
  drawAlignedText(&layout, *text, up > 0 ? AnchorBottomCentre : AnchorTopCentre, DrawPoint{x, y + up * 1.5f * s},
                  depth, &view->interactionRect, &style, renderer);
  DrawRect balloon = {layout.bounds.left - s, layout.bounds.right + s, layout.bounds.bottom - s / 2,
                      layout.bounds.top + s / 2};
  drawColoredRect(balloon, depth, view->interactionRect, s / 7, 1.25f * s, CalloutFillColor, CalloutRimColor,
                  &renderer->mapColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  // The balloon's near edge lies at 1.5 s - s / 2 = s from the point, just where this triangle has
  // its base.
  drawClippedTriangle(DrawPoint{x, y}, DrawPoint{x - s, y + up * s}, DrawPoint{x + s, y + up * s},
                      view->interactionRect, depth, CalloutRimColor, &renderer->mapColored2d);
  // The rim is s / 7 thick. The pointer's sides run at 45 degrees, so the fill is shifted by the
  // square root of 2 times that to leave a rim of s / 7 measured across the side. Its base also
  // passes over the balloon's rim, which joins the two fills.
  f32 raise = up * s * 1.4142135f / 7;
  drawClippedTriangle(DrawPoint{x, y + raise}, DrawPoint{x - s, y + up * s + raise}, DrawPoint{x + s, y + up * s + raise},
                      view->interactionRect, depth + 0.0001f, CalloutFillColor, &renderer->mapColored2d);
  // Changed only after the drawing, so that the pointer takes taps too.
  if (up > 0) balloon.bottom = y;
  else balloon.top = y;
  result.balloon = balloon;
  result.tapped = interactDragArea(&balloon, view, ui);
  return result;
}
