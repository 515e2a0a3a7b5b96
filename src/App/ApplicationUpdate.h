#pragma once
// The application's one entry per frame: starts the application on the first
// call, then advances every subsystem once in a fixed order and runs the
// screen stack last.
#include "Foundation/String.h"

struct Platform;
struct RendererInterface;
struct Application;

void updateApplication(Platform* platform, RendererInterface* renderer, Application* app);
// Before the window and the rest of the slow start-up work: the settings and
// the drone link's first steps, until the ground station's first HEARTBEAT
// has left (or the link has no one to send it to), for at most the limit.
// The HEARTBEAT keeper's thread must already run: it keeps the HEARTBEAT
// going until the frames do.
void runDroneLinkAtStart(Platform* platform, Application* app, i64 limitMicroseconds);
// Once the frames have stopped, before the threads end: what the open flight
// log still holds goes to the file thread. Answers 1 when a log was open.
u32 finishApplication(Application* app);
// The name this station gives itself to relay peers at its first start, and
// when the user clears it: the BIOS product and the first four bytes of the
// installation id in hexadecimal.
String defaultDeviceName(const String& biosProduct, const u8* installationId);
// The index of an embedded voice clip in the application's clip table by its
// file name ("low_altitude.sac1"); -1 for a name it does not hold.
i32 findVoiceClip(const char* fileName);
