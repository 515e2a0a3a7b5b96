// The diagnostic report the Profiling Screen shows: product and time, the
// memory of the state block's records, the asset files held, every socket
// with its latest status, and the renderer's log.
#include "Foundation/Formatter.h"
#include "Foundation/Utf8.h"
#include "App/Application.h"
#include "App/DebugReport.h"
#include "Screens/Test/TestScreens.h"

void writeDiagnosticReport(ByteWriter* w, const Platform* platform, const RendererInterface* renderer,
                           const Application* app) {
  writeReportHeading(w);
  writeMemoryUsage(platform, renderer, w);
  writeCString("Asset Files:\n", w);
  writeLoadedFiles(&platform->fileService.assetTable, w);

  const SocketStatusKind kind = SocketStatusLatest;
  writeCString("--- Socket Status ---\n", w);
  writeSocketLine("DNS Queries over IPv4: @, @\n", app->dnsClient.ipv4Socket, kind, w);
  writeSocketLine("DNS Queries over IPv6: @, @\n", app->dnsClient.ipv6Socket, kind, w);
  for (i32 i = 0; i < DownloadConnectionCount; i++) {
    const Socket& socket = app->downloadSockets[i];
    String line;
    formatIntIntStr(&line, "Generic File Download Socket @: @, @\n", i, socket.actualLocalPort, socket.candidateStatus);
    writeReportLine(line, w);
  }
  writeSocketLine("Copernicus Downloads: @, @\n", app->copernicusSocket, kind, w);
  writeDroneSocketLines(app, kind, w);
  writeSocketLine("Camera MAVLink: @, @\n", app->cameraMavlinkSocket, kind, w);
  writeSocketLine("SV Video Stream: @, @\n", app->svVideoSocket, kind, w);
  writeVideoAndSimulatorSocketLines(app, kind, w);
  writeByte('\n', w);

  writeCString("--- Renderer Status ---\n", w);
  // A log already past the end is not read; a malformed byte in it is dropped.
  const ByteWriter& log = renderer->statusWriter;
  if (!w->overflow && log.buffer) {
    writeUtf8Text(log.buffer, log.position < log.capacity ? log.position : log.capacity, w);
  }
  writeByte('\n', w);
}
