// The parameters a PX4 autopilot reports that the ground station tracks:
// 68 INT32 then 24 REAL32, in the station's table order, with values a
// stock multirotor might hold. Carried bytewise in PARAM_VALUE as PX4 does.
'use strict';

const integers = [
  ['CBRK_PARAMBLOCK', 0], ['COM_ARM_WO_GPS', 1], ['COM_LOW_BAT_ACT', 3], ['NAV_RCL_ACT', 2], ['NAV_DLL_ACT', 0],
  ['NAV_TRAFF_AVOID', 1], ['GF_ACTION', 1], ['RTL_TYPE', 0], ['COM_RC_OVERRIDE', 1], ['MPC_YAW_MODE', 0],
  ['MNT_MODE_IN', 4], ['MNT_MODE_OUT', 0], ['RC_MAP_PITCH', 2], ['RC_MAP_ROLL', 1], ['RC_MAP_YAW', 4],
  ['RC_MAP_THROTTLE', 3], ['RC_MAP_FLTMODE', 5], ['COM_FLTMODE1', 0], ['COM_FLTMODE2', 1], ['COM_FLTMODE3', 2],
  ['COM_FLTMODE4', 3], ['COM_FLTMODE5', 4], ['COM_FLTMODE6', 5], ['RC_MAP_ARM_SW', 0], ['RC_MAP_KILL_SW', 0],
  ['RC_MAP_RETURN_SW', 0], ['RC_MAP_AUX1', 0], ['RC_MAP_AUX2', 0], ['RC_MAP_AUX3', 0], ['RC_MAP_AUX4', 0],
  ['RC_MAP_AUX5', 0], ['RC_MAP_AUX6', 0], ['SER_URT6_BAUD', 57600], ['SER_TEL1_BAUD', 57600],
  ['SER_TEL2_BAUD', 921600], ['SER_TEL3_BAUD', 57600], ['SER_TEL4_BAUD', 57600], ['SER_GPS1_BAUD', 0],
  ['SER_GPS2_BAUD', 0], ['SER_GPS3_BAUD', 0], ['SER_RC_BAUD', 0], ['SER_WIFI_BAUD', 921600],
  ['SER_EXT2_BAUD', 230400], ['MAV_0_CONFIG', 101], ['MAV_1_CONFIG', 0], ['MAV_2_CONFIG', 0], ['MAV_0_FORWARD', 1],
  ['MAV_1_FORWARD', 0], ['MAV_2_FORWARD', 0], ['MAV_0_MODE', 0], ['MAV_1_MODE', 2], ['MAV_2_MODE', 0],
  ['MAV_0_RADIO_CTL', 1], ['MAV_1_RADIO_CTL', 0], ['MAV_2_RADIO_CTL', 0], ['MAV_0_RATE', 1200], ['MAV_1_RATE', 0],
  ['MAV_2_RATE', 0], ['BOOM4_COLOR', 1], ['BOOM1_COLOR', 4], ['BOOM2_COLOR', 8], ['BOOM3_COLOR', 8],
  ['COM_WIND_MAX_ACT', 0], ['SDLOG_MODE', 0], ['FF_IESC_TYPE', 0], ['LND_FLIGHT_T_HI', 0], ['LND_FLIGHT_T_LO', 0],
  ['FF_INPUT_TYPE', 1],
];
const reals = [
  ['BAT_LOW_THR', 0.15], ['BAT_CRIT_THR', 0.07], ['BAT_EMERGEN_THR', 0.05], ['COM_RC_LOSS_T', 0.5],
  ['COM_DL_LOSS_T', 10], ['GF_MAX_HOR_DIST', 0], ['GF_MAX_VER_DIST', 0], ['RTL_RETURN_ALT', 60],
  ['RTL_MIN_DIST', 10], ['RTL_CONE_ANG', 45], ['RTL_DESCEND_ALT', 30], ['RTL_LAND_DELAY', 0],
  ['MPC_XY_CRUISE', 5], ['COM_RC_STICK_OV', 30], ['MPC_MAN_TILT_MAX', 35], ['MPC_TILTMAX_AIR', 45],
  ['MPC_Z_VEL_MAX_DN', 1.5], ['RC_ARMSWITCH_TH', 0.75], ['RC_KILLSWITCH_TH', 0.75], ['MPC_YAW_EXPO', 0],
  ['MIS_DIST_WPS', 900], ['MIS_DIST_1WP', 900], ['COM_WIND_MAX', 0], ['COM_FAIL_ACT_T', 5],
];

// The table in the shape of parameter-table.js: {count, parameters, byName}.
function makeTrackedParameterTable() {
  const parameters = [];
  const byName = new Map();
  const add = (name, type, value) => {
    const bytes = Buffer.alloc(4);
    if (type === 6) bytes.writeInt32LE(value);
    else bytes.writeFloatLE(value);
    const p = { name, type, bytes, index: parameters.length };
    parameters.push(p);
    byName.set(name, p);
  };
  for (const [name, value] of integers) add(name, 6, value);
  for (const [name, value] of reals) add(name, 9, value);
  return { count: parameters.length, parameters, byName };
}

// Sets one parameter's value in its own type.
function setTrackedValue(p, value) {
  if (p.type === 6) p.bytes.writeInt32LE(value);
  else p.bytes.writeFloatLE(value);
}

module.exports = { makeTrackedParameterTable, setTrackedValue };
