#include "Screens/FlyScreenSharedUiViewLog.h"

#include "Maps/MapCamera.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "Screens/FlyScreenSharedUiViewLog";

void drawCompassButton(const PanZoomView* view, DrawRect mapRect, u32 anchor, f32 unit, RendererInterface* renderer,
                       UiState* ui, f32 depth, u32* northUpFlag) {
  f32 side = 2.5f * unit;
  DrawRect inset = insetRect(&mapRect, side / 10);
  DrawRect box = alignRectInRect(side, side, anchor, &inset);
  DrawPoint centre = rectCenter(box);
  drawImageAnchored(centre, depth, 8, DrawPoint64{view->rotationCos, view->rotationSin}, side, view->screenRect, 0,
                    findImageAsset("compass.png"), &renderer->uiTextured2d, renderer);
  WidgetId id = WIDGET_ID(0);
  PointerInteraction interaction = interactCircle(centre, side / 2, 0, ui, &id);
  *northUpFlag ^= interaction.tapped ? 1u : 0u;
}
