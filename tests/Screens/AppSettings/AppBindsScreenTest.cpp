// The App Binds Screen in whole frames: which rows each mode shows, the
// picker's families by controller kind, Invert, numbers, and a binding made
// on SDL's virtual game pad that then acts on the Fly Screen.
#include <gtest/gtest.h>

#include "App/ControllerBindings.h"
#include "Screens/AppSettings/AppSettingsBench.h"
#include "Screens/FlyScreen/FlyScreen.h"

namespace {

// The full set of action titles, which RowsOfEachMode expects to be absent in view mode while
// nothing is bound and present in customize mode. The size is fixed at 21, so a title removed
// without changing it would leave a null pointer that the loops still pass on.
const char* const BindingRowLabels[21] = {
    "Pitch gimbal", "Yaw gimbal", "Zoom camera", "Toggle pitch gimbal to control yaw instead, hold to recenter",
    "Toggle pitch gimbal to control zoom instead, hold to recenter", "Recenter gimbal",
    "Go to secondary gimbal position", "Switch video feed, hold to record", "Start interval photo / Shoot single photo",
    "Stop interval photo", "Start recording video", "Stop recording video", "Maximize/minimize map",
    "Focus map on drone", "Increase exposure compensation", "Decrease exposure compensation", "Increase aperture",
    "Decrease aperture", "Mark rangefinder", "Drop one payload", "Offboard Flightmode"};

TEST(AppBindsScreen, RowsOfEachMode) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  AppBindings& bound = b.app->preferences.bindings;
  // bound refers to the live preferences that the screen reads, so this assignment clears whatever
  // bindings the program started with.
  bound = AppBindings{};
  b.show({ViewAppBindsScreen});
  for (const char* label : BindingRowLabels) EXPECT_FALSE(b.drew(label)) << label;
  b.screenshot("AppBindsViewEmpty.png");
  // "Unbound (inverted)" counts as unbound in view mode.
  bound.yawGimbal = ControllerInputPlainCount;
  // RC channels count from 39 with a zero-based index, so channel 5 is 39 + 4 = 43.
  bound.pitchGimbal = 39 + 4;  // RC Channel 5
  b.show({ViewAppBindsScreen});
  EXPECT_TRUE(b.drew("Pitch gimbal"));
  EXPECT_TRUE(b.drew("RC Channel 5"));
  EXPECT_FALSE(b.drew("Yaw gimbal"));
  EXPECT_TRUE(b.drew("Pitch/yaw gimbal speed scalar"));
  // 500 has no input name, so the row must print the number itself. One frame is enough because
  // the row follows the live value.
  bound.pitchGimbal = 500;
  b.frame();
  EXPECT_TRUE(b.drew("Unknown value (500)"));

  bound = AppBindings{};
  b.show({CustomizeAppBindsScreen});
  // Customize mode lists unbound actions too, since this is where they get bound. reveal scrolls
  // to each title in turn.
  for (const char* label : BindingRowLabels) EXPECT_TRUE(b.reveal(label)) << label;
  for (const char* label : {"Pitch/yaw gimbal speed scalar", "Recenter position pitch", "Secondary position pitch",
                            "Secondary position yaw"}) {
    // These number rows depend on a binding, and every binding is still empty here.
    EXPECT_FALSE(b.drew(label)) << label;
  }
  // The angles come with the buttons they serve.
  bound.goToSecondaryGimbalPosition = 3;
  bound.secondaryPositionPitch = -50;
  b.show({ViewAppBindsScreen});
  EXPECT_TRUE(b.reveal("Secondary position pitch"));
  // The two escaped bytes are the degree sign in UTF-8. The space after them also ends the hex
  // escape, which would otherwise take in the "a" of "above".
  EXPECT_TRUE(b.drew("-50\xC2\xB0 above horizon"));
  EXPECT_TRUE(b.drew("Secondary position yaw"));
  EXPECT_FALSE(b.drew("Recenter position pitch"));
}

