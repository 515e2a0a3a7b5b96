// Paired Bluetooth devices from BlueZ over the system D-Bus, and the RFCOMM
// channel of a device's service from the device's service discovery.
#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <errno.h>
#include <systemd/sd-bus.h>

#include <cstring>

#include "Foundation/TextParsing.h"
#include "OsLayer/Linux/ServiceDiscovery.h"
#include "OsLayer/OsLayer.h"

// Declared at global scope on purpose: inside the unnamed namespace below it would name a
// different function with internal linkage.
i32 socketErrorFromErrno(int error);

namespace {

// "AA:BB:CC:DD:EE:FF", most significant byte first.
bool parseDeviceAddress(const char* text, u8 out[6]) {
  // The exact length keeps every index below in range: the last pair reads text[15] and text[16].
  // No colon is looked for after it.
  if (strlen(text) != 17) return false;
  for (i32 i = 0; i < 6; i += 1) {
    // Each byte takes three characters, so for i = 1 the digits are text[3] and text[4] and the
    // colon is text[5].
    i32 high = hexDigitValue((u8)text[i * 3]), low = hexDigitValue((u8)text[i * 3 + 1]);
    if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return false;
    out[i] = (u8)(high * 16 + low);
  }
  return true;
}

// "00001101-0000-1000-8000-00805f9b34fb" into its 16 bytes in text order.
bool parseUuid(const char* text, u8 out[16]) {
  if (strlen(text) != 36) return false;
  i32 byte = 0;
  // No fixed step: a dash advances by one and a digit pair by two. The groups of 8, 4, 4, 4 and 12
  // digits are all even, so i lands exactly on 8, 13, 18 and 23, and a pair never straddles a
  // dash.
  for (i32 i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      i += 1;
      continue;
    }
    i32 high = hexDigitValue((u8)text[i]), low = hexDigitValue((u8)text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[byte++] = (u8)(high * 16 + low);
    i += 2;
  }
  // 36 characters less 4 dashes leave 32 digits, which is 16 bytes.
  return byte == 16;
}

// One device as its properties are gathered. They may come in any order, so the flags are judged
// only after the whole dictionary has been read.
struct DeviceProperties {
  OsBluetoothDevice device;
  bool paired;
  // Stays false when the address is missing or malformed; the caller then drops the device.
  bool hasAddress;
  // Set by "Name" alone, not by "Alias".
  bool hasName;
};

// Reads one a{sv} of org.bluez.Device1.
bool readDeviceProperties(sd_bus_message* m, DeviceProperties* out) {
  // The message must stand at the start of the dictionary. On success it is left just behind it,
  // ready for the caller's next read.
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return false;
    const char* text = nullptr;
    if (strcmp(key, "Paired") == 0) {
      // sd-bus stores a D-Bus boolean as a whole int, so it can't be read straight into a bool.
      i32 value = 0;
      if (sd_bus_message_read(m, "v", "b", &value) < 0) return false;
      out->paired = value != 0;
    } else if (strcmp(key, "Address") == 0) {
      if (sd_bus_message_read(m, "v", "s", &text) < 0) return false;
      out->hasAddress = parseDeviceAddress(text, out->device.address);
    } else if (strcmp(key, "Name") == 0 || (strcmp(key, "Alias") == 0 && !out->hasName)) {
      if (sd_bus_message_read(m, "v", "s", &text) < 0) return false;
      // Cut at a character boundary so the name stays valid UTF-8.
      size_t length = strlen(text);
      // Leaves one byte for the terminator.
      if (length > sizeof out->device.name - 1) length = sizeof out->device.name - 1;
      while (length > 0 && length < strlen(text) && ((u8)text[length] & 0xC0) == 0x80) length -= 1;
      memcpy(out->device.name, text, length);
      out->device.name[length] = 0;
      out->hasName = strcmp(key, "Name") == 0;
    } else if (strcmp(key, "UUIDs") == 0) {
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "as") < 0) return false;
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") < 0) return false;
      while (sd_bus_message_read(m, "s", &text) > 0) {
        // A UUID that fails to parse doesn't raise the count, so the next one reuses its slot.
        // Past 32 the strings are still read, because the array can be left only at its end.
        if (out->device.serviceCount < 32 && parseUuid(text, out->device.services[out->device.serviceCount])) {
          out->device.serviceCount += 1;
        }
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
    } else {
      // An unwanted value must still be consumed, or the dictionary entry could not be closed.
      if (sd_bus_message_skip(m, "v") < 0) return false;
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return true;
}

}  // namespace

