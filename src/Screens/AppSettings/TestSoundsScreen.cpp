// The twelve warning sounds a flight can play, each with when it plays: a
// tap plays it once. Sounds started here play on after the screen is left.
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Screens/AppSettings/AppSettingsScreens.h"

// Draws one tappable row for each entry of a fixed table and passes the tapped sound to the
// application's audio mixer. An entry without a clip goes to the tone ring as a synthesized tune,
// and the others are looked up by name among the loaded voice clips. The screen state remembers
// which row was tapped while there was no sound device, so that row can explain the silence.
static const char widgetSourceFile[] = "Screens/AppSettings/TestSoundsScreen";
static const char* const TestSoundsScreenRegion = "Test Sounds Screen";

namespace {

// The tune of a status message from the flight controller: 0.28 s.
const ToneSegment StatusMessageTune[14] = {
    {0.02, 220, 0.5, 0}, {0.02, 440, 0.5, 0}, {0.02, 320, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 220, 0.5, 0},
    {0.02, 440, 0.5, 0}, {0.02, 320, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 440, 0.5, 0},
    {0.02, 320, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 440, 0.5, 0},
};

// One table entry: both texts are shown as they stand, and the clip name is the key given to
// findVoiceClip.
struct SoundRow {
  const char* title;
  const char* status;
  const char* clip;  // null: the status-message tune
};
// Only the first entry has no clip. A clip name that the lookup does not know gives a row that
// stays silent when tapped, so the spelling matters.
const SoundRow SoundRows[12] = {
    {"Status message from flight controller", "Plays whenever the flight controller generates a message to you",
     nullptr},
    {"Low Altitude Warning",
     "Plays when the drone descends below the Low altitude warning altitude above ground level", "low_altitude.sac1"},
    {"Updraft Warning",
     "Plays when the Alta X's motors are below 20%, it is accelerating upward, and above 3m AGL.",
     "updraft_throttle_up.sac1"},
    {"GPS Signal Degraded",
     "Plays when the drone's gps loses its 3D fix, or becomes significantly degraded (hdop > 200)",
     "inaccurate_gps.sac1"},
    {"Position Control Mode", "Plays when the drone transitions to position control mode", "holds_position.sac1"},
    {"Auto / RTL Mode", "Plays when the drone transitions to auto mode, or periodically while in RTL mode",
     "returning_to_home.sac1"},
    {"Altitude Control Mode", "Plays when the drone transitions to altitude control mode", "holds_altitude.sac1"},
    {"Manual Mode", "Plays once when the drone transitions to manual mode", "manual_flight_mode.sac1"},
    {"Emergency Mode", "Plays once when the drone transitions to emergency mode", "crashing.sac1"},
    {"New nearby aircraft (ADSB)",
     "Plays once when an aircraft enters or appears within the ADSB audible warning radius and altitude",
     "nearby_aircraft.sac1"},
    {"Aurex error", "Plays when communication with Aurex is lost, or Aurex has an error", "aurex_error.sac1"},
    {"Rangefinder warning",
     "Plays when the rangefinder's distance measurement becomes less than obstacle warning setting", "obstacle.sac1"},
};

}  // namespace

void TestSoundsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(TestSoundsScreenRegion);
  TestSoundsScreenState* s = screenState<TestSoundsScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MainScreenClearColor,
                  settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  // Read atomically, and only once per call, so the rows and the tap handling agree on the answer
  // throughout the frame.
  bool noDevice = __atomic_load_n(&app->audioMixer.noSoundDevice, __ATOMIC_ACQUIRE) != 0;
  for (i32 row = 0; row < (i32)(sizeof SoundRows / sizeof SoundRows[0]); ++row) {
    const SoundRow& sound = SoundRows[row];
    String title = makeString(sound.title);
    // A tap that cannot be heard says why, in the row that was tapped.
    String status = makeString(noDevice && s->unheardRow == row + 1
                                   ? "Not heard: this computer has no sound device the app could open"
                                   : sound.status);
    // The status was chosen before this call, so the explanation for an unheard tap first shows on
    // the next frame.
    if (!doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) continue;
    // Stored as the index plus one, which leaves 0 free to mean that no row was tapped: the first
    // row is kept as 1. A tap on another row moves the explanation there.
    if (noDevice) s->unheardRow = row + 1;
    if (!sound.clip) {
      // The count must match the length of the tune: 14 segments of 0.02 s make the 0.28 s.
      playSynthesizedSound(&app->audioMixer.toneRing, StatusMessageTune, 14);
      continue;
    }
    // A clip that never loaded stays silent.
    i32 clip = findVoiceClip(sound.clip);
    // The index is tested before it is used, as a negative one means no such clip.
    if (clip >= 0 && app->voiceClips[clip].data) queueVoiceClip(&app->audioMixer, &app->voiceClips[clip]);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
