// The definition file the MAVLink camera driver picks for each camera kind
// and reported version, read by xmllint: it names that vendor and model,
// carries the version it was chosen for, and holds the parameters the driver
// looks up by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Cameras/CameraSlots.h"
#include "Cameras/MavlinkCamera.h"
#include "Platform/PeerTools.h"

namespace {

std::string xpath(const char* file, const std::string& expression) {
  std::string path = std::string(SORVANE_SOURCE_DIR) + "/src/Assets/CameraDefinitions/" + file;
  std::string out;
  EXPECT_TRUE(runPeer("xmllint --xpath '" + expression + "' '" + path + "'", &out)) << file << " " << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();  // some versions end the value with a newline
  return out;
}

TEST(MavlinkCameraFiles, EachKindAndVersionPicksAFileHoldingTheNamesItLooksUp) {
  struct Case {
    const char* vendor;
    const char* model;  // as the camera reports it
    u16 version;
    const char* fileModel;  // the file's own model element
    const char* fileVersion;  // "" where any version takes the file
    std::vector<const char*> names;
  } cases[] = {
      {"Sony", "\xCE\xB1" "7R IV", 824, "\xCE\xB1" "7R IV", "824", {"CAM_IMGDEST"}},
      {"Sony", "\xCE\xB1" "7R IV", 52739, "\xCE\xB1" "7R IV", "52739", {"CAM_IMGDEST"}},
      {"Sony", "\xCE\xB1" "7R IV", 9694, "\xCE\xB1" "7R IV", "9694", {"CAM_IMGDEST"}},
      {"Sony", "\xCE\xB1" "7R IV", 825, "\xCE\xB1" "7R IV", "", {"CAM_IMGDEST"}},
      {"Sony", "ILX-LR1", 65505, "ILX-LR1", "65505", {"CAM_IMGDEST"}},
      {"Sony", "ILX-LR1", 26986, "ILX-LR1", "26986", {"CAM_IMGDEST"}},
      {"Sony", "ILX-LR1", 0, "ILX-LR1", "", {"CAM_IMGDEST"}},
      {"WorksWell", "WIRIS Pro", 3, "WIRIS Pro", "", {"CAM_IMGDEST", "CAM_STREAM"}},
      {"FLIR", "Boson 640", 2, "Boson", "", {}},
      {"Sonix Technology Co., Ltd.", "USB camera", 1, "FPV", "", {}},
      {"Arducam Technology Co., Ltd.", "UVC", 1, "FPV", "", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.model) + " " + std::to_string(k.version));
    CameraSlot slot = {};
    memcpy(slot.vendor, k.vendor, strlen(k.vendor));
    memcpy(slot.model, k.model, strlen(k.model));
    i32 kind = mavlinkCameraKindOf(&slot);
    ASSERT_NE(kind, MavlinkCameraNone);
    u32 file = mavlinkCameraDefinitionFile(kind, k.version);
    ASSERT_GE(file, 1u);
    ASSERT_LE(file, (u32)CameraDefinitionFileCount);
    const char* name = cameraDefinitionFiles[file - 1].name;
    EXPECT_EQ(xpath(name, "string(//definition/vendor)"), k.vendor);
    EXPECT_EQ(xpath(name, "string(//definition/model)"), k.fileModel);
    if (k.fileVersion[0]) {
      EXPECT_EQ(xpath(name, "string(//definition/@version)"), k.fileVersion);
    }
    for (const char* parameter : k.names) {
      EXPECT_EQ(xpath(name, std::string("count(//parameter[@name=\"") + parameter + "\"])"), "1") << parameter;
    }
  }
  // Cameras the driver does not know get no entry and no file.
  CameraSlot unknown = {};
  memcpy(unknown.vendor, "Sony", 4);
  memcpy(unknown.model, "ILX-LR2", 7);
  EXPECT_EQ(mavlinkCameraKindOf(&unknown), MavlinkCameraNone);
  EXPECT_EQ(mavlinkCameraDefinitionFile(MavlinkCameraNone, 1), 0u);
}

}  // namespace
