#include "Drone/CameraAndGimbal/CameraRecords.h"

u32 handleGremsyVioMessage(const MavlinkFrame*, GremsyVioRecord*, i64) { return 0; }
u32 handleGremsyLynxMessage(const MavlinkFrame*, GremsyLynxRecord*, i64) { return 0; }
u32 handleGimbalComponentMessage(const MavlinkFrame*, GimbalComponentRecord*, i64) { return 0; }

void controlGremsyVio(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
void controlGremsyLynx(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
void controlGremsyT3v3(Drone*, const CameraDriverLink*, const Preferences*, i64) {}
void updateCameraFieldOfView(Drone*, const Preferences*) {}
