#include "Drone/CameraAndGimbal/CameraRecords.h"

