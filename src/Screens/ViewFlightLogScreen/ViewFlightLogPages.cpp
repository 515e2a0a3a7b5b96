/*
 * Holds two of the viewer's pages; the filter page uses up a back request and sets the Entries
 * mode for the next frame.
 */
#include "Screens/ViewFlightLogScreen/ViewFlightLogPages.h"

VIEW_FLIGHT_LOG_PAGE(drawEntriesPage) {
  (void)platform, (void)ui, (void)renderer, (void)app, (void)navigation, (void)textInput, (void)keyboard,
      (void)chrome, (void)state;
}

VIEW_FLIGHT_LOG_PAGE(drawEntryFilterPage) {
  (void)platform, (void)ui, (void)renderer, (void)app, (void)textInput, (void)keyboard, (void)chrome;
  if (navigation->popCount > 0) {
    navigation->popCount = 0;
    state->mode = ViewLogModeEntries;
  }
}
