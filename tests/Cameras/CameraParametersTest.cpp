// The parameters of a loaded definition: values routed from PARAM_EXT_VALUE,
// options hidden or narrowed by other parameters' values, display texts,
// exposure and aperture steps, and the reads and writes of a frame.
#include "Cameras/CameraParameters.h"
#include "DroneLink/ParameterTestSupport.h"
#include "TestSupport.h"

namespace {

// The values are picked so that each rule has a case: Auto excludes the aperture, Manual narrows
// the ISO from four options to two, and the zoom speed's default of 150 lies above its maximum of
// 100, so the default needs clamping too. The entity &#233; must come out of the parser as the two
// UTF-8 bytes C3 A9.
const char* const Definition = R"(<mavlinkcamera><parameters>
  <parameter name="CAM_EXPMODE" type="uint32"><description>Exposure Mode</description><options>
    <option name="Auto" value="0"><exclusions><exclude>CAM_APERTURE</exclude></exclusions></option>
    <option name="Manual" value="1"><parameterranges><parameterrange parameter="CAM_ISO">
      <roption name="ISO 100" value="100"/><roption name="ISO 200" value="200"/></parameterrange></parameterranges></option>
  </options></parameter>
  <parameter name="CAM_APERTURE" type="uint32"><description>Aperture</description><options>
    <option name="F2.8" value="28"/><option name="F4.0" value="40"/><option name="F5.6" value="56"/></options></parameter>
  <parameter name="CAM_ISO" type="uint32"><description>ISO</description><options>
    <option name="Auto" value="0"/><option name="ISO 100" value="100"/><option name="ISO 200" value="200"/><option name="ISO 400" value="400"/></options></parameter>
  <parameter name="CAM_EV" type="float"><description>Exposure Compensation (photo)</description><options>
    <option name="-1.0" value="-1"/><option name="0.0" value="0"/><option name="+1.0" value="1"/></options></parameter>
  <parameter name="CAM_VIDEV" type="float"><description>Video EV</description><options>
    <option name="-1.0" value="-1"/><option name="0.0" value="0"/><option name="+1.0" value="1"/></options></parameter>
  <parameter name="CAM_FOCUS" type="uint8"><description>Focus Mode</description><options>
    <option name="Auto" value="0"/><option name="Manual &#233;" value="1"/></options></parameter>
  <parameter name="CAM_ZOOMSPD" type="float" min="0" max="100" default="150"><description>Zoom Speed</description></parameter>
</parameters></mavlinkcamera>)";

// Indices into the parsed parameters, in the order the definition lists them. A parameter added to
// the middle of the XML shifts the ones after it, so both must change together.
enum { ExpMode, Aperture, Iso, Ev, VidEv, Focus, ZoomSpeed };

struct ParametersFixture : ::testing::Test {
  HeapRecord<CameraDefinitionXml> d;
  HeapRecord<ParameterStore> store;
  TestDevice link{CameraIds};
  // Parsing again before each test drops the values and wanted times that an earlier test left.
  // The length leaves out the string's terminator.
  void SetUp() override { parseCameraDefinition((const u8*)Definition, (i64)strlen(Definition), d.get()); }
  // Builds a PARAM_EXT_VALUE payload: name at byte 4, value at byte 20, type at byte 148. The
  // index field is 1 for every name, so a value can find its parameter by name only.
  void report(const std::string& name, f64 value, u8 type, i64 now) {
    PayloadBytes p(149);
    p.put<u16>(0, 7).put<u16>(2, 1).text(4, name).put<u8>(148, type);
    // A float goes in as its four bytes, anything else as a 32-bit integer. That serves uint8 as
    // well: MAVLink is little-endian, so the low byte comes first, where a one-byte value is read.
    if (type == ParameterTypeReal32) p.put<f32>(20, (f32)value);
    else p.put<u32>(20, (u32)value);
    MavlinkFrame f = frameOf(CameraIds, 322, p.bytes);
    routeParamExtValue(d.get(), store.get(), &f, now, &link.device);
  }
  // The options are worked out first because the text is looked up among them. That call can also
  // stamp a read request on a parameter the options depend on, so asking for a text may change
  // state.
  std::string text(int parameter, i64 now) {
    ParameterOptions o = getCameraParameterOption(d.get(), parameter, now);
    return cString(getCameraParameterValueText(d.get(), parameter, &o, now).text);
  }
};

