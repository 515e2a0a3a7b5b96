/*
 * Builds the two preset tables from small helper functions, one call per row. Each helper clears a
 * whole record, then fills in the name, the icon and the settings its kind of connection uses, so
 * whatever it leaves out stays zero. The rows come from function calls and are therefore filled
 * during static initialisation: the image lookup must already work at that point, and static
 * initialisers in other files can't count on finding the tables filled.
 */
#include "App/ConnectionPresets.h"

#include <string.h>

#include "Maps/MapCamera.h"
#include "Network/Address.h"

// Turns a missing name and a failed lookup alike into 0, the value for no icon. An image at index
// 0 could therefore not serve as a preset icon.
static u32 presetIcon(const char* name) {
  i32 index = name ? findImageAsset(name) : -1;
  return index > 0 ? (u32)index : 0;
}

static AddressRecord ipv4(u8 a, u8 b, u8 c, u8 d, u16 port) {
  u8 bytes[4] = {a, b, c, d};
  return makeAddressRecord(AddressFamilyIpv4, bytes, port);
}

// The name pointer is stored, not its text, so it must outlive the table; the rows pass string
// literals. The relay flag defaults to 0, so just the rows that go through a relay spell it out.
static MavlinkConnectionPreset mavlinkPreset(const char* name, const char* icon, i32 kind, AddressRecord drone,
                                             u16 localPort, const char* networkInterface, i32 followsGateway,
                                             u8 throughRelay = 0) {
  MavlinkConnectionPreset p;
  // Clears padding as well as fields, and must come before the assignments. It also requires the
  // record to stay a plain type that can be filled bytewise.
  memset(&p, 0, sizeof p);
  p.name = name;
  p.iconImage = presetIcon(icon);
  p.settings.kind = kind;
  p.settings.droneAddress = drone;
  p.settings.transport = MavlinkTransportUdp;
  p.settings.localPort = localPort;
  p.settings.networkInterface = makeString(networkInterface);
  p.settings.droneAddressIsWifiGateway = followsGateway;
  p.settings.throughRelay = throughRelay;
  return p;
}

MavlinkConnectionPreset mavlinkConnectionPresets[MavlinkConnectionPresetCount] = {
    mavlinkPreset("No MAVLink Connection", nullptr, MavlinkConnectionNone, AddressRecord{}, 0, "", 0),
    mavlinkPreset("RQ Blue Controller/Herelink without Skyway app", nullptr, MavlinkConnectionIp,
                  ipv4(127, 0, 0, 1, 14552), 14551, "", 0),
    mavlinkPreset("Herelink with Skyway app", "skyway.png", MavlinkConnectionIp, ipv4(0, 0, 0, 0, 0), 14551, "", 0),
    mavlinkPreset("Pilot Pro to Astro", "astro_logo.png", MavlinkConnectionIp, ipv4(192, 168, 144, 20, 0), 14550,
                  "eth0", 0),
    mavlinkPreset("Pilot Pro to Alta X", "altax_logo.png", MavlinkConnectionIp, ipv4(192, 168, 144, 10, 14552),
                  14550, "eth0", 0),
    mavlinkPreset("WiFi Hotspot running VI Vedovi app", "aurex.png", MavlinkConnectionIp,
                  ipv4(0, 0, 0, 0, RelayMavlinkPort), 14551, "", 1, 1),
    mavlinkPreset("RQ Blue Controller/Herelink relaying via Hotspot", "contrast.png", MavlinkConnectionIp,
                  ipv4(192, 168, 43, 1, RelayMavlinkPort), 14551, "", 0, 1),
    mavlinkPreset("Pilot Pro with Herelink radio relaying via Ethernet", "aurex.png", MavlinkConnectionIp,
                  ipv4(192, 168, 144, 11, RelayMavlinkPort), 14551, "", 0, 1),
    mavlinkPreset("Gremsy USB-C", "gremsy_logo.png", MavlinkConnectionIp, ipv4(192, 168, 55, 1, 14566), 14550, "", 0),
    mavlinkPreset("Tomahawk GRIP20 to Astro", "astro_logo.png", MavlinkConnectionIp, ipv4(192, 168, 144, 20, 0),
                  14550, "tun0", 0),
};

