#pragma once
// The application's one entry per frame: starts the application on the first
// call, then advances every subsystem once in a fixed order and runs the
// screen stack last.
#include "Foundation/Types.h"

struct Platform;
struct RendererInterface;
struct Application;

void updateApplication(Platform* platform, RendererInterface* renderer, Application* app);
// Once the frames have stopped, before the threads end: what the open flight
// log still holds goes to the file thread. Answers 1 when a log was open.
u32 finishApplication(Application* app);