TEST(AppBindsScreen, PickerFamiliesInvertAndNumbers) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  AppBindings& bound = b.app->preferences.bindings;
  bound = AppBindings{};
  bound.sticksScalar = 1;
  bound.togglePitchYawOrRecenter = 39 + 4;  // RC Channel 5: shown, nothing selected
  // The kind is written straight into the input state, so no real controller is needed to choose
  // the picker's families.
  b.platform->input.gamePad.padKind = ControllerHerelink;
  b.show({CustomizeAppBindsScreen});
  // The condition waits for an option of the list, which shows that the tap has opened the row.
  ASSERT_TRUE(b.tapRow("Pitch gimbal", [&] { return b.drew("Herelink Wheel"); }));
  EXPECT_FALSE(b.drew("Pilot Pro"));
  EXPECT_FALSE(b.drew("Tomahawk"));
  EXPECT_TRUE(b.reveal("Gamepad Select"));
  EXPECT_FALSE(b.drew("RC Channel 1"));
  b.screenshot("AppBindsHerelinkPicker.png");
  EXPECT_EQ(b.unreadableTexts(), "");

  // The other handheld kinds list only their own family after "Unbound".
  struct FamilyCase {
    u32 kind;
    const char* first;
    const char* last;
  };
  // The first option proves that the list opened, and the last that it can be scrolled to its end.
  const FamilyCase families[] = {{ControllerPilotPro, "Pilot Pro Left Rocker", "Pilot Pro A4"},
                                 {ControllerTomahawk, "Tomahawk Y", "Tomahawk RT"}};
  for (const FamilyCase& f : families) {
    b.platform->input.gamePad.padKind = f.kind;
    b.show({CustomizeAppBindsScreen});
    ASSERT_TRUE(b.tapRow("Pitch gimbal", [&] { return b.drew(f.first); })) << f.first;
    EXPECT_TRUE(b.reveal(f.last)) << f.last;
    // Titles are matched by part of the text, so a family word rules out all its options. The RC
    // family is asked for as "RC Channel 1" because the toggle row still shows its own "RC Channel
    // 5".
    for (const char* other :
         {"Herelink", "Gamepad", "RC Channel 1", f.kind == ControllerPilotPro ? "Tomahawk" : "Pilot Pro"}) {
      EXPECT_FALSE(b.drew(other)) << f.first << " beside " << other;
    }
    b.screenshot(f.kind == ControllerPilotPro ? "AppBindsPilotProPicker.png" : "AppBindsTomahawkPicker.png");
  }

  // A plain button bound, then inverted and back.
  b.platform->input.gamePad.padKind = ControllerNone;
  bound.togglePitchYawOrRecenter = 3;  // Pilot Pro L1
  b.show({CustomizeAppBindsScreen});
  ASSERT_TRUE(b.tapRow("Toggle pitch gimbal to control yaw instead", [&] { return b.drew("Invert"); }));
  // The click is aimed at the place where the text was last drawn, so the opened row gets time to
  // come to rest first.
  b.frames(20);
  // Inverting adds 57 to a plain input, so 3 becomes 60, and a second click takes it back to 3.
  // The name drawn stays that of the plain input.
  ASSERT_TRUE(b.clickText("Invert", [&] { return bound.togglePitchYawOrRecenter == 60; }));
  b.frame();
  EXPECT_TRUE(b.drew("Pilot Pro L1"));
  b.screenshot("AppBindsInverted.png");
  ASSERT_TRUE(b.clickText("Invert", [&] { return bound.togglePitchYawOrRecenter == 3; }));
  // Choosing an option drops any inversion.
  ASSERT_TRUE(b.clickText("Invert", [&] { return bound.togglePitchYawOrRecenter == 60; }));
  ASSERT_TRUE(b.reveal("Pilot Pro R2"));
  // The result is the plain 6, not the inverted 6 + 57 = 63.
  ASSERT_TRUE(b.clickText("Pilot Pro R2", [&] { return bound.togglePitchYawOrRecenter == 6; }));

  // The scalar: shown once pitch is bound; letters give 1, an empty entry
  // keeps it.
  bound.pitchGimbal = 1;
  b.show({CustomizeAppBindsScreen});
  // -2 differs from the default of 1, so the entries below can tell a kept value from a reset one.
  ASSERT_TRUE(b.enter("Pitch/yaw gimbal speed scalar", "-2"));
  EXPECT_EQ(bound.sticksScalar, -2);
  ASSERT_TRUE(b.enter("Pitch/yaw gimbal speed scalar", ""));
  EXPECT_EQ(bound.sticksScalar, -2);
  ASSERT_TRUE(b.enter("Pitch/yaw gimbal speed scalar", "abc"));
  EXPECT_EQ(bound.sticksScalar, 1);
}

