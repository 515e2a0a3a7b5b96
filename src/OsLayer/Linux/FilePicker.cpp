#include <stdio.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "Foundation/String.h"
#include "Foundation/TextParsing.h"
#include "OsLayer/OsLayer.h"

// The file chooser of the XDG desktop portal: OpenFile returns a request
// object at once, and the user's answer arrives later as that object's
// Response signal carrying the chosen URIs.

struct PickerWait {
  bool answered;
  u32 response;
  String uri;
};

// file:///a%20b -> /a b; false for anything but a local file URI.
static bool pathFromFileUri(const char* uri, String* path) {
  const char* prefix = "file://";
  if (strncmp(uri, prefix, strlen(prefix)) != 0) return false;
  const char* p = uri + strlen(prefix);
  if (*p != '/') return false;
  u8 bytes[1024];
  i64 length = (i64)strlen(p);
  if (length > (i64)sizeof bytes) return false;
  memcpy(bytes, p, (size_t)length);
  length = decodePercentEscapes(bytes, length);
  if (length > StringCapacity || memchr(bytes, 0, (size_t)length)) return false;
  *path = stringFromBytes(bytes, length);
  return true;
}

static int onResponse(sd_bus_message* message, void* userData, sd_bus_error*) {
  PickerWait* wait = (PickerWait*)userData;
  wait->answered = true;
  u32 response = 2;
  if (sd_bus_message_read(message, "u", &response) < 0) return 0;
  wait->response = response;
  if (response != 0) return 0;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(message, "s", &key) < 0) return 0;
    if (key && strcmp(key, "uris") == 0) {
      if (sd_bus_message_enter_container(message, 'v', "as") < 0) return 0;
      if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
      const char* uri = nullptr;
      if (sd_bus_message_read(message, "s", &uri) > 0 && uri) wait->uri = stringFromCString(uri);
      return 0;
    }
    if (sd_bus_message_skip(message, "v") < 0) return 0;
    if (sd_bus_message_exit_container(message) < 0) return 0;
  }
  return 0;
}

OsFilePickerResult osPickFile(String* path) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return OsFilePickerUnavailable;
  OsFilePickerResult result = OsFilePickerUnavailable;
  PickerWait wait = {};
  sd_bus_slot* match = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const char* unique = nullptr;
  char token[64];
  char requestPath[256];
  static u32 requestCounter;
  snprintf(token, sizeof token, "sorvane%d_%u", (int)getpid(), ++requestCounter);
  if (sd_bus_get_unique_name(bus, &unique) >= 0 && unique[0] == ':') {
    // The portal names the request object after our bus name (":1.42" ->
    // "1_42") and the token, so the answer can be awaited before asking.
    char sender[128];
    size_t n = 0;
    for (const char* c = unique + 1; *c && n + 1 < sizeof sender; ++c) sender[n++] = *c == '.' ? '_' : *c;
    sender[n] = 0;
    snprintf(requestPath, sizeof requestPath, "/org/freedesktop/portal/desktop/request/%s/%s", sender, token);
    if (sd_bus_match_signal(bus, &match, "org.freedesktop.portal.Desktop", requestPath,
                            "org.freedesktop.portal.Request", "Response", onResponse, &wait) >= 0 &&
        sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.FileChooser", "OpenFile", &error, &reply, "ssa{sv}", "", "Open",
                           1, "handle_token", "s", token) >= 0) {
      // The chooser may stay open as long as the user likes; give up after
      // an hour so the file thread cannot be lost for good.
      for (int seconds = 0; !wait.answered && seconds < 3600;) {
        int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) break;
        if (processed > 0) continue;
        if (sd_bus_wait(bus, 1000000) < 0) break;
        ++seconds;
      }
      if (!wait.answered) result = OsFilePickerNoResult;
      else if (wait.response == 1) result = OsFilePickerCancelled;
      else if (wait.response != 0) result = OsFilePickerCancelled;
      else if (pathFromFileUri(cString(wait.uri), path)) result = OsFilePicked;
      else result = OsFilePickerNoResult;
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_slot_unref(match);
  sd_bus_flush_close_unref(bus);
  return result;
}
