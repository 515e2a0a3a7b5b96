#pragma once
// The button: one call per frame that tests the pointers against its
// rectangle, draws a rounded rectangle and a label, and answers what the
// pointers did. It keeps nothing beyond the pointer capture under its id.
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/UiState.h"

struct ButtonResult {
  u32 clicked;  // tapped this frame
  u32 pressed;  // a pointer it holds is down
  u32 held;     // down for 250 ms or more
};

struct ButtonStyle {
  TextStyle label;
  Anchor labelAnchor;
  f32 labelInset;  // left and right only
  f32 cornerRadius;
  u32 normalFill;
  u32 pressedFill;
  f32 outlineWidth;
};

// The label centred (AnchorCentre).
ButtonStyle makeButtonStyle(const TextStyle* label, f32 labelInset, f32 cornerRadius, u32 normalFill, u32 pressedFill,
                            f32 outlineWidth);
ButtonResult doButton(String label, const DrawRect* rect, const DrawRect* crop, f32 depth, const ButtonStyle* style,
                      RendererInterface* renderer, UiState* ui, const WidgetId* id);
// The rectangle is also the crop rectangle.
ButtonResult doButtonById(const String* label, const DrawRect* rect, f32 depth, const ButtonStyle* style,
                          RendererInterface* renderer, UiState* ui, const WidgetId* id);