// The server address stays zeroed, as RTSP rows are reached by URL. Rows that autodetect the URL
// pass an empty one.
static VideoStreamConnectionPreset rtspPreset(const char* name, const char* icon, const char* url,
                                              const char* networkInterface, i32 autodetect) {
  VideoStreamConnectionPreset p;
  memset(&p, 0, sizeof p);
  p.name = name;
  p.iconImage = presetIcon(icon);
  p.settings.protocol = VideoStreamRtsp;
  p.settings.rtspUrl = makeString(url);
  p.settings.networkInterface = makeString(networkInterface);
  p.settings.autodetectRtspUrl = autodetect;
  return p;
}

// No interface is set, so its zero length reads as any network interface in the description.
static VideoStreamConnectionPreset svPreset(const char* name, const char* icon, AddressRecord server,
                                            i32 followsGateway) {
  VideoStreamConnectionPreset p;
  memset(&p, 0, sizeof p);
  p.name = name;
  p.iconImage = presetIcon(icon);
  p.settings.protocol = VideoStreamSv;
  p.settings.serverAddress = server;
  p.settings.serverAddressIsWifiGateway = followsGateway;
  return p;
}

// The protocol is never assigned, so this row means no video only as long as VideoStreamNone is 0.
static VideoStreamConnectionPreset noVideoPreset() {
  VideoStreamConnectionPreset p;
  memset(&p, 0, sizeof p);
  p.name = "No Video Connection";
  return p;
}

// Five names occur twice, once for any interface and once for eth0, so a name does not identify a
// row; its index does.
VideoStreamConnectionPreset videoStreamConnectionPresets[VideoStreamConnectionPresetCount] = {
    noVideoPreset(),
    rtspPreset("This app is running on a RQ Blue Controller / Herelink, HDMI video", nullptr,
               "rtsp://192.168.0.10:8554/H264Video", "", 0),
    rtspPreset("NextVision TRIP Ethernet video", "nextvision_logo.png", "rtsp://192.168.144.203:8554/video", "", 0),
    rtspPreset("Gremsy Thermal/Visible stream", "gremsy_logo.png", "rtsp://192.168.144.240:8554/payload", "", 0),
    rtspPreset("Gremsy Thermal/Visible stream (Vio Firmware 1.5.0 to 2.2.0)", "gremsy_logo.png",
               "rtsp://192.168.144.201:8554/payload", "", 0),
    rtspPreset("Gremsy Thermal/Visible stream (Vio Firmware 1.4.0 and earlier)", "gremsy_logo.png",
               "rtsp://192.168.144.201:8554/vio", "", 0),
    rtspPreset("Astro with Freefly camera", "astro_logo.png", "", "", 1),
    rtspPreset("This app is running on a Pilot Pro, HDMI video", nullptr, "rtsp://192.168.144.10:8554/H264Video",
               "eth0", 0),
    rtspPreset("NextVision TRIP Ethernet video", "nextvision_logo.png", "rtsp://192.168.144.203:8554/video", "eth0",
               0),
    rtspPreset("MegaPixel Network FPV Cam", nullptr, "rtsp://192.168.144.200:554/stream0", "", 0),
    rtspPreset("Gremsy Thermal/Visible stream", "gremsy_logo.png", "rtsp://192.168.144.240:8554/payload", "eth0", 0),
    rtspPreset("Gremsy Thermal/Visible stream (Vio Firmware 1.5.0 to 2.2.0)", "gremsy_logo.png",
               "rtsp://192.168.144.201:8554/payload", "eth0", 0),
    rtspPreset("Gremsy Thermal/Visible stream (Vio Firmware 1.4.0 and earlier)", "gremsy_logo.png",
               "rtsp://192.168.144.201:8554/vio", "eth0", 0),
    rtspPreset("Astro with Freefly camera", "astro_logo.png", "", "eth0", 1),
    svPreset("WiFi Hotspot running VI Vedovi app", "aurex.png", ipv4(0, 0, 0, 0, 32423), 1),
    svPreset("RQ Blue Controller/Herelink relaying via Hotspot", "contrast.png", ipv4(192, 168, 43, 1, 32423), 0),
    svPreset("Pilot Pro with Herelink radio relaying via Ethernet", "aurex.png", ipv4(192, 168, 144, 11, 32423), 0),
    rtspPreset("Gremsy USB-C", "gremsy_logo.png", "rtsp://192.168.55.1:8554/payload", "", 0),
    rtspPreset("Gremsy USB-C (Vio Firmware 1.4.0 and earlier)", "gremsy_logo.png", "rtsp://192.168.55.1:8554/vio",
               "", 0),
};
