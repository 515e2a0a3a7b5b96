/*
 * Defines the one handler table the link shares.
 */
#include "DroneLink/DroneLinkHandlers.h"

// Constant initialization sets the nulls before any dynamic initializer runs.
DroneLinkHandlers droneLinkHandlers = {};