// Every action bound, so that view mode lists them all with their pictograms.
TEST(AppBindsScreen, PictogramsAtBothWindowSizes) {
  struct Size {
    i32 width, height;
  };
  for (Size size : {Size{800, 500}, Size{1920, 1080}}) {
    AppSettingsBench b;
    ASSERT_TRUE(b.openProgram(size.width, size.height)) << statusText(b.r);
    AppBindings& bound = b.app->preferences.bindings;
    // The order decides the numbers given below: pitch gets 1, yaw 2, and so on up to 21 for
    // Offboard. A new action must be added here, or it stays out of the view mode pictures.
    i32* fields[] = {&bound.pitchGimbal, &bound.yawGimbal, &bound.zoomCamera, &bound.recenterGimbal,
                     &bound.goToSecondaryGimbalPosition, &bound.togglePitchYawOrRecenter,
                     &bound.togglePitchZoomOrRecenter, &bound.shootPhotoOrStartIntervalPhoto, &bound.stopIntervalPhoto,
                     &bound.startRecordingVideo, &bound.stopRecordingVideo, &bound.minimizeMaximizeMap,
                     &bound.enableChaseMode, &bound.switchVideoFeedOrRecord, &bound.increaseExposureCompensation,
                     &bound.decreaseExposureCompensation, &bound.increaseAperture, &bound.decreaseAperture,
                     &bound.markRangefinder, &bound.dropOnePayload, &bound.setOffboardFlightmode};
    i32 input = 1;
    for (i32* field : fields) *field = input++;
    // The size in the file name keeps the second round from overwriting the first round's
    // pictures.
    std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    b.show({ViewAppBindsScreen});
    ASSERT_TRUE(b.reveal("Pitch gimbal"));
    b.screenshot(("AppBindsPictogramsTop" + name + ".png").c_str());
    EXPECT_EQ(b.unreadableTexts(), "") << name;
    ASSERT_TRUE(b.reveal("Start recording video"));
    b.screenshot(("AppBindsPictogramsMiddle" + name + ".png").c_str());
    ASSERT_TRUE(b.reveal("Offboard Flightmode"));
    b.screenshot(("AppBindsPictogramsBottom" + name + ".png").c_str());
    EXPECT_EQ(b.unreadableTexts(), "") << name;
    b.show({CustomizeAppBindsScreen});
    ASSERT_TRUE(b.reveal("Recenter gimbal"));
    b.screenshot(("AppBindsPictogramsCustomize" + name + ".png").c_str());
    EXPECT_EQ(b.unreadableTexts(), "") << name;
  }
}

