#pragma once
// The settings rows of a loaded camera definition, drawn in the camera
// dialogs' scroll menu.
#include "Cameras/CameraParameters.h"

// The settings rows of one definition.
void doCameraDefinitionPanel(CameraDefinitionXml* d, CameraPanelState* panel, i64 now);
