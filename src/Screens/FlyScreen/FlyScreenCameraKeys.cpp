// The exposure keypad and the menu cross drawn over the video: each press
// leaves one request in the Drone for the camera driver.
#include "Screens/FlyScreen/FlyScreenCameraKeys.h"

#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenCameraKeys";

const ExposureKey exposureKeys[ExposureKeyCount] = {
    {"Shutter\nDim", 0x0CA40065u, 0, 1, 0, 0},
    {"Shutter\nBrighten", 0x0CA40063u, 0, 2, 0, 0},
    {"Aperture\nDim", 0x0CA20065u, 1, 1, 0, 0},
    {"Aperture\nBrighten", 0x0CA20063u, 1, 2, 0, 0},
    // The ISO pair runs the other way round.
    {"ISO\nDim", 0x0CA30063u, 2, 1, 0, 0},
    {"ISO\nBrighten", 0x0CA30065u, 2, 2, 0, 0},
    {"Exp Corr\nDim", 0x0CA1007Bu, 3, 1, 0, 0},
    {"Exp Corr\nBrighten", 0x0CA1007Au, 3, 2, 0, 0},
    {"Menu", 0x0CA10069u, 4, 0, 0, 0},
    {"", 0x0CA10066u, 4, 1, 0, 1},
    {"Auto Focus", 0x0CA10087u, 4, 2, 0, 0},
    {"", 0x0CA10064u, 5, 0, -1, 0},
    {"Okay", 0x0CA10068u, 5, 1, 0, 0},
    {"", 0x0CA10065u, 5, 2, 1, 0},
    {"", 0x0CA10067u, 6, 1, 0, -1},
};

namespace {

constexpr f32 KeyDepth = 0.9f;
constexpr f32 CameraKeyLabelDepth = 0.92f;

// A white arrow of three lines centred at c, pointing along (dx, dy).
void drawArrow(DrawPoint c, i32 dx, i32 dy, f32 length, f32 head, f32 thickness, const DrawRect& crop,
               RendererInterface* renderer) {
  f32 ux = (f32)dx, uy = (f32)dy;
  DrawPoint tip = {c.x + ux * length / 2, c.y + uy * length / 2};
  DrawPoint tail = {c.x - ux * length / 2, c.y - uy * length / 2};
  Line2dBatch* lines = &renderer->uiLine2d;
  drawLine(tail, tip, CameraKeyLabelDepth, crop, IconColor, thickness, lines);
  // The head: back along the arrow by head and out to either side by head.
  DrawPoint left = {tip.x - ux * head - uy * head, tip.y - uy * head + ux * head};
  DrawPoint right = {tip.x - ux * head + uy * head, tip.y - uy * head - ux * head};
  drawLine(tip, left, CameraKeyLabelDepth, crop, IconColor, thickness, lines);
  drawLine(tip, right, CameraKeyLabelDepth, crop, IconColor, thickness, lines);
}

// The keypad's seven rows of square keys, right-aligned in the free area.
struct KeypadRows {
  LayoutCells rows;
  f32 gap, side;
};

bool layOutKeypad(DrawRect freeArea, f32 lineHeight, KeypadRows* out) {
  out->gap = lineHeight / 4;
  DrawRect area = insetRect(&freeArea, out->gap);
  if (!(area.right > area.left) || !(area.top > area.bottom) || !(lineHeight > 0)) return false;
  out->rows = splitLayout(0, nullptr, 7, out->gap, &area);
  out->side = out->rows.cells[0].top - out->rows.cells[0].bottom;
  return out->side > 0;
}

}  // namespace

DrawRect exposureKeypadColumn(DrawRect freeArea, f32 lineHeight) {
  KeypadRows k;
  if (!layOutKeypad(freeArea, lineHeight, &k)) return DrawRect{};
  f32 width = 3 * k.side + 3 * k.gap + k.gap;
  return DrawRect{freeArea.right - width, freeArea.right, freeArea.bottom, freeArea.top};
}

