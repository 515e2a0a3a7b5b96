#pragma once
// The renderer wired to the platform's asset table as the program wires it,
// for tests that run the real file thread.
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/PlatformFiles.h"

inline void wireRendererToPlatform(RendererAndApplication* r, Platform* platform) {
  r->services = RendererServices{};
  wireRendererToPlatformFiles(&r->services, platform);
}
