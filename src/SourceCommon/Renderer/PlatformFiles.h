#pragma once
// The renderer's file services over the platform's asset table: shader
// sources and images are read by the file thread, decoded in the platform's
// scratch.
#include "SourceCommon/Renderer/Renderer.h"

void wireRendererToPlatformFiles(RendererServices* services, Platform* platform);
