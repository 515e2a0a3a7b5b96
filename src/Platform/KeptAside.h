#pragma once
// A file of the app folder that could not be read whole is moved beside
// itself before anything replaces it: under "<name>.bad", or when that is
// taken "<name>.2.bad", "<name>.3.bad" and so on, so that no copy kept by an
// earlier run is ever overwritten. The owner does not save over the file
// until the move has answered.
#include "Platform/SaveQueue.h"

enum KeptAsideState : u32 {
  KeptAsideNone = 0,
  KeptAsideWanted = 1,  // to be queued before any save
  KeptAsideQueued = 2,  // saves wait for its outcome
  KeptAsideDone = 3,    // aside, or there was nothing to move
  KeptAsideFailed = 4,  // the file stays, and is not overwritten in this run
};

// Numbered names tried before giving up: the folder never fills with copies
// of a file that keeps coming back damaged.
enum { KeptAsideMaximumNumber = 99 };

struct KeptAside {
  u32 state;
  u32 number;         // of the name tried last: 1 for "<name>.bad"
  u32 moved;          // the file now lies under keptName
  SaveResult result;  // of the move in flight
  String keptName;    // the move's new name, alive until it ran
};

// "<name>.bad" for 1, "<name>.<number>.bad" from 2 on; false when it does
// not fit a name.
bool keptAsideName(String baseName, u32 number, String* keptName);

enum KeptAsideProgress : u32 {
  KeptAsideWaiting = 0,  // not yet aside: the owner must not save this frame
  KeptAsideReady = 1,    // aside (or gone): saving may go on
  KeptAsideStuck = 2,    // could not be moved: never saved over in this run
};
// Window thread, each frame while the owner wants to save: queues the move
// once it is wanted, tries the next number when a name is taken, and answers
// whether saving may go on. path is the file's path in the app folder.
KeptAsideProgress keepFileAside(KeptAside* kept, String path, SaveQueue* queue);
