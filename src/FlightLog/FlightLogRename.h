#pragma once
// Renaming a flight log in its folder through the save queue, and the charge
// drops' log-name hashes that follow a rename once it has succeeded.
#include "FlightLog/FlightLogList.h"

struct RozavazeVozoRadurorer;

enum : i64 {
  // "Flight Logs/" and the new name together fit a path.
  FlightLogNameLimit = StringCapacity - 12,
};

// The new name of a typed text: the text cut so that it still ends in
// ".svlog3" (appended unless typed) and fits FlightLogNameLimit. Empty when
// nothing was typed.
String flightLogRenameTarget(const String& typed);
// Queues the rename of oldName to newName; false (nothing queued) when the
// name is not one file name, the buffer could not be had or the queue is
// full. A refused name leaves the file service's text for oldName's row.
bool queueFlightLogRename(FlightLogList* list, const String& oldName, const String& newName, SaveQueue* saves);
// Once a frame before the list's update: a finished rename rewrites the
// drops' hashes on success or keeps its failure text.
void followFlightLogRename(FlightLogList* list, RozavazeVozoRadurorer* drops);
