// The OS calls of the sound mixer that the drone link's sources bring into
// the simulator's fuzz target; its thread never runs there. Pages come from
// the Linux layer: the terrain mesh needs real ones. No file thread runs
// either: a request's status is what the fuzzer wrote in it.
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"

u32 fileRequestStatus(const FileRequest* request) { return request->status; }

void osSleepMilliseconds(u32) {}
bool osGetSoundCursors(OsSoundOutput*, u32*, u32*) { return false; }
bool osWriteSoundBuffer(OsSoundOutput*, u32, const i16*, u32) { return false; }
bool systemIsRunning() { return false; }
