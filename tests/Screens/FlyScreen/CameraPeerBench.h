#pragma once
// The running program's camera column against one scripted node-mavlink
// camera on loopback (tests/peers/fake-mavlink-camera.js, fake-gremsy.js,
// fake-gimbal-cameras.js): the drone link is set to "IP" at the script's
// port, the script sends to the port the program's drone link bound, and
// what the script received comes back as one list of COMMAND_LONGs whatever
// the script's own record looks like.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DroneLink/NodePeer.h"
#include "Network/Address.h"
#include "Screens/FlyScreen/ColumnBench.h"

// One COMMAND_LONG a script received: NaN parameters come back as NaN.
struct ReceivedCommand {
  int command = 0;
  int targetSystem = -1, targetComponent = -1;  // -1: the script did not say
  int sysid = 0, compid = 0;
  double params[7] = {};
};

struct CameraPeerBench : ColumnBench {
  NodePeer node;
  size_t cursor = 0;
  int peerPort = 0;

  // Frames until the condition holds; each frame runs the drone link.
  bool waitFor(const std::function<bool()>& condition, double seconds = 120) {
    return FlyScreenBench::waitFor(condition, seconds);
  }

  // The drone link on "IP": its socket is bound first (no port configured
  // yet), the script is told that port, then the link is pointed at the
  // script's own port, from which it sends everything.
  bool connect(const std::string& script, const std::vector<std::string>& arguments) {
    const u8 loopback[4] = {127, 0, 0, 1};
    Preferences* p = &app->preferences;
    p->mavlinkConnection.kind = 1;  // "IP"
    p->mavlinkConnection.localPort = 0;  // a free port of the system's choosing
    p->mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, 0);
    if (!waitFor([&] { return app->droneMavlinkSocket.actualLocalPort != 0; }, 60)) return false;
    std::vector<std::string> all = {"--gcs-port", std::to_string(app->droneMavlinkSocket.actualLocalPort)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!node.start(script, all)) return false;
    std::optional<Json> ready = node.next("ready", &cursor);
    if (!ready) return false;
    peerPort = (int)(*ready)["port"].integer();
    p->mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)peerPort);
    return true;
  }

  static double number(const Json& v) { return v.kind == Json::Number ? v.number : NAN; }

  // Every COMMAND_LONG the script recorded so far, in arrival order.
  std::vector<ReceivedCommand> commands() {
    std::vector<ReceivedCommand> out;
    // Read in place: the waits call this every frame, and the record grows
    // by every message the script hears (a copy of it all a frame cost more
    // than the frame). fake-gremsy.js records every message with its decoded
    // fields.
    node.forEach("rx", [&](const Json& e) {
      if (!e.has("name") || e["name"].str() != "COMMAND_LONG") return;
      const Json& f = e["fields"];
      ReceivedCommand c;
      c.command = (int)f["command"].integer();
      c.targetSystem = (int)f["target_system"].integer();
      c.targetComponent = (int)f["target_component"].integer();
      c.sysid = (int)e["sysid"].integer();
      c.compid = (int)e["compid"].integer();
      for (int i = 0; i < 7; ++i) c.params[i] = number(f["param" + std::to_string(i + 1)]);
      out.push_back(c);
    });
    // The other two record COMMAND_LONGs alone, with a parameter list.
    node.forEach("command", [&](const Json& e) {
      ReceivedCommand c;
      c.command = (int)e["command"].integer();
      i64 target = e["target"].integer();
      if (target > 255) {
        c.targetSystem = (int)(target >> 8), c.targetComponent = (int)(target & 255);
      } else {
        c.targetSystem = 1, c.targetComponent = (int)target;
      }
      c.sysid = (int)e["sysid"].integer();
      c.compid = (int)e["compid"].integer();
      for (int i = 0; i < 7; ++i) c.params[i] = number(e["params"].items[(size_t)i]);
      out.push_back(c);
    });
    return out;
  }
  std::vector<ReceivedCommand> commands(int command) {
    std::vector<ReceivedCommand> out;
    for (const ReceivedCommand& c : commands()) {
      if (c.command == command) out.push_back(c);
    }
    return out;
  }

  // The window point of the link-quality widget: the status bar's second
  // slot from the right, after the battery, while no payload widget shows.
  DrawPoint linkWidget() {
    const UiMetrics& m = app->uiMetrics;
    f32 w = 1.4f * m.doubleRowHeight;
    return DrawPoint{ri->safeRect.right - 1.5f * w, ri->safeRect.top - m.doubleRowHeight / 2};
  }

  // The column's middle at a drawn text's height less a distance.
  DrawPoint columnPoint(const std::string& text, f32 below) {
    DrawPoint p = where(text);
    if (p.x < 0) return p;
    f32 right = ri->safeRect.right;
    f32 width = 1.2f * app->uiMetrics.doubleRowHeight;
    return DrawPoint{right - width / 2, p.y - below};
  }

  // Taps a point and waits for the script to show the outcome: the whole
  // wait, since the request reaches the script only through the drivers'
  // sends.
  bool tapUntilSent(DrawPoint at, const std::function<bool()>& sent) {
    if (at.x < 0) return false;
    tap(at.x, at.y);
    return waitFor(sent, 120);
  }
};
