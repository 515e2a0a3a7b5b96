// The Gremsy Vio and Lynx panels in the running program: the interval floor
// and the definition version notices, whose addresses reach a stand-in link
// opener on PATH that records what it is asked to open.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Cameras/CameraDefinition.h"
#include "Cameras/H264StreamPeers.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/ColumnBench.h"
#include "Screens/StandInOpener.h"

namespace {

struct GremsyBench : ColumnBench {
  std::vector<u8> buffer = std::vector<u8>(VioDefinitionBufferSize);
};

}  // namespace

TEST(GremsyPanels, IntervalsKeepTheirOneSecondFloorAndVersionNoticesOpenTheirPages) {
  StandInOpener opener;
  GremsyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  Preferences* p = &b.app->preferences;
  p->photoIntervalS0ForSingle = 0;
  p->makerWebServer = makeString("downloads.example.org");

  // The Lynx reporting an older definition: the row with both versions,
  // and a tap on it opens nothing.
  drone->gremsyLynx.definitionVersion = 2;
  b.fly()->openPanel = FlyPanelGremsyLynx;
  b.frames(3);
  // The row's title is cut at the panel's edge; its versions are the rules' test.
  EXPECT_TRUE(b.drew("This camera has an older interface (v2)")) << b.glyphText;
  EXPECT_TRUE(b.drew("Update your camera's software"));
  b.screenshot("GremsyLynxPanel1920.png");

  auto expanded = [&] { return b.drew("Enter 0 for single photos."); };
  struct Typed {
    const char* text;
    f64 stored;
    const char* status;
  };
  const Typed typed[] = {{"0.3", 1, "Interval 1 s"}, {"-5", 0, "Single"}, {"2.125", 2.125, "Interval 2.125 s"},
                         {"inf", 0, "Single"}};
  for (const Typed& t : typed) {
    bool tapped = b.tapText("Photo Interval", expanded);
    ASSERT_TRUE(tapped) << t.text << b.glyphText;
    b.type(t.text);
    EXPECT_EQ(p->photoIntervalS0ForSingle, t.stored) << t.text;
    b.frames(2);
    EXPECT_TRUE(b.drew(t.status)) << t.text;
    if (expanded()) {
      ASSERT_TRUE(b.tapText("Photo Interval", [&] { return !expanded(); }));
    }
  }
  // A setting under a second from elsewhere is raised before it is used.
  p->photoIntervalS0ForSingle = 0.3;
  b.frame();
  EXPECT_EQ(p->photoIntervalS0ForSingle, 1);

  ASSERT_TRUE(b.tapText("This camera has an older interface", [&] { return true; }));
  b.frames(3);

  // The Vio: older opens Gremsy's releases; newer, by what the update check found.
  drone->gremsyVio.fileVersion = 12;
  b.fly()->openPanel = FlyPanelGremsyVio;
  struct Notice {
    u16 reported;
    const char* latest;
    const char* row;
    const char* status;
    const char* opens;  // null: a label row
  };
  const Notice notices[] = {
      {11, "", "This camera has an older interface (v11) than what this app supports (v12)",
       "Update your camera's firmware", "https://github.com/Gremsy/Vio-Software/releases"},
      {13, "", "This camera has a newer interface (v13) than what this app supports (v12)",
       "Check for a new version of VI Vedovi", nullptr},
      {13, "3.9.0", "This camera has a newer interface (v13) than what this app supports (v12)",
       "The latest version of VI Vedovi may support this", "https://downloads.example.org/downloads/svflight/latest/"},
      {13, "3.8.1", "This camera has a newer interface (v13) than what this app supports (v12)",
       "Please contact VI Vedovi support", nullptr},
  };
  for (const Notice& n : notices) {
    drone->gremsyVio.definitionVersion = n.reported;
    b.app->updateCheck.latestVersion = makeString(n.latest);
    b.frames(3);
    // What the panel's width shows of the title: up to the camera's version.
    std::string shown(n.row);
    shown = shown.substr(0, shown.find(')') + 1);
    ASSERT_TRUE(b.drew(shown)) << n.row << " " << b.glyphText;
    EXPECT_TRUE(b.drew(n.status)) << n.status;
    if (n.opens) {
      ASSERT_TRUE(b.tapText(shown, [&] { return true; }));
      EXPECT_TRUE(opener.waitForLine(n.opens)) << opener.opened();
    }
  }
  // With the camera's settings rows above the notice.
  ASSERT_NE(loadCameraDefinition(DefinitionVioG1V12, 12, b.buffer.data(), (i64)b.buffer.size(),
                                 &drone->cameraDefinitions[0]),
            0u);
  b.frames(3);
  b.screenshot("GremsyVioPanel1920.png");
  drone->gremsyVio.definitionVersion = 12;
  b.frames(2);
  EXPECT_FALSE(b.drew("interface (v"));
  // Only the two pages were ever asked for; the Lynx's row opened nothing.
  EXPECT_EQ(opener.opened(),
            "https://github.com/Gremsy/Vio-Software/releases\n"
            "https://downloads.example.org/downloads/svflight/latest/\n");
}
