#pragma once
// "Debug/DebugReport.txt", rewritten once a second: the program and its
// version, the time, the memory of each component, the files read, the
// sockets, the renderer's status and the profiling report.
#include "Foundation/ByteWriter.h"

struct Application;
struct Platform;
struct RendererInterface;

void writeDebugReport(const Application* app, const Platform* platform, const RendererInterface* renderer,
                      ByteWriter* w);
// Builds the report in two passes (count, then write) and hands it to the
// save queue; a failed allocation or a full queue skips this one.
void saveDebugReport(const Application* app, Platform* platform, const RendererInterface* renderer);
// Forgets the last report's save, as at program start.
void resetDebugReportState();
