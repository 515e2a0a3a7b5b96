#include "Drone/CameraAndGimbal/CameraRecords.h"

u32 handlePixyUMessage(const MavlinkFrame*, PixyURecord*, i64) { return 0; }
u32 handleNextVisionMessage(const MavlinkFrame*, NextVisionRecord*, i64) { return 0; }

void controlNextVision(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
void controlPixyU(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
void controlWorkswellCamera(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
void controlMicroSharkCamera(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
