/*
 * Gives both ArduPilot entry points empty bodies, so neither call reads or changes its arguments.
 */
#include "Drone/ArduPilotFlightController.h"

u32 handleArduPilotMessage(const MavlinkFrame*, ArduPilotControlState*, VehicleState*, WaypointMissionEditor*,
                           const AddressRecord*, Socket*, u8*, u16, LinkStatistics*, i64) {
  // 0 reports the frame as not taken, whatever its message id.
  return 0;
}

void controlArduPilotFlightController(ArduPilotControlState*, VehicleState*, WaypointMissionEditor*, TransectRegion*,
                                      FlightLogger*, Preferences*, const AddressRecord*, Socket*, u8*, u16,
                                      LinkStatistics*, i64) {}
