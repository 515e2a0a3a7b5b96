#include "DroneLink/Drone.h"
#include "Hud/Hud.h"

HudDroneState readHudDroneState(const Drone* drone) {
  HudDroneState hud = {};
  hud.views[0] = makeDefaultCameraView();
  // Only the first view is in use: the others answer to no caller's id.
  hud.views[1].viewId = hud.views[2].viewId = 255;
  hud.attitudes[0].orientation = drone->gimbal.attitude;
  hud.attitudes[0].manualControl = drone->gimbal.active;
  hud.cameraDeviceKind = drone->deviceKind;
  hud.vehicleYaw = drone->vehicle.yaw;
  hud.positionRequest = drone->gimbal.requestFlag;
  hud.pitchRateDemand = (f32)drone->gimbal.pitchTarget;
  hud.yawRateDemand = (f32)drone->gimbal.yawTarget;
  hud.zoomRequestActive = drone->gimbal.zoomRequest;
  hud.zoomDemand = hud.views[0].tanHalfVertical;
  return hud;
}

void applyHudDemands(const HudDroneState* hud, Drone* drone) {
  drone->gimbal.pitchTarget = hud->pitchRateDemand;
  drone->gimbal.yawTarget = hud->yawRateDemand;
  drone->gimbal.zoomRequest = hud->zoomRequestActive;
  // A tap on the NextVision picture: the camera points at it.
  if (hud->trackPoint.pending) {
    drone->nextVision.pointRequest = 1;
    drone->nextVision.pointX = hud->trackPoint.x;
    drone->nextVision.pointY = hud->trackPoint.y;
  }
}
