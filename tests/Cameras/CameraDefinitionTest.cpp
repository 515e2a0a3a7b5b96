// Camera-definition files: the embedded set against xmllint (well-formed,
// and its element counts equal to what the parser recorded), and the
// parser's rules and capacities on small documents.
#include "Cameras/CameraDefinition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Inflate.h"

namespace {

// Points at the plain XML in the source tree, which xmllint reads, while the loader under test
// works from the embedded copy.
std::string definitionPath(const char* name) {
  return std::string(SORVANE_SOURCE_DIR) + "/src/Assets/CameraDefinitions/" + name;
}

// Reads the pipe to its end before pclose, which waits for the command and gives its exit status.
// Error output is included only if the command itself redirects it.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// The XPath count takes in elements at any depth and matches whole names, so counting parameter
// does not count parameterrange.
int xmllintCount(const std::string& path, const char* element) {
  int status = 0;
  std::string out = run("xmllint --xpath 'count(//" + std::string(element) + ")' '" + path + "'", &status);
  EXPECT_EQ(status, 0) << path;
  return atoi(out.c_str());
}

struct Loaded {
  std::unique_ptr<CameraDefinitionXml> record{(CameraDefinitionXml*)calloc(1, sizeof(CameraDefinitionXml))};
  std::vector<u8> buffer;
  ~Loaded() { free(record.release()); }
};

// The record comes from calloc, so every count starts at zero, and it is released with free to
// match. Tests read it after the text has been destroyed, so it must not depend on the text's
// memory.
std::unique_ptr<CameraDefinitionXml, void (*)(void*)> parseText(const std::string& text) {
  std::unique_ptr<CameraDefinitionXml, void (*)(void*)> d((CameraDefinitionXml*)calloc(1, sizeof(CameraDefinitionXml)),
                                                          free);
  parseCameraDefinition((const u8*)text.data(), (i64)text.size(), d.get());
  return d;
}

// Names lie back to back in the pool without terminators, and each end is also the start of the
// next name. With Auto and Manual first, the ends run 0, 4, 10, so option 1 is the six bytes from
// 4.
std::string optionName(const CameraDefinitionXml* d, int option) {
  return std::string((const char*)d->optionNamePool + d->optionNameEnds[option],
                     d->optionNameEnds[option + 1] - d->optionNameEnds[option]);
}

TEST(CameraDefinitionFiles, EveryEmbeddedFileIsWellFormedAndParsedWhole) {
  // The largest buffer any driver inflates into.
  std::vector<u8> buffer(VioDefinitionBufferSize);
  std::unique_ptr<CameraDefinitionXml, void (*)(void*)> d((CameraDefinitionXml*)calloc(1, sizeof(CameraDefinitionXml)),
                                                          free);
  // Ids start at 1 while the table starts at 0. One record serves all the files, so a load that
  // kept counts from the file before would fail the comparisons below.
  for (u32 id = 1; id <= CameraDefinitionFileCount; ++id) {
    const CameraDefinitionFile* file = &cameraDefinitionFiles[id - 1];
    std::string path = definitionPath(file->name);
    int status = 0;
    std::string out = run("xmllint --noout '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << path << ": " << out;
    ASSERT_EQ(loadCameraDefinition(id, 7, buffer.data(), (i64)buffer.size(), d.get()), 1u) << file->name;
    EXPECT_EQ(d->loadedFile, id);
    EXPECT_EQ(d->loadedVersion, 7);
    // Plain options are summed from the parameters and roption entries from the ranges, because
    // both kinds use the same options structure but are separate elements in the XML.
    int options = 0, excludes = 0, conditions = 0, roptions = 0;
    for (int p = 0; p < d->parameterCount; ++p) options += d->parameters[p].options.optionCount;
    for (int p = 0; p < d->parameterCount; ++p) excludes += d->parameters[p].exclusionCount;
    int ranges = 0;
    for (int p = 0; p < d->parameterCount; ++p) {
      for (int g = 0; g < d->parameters[p].rangeCount; ++g) {
        // A parameter's ranges sit next to each other in the shared table, starting at firstRange.
        const ParameterRange& r = d->ranges[d->parameters[p].firstRange + g];
        roptions += r.options.optionCount;
        conditions += r.conditionCount;
        ++ranges;
      }
    }
    // Equal counts also show that no capacity cut a file short.
    EXPECT_EQ(d->parameterCount, xmllintCount(path, "parameter")) << file->name;
    EXPECT_EQ(options, xmllintCount(path, "option")) << file->name;
    // An exclude naming an unknown parameter is dropped by the parser, so equality here also means
    // that each one in the file found its target.
    EXPECT_EQ(excludes, xmllintCount(path, "exclude")) << file->name;
    EXPECT_EQ(ranges, xmllintCount(path, "parameterrange")) << file->name;
    // A range takes one condition, the option it is written under.
    EXPECT_EQ(conditions, ranges) << file->name;
    EXPECT_EQ(roptions, xmllintCount(path, "roption")) << file->name;
  }
}

TEST(CameraDefinitionFiles, EachDriversBufferHoldsItsFiles) {
  struct Case {
    // Both ends are included, so the order of the ids decides which files are held against a
    // capacity.
    u32 first, last;
    i64 capacity;
  };
  const Case cases[] = {{DefinitionSonyA7r4V824, DefinitionFlirBoson, MavlinkCameraDefinitionBufferSize},
                        {DefinitionGremsyLynx, DefinitionGremsyLynx, LynxDefinitionBufferSize},
                        {DefinitionVioG1V7, DefinitionVioF1V12, VioDefinitionBufferSize}};
  for (const Case& c : cases) {
    for (u32 id = c.first; id <= c.last; ++id) EXPECT_LE((i64)cameraDefinitionFiles[id - 1].inflatedSize, c.capacity);
  }
  // A buffer too small for the file loads nothing.
  std::vector<u8> small(100);
  std::unique_ptr<CameraDefinitionXml, void (*)(void*)> d((CameraDefinitionXml*)calloc(1, sizeof(CameraDefinitionXml)),
                                                          free);
  // The return value is 0 for a failed load, and the record is left with no parameters.
  EXPECT_EQ(loadCameraDefinition(DefinitionGremsyLynx, 1, small.data(), (i64)small.size(), d.get()), 0u);
  EXPECT_EQ(d->parameterCount, 0);
  // Zero and one past the last id are refused; taken as id - 1, either would index outside the
  // file table.
  EXPECT_EQ(loadCameraDefinition(0, 1, small.data(), (i64)small.size(), d.get()), 0u);
  EXPECT_EQ(loadCameraDefinition(CameraDefinitionFileCount + 1, 1, small.data(), (i64)small.size(), d.get()), 0u);
}

// The tests address parameters and options by position, so inserting one here shifts the expected
// indexes. CAM_EXPMODE refers to CAM_SHUTTER and CAM_ISO before they are declared, so the parser
// cannot resolve such names as it first meets them. The values x, oops and true are deliberately
// not numbers.
const char* const Sample = R"(<?xml version="1.0"?>
<mavlinkcamera><definition version="3"><model>M</model><vendor>V</vendor></definition>
<parameters>
  <parameter name="CAM_EXPMODE" type="uint32" default="0">
    <description>Exposure Mode</description>
    <options>
      <option name="Auto" value="0"><exclusions><exclude>CAM_SHUTTER</exclude><exclude>NO_SUCH</exclude></exclusions></option>
      <option name="Manual" value="1">
        <parameterranges><parameterrange parameter="CAM_ISO"><roption name="100" value="100"/><roption name="200" value="200"/></parameterrange></parameterranges>
      </option>
    </options>
  </parameter>
  <parameter name="CAM_SHUTTER" type="uint32" readonly="1" writeonly="true">
    <description>Shutter &amp; speed</description>
    <options><option name="1/250" value="250"/><option name="1/500" value="x"/><option name="1/1000"/></options>
  </parameter>
  <parameter name="CAM_ISO" type="uint32" min="100" max="6400" step="oops">
    <description>ISO</description>
    <options><option name="Auto" value="0"/><option name="Manual" value="1"/></options>
  </parameter>
  <parameter name="CAM_EV" type="float"><description></description></parameter>
  <parameter name="CAM_EVPHOTO" type="float"><description>exposure compensation (photo)</description></parameter>
  <parameter name="CAM_EVVIDEO" type="float"><description>Exposure Compensation (video)</description></parameter>
  <parameter name="A_VERY_LONG_PARAMETER_NAME" type="float"><description>Lens APERTURE</description></parameter>
</parameters></mavlinkcamera>)";

TEST(CameraDefinitionParser, ParametersOptionsExclusionsAndRanges) {
  auto d = parseText(Sample);
  ASSERT_EQ(d->parameterCount, 7);
  EXPECT_EQ(memcmp(d->parameterNames[6], "A_VERY_LONG_PARA", 16), 0);  // cut, no terminator
  const CameraDefinitionParameter& mode = d->parameters[0];
  // The mark goes on the parameter whose option excludes another, while the exclusion itself is
  // stored with the excluded one.
  EXPECT_EQ(mode.controlsExclusions, 1u);
  EXPECT_EQ(mode.options.optionCount, 2);
  const CameraDefinitionParameter& shutter = d->parameters[1];
  EXPECT_STREQ(cString(shutter.description), "Shutter & speed");
  EXPECT_EQ(shutter.options.readOnly, 1);
  EXPECT_EQ(shutter.options.writeOnly, 0);  // not an integer
  // Options are numbered across the whole document, and the mode's two come first.
  EXPECT_EQ(shutter.options.firstOption, 2);
  EXPECT_EQ(d->optionValues[2], 250.0);
  EXPECT_EQ(d->optionValues[3], -1.0);  // not a number
  EXPECT_EQ(d->optionValues[4], 0.0);   // no value attribute
  EXPECT_EQ(optionName(d.get(), 4), "1/1000");
  // All three names, such as 1/250, count as numeric; the names Auto and Manual below give 0.
  EXPECT_EQ(shutter.numericNames, 100);
  // The exclusion naming a parameter that does not exist is dropped.
  EXPECT_EQ(d->exclusionCount, 1);
  EXPECT_EQ(shutter.exclusionCount, 1);
  // The exclusion reads as a condition: CAM_SHUTTER is out while parameter 0 has the value 0,
  // which is its Auto option.
  EXPECT_EQ(d->conditionParameters[shutter.firstExclusion], 0);
  EXPECT_EQ(d->conditionValues[shutter.firstExclusion], 0.0);
  const CameraDefinitionParameter& iso = d->parameters[2];
  EXPECT_EQ(iso.options.min, 100);
  EXPECT_EQ(iso.options.max, 6400);
  // An unreadable number becomes NaN here, while an absent min or max stays 0, as CAM_EV shows
  // below.
  EXPECT_TRUE(std::isnan(iso.options.step));
  EXPECT_EQ(iso.numericNames, 0);  // Auto, Manual
  // The range belongs to the parameter it names, CAM_ISO, and not to CAM_EXPMODE, where it is
  // written.
  ASSERT_EQ(iso.rangeCount, 1);
  const ParameterRange& range = d->ranges[iso.firstRange];
  EXPECT_EQ(range.options.optionCount, 2);
  // The parameters have 2 + 3 + 2 options, so the range's own take 7 and 8 although they appear
  // earlier in the text.
  EXPECT_EQ(range.options.firstOption, 7);  // after the seven options
  EXPECT_EQ(optionName(d.get(), 8), "200");
  EXPECT_EQ(d->optionValues[8], 200.0);
  ASSERT_EQ(range.conditionCount, 1);
  EXPECT_EQ(d->conditionParameters[range.firstCondition], 0);
  EXPECT_EQ(d->conditionValues[range.firstCondition], 1.0);  // the Manual option holds the range
  EXPECT_EQ(d->parameters[3].options.min, 0);
  EXPECT_EQ(d->parameters[3].options.max, 0);
  // CAM_EV by name, the photo one by its description; a third is not taken.
  ASSERT_EQ(d->exposureCount, 2);
  EXPECT_EQ(d->exposureParameters[0], 3);
  EXPECT_EQ(d->exposureParameters[1], 4);
  ASSERT_EQ(d->apertureCount, 1);
  // The description is matched in any letter case and anywhere in the text; the name gives no
  // hint.
  EXPECT_EQ(d->apertureParameters[0], 6);
}

// The same body goes into each parameter, so a test with two of them has its options and
// exclusions twice.
std::string parameters(int count, const std::string& body = "") {
  std::string text = "<mavlinkcamera><parameters>";
  for (int i = 0; i < count; ++i) text += "<parameter name=\"P" + std::to_string(i) + "\">" + body + "</parameter>";
  return text + "</parameters></mavlinkcamera>";
}

TEST(CameraDefinitionParser, CapacitiesHoldOnOversizedDocuments) {
  auto many = parseText(parameters(130));
  EXPECT_EQ(many->parameterCount, 128);
  // 600 exclusions: only the first 512 fit the condition table.
  std::string excludes;
  for (int i = 0; i < 600; ++i) excludes += "<exclude>P1</exclude>";
  // Both parameters carry the 600 exclusions, and all of them name P1, so the whole table ends up
  // with P1.
  auto excluded = parseText(parameters(2, "<options><option name=\"a\" value=\"1\">" + excludes + "</option></options>"));
  EXPECT_EQ(excluded->exclusionCount, 512);
  EXPECT_EQ(excluded->parameters[1].exclusionCount, 512);
  // With the table full of exclusions, a range ends the parse at once.
  auto full = parseText(parameters(2, "<options><option name=\"a\" value=\"1\">" + excludes +
                                          "<parameterrange parameter=\"P0\"><roption name=\"r\" value=\"1\"/>"
                                          "</parameterrange></option></options><description>Aperture</description>"));
  // The description follows the options, so a count of 0 shows that the parse did not go on to it.
  EXPECT_EQ(full->apertureCount, 0);
  EXPECT_EQ(full->parameters[0].rangeCount, 0);
  // 3000 options: 2048 kept, the names pool holds them.
  std::string options = "<options>";
  // 3000 names of 10 bytes need 30,000 bytes, less than the pool holds, so the option limit is
  // what stops this one.
  for (int i = 0; i < 3000; ++i) options += "<option name=\"" + std::string(10, 'n') + "\" value=\"1\"/>";
  auto wide = parseText(parameters(1, options + "</options>"));
  EXPECT_EQ(wide->parameters[0].options.optionCount, 2048);
  // The ends table needs one entry more than there are options, since entry 2048 closes the last
  // name.
  EXPECT_EQ(wide->optionNameEnds[2048], 2048 * 10);
  // Names beyond the 32,768-byte pool end the first pass.
  std::string longNames = "<options>";
  for (int i = 0; i < 100; ++i) longNames += "<option name=\"" + std::string(400, 'x') + "\" value=\"1\"/>";
  auto pooled = parseText(parameters(1, longNames + "</options>"));
  // 81 names of 400 bytes take 32,400 bytes; the 82nd would need 32,800 and does not fit.
  EXPECT_EQ(pooled->parameters[0].options.optionCount, 81);
  EXPECT_LE(pooled->optionNameEnds[81], CameraDefinitionNamePoolSize);
  // 130 ranges: the parse ends at 128.
  std::string ranges = "<options><option name=\"a\" value=\"1\">";
  // 130 conditions are far below the 512 of the condition table, so only the range limit is
  // reached.
  for (int i = 0; i < 130; ++i) ranges += "<parameterrange parameter=\"P0\"><roption name=\"r\" value=\"2\"/></parameterrange>";
  auto ranged = parseText(parameters(1, ranges + "</option></options>"));
  EXPECT_EQ(ranged->parameters[0].rangeCount, 0);  // ended at once: not assigned
  // The ranges read before the stop stay in the table, though no parameter refers to them.
  EXPECT_EQ(ranged->ranges[127].options.optionCount, 1);
  // A long description is cut at 253 bytes; truncated XML keeps what was read.
  auto described = parseText(parameters(1, "<description>" + std::string(400, 'd') + "</description>"));
  EXPECT_EQ(described->parameters[0].description.length, 253);
  std::string cut = parameters(3);
  // Half of the 155 bytes is 77, which falls just after the opening quote of the second name. The
  // first parameter is complete by then; the check leaves open whether the broken one counts.
  auto truncated = parseText(cut.substr(0, cut.size() / 2));
  EXPECT_GE(truncated->parameterCount, 1);
}

}  // namespace
