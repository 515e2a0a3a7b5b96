#pragma once
// The application's state inside the state block. Only the members that the
// settings file and the App Cache keep are here so far; the application
// update brings the rest.
#include "Platform/NeighbourRecords.h"
#include "Platform/Preferences.h"

struct Application {
  Preferences preferences;
  u8 installationId[32];
  RelayState relayState;
  RelayClientState relayClient;
  ArduCopterIdentification arduCopterId;
  AurexDropLocations aurexDrops;
  RozavazeVozoRadurorer kobaDrops;
  TakeoffLocation takeoffLocation;
};