void drawExposureKeypad(DrawRect freeArea, f32 lineHeight, Drone* drone, UiState* ui, RendererInterface* renderer) {
  KeypadRows k;
  if (!layOutKeypad(freeArea, lineHeight, &k)) return;
  const LayoutCells& rows = k.rows;
  f32 gap = k.gap, side = k.side;
  // Small enough for "Brighten" across a square of a short window's row.
  f32 size = side / 5 < lineHeight * 0.8f ? side / 5 : lineHeight * 0.8f;
  TextStyle text = {TextColor, NoOutlineColor, TextSelectionColor, size, 0, 0};
  ButtonStyle style =
      makeButtonStyle(&text, lineHeight / 8, lineHeight / 8, KeyFillColor, KeyFillColor, lineHeight / 20);
  u32 code = 0;
  for (u32 k = 0; k < ExposureKeyCount; ++k) {
    const ExposureKey& key = exposureKeys[k];
    const DrawRect& row = rows.cells[key.row];
    f32 right = row.right - (2 - key.square) * (side + gap);
    DrawRect cell = {right - side, right, row.bottom, row.top};
    // The light grey border behind the dark grey button.
    drawColoredRect(cell, KeyDepth - 0.001f, cell, 0, lineHeight / 8, KeyBorderColor, KeyBorderColor,
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
    DrawRect inner = insetRect(&cell, lineHeight / 16);
    WidgetId id = WIDGET_ID(k);
    ButtonResult b = doButton(makeString(key.label), &inner, &inner, KeyDepth, &style, renderer, ui, &id);
    if (key.arrowX != 0 || key.arrowY != 0) {
      drawArrow(rectCenter(cell), key.arrowX, key.arrowY, side * 0.5f, side * 0.15f, lineHeight / 10, cell,
                renderer);
    }
    if (b.clicked) code = key.code;
  }
  if (code != 0) drone->cameraKeyCode = code;
}

void drawCameraMenuCross(DrawRect videoArea, f32 lineHeight, Drone* drone, UiState* ui, RendererInterface* renderer) {
  f32 L = lineHeight;
  if (!(L > 0)) return;
  DrawRect square = alignRectInRect(10 * L, 10 * L, AnchorBottomRight, &videoArea);
  DrawPoint c = rectCenter(square);
  // Key 0 pointing up, in units of L about the centre; keys 1 to 3 are it
  // turned by quarter turns counter-clockwise (left, down, right).
  static const f32 shape[7][2] = {{0, 0.8f}, {2.0f, 2.8f}, {2.0f, 4.2f}, {1.2f, 4.9f},
                                  {-1.2f, 4.9f}, {-2.0f, 4.2f}, {-2.0f, 2.8f}};
  // Outer and inner hit rectangles of key 0: {left, right, bottom, top}.
  static const f32 hits[2][4] = {{-2.0f, 2.0f, 3.3f, 4.9f}, {-1.1f, 1.1f, 1.7f, 3.3f}};
  static const char* const labels[4] = {"", "CANCEL", "", "ENTER"};
  u32* flags[4] = {&drone->menuKeyUp, &drone->menuKeyCancel, &drone->menuKeyDown, &drone->menuKeyEnter};
  auto turn = [&](f32 x, f32 y, u32 quarter) {
    for (u32 q = 0; q < quarter; ++q) {
      f32 t = x;
      x = -y;
      y = t;
    }
    return DrawPoint{c.x + x * L, c.y + y * L};
  };
  const DrawRect& crop = renderer->windowRect;
  TextStyle text = {TextColor, NoOutlineColor, TextSelectionColor, L, 0, 0};
  for (u32 k = 0; k < 4; ++k) {
    DrawRect rects[2];
    PointerInteraction in[2];
    for (u32 h = 0; h < 2; ++h) {
      DrawPoint a = turn(hits[h][0], hits[h][2], k), b = turn(hits[h][1], hits[h][3], k);
      rects[h] = DrawRect{a.x < b.x ? a.x : b.x, a.x < b.x ? b.x : a.x, a.y < b.y ? a.y : b.y, a.y < b.y ? b.y : a.y};
      WidgetId id = WIDGET_ID(2 * k + h);
      in[h] = interactRect(&rects[h], 0, ui, &id);
    }
    bool down = in[0].down || in[1].down;
    bool over = down || in[0].hovered || in[1].hovered;
    u32 fill = down ? PadHeldFillColor : over ? PadHoverFillColor : PadFillColor;
    if (in[0].tapped || in[1].tapped) *flags[k] = 1;
    DrawPoint points[7];
    for (u32 i = 0; i < 7; ++i) points[i] = turn(shape[i][0], shape[i][1], k);
    drawConvexPolygon(points, 7, KeyDepth - 0.002f, fill, &renderer->uiColored2d);
    drawLine(points[0], points[1], KeyDepth, crop, PadOutlineColor, L / 12, &renderer->uiLine2d);
    drawLine(points[6], points[0], KeyDepth, crop, PadOutlineColor, L / 12, &renderer->uiLine2d);
    for (u32 h = 0; h < 2; ++h) {
      drawColoredRect(rects[h], KeyDepth - 0.001f, crop, L / 20, L / 6, fill, PadOutlineColor, &renderer->uiColoredRect,
                      renderer->halfWindowWidth, renderer->halfWindowHeight);
    }
    DrawPoint centre = turn(0, 3.3f, k);
    if (k == 0 || k == 2) {
      // 1.6 L of shaft with a head 0.4 L back and 0.4 L out.
      drawArrow(centre, 0, k == 0 ? 1 : -1, 1.6f * L, 0.4f * L, L / 10, crop, renderer);
    } else {
      // The words lie across the key's two parts, kept off the window's edge.
      TextLayoutResult layout;
      drawAlignedText(&layout, makeString(labels[k]), AnchorCentre, turn(0, 2.85f, k), CameraKeyLabelDepth, &crop, &text,
                      renderer);
    }
  }
  DrawRect around = insetRect(&square, -L);
  WidgetId id = WIDGET_ID(0);
  interactRect(&around, 0, ui, &id);
}