// Any pixel of the colour in the rows around a height (read back from the
// bottom, as window points are).
bool colourNear(AppSettingsBench& b, f32 y, u8 r, u8 g, u8 bl) {
  std::vector<u8> pixels = b.pixels();
  // Covers 17 rows, from 8 below the height to 8 above it. Rows outside the window are skipped,
  // since they would index past the pixel buffer.
  for (i32 row = (i32)y - 8; row <= (i32)y + 8; ++row) {
    if (row < 0 || row >= b.height) continue;
    for (i32 x = b.width / 3; x < b.width; ++x) {
      // Pixels are four bytes each, row after row: at width 1280, row 2 and column 5 give (2 *
      // 1280 + 5) * 4 = 10260.
      const u8* p = &pixels[((size_t)row * (size_t)b.width + (size_t)x) * 4];
      // The match is exact, so blended edge pixels do not count. The fourth byte is ignored.
      if (p[0] == r && p[1] == g && p[2] == bl) return true;
    }
  }
  return false;
}

TEST(AppBindsScreen, VirtualPadBindingActsOnTheFlyScreen) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  AppBindings& bound = b.app->preferences.bindings;
  bound = AppBindings{};
  bound.sticksScalar = 1;
  // The virtual pad has all of SDL's standard axes and buttons and no hats. The result is a device
  // index, negative on failure.
  i32 device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_GameController* controller = SDL_GameControllerOpen(device);
  ASSERT_NE(controller, nullptr) << SDL_GetError();
  // This pointer belongs to the controller handle, so it is not closed separately and must not be
  // used after the controller is closed.
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  // The program has to notice the pad in its own frames before the picker can offer the game pad
  // family.
  ASSERT_TRUE(b.framesUntil([&] { return b.platform->input.gamePad.padKind == ControllerGamePad; }));

  b.show({CustomizeAppBindsScreen});
  ASSERT_TRUE(b.tapRow("Maximize/minimize map", [&] { return b.drew("Invert"); }));
  ASSERT_TRUE(b.reveal("Gamepad A"));
  b.frames(20);
  f32 y = b.where("Gamepad A").y;
  // Yellow must be absent before the press, or finding it afterwards would prove nothing.
  EXPECT_FALSE(colourNear(b, y, 255, 221, 0));
  EXPECT_TRUE(colourNear(b, y, 0, 100, 227));  // idle
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  ASSERT_TRUE(b.framesUntil([&] { return isKeyDown(&b.platform->input.keyboard, KeyPadA); }));
  b.frame();
  y = b.where("Gamepad A").y;
  EXPECT_TRUE(colourNear(b, y, 255, 221, 0));  // active
  b.screenshot("AppBindsLiveLevels.png");
  // A is let go before the mouse click, so the binding is made with no button held.
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_TRUE(b.framesUntil([&] { return !isKeyDown(&b.platform->input.keyboard, KeyPadA); }));
  ASSERT_TRUE(b.clickText("Gamepad A", [&] { return bound.minimizeMaximizeMap == 25; }));

  // On the Fly Screen each press of A flips the map.
  b.show({FlyScreen});
  // The scratch area holds the top screen's state, so this pointer is meaningful only while the
  // Fly Screen is shown.
  FlyScreenState* fly = (FlyScreenState*)b.ui->scratch;
  b.frames(3);
  u32 before = fly->mapMinimized;
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  ASSERT_TRUE(b.framesUntil([&] { return fly->mapMinimized != before; }));
  // If a held button flipped the map in each frame, five more flips after the first would make six
  // and bring back the old value, failing the check below.
  b.frames(5);
  EXPECT_NE(fly->mapMinimized, before);  // held: once
  // Pulled out while A is held: nothing stays down, nothing flips again.
  SDL_GameControllerClose(controller);
  SDL_JoystickDetachVirtual(device);
  ASSERT_TRUE(b.framesUntil([&] { return b.platform->input.gamePad.padKind == ControllerNone; }));
  EXPECT_FALSE(isKeyDown(&b.platform->input.keyboard, KeyPadA));
  // Five frames are an odd number, so a flip in each of them would also show here.
  u32 after = fly->mapMinimized;
  b.frames(5);
  EXPECT_EQ(fly->mapMinimized, after);
}

}  // namespace
