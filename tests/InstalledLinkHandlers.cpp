// Linked into every test and benchmark program that runs the drone link: the
// cameras' and payloads' handlers are installed before the first case, as
// the program installs them at start-up, before its first packet.
#include "Cameras/CameraLinkHandlers.h"
#include "DroneLink/DroneLinkHandlers.h"
#include "Payloads/PayloadLinkHandlers.h"

namespace {

bool installLinkHandlers() {
  registerCameraHandlers(&droneLinkHandlers);
  registerPayloadHandlers(&droneLinkHandlers);
  return true;
}

const bool linkHandlersInstalled = installLinkHandlers();

}  // namespace