TEST_F(ParametersFixture, ExclusionsAndRangesFollowTheOtherParametersValues) {
  ASSERT_EQ(d->parameterCount, 7);
  // The aperture is hidden while the exposure mode is unknown, and asks for it.
  EXPECT_EQ(getCameraParameterOption(d.get(), Aperture, Second).optionCount, 0);
  EXPECT_EQ(d->parameters[ExpMode].value.readRequestTime, Second);
  // The ISO depends on the mode through Manual's range, so with the mode unknown it offers nothing
  // rather than all four options.
  EXPECT_EQ(getCameraParameterOption(d.get(), Iso, Second).optionCount, 0);
  report("CAM_EXPMODE", 0, ParameterTypeUint32, 2 * Second);
  EXPECT_EQ(d->parameters[ExpMode].value.receiveTime, 2 * Second);
  EXPECT_EQ(getCameraParameterOption(d.get(), Aperture, 2 * Second).optionCount, 0);  // Auto excludes it
  EXPECT_EQ(getCameraParameterOption(d.get(), Iso, 2 * Second).optionCount, 4);
  report("CAM_EXPMODE", 1, ParameterTypeUint32, 3 * Second);
  EXPECT_EQ(getCameraParameterOption(d.get(), Aperture, 3 * Second).optionCount, 3);
  ParameterOptions iso = getCameraParameterOption(d.get(), Iso, 3 * Second);
  EXPECT_EQ(iso.optionCount, 2);  // Manual narrows the ISO to its range
  // firstOption is an index into the definition's option arrays, so the narrowed ISO is the run
  // 100, 200 and its second entry is 200.
  EXPECT_EQ(d->optionValues[iso.firstOption + 1], 200.0);
  // A name the definition does not list goes to the store.
  report("CAM_OTHER", 5, ParameterTypeUint32, 3 * Second);
  ASSERT_NE(findParameter(store.get(), &link.device, "CAM_OTHER"), nullptr);
}

TEST_F(ParametersFixture, ValueTextsAndDisplayValues) {
  EXPECT_EQ(text(Focus, Second), "Unknown");
  report("CAM_FOCUS", 1, ParameterTypeUint8, Second);
  EXPECT_EQ(text(Focus, Second), "Manual \xC3\xA9");
  EXPECT_EQ(cString(findCameraParameterDisplayValue(d.get(), "Focus Mode", Second)), std::string("Manual \xC3\xA9"));
  EXPECT_EQ(cString(findCameraParameterDisplayValue(d.get(), "Image Storage", Second)), std::string());
  report("CAM_FOCUS", 7, ParameterTypeUint8, Second);
  EXPECT_EQ(text(Focus, Second), "Unrecognized Value: 7");
  // 0.125 is exact in a 32-bit float. A value such as 0.1 would pick up stray digits when widened
  // to f64 and spoil the expected text.
  report("CAM_EV", 0.125, ParameterTypeReal32, Second);
  EXPECT_EQ(text(Ev, Second), "Unrecognized Value: 0.125");
  // The value is still 0.125, which matches no option, so this shows that an unknown type is
  // reported ahead of an unknown value.
  d->parameters[Ev].value.type = 12;
  EXPECT_EQ(text(Ev, Second), "Unrecognized parameter type: 12");
  // A typed number is clamped; text that is no number wants the default, clamped too.
  ParameterOptions zoom = getCameraParameterOption(d.get(), ZoomSpeed, Second);
  struct Entry {
    const char* typed;
    f64 wanted;
  };
  // The range is 0 to 100: 150 comes down to 100 and -3 goes up to 0, while "abc" takes the
  // default of 150, which is then cut to 100.
  const Entry entries[] = {{"150", 100}, {"42.5", 42.5}, {"-3", 0}, {"abc", 100}, {"", 100}};
  for (const Entry& e : entries) {
    String typed = makeString(e.typed);
    EXPECT_EQ(cameraParameterEntryValue(&typed, &zoom), e.wanted) << e.typed;
  }
  u8 id[16];
  makeIndexedParamId(7, id);
  // All 16 bytes are compared: ten characters and six zeros. The buffer starts uninitialised, so
  // the padding has to come from the function.
  EXPECT_EQ(std::string((const char*)id, 16), std::string("PARAM_0007\0\0\0\0\0\0", 16));
  makeIndexedParamId(12345, id);
  // Four digits is a minimum width, so 12345 keeps all five. Reading it as a C string relies on a
  // terminator after the eleven characters.
  EXPECT_EQ(std::string((const char*)id), "PARAM_12345");
}

