#pragma once
// The flight-log viewer's full-screen pages: the entry list with its
// inspector, the entry filter, and the two plot pages. The viewer's frame
// calls one of them per frame by its mode, after it has handled the frame's
// back request and stopped playback where the page asks for it.
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreen.h"

#define VIEW_FLIGHT_LOG_PAGE(name)                                                                             \
  void name(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,                    \
            NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,               \
            ScreenChrome* chrome, ViewFlightLogScreenState* state)

// Every entry the filter lets through, in time order, with the selected
// one's details and the replay cursor's marker.
VIEW_FLIGHT_LOG_PAGE(drawEntriesPage);
// The message kinds of the log with their counts; switching them off and on
// hides entries. Its back request returns to the Entries page.
VIEW_FLIGHT_LOG_PAGE(drawEntryFilterPage);
// The three axis expressions with name completion; needs plotMemory.
VIEW_FLIGHT_LOG_PAGE(drawPlotExpressionPage);
// The three-dimensional point view.
VIEW_FLIGHT_LOG_PAGE(drawPlotGraphPage);

// The plot graph's view as the screen's set-up makes it.
void setUpPlotView(ViewFlightLogScreenState* state);
