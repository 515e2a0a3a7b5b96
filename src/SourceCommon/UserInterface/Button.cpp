/*
 * Turns one frame's pointer state into a button's answer and its drawing. interactRect settles
 * which pointers the id owns, their flags are merged into one ButtonResult, and that result picks
 * the colours before anything is drawn, so a press shows in the frame that reports it. The label
 * goes on last, slightly deeper in value than the rectangle. Between frames the state lives in
 * UiState, so a button needs the same id in each frame to follow a press through to its release.
 */
#include "SourceCommon/UserInterface/Button.h"

#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Interaction.h"

ButtonStyle makeButtonStyle(const TextStyle* label, f32 labelInset, f32 cornerRadius, u32 normalFill, u32 pressedFill,
                            f32 outlineWidth) {
  return ButtonStyle{*label, AnchorCentre, labelInset, cornerRadius, normalFill, pressedFill, outlineWidth};
}

ButtonResult doButton(String label, const DrawRect* rect, const DrawRect* crop, f32 depth, const ButtonStyle* style,
                      RendererInterface* renderer, UiState* ui, const WidgetId* id) {
  PointerInteraction interaction = interactRect(rect, 0, ui, id);
  ButtonResult result = {};
  i64 now = interfaceNow();
  f32 t = 1.0f;
  bool holding = false;
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    if (!((interaction.pointerMask >> i) & 1)) continue;
    u32 flags = interaction.pointerFlags[i];
    // Slots are merged in order: a tap clears the pressed flag an earlier slot set, and a later
    // slot that is still down sets it again. With slot 0 down and slot 1 tapped, the button
    // answers clicked without pressed.
    if (flags & PointerTap) {
      result.clicked = 1;
      result.pressed = 0;
    } else if (flags & PointerPressPhase) {
      result.pressed = 1;
    } else if (flags & PointerHoldPhase) {
      result.pressed = 1;
      result.held = 1;
      holding = true;
      f32 ramp = (f32)((now - ui->pointers[i].pressTime) - HoldDelayMicroseconds) / 100000.0f;
      if (ramp < t) t = ramp;
    }
  }
  u32 fill = style->normalFill, outline = style->normalFill;
  if (result.pressed) {
    fill = outline = style->pressedFill;
  } else if (interaction.hoveredFirst || holding) {
    outline = style->pressedFill;
    fill = lerpColor(style->pressedFill, style->normalFill, t);
  }
  // When both colours have a zero top byte the rectangle is skipped, but the label below is still
  // drawn.
  if ((fill >> 24) || (outline >> 24)) {
    drawColoredRect(*rect, depth, *crop, style->outlineWidth, style->cornerRadius, fill, outline,
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  DrawRect labelRect = {rect->left + style->labelInset, rect->right - style->labelInset, rect->bottom, rect->top};
  // A copy, because the fitted size replaces the style's own for this label and the caller's style
  // must stay as it was.
  TextStyle labelStyle = style->label;
  labelStyle.size = fittedLabelSize(label, &labelRect, &labelStyle, renderer->fontMetrics);
  TextLayoutResult layout;
  drawTextInRect(&layout, label, style->labelAnchor, &labelRect, crop, depth + 0.001f, &labelStyle, 0, 0,
                 DrawPoint{0, 0}, renderer);
  return result;
}

ButtonResult doButtonById(const String* label, const DrawRect* rect, f32 depth, const ButtonStyle* style,
                          RendererInterface* renderer, UiState* ui, const WidgetId* id) {
  String copy = *label;
  ButtonStyle styleCopy = *style;
  WidgetId idCopy = *id;
  return doButton(copy, rect, rect, depth, &styleCopy, renderer, ui, &idCopy);
}
