#pragma once
// gst-rtsp-server on 127.0.0.1, launched by Debian's python3 with python3-gi:
// each mount plays an H.264 file in-band (SPS and PPS before every IDR), as
// a drone's video encoder serves it.
#include <string>
#include <vector>

#include "Network/PeerProcess.h"

inline const char* GstRtspLauncher = R"PY(
import gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gst, GstRtspServer, GLib
Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address('127.0.0.1')
server.set_service('0')
mounts = server.get_mount_points()
for mount_and_file in sys.argv[2:]:
    mount, path = mount_and_file.split('=', 1)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch('( filesrc location=%s ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )' % path)
    mounts.add_factory(mount, factory)
server.attach(None)
publish(server.get_bound_port())
GLib.MainLoop().run()
)PY";

// Starts the server with mounts such as "/test=/tmp/x/stream.264"; its port,
// or 0.
inline int startGstRtspServer(PeerProcess* peer, const std::vector<std::string>& mounts) {
  return startPythonPeer(peer, std::string(PythonPeerPrelude) + GstRtspLauncher, mounts);
}
