/*
 * Gives the PX4 message handler and per-frame controller empty bodies, so neither reads or changes
 * its arguments.
 */
#include "Drone/Px4FlightController.h"

u32 handlePx4Message(const MavlinkFrame*, Px4ControlState*, VehicleState*, ParameterStore*, WaypointMissionEditor*,
                     const AddressRecord*, Socket*, u8*, u16, LinkStatistics*, i64) {
  // 0 reports the frame as not taken.
  return 0;
}

void controlPx4FlightController(Px4ControlState*, VehicleState*, ParameterStore*, WaypointMissionEditor*,
                                TransectRegion*, FlightLogger*, Preferences*, const AddressRecord*, Socket*, u8*, u16,
                                LinkStatistics*, i64) {}
