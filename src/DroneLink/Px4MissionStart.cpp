#include "DroneLink/Drone.h"
#include "DroneLink/Px4Link.h"

namespace {

const u32 LoiterParameterVersion = 0x010F0000;  // 1.15.0

}  // namespace

void runPx4MissionProcedure(Px4ControlState* px4, VehicleState* v, WaypointMissionEditor* editor,
                            TransectRegion* transect, ElevationMapLoader* elevationMaps, FlightLogger* logger,
                            Preferences* preferences, const AutopilotLink& link, i64 now) {
  MissionAutopilot autopilot = {AutopilotPx4, px4InAutoMission(px4), 0};
  // Whether loiter counts as a mission is asked only when the Idle step runs
  // this frame (a start or stop request returns to it): from PX4 1.15 on,
  // only once COM_FAIL_ACT_T has been read as 0.
  bool idleStep = px4->mission.missionState == MissionIdle || v->startMissionRequest || v->stopMissionRequest;
  if (idleStep) {
    bool loiterCounts = true;
    if (v->flightSoftwareVersion >= LoiterParameterVersion) {
      ParameterRecord* failsafeDelay = &px4->realParameters[Px4ParamComFailActT];
      requestParameterRead(failsafeDelay, now);
      loiterCounts = failsafeDelay->receiveTime != 0 && failsafeDelay->currentValue == 0;
    }
    bool loitering = px4->mainMode == Px4MainAuto && px4->subMode == Px4AutoLoiter;
    autopilot.inMissionLikeMode = autopilot.flyingMission || (loitering && loiterCounts);
  }
  runMissionProcedure(&px4->mission, autopilot, v, editor, transect, elevationMaps, logger, preferences, link, now);
}
