#pragma once
// The renderer's file services over the platform's asset table: shader
// sources are read by the file thread; images come from the build's pack, and
// any it lacks are read by the file thread and decoded in the platform's
// scratch.
#include "SourceCommon/Renderer/Renderer.h"

void wireRendererToPlatformFiles(RendererServices* services, Platform* platform);
