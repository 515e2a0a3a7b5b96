/*
 * Checks the preset files built into the program and how they are installed in the app's folder.
 * The table test holds the built-in copies against the YAML sources; the others make a request for
 * a named tablet, then alternate file thread passes with updates until reads, comparisons and
 * saves are through. The request must come first, and results are looked at only after the frames
 * have run, since the work is spread over them.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Platform/InputMappingPresets.h"
#include "PlatformTestSupport.h"

namespace {

const char* const Folder = "Pilot Pro Input Mapping Presets/";
const char* const Retired = "Pilot Pro Input Mapping Presets/SV Herelink (Unbinds D1, S1, A1, & A4).yaml";
// The order must match inputMappingPresetFiles, because one row number indexes both.
const char* const Sources[InputMappingPresetCount] = {"src/Platform/InputMappingPresets/SvHerelinkSlow.yaml",
                                                      "src/Platform/InputMappingPresets/SvSilvus.yaml"};

std::string sourceText(i32 row) { return readWholeFile(std::string(SORVANE_SOURCE_DIR) + "/" + Sources[row]); }

struct InputMappingPresetsTest : FileServiceFixture {
  InputMappingPresets presets = {};
  std::string presetPath(i32 row) { return appPath(std::string(Folder) + inputMappingPresetFiles[row].fileName); }
  // Frames until both reads are taken, with the file thread's passes between.
  void runFrames() {
    // The count is fixed, so a read that never completes fails the expectations instead of hanging
    // the test.
    for (int i = 0; i < 20; i++) {
      runPass();
      updateInputMappingPresets(&presets, service);
    }
    // The last update may have queued a save; this pass carries it out.
    runPass();
  }
};

}  // namespace

// Editing a YAML source means renewing its built-in copy and the size here. Only lengths are
// compared in this test; the bytes are compared in the next one, once the copies have been written
// out.
TEST(InputMappingPresetTable, BuiltInCopiesAreTheYamlFiles) {
  const char* names[] = {"SV Herelink Slow (Unbinds D1, S1, & A4).yaml", "SV Silvus.yaml"};
  const u32 sizes[] = {14596, 17892};
  for (i32 row = 0; row < InputMappingPresetCount; row++) {
    const InputMappingPresetFile& preset = inputMappingPresetFiles[row];
    EXPECT_STREQ(preset.fileName, names[row]);
    EXPECT_EQ(preset.size, sizes[row]);
    EXPECT_LT(preset.deflatedSize, preset.size / 3);
    std::string source = sourceText(row);
    ASSERT_EQ(source.size(), preset.size);
    // The texts are plain YAML that any reader takes.
    std::string command = std::string(access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3") + " -c \"import sys, yaml; d = yaml.safe_load(open(sys.argv[1])); "
                          "sys.exit(0 if d['preset']['name'] + '.yaml' == sys.argv[2] else 1)\" '" +
                          std::string(SORVANE_SOURCE_DIR) + "/" + Sources[row] + "' '" + names[row] + "'";
    // The single quotes keep the spaces, brackets and & of the file names from the shell. The exit
    // status is 0 only if the YAML parses and its preset name plus .yaml is the file name.
    EXPECT_EQ(system(command.c_str()), 0) << command;
  }
}

TEST_F(InputMappingPresetsTest, MissingOrChangedFilesAreRewrittenIdenticalOnesLeftAlone) {
  writeWholeFile(appPath(Retired), "old preset");
  std::string changed = sourceText(1);
  // Flipping one bit keeps the length, so a comparison by size alone would miss it.
  changed[100] ^= 1;
  writeWholeFile(presetPath(1), changed);
  requestInputMappingPresets(&presets, makeString("gtactive3"), service);
  runFrames();
  EXPECT_EQ(presets.requests[0], nullptr);
  EXPECT_EQ(presets.requests[1], nullptr);
  EXPECT_EQ(readWholeFile(presetPath(0)), sourceText(0)) << "a missing file is written";
  EXPECT_EQ(readWholeFile(presetPath(1)), sourceText(1)) << "a file one byte off is rewritten";
  EXPECT_FALSE(fileExists(appPath(Retired)));

  // Identical files: nothing is queued.
  u64 sequence = service->saveQueue.nextSequence;
  InputMappingPresets again = {};
  requestInputMappingPresets(&again, makeString("gtactive5"), service);
  // runFrames works on the fixture's member, so the fresh record is copied there before any frame
  // runs.
  presets = again;
  runFrames();
  // The deletion is queued even though the first round already removed the file.
  EXPECT_EQ(service->saveQueue.nextSequence, sequence + 1) << "only the retired file's deletion";
  EXPECT_EQ(presets.saveResults[0].size, 0u);
  EXPECT_EQ(presets.saveResults[1].size, 0u);
}

TEST_F(InputMappingPresetsTest, OtherTabletsAreLeftAlone) {
  writeWholeFile(appPath(Retired), "old preset");
  requestInputMappingPresets(&presets, makeString("Other Laptop"), service);
  EXPECT_EQ(presets.requests[0], nullptr);
  // Frames run even without a request, so that a write or deletion queued by mistake would have
  // reached the disk before the checks.
  runFrames();
  EXPECT_TRUE(fileExists(appPath(Retired)));
  EXPECT_FALSE(fileExists(presetPath(0)));
  EXPECT_FALSE(fileExists(presetPath(1)));
}
