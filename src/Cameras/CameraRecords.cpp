#include "Cameras/CameraRecords.h"

