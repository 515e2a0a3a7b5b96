// The file picker against a stand-in desktop portal on a private session bus:
// the request carries the portal's answer into an ordinary read.
#include <signal.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Platform/FileService.h"
#include "PlatformTestSupport.h"

// The answer is set before the bus thread starts and only read there; the atomic members are what
// both threads use while it runs. `uri` is sent only when `response` is 0.
struct StandInPortal {
  u32 response;       // 0 chosen, 1 cancelled
  std::string uri;    // what it answers with
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::atomic<int> calls{0};
};

// Answers in the portal's two steps: the method call returns at once with the path of a request
// object, and the choice follows as a Response signal sent from that path.
static int openFile(sd_bus_message* call, void* userData, sd_bus_error*) {
  StandInPortal* portal = (StandInPortal*)userData;
  const char* parent = nullptr;
  const char* title = nullptr;
  if (sd_bus_message_read(call, "ss", &parent, &title) < 0) return -EINVAL;
  std::string token;
  if (sd_bus_message_enter_container(call, 'a', "{sv}") < 0) return -EINVAL;
  // Each option has to be entered, read to its end and left again before the next can be entered,
  // so the values of options other than the token are skipped rather than ignored.
  while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(call, "s", &key);
    if (key && strcmp(key, "handle_token") == 0) {
      const char* value = nullptr;
      sd_bus_message_read(call, "v", "s", &value);
      if (value) token = value;
    } else {
      sd_bus_message_skip(call, "v");
    }
    sd_bus_message_exit_container(call);
  }
  // The request path contains the caller's unique bus name without its colon and with dots as
  // underscores: ":1.42" becomes "1_42". The caller can work out the same path from its own name
  // and token.
  std::string sender = sd_bus_message_get_sender(call) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  sd_bus* bus = sd_bus_message_get_bus(call);
  // The reply goes out before the signal on the same connection, so the caller receives them in
  // that order.
  int r = sd_bus_reply_method_return(call, "o", path.c_str());
  if (r < 0) return r;
  portal->calls++;
  sd_bus_message* signal = nullptr;
  sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
  sd_bus_message_append(signal, "u", portal->response);
  sd_bus_message_open_container(signal, 'a', "{sv}");
  if (portal->response == 0) {
    sd_bus_message_open_container(signal, 'e', "sv");
    sd_bus_message_append(signal, "s", "uris");
    sd_bus_message_open_container(signal, 'v', "as");
    // The 1 is the number of strings that follow for the array.
    sd_bus_message_append(signal, "as", 1, portal->uri.c_str());
    sd_bus_message_close_container(signal);
    sd_bus_message_close_container(signal);
  }
  sd_bus_message_close_container(signal);
  sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  return 1;
}

// sd-bus keeps a pointer to this table instead of copying it, so it has to outlive the connection;
// static storage sees to that.
static const sd_bus_vtable fileChooserTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", openFile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Opens the session bus through the environment variable the fixture has set, so the bus must be
// up and the variable in place before this thread starts.
static void runPortal(StandInPortal* portal) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  sd_bus_slot* slot = nullptr;
  sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                           fileChooserTable, portal);
  if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) return;
  portal->ready = true;
  while (!portal->stop) {
    int r = sd_bus_process(bus, nullptr);
    if (r > 0) continue;
    sd_bus_wait(bus, 20000);
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
}

// Adds a private session bus to the file service fixture. The daemon is stopped before the base
// fixture is torn down, while the folder that holds its socket is still there.
struct FilePickerTest : FileServiceFixture {
  pid_t daemon = -1;
  void SetUp() override {
    FileServiceFixture::SetUp();
    std::string address = "unix:path=" + temporaryHome.home + "/bus";
    daemon = fork();
    if (daemon == 0) {
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             ("--address=" + address).c_str(), (char*)nullptr);
      _exit(127);
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    for (int i = 0; i < 400 && !fileExists(temporaryHome.home + "/bus"); ++i) usleep(5000);
  }
  void TearDown() override {
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
    FileServiceFixture::TearDown();
  }
  // The portal answers on its own thread because the pass below waits for the choice on the test's
  // thread. Once the pass returns the request is settled, and the portal can be stopped and
  // joined.
  u32 pickWith(StandInPortal* portal, FileRequest** request) {
    std::thread thread(runPortal, portal);
    for (int i = 0; i < 400 && !portal->ready; ++i) usleep(5000);
    *request = requestFilePicker(makeString(""), 1000, 2, documentsTable());
    runPass();
    portal->stop = true;
    thread.join();
    return fileRequestStatus(*request);
  }
};

TEST_F(FilePickerTest, PickedFileIsReadFromOutsideTheAppFolder) {
  ASSERT_TRUE(fileExists(temporaryHome.home + "/bus")) << "dbus-daemon did not start";
  std::string picked = temporaryHome.home + "/Downloads/flight plan.kml";
  writeWholeFile(picked, "<kml/>");
  StandInPortal portal;
  portal.response = 0;
  portal.uri = "file://" + temporaryHome.home + "/Downloads/flight%20plan.kml";
  FileRequest* r = nullptr;
  ASSERT_EQ(pickWith(&portal, &r), 2u) << cString(r->message);
  EXPECT_EQ(portal.calls.load(), 1);
  // The `%20` of the URI has become a space, so the path names the real file.
  EXPECT_EQ(std::string(cString(r->path)), picked);
  EXPECT_STREQ(cString(r->baseName), "flight plan.kml");
  EXPECT_EQ(r->command, (u32)FileCommandRead);
  EXPECT_EQ(r->pickedFlag, 1u);
  ASSERT_EQ(r->bytesRead, 6u);
  // The two reserved bytes lie before the contents and are not part of `bytesRead`, which counts
  // the six bytes of the file alone.
  EXPECT_EQ(memcmp(r->data + 2, "<kml/>", 6), 0);
  releaseFileRequest(r, documentsTable());
}

TEST_F(FilePickerTest, CancelledAndUnusableAnswers) {
  ASSERT_TRUE(fileExists(temporaryHome.home + "/bus")) << "dbus-daemon did not start";
  StandInPortal cancelled;
  cancelled.response = 1;
  FileRequest* r = nullptr;
  EXPECT_EQ(pickWith(&cancelled, &r), 20u);
  EXPECT_EQ(r->data, nullptr);
  releaseFileRequest(r, documentsTable());

  StandInPortal remote;
  remote.response = 0;
  remote.uri = "https://example.org/plan.kml";
  EXPECT_EQ(pickWith(&remote, &r), 21u);
  releaseFileRequest(r, documentsTable());
}
