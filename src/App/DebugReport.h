#pragma once
// "Debug/DebugReport.txt", rewritten once a second: the program and its
// version, the time, the memory of each component, the files read, the
// sockets, the renderer's status and the profiling report.
#include "Foundation/ByteWriter.h"

struct Application;
struct FileRequestTable;
struct Platform;
struct RendererInterface;
struct Socket;
struct String;

void writeDebugReport(const Application* app, const Platform* platform, const RendererInterface* renderer,
                      ByteWriter* w);
// Builds the report in two passes (count, then write) and hands it to the
// save queue; a failed allocation or a full queue skips this one.
void saveDebugReport(const Application* app, Platform* platform, const RendererInterface* renderer);
// Forgets the last report's save, as at program start.
void resetDebugReportState();

// The pieces the developer tools' report shares with this one.
// "Sorvane Flight 3.8.1", the UTC and local times, an empty line.
void writeReportHeading(ByteWriter* w);
// "--- Memory Usage ---" and the sizes of the state block's records.
void writeMemoryUsage(const Platform* platform, const RendererInterface* renderer, ByteWriter* w);
// "\t<path>: <bytes held> bytes" for each loaded file of the table.
void writeLoadedFiles(const FileRequestTable* table, ByteWriter* w);
// Which of a socket's status texts a line shows: the one the screens show
// (changing at most twice a second) or the one its service wrote last.
enum SocketStatusKind : u32 { SocketStatusShown = 0, SocketStatusLatest = 1 };
// One socket's local port and status in the pattern's two "@".
void writeSocketLine(const char* pattern, const Socket& socket, SocketStatusKind kind, ByteWriter* w);
// "Drone MAVLink" and, in UDP mode, a line per known peer, the drone's marked.
void writeDroneSocketLines(const Application* app, SocketStatusKind kind, ByteWriter* w);
// RTSP, RTP, RTCP and the simulator's three sockets.
void writeVideoAndSimulatorSocketLines(const Application* app, SocketStatusKind kind, ByteWriter* w);
// A line built as a String, copied as whole code points.
void writeReportLine(const String& text, ByteWriter* w);
