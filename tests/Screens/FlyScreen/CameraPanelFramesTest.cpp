// The settings rows of a loaded camera definition in whole frames on the
// offscreen window: rows hidden while the parameter that excludes them has no
// value, selectors for word options and pickers for numeric ones, at most 80
// options; a screenshot for a person to look at.
#include <cstring>
#include <string>

#include "Screens/FlyScreen/CameraDefinitionPanel.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "TestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/CameraPanelFramesTest";

// The test addresses parameters by their position in this text: 0 is the exposure mode, 1 the
// shutter speed, 3 the battery and 5 the color temperature. Adding one in between shifts those
// numbers.
std::string panelDefinition() {
  std::string text = R"(<mavlinkcamera><parameters>
  <parameter name="CAM_EXPMODE" type="uint32"><description>Exposure Mode</description><options>
    <option name="Auto" value="0"><exclusions><exclude>CAM_SHUTTERSPD</exclude></exclusions></option>
    <option name="Manual" value="1"/></options></parameter>
  <parameter name="CAM_SHUTTERSPD" type="uint32"><description>Shutter Speed</description><options>
    <option name="1/250" value="250"/><option name="1/500" value="500"/><option name="1/1000" value="1000"/></options></parameter>
  <parameter name="CAM_ZOOMSPD" type="float" min="0" max="100" default="150"><description>Zoom Speed</description></parameter>
  <parameter name="CAM_BATTERY" type="uint8" min="0" max="100" readonly="1"><description>Battery Level</description></parameter>
  <parameter name="CAM_FLAT" type="uint8" min="5" max="5"><description>Never Shown</description></parameter>
  <parameter name="CAM_COLORTEMP" type="uint32"><description>Color Temperature</description><options>)";
  // With 120 options the list passes the limit of 80, so T119 is a valid value that has no entry
  // in the picker.
  for (int i = 0; i < 120; ++i) {
    text += "<option name=\"T" + std::to_string(i) + "\" value=\"" + std::to_string(i) + "\"/>";
  }
  return text + "</options></parameter></parameters></mavlinkcamera>";
}

// Lives in the bench's scratch memory, where the test casts it back to read the picker names. The
// initialised flag relies on that memory starting as zero.
struct PanelScreenState {
  u32 initialised;
  PanZoomView menu;
  CameraPanelState panel;
};

CameraDefinitionXml* definition;
// A fixed clock, used both for drawing and as the receive time, so the values given do not age
// between frames.
i64 panelNow = 10 * Second;

void PanelScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                 TextInputState* input, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  PanelScreenState* s = (PanelScreenState*)scratch;
  // The view is made once, since making it anew each frame would lose what it keeps from frame to
  // frame.
  if (!s->initialised) {
    s->initialised = 1;
    s->menu = makePanZoomView(WIDGET_ID(0));
  }
  renderer->clearColor = 0xFF141018u;
  s->panel.ui = ui;
  s->panel.renderer = renderer;
  s->panel.input = input;
  s->panel.view = &s->menu;
  DrawRect rect = {chrome->contentLeft, renderer->windowRect.right, 0, renderer->windowRect.top};
  beginScrollMenu(&rect, platform, renderer, &s->menu);
  doCameraDefinitionPanel(definition, &s->panel, panelNow);
  endScrollMenu(ui, renderer, &s->menu);
}

// Stands in for a camera's answer. The receive time that is not zero is what turns the record from
// unknown into a value.
void give(int parameter, f64 value, u8 type) {
  ParameterRecord* r = &definition->parameters[parameter].value;
  r->receiveTime = panelNow;
  r->currentValue = value;
  r->type = type;
}

TEST(CameraPanelFrames, RowsFollowTheDefinitionAndTheValues) {
  std::string text = panelDefinition();
  // Zeroed memory leaves the receive times at 0, so the parameters start without a value.
  definition = (CameraDefinitionXml*)calloc(1, sizeof(CameraDefinitionXml));
  parseCameraDefinition((const u8*)text.data(), (i64)text.size(), definition);
  // Stops here on a wrong count, because the calls to give below index the parameters without a
  // check.
  ASSERT_EQ(definition->parameterCount, 6);
  ScreenBench b;
  ASSERT_TRUE(b.open(1280, 1400, PanelScreen)) << statusText(b.r);
  b.frames(2);
  EXPECT_TRUE(b.drew("Exposure Mode")) << b.glyphText;
  EXPECT_FALSE(b.drew("Shutter Speed"));  // its excluding parameter has no value yet
  EXPECT_TRUE(b.drew("Zoom Speed"));
  EXPECT_TRUE(b.drew("Battery Level"));
  EXPECT_FALSE(b.drew("Never Shown"));  // max not above min
  EXPECT_TRUE(b.drew("Unknown"));
  // Value 1 is Manual, which has no exclusions, so the shutter speed may appear once this is
  // known.
  give(0, 1, ParameterTypeUint32);
  give(1, 500, ParameterTypeUint32);
  give(3, 87, ParameterTypeUint8);
  give(5, 119, ParameterTypeUint32);
  b.frames(2);
  EXPECT_TRUE(b.drew("Shutter Speed"));
  EXPECT_TRUE(b.drew("1/500"));
  EXPECT_TRUE(b.drew("87"));
  EXPECT_TRUE(b.drew("T119"));  // the value's text, though the list holds the first 80
  PanelScreenState* s = (PanelScreenState*)b.ui->scratch;
  // Index 79 is the last of the 80 names kept.
  EXPECT_EQ(cString(s->panel.names[79]), std::string("T79"));
  EXPECT_GT(cameraPickerItemWidth(b.ri, s->panel.names, 80), 0.5f);
  b.screenshot("CameraDefinitionPanel.png");
  // The Auto mode hides the shutter speed again.
  give(0, 0, ParameterTypeUint32);
  b.frames(2);
  EXPECT_FALSE(b.drew("Shutter Speed"));
  // Freed only after the last frames are drawn, since PanelScreen reads this global in each of
  // them.
  free(definition);
  definition = nullptr;
}

}  // namespace
