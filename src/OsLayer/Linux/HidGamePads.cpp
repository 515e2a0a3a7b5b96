// The game pads that the window procedure knows by their HID reports, read
// through SDL's hidapi wherever the user may open them (hidraw). Every input
// report becomes one event whose bytes begin with the report id, 0 for a
// device without numbered reports, as the window procedure reads them.
#include "OsLayer/Linux/HidGamePads.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_hidapi.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

enum {
  WantedCapacity = 8,
  PadCapacity = 4,
  ReportBufferCount = 64,
  ReportBufferSize = 1025,  // one more than the largest report taken
  ReportsPerPadPerPoll = 16,
  EnumerationPeriodMicroseconds = 3000000,
};

struct OpenPad {
  SDL_hid_device* device;
  OsHidDeviceId id;
  u32 addReportId;
  char path[256];
};

struct HidPadState {
  OsHidDeviceId wanted[WantedCapacity];
  i32 wantedCount;
  OpenPad pads[PadCapacity];
  i32 padCount;
  u32 started;
  u32 changeCount;
  i64 lastEnumeration;
  u8 reports[ReportBufferCount][ReportBufferSize];
};
HidPadState hid;

// hidraw's descriptor is in sysfs beside the device: /dev/hidrawN ->
// /sys/class/hidraw/hidrawN/device/report_descriptor.
bool readsWithReportIds(const char* path) {
  const char* prefix = "/dev/";
  if (strncmp(path, prefix, strlen(prefix)) != 0 || strchr(path + strlen(prefix), '/')) return true;
  char file[320];
  SDL_snprintf(file, sizeof file, "/sys/class/hidraw/%s/device/report_descriptor", path + strlen(prefix));
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  u8 descriptor[4096];
  ssize_t length = read(fd, descriptor, sizeof descriptor);
  close(fd);
  return length <= 0 || hidDescriptorHasReportIds(descriptor, (i32)length);
}

bool isOpen(const char* path) {
  for (i32 i = 0; i < hid.padCount; i += 1) {
    if (strcmp(hid.pads[i].path, path) == 0) return true;
  }
  return false;
}

const OsHidDeviceId* wantedFor(const SDL_hid_device_info* info) {
  for (i32 i = 0; i < hid.wantedCount; i += 1) {
    const OsHidDeviceId& w = hid.wanted[i];
    if (w.vendor != info->vendor_id || w.product != info->product_id) continue;
    // Backends that cannot tell the usage answer 0; the ids decide then.
    if (info->usage_page && (info->usage_page != w.usagePage || info->usage != w.usage)) continue;
    return &w;
  }
  return nullptr;
}

void openNewPads() {
  SDL_hid_device_info* list = SDL_hid_enumerate(0, 0);
  for (SDL_hid_device_info* info = list; info && hid.padCount < PadCapacity; info = info->next) {
    const OsHidDeviceId* wanted = wantedFor(info);
    if (!wanted || !info->path || strlen(info->path) >= sizeof hid.pads[0].path || isOpen(info->path)) continue;
    SDL_hid_device* device = SDL_hid_open_path(info->path, 0);
    if (!device) continue;  // not readable by this user
    SDL_hid_set_nonblocking(device, 1);
    OpenPad* pad = &hid.pads[hid.padCount++];
    pad->device = device;
    pad->id = *wanted;
    strcpy(pad->path, info->path);
    pad->addReportId = !readsWithReportIds(info->path);
  }
  SDL_hid_free_enumeration(list);
}

void closePad(i32 index) {
  SDL_hid_close(hid.pads[index].device);
  hid.pads[index] = hid.pads[hid.padCount - 1];
  hid.padCount -= 1;
}

}  // namespace

bool hidDescriptorHasReportIds(const u8* descriptor, i32 length) {
  for (i32 at = 0; at < length;) {
    u8 prefix = descriptor[at];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (at + 1 >= length) return false;
      at += 3 + descriptor[at + 1];
      continue;
    }
    i32 size = prefix & 3;
    if (size == 3) size = 4;
    if ((prefix & 0xFC) == 0x84) return true;  // Report ID, a global item
    at += 1 + size;
  }
  return false;
}

void osRegisterHidDevices(const OsHidDeviceId* devices, i32 count) {
  hid.wantedCount = 0;
  for (i32 i = 0; i < count && i < WantedCapacity; i += 1) hid.wanted[hid.wantedCount++] = devices[i];
  if (!hid.started && SDL_hid_init() == 0) hid.started = 1;
  hid.lastEnumeration = 0;
  hid.changeCount = 0;
}

// hidapi itself stays up for the process: taking it down unloads the udev
// library it opened, with what it still holds.
void closeHidGamePads() {
  while (hid.padCount > 0) closePad(hid.padCount - 1);
  hid.wantedCount = 0;
}

bool isHidGamePadOpen(u16 vendor, u16 product) {
  for (i32 i = 0; i < hid.padCount; i += 1) {
    if (hid.pads[i].id.vendor == vendor && hid.pads[i].id.product == product) return true;
  }
  return false;
}

bool hidGamePadsOpen() { return hid.padCount > 0; }

i32 pollHidGamePadEvents(OsInputEvent* events, i32 count, i32 capacity) {
  if (!hid.started || hid.wantedCount == 0) return count;
  // Look for new pads when udev saw a change, and every few seconds for
  // those whose permissions have changed since.
  i64 now = osMonotonicMicroseconds();
  u32 changes = SDL_hid_device_change_count();
  if (hid.lastEnumeration == 0 || changes != hid.changeCount ||
      now - hid.lastEnumeration > EnumerationPeriodMicroseconds) {
    hid.changeCount = changes;
    hid.lastEnumeration = now;
    openNewPads();
  }
  i32 buffer = 0;
  for (i32 p = 0; p < hid.padCount; p += 1) {
    OpenPad* pad = &hid.pads[p];
    for (i32 n = 0; n < ReportsPerPadPerPoll && count < capacity && buffer < ReportBufferCount; n += 1) {
      u8* report = hid.reports[buffer];
      report[0] = 0;
      u32 skip = pad->addReportId;
      int length = SDL_hid_read_timeout(pad->device, report + skip, ReportBufferSize - skip, 0);
      if (length < 0) {  // unplugged
        closePad(p);
        p -= 1;
        break;
      }
      if (length == 0) break;
      OsInputEvent e = {};
      e.kind = OsEventHidReport;
      e.report = report;
      e.reportLength = (u32)length + skip;
      e.device = pad->id;
      events[count++] = e;
      buffer += 1;
    }
  }
  return count;
}