u32 osListPairedBluetoothDevices(OsBluetoothDevice* devices, i32 capacity, i32* count) {
  *count = 0;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return OsBluetoothUnavailable;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  i32 result = sd_bus_call_method(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                  &error, &reply, "");
  u32 status = OsBluetoothOk;
  if (result < 0) {
    // No BlueZ on the bus means no Bluetooth here, not a failing query.
    bool absent = sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                  sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    status = absent ? OsBluetoothUnavailable : OsBluetoothQueryFailed;
  } else if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") < 0) {
    status = OsBluetoothQueryFailed;
  } else {
    while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}") > 0) {
      const char* path = nullptr;
      if (sd_bus_message_read(reply, "o", &path) < 0) break;
      if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sa{sv}}") < 0) break;
      while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}") > 0) {
        const char* interface = nullptr;
        if (sd_bus_message_read(reply, "s", &interface) < 0) break;
        if (strcmp(interface, "org.bluez.Device1") == 0) {
          // Zeroed for each device: a missing "Paired" then counts as not paired, and the service
          // count starts at 0.
          DeviceProperties properties = {};
          if (readDeviceProperties(reply, &properties) && properties.paired && properties.hasAddress &&
              *count < capacity) {
            devices[(*count)++] = properties.device;
          }
        } else {
          sd_bus_message_skip(reply, "a{sv}");
        }
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
      sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
  }
  // Reached with or without a reply; unref accepts null. Strings read from the reply point into
  // it, so all that is kept was copied out before this.
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return status;
}

i32 osLookupRfcommChannel(const u8 device[6], const u8 serviceClass[16], u8* channel) {
  *channel = 0;
  // A zeroed local address is BDADDR_ANY, which leaves the choice of adapter to the system.
  bdaddr_t local = {}, target = {};
  for (i32 i = 0; i < 6; i += 1) target.b[i] = device[5 - i];  // BlueZ keeps them least significant first
  // Cleared so that an older error isn't reported for this call; if the library sets none,
  // EHOSTUNREACH stands in.
  errno = 0;
  sdp_session_t* session = sdp_connect(&local, &target, SDP_RETRY_IF_BUSY);
  if (!session) return socketErrorFromErrno(errno ? errno : EHOSTUNREACH);
  enum { ListCapacity = 16384, RequestCapacity = 64 };
  // One allocation serves both buffers: the raw response in front, the joined attribute lists
  // behind it.
  u8* response = (u8*)osAllocatePages(SDP_RSP_BUFFER_SIZE + ListCapacity);
  if (!response) {
    sdp_close(session);
    return socketErrorFromErrno(ENOMEM);
  }
  u8* lists = response + SDP_RSP_BUFFER_SIZE;
  i32 listLength = 0;
  u8 continuation[SdpContinuationCapacity];
  u8 continuationLength = 0;
  // The answer unless a channel is found or a request fails, so it also covers a response that
  // can't be read and a list still unfinished after 64 pieces.
  i32 result = OsSocketServiceNotFound;
  // A server answers a long list in pieces; each piece's state asks for the next.
  for (i32 piece = 0; piece < 64; piece += 1) {
    u8 request[RequestCapacity];
    // Each request gets its own transaction number, which is also given to the reader of its
    // response.
    u16 transaction = sdp_gen_tid(session);
    i32 requestLength =
        writeSdpChannelRequest(request, RequestCapacity, transaction, serviceClass, continuation, continuationLength);
    u32 responseLength = 0;
    errno = 0;
    if (sdp_send_req_w4_rsp(session, request, response, (u32)requestLength, &responseLength) < 0) {
      result = socketErrorFromErrno(errno ? errno : EPROTO);
      break;
    }
    SdpResponseStatus status = readSdpChannelResponse(response, (i32)responseLength, transaction, lists, ListCapacity,
                                                      &listLength, continuation, &continuationLength);
    // The list length and the continuation state live outside the loop, so the next request
    // resumes where this piece ended.
    if (status == SdpResponseContinues) continue;
    if (status == SdpResponseComplete) {
      i32 found = findRfcommChannel(lists, listLength);
      if (found > 0) {
        *channel = (u8)found;
        result = OsSocketOk;
      }
    }
    break;
  }
  // This frees the lists too, as they lie in the same allocation.
  osFreePages(response);
  sdp_close(session);
  return result;
}
