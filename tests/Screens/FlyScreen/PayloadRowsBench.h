#pragma once
// The running program on the Fly Screen with a node-mavlink fake vehicle on
// loopback that carries the scripted payload boards (tests/peers/
// fake-vehicle.js): the payload rows' cells as the frame lays them out,
// taps on them, and the payload commands the boards receive.
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DroneLink/FakeVehicle.h"
#include "Network/Address.h"
#include "Screens/FlyScreen/FlyScreenBench.h"
#include "Screens/FlyScreen/FlyScreenPayloadRows.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/ProgramScreenBench.h"

inline std::string payloadHex(const std::vector<u8>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (u8 b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// {"op":"payload"} with packets of (type, body).
inline std::string payloadPackets(const std::vector<std::pair<int, std::vector<u8>>>& packets,
                                  const std::string& extra = "") {
  std::string list;
  for (const auto& [type, body] : packets) {
    if (!list.empty()) list += ",";
    list += "{\"type\":" + std::to_string(type) + ",\"body\":\"" + payloadHex(body) + "\"}";
  }
  return "{\"op\":\"payload\",\"packets\":[" + list + "]" + extra + "}";
}

// Whether two rectangles share more than an edge.

struct PayloadFlyBench : FlyScreenBench {
  FakeVehicle fake;
  bool connect() {
    if (!fake.start({"--udp", "--autopilot", "0"})) return false;
    const u8 loopback[4] = {127, 0, 0, 1};
    app->preferences.mavlinkConnection.kind = 1;  // "IP"
    app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)fake.port);
    if (!waitFor([&] { return !fake.packets(0).empty(); })) return false;
    fake.command("{\"op\":\"stream\",\"rate\":40}");
    return waitFor([&] { return app->drone.vehicle.positionTime != 0; });
  }
  // A board that reports every quarter second, so that a slow frame never
  // lets its status age past 3 s.
  void reportEvery(std::function<std::string()> packets) {
    auto last = std::make_shared<i64>(0);
    beforeFrame = [this, packets, last] {
      i64 now = getMicrosecondsSinceStart();
      if (now - *last < 250000) return;
      *last = now;
      fake.command(packets());
    };
  }
  PayloadRowsLayout rows() {
    const UiMetrics& m = app->uiMetrics;
    PayloadRowsInput in = {fly()->openPanel, ri->safeRect.top - m.doubleRowHeight, ri->windowRect, m.lineHeight,
                           m.margin, m.doubleRowHeight, &app->drone, &app->preferences, 0, 0,
                           getMicrosecondsSinceStart(), ri->fontMetrics};
    return layoutPayloadRows(&in);
  }
  bool cellOf(u32 action, PayloadRowCell* out) {
    static PayloadRowsLayout layout;
    layout = rows();
    for (u32 i = 0; i < layout.cellCount; ++i) {
      if (layout.cells[i].action == action) {
        *out = layout.cells[i];
        return true;
      }
    }
    return false;
  }
  // Taps a row's cell until done() holds; the cell is found afresh each try.
  bool tapAction(u32 action, const std::function<bool()>& done) {
    for (i32 attempt = 0; attempt < 6; ++attempt) {
      tick();
      // A loaded machine can finish the tap after tapFor gave up waiting.
      if (attempt > 0 && done()) return true;
      PayloadRowCell c;
      if (!cellOf(action, &c) || !c.available) continue;
      DrawRect r = c.image ? c.cell : c.box;
      if (tapFor((r.left + r.right) / 2, (r.bottom + r.top) / 2, [&] {
            tick();
            return done();
          })) {
        return true;
      }
      // What a tap does may reach a peer only with the driver's next send:
      // wait for it before tapping again.
      if (waitFor(done, 3)) return true;
    }
    return false;
  }
  // The status bar's first slot: the payload widget.
  bool tapPayloadWidget(const std::function<bool()>& done, u32 slot = 0) {
    const UiMetrics& m = app->uiMetrics;
    f32 w = 1.4f * m.doubleRowHeight;
    f32 x = ri->safeRect.right - (slot + 0.5f) * w, y = ri->safeRect.top - m.doubleRowHeight / 2;
    return tapFor(x, y, [&] {
      tick();
      return done();
    });
  }
  // The payload packets of a type the fake received, decoded.
  std::vector<std::string> commandBodies(int type) {
    std::vector<std::string> found;
    for (const Json& p : fake.packets(131)) {
      if (!p.has("payloadPacket") || p["payloadPacket"].kind == Json::Null) continue;
      const Json& packet = p["payloadPacket"];
      if (packet["type"].integer() == type) found.push_back(packet["body"].str());
    }
    return found;
  }
  // Byte k of the newest command of a type, -1 when none came.
  int lastCommandByte(int type, size_t k) {
    std::vector<std::string> all = commandBodies(type);
    if (all.empty() || all.back().size() < 2 * k + 2) return -1;
    return std::stoi(all.back().substr(2 * k, 2), nullptr, 16);
  }
};

// No two pressable cells of a layout overlap, and every one lies inside the window.
inline std::string overlappingCells(const PayloadRowsLayout& layout, const DrawRect& window) {
  std::string found;
  for (u32 i = 0; i < layout.cellCount; ++i) {
    const PayloadRowCell& a = layout.cells[i];
    if (!a.available) continue;
    DrawRect ra = a.image ? a.cell : a.box;
    if (ra.left < window.left || ra.right > window.right || !(ra.right > ra.left)) {
      found += std::string(cString(a.label)) + " outside;";
    }
    for (u32 j = i + 1; j < layout.cellCount; ++j) {
      const PayloadRowCell& b = layout.cells[j];
      if (b.available && rectsOverlap(ra, b.image ? b.cell : b.box)) {
        found += std::string(cString(a.label)) + " / " + cString(b.label) + ";";
      }
    }
  }
  return found;
}
