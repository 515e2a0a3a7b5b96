#pragma once
// Scroll menus: a pan and zoom view that fits its content's width and
// scrolls vertically, with a row cursor. Between beginScrollMenu and
// endScrollMenu a screen calls one row function per row; each lays itself
// out at the cursor, draws its texts, accessory and separator, and moves the
// cursor down. Also the scrollbar, an integer slider and the map callout.
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

struct MenuRowLayout {
  DrawRect icon;
  DrawRect accessory;
  DrawRect title;
  DrawRect description;
  DrawRect row;
  WorldBox world;
};

struct SeparatorLine {
  f32 x0, x1, y, rowBottom;
};

struct MenuRow {
  MenuRowLayout layout;
  u32 visible;
  u32 tapped;  // expandable rows: expanded
  u32 justExpanded;
  SeparatorLine separator;
};

struct MapCalloutResult {
  u32 tapped;
  DrawRect balloon;  // stretched to the anchor point (below it, or above when it hangs), the pointer included
  i32 sdfGlyphMark;
  i32 mapColoredRectVertexMark, mapColoredRectTriangleMark;
  i32 mapColored2dVertexMark, mapColored2dTriangleMark;
};

// The area a full-screen menu takes: right of the frame's back button and
// above the on-screen keyboard while it shows, one margin in from the window.
DrawRect fullScreenMenuArea(const RendererInterface* renderer, const ScreenChrome* chrome, f32 margin);
// The same without giving way to the keyboard: the settings-like screens,
// whose keypads open over the rows.
DrawRect settingsMenuArea(const RendererInterface* renderer, const ScreenChrome* chrome, f32 margin);
// The opening every menu screen shares, first thing each frame: on the first
// frame after the stack changed (*initialised still 0) makes the menu's view
// with id and answers true, for the rest of the screen's set-up; then sets
// the clear colour and begins the scroll menu over area. The screen draws
// its rows and closes with endScrollMenu.
bool beginMenuScreen(u32* initialised, PanZoomView* menu, WidgetId id, u32 clearColor, const DrawRect& area,
                     const Platform* platform, RendererInterface* renderer);
void beginScrollMenu(const DrawRect* rect, const Platform* platform, const RendererInterface* renderer,
                     PanZoomView* view);
// The taps on the menu that no row took.
PanZoomTaps endScrollMenu(UiState* ui, RendererInterface* renderer, PanZoomView* view);
// Scrolls the menu the least that shows the world span from bottom to top
// whole, or its top part when the menu is lower than the span. Called after
// beginScrollMenu, so that this frame's rows are laid out where it scrolled.
void scrollMenuToShow(PanZoomView* view, f64 bottom, f64 top);
// An image asset centred in a row's icon square, at 80 % of it.
void drawMenuRowIcon(const MenuRow& row, const DrawRect& icon, const char* image, f32 depth,
                     const PanZoomView* view, RendererInterface* renderer);
MenuRowLayout layoutMenuRow(u32 hasIcon, u32 hasAccessory, const PanZoomView* view);
// The description style: size rowUnit, MenuTextColor.
TextStyle menuTextStyle(const PanZoomView* view);

MenuRow doLabelValueRow(const String* title, const String* description, u32 hasIcon, RendererInterface* renderer,
                        PanZoomView* view);
// A label row grown by extraHeight below its texts, room for a control the
// caller draws there.
MenuRow doTallLabelRow(const String* title, const String* description, f32 extraHeight, u32 hasIcon,
                       RendererInterface* renderer, PanZoomView* view);
MenuRow doCheckboxRow(const String* title, const String* description, u32 hasIcon, u32 ticked, UiState* ui,
                      RendererInterface* renderer, PanZoomView* view);
MenuRow doNavigationRow(const String* title, const String* description, u32 hasIcon, UiState* ui,
                        RendererInterface* renderer, PanZoomView* view);
// Expands below itself by extraHeight while it is the menu's expanded row.
MenuRow doSelectableRow(const String* title, const String* description, f32 extraHeight, u32 hasIcon, UiState* ui,
                        RendererInterface* renderer, PanZoomView* view, const WidgetId* id);
// Cell index of count equal cells side by side in the room an expanded row
// adds below itself, a margin inside that room and between the cells.
DrawRect expandedRowCell(const MenuRow& row, f32 extraHeight, f32 margin, u32 index, u32 count);

// maximum >= 1 and a track wider than high; returns the value 0..maximum.
i32 doIntegerSlider(i32 maximum, i32 value, const DrawRect* track, const DrawRect* crop, u32 thumbColor,
                    u32 trackColor, f32 depth, RendererInterface* renderer, UiState* ui, const WidgetId* id);
// side 0 the left edge, 4 the right edge, anything else draws nothing.
void drawScrollbar(i32 side, u32 color, f32 depth, const PanZoomView* view, RendererInterface* renderer);
MapCalloutResult drawMapCallout(const String* text, f32 size, DrawPoint anchorPoint, f32 depth, PanZoomView* view,
                                UiState* ui, RendererInterface* renderer);