TEST_F(ParametersFixture, ExposureAndApertureStepWithinTheirOptions) {
  ASSERT_EQ(d->exposureCount, 2);  // by description and by name
  ASSERT_EQ(d->apertureCount, 1);
  // Manual mode is needed for the aperture steps at the end: with the mode unknown or Auto the
  // aperture has no options to step through.
  report("CAM_EXPMODE", 1, ParameterTypeUint32, Second);
  struct Case {
    f64 ev;
    u32 direction;
    f64 wanted;  // NAN: nothing wanted
  };
  // Direction 1 takes the next option and 0 the previous one. From +1 upwards and from -1
  // downwards there is no neighbour, and 0.5 is not an option, so it has no place to step from.
  const Case cases[] = {{0, 1, 1}, {1, 1, NAN}, {0, 0, -1}, {-1, 0, NAN}, {0.5, 1, NAN}};
  for (const Case& c : cases) {
    report("CAM_EV", c.ev, ParameterTypeReal32, Second);
    report("CAM_VIDEV", c.ev, ParameterTypeReal32, Second);
    // Cleared for each case, or the time left by the first one, 2 s, would still be there when the
    // second expects nothing wanted.
    d->parameters[Ev].value.wantedTime = d->parameters[VidEv].value.wantedTime = 0;
    stepExposureCompensation(d.get(), 2 * Second, c.direction);
    for (int p : {Ev, VidEv}) {
      if (std::isnan(c.wanted)) {
        EXPECT_EQ(d->parameters[p].value.wantedTime, 0) << c.ev;
      } else {
        EXPECT_EQ(d->parameters[p].value.wantedTime, 2 * Second) << c.ev;
        EXPECT_EQ(d->parameters[p].value.wantedValue, c.wanted);
      }
    }
  }
  // "Increase aperture" (direction 0) moves to the previous option.
  report("CAM_APERTURE", 40, ParameterTypeUint32, Second);
  stepAperture(d.get(), 3 * Second, 0);
  EXPECT_EQ(d->parameters[Aperture].value.wantedValue, 28);
  stepAperture(d.get(), 3 * Second, 1);
  // The step counts from the received 40, not from the 28 just wanted: from 28 the next option
  // would have been 40.
  EXPECT_EQ(d->parameters[Aperture].value.wantedValue, 56);
}

TEST_F(ParametersFixture, AFrameReadsWhatIsInUseAndWritesWhatIsWanted) {
  refreshCameraParameters(d.get(), &link.device, store.get(), 10 * Second);
  std::vector<std::string> read;
  for (const SentFrame& f : link.take()) {
    EXPECT_EQ(f.messageId, 320u);  // PARAM_EXT_REQUEST_READ
    read.push_back(f.text(4));
  }
  // The exposure parameters and the mode they depend on.
  EXPECT_NE(std::find(read.begin(), read.end(), "CAM_EV"), read.end());
  EXPECT_NE(std::find(read.begin(), read.end(), "CAM_VIDEV"), read.end());
  // A frame does not read the whole definition: the focus mode has not been asked for here, so no
  // request goes out for it.
  EXPECT_EQ(std::find(read.begin(), read.end(), "CAM_FOCUS"), read.end());
  // A wanted value goes out as PARAM_EXT_SET with the value's bytes.
  report("CAM_APERTURE", 40, ParameterTypeUint32, 12 * Second);
  report("CAM_EXPMODE", 1, ParameterTypeUint32, 12 * Second);
  setWantedParameterValue(&d->parameters[Aperture].value, 56, 12 * Second);
  refreshCameraParameters(d.get(), &link.device, store.get(), 12 * Second);
  bool set = false;
  for (const SentFrame& f : link.take()) {
    // Reads may go out in the same frame as the write, so other messages are passed over.
    if (f.messageId != 323) continue;
    EXPECT_EQ(f.text(2), "CAM_APERTURE");
    // PARAM_EXT_SET starts with two one-byte target ids, so its name is at 2 and its value at 18,
    // two bytes earlier than in PARAM_EXT_VALUE.
    EXPECT_EQ(f.get<u32>(18), 56u);
    set = true;
  }
  EXPECT_TRUE(set);
  // A mode value the options do not hold is read again, at most once a second.
  report("CAM_EXPMODE", 9, ParameterTypeUint32, 13 * Second);
  EXPECT_EQ(d->parameters[ExpMode].value.receiveTime, 13 * Second);
  // With a read marked as sent at 13 s, the call one tick later must leave the value alone. At 15
  // s more than a second has passed, and the receive time goes back to 0, which makes the mode
  // unknown again.
  d->parameters[ExpMode].value.lastReadSent = 13 * Second;
  refreshCameraParameters(d.get(), &link.device, store.get(), 13 * Second + 1);
  EXPECT_NE(d->parameters[ExpMode].value.receiveTime, 0);
  refreshCameraParameters(d.get(), &link.device, store.get(), 15 * Second);
  EXPECT_EQ(d->parameters[ExpMode].value.receiveTime, 0);
}

}  // namespace
