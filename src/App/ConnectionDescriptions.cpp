// The one-line description of a drone or video connection record, shown
// under a preset's name and on the drone setup screen.
#include "Foundation/Formatter.h"
#include "Network/Address.h"
#include "App/ConnectionPresets.h"
#include "Platform/StateBlock.h"

// A record read from a hand-edited file may claim more text than a String
// holds; never read past it.
static String boundedText(const String& s) {
  String t = s;
  if (t.length > StringCapacity) t.length = StringCapacity;
  // A cut length has no terminator at its new end, so one is written here. At full length it lands
  // at index StringCapacity, which the text array must have room for.
  t.text[t.length] = 0;
  return t;
}

// Starts with a comma, so the caller must already have put the connection part into out.
static void appendInterface(String* out, const String& networkInterface) {
  appendCString(out, ", run on ");
  if (networkInterface.length == 0) appendCString(out, "any network interface");
  else appendString(out, boundedText(networkInterface));
}

// The early returns go in order: no connection, then an unknown kind as an empty string, then a
// drone address without a family. That last one returns before the gateway flag, interface or
// local port is looked at, so none of them shows.
String describeMavlinkConnection(const MavlinkConnectionSettings& s, const AddressRecord& gateway) {
  String out = emptyString();
  if (s.kind == MavlinkConnectionNone) return makeString("Disables drone communication");
  if (s.kind != MavlinkConnectionIp) return out;
  if (s.droneAddress.family == AddressFamilyNone) return makeString("Autodetect IP");
  // Carries its own leading space, so an unknown gateway leaves no gap before the comma that
  // follows.
  String gatewayPart = emptyString();
  if (gateway.family != AddressFamilyNone) formatStr(&gatewayPart, " (@)", stringFromIpAddress(gateway));
  String part;
  if (!s.droneAddressIsWifiGateway && s.droneAddress.port != 0) {
    formatStr(&part, "Connect to @", stringFromSocketAddress(s.droneAddress));
  } else if (!s.droneAddressIsWifiGateway) {
    formatStr(&part, "Receive from @, autodetect port", stringFromIpAddress(s.droneAddress));
  } else if (s.droneAddress.port != 0) {
    formatStrInt(&part, "Connect to current WiFi Gateway@, port @", gatewayPart, s.droneAddress.port);
  } else {
    formatStr(&part, "Receive from current WiFi Gateway@, autodetect port", gatewayPart);
  }
  appendString(&out, part);
  appendInterface(&out, s.networkInterface);
  if (s.localPort == 0) {
    appendCString(&out, ", arbitrary port");
  } else {
    formatInt(&part, ", port @", s.localPort);
    appendString(&out, part);
  }
  return out;
}

String describeVideoStreamConnection(const VideoStreamConnectionSettings& s, const AddressRecord& gateway) {
  String out = emptyString();
  switch (s.protocol) {
    case VideoStreamNone:
      return makeString("No video stream");
    case VideoStreamRtsp:
      // Autodetection wins over a stored URL, which is then not shown.
      if (s.autodetectRtspUrl) appendCString(&out, "Use first URL detected via MAVLink");
      else appendString(&out, boundedText(s.rtspUrl));
      // RTSP names the interface only when one is set; the other video protocol below also spells
      // out "any network interface".
      if (s.networkInterface.length != 0) appendInterface(&out, s.networkInterface);
      return out;
    case VideoStreamSv: {
      String part;
      if (!s.serverAddressIsWifiGateway) {
        formatStr(&part, "Connect to @", stringFromSocketAddress(s.serverAddress));
      } else {
        part = makeString("Connect to current WiFi gateway");
        String known;
        // The gateway only decides whether an address is shown; the text itself comes from the
        // record's serverAddress, with its port.
        if (gateway.family != AddressFamilyNone) {
          formatStr(&known, " (@)", stringFromSocketAddress(s.serverAddress));
          appendString(&part, known);
        }
      }
      appendString(&out, part);
      appendInterface(&out, s.networkInterface);
      appendCString(&out, ", arbitrary port");
      return out;
    }
    default:
      return out;
  }
}

String describeMavlinkConnection(const MavlinkConnectionSettings& settings, const Platform* platform) {
  return describeMavlinkConnection(settings, readWifiGateway(&platform->wifiGateway));
}

String describeVideoStreamConnection(const VideoStreamConnectionSettings& settings, const Platform* platform) {
  return describeVideoStreamConnection(settings, readWifiGateway(&platform->wifiGateway));
}
