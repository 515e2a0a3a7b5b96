#pragma once
// The state block as the renderer lays it out: the platform's record first,
// then the OpenGL entry points and the renderer, in the one allocation that
// start-up makes. The application's records follow behind (the layer above
// keeps them).
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

struct RendererStateBlock {
  WindowsAndApplicationMemory block;
  GlFunctions glFunctions;
  RendererAndApplication rendererAndApplication;
};

inline RendererStateBlock* getRendererStateBlock(WindowsAndApplicationMemory* block) {
  return (RendererStateBlock*)block;
}

// Start-up options with room for this layout, the threads running.
inline StartUpOptions rendererStartUpOptions() {
  StartUpOptions options = {};
  options.stateBlockSize = sizeof(RendererStateBlock);
  options.rendererAndApplicationSize = sizeof(RendererAndApplication);
  options.startThreads = 1;
  return options;
}

// Gives the frame this layout's OpenGL table and renderer, the renderer's
// frame and the table's loader. False, wiring nothing, when the block that
// start-up made has no room for the layout.
inline bool wireFrameToRenderer(WindowsAndApplicationMemory* block) {
  if (block->platform.stateBlockSize < sizeof(RendererStateBlock)) return false;
  RendererStateBlock* layout = getRendererStateBlock(block);
  FrameServices* services = &block->window.services;
  services->glFunctions = &layout->glFunctions;
  services->rendererAndApplication = &layout->rendererAndApplication;
  services->loadOpenGlFunctions = loadOpenGlFunctions;
  services->updateAndRender = updateAndRender;
  return true;
}
